// Key decoding from terminal bytes, and the screen renderer's output played on a small model
// of a terminal, so what the user would see is checked rather than the escape sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "host/key_decoder.h"
#include "host/plain_renderer.h"
#include "host/screen_pacer.h"
#include "host/screen_renderer.h"
#include "platform/pc/text_screen.h"

namespace {

using host::KeyDecoder;
using host::KeyEvent;

// A BIOS key word holds the scan code in its high byte and the character in its low byte: 0x1071
// is scan code 0x10 with 'q' (0x71). Keys without a character, such as the arrows, have a low byte
// of 0.
KeyEvent key(std::uint16_t word) {
    return {KeyEvent::Kind::word, word};
}
const KeyEvent ctrl_break{KeyEvent::Kind::ctrl_break, 0};

// Starts with a fresh decoder on each call, so no half-read sequence carries over from one case to
// the next. The flush stands for the time running out: without it a lone Esc would stay held and
// give no key.
std::vector<KeyEvent> decode(const std::string& bytes, bool flush = true) {
    KeyDecoder decoder;
    std::vector<KeyEvent> out;
    for (char c : bytes)
        decoder.feed(static_cast<std::uint8_t>(c), out);
    if (flush) decoder.flush(out);
    return out;
}

TEST(KeyDecoder, GivesBiosWordsForTerminalBytes) {
    // Modifiers in a sequence are dropped, so Ctrl-Up gives the same word as Up. The Alt-1 bytes
    // are written as two adjacent literals because a hex escape takes in all the hex digits that
    // follow, and "\x1b1" would be read as one number.
    const std::vector<std::pair<std::string, std::vector<KeyEvent>>> cases = {
        {"q", {key(0x1071)}},
        {"Q", {key(0x1051)}},
        {"x1 ", {key(0x2D78), key(0x0231), key(0x3920)}},
        {"\r", {key(0x1C0D)}},
        {"\n", {key(0x1C0D)}},
        {"\x7f", {key(0x0E08)}},
        {"\b", {key(0x0E08)}},
        {"\t", {key(0x0F09)}},
        {"\x01", {key(0x1E01)}},  // Ctrl-A
        {"\x03", {ctrl_break}},
        {"\x1b", {key(0x011B)}},
        {"\x1b\x1b", {key(0x011B), key(0x011B)}},
        {"\x1b[A", {key(0x4800)}},
        {"\x1b[B\x1b[C\x1b[D", {key(0x5000), key(0x4D00), key(0x4B00)}},
        {"\x1bOA", {key(0x4800)}},
        {"\x1b[1;5A", {key(0x4800)}},
        {"\x1b[H", {key(0x4700)}},
        {"\x1bOH", {key(0x4700)}},
        {"\x1b[1~", {key(0x4700)}},
        {"\x1b[F", {key(0x4F00)}},
        {"\x1b[4~", {key(0x4F00)}},
        {"\x1b[2~\x1b[3~", {key(0x5200), key(0x5300)}},
        {"\x1b[5~\x1b[6~", {key(0x4900), key(0x5100)}},
        {"\x1bOP\x1bOS", {key(0x3B00), key(0x3E00)}},
        {"\x1b[11~\x1b[15~", {key(0x3B00), key(0x3F00)}},
        {"\x1b[17~\x1b[21~", {key(0x4000), key(0x4400)}},
        {"\x1b[[A\x1b[[E", {key(0x3B00), key(0x3F00)}},  // the Linux console's F1 and F5
        {"\x1bq", {key(0x1000)}},                        // Alt-Q
        {"\x1b"
         "1",
         {key(0x7800)}},  // Alt-1
        {"\x1b[Aq", {key(0x4800), key(0x1071)}},
        {"\x1b[200~", {}},                      // no key of the PC's
        {"\xc3\xa9", {}},                       // UTF-8 text has no BIOS word
        {"\x1b[", {key(0x011B), key(0x1A5B)}},  // cut short: Esc, then '['
        {"\x1b[\x1b[B", {key(0x5000)}},         // a new sequence inside one
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(decode(bytes), expected) << testing::PrintToString(bytes);
    }
}

// Feeds byte by byte instead of through decode(), since what matters is the state between the
// bytes: pending, with nothing given out, until the final 'A' completes the sequence.
TEST(KeyDecoder, HoldsAnEscapeUntilItIsCompleteOrTimeIsUp) {
    KeyDecoder decoder;
    std::vector<KeyEvent> out;
    decoder.feed(0x1B, out);
    EXPECT_TRUE(decoder.pending());
    decoder.feed('[', out);
    EXPECT_TRUE(decoder.pending());
    EXPECT_TRUE(out.empty());
    decoder.feed('A', out);
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(out, std::vector<KeyEvent>{key(0x4800)});
}

// A terminal as far as the renderer uses it: cursor positioning, erasing, scroll regions,
// line feed (without carriage return, as with output processing off), UTF-8 glyphs, and the
// lines that scroll off its top.
class FakeTerminal {
  public:
    // The scroll region starts as the whole terminal, with its bottom on the last row. Rows and
    // columns are 0-based throughout the model, while the escape sequences count from 1.
    FakeTerminal(int rows, int columns)
        : rows_(rows),
          columns_(columns),
          cells_(rows, std::vector<std::string>(columns, " ")),
          bottom_(rows - 1) {}

    // Writes straight into the cells without moving the cursor or scrolling. Each byte takes one
    // cell, so the text must be ASCII and fit the terminal's width.
    void print_line(int row, const std::string& text) {
        for (std::size_t i = 0; i < text.size(); ++i)
            cells_[row][i] = std::string(1, text[i]);
    }
    void set_cursor(int row, int column) {
        row_ = row;
        column_ = column;
    }

    // The cursor, region and pending wrap last from one call to the next, but a half-received
    // sequence does not, so each string must hold whole escape sequences and whole glyphs.
    void play(const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size();)
            i = step(bytes, i);
    }

    // Trailing blanks are cut, so a blank row compares equal to "" and tests need not pad their
    // text. Leading blanks stay.
    std::string line(int row) const {
        std::string s;
        for (const std::string& cell : cells_[row])
            s += cell;
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }
    int cursor_row() const { return row_; }
    int cursor_column() const { return column_; }
    const std::vector<std::string>& history() const { return history_; }

  private:
    // Handles one control character, glyph or escape sequence starting at i and returns the index
    // just after it.
    std::size_t step(const std::string& b, std::size_t i) {
        const auto c = static_cast<unsigned char>(b[i]);
        if (c == 0x1B) return escape(b, i);
        if (c == '\n') {
            line_feed();
        } else if (c == '\r') {
            column_ = 0;
        } else {
            // The lead byte tells the length of a UTF-8 sequence: 0xE2, which starts U+2500, gives
            // 3, so the whole line-drawing character goes into one cell.
            std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            glyph(b.substr(i, length));
            return i + length;
        }
        // Only carriage return and line feed get here, and both cancel a wrap that was waiting. A
        // row filled to its last column and followed by CR LF therefore moves down one row, not
        // two.
        wrap_pending_ = false;
        return i + 1;
    }

    std::size_t escape(const std::string& b, std::size_t i) {
        EXPECT_EQ(b[i + 1], '[') << "only CSI sequences are expected";
        std::size_t j = i + 2;
        std::string params;
        // Parameters run up to the first byte from '@' to '~', which is the command.
        while (j < b.size() && !(b[j] >= '@' && b[j] <= '~'))
            params += b[j++];
        const char final = b[j];
        std::vector<int> n;
        // Private parameters, which begin with '?', are not parsed; n stays empty for them and
        // arg() gives its defaults.
        if (!params.empty() && params[0] != '?') {
            std::size_t at = 0;
            // The test is <= so that an empty parameter after a last semicolon still counts: "5;"
            // gives 5 and 0. With no semicolon left, semi - at is still a huge number, so substr
            // takes the rest.
            while (at <= params.size()) {
                const std::size_t semi = params.find(';', at);
                n.push_back(std::atoi(params.substr(at, semi - at).c_str()));
                if (semi == std::string::npos) break;
                at = semi + 1;
            }
        }
        // A missing or zero parameter means its default, as on a real terminal: "\x1b[;5H" goes to
        // row 0, column 4 here.
        auto arg = [&](std::size_t k, int fallback) {
            return k < n.size() && n[k] > 0 ? n[k] : fallback;
        };
        wrap_pending_ = false;
        switch (final) {
            case 'H':
                row_ = arg(0, 1) - 1;
                column_ = arg(1, 1) - 1;
                break;
            // Blanks every row whatever the parameter and puts nothing into the history, so text
            // erased this way is gone for good. The tests that look for it in the history depend
            // on that.
            case 'J':
                for (auto& r : cells_)
                    r.assign(columns_, " ");
                break;
            // Blanks the whole row whatever the parameter or the cursor's column. That matches a
            // real terminal only when the erase is sent from the first column or is one for the
            // entire line.
            case 'K':
                cells_[row_].assign(columns_, " ");
                break;
            // Sets the scroll region, both ends inclusive; without parameters it is the whole
            // terminal again. The cursor goes home as it does on a real terminal, so the renderer
            // has to position it afterwards.
            case 'r':
                top_ = arg(0, 1) - 1;
                bottom_ = arg(1, rows_) - 1;
                row_ = column_ = 0;
                break;
            default:
                break;  // attributes and cursor visibility do not change the text
        }
        return j + 1;
    }

    void line_feed() {
        // Only the region's bottom row scrolls. A cursor below the region moves down to the
        // terminal's last row and stays there.
        if (row_ != bottom_) {
            row_ = std::min(row_ + 1, rows_ - 1);
            return;
        }
        // Only a region that starts at the terminal's top feeds the history; a line scrolled out
        // of a lower region is lost.
        if (top_ == 0) history_.push_back(line(0));
        // Removing the top row moves the later rows up by one, and the blank put in at bottom_
        // moves those below the region back. With a region of 0 to 24 in 40 rows, row 25 ends
        // where it began.
        cells_.erase(cells_.begin() + top_);
        cells_.insert(cells_.begin() + bottom_, std::vector<std::string>(columns_, " "));
    }

    void glyph(const std::string& g) {
        // A glyph in the last column leaves the cursor there, and the wrap happens only when
        // another glyph follows. Wrapping at once would scroll the terminal whenever its bottom
        // right cell is drawn.
        if (wrap_pending_) {
            column_ = 0;
            line_feed();
            wrap_pending_ = false;
        }
        cells_[row_][column_] = g;
        if (column_ == columns_ - 1) {
            wrap_pending_ = true;
        } else {
            ++column_;
        }
    }

    int rows_, columns_;
    // Each cell holds one glyph as a UTF-8 string, so columns count glyphs and not bytes.
    std::vector<std::vector<std::string>> cells_;
    std::vector<std::string> history_;
    int row_ = 0, column_ = 0;
    // The scroll region's first and last rows, both inclusive.
    int top_ = 0, bottom_;
    bool wrap_pending_ = false;
};

// Goes through the screen's teletype output, so carriage returns, line feeds, wrapping and
// scrolling act as they do for a program's text. The bytes are code page 437, not UTF-8.
void type(pc::TextScreen& screen, const std::string& text) {
    for (char c : text)
        screen.teletype(static_cast<std::uint8_t>(c));
}

// Places the text cell by cell with the normal attribute 0x07, setting the cursor before each
// character. Nothing scrolls, even on row 24, but the cursor is left at the text's end, so tests
// that check its position set it again afterwards.
void put_text(pc::TextScreen& screen, int row, int column, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        screen.set_cursor(static_cast<std::uint8_t>(row),
                          static_cast<std::uint8_t>(column + static_cast<int>(i)));
        screen.write_char_attr(static_cast<std::uint8_t>(text[i]), 0x07, 1);
    }
}

// Scrolling by 0 lines blanks the whole window, as in the BIOS's scroll call. The cursor is not
// part of it; callers set it themselves.
void clear_screen(pc::TextScreen& screen) {
    screen.scroll_up(0, 0x07, 0, 0, 24, 79);
}

// A terminal whose rows above the cursor hold a shell's output.
struct ShellTerminal {
    // Fills the rows above the cursor with "shell 0", "shell 1" and so on, so a test can tell by
    // its number how far each line has moved.
    ShellTerminal(int rows, int columns, int cursor_row) : terminal(rows, columns) {
        for (int r = 0; r < cursor_row; ++r)
            terminal.print_line(r, "shell " + std::to_string(r));
        terminal.set_cursor(cursor_row, 0);
    }
    FakeTerminal terminal;
};

// The terminal has room below the prompt, so nothing scrolls: the output starts at row 10, where
// the shell's cursor stood, and two line ends leave the cursor on row 12.
TEST(ScreenRenderer, DrawsBelowTheShellPromptAndKeepsItsLines) {
    ShellTerminal shell(40, 80, 10);
    host::ScreenRenderer renderer({40, 80}, 10);
    pc::TextScreen screen(static_cast<std::uint8_t>(host::ScreenRenderer::start_row(10)), 0);
    type(screen, "Usage: first\r\nsecond line\r\n");
    shell.terminal.play(renderer.update(screen));
    EXPECT_EQ(shell.terminal.line(9), "shell 9");
    EXPECT_EQ(shell.terminal.line(10), "Usage: first");
    EXPECT_EQ(shell.terminal.line(11), "second line");
    EXPECT_EQ(shell.terminal.cursor_row(), 12);
    EXPECT_EQ(shell.terminal.cursor_column(), 0);
}

TEST(ScreenRenderer, ScrollsTheTerminalWhenTheScreenScrollsAtItsBottom) {
    // The cursor on the last row of a 30-row terminal: the screen's row 24 is that row.
    ShellTerminal shell(30, 80, 29);
    host::ScreenRenderer renderer({30, 80}, 29);
    pc::TextScreen screen(static_cast<std::uint8_t>(host::ScreenRenderer::start_row(29)), 0);
    type(screen, "line A\r\nline B\r\n");
    // Two line ends on the last row scroll all 30 rows twice: "shell 28" goes from row 28 to 26,
    // and "line A", written on row 29, ends on row 27.
    shell.terminal.play(renderer.update(screen));
    EXPECT_EQ(shell.terminal.line(26), "shell 28");  // the command line moved up with the rest
    EXPECT_EQ(shell.terminal.line(27), "line A");
    EXPECT_EQ(shell.terminal.line(28), "line B");
    EXPECT_EQ(shell.terminal.cursor_row(), 29);
    EXPECT_EQ(shell.terminal.history(), (std::vector<std::string>{"shell 0", "shell 1"}));
}

TEST(ScreenRenderer, ScrollsOnlyTheScreensRowsInATallTerminal) {
    // Rows 0..24 of a 40-row terminal hold the screen; the rows below it keep what they show.
    ShellTerminal shell(40, 80, 24);
    shell.terminal.print_line(30, "below");
    host::ScreenRenderer renderer({40, 80}, 24);
    pc::TextScreen screen(24, 0);
    type(screen, "one\r\n");
    // One line end scrolls rows 0 to 24 only: "shell 23" moves to row 22 and "one" from row 24 to
    // 23. Scrolling the full terminal would have taken "below" from row 30 to 29.
    shell.terminal.play(renderer.update(screen));
    EXPECT_EQ(shell.terminal.line(22), "shell 23");
    EXPECT_EQ(shell.terminal.line(23), "one");
    EXPECT_EQ(shell.terminal.line(24), "");
    EXPECT_EQ(shell.terminal.line(30), "below");
    EXPECT_EQ(shell.terminal.cursor_row(), 24);
}

TEST(ScreenRenderer, ClearedScreenStartsAtTheTerminalsTop) {
    ShellTerminal shell(40, 80, 30);
    host::ScreenRenderer renderer({40, 80}, 30);
    pc::TextScreen screen(24, 0);
    type(screen, "before");
    shell.terminal.play(renderer.update(screen));
    clear_screen(screen);
    screen.set_cursor(0, 0);
    type(screen, "BANNER\r\n");
    // Placed rather than typed, so that filling the bottom row cannot scroll the banner away.
    put_text(screen, 24, 0, "last row");
    screen.set_cursor(20, 5);
    shell.terminal.play(renderer.update(screen));
    EXPECT_EQ(shell.terminal.line(0), "BANNER");
    EXPECT_EQ(shell.terminal.line(24), "last row");
    // The rows below the screen's 25 must be blank as well, with none of the shell's lines left
    // under the program's display.
    for (int r = 25; r < 40; ++r)
        EXPECT_EQ(shell.terminal.line(r), "") << r;
    EXPECT_EQ(shell.terminal.cursor_row(), 20);
    EXPECT_EQ(shell.terminal.cursor_column(), 5);
    // What the terminal showed went into its history rather than being erased.
    EXPECT_NE(
        std::find(shell.terminal.history().begin(), shell.terminal.history().end(), "shell 29"),
        shell.terminal.history().end());
}

TEST(ScreenRenderer, SendsOnlyWhatChanged) {
    FakeTerminal terminal(25, 80);
    host::ScreenRenderer renderer({25, 80}, 0);
    pc::TextScreen screen(0, 0);
    put_text(screen, 3, 0, "unchanging text");
    put_text(screen, 5, 0, "counter 1");
    terminal.play(renderer.update(screen));
    // Nothing has changed since the last update, so not even a cursor move may be sent.
    EXPECT_EQ(renderer.update(screen), "");
    // Column 8 is the digit in "counter 1", so a single cell changes and the rest of its row must
    // not be sent again.
    put_text(screen, 5, 8, "2");
    const std::string second = renderer.update(screen);
    EXPECT_EQ(second.find("unchanging"), std::string::npos);
    EXPECT_EQ(second.find("counter"), std::string::npos);
    terminal.play(second);
    EXPECT_EQ(terminal.line(3), "unchanging text");
    EXPECT_EQ(terminal.line(5), "counter 2");
}

TEST(ScreenRenderer, KeepsTheTerminalEqualToTheScreenThroughScrollsAndChanges) {
    // Rows that scroll keep their changes; those written, blanked or scrolled in must be drawn.
    // Updates come after runs of every length, so that scrolls of one line and of many meet
    // rows changed before, during and after them.
    FakeTerminal terminal(25, 80);
    host::ScreenRenderer renderer({25, 80}, 0);
    pc::TextScreen screen(0, 0);
    int line = 0;
    for (int run = 1; run <= 40; ++run) {
        // Types 0 to 8 lines before each update. The counter goes on across the runs and the
        // lengths vary, so a row left stale or drawn in the wrong place will hardly match by
        // chance.
        for (int i = 0; i < run % 9; ++i, ++line)
            type(screen, "line " + std::to_string(line) + std::string(line % 50, '.') + "\r\n");
        if (run % 4 == 0) put_text(screen, run % 25, 3, "over" + std::to_string(run));
        if (run % 7 == 0)
            screen.scroll_up(2, 0x07, 5, 0, 12, 79);  // a window, not the whole screen
        if (run % 13 == 0)
            type(screen, std::string(150, 'w'));  // wraps twice, scrolls at the bottom
        terminal.play(renderer.update(screen));
        // Compares every row after each update, not only at the end, so a failure names the first
        // run that went wrong before later scrolls hide it.
        for (int row = 0; row < 25; ++row)
            ASSERT_EQ(terminal.line(row), screen.row_text(row)) << "run " << run << ", row " << row;
    }
}

TEST(ScreenRenderer, ShowsCodePage437AndColours) {
    FakeTerminal terminal(25, 80);
    host::ScreenRenderer renderer({25, 80}, 0);
    pc::TextScreen screen(0, 0);
    screen.set_cursor(2, 0);
    // The attribute's high nibble is the background and its low nibble the foreground: 0x1F is
    // blue under bright white. The count of 3 fills columns 0 to 2, so the x goes in column 3.
    screen.write_char_attr(0xC4, 0x1F, 3);  // bright white on blue
    screen.set_cursor(2, 3);
    screen.write_char_attr('x', 0x07, 1);
    const std::string out = renderer.update(screen);
    terminal.play(out);
    EXPECT_EQ(terminal.line(2), "\u2500\u2500\u2500x");
    // Brightness becomes bold (1) and blue becomes 44, since the terminal's colour numbers run in
    // another order than the PC's. White text gets no code of its own.
    EXPECT_NE(out.find("\x1b[0;1;44m"), std::string::npos);  // bold, blue background
    EXPECT_NE(out.find("\x1b[0m"), std::string::npos);       // back to plain for the x
}

TEST(ScreenRenderer, NarrowTerminalWrapsRowsAndShowsTheCursorsPart) {
    FakeTerminal terminal(10, 40);
    host::ScreenRenderer renderer({10, 40}, 0);
    pc::TextScreen screen(0, 0);
    clear_screen(screen);
    // For two-digit rows the text is 6 + 40 + 3 = 49 characters, more than the terminal's 40
    // columns, so the END always lands in the second part.
    const auto text = [](int r) {
        return "row " + std::to_string(r) + std::string(40, '-') + "END";
    };
    for (int r = 0; r < 25; ++r) {
        put_text(screen, r, 0, text(r));
    }
    // Ten terminal rows hold five screen rows of two parts each, here 18 to 22. Column 50 lies in
    // the second part, so the cursor shows at row 9, column 50 - 40 = 10.
    screen.set_cursor(22, 50);
    terminal.play(renderer.update(screen));
    // Each row takes two terminal rows, the second with what lies past column 40; the
    // cursor's row is the last five shown.
    EXPECT_EQ(terminal.line(8), text(22).substr(0, 40));
    EXPECT_EQ(terminal.line(9), text(22).substr(40));
    EXPECT_EQ(terminal.line(0), text(18).substr(0, 40));
    EXPECT_EQ(terminal.line(1), text(18).substr(40));
    EXPECT_EQ(terminal.cursor_row(), 9);
    EXPECT_EQ(terminal.cursor_column(), 10);
    // A change past the terminal's width lands on the band's second row.
    put_text(screen, 21, 45, "X");
    terminal.play(renderer.update(screen));
    // Screen row 21 takes terminal rows 6 and 7, and column 45 is column 5 of the second. The rest
    // of that row must stay as it was.
    EXPECT_EQ(terminal.line(7), text(21).substr(40, 5) + "X" + text(21).substr(46));
}

TEST(ScreenRenderer, ResizeToANarrowTerminalWrapsWhatWasShownWhole) {
    pc::TextScreen screen(0, 0);
    clear_screen(screen);
    // The text is 65 characters long: it fits in 80 columns but not in 50, so only the narrowed
    // terminal has to wrap it.
    const std::string advice = "Change the initialization string for your terminal program to ATZ";
    put_text(screen, 0, 0, "modem setup successful!");
    put_text(screen, 2, 0, advice);
    screen.set_cursor(3, 0);
    host::ScreenRenderer renderer({30, 80}, 0);
    FakeTerminal wide(30, 80);
    wide.play(renderer.update(screen));
    EXPECT_EQ(wide.line(2), advice);
    FakeTerminal narrow(30, 50);  // the same terminal, narrowed and blanked by its emulator
    renderer.resize({30, 50});
    narrow.play(renderer.update(screen));
    EXPECT_EQ(narrow.line(0), "modem setup successful!");
    // Every screen row takes two terminal rows at this width, blank or short ones too, so screen
    // row 2 starts at row 4 and the cursor's row 3 at row 6.
    EXPECT_EQ(narrow.line(4), advice.substr(0, 50));
    EXPECT_EQ(narrow.line(5), advice.substr(50));
    EXPECT_EQ(narrow.cursor_row(), 6);
    // The cursor already stands in the first column below the last text, so finishing adds no
    // further line.
    narrow.play(renderer.finish(screen));
    EXPECT_EQ(narrow.cursor_row(), 6);
    EXPECT_EQ(narrow.cursor_column(), 0);
}

TEST(ScreenRenderer, RedrawsEverythingAfterAResize) {
    FakeTerminal small(10, 80);
    host::ScreenRenderer renderer({10, 80}, 0);
    pc::TextScreen screen(0, 0);
    clear_screen(screen);
    put_text(screen, 0, 0, "top");
    put_text(screen, 20, 0, "far down");
    screen.set_cursor(1, 0);
    small.play(renderer.update(screen));
    FakeTerminal large(30, 80);  // the same terminal, grown and blanked by its emulator
    renderer.resize({30, 80});
    // The larger terminal starts blank, so "top" appears only if the renderer forgets what it had
    // sent before the resize. Row 20 could not be seen in ten rows while the cursor was on row 1.
    large.play(renderer.update(screen));
    EXPECT_EQ(large.line(0), "top");
    EXPECT_EQ(large.line(20), "far down");
}

TEST(ScreenRenderer, FinishLeavesTheCursorBelowTheProgramsLastLine) {
    struct Case {
        const char* name;
        int cursor_row, cursor_column;  // where the program left the cursor
        int last_text_row;
        int expected_row;  // the terminal row for the shell's next prompt
    };
    // The prompt goes below whichever is lower, the last text or the line the cursor was left on.
    // With the cursor on row 10 and text on row 20 it goes to row 21; a cursor already at column 0
    // of the row after the text stays there.
    const std::vector<Case> cases = {
        {"after a line and CR LF", 3, 0, 2, 3},
        {"at the end of a line", 2, 10, 2, 3},
        {"above more text", 10, 30, 20, 21},
        {"on the bottom row's text", 24, 5, 24, 25},
    };
    for (const Case& c : cases) {
        FakeTerminal terminal(40, 80);
        host::ScreenRenderer renderer({40, 80}, 0);
        pc::TextScreen screen(0, 0);
        clear_screen(screen);
        put_text(screen, c.last_text_row, 0, "0123456789");
        screen.set_cursor(static_cast<std::uint8_t>(c.cursor_row),
                          static_cast<std::uint8_t>(c.cursor_column));
        // There was no update before this, so finish itself has to draw what is waiting, not only
        // move the cursor.
        terminal.play(renderer.finish(screen));
        EXPECT_EQ(terminal.cursor_row(), c.expected_row) << c.name;
        EXPECT_EQ(terminal.cursor_column(), 0) << c.name;
        EXPECT_EQ(terminal.line(c.last_text_row), "0123456789") << c.name;
    }
}

TEST(ScreenRenderer, FinishScrollsWhenTheLastLineIsTheTerminalsLast) {
    ShellTerminal shell(25, 80, 24);
    host::ScreenRenderer renderer({25, 80}, 24);
    pc::TextScreen screen(24, 0);
    type(screen, "no newline at the end");
    // There is no row below the text, so the terminal must scroll by one: the text moves from row
    // 24 to 23 and the prompt gets a blank last row.
    shell.terminal.play(renderer.finish(screen));
    EXPECT_EQ(shell.terminal.line(23), "no newline at the end");
    EXPECT_EQ(shell.terminal.cursor_row(), 24);
    EXPECT_EQ(shell.terminal.line(24), "");
}

// The pacer on a 25-row terminal: what the terminal shows and keeps in its history.
struct PacedScreen {
    explicit PacedScreen(base::ClockMode mode = base::ClockMode::virtual_time,
                         base::Nanos frame = host::ScreenPacer::frame)
        : clock(mode),
          pacer(
              renderer, screen, clock,
              [this](const std::string& bytes) {
                  terminal.play(bytes);
                  ++writes;
              },
              frame) {
        // The pacer may be holding back a draw when the program scrolls or clears. This hook lets
        // it keep the rows before they are lost from the screen.
        screen.before_scroll = [this] { pacer.keep_before_scroll(); };
    }
    // Everything the terminal has shown that is still there to read: its history, then its
    // rows, without blank lines.
    std::vector<std::string> text() const {
        // History first and then the rows gives the lines in the order they were shown, so one
        // comparison covers missing, repeated and misplaced lines.
        std::vector<std::string> lines = terminal.history();
        for (int row = 0; row < 25; ++row)
            lines.push_back(terminal.line(row));
        lines.erase(std::remove(lines.begin(), lines.end(), std::string()), lines.end());
        return lines;
    }

    // The members are built in this order. The pacer takes references to the renderer, screen and
    // clock, and its callback uses the terminal and the counter, so it must stay last; it is then
    // also the first to be destroyed.
    base::Clock clock;
    pc::TextScreen screen{0, 0};
    host::ScreenRenderer renderer{{25, 80}, 0};
    FakeTerminal terminal{25, 80};
    int writes = 0;
    host::ScreenPacer pacer;
};

TEST(ScreenPacer, DrawsAtMostOnceAFrameAndWhatWaitedAtTheFramesEnd) {
    constexpr base::Nanos ms = base::nanos_per_ms;
    struct Step {
        base::Nanos at;
        const char* typed;
        const char* shown;  // the terminal's first row after the idle point
    };
    // The frame ends between 19 ms, where "c" still waits, and 20 ms, where all that waited is
    // drawn. That draw starts a new frame, so "d" at 25 ms waits in turn until the idle point at
    // 200 ms.
    const std::vector<Step> steps = {
        {0, "a", "a"},       // the first change: at once
        {5 * ms, "b", "a"},  // within the frame: waits
        {19 * ms, "c", "a"},
        {20 * ms, "", "abc"},  // the frame is over
        {25 * ms, "d", "abc"},
        {200 * ms, "", "abcd"},    // a later idle point draws what waited
        {900 * ms, "e", "abcde"},  // after a quiet spell: at once
    };
    PacedScreen paced;
    for (const Step& step : steps) {
        paced.clock.advance_to(step.at);
        type(paced.screen, step.typed);
        // Typing alone draws nothing here; the terminal is compared right after this call, which
        // decides whether to draw now or wait.
        paced.pacer.idle();
        EXPECT_EQ(paced.terminal.line(0), step.shown) << "at " << step.at / ms << " ms";
    }
    EXPECT_FALSE(paced.clock.next_event_time()) << "the virtual clock gets no event of the pacer's";
}

TEST(ScreenPacer, ShowsEveryScreenBeforeItIsScrolledOrClearedAway) {
    struct Case {
        const char* name;
        std::function<void(pc::TextScreen&)> program;  // all of it within one frame
        std::vector<std::string> expected;             // the terminal's text, history first
    };
    std::vector<std::string> lines;
    // 60 lines are more than twice the screen's 25 rows, so most of them scroll off within the
    // frame and can reach the terminal only through what the pacer kept.
    for (int i = 0; i < 60; ++i)
        lines.push_back("line " + std::to_string(i));
    const std::vector<Case> cases = {
        {"a banner cleared at once",
         [](pc::TextScreen& s) {
             type(s, "BANNER\r\nDIP 1 2 3\r\n");
             clear_screen(s);
             s.set_cursor(0, 0);
             type(s, "next screen");
         },
         {"BANNER", "DIP 1 2 3", "next screen"}},
        {"a flood of lines scrolling off",
         [&lines](pc::TextScreen& s) {
             for (const std::string& line : lines)
                 type(s, line + "\r\n");
         },
         lines},
        {"three screens, each cleared",
         [](pc::TextScreen& s) {
             for (const char* text : {"first screen", "second screen", "third screen"}) {
                 clear_screen(s);
                 s.set_cursor(0, 0);
                 type(s, text);
             }
         },
         {"first screen", "second screen", "third screen"}},
    };
    for (const Case& c : cases) {
        PacedScreen paced;
        // This first draw uses up the frame's one write, so whatever the case does 1 ms later has
        // to be held.
        type(paced.screen, "start\r\n");
        paced.pacer.idle();  // drawn at once; a frame begins
        paced.clock.advance_to(base::nanos_per_ms);
        c.program(paced.screen);
        paced.pacer.idle();  // within the frame: nothing more goes out yet
        EXPECT_EQ(paced.writes, 1) << c.name;
        paced.pacer.finish();
        EXPECT_EQ(paced.writes, 2) << c.name << ": what was held goes out in one write";
        // The line drawn before the case must still be readable as well, and only once, although
        // the case clears it or scrolls it away.
        std::vector<std::string> expected = {"start"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(paced.text(), expected) << c.name;
    }
}

TEST(ScreenPacer, DrawNowAndFinishDrawWithinAFrame) {
    struct Case {
        const char* name;
        void (host::ScreenPacer::*draw)();
    };
    const std::vector<Case> cases = {
        {"draw now (a key taken, a bell)", &host::ScreenPacer::draw_now},
        {"finish", &host::ScreenPacer::finish},
    };
    for (const Case& c : cases) {
        PacedScreen paced;
        type(paced.screen, "first");
        paced.pacer.idle();
        // The clock has not moved since the first draw, so the frame is still running and an idle
        // point would hold this text back.
        type(paced.screen, " and more");
        (paced.pacer.*c.draw)();
        EXPECT_EQ(paced.terminal.line(0), "first and more") << c.name;
    }
}

TEST(ScreenPacer, OnTheRealClockAWaitingDrawQueuesAWakeUpForTheFramesEnd) {
    // A frame long enough that no test machine is slow enough to see it pass.
    constexpr base::Nanos hour = 3600 * base::nanos_per_second;
    PacedScreen paced(base::ClockMode::real_time, hour);
    type(paced.screen, "a");
    paced.pacer.idle();
    // Read after the draw, so it is no earlier than the frame's start. The wake-up can therefore
    // fall slightly before drawn_by plus an hour, which is why a range is checked and not an exact
    // time.
    const base::Nanos drawn_by = paced.clock.now();
    EXPECT_FALSE(paced.clock.next_event_time()) << "nothing waits";
    type(paced.screen, "b");
    paced.pacer.idle();
    // On the real clock a waiting draw must queue an event, or the text would stay unseen until
    // something else happened. On the virtual clock the pacer queues none.
    const std::optional<base::Nanos> wake_up = paced.clock.next_event_time();
    ASSERT_TRUE(wake_up);
    EXPECT_GT(*wake_up, drawn_by);
    EXPECT_LE(*wake_up, drawn_by + hour);
    EXPECT_EQ(paced.terminal.line(0), "a");
}

}  // namespace

namespace {

TEST(TerminalStyle, FollowsTermAndNoColor) {
    struct Case {
        const char* term;
        const char* no_color;
        bool plain, colours;
    };
    // A null pointer stands for a variable that is not set. An unset TERM still gets the full
    // renderer with colours; "dumb" turns off both.
    const std::vector<Case> cases = {
        {"xterm-256color", nullptr, false, true},
        {nullptr, nullptr, false, true},
        {"xterm", "1", false, false},
        {"xterm", "", false, true},  // set but empty asks for nothing
        {"dumb", nullptr, true, false},
    };
    for (const Case& c : cases) {
        const host::TerminalStyle style = host::terminal_style_from(c.term, c.no_color);
        EXPECT_EQ(style.plain, c.plain) << (c.term ? c.term : "unset");
        EXPECT_EQ(style.colours, c.colours) << (c.term ? c.term : "unset");
    }
}

TEST(ScreenRenderer, WithoutColoursKeepsBrightAsBoldOnly) {
    // The last argument turns colours off; the other renderers here leave it at its default.
    host::ScreenRenderer renderer({25, 80}, 0, false);
    pc::TextScreen screen(0, 0);
    screen.set_cursor(2, 0);
    screen.write_char_attr('A', 0x1F, 1);  // bright white on blue
    screen.set_cursor(2, 1);
    screen.write_char_attr('B', 0x04, 1);  // red
    const std::string out = renderer.update(screen);
    EXPECT_NE(out.find("\x1b[0;1m"), std::string::npos) << out;
    // Colour codes would show up as ";3x" for text and ";4x" for background. Both characters sit
    // in the first two columns, so a cursor move to them ends in ";1H" or ";2H" and cannot be
    // mistaken for a colour.
    EXPECT_EQ(out.find(";4"), std::string::npos) << out;
    EXPECT_EQ(out.find(";3"), std::string::npos) << out;
}

TEST(PlainRenderer, PrintsTheProgramsTextAsATeletypeWould) {
    host::PlainRenderer renderer;
    pc::TextScreen screen(0, 0);
    std::string out;
    type(screen, "Usage: first\r\nPress a key ? ");
    out += renderer.update(screen);
    out += renderer.update(screen);  // nothing new, nothing printed
    EXPECT_EQ(out, "Usage: first\r\nPress a key ? ");
    // The screen is cleared while the prompt's line is still open. Plain output cannot erase, so a
    // line end is expected before the next text, as the "\r\n" in front of "AT" below shows.
    clear_screen(screen);
    screen.set_cursor(0, 0);
    type(screen, "AT\xc4\r\n\r\nOK\r\n");
    out += renderer.update(screen);
    // The text scrolls off the screen's bottom and is printed once.
    for (int i = 0; i < 30; ++i) {
        type(screen, "line " + std::to_string(i) + "\r\n");
        // Updates come every seven lines, so several lines arrive at once and the screen scrolls
        // between updates. The line after the last update, number 29, is left for finish to print.
        if (i % 7 == 0) out += renderer.update(screen);
    }
    type(screen, "last");
    screen.set_cursor(24, 0);  // the program goes back over its line: nothing is printed again
    out += renderer.finish(screen);
    std::string expected = "Usage: first\r\nPress a key ? \r\nAT\u2500\r\n\r\nOK\r\n";
    for (int i = 0; i < 30; ++i)
        expected += "line " + std::to_string(i) + "\r\n";
    // The program never ended this line, so finish adds the line end that puts the shell's prompt
    // on a row of its own.
    expected += "last\r\n";
    EXPECT_EQ(out, expected);
    // Plain output goes to terminals that may not understand escape sequences, so not a single one
    // may appear.
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

}  // namespace
