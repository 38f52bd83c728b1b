// The program segment prefix: the first 256 bytes of a program's memory block, which DOS
// fills before the program starts. The start-up code and the DOS services read it, the
// software PC builds its command tail to the same limit, and the test DOS writes it.
#pragma once

#include <stdint.h>

namespace psp {
constexpr uint16_t int20 = 0x00;             // CD 20: INT 20h, where RET from a .COM goes
constexpr uint16_t memory_top = 0x02;        // word: first segment past the block
constexpr uint16_t terminate_vector = 0x0A;  // dword: INT 22h at start, put back at the end
constexpr uint16_t break_vector = 0x0E;      // dword: INT 23h likewise
constexpr uint16_t critical_vector = 0x12;   // dword: INT 24h likewise
constexpr uint16_t parent = 0x16;            // word: parent's PSP
constexpr uint16_t handle_table = 0x18;      // 20 bytes: the program's file handles
constexpr uint16_t environment = 0x2C;       // word: segment of the environment block
constexpr uint16_t handle_count = 0x32;      // word: entries in the handle table
constexpr uint16_t handle_pointer = 0x34;    // dword: the handle table
constexpr uint16_t dos_call = 0x50;          // CD 21 CB: INT 21h, RETF
constexpr uint16_t fcb1 = 0x5C;              // default FCBs: drive byte, 11 blank name bytes
constexpr uint16_t fcb2 = 0x6C;
constexpr uint16_t tail_length = 0x80;     // byte
constexpr uint16_t tail = 0x81;            // up to 127 bytes, closed by CR
constexpr uint16_t program_start = 0x100;  // where a .COM image goes and starts
constexpr uint16_t size = 0x100;
constexpr uint8_t handle_slots = 20;
constexpr uint8_t unused_handle = 0xFF;
constexpr uint8_t fcb_name_bytes = 11;
constexpr uint8_t tail_capacity = 126;  // characters, before the CR
constexpr uint8_t int_opcode = 0xCD;
constexpr uint8_t retf_opcode = 0xCB;
}  // namespace psp
