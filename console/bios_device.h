// A text device that draws a stream's characters straight onto the screen through the BIOS,
// interpreting BEL, BS, LF and CR, wrapping after column 80 and scrolling.
#pragma once

#include <stdint.h>

#include "text/text_stream.h"

extern TextStream bell_stream;  // standard output, through which BEL reaches DOS

uint16_t bios_write(TextStream& stream);
uint16_t bios_inout(TextStream& stream);
uint16_t bios_open(TextStream& stream);

// Start-up: hooks the output stream onto the device and opens bell_stream.
void console_init();
