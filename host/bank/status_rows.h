// The bank's status rows on a terminal: a block of one row per line, drawn below what the
// terminal showed, with the cursor resting on the row below it. The block is kept up to date
// in place, cheaply for a bank of hundreds of lines:
//   - a row is written again only when its text changed, the others are stepped over;
//   - at most ten draws a second, however often the lines report; after a quiet spell the
//     first change is drawn at once;
//   - the block fits the terminal's height. When the lines do not fit, a window of rows shows
//     some of them and the block's last row sums up the rest ("and 233 more: 180 under way,
//     50 success, 3 not-responding"). A line keeps its row while it runs; once its ending has
//     been drawn, the row goes to the next line not shown that is still under way.
// A change of the terminal's size starts the block afresh below the cursor.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/terminal.h"

namespace host::bank {

// What the block shows of one line.
struct RowLine {
    std::string text;     // the row, already cut to the terminal's width
    bool ended = false;   // its run has ended
    std::string outcome;  // when ended: the outcome's name, for the summary
};

class StatusRows {
  public:
    using Time = std::chrono::steady_clock::time_point;
    using Millis = std::chrono::milliseconds;
    static constexpr Millis interval{100};

    // Something a row shows may have changed.
    void changed() { changed_ = true; }
    // Whether a draw is due at now: something changed, and the last draw was an interval ago.
    bool due(Time now) const { return changed_ && (!drawn_at_ || now - *drawn_at_ >= interval); }
    // How long the caller may wait before a draw is due; none when nothing waits for one.
    std::optional<Millis> wait(Time now) const;
    // The bytes that bring the terminal's block up to date with lines, at now.
    std::string draw(const std::vector<RowLine>& lines, TerminalSize size, Time now);

  private:
    void start_afresh(std::size_t line_count, TerminalSize size);
    // The first line that has no row and is still under way.
    std::optional<std::size_t> next_under_way(const std::vector<RowLine>& lines);
    void hand_out_rows(const std::vector<RowLine>& lines);
    std::string summary(const std::vector<RowLine>& lines, std::size_t width) const;
    std::vector<std::string> wanted(const std::vector<RowLine>& lines, std::size_t width) const;

    bool changed_ = false;
    std::optional<Time> drawn_at_;
    std::optional<TerminalSize> size_;  // the terminal the block was drawn for
    std::vector<std::size_t> slots_;    // the line each window row shows
    std::vector<bool> on_screen_;       // for each line: it has a row
    std::vector<bool> ending_drawn_;    // for each line: its row has shown its ending
    std::size_t next_unshown_ = 0;      // no line before it waits for a row
    bool summed_up_ = false;            // the block ends in the summary row
    std::vector<std::string> shown_;    // what each block row shows; empty: not drawn yet
};

}  // namespace host::bank
