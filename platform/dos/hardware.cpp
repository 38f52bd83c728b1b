// The hardware interrupt entry around the serial driver's handler body, and the processor
// services of platform/hardware.h that are no single instruction (port I/O and the interrupt
// flag are made inline there).
#include "platform/hardware.h"

#include <stdint.h>

#include "platform/dos/segments.h"

extern "C" {
// The body that the entry runs; set by hardware_interrupt_entry.
platform::InterruptBody trellmod_interrupt_body;
void trellmod_interrupt_entry();
}

// The entry, reached through the vector with interrupts disabled, from any code at all: the
// program itself, DOS or the BIOS, on whatever stack they use.
//  1. Save every register the compiled body may change: the 32-bit ones, and DS and ES (the
//     body is 32-bit code that assumes DS = ES = SS). Compiled code never loads FS or GS, and
//     the body makes no far access (the far reads of platform/dos/segments.h, which load FS,
//     belong to the main program), so those two are left as they are.
//  2. Address the program's data: a .COM program's data lives in its code segment.
//  3. Move to a private stack inside the program. The interrupted stack may be a small DOS
//     or BIOS stack, and the body addresses its frame through ESP, whose upper half must be 0.
//  4. Clear the direction flag, which the compiled code expects clear, and run the body. The
//     body sends the end-of-interrupt command itself and keeps interrupts disabled.
//  5. Return to the interrupted stack, restore, and return from the interrupt.
// One entry serves the one hardware interrupt the program handles; interrupts stay disabled
// throughout, so the private stack and the saved stack pointer are never used twice at once.
// The serial driver's body needs under 100 bytes of it (bench/dos_budget.sh measures this).
asm(R"(
    .code16
    .text
    .globl trellmod_interrupt_entry
trellmod_interrupt_entry:
    pushal
    pushw %ds
    pushw %es
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ss, .Linterrupted_ss
    movl %esp, .Linterrupted_esp
    movw %ax, %ss
    movl $trellmod_interrupt_stack_top, %esp
    cld
    calll *trellmod_interrupt_body
    lssl .Linterrupted_esp, %esp
    popw %es
    popw %ds
    popal
    iret

    .bss
    .balign 4
    # ESP, then SS: the far pointer that LSS loads both from.
.Linterrupted_esp:
    .skip 4
.Linterrupted_ss:
    .skip 2
    .balign 4
    .globl trellmod_interrupt_stack, trellmod_interrupt_stack_top
trellmod_interrupt_stack:
    .skip 256
trellmod_interrupt_stack_top:

    .text
    .code16gcc
)");

namespace platform {

FarPtr hardware_interrupt_entry(InterruptBody body) {
    trellmod_interrupt_body = body;
    return dos::near_to_far(reinterpret_cast<const void*>(&trellmod_interrupt_entry));
}

// Under DOS nothing else can use the time: polling goes straight on.
void cpu_idle() {}

FarPtr code_place(const void* return_address) {
    return dos::near_to_far(return_address);
}

}  // namespace platform
