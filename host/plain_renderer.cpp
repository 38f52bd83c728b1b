/*
 * Turns successive states of the emulated screen into a plain stream of text. The printed position
 * is a screen cell that lasts between calls: update first corrects it for clears and scrolls, then
 * prints forward from it to the cursor. finish runs update once more, adds text standing past the
 * cursor and closes an open line. The returned strings must be written out in call order, since no
 * text is returned twice for the same position.
 */
#include "host/plain_renderer.h"

#include <algorithm>

#include "platform/control_chars.h"

namespace host {
namespace {

constexpr int rows = pc::TextScreen::rows;
constexpr int columns = pc::TextScreen::columns;

std::string glyph(std::uint8_t character) {
    if (character < ascii::first_printable) {
        return " ";  // NUL and the control glyphs show as blanks
    }
    if (character < ascii::del) {
        return std::string(1, static_cast<char>(character));
    }
    return pc::cp437_to_utf8(character);
}

// The columns of row that hold more than blanks.
int text_length(const pc::TextScreen& screen, int row) {
    // Blanks between words count, trailing ones do not: "A  B" gives 4, an empty row 0.
    int length = 0;
    for (int column = 0; column < columns; ++column) {
        const std::uint8_t c = screen.cell(row, column).character;
        if (c != ' ' && c != 0) {
            length = column + 1;
        }
    }
    return length;
}

}  // namespace

void PlainRenderer::end_line(std::string& out) {
    out += static_cast<char>(ascii::cr);
    out += static_cast<char>(ascii::lf);
    ++printed_row_;
    printed_column_ = 0;
}

// Prints the screen's text from where printing stopped up to (row, column).
void PlainRenderer::print_up_to(const pc::TextScreen& screen, int row, int column,
                                std::string& out) {
    while (printed_row_ < row) {
        const int end = text_length(screen, printed_row_);
        for (int c = printed_column_; c < end; ++c) {
            out += glyph(screen.cell(printed_row_, c).character);
        }
        end_line(out);
    }
    // Unlike the finished rows above, this row keeps its trailing blanks, so a prompt's space
    // before the cursor is printed.
    for (int c = printed_column_; c < column; ++c) {
        out += glyph(screen.cell(row, c).character);
    }
    printed_column_ = std::max(printed_column_, column);
}

std::string PlainRenderer::update(const pc::TextScreen& screen) {
    std::string out;
    if (screen.clear_count() != clears_seen_) {
        clears_seen_ = screen.clear_count();
        scrolls_seen_ = screen.scroll_count();
        if (printed_column_ > 0) {
            end_line(out);
        }
        printed_row_ = 0;
        printed_column_ = 0;
    }
    if (screen.scroll_count() != scrolls_seen_) {
        const std::uint64_t lines = screen.scroll_count() - scrolls_seen_;
        scrolls_seen_ = screen.scroll_count();
        // The text moved up, so the position follows it: row 24 after 3 scrolled lines becomes row
        // 21.
        printed_row_ -= static_cast<int>(std::min<std::uint64_t>(lines, rows));
        // The row being printed has left the screen, so printing resumes at the top row.
        if (printed_row_ < 0) {
            printed_row_ = 0;
            printed_column_ = 0;
        }
    }
    const int row = std::min<int>(screen.cursor_row(), rows - 1);
    // The column is an exclusive end, so it may equal the full width.
    const int column = std::min<int>(screen.cursor_column(), columns);
    if (row > printed_row_ || (row == printed_row_ && column > printed_column_)) {
        print_up_to(screen, row, column, out);
    }
    return out;
}

std::string PlainRenderer::finish(const pc::TextScreen& screen) {
    std::string out = update(screen);
    // Stays -1 on a blank screen, which skips the printing below.
    int last = -1;
    for (int row = 0; row < rows; ++row) {
        if (text_length(screen, row) > 0) {
            last = row;
        }
    }
    if (last >= printed_row_) {
        print_up_to(screen, last, text_length(screen, last), out);
    }
    if (printed_column_ > 0) {
        end_line(out);
    }
    return out;
}

}  // namespace host
