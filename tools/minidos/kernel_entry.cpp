// The few parts of the kernel that must be assembly: its start, the interrupt entries that
// programs reach (INT 20h, 21h, 23h, 24h), and the switch into a program and back.
//
// Kernel code is -m16 code like the programs: 32-bit registers behind operand-size
// prefixes, DS = ES = SS = CS, ESP's upper half 0, calll/retl for calls.
#include "tools/minidos/kernel.h"
#include "tools/minidos/registers.h"

extern "C" {
minidos::CallerRegisters minidos_caller;
uint8_t minidos_boot_drive;
uint16_t minidos_program_psp;
uint32_t minidos_kernel_esp;        // the kernel's stack while a program runs
uint32_t minidos_terminate_target;  // segment:offset the terminate service jumps to
}

// Start: the boot sector jumps to offset 0 with the boot drive in DL and the kernel's
// segment in CS. BSS (the stacks with it) is cleared before anything is pushed.
//
// INT 21h: the caller's registers go to minidos_caller through CS (DS is still the
// caller's), FLAGS are copied out of the interrupt frame, and the service runs on the
// kernel's own service stack with interrupts enabled, as DOS runs its calls. The way back
// writes FLAGS (with the carry and zero flags the service set) into the frame and loads
// every register from minidos_caller, DS last.
//
// INT 20h is the terminate service with AH = 0. The default INT 23h handler lets the
// interrupted call go on; the default INT 24h handler answers "fail" (AL = 3).
//
// minidos_run_program gives the .COM program in minidos_program_psp the start DOS gives:
// CS = DS = ES = SS = PSP, IP = 100h, SP = FFFEh with a zero word on the stack (a RET goes
// to PSP:0000, INT 20h), the other registers 0. minidos_program_ended is the terminate
// address (INT 22h) that brings the kernel's stack back and returns from
// minidos_run_program.
asm(R"(
    .code16
    .section .text.entry, "ax", @progbits
    .globl _start
_start:
    cli
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movl $__kernel_stack_top, %esp
    cld
    movb %dl, %bl
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    movb %bl, minidos_boot_drive
    sti
    calll minidos_main
.Lhalt:
    cli
    hlt
    jmp .Lhalt

    .text
    .globl minidos_int20_entry
minidos_int20_entry:
    xorb %ah, %ah
    .globl minidos_int21_entry
minidos_int21_entry:
    movl %eax, %cs:minidos_caller+0
    movl %ebx, %cs:minidos_caller+4
    movl %ecx, %cs:minidos_caller+8
    movl %edx, %cs:minidos_caller+12
    movl %esi, %cs:minidos_caller+16
    movl %edi, %cs:minidos_caller+20
    movl %ebp, %cs:minidos_caller+24
    movw %ds, %cs:minidos_caller+28
    movw %es, %cs:minidos_caller+30
    movw %fs, %cs:minidos_caller+32
    movw %gs, %cs:minidos_caller+34
    movw %ss, %cs:minidos_caller+36
    movl %esp, %cs:minidos_caller+40
    movw %sp, %bp
    movw 4(%bp), %ax
    movw %ax, %cs:minidos_caller+38
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movl $__service_stack_top, %esp
    sti
    cld
    calll minidos_dos_function
    cli
    movw minidos_caller+36, %ss
    movl minidos_caller+40, %esp
    movw %sp, %bp
    movw minidos_caller+38, %ax
    movw %ax, 4(%bp)
    movl minidos_caller+0, %eax
    movl minidos_caller+4, %ebx
    movl minidos_caller+8, %ecx
    movl minidos_caller+12, %edx
    movl minidos_caller+16, %esi
    movl minidos_caller+20, %edi
    movl minidos_caller+24, %ebp
    movw minidos_caller+30, %es
    movw minidos_caller+32, %fs
    movw minidos_caller+34, %gs
    movw minidos_caller+28, %ds
    iret

    .globl minidos_int23_entry
minidos_int23_entry:
    iret

    .globl minidos_int24_entry
minidos_int24_entry:
    movb $3, %al
    iret

    .globl minidos_run_program
minidos_run_program:
    pushl %ebp
    pushl %edi
    pushl %esi
    pushl %ebx
    movl %esp, minidos_kernel_esp
    movw minidos_program_psp, %ax
    cli
    movw %ax, %ss
    xorl %esp, %esp
    pushw $0
    pushw %ax
    pushw $0x100
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %fs
    movw %ax, %gs
    xorl %eax, %eax
    xorl %ebx, %ebx
    xorl %ecx, %ecx
    xorl %edx, %edx
    xorl %esi, %esi
    xorl %edi, %edi
    xorl %ebp, %ebp
    sti
    lretw

    .globl minidos_program_ended
minidos_program_ended:
    cli
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movl minidos_kernel_esp, %esp
    sti
    cld
    popl %ebx
    popl %esi
    popl %edi
    popl %ebp
    retl

    .globl minidos_jump_to_terminate_address
minidos_jump_to_terminate_address:
    cli
    ljmpw *minidos_terminate_target

    .code16gcc
)");
