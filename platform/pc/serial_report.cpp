// The bytes the driver dropped, handed to the launcher through the machine's hook.
#include "platform/serial_report.h"

#include "platform/pc/machine.h"

namespace platform {

void note_ring_full(uint8_t byte) {
    pc::Machine& machine = pc::current_machine();
    if (machine.on_ring_full) {
        machine.on_ring_full(byte);
    }
}

}  // namespace platform
