// Every way the program ends: an orderly halt with an exit code, a run-time error report,
// and Ctrl-Break. Exit procedures run first on each of them, so a subsystem that changed the
// machine (the serial driver's vector, UART and interrupt controller) can put it back.
#pragma once

#include <stdint.h>

#include "platform/far_ptr.h"

using ExitProc = void (*)();

// Registers a procedure to run when the program ends; the last added runs first. A procedure
// already registered is not added again (true). Room is kept for eight; returns false (and
// registers nothing) when they are taken.
bool add_exit_proc(ExitProc proc);

// Runs the exit procedures, closes the text streams and ends the process.
[[noreturn]] void halt(uint8_t exit_code);

// Ends the program with "Runtime error NNN at SSSS:OOOO." through DOS direct console output;
// the exit code is the error code.
[[noreturn]] void run_error(uint16_t code, FarPtr place);

// Run-time error codes.
constexpr uint16_t error_disk_write = 101;
constexpr uint16_t error_file_not_open_for_output = 105;
constexpr uint16_t error_damaged_string = 200;  // a saved string whose guard byte is wrong
constexpr uint16_t error_heap_overflow = 203;

// Installs the Ctrl-Break handler that halts with DOS's Ctrl-Break exit code (255) and no
// report.
void install_break_handler();
