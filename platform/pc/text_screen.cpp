/*
 * Models a text screen as a grid of cells with a cursor, and turns its code page 437 characters
 * into UTF-8. Teletype output, scrolling and direct cell writes all end in the same cells and
 * raise one shared change counter, whose value is stamped on each row they alter so that a
 * renderer can tell what to redraw. Output at the bottom goes through the general scroll routine,
 * which runs its hook before it moves a cell. The cursor may be stored outside the grid, so each
 * routine that draws at it deals with that first.
 */
#include "platform/pc/text_screen.h"

#include <algorithm>

#include "platform/control_chars.h"

namespace pc {
namespace {

constexpr int last_row = TextScreen::rows - 1;
constexpr int last_column = TextScreen::columns - 1;

// Code page 437's glyphs for 00h-1Fh, 7Fh and 80h-FFh, as Unicode code points. 00h shows as
// a blank cell on the PC, as does FFh (a no-break space).
constexpr char32_t low_glyphs[32] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};
constexpr char32_t house_glyph = U'\u2302';
// Where the upper half begins.
constexpr std::uint8_t first_high = 0x80;
// Indexed by the character less 80h, so the order of the entries is the mapping: 82h takes entry
// 2, U+00E9.
constexpr char32_t high_glyphs[128] = {
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0'};

// Handles code points up to U+FFFF, which covers both glyph tables; there is no four-byte form.
// U+2302 takes the last branch and gives E2 8C 82.
std::string utf8(char32_t code) {
    std::string out;
    auto byte = [&](unsigned value) { out.push_back(static_cast<char>(value)); };
    if (code < 0x80) {
        byte(code);
    } else if (code < 0x800) {
        byte(0xC0 | (code >> 6));
        byte(0x80 | (code & 0x3F));
    } else {
        byte(0xE0 | (code >> 12));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    }
    return out;
}

// The attribute is ignored, so a coloured but empty cell is blank too. FFh is not, though it shows
// as a space, so row_text keeps it at a row's end.
bool blank(const Cell& cell) {
    return cell.character == ' ' || cell.character == 0;
}

}  // namespace

std::string cp437_to_utf8(std::uint8_t character) {
    if (character < ascii::first_printable) {
        return utf8(low_glyphs[character]);
    }
    if (character == ascii::del) {
        return utf8(house_glyph);
    }
    if (character >= first_high) {
        return utf8(high_glyphs[character - first_high]);
    }
    return std::string(1, static_cast<char>(character));
}

std::string cp437_text_to_utf8(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        text += cp437_to_utf8(static_cast<std::uint8_t>(c));
    }
    return text;
}

std::string visible_controls(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as C3h would compare as negative and be taken
        // for a control.
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < ascii::first_printable || byte == ascii::del) {
            shown += cp437_to_utf8(byte);
        } else {
            shown += c;
        }
    }
    return shown;
}

TextScreen::TextScreen(std::uint8_t cursor_row, std::uint8_t cursor_column)
    : cursor_row_(std::min<std::uint8_t>(cursor_row, last_row)),
      cursor_column_(std::min<std::uint8_t>(cursor_column, last_column)) {
    cells_.fill(Cell{' ', default_attribute});
}

// The counter goes up before it is stamped, so the row's number is higher than any a reader has
// seen so far.
void TextScreen::touched(int row) {
    row_changes_[static_cast<std::size_t>(row)] = ++changes_;
}

void TextScreen::cursor_moved() {
    ++changes_;
}

void TextScreen::set_cursor(std::uint8_t row, std::uint8_t column) {
    // Unlike the constructor, this does not clip: write_char_attr and teletype each handle a
    // position outside the screen.
    cursor_row_ = row;
    cursor_column_ = column;
    cursor_moved();
}

void TextScreen::set_hidden_page_cursor(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
    // Page 0 is refused because its cursor lives in cursor_row_ and cursor_column_; a page of 8 or
    // more would index past the array.
    if (page > 0 && page < pages) {
        page_cursors_[page] = {row, column};
    }
}

std::pair<std::uint8_t, std::uint8_t> TextScreen::hidden_page_cursor(std::uint8_t page) const {
    return page > 0 && page < pages ? page_cursors_[page] : std::pair<std::uint8_t, std::uint8_t>{};
}

void TextScreen::scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                           std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
    int bottom_row = std::min<int>(bottom, last_row);
    int right_column = std::min<int>(right, last_column);
    // Only the bottom and right corners were clipped, so a window that starts beyond the screen
    // ends here, as does one with its corners swapped. Neither the hook nor any counter is
    // touched.
    if (top > bottom_row || left > right_column) {
        return;
    }
    if (before_scroll) {
        before_scroll();
    }
    int height = bottom_row - top + 1;
    // As the BIOS does, a count of 0 or one at least as tall as the window blanks it.
    int shift = (lines == 0 || lines >= height) ? height : lines;
    bool whole_screen =
        top == 0 && left == 0 && bottom_row == last_row && right_column == last_column;
    // Going from the top down, each source row is read before it is overwritten. With rows 0 to 24
    // and a shift of 3, row 0 takes row 3, row 21 takes row 24, and rows 22 to 24 have no source
    // and are blanked.
    for (int row = top; row <= bottom_row; ++row) {
        int source = row + shift;
        Cell* first = &at(row, left);
        Cell* end = first + (right_column - left + 1);
        if (source <= bottom_row) {
            std::copy(&at(source, left), &at(source, left) + (end - first), first);
        } else {
            std::fill(first, end, Cell{' ', attribute});
        }
        if (whole_screen && source <= bottom_row) {
            // The row's text moved up whole, as a renderer scrolls it: it keeps its change.
            row_changes_[static_cast<std::size_t>(row)] =
                row_changes_[static_cast<std::size_t>(source)];
        } else {
            touched(row);
        }
    }
    ++changes_;
    if (!whole_screen) {
        return;
    }
    // A call counts as a clear or as a scroll, not both: over the full screen, 3 lines add 3 to
    // scrolls_, while 0 or 30 lines add 1 to clears_.
    if (shift == height) {
        ++clears_;
    } else {
        scrolls_ += static_cast<std::uint64_t>(shift);
    }
}

void TextScreen::write_char_attr(std::uint8_t character, std::uint8_t attribute,
                                 std::uint16_t count) {
    // Without this check a column of 85 would run on into the next row, as the index below is
    // linear.
    if (cursor_row_ > last_row || cursor_column_ > last_column) {
        return;
    }
    int index = cursor_row_ * columns + cursor_column_;
    // From row 24, column 70 the index is 1990, so a count of 50 stops at 2000 after ten cells. A
    // count of 0 writes nothing.
    int end = std::min(index + static_cast<int>(count), columns * rows);
    for (; index < end; ++index) {
        cells_[static_cast<std::size_t>(index)] = Cell{character, attribute};
        touched(index / columns);
    }
}

void TextScreen::scroll_whole_screen(int column) {
    // The BIOS fills the new bottom row with the attribute of the cell where the cursor stands
    // on the last row, so text keeps its colours as it scrolls.
    scroll_up(1, at(last_row, column).attribute, 0, 0, last_row, last_column);
}

// Works on local copies of the position, which set_cursor stores at the end; a scroll leaves row
// at the last row, where the cursor stays.
void TextScreen::teletype(std::uint8_t character) {
    // A cursor that a program put outside the screen is taken back to its edge first.
    int row = std::min<int>(cursor_row_, last_row);
    int column = std::min<int>(cursor_column_, last_column);
    switch (character) {
        case ascii::bel:
            if (on_bell) {
                on_bell();
            }
            // Returns without storing the position, so a bell does not raise the change count and
            // a cursor outside the screen stays there.
            return;
        case ascii::bs:
            // At column 0 the cursor stays put; it does not go back to the row above.
            if (column > 0) {
                --column;
            }
            break;
        case ascii::cr:
            column = 0;
            break;
        case ascii::lf:
            if (row == last_row) {
                scroll_whole_screen(column);
            } else {
                ++row;
            }
            break;
        default:
            // Only the character is replaced, so the cell keeps its attribute.
            at(row, column).character = character;
            touched(row);
            // The wrap happens as soon as column 79 is filled, not at the next character. A
            // character drawn in the bottom right cell therefore scrolls the screen at once and
            // ends up on row 23.
            if (++column > last_column) {
                column = 0;
                if (row == last_row) {
                    // The column is already 0, so the new row's attribute comes from the first
                    // cell of the last row, not from the cell just drawn.
                    scroll_whole_screen(column);
                } else {
                    ++row;
                }
            }
            break;
    }
    set_cursor(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column));
}

std::string TextScreen::row_text(int row) const {
    int end = columns;
    // Stops at the last cell that is not blank, or at 0 for an empty row, which gives an empty
    // string. A 00h before that cell still comes out as a space, so columns keep their places.
    while (end > 0 && blank(cell(row, end - 1))) {
        --end;
    }
    std::string text;
    for (int column = 0; column < end; ++column) {
        text += cp437_to_utf8(cell(row, column).character);
    }
    return text;
}

std::string TextScreen::dump() const {
    std::string text;
    for (int row = 0; row < rows; ++row) {
        text += row_text(row);
        text += '\n';
    }
    return text;
}

}  // namespace pc
