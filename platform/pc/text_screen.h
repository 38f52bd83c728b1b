// The BIOS 80x25 colour text screen of display page 0: cells of character and attribute, and
// the cursor. The BIOS video services and the teletype output that DOS uses for its console
// act on it; the host renders it into the user's terminal and dumps it as text.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace pc {

// Light grey on black: what the BIOS fills blank cells with after a mode set.
constexpr std::uint8_t light_grey_on_black = 0x07;

struct Cell {
    std::uint8_t character = ' ';
    std::uint8_t attribute = light_grey_on_black;

    bool operator==(const Cell&) const = default;
};

class TextScreen {
  public:
    static constexpr int columns = 80;
    static constexpr int rows = 25;
    static constexpr std::uint8_t default_attribute = light_grey_on_black;

    // The cursor starts where the host's terminal cursor stands (0-based, clipped to the screen).
    explicit TextScreen(std::uint8_t cursor_row = 0, std::uint8_t cursor_column = 0);

    Cell cell(int row, int column) const {
        return cells_[static_cast<std::size_t>(row) * columns + static_cast<std::size_t>(column)];
    }
    std::uint8_t cursor_row() const { return cursor_row_; }
    std::uint8_t cursor_column() const { return cursor_column_; }

    // INT 10h AH=02h: the BIOS stores any position; one outside the screen draws nothing.
    void set_cursor(std::uint8_t row, std::uint8_t column);

    // The BIOS keeps a cursor for each of its eight text pages. Only page 0 is shown (its
    // cursor is the one above); the others' positions are kept and read back, nothing more.
    static constexpr std::uint8_t pages = 8;
    void set_hidden_page_cursor(std::uint8_t page, std::uint8_t row, std::uint8_t column);
    // Row and column of a page other than 0; (0, 0) for a page the BIOS does not have.
    std::pair<std::uint8_t, std::uint8_t> hidden_page_cursor(std::uint8_t page) const;
    // INT 10h AH=06h: scroll the window up by lines (0: blank it) filling with attribute.
    // Corners beyond the screen are clipped to it.
    void scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                   std::uint8_t bottom, std::uint8_t right);
    // INT 10h AH=09h: count copies from the cursor on, in reading order, up to the screen's
    // end; the cursor does not move.
    void write_char_attr(std::uint8_t character, std::uint8_t attribute, std::uint16_t count);
    // INT 10h AH=0Eh, as DOS's console driver uses it: BEL rings, BS moves left without
    // erasing, LF moves down (scrolling at the bottom), CR returns to column 0, anything else
    // is drawn in the cell's present attribute and advances, wrapping at column 80. A scroll
    // fills the new bottom row with the attribute of the cursor's cell on the last row.
    void teletype(std::uint8_t character);

    // Called when a BEL reaches the teletype.
    std::function<void()> on_bell;
    // Called before a scroll or a clear moves text off the screen or blanks it (the scroll
    // service, and the teletype scrolling at the bottom), while the screen still shows it: a
    // renderer that has not shown that text yet can show it first.
    std::function<void()> before_scroll;

    // Rises with every change of a cell or the cursor, so a renderer knows when to draw.
    std::uint64_t change_count() const { return changes_; }
    // Rises each time the whole screen is blanked in one call (a clear screen), so a renderer
    // can start afresh from the top of the terminal.
    std::uint64_t clear_count() const { return clears_; }
    // Rises by one for each line that the whole screen moves up (the teletype scrolling at the
    // bottom, or the scroll service over the full screen with lines > 0), so a renderer can
    // scroll the terminal alike and keep what stood above the screen in the terminal's history.
    std::uint64_t scroll_count() const { return scrolls_; }
    // The change count that the row's last change of a cell brought, so that each reader
    // of the screen finds the rows changed since it last looked by keeping what it saw.
    // When the whole screen scrolls, each row that moves up takes its change along (its text
    // is the same, one row higher); the rows blanked are changed.
    std::uint64_t row_change(int row) const { return row_changes_[static_cast<std::size_t>(row)]; }

    // One row's characters as UTF-8, trailing blanks trimmed: bytes 32..126 as they are,
    // the others as their code page 437 glyphs.
    std::string row_text(int row) const;
    // The whole screen: 25 lines of row_text, each ended by "\n".
    std::string dump() const;

  private:
    Cell& at(int row, int column) {
        return cells_[static_cast<std::size_t>(row) * columns + static_cast<std::size_t>(column)];
    }
    void touched(int row);
    void cursor_moved();
    void scroll_whole_screen(int column);

    std::array<Cell, columns * rows> cells_{};
    std::array<std::uint64_t, rows> row_changes_{};
    std::uint8_t cursor_row_ = 0;
    std::uint8_t cursor_column_ = 0;
    std::array<std::pair<std::uint8_t, std::uint8_t>, pages> page_cursors_{};
    std::uint64_t changes_ = 0;
    std::uint64_t clears_ = 0;
    std::uint64_t scrolls_ = 0;
};

// The UTF-8 form of a code page 437 character.
std::string cp437_to_utf8(std::uint8_t character);

// Bytes as the screen shows them, each as its code page 437 character: a control byte is a
// glyph (ESC is "←"), so no terminal that shows the text acts on it.
std::string cp437_text_to_utf8(std::string_view bytes);

// UTF-8 text with each control byte (below space, and DEL) shown as the screen shows it; the
// other bytes stay as they are.
std::string visible_controls(std::string_view text);

}  // namespace pc
