// Screen control through the BIOS video services. Coordinates are 1-based, column first.
#pragma once

#include <stdint.h>

extern uint8_t screen_rows;  // rows that the text device and scroll_line use (25)
extern uint8_t text_attr;    // attribute of drawn and blanked cells (15, bright white on black)

void goto_xy(uint16_t x, uint16_t y);
void clear_screen();
void scroll_line();
