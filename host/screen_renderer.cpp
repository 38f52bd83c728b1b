#include "host/screen_renderer.h"

#include <algorithm>

#include "platform/control_chars.h"

namespace host {
namespace {

constexpr std::uint8_t plain_attribute = pc::TextScreen::default_attribute;
constexpr std::uint8_t foreground_mask = 0x07;
constexpr std::uint8_t bright_bit = 0x08;
constexpr int background_shift = 4;
constexpr std::uint8_t plain_foreground = 0x07;  // light grey: the terminal's own colour
constexpr std::uint8_t background_mask = 0x70;
// Code page 437's non-breaking space: a blank like the space itself.
constexpr std::uint8_t cp437_blank = 0xFF;

constexpr std::string_view erase_line = "\x1b[2K";
constexpr std::string_view erase_display = "\x1b[2J";
constexpr std::string_view reset_scroll_region = "\x1b[r";
constexpr std::string_view show_cursor = "\x1b[?25h";

std::string csi(int a, int b, char final) {
    return "\x1b[" + std::to_string(a) + ';' + std::to_string(b) + final;
}

// The PC's colour numbers have blue in bit 0 and red in bit 2; ANSI's the other way round.
int ansi_colour(int pc_colour) {
    return (pc_colour & 2) | (pc_colour & 1) << 2 | (pc_colour & 4) >> 2;
}

// Select Graphic Rendition for a PC attribute: the colours, with bright shown as bold.
// Light grey on black is the terminal's own plain text.
std::string sgr(std::uint8_t attribute, bool colours) {
    std::string s = "\x1b[0";
    const int foreground = attribute & foreground_mask;
    const int background = attribute >> background_shift & foreground_mask;
    if ((attribute & bright_bit) != 0) {
        s += ";1";
    }
    if (!colours) {
        return s + "m";
    }
    if (foreground != plain_foreground) {
        s += ";3" + std::to_string(ansi_colour(foreground));
    }
    if (background != 0) {
        s += ";4" + std::to_string(ansi_colour(background));
    }
    return s + "m";
}

std::string glyph(std::uint8_t character) {
    if (character == 0) {
        return " ";  // the NUL cell looks blank on the PC
    }
    // Printable ASCII goes out as it is.
    if (ascii::is_printable(character)) {
        return std::string(1, static_cast<char>(character));
    }
    return pc::cp437_to_utf8(character);
}

// Cursor positioning costs more than rewriting this many cells that are already right.
constexpr int max_rewritten_gap = 4;

bool blank_character(std::uint8_t c) {
    return c == ' ' || c == 0 || c == cp437_blank;
}

// A cell that shows nothing but the plain background.
bool is_blank(pc::Cell cell) {
    return blank_character(cell.character) && (cell.attribute & background_mask) == 0;
}

// Whether two cells look the same: blanks differ only in their background.
bool same_look(pc::Cell a, pc::Cell b) {
    if (blank_character(a.character) && blank_character(b.character)) {
        return (a.attribute & background_mask) == (b.attribute & background_mask);
    }
    return a == b;
}

}  // namespace

ScreenRenderer::ScreenRenderer(TerminalSize size, int cursor_row, bool colours)
    : size_(size), colours_(colours) {
    set_size(size);
    origin_ = cursor_row - start_row(cursor_row) * band_;
    // The emulated screen starts blank; the terminal keeps what it shows (the shell's lines)
    // until the program draws over it, as a PC's screen would.
    known_.fill(true);
    forget_rows_seen();
}

void ScreenRenderer::set_size(TerminalSize size) {
    size_ = size;
    size_.columns = std::max(size_.columns, 1);
    band_ = (columns + size_.columns - 1) / size_.columns;
}

void ScreenRenderer::resize(TerminalSize size) {
    const int old_band = band_;
    set_size(size);
    // The same emulated row stays at the top when the bands change their height.
    origin_ = origin_ / old_band * band_;
    // A tall terminal keeps the whole screen in view, a low one ends with the screen's end.
    const int height = rows * band_;
    origin_ =
        std::clamp(origin_, std::min(0, size_.rows - height), std::max(0, size_.rows - height));
    known_.fill(false);
    forget_rows_seen();
    forget_position();
    attribute_ = -1;
    drawn_once_ = false;
}

std::string ScreenRenderer::update(const pc::TextScreen& screen) {
    std::string out;
    if (drawn_once_ && screen.change_count() == changes_seen_ &&
        screen.clear_count() == clears_seen_ && screen.scroll_count() == scrolls_seen_) {
        return out;
    }
    drawn_once_ = true;
    changes_seen_ = screen.change_count();
    if (screen.clear_count() != clears_seen_) {
        clears_seen_ = screen.clear_count();
        scrolls_seen_ = screen.scroll_count();
        start_afresh(out);
    } else if (screen.scroll_count() != scrolls_seen_) {
        const std::uint64_t lines = screen.scroll_count() - scrolls_seen_;
        scrolls_seen_ = screen.scroll_count();
        scroll(static_cast<int>(std::min<std::uint64_t>(lines, rows)), out);
    }
    follow_cursor(screen, out);
    for (int row = 0; row < rows; ++row) {
        draw_row(screen, row, out);
    }
    const int cursor_row = screen.cursor_row();
    if (cursor_row < rows && screen.cursor_column() < columns && row_visible(cursor_row)) {
        move_to(terminal_row(cursor_row, screen.cursor_column()),
                terminal_column(screen.cursor_column()), out);
    }
    return out;
}

std::string ScreenRenderer::finish(const pc::TextScreen& screen) {
    std::string out = update(screen);
    int last_line = -1;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (!is_blank(screen.cell(row, column))) {
                last_line = row;
            }
        }
    }
    int target = last_line + 1;
    if (screen.cursor_row() < rows) {
        const int below_cursor =
            screen.cursor_column() == 0 ? screen.cursor_row() : screen.cursor_row() + 1;
        target = std::max(target, below_cursor);
    }
    set_attribute(plain_attribute, out);
    const int below = band_top(target);
    if (below < size_.rows) {
        move_to(below, 0, out);
    } else {
        move_to(size_.rows - 1, 0, out);
        out.append(static_cast<std::size_t>(below - (size_.rows - 1)), '\n');
        forget_position();
    }
    out += show_cursor;
    return out;
}

void ScreenRenderer::start_afresh(std::string& out) {
    // Scrolling the whole terminal up keeps what it showed in its history, unlike erasing.
    move_to(size_.rows - 1, 0, out);
    set_attribute(plain_attribute, out);
    out.append(static_cast<std::size_t>(size_.rows), '\n');
    forget_position();
    origin_ = 0;
    shadow_.fill(pc::Cell{});
    known_.fill(true);
    forget_rows_seen();
}

void ScreenRenderer::scroll(int lines, std::string& out) {
    const int top = std::max(origin_, 0);
    const int bottom = std::min(band_top(rows) - 1, size_.rows - 1);
    const auto terminal_lines = static_cast<std::size_t>(lines) * static_cast<std::size_t>(band_);
    set_attribute(plain_attribute, out);  // the lines scrolled in take the plain background
    if (bottom == size_.rows - 1) {
        // The screen ends at the terminal's bottom: scroll the whole terminal, so the lines
        // above the screen move up with it.
        move_to(bottom, 0, out);
        out.append(terminal_lines, '\n');
    } else {
        out += csi(top + 1, bottom + 1, 'r');
        out += csi(bottom + 1, 1, 'H');
        out.append(terminal_lines, '\n');
        out += reset_scroll_region;
    }
    forget_position();
    std::move(shadow_.begin() + lines * columns, shadow_.end(), shadow_.begin());
    std::fill(shadow_.end() - lines * columns, shadow_.end(), pc::Cell{});
    std::move(known_.begin() + lines, known_.end(), known_.begin());
    std::fill(known_.end() - lines, known_.end(), true);
    // The screen's rows keep their changes as they move up (text_screen.h), so what was seen
    // of them moves up too.
    std::move(rows_seen_.begin() + lines, rows_seen_.end(), rows_seen_.begin());
    std::fill(rows_seen_.end() - lines, rows_seen_.end(), row_unseen);
}

void ScreenRenderer::follow_cursor(const pc::TextScreen& screen, std::string& out) {
    // Only a terminal lower than the screen can lose sight of the cursor's row.
    const int cursor_row = screen.cursor_row();
    if (cursor_row >= rows) {
        return;
    }
    const int band_bottom = band_top(cursor_row) + band_ - 1;
    if (band_bottom >= size_.rows) {
        const int lines = band_bottom - (size_.rows - 1);
        set_attribute(plain_attribute, out);
        move_to(size_.rows - 1, 0, out);
        out.append(static_cast<std::size_t>(lines), '\n');
        forget_position();
        forget_rows_seen();
        origin_ -= lines;
        // The rows that came into view whole show the blank lines the terminal scrolled in;
        // one that was in view in part is drawn afresh.
        const int fresh_top = size_.rows - lines;
        for (int row = 0; row < rows; ++row) {
            const int t = band_top(row);
            if (t >= fresh_top && t + band_ <= size_.rows) {
                std::fill_n(shadow_.begin() + row * columns, columns, pc::Cell{});
                known_[static_cast<std::size_t>(row)] = true;
            } else if (t < fresh_top && t + band_ > fresh_top) {
                known_[static_cast<std::size_t>(row)] = false;
            }
        }
    } else if (band_top(cursor_row) < 0) {
        origin_ = -cursor_row * band_;
        out += csi(1, 1, 'H');
        set_attribute(plain_attribute, out);
        out += erase_display;
        forget_position();
        known_.fill(false);
    }
}

void ScreenRenderer::draw_row(const pc::TextScreen& screen, int row, std::string& out) {
    const auto index = static_cast<std::size_t>(row);
    if (!row_visible(row)) {
        known_[index] = false;
        return;
    }
    const std::uint64_t change = screen.row_change(row);
    if (known_[index] && rows_seen_[index] == change) {
        return;
    }
    rows_seen_[index] = change;
    if (!known_[index]) {
        set_attribute(plain_attribute, out);
        for (int line = 0; line < band_; ++line) {
            move_to(band_top(row) + line, 0, out);
            out += erase_line;
        }
        std::fill_n(shadow_.begin() + row * columns, columns, pc::Cell{});
        known_[index] = true;
    }
    for (int column = 0; column < columns; ++column) {
        const pc::Cell cell = screen.cell(row, column);
        if (!same_look(cell, shadow_[cell_index(row, column)])) {
            rewrite_gap(row, column, out);
            draw_cell(row, column, cell, out);
        }
    }
}

void ScreenRenderer::rewrite_gap(int row, int column, std::string& out) {
    const int gap = terminal_column(column) - at_column_;
    if (at_row_ != terminal_row(row, column) || attribute_ < 0 || gap <= 0 ||
        gap > max_rewritten_gap) {
        return;
    }
    const int first = column - gap;
    // Only cells that the present attribute shows as they are now can be written again.
    for (int c = first; c < column; ++c) {
        const pc::Cell shown = shadow_[cell_index(row, c)];
        if (!same_look(shown, {shown.character, static_cast<std::uint8_t>(attribute_)})) {
            return;
        }
    }
    for (int c = first; c < column; ++c) {
        const pc::Cell shown = shadow_[cell_index(row, c)];
        out += glyph(shown.character);
    }
    at_column_ = terminal_column(column);
}

void ScreenRenderer::draw_cell(int row, int column, pc::Cell cell, std::string& out) {
    move_to(terminal_row(row, column), terminal_column(column), out);
    set_attribute(cell.attribute, out);
    out += glyph(cell.character);
    shadow_[cell_index(row, column)] = cell;
    // After the last column the terminal waits to wrap; its position is then its own affair.
    if (++at_column_ >= size_.columns) {
        forget_position();
    }
}

void ScreenRenderer::move_to(int terminal_row, int terminal_column, std::string& out) {
    if (terminal_row == at_row_ && terminal_column == at_column_) {
        return;
    }
    out += csi(terminal_row + 1, terminal_column + 1, 'H');
    at_row_ = terminal_row;
    at_column_ = terminal_column;
}

void ScreenRenderer::set_attribute(std::uint8_t attribute, std::string& out) {
    if (attribute == attribute_) {
        return;
    }
    out += sgr(attribute, colours_);
    attribute_ = attribute;
}

}  // namespace host
