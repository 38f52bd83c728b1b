// The keyboard through the BIOS keyboard services, not standard input. An extended key
// (no character code) arrives as 0 and then its scan code.
#pragma once

#include <stdint.h>

extern uint8_t pending_scan;  // scan code still to be returned by read_key; 0 means none

uint8_t read_key();
bool key_pressed();
