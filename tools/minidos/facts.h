// Every machine and DOS fact the test DOS relies on that platform/ does not name already:
// QEMU's debug ports, the memory layout, the memory arena headers and the BIOS calls the
// kernel makes. The program segment prefix is platform/psp.h's.
#pragma once

#include <stdint.h>

#include "platform/psp.h"

namespace minidos {

// QEMU's -debugcon: every byte written here lands in the debug console's file.
constexpr uint16_t debug_console_port = 0xE9;
// QEMU's isa-debug-exit (iobase=0xf4): writing V ends the machine with exit status V * 2 + 1.
constexpr uint16_t debug_exit_port = 0xF4;
constexpr uint8_t exit_run_list_done = 0;  // status 1
constexpr uint8_t exit_kernel_failed = 1;  // status 3 (2, status 5, is the boot sector's)

// x86 FLAGS bits that DOS calls answer in.
constexpr uint16_t carry_flag = 0x0001;
constexpr uint16_t zero_flag = 0x0040;
constexpr uint16_t interrupt_flag = 0x0200;

constexpr uint16_t paragraph_bytes = 16;
constexpr uint16_t sector_bytes = 512;

// Conventional memory: the kernel's own 64 KiB segment is where the boot sector put it;
// programs get the memory arena that starts at arena_segment and ends at the BIOS's memory
// size. The environment block comes first, then the program's block.
constexpr uint16_t arena_segment = 0x2000;
constexpr uint16_t environment_paragraphs = 0x20;
constexpr uint16_t kilobyte_paragraphs = 1024 / paragraph_bytes;

// Memory arena header: one paragraph just below every block.
namespace mcb {
constexpr uint16_t type = 0x00;   // byte: 'M', or 'Z' for the last block
constexpr uint16_t owner = 0x01;  // word: PSP segment of the owner, 0 when free
constexpr uint16_t size = 0x03;   // word: paragraphs, not counting the header
constexpr uint8_t type_more = 'M';
constexpr uint8_t type_last = 'Z';
constexpr uint16_t owner_free = 0;
}  // namespace mcb

// The largest .COM image: the segment less the PSP and a word of stack.
constexpr uint32_t largest_com_image = 0x10000 - psp::size - 2;

// BIOS calls of the kernel itself.
constexpr uint8_t memory_size_int = 0x12;  // INT 12h: AX = conventional memory in KiB
constexpr uint8_t disk_int = 0x13;
constexpr uint8_t disk_reset = 0x00;  // AH=00h: DL drive
constexpr uint8_t disk_read = 0x02;   // AH=02h: AL count, CH/CL/DH/DL, ES:BX buffer
constexpr uint8_t disk_read_tries = 3;
constexpr uint16_t text_screen_segment = 0xB800;  // 80 x 25 character, attribute pairs
constexpr uint8_t text_attribute_bytes = 2;
constexpr uint8_t default_text_attribute = 0x07;  // light grey on black

}  // namespace minidos
