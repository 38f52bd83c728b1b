#include "host/bank/status_rows.h"

#include <algorithm>
#include <map>

namespace host::bank {
namespace {

constexpr const char* erase_to_line_end = "\x1b[K";  // EL 0
// Rows the block leaves the terminal: the one the cursor rests on, below the block.
constexpr int cursor_rows = 1;
// When the lines do not fit, the block's last row is the summary of those not shown.
constexpr int summary_rows = 1;

// CUU and CUD: up or down by count rows, in the same column.
std::string cursor_up(std::size_t count) {
    return "\x1b[" + std::to_string(count) + "A";
}
std::string cursor_down(std::size_t count) {
    return "\x1b[" + std::to_string(count) + "B";
}

bool same_size(TerminalSize a, TerminalSize b) {
    return a.rows == b.rows && a.columns == b.columns;
}

}  // namespace

std::optional<StatusRows::Millis> StatusRows::wait(Time now) const {
    if (!changed_) {
        return std::nullopt;
    }
    if (!drawn_at_) {
        return Millis{0};
    }
    // Rounded up, so that the wait never ends just before the draw is due.
    return std::max(Millis{0}, std::chrono::ceil<Millis>(*drawn_at_ + interval - now));
}

void StatusRows::start_afresh(std::size_t line_count, TerminalSize size) {
    size_ = size;
    const auto room = static_cast<std::size_t>(std::max(size.rows - cursor_rows, 1));
    summed_up_ = line_count > room;
    const std::size_t window =
        summed_up_ ? std::max<std::size_t>(room - summary_rows, 1) : line_count;
    slots_.clear();
    on_screen_.assign(line_count, false);
    ending_drawn_.assign(line_count, false);
    shown_.clear();
    for (std::size_t slot = 0; slot < window; ++slot) {
        slots_.push_back(slot);
        on_screen_[slot] = true;
    }
    next_unshown_ = window;
}

std::optional<std::size_t> StatusRows::next_under_way(const std::vector<RowLine>& lines) {
    while (next_unshown_ < lines.size() &&
           (on_screen_[next_unshown_] || lines[next_unshown_].ended)) {
        ++next_unshown_;
    }
    if (next_unshown_ == lines.size()) {
        return std::nullopt;
    }
    return next_unshown_;
}

void StatusRows::hand_out_rows(const std::vector<RowLine>& lines) {
    for (std::size_t& line : slots_) {
        if (!ending_drawn_[line]) {
            continue;
        }
        const std::optional<std::size_t> next = next_under_way(lines);
        if (!next) {
            return;
        }
        on_screen_[line] = false;
        line = *next;
        on_screen_[line] = true;
    }
}

std::string StatusRows::summary(const std::vector<RowLine>& lines, std::size_t width) const {
    std::size_t hidden = 0;
    std::size_t under_way = 0;
    std::map<std::string, std::size_t> endings;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (on_screen_[i]) {
            continue;
        }
        ++hidden;
        if (lines[i].ended) {
            ++endings[lines[i].outcome];
        } else {
            ++under_way;
        }
    }
    std::string text = "and " + std::to_string(hidden) + " more:";
    const char* separator = " ";
    if (under_way > 0) {
        text += separator + std::to_string(under_way) + " under way";
        separator = ", ";
    }
    for (const auto& [outcome, count] : endings) {
        text += separator + std::to_string(count) + " " + outcome;
        separator = ", ";
    }
    if (text.size() > width) {
        text.resize(width);
    }
    return text;
}

std::vector<std::string> StatusRows::wanted(const std::vector<RowLine>& lines,
                                            std::size_t width) const {
    std::vector<std::string> rows;
    rows.reserve(slots_.size() + summary_rows);
    for (std::size_t line : slots_) {
        rows.push_back(lines[line].text);
    }
    if (summed_up_) {
        rows.push_back(summary(lines, width));
    }
    return rows;
}

std::string StatusRows::draw(const std::vector<RowLine>& lines, TerminalSize size, Time now) {
    if (!size_ || !same_size(*size_, size) || on_screen_.size() != lines.size()) {
        start_afresh(lines.size(), size);
    }
    hand_out_rows(lines);
    const std::vector<std::string> rows =
        wanted(lines, static_cast<std::size_t>(std::max(size.columns - 1, 1)));
    std::string out;
    if (shown_.empty()) {
        for (const std::string& row : rows) {
            out += "\r" + row + erase_to_line_end + "\n";
        }
    } else {
        std::size_t first = 0;
        while (first < rows.size() && rows[first] == shown_[first]) {
            ++first;
        }
        std::size_t last = rows.size();
        while (last > first && rows[last - 1] == shown_[last - 1]) {
            --last;
        }
        if (first < last) {
            // From the cursor's row below the block up to the first changed row, row by row
            // down to the last changed one, and on down below the block again.
            out += cursor_up(rows.size() - first);
            for (std::size_t row = first; row < last; ++row) {
                if (rows[row] != shown_[row]) {
                    out += "\r" + rows[row] + erase_to_line_end;
                }
                out += "\n";
            }
            if (last < rows.size()) {
                out += cursor_down(rows.size() - last);
            }
            out += "\r";
        }
    }
    shown_ = rows;
    drawn_at_ = now;
    for (std::size_t line : slots_) {
        if (lines[line].ended) {
            ending_drawn_[line] = true;
        }
    }
    // A row whose line's ending is now shown goes to a line under way at the next draw.
    changed_ = std::any_of(slots_.begin(), slots_.end(),
                           [&](std::size_t line) { return lines[line].ended; }) &&
               next_under_way(lines).has_value();
    return out;
}

}  // namespace host::bank
