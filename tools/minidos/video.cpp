// The console's screen through the BIOS.
#include "tools/minidos/video.h"

#include "platform/bios.h"
#include "platform/control_chars.h"
#include "platform/service_numbers.h"
#include "platform/word_bytes.h"
#include "tools/minidos/facts.h"

namespace minidos {

// Some BIOSes lose BP while they scroll, which teletype output can do; it is saved around
// the call.
void video_teletype(uint8_t ch) {
    uint16_t ax = make_word(bios::video_teletype, ch);
    uint16_t bx = make_word(bios::default_page, default_text_attribute);
    asm volatile("pushl %%ebp\n\tint %[vector]\n\tpopl %%ebp"
                 : "+a"(ax), "+b"(bx)
                 : [vector] "i"(bios::video_int)
                 : "cc", "memory");
}

void video_text(const char* text) {
    while (*text != '\0') {
        video_teletype(static_cast<uint8_t>(*text++));
    }
}

void video_clear() {
    platform::bios_scroll_up(0, default_text_attribute, 0, 0, bios::text_rows - 1,
                             bios::text_columns - 1);
    platform::bios_set_cursor(bios::default_page, 0, 0);
}

void video_fresh_line() {
    uint8_t row = 0;
    uint8_t column = 0;
    platform::bios_read_cursor(bios::default_page, row, column);
    if (column != 0) {
        video_teletype(ascii::cr);
        video_teletype(ascii::lf);
    }
}

}  // namespace minidos
