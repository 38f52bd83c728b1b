// The console's screen through the BIOS: what DOS's CON device does with a character.
#pragma once

#include <stdint.h>

namespace minidos {

// INT 10h AH=0Eh: teletype output, which also acts on BEL, BS, CR and LF and scrolls.
void video_teletype(uint8_t ch);
void video_text(const char* text);
// Blanks the screen and puts the cursor home, as CLS does.
void video_clear();
// Starts a new line unless the cursor is at the start of one.
void video_fresh_line();

}  // namespace minidos
