// What the tests read: records on QEMU's debug console, one header line each, some followed
// by raw bytes. tests/support/qemu_dos.py takes them apart again.
//
//   #RUN n LINE            command n of the run list begins
//   #CREATE NAME           a file was created or emptied
//   #WRITE NAME POS COUNT  COUNT bytes follow that were written to NAME (CON: the console)
//                          at byte position POS
//   #EXIT n CODE           command n ended with exit code CODE
//   #SCREEN n              the 80x25 text screen after command n: 25 lines of 80
//                          characters, each closed by LF, then "#CURSOR ROW COLUMN"
//   #UNKNOWN AX            a program asked for an INT 21h service this DOS does not have
//   #ERROR TEXT            the kernel could not go on
//   #DONE                  the run list is through
#pragma once

#include <stdint.h>

namespace minidos {

void debug_text(const char* text);
void debug_decimal(uint32_t value);
void debug_hex(uint16_t value);
void debug_end_line();
void debug_far_bytes(uint16_t segment, uint16_t offset, uint16_t count);

void record_run(uint16_t command, const char* line);
void record_create(const char* name);
// The header of a write record; the caller sends the COUNT bytes after it.
void record_write(const char* name, uint32_t position, uint16_t count);
void record_exit(uint16_t command, uint8_t code);
void record_screen(uint16_t command);
void record_unknown(uint16_t ax);
void record_error(const char* text, const char* detail);

// Writes #DONE (or #ERROR) and ends the machine through isa-debug-exit.
[[noreturn]] void end_machine(uint8_t status);

}  // namespace minidos
