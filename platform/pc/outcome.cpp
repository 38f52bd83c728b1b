// What the program tells of its run, handed to the launcher through the machine's hooks.
#include "platform/outcome.h"

#include "platform/pc/machine.h"

namespace platform {

void note_ending(Ending ending) {
    pc::Machine& machine = pc::current_machine();
    if (machine.on_ending) {
        machine.on_ending(ending);
    }
}

void note_reset_cycle(int16_t cycle) {
    pc::Machine& machine = pc::current_machine();
    if (machine.on_reset_cycle) {
        machine.on_reset_cycle(cycle);
    }
}

void note_modem_line(const char* chars, uint8_t length) {
    pc::Machine& machine = pc::current_machine();
    if (machine.on_modem_line) {
        machine.on_modem_line(std::string_view(chars, length));
    }
}

}  // namespace platform
