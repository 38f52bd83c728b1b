// Keeps the user's terminal showing what the emulated 80x25 screen shows. It remembers what
// it last drew (a shadow of the terminal) and sends only the changes, as CSI sequences, to
// wherever the bytes go (the terminal, or a string in tests).
//
// Emulated row r stands on terminal row origin + r. At start the origin keeps the emulated
// cursor on the terminal row where the terminal cursor stood, so output below a shell prompt
// appears below it; when the program clears the whole screen the origin moves to the
// terminal's top. A terminal with fewer than 80 columns shows each emulated row wrapped on
// as many terminal rows as it needs (a band); one too low for all the bands shows the part
// around the cursor.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/terminal.h"
#include "platform/pc/text_screen.h"

namespace host {

// Turns the emulated screen into the bytes that show it on the user's terminal.
class Renderer {
  public:
    virtual ~Renderer() = default;
    // The bytes that bring the terminal up to date with the screen.
    virtual std::string update(const pc::TextScreen& screen) = 0;
    // The last update: the screen drawn, plain attributes, the cursor visible and placed at
    // the start of the line below the program's last line.
    virtual std::string finish(const pc::TextScreen& screen) = 0;
    // The terminal changed its size.
    virtual void resize(TerminalSize size) = 0;
};

class ScreenRenderer : public Renderer {
  public:
    // The emulated cursor's start row for a terminal cursor on terminal row cursor_row.
    static int start_row(int cursor_row) { return cursor_row < rows ? cursor_row : rows - 1; }

    // The terminal's size, and the terminal row on which the emulated screen's cursor starts
    // (the emulated cursor must start on start_row(cursor_row)). Without colours, bright
    // text is still bold, and everything else is the terminal's plain text.
    ScreenRenderer(TerminalSize size, int cursor_row, bool colours = true);

    std::string update(const pc::TextScreen& screen) override;
    std::string finish(const pc::TextScreen& screen) override;
    // What is shown is drawn afresh.
    void resize(TerminalSize size) override;

  private:
    static constexpr int rows = pc::TextScreen::rows;
    static constexpr int columns = pc::TextScreen::columns;

    static std::size_t cell_index(int row, int column) {
        return static_cast<std::size_t>(row) * columns + static_cast<std::size_t>(column);
    }
    // The terminal row on which an emulated row's band begins.
    int band_top(int row) const { return origin_ + row * band_; }
    bool row_visible(int row) const {
        return band_top(row) >= 0 && band_top(row) + band_ <= size_.rows;
    }
    // The terminal's row and column of an emulated cell.
    int terminal_row(int row, int column) const { return band_top(row) + column / size_.columns; }
    int terminal_column(int column) const { return column % size_.columns; }
    void set_size(TerminalSize size);
    void start_afresh(std::string& out);
    void scroll(int lines, std::string& out);
    void follow_cursor(const pc::TextScreen& screen, std::string& out);
    void draw_row(const pc::TextScreen& screen, int row, std::string& out);
    void rewrite_gap(int row, int column, std::string& out);
    void draw_cell(int row, int column, pc::Cell cell, std::string& out);
    void move_to(int terminal_row, int terminal_column, std::string& out);
    void set_attribute(std::uint8_t attribute, std::string& out);
    void forget_position() { at_row_ = at_column_ = -1; }
    // Every row is compared with the screen at the next update.
    void forget_rows_seen() { rows_seen_.fill(row_unseen); }

    // A row change the screen never reports: the row must be compared.
    static constexpr std::uint64_t row_unseen = UINT64_MAX;

    TerminalSize size_;
    int band_ = 1;  // terminal rows for each emulated row
    int origin_;
    bool colours_;
    std::array<pc::Cell, rows * columns> shadow_{};
    std::array<bool, rows> known_{};  // the terminal row shows what the shadow says
    // The screen's row_change() when each row was last compared with the shadow: a row whose
    // change is still the same is left alone, so a frame costs only the rows that changed.
    std::array<std::uint64_t, rows> rows_seen_{};
    std::uint64_t clears_seen_ = 0;
    std::uint64_t scrolls_seen_ = 0;
    std::uint64_t changes_seen_ = 0;
    bool drawn_once_ = false;
    int at_row_ = -1;  // where the terminal cursor stands after our output; -1: unknown
    int at_column_ = -1;
    int attribute_ = -1;  // the terminal's current attribute; -1: unknown
};

}  // namespace host
