// The PC's processor and I/O bus as the serial driver reaches them.
#pragma once

#include <stdint.h>

#include "platform/far_ptr.h"

namespace platform {

#if TRELLMOD_REAL_MODE
// On the PC itself each of these is one instruction, made where it is used: the serial
// interrupt's handler and the loops that drain the rings spend no call on them.
inline uint8_t port_in(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

inline void port_out(uint16_t port, uint8_t value) {
    asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port));
}

inline void interrupts_disable() {
    asm volatile("cli" ::: "memory");
}

inline void interrupts_enable() {
    asm volatile("sti" ::: "memory");
}
#else
uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);

void interrupts_disable();  // CLI
void interrupts_enable();   // STI
#endif

// A hardware interrupt handler's body. The entry that the platform builds around it saves
// every register, addresses the program's data, runs the body with interrupts disabled, and
// returns from the interrupt; the body itself sends the end-of-interrupt command.
using InterruptBody = void (*)();

// The address to put into an interrupt vector so that the vector runs body.
FarPtr hardware_interrupt_entry(InterruptBody body);

// The program is polling and has nothing to do. The software PC lets its clock move on to
// the next event; real DOS returns at once.
void cpu_idle();

// The segment:offset at which the program reports an error, from a return address.
FarPtr code_place(const void* return_address);

}  // namespace platform
