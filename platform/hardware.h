// The PC's processor and I/O bus as the serial driver reaches them.
#pragma once

#include <stdint.h>

#include "platform/far_ptr.h"

namespace platform {

uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);

void interrupts_disable();  // CLI
void interrupts_enable();   // STI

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
