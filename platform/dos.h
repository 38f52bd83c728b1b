// MS-DOS services (INT 21h) and the program's start-up block, as the rest of the program sees them.
// platform/dos/ reaches the real DOS; platform/pc/ implements them on the software PC.
#pragma once

#include <stdint.h>

#include "platform/far_ptr.h"

namespace platform {

struct DosTime {
    uint8_t hours;       // CH, 0..23
    uint8_t minutes;     // CL, 0..59
    uint8_t seconds;     // DH, 0..59
    uint8_t hundredths;  // DL, 0..99
};

// INT 21h AH=2Ch: get system time.
void dos_get_time(DosTime& time);

// INT 21h AH=35h: get interrupt vector.
FarPtr dos_get_vector(uint8_t vector);

// INT 21h AH=25h: set interrupt vector.
void dos_set_vector(uint8_t vector, FarPtr handler);

// INT 21h AH=40h: write to a file or device. Returns 0 and the count written (which may be
// short, as on a full disk), or a DOS error code (carry set).
uint16_t dos_write_handle(uint16_t handle, const uint8_t* data, uint16_t count, uint16_t& written);

// INT 21h AX=4400h: get device information. Returns 0 and DX in info, or a DOS error code.
uint16_t dos_device_info(uint16_t handle, uint16_t& info);

// INT 21h AH=06h: direct console output of one character.
void dos_direct_console_output(uint8_t ch);

// INT 21h AH=4Ch: terminate the process with an exit code.
[[noreturn]] void dos_terminate(uint8_t exit_code);

// INT 21h AX=E400h: DoubleDOS status; returns AL.
uint8_t dos_doubledos_status();

// The command tail from the PSP (at most 127 bytes, without the closing CR). Returns its length.
uint8_t dos_command_tail(char* buffer, uint8_t capacity);

// One byte of the environment block (NAME=value strings, each closed by a NUL, the block by
// an empty string). Offsets past the block's end read as 0.
char dos_environment_byte(uint16_t offset);

// The environment block's size in bytes, cut to FFFFh: no offset at or past it belongs to the
// block, whatever the block holds.
uint16_t dos_environment_size();

// The program's Ctrl-Break handler (INT 23h). DOS calls it when it notices Ctrl-Break or
// Ctrl-C during character I/O; the handler does not return.
using BreakHandler = void (*)();
void dos_set_break_handler(BreakHandler handler);

}  // namespace platform
