// SCRDUMP.COM FILE: appends the text screen (80 x 25 at B800:0000, character and attribute
// pairs) to FILE as 25 lines of characters without trailing blanks, then a line holding the
// cursor position as "CURSOR row,column" in hexadecimal.
#include "platform/bios.h"
#include "platform/dos/segments.h"
#include "platform/program_entry.h"
#include "platform/service_numbers.h"
#include "text/command_line.h"
#include "tools/dos/dos_file.h"

namespace {

constexpr uint16_t text_screen_segment = 0xB800;
constexpr uint16_t cell_bytes = 2;

void dump_row(uint16_t handle, uint8_t row) {
    char chars[bios::text_columns + 1];
    uint8_t length = 0;
    for (uint8_t column = 0; column < bios::text_columns; ++column) {
        const uint16_t cell =
            static_cast<uint16_t>((row * bios::text_columns + column) * cell_bytes);
        chars[column] = static_cast<char>(dos::far_read_byte(text_screen_segment, cell));
        if (chars[column] != ' ' && chars[column] != '\0') {
            length = static_cast<uint8_t>(column + 1);
        }
    }
    chars[length] = '\0';
    tool::Line line;
    line.text(chars);
    line.write(handle);
}

}  // namespace

void program_main() {
    String255 name;
    param_str(1, name);
    if (name.empty() || name.full()) {
        tool::finish(1);
    }
    char path[256];
    for (uint8_t i = 0; i < name.length; ++i) {
        path[i] = name.chars[i];
    }
    path[name.length] = '\0';
    const uint16_t handle = tool::file_append(path);
    if (handle == 0) {
        tool::finish(1);
    }
    for (uint8_t row = 0; row < bios::text_rows; ++row) {
        dump_row(handle, row);
    }
    uint8_t row = 0;
    uint8_t column = 0;
    platform::bios_read_cursor(bios::default_page, row, column);
    tool::Line line;
    line.text("CURSOR ");
    line.hex(row, 2);
    line.text(",");
    line.hex(column, 2);
    line.write(handle);
    tool::file_close(handle);
    tool::finish(0);
}
