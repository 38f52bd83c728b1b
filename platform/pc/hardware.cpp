// The processor and I/O bus services of platform/hardware.h on the software PC.
#include "platform/hardware.h"

#include "platform/pc/machine.h"

// The linker's symbol at the start of the program image: error places are counted from it,
// so the same program reports the same place wherever the host loads it.
extern "C" const char __executable_start;  // NOLINT(bugprone-reserved-identifier)

namespace platform {

uint8_t port_in(uint16_t port) {
    return pc::current_machine().port_in(port);
}

void port_out(uint16_t port, uint8_t value) {
    pc::current_machine().port_out(port, value);
}

// CLI
void interrupts_disable() {
    pc::Machine& machine = pc::current_machine();
    machine.touch();
    machine.set_interrupt_flag(false);
}

// STI: an interrupt that waits is taken at once.
void interrupts_enable() {
    pc::Machine& machine = pc::current_machine();
    machine.touch();
    machine.set_interrupt_flag(true);
}

FarPtr hardware_interrupt_entry(InterruptBody body) {
    return pc::current_machine().register_entry(body);
}

void cpu_idle() {
    pc::Machine& machine = pc::current_machine();
    machine.touch();
    machine.idle();
}

// Segment 0 and the low 16 bits of the distance from the start of the program image.
FarPtr code_place(const void* return_address) {
    auto distance = reinterpret_cast<std::uintptr_t>(return_address) -
                    reinterpret_cast<std::uintptr_t>(&__executable_start);
    return FarPtr{static_cast<uint16_t>(distance), 0};
}

}  // namespace platform
