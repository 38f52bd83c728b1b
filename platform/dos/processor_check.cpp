// The start-up code's refusals, which end the program before it has set anything up: a
// processor older than the 386, and too little memory. Their message goes to handle 2, the
// console even when standard output is redirected, so that "TRELLMOD 1 > LOG.TXT" does not
// hide it in the file.
//
// Everything here is plain 8086 code (.code16, 16-bit registers, no operand- or address-size
// prefix, nothing the 80186 added): it must run on the processors it refuses. Compiled code
// may not run before the check, as it is 32-bit code behind operand-size prefixes.
#include <stdint.h>

#include "platform/service_numbers.h"
#include "platform/x86_flags.h"

namespace {

// The exit code after "needs a 386": one that no other ending of the program returns (DOS
// error codes, run-time error codes, 255 after Ctrl-Break).
constexpr uint8_t exit_needs_386 = 254;

}  // namespace

// The routines are assembly that takes its numbers from the headers as asm operands, which
// only a function's asm statement can have. They go into a section of their own, away from
// this carrier function: GCC ends a naked function with a UD2 trap, an instruction the 8086
// lacks. The linker drops the unreferenced carrier and keeps the routines, which the start-up
// code calls.
//
//   trellmod_require_386   called first thing: returns on a 386 or later; on an 8086, 8088,
//                          80186 or 286 says that the program needs a 386 and ends it. FLAGS
//                          is left as it was found.
//   trellmod_refuse_start  jumped to with DS:DX the message, CX its length and AL the exit
//                          code: INT 21h AH=40h writes the message to handle 2, AH=4Ch ends.
extern "C" [[gnu::naked]] void trellmod_startup_refusals() {
    asm volatile(
        R"(
    .pushsection .text.startup_refusals, "ax", @progbits
    .code16

    .globl trellmod_require_386
    .type trellmod_require_386, @function
trellmod_require_386:
    pushfw
    popw %%ax
    movw %%ax, %%cx
    # Try to clear bits 12-15: an 8086 or 80186 keeps them set.
    andw %[below_generation_bits], %%ax
    pushw %%ax
    popfw
    pushfw
    popw %%ax
    pushw %%cx
    popfw
    andw %[generation_bits], %%ax
    cmpw %[generation_bits], %%ax
    je .Lbefore_386
    # Try to set them: a 286 in real mode keeps them clear.
    movw %%cx, %%ax
    orw %[generation_bits], %%ax
    pushw %%ax
    popfw
    pushfw
    popw %%ax
    pushw %%cx
    popfw
    testw %[generation_bits], %%ax
    jz .Lbefore_386
    ret
.Lbefore_386:
    movw $.Lneeds_386_text, %%dx
    movw $(.Lneeds_386_end - .Lneeds_386_text), %%cx
    movb %[exit_needs_386], %%al
    jmp trellmod_refuse_start
    .size trellmod_require_386, . - trellmod_require_386

    .globl trellmod_refuse_start
    .type trellmod_refuse_start, @function
trellmod_refuse_start:
    pushw %%ax
    movw %[stderr_handle], %%bx
    movb %[write_handle], %%ah
    int %[dos_int]
    popw %%ax
    movb %[terminate], %%ah
    int %[dos_int]
    .size trellmod_refuse_start, . - trellmod_refuse_start

    .section .rodata
.Lneeds_386_text:
    .ascii "TRELLMOD needs a 386 or later processor.\r\n"
.Lneeds_386_end:

    .code16gcc
    .popsection
)" ::[generation_bits] "i"(x86_flags::generation_bits),
        [below_generation_bits] "i"(x86_flags::below_generation_bits),
        [exit_needs_386] "i"(exit_needs_386), [stderr_handle] "i"(dos::stderr_handle),
        [write_handle] "i"(dos::write_handle), [terminate] "i"(dos::terminate),
        [dos_int] "i"(dos::function_int));
}
