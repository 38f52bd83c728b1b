// The kernel's parts as the rest of it sees them: the entries written in assembly
// (kernel_entry.cpp), the program loader, the services and the run list.
#pragma once

#include <stdint.h>

extern "C" {
// Assembly entries and their shared variables.
extern uint8_t minidos_boot_drive;
extern uint16_t minidos_program_psp;
extern uint32_t minidos_terminate_target;
void minidos_int20_entry();
void minidos_int21_entry();
void minidos_int23_entry();
void minidos_int24_entry();
void minidos_program_ended();
// Runs the program whose PSP is minidos_program_psp; returns when it has ended.
void minidos_run_program();
// Continues at minidos_terminate_target, the ending program's terminate address.
[[noreturn]] void minidos_jump_to_terminate_address();

// The INT 21h service, on the registers in minidos_caller (services.cpp).
void minidos_dos_function();
// The kernel's main routine: runs the floppy's run list and ends the machine (run_list.cpp).
[[noreturn]] void minidos_main();
}
