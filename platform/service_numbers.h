// BIOS, DOS and multitasker software interrupts and the function numbers used with them.
#pragma once

#include <stdint.h>

namespace bios {

constexpr uint8_t video_int = 0x10;
constexpr uint8_t video_set_cursor = 0x02;   // AH=02h: BH page, DH row, DL column
constexpr uint8_t video_read_cursor = 0x03;  // AH=03h: BH page -> DH row, DL column
constexpr uint8_t video_scroll_up = 0x06;    // AH=06h: AL lines (0 = blank), BH attr, CX/DX corners
constexpr uint8_t video_write_char_attr = 0x09;  // AH=09h: AL char, BH page, BL attr, CX count
constexpr uint8_t video_teletype = 0x0E;         // AH=0Eh: AL char, BH page (used by DOS's CON)

constexpr uint8_t keyboard_int = 0x16;
constexpr uint8_t keyboard_read = 0x00;    // AH=00h: wait for key -> AL char, AH scan code
constexpr uint8_t keyboard_status = 0x01;  // AH=01h: ZF clear when a key waits
constexpr uint8_t keyboard_store = 0x05;   // AH=05h: CH scan code, CL char -> AL 1 when full

constexpr uint8_t system_int = 0x15;
constexpr uint8_t ctrl_break_int = 0x1B;  // BIOS Ctrl-Break hook
constexpr uint8_t user_tick_int = 0x1C;   // called by the timer interrupt after each tick

constexpr uint8_t time_of_day_int = 0x1A;
constexpr uint8_t time_read_ticks = 0x00;  // AH=00h: CX:DX ticks since midnight, AL midnight passed
constexpr uint8_t time_set_ticks = 0x01;   // AH=01h: CX:DX ticks since midnight

constexpr uint8_t text_columns = 80;
constexpr uint8_t text_rows = 25;
constexpr uint8_t default_page = 0;

}  // namespace bios

namespace dos {

constexpr uint8_t function_int = 0x21;
constexpr uint8_t ctrl_c_int = 0x23;          // Ctrl-Break / Ctrl-C exit address
constexpr uint8_t critical_error_int = 0x24;  // critical error handler

constexpr uint8_t terminate_int = 0x20;          // end the program, exit code 0
constexpr uint8_t terminate_address_int = 0x22;  // where DOS goes when a program has ended

constexpr uint8_t terminate_program = 0x00;  // AH=00h: end the program, as INT 20h
constexpr uint8_t char_output = 0x02;        // AH=02h: DL character
constexpr uint8_t direct_console_io = 0x06;  // AH=06h: DL character (not FFh)
constexpr uint8_t write_string = 0x09;       // AH=09h: DS:DX text closed by '$'
constexpr uint8_t set_vector = 0x25;         // AH=25h: AL vector, DS:DX handler
constexpr uint8_t get_time = 0x2C;           // AH=2Ch: -> CH hour, CL minute, DH second, DL 1/100
constexpr uint8_t keep_resident = 0x31;      // AH=31h: AL exit code, DX paragraphs kept
constexpr uint8_t get_vector = 0x35;         // AH=35h: AL vector -> ES:BX handler
constexpr uint8_t create_file = 0x3C;        // AH=3Ch: CX attributes, DS:DX name -> AX handle
constexpr uint8_t open_file = 0x3D;          // AH=3Dh: AL access mode, DS:DX name -> AX handle
constexpr uint8_t close_file = 0x3E;         // AH=3Eh: BX handle
constexpr uint8_t write_handle = 0x40;       // AH=40h: BX handle, CX count, DS:DX data
constexpr uint8_t seek_file = 0x42;          // AH=42h: AL origin, BX handle, CX:DX offset
constexpr uint8_t ioctl = 0x44;              // AH=44h: AL subfunction
constexpr uint16_t ioctl_device_info = 0x4400;  // AX=4400h: BX handle -> DX info
constexpr uint8_t allocate = 0x48;              // AH=48h: BX paragraphs -> AX segment, or BX most
constexpr uint8_t resize_block = 0x4A;          // AH=4Ah: ES block, BX paragraphs
constexpr uint16_t exec_program = 0x4B00;       // AX=4B00h: DS:DX program, ES:BX parameter block
constexpr uint8_t terminate = 0x4C;             // AH=4Ch: AL exit code
constexpr uint8_t get_return_code = 0x4D;       // AH=4Dh: -> AL the last child's exit code
constexpr uint8_t get_psp = 0x62;               // AH=62h: -> BX the running program's PSP
constexpr uint16_t doubledos_status = 0xE400;   // AX=E400h: AL=1 or 2 under DoubleDOS

// Direct console I/O (AH=06h) with this DL reads a key instead of writing.
constexpr uint8_t direct_console_input_request = 0xFF;
// The character that ends the text of write string (AH=09h).
constexpr uint8_t write_string_end = '$';
// Open (AH=3Dh) access mode (AL bits 0-1: 0 read, 1 write, 2 both) and seek (AH=42h) origin.
constexpr uint8_t open_mode_mask = 0x03;
constexpr uint8_t open_write_only = 1;
constexpr uint8_t seek_from_start = 0;
constexpr uint8_t seek_from_current = 1;
constexpr uint8_t seek_from_end = 2;
// Allocate (AH=48h) asking for more than there can be: it fails and answers the most in BX.
constexpr uint16_t allocate_all = 0xFFFF;

constexpr uint16_t stdin_handle = 0;
constexpr uint16_t stdout_handle = 1;
constexpr uint16_t stderr_handle = 2;  // COMMAND.COM's redirection leaves it on the console
constexpr uint16_t device_info_is_device = 0x0080;  // DX bit 7: character device
// For a device: bit 0 console input, bit 1 console output, bit 4 fast output (INT 29h),
// bit 6 not at end of input. For a file: bits 0-5 the drive (0 = A:), bit 6 not yet written.
constexpr uint16_t device_info_console_input = 0x0001;
constexpr uint16_t device_info_console_output = 0x0002;
constexpr uint16_t device_info_fast_output = 0x0010;
constexpr uint16_t device_info_not_eof = 0x0040;
constexpr uint16_t device_info_not_written = 0x0040;

// DOS error codes that the program, its test tools and the test DOS can meet or give.
constexpr uint16_t error_invalid_function = 1;
constexpr uint16_t error_file_not_found = 2;
constexpr uint16_t error_too_many_open_files = 4;
constexpr uint16_t error_access_denied = 5;
constexpr uint16_t error_invalid_handle = 6;
constexpr uint16_t error_not_enough_memory = 8;
constexpr uint16_t error_invalid_block = 9;
constexpr uint16_t error_fail_on_int24 = 0x53;

// The exit code with which a program ends after Ctrl-Break.
constexpr uint8_t ctrl_break_exit_code = 255;

// Critical-error handler (INT 24h): AH bits of the call DOS reports, DI's error code, and the
// handler's answer that fails the call.
constexpr uint8_t critical_write = 0x01;         // AH bit 0: the failing call was a write
constexpr uint8_t critical_fail_allowed = 0x08;  // AH bit 3: "fail" is an allowed answer
constexpr uint8_t critical_retry_allowed = 0x10;
constexpr uint8_t critical_ignore_allowed = 0x20;
constexpr uint8_t critical_write_fault = 0x0A;
constexpr uint8_t critical_fail = 3;

// The most an environment block holds: its NAME=value strings, their NULs and the empty string
// that ends the block (COMMAND.COM's /E: sets no larger one).
constexpr uint16_t environment_limit = 32768;  // bytes

}  // namespace dos

namespace multitasker {

constexpr uint16_t desqview_get_version = 0x1022;  // INT 15h, BX=0 -> BX version (0 = absent)
constexpr uint16_t desqview_pause = 0x1000;        // INT 15h: give up the time slice
constexpr uint16_t desqview_2_version = 0x0200;    // BX from get-version: DESQview 2.00
constexpr uint8_t doubledos_int = 0xFE;
constexpr uint16_t doubledos_give_time = 0x0001;  // INT FEh
constexpr uint8_t doubledos_present_1 = 1;        // AL from INT 21h AX=E400h
constexpr uint8_t doubledos_present_2 = 2;

}  // namespace multitasker
