// Start-up code of a .COM program: DOS jumps to offset 100h with CS = DS = ES = SS = the
// PSP's segment and SP near the top of the segment, having given the program the largest
// free memory block. The start-up code refuses a processor older than the 386 (see
// processor_check.cpp), gives back what the program does not need, moves the stack to its
// place in the link script's layout, clears BSS, heap and stack, installs the critical-error
// handler, runs the static constructors and calls program_main.
//
// Compiled code is 32-bit code behind operand-size prefixes: it addresses the stack through
// ESP, so ESP's upper half must be 0, and it calls and returns with 32-bit return addresses
// (calll/retl).

#include "platform/program_entry.h"
#include "platform/service_numbers.h"
#include "platform/word_bytes.h"

// The start-up code's way into the C++ program, under a name without C++ decoration.
extern "C" void crt0_enter_program() {
    program_main();
}

namespace {

// Top-level assembly takes no operands, so the DOS facts that the start-up code below needs
// become assembler symbols here, made from their named constants. Nothing calls this
// function: only the assembler reads its body, and the linker drops its code.
// cppcheck-suppress unusedFunction ; the assembler alone reads it
[[gnu::used]] void name_start_up_facts() {
    asm(".set crt0_dos_int, %c0\n\t"
        ".set crt0_resize_block, %c1\n\t"
        ".set crt0_set_critical_error_vector, %c2\n\t"
        ".set crt0_exit_0, %c3\n\t"
        ".set crt0_no_memory_code, %c4\n\t"
        ".set crt0_critical_fail, %c5"
        :
        : "i"(dos::function_int), "i"(dos::resize_block),
          "i"(make_word(dos::set_vector, dos::critical_error_int)),
          "i"(make_word(dos::terminate, 0)), "i"(dos::error_not_enough_memory),
          "i"(dos::critical_fail));
}

}  // namespace

asm(R"(
    .code16
    .section .text.entry, "ax", @progbits
    .globl _start
_start:
    cld
    # Before anything else, and before any compiled (32-bit) code: refuse an 8086 or a 286.
    call trellmod_require_386

    # INT 21h AH=4Ah: resize memory block (ES = PSP, BX = paragraphs). A .COM program owns
    # every free paragraph at load; keep only the program's own layout.
    movw $__program_paragraphs, %bx
    movb $crt0_resize_block, %ah
    int $crt0_dos_int
    jc .Lno_memory

    cli
    movl $__stack_top, %esp
    sti

    # Clear BSS, and the heap and the stack with it: zeroed memory lets a measurement tell
    # afterwards how deep the stack went. Nothing is on the new stack yet.
    movw $__bss_start, %di
    movw $__stack_top, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb

    # INT 21h AH=25h: set interrupt vector 24h. A critical error (drive not ready, disk full
    # on a device, ...) then fails the call in question instead of asking Abort, Retry, Fail?
    # DOS puts the old handler back from the PSP when the program ends.
    movw $trellmod_critical_error_entry, %dx
    movw $crt0_set_critical_error_vector, %ax
    int $crt0_dos_int

    movw $__init_array_start, %si
.Lnext_constructor:
    cmpw $__init_array_end, %si
    jae .Lconstructors_done
    calll *(%si)
    addw $4, %si
    jmp .Lnext_constructor
.Lconstructors_done:

    calll crt0_enter_program
    # program_main ends the process itself; should it return, end with exit code 0.
    movw $crt0_exit_0, %ax
    int $crt0_dos_int

.Lno_memory:
    # The message to handle 2, then exit with DOS's "insufficient memory" code 8.
    movw $.Lno_memory_text, %dx
    movw $(.Lno_memory_end - .Lno_memory_text), %cx
    movb $crt0_no_memory_code, %al
    jmp trellmod_refuse_start

    .section .rodata
.Lno_memory_text:
    .ascii "Not enough memory\r\n"
.Lno_memory_end:

    # Critical-error handler (INT 24h): answer "fail", so DOS returns the failing call with
    # an error code and the caller reports it as an I/O error.
    .text
    .globl trellmod_critical_error_entry
trellmod_critical_error_entry:
    movb $crt0_critical_fail, %al
    iret

    .code16gcc
)");
