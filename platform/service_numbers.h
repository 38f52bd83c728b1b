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

constexpr uint8_t system_int = 0x15;
constexpr uint8_t ctrl_break_int = 0x1B;  // BIOS Ctrl-Break hook

constexpr uint8_t text_columns = 80;
constexpr uint8_t text_rows = 25;
constexpr uint8_t default_page = 0;

}  // namespace bios

namespace dos {

constexpr uint8_t function_int = 0x21;
constexpr uint8_t ctrl_c_int = 0x23;          // Ctrl-Break / Ctrl-C exit address
constexpr uint8_t critical_error_int = 0x24;  // critical error handler

constexpr uint8_t direct_console_io = 0x06;  // AH=06h: DL character (not FFh)
constexpr uint8_t set_vector = 0x25;         // AH=25h: AL vector, DS:DX handler
constexpr uint8_t get_time = 0x2C;           // AH=2Ch: -> CH hour, CL minute, DH second, DL 1/100
constexpr uint8_t get_vector = 0x35;         // AH=35h: AL vector -> ES:BX handler
constexpr uint8_t write_handle = 0x40;       // AH=40h: BX handle, CX count, DS:DX data
constexpr uint16_t ioctl_device_info = 0x4400;  // AX=4400h: BX handle -> DX info
constexpr uint8_t terminate = 0x4C;             // AH=4Ch: AL exit code
constexpr uint16_t doubledos_status = 0xE400;   // AX=E400h: AL=1 or 2 under DoubleDOS

constexpr uint16_t stdout_handle = 1;
constexpr uint16_t stderr_handle = 2;  // COMMAND.COM's redirection leaves it on the console
constexpr uint16_t device_info_is_device = 0x0080;  // DX bit 7: character device

// DOS error codes that the text layer can meet.
constexpr uint16_t error_invalid_handle = 6;
constexpr uint16_t error_access_denied = 5;

// Critical-error handler answer: fail the call.
constexpr uint8_t critical_fail = 3;

}  // namespace dos

namespace multitasker {

constexpr uint16_t desqview_get_version = 0x1022;  // INT 15h, BX=0 -> BX version (0 = absent)
constexpr uint16_t desqview_pause = 0x1000;        // INT 15h: give up the time slice
constexpr uint8_t doubledos_int = 0xFE;
constexpr uint16_t doubledos_give_time = 0x0001;  // INT FEh
constexpr uint8_t doubledos_present_1 = 1;        // AL from INT 21h AX=E400h
constexpr uint8_t doubledos_present_2 = 2;

}  // namespace multitasker
