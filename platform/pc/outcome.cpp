// The ending the program reached, handed to the launcher through the machine's hook.
#include "platform/outcome.h"

#include "platform/pc/machine.h"

namespace platform {

void note_ending(Ending ending) {
    pc::Machine& machine = pc::current_machine();
    if (machine.on_ending) {
        machine.on_ending(ending);
    }
}

}  // namespace platform
