// Screen control through the BIOS video services on display page 0.
#include "console/screen.h"

#include "platform/bios.h"
#include "platform/service_numbers.h"

namespace {

constexpr uint8_t bright_white_on_black = 15;
constexpr uint8_t blank_window = 0;  // AL = 0: blank the whole window instead of scrolling
constexpr uint8_t one_line = 1;
constexpr uint8_t last_column = bios::text_columns - 1;
// clear_screen's lower-right corner is row 25 (0-based), one below a 25-row screen's last
// row, so that the whole screen is blanked; it does not follow screen_rows.
constexpr uint8_t clear_bottom_row = bios::text_rows;

}  // namespace

uint8_t screen_rows = bios::text_rows;
uint8_t text_attr = bright_white_on_black;

void goto_xy(uint16_t x, uint16_t y) {
    const uint8_t column = static_cast<uint8_t>(static_cast<uint8_t>(x) - 1);
    const uint8_t row = static_cast<uint8_t>(static_cast<uint8_t>(y) - 1);
    platform::bios_set_cursor(bios::default_page, row, column);
}

void clear_screen() {
    platform::bios_scroll_up(blank_window, text_attr, 0, 0, clear_bottom_row, last_column);
    goto_xy(1, 1);
}

void scroll_line() {
    platform::bios_scroll_up(one_line, text_attr, 0, 0, static_cast<uint8_t>(screen_rows - 1),
                             last_column);
}
