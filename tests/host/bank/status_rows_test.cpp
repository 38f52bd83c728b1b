// The bank's status rows played on a small model of a terminal, so that what the user sees is
// checked: every line's row or the summary of those that do not fit, in place, and only the
// rows that changed written again.
#include "host/bank/status_rows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using host::bank::RowLine;
using host::bank::StatusRows;
using namespace std::chrono_literals;

// What the rows use of a terminal: text, CR, LF (with the tty's CR added, scrolling at the
// bottom into the history), cursor up and down, and erasing to the line's end.
class LineTerminal {
  public:
    // The width is ignored and nothing wraps, so the tests must keep their rows shorter than the
    // width they pass to draw.
    LineTerminal(int rows, int columns) : screen_(static_cast<std::size_t>(rows)), rows_(rows) {
        (void)columns;
    }

    // Screen and cursor carry over from call to call, so draws have to be played in the order they
    // were made. No half-read sequence is kept, so each call must bring its escape sequences
    // whole.
    void play(const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c == '\x1b') {
                // For ESC [ 12 A, j stops at the A and n is 12. Without digits n is 1, the
                // terminal's default for a cursor move, and K makes no use of it.
                std::size_t j = i + 2;  // past ESC [
                while (bytes[j] >= '0' && bytes[j] <= '9')
                    ++j;
                const int n = j > i + 2 ? std::atoi(bytes.substr(i + 2, j - i - 2).c_str()) : 1;
                // Cursor moves stop at the edges of the screen and never scroll; only a line feed
                // on the bottom row does that.
                if (bytes[j] == 'A') row_ = std::max(0, row_ - n);
                if (bytes[j] == 'B') row_ = std::min(rows_ - 1, row_ + n);
                // The smaller of the two lengths is taken so that erasing beyond the end of a
                // short row does not lengthen it.
                if (bytes[j] == 'K') line().resize(std::min(line().size(), column_));
                i = j;
            } else if (c == '\r') {
                column_ = 0;
            } else if (c == '\n') {
                column_ = 0;
                // On the bottom row the screen moves up instead of the cursor: the top row goes
                // into the history and an empty one is added below.
                if (row_ == rows_ - 1) {
                    history_.push_back(screen_.front());
                    screen_.erase(screen_.begin());
                    screen_.emplace_back();
                } else {
                    ++row_;
                }
            } else {
                // Text replaces what stands there character by character, so a shorter row written
                // over a longer one keeps the old tail unless it is erased too.
                if (line().size() <= column_) line().resize(column_ + 1, ' ');
                line()[column_++] = c;
            }
        }
    }
    const std::string& row(int r) const { return screen_[static_cast<std::size_t>(r)]; }
    int cursor_row() const { return row_; }
    const std::vector<std::string>& history() const { return history_; }

  private:
    std::string& line() { return screen_[static_cast<std::size_t>(row_)]; }

    std::vector<std::string> screen_;
    std::vector<std::string> history_;
    int rows_;
    int row_ = 0;
    std::size_t column_ = 0;
};

// A line under way has false and an empty outcome; end_line sets both together, and the summary
// counts ended lines by that outcome.
std::vector<RowLine> lines_under_way(int count) {
    std::vector<RowLine> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back({"line " + std::to_string(i) + " cycle 1", false, ""});
    return lines;
}

void end_line(std::vector<RowLine>& lines, int i, const std::string& outcome) {
    lines[static_cast<std::size_t>(i)] = {"line " + std::to_string(i) + " " + outcome, true,
                                          outcome};
}

// Times are handed to the rows by the caller, so the tests choose them freely and need no
// sleeping.
const StatusRows::Time start{};

TEST(BankRows, TheBlockFitsTheTerminalAndSumsUpTheLinesThatDoNot) {
    struct Case {
        int lines, terminal_rows;
        int rows_shown;       // lines with a row of their own
        std::string summary;  // the block's last row, when the lines do not fit
    };
    // One terminal row is kept for the cursor, so 25 rows leave 24 for the block. With 25 lines
    // one of those goes to the summary, leaving 23 rows and 25 - 23 = 2 lines to sum up.
    const std::vector<Case> cases = {
        {3, 25, 3, ""},
        {24, 25, 24, ""},  // the block and the cursor's row fill the terminal
        {25, 25, 23, "and 2 more: 2 under way"},
        {256, 25, 23, "and 233 more: 233 under way"},
        {256, 3, 1, "and 255 more: 255 under way"},
    };
    for (const Case& c : cases) {
        const std::string name =
            std::to_string(c.lines) + " lines on " + std::to_string(c.terminal_rows) + " rows";
        LineTerminal terminal(c.terminal_rows, 80);
        StatusRows rows;
        rows.changed();
        terminal.play(rows.draw(lines_under_way(c.lines), {c.terminal_rows, 80}, start));
        EXPECT_TRUE(terminal.history().empty()) << name << ": nothing scrolled off";
        for (int r = 0; r < c.rows_shown; ++r)
            EXPECT_EQ(terminal.row(r), "line " + std::to_string(r) + " cycle 1") << name;
        // With 25 lines the block is 23 + 1 = 24 rows, and the cursor rests on row 24, the last
        // one counted from 0.
        const int block = c.rows_shown + (c.summary.empty() ? 0 : 1);
        if (!c.summary.empty()) {
            EXPECT_EQ(terminal.row(block - 1), c.summary) << name;
        }
        EXPECT_EQ(terminal.cursor_row(), block) << name << ": the cursor rests below the block";
    }
}

TEST(BankRows, OnlyTheRowsThatChangedAreWrittenAgainInPlace) {
    LineTerminal terminal(25, 80);
    StatusRows rows;
    std::vector<RowLine> lines = lines_under_way(10);
    rows.changed();
    terminal.play(rows.draw(lines, {25, 80}, start));
    lines[3].text = "line 3 cycle 2: AT&f";
    lines[7].text = "line 7 cycle 2";
    rows.changed();
    // The bytes are kept before they are played, because a full repaint would leave the same
    // screen and only the output shows what was written again.
    const std::string out = rows.draw(lines, {25, 80}, start + 1s);
    for (const char* unchanged : {"line 0", "line 2", "line 4", "line 6", "line 9"})
        EXPECT_EQ(out.find(unchanged), std::string::npos) << unchanged << " written again";
    terminal.play(out);
    for (int r = 0; r < 10; ++r)
        EXPECT_EQ(terminal.row(r), lines[static_cast<std::size_t>(r)].text) << r;
    EXPECT_EQ(terminal.cursor_row(), 10);
    // Announcing a change is not enough to send anything: the texts are the same as last drawn, so
    // the output is empty.
    rows.changed();
    EXPECT_EQ(rows.draw(lines, {25, 80}, start + 2s), "") << "nothing changed, nothing sent";
}

TEST(BankRows, AtMostTenDrawsASecond) {
    StatusRows rows;
    EXPECT_FALSE(rows.due(start)) << "nothing changed";
    // With no change waiting there is no time to wait for, which is different from a wait of zero.
    EXPECT_FALSE(rows.wait(start));
    rows.changed();
    EXPECT_TRUE(rows.due(start)) << "the first change is drawn at once";
    rows.draw(lines_under_way(2), {25, 80}, start);
    rows.changed();
    EXPECT_FALSE(rows.due(start + 30ms));
    // Draws are 100 ms apart, so 30 ms after the last one 70 ms remain.
    EXPECT_EQ(rows.wait(start + 30ms), 70ms);
    // Half a millisecond is left; rounded down to 0 it would wake the caller before the draw is
    // due.
    EXPECT_EQ(rows.wait(start + 99ms + 500us), 1ms) << "rounded up, never ending early";
    EXPECT_TRUE(rows.due(start + 100ms));
    rows.draw(lines_under_way(2), {25, 80}, start + 100ms);
    EXPECT_FALSE(rows.due(start + 5s)) << "drawn: nothing waits";
    rows.changed();
    EXPECT_TRUE(rows.due(start + 5s)) << "after a quiet spell: at once";
}

TEST(BankRows, AnEndedLinesRowGoesToALineStillUnderWay) {
    // Four terminal rows: two lines' rows, the summary, the cursor's row.
    LineTerminal terminal(4, 80);
    StatusRows rows;
    std::vector<RowLine> lines = lines_under_way(5);
    StatusRows::Time now = start;
    auto draw = [&] {
        // A whole second between draws keeps each one clear of the 100 ms spacing.
        now += 1s;
        terminal.play(rows.draw(lines, {4, 80}, now));
    };
    rows.changed();
    draw();
    end_line(lines, 0, "success");
    end_line(lines, 3, "not-responding");  // ends without a row of its own
    rows.changed();
    draw();
    EXPECT_EQ(terminal.row(0), "line 0 success") << "the ending is shown first";
    EXPECT_EQ(terminal.row(2), "and 3 more: 2 under way, 1 not-responding");
    EXPECT_TRUE(rows.due(now + 1s)) << "the row is handed on without another change";
    draw();
    EXPECT_EQ(terminal.row(0), "line 2 cycle 1");
    EXPECT_EQ(terminal.row(1), "line 1 cycle 1");
    EXPECT_EQ(terminal.row(2), "and 3 more: 1 under way, 1 not-responding, 1 success");
    for (int i : {1, 2})
        end_line(lines, i, "success");
    rows.changed();
    draw();
    draw();
    EXPECT_EQ(terminal.row(0), "line 4 cycle 1") << "the last line under way took a row";
    EXPECT_EQ(terminal.row(1), "line 1 success") << "no line waits for it: the ending stays";
    EXPECT_EQ(terminal.row(2), "and 3 more: 1 not-responding, 2 success");
    EXPECT_TRUE(terminal.history().empty());
}

TEST(BankRows, ANewTerminalSizeStartsTheBlockAfreshBelow) {
    LineTerminal terminal(30, 80);
    StatusRows rows;
    std::vector<RowLine> lines = lines_under_way(12);
    rows.changed();
    terminal.play(rows.draw(lines, {30, 80}, start));
    lines[0].text = "line 0 cycle 2";
    rows.changed();
    // The terminal is now 10 rows high: 8 lines' rows and the summary, below the old block.
    terminal.play(rows.draw(lines, {10, 80}, start + 1s));
    // The first block's 12 rows left the cursor on row 12, where the new block begins. The model
    // itself stays 30 rows high, so both blocks remain visible.
    const int top = 12;
    EXPECT_EQ(terminal.row(top), "line 0 cycle 2");
    EXPECT_EQ(terminal.row(top + 7), "line 7 cycle 1");
    // Ten rows less the cursor's leave 9: 8 lines and the summary, which counts the other 12 - 8 =
    // 4.
    EXPECT_EQ(terminal.row(top + 8), "and 4 more: 4 under way");
    EXPECT_EQ(terminal.cursor_row(), top + 9);
}

}  // namespace
