// PC BIOS services (video INT 10h, keyboard INT 16h) and the two multitaskers' calls.
#pragma once

#include <stdint.h>

namespace platform {

// INT 10h AH=02h: set cursor position (0-based row and column).
void bios_set_cursor(uint8_t page, uint8_t row, uint8_t column);

// INT 10h AH=03h: read cursor position.
void bios_read_cursor(uint8_t page, uint8_t& row, uint8_t& column);

// INT 10h AH=06h: scroll window up. lines 0 blanks the window. Corners are 0-based, inclusive.
void bios_scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                    uint8_t right);

// INT 10h AH=09h: write character and attribute at the cursor; the cursor does not move.
void bios_write_char_attr(uint8_t ch, uint8_t page, uint8_t attribute, uint16_t count);

// INT 16h AH=00h: wait for a key and take it. Returns AX: scan code in AH, character in AL.
uint16_t bios_read_key();

// INT 16h AH=01h: key status. True when the zero flag is clear (a key is waiting).
bool bios_key_waiting();

// INT 15h AX=1022h, BX=0: DESQview get version. Returns BX (0 when DESQview is absent).
uint16_t desqview_get_version();

// INT 15h AX=1000h: DESQview pause, giving up the rest of the time slice.
void desqview_pause();

// INT FEh AX=0001h: DoubleDOS give away time.
void doubledos_give_time();

}  // namespace platform
