// The BIOS text device: draws a stream's buffer at the cursor through the BIOS, acting on
// BEL, BS, LF and CR itself, wrapping after column 80 and scrolling past the last row.
#include "console/bios_device.h"

#include "console/screen.h"
#include "platform/bios.h"
#include "platform/control_chars.h"
#include "platform/service_numbers.h"

TextStream bell_stream;

namespace {

constexpr uint16_t one_cell = 1;  // CX for service 09h: the character is stored once

// The cursor as the device keeps it during one call: 1-based.
struct Cursor {
    uint8_t row;
    uint8_t column;
};

// The BIOS draws nothing for BEL; DOS sounds it, so it goes out through bell_stream.
void ring_bell() {
    text_write_char(bell_stream, static_cast<char>(ascii::bel));
    text_write_end(bell_stream);
}

void line_feed(Cursor& cursor) {
    if (cursor.row == screen_rows) {
        scroll_line();
    } else {
        ++cursor.row;
    }
}

void draw(Cursor& cursor, uint8_t ch) {
    platform::bios_write_char_attr(ch, bios::default_page, text_attr, one_cell);
    if (cursor.column == bios::text_columns) {
        cursor.column = 1;
        if (cursor.row < screen_rows) {
            ++cursor.row;
        } else {
            scroll_line();
        }
    } else {
        ++cursor.column;
    }
}

void put_byte(Cursor& cursor, uint8_t ch) {
    switch (ch) {
        case ascii::bel:
            ring_bell();
            break;
        case ascii::bs:
            if (cursor.column > 1) {
                --cursor.column;
            }
            break;
        case ascii::lf:
            line_feed(cursor);
            break;
        case ascii::cr:
            cursor.column = 1;
            break;
        default:
            draw(cursor, ch);
            break;
    }
    platform::bios_set_cursor(bios::default_page, static_cast<uint8_t>(cursor.row - 1),
                              static_cast<uint8_t>(cursor.column - 1));
}

}  // namespace

uint16_t bios_write(TextStream& stream) {
    uint8_t row = 0;
    uint8_t column = 0;
    platform::bios_read_cursor(bios::default_page, row, column);
    // Read once: from here on the device trusts its own position, as 09h does not move it.
    Cursor cursor{static_cast<uint8_t>(row + 1), static_cast<uint8_t>(column + 1)};
    for (uint16_t i = 0; i < stream.buf_pos; ++i) {
        put_byte(cursor, stream.buffer[i]);
    }
    stream.buf_pos = 0;
    return 0;
}

uint16_t bios_inout(TextStream& stream) {
    return bios_write(stream);
}

uint16_t bios_open(TextStream& stream) {
    stream.inout_handler = bios_inout;
    stream.flush_handler = bios_write;
    stream.close_handler = bios_write;
    stream.buf_pos = 0;
    return 0;
}

void console_init() {
    output_stream.buf_pos = 0;
    output_stream.inout_handler = bios_inout;
    output_stream.flush_handler = bios_write;
    output_stream.open_handler = bios_open;
    text_assign(bell_stream, StrView());
    text_rewrite(bell_stream);
}
