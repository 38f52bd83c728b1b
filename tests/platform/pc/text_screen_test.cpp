/*
 * Tests the 25 by 80 text screen both through the BIOS video calls of a machine and directly on a
 * TextScreen. Many tests first give the rows distinct letters or attributes, so that a cell shows
 * afterwards where its content came from. The later tests cover what a renderer relies on: the
 * text dump, the change number of each row and the callback that comes before text moves.
 */
#include "platform/pc/text_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/pc/machine.h"
#include "platform/service_numbers.h"

namespace {

using pc::Cell;
using pc::TextScreen;

// The low four bits are the foreground colour and the high four the background, so this is white
// on black.
constexpr std::uint8_t bright_white = 0x0F;
constexpr std::uint8_t last_row = TextScreen::rows - 1;
constexpr std::uint8_t last_column = TextScreen::columns - 1;

// Each row filled with its own letter, A for row 0, in attribute 1Eh.
void fill_rows_with_letters(TextScreen& screen) {
    for (std::uint8_t row = 0; row < TextScreen::rows; ++row) {
        // Writing characters does not move the cursor, so each row has to set it; a count of 80
        // from column 0 then fills exactly that row. Row 24 gets 'Y'.
        screen.set_cursor(row, 0);
        screen.write_char_attr(static_cast<std::uint8_t>('A' + row), 0x1E, TextScreen::columns);
    }
}

// The member order matters: the scope and the screen reference need the machine to exist first,
// and the scope is destroyed before the machine it refers to.
class BiosVideo : public ::testing::Test {
  protected:
    pc::Machine machine{pc::MachineConfig{}};
    pc::MachineScope scope{machine};
    TextScreen& screen = machine.screen();
};

TEST_F(BiosVideo, ClearingWithTheCornerBelowTheLastRowBlanksTheWholeScreen) {
    fill_rows_with_letters(screen);
    // DX=194Fh: row 25, one beyond the screen, is clipped.
    platform::bios_scroll_up(0, bright_white, 0, 0, 0x19, 0x4F);
    for (int row = 0; row < TextScreen::rows; ++row) {
        for (int column = 0; column < TextScreen::columns; ++column) {
            ASSERT_EQ(screen.cell(row, column), (Cell{' ', bright_white})) << row << "," << column;
        }
    }
    // A line count of 0 blanks the window instead of moving it. After clipping, the window covers
    // the whole screen, so this counts as a clear.
    EXPECT_EQ(screen.clear_count(), 1u);
    // The log holds the registers as the caller passed them: the attribute is in the high byte of
    // BX, and DX still has row 19h, not the clipped one.
    EXPECT_EQ(machine.service_log().back(),
              (pc::ServiceCall{bios::video_int, 0x0600, 0x0F00, 0x0000, 0x194F}));
}

TEST_F(BiosVideo, ScrollingOneLineMovesTheRowsUpAndBlanksTheBottomRow) {
    fill_rows_with_letters(screen);
    platform::bios_scroll_up(1, bright_white, 0, 0, last_row, last_column);
    // Row 0 now holds what was row 1, and row 23 what was row 24.
    EXPECT_EQ(screen.cell(0, 0), (Cell{'B', 0x1E}));
    EXPECT_EQ(screen.cell(23, 79), (Cell{'Y', 0x1E}));
    EXPECT_EQ(screen.cell(24, 0), (Cell{' ', bright_white}));
    EXPECT_EQ(screen.clear_count(), 0u);
    EXPECT_EQ(screen.scroll_count(), 1u);
}

TEST_F(BiosVideo, AWindowScrollLeavesEverythingOutsideTheWindowAlone) {
    fill_rows_with_letters(screen);
    // Both corners belong to the window: rows 2 to 4, columns 10 to 20. Row 2 takes D from row 3,
    // row 3 takes E from row 4, and row 4 goes blank in 70h.
    platform::bios_scroll_up(1, 0x70, 2, 10, 4, 20);
    EXPECT_EQ(screen.cell(2, 10), (Cell{'D', 0x1E}));
    EXPECT_EQ(screen.cell(3, 20), (Cell{'E', 0x1E}));
    EXPECT_EQ(screen.cell(4, 15), (Cell{' ', 0x70}));
    EXPECT_EQ(screen.cell(2, 9), (Cell{'C', 0x1E}));
    EXPECT_EQ(screen.cell(2, 21), (Cell{'C', 0x1E}));
    EXPECT_EQ(screen.cell(5, 15), (Cell{'F', 0x1E}));
    EXPECT_EQ(screen.scroll_count(), 0u) << "not the whole screen";
}

TEST_F(BiosVideo, WriteCharacterLeavesTheCursorAndRunsOnAcrossRowsUpToTheScreensEnd) {
    platform::bios_set_cursor(0, 3, 78);
    // Three cells from column 78 are 78 and 79 of row 3 and column 0 of row 4.
    platform::bios_write_char_attr('x', 0, 0x4F, 3);
    std::uint8_t row = 0, column = 0;
    platform::bios_read_cursor(0, row, column);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(column, 78);
    EXPECT_EQ(screen.cell(3, 79), (Cell{'x', 0x4F}));
    EXPECT_EQ(screen.cell(4, 0), (Cell{'x', 0x4F}));
    EXPECT_EQ(screen.cell(4, 1), (Cell{' ', TextScreen::default_attribute}));

    platform::bios_set_cursor(0, last_row, last_column);
    platform::bios_write_char_attr('y', 0, 0x07, 50);  // nothing beyond the last cell
    EXPECT_EQ(screen.cell(last_row, last_column), (Cell{'y', 0x07}));
}

TEST_F(BiosVideo, ACursorSetOutsideTheScreenIsKeptButDrawsNothing) {
    platform::bios_set_cursor(0, 30, 5);
    std::uint8_t row = 0, column = 0;
    platform::bios_read_cursor(0, row, column);
    EXPECT_EQ(row, 30);
    // The change count shows that nothing was drawn anywhere, without comparing every cell.
    std::uint64_t before = screen.change_count();
    platform::bios_write_char_attr('z', 0, 0x07, 1);
    EXPECT_EQ(screen.change_count(), before);
}

TEST_F(BiosVideo, OtherPagesKeepTheirOwnCursorAndNeverReachThePageShown) {
    platform::bios_set_cursor(0, 2, 2);
    platform::bios_set_cursor(1, 9, 9);
    platform::bios_write_char_attr('q', 1, 0x07, 1);
    std::uint8_t row = 0, column = 0;
    platform::bios_read_cursor(1, row, column);
    EXPECT_EQ(row, 9);
    platform::bios_read_cursor(0, row, column);
    EXPECT_EQ(row, 2);
    // The dump shows page 0, where nothing was written, so each of the 25 rows is just a line end.
    EXPECT_EQ(screen.dump(), std::string(TextScreen::rows, '\n'));

    pc::Machine next{pc::MachineConfig{}};  // each machine's BIOS keeps its own page cursors
    pc::MachineScope next_scope{next};
    // row and column still hold 2 and 2 from the read above, so the zeros must come from this
    // call.
    platform::bios_read_cursor(1, row, column);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 0);
}

// --- Teletype ---

struct TeletypeCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::uint8_t start_row, start_column;
    std::string text;
    std::uint8_t end_row, end_column;
};

// Runs one text through a fresh screen for each case and checks only where the cursor ends.
class Teletype : public ::testing::TestWithParam<TeletypeCase> {};

TEST_P(Teletype, MovesTheCursorAsTheBiosDoes) {
    const auto& c = GetParam();
    TextScreen screen(c.start_row, c.start_column);
    for (char ch : c.text) {
        screen.teletype(static_cast<std::uint8_t>(ch));
    }
    EXPECT_EQ(screen.cursor_row(), c.end_row);
    EXPECT_EQ(screen.cursor_column(), c.end_column);
}

// Carriage return changes only the column and line feed only the row, so a new line needs both.
// Drawing in column 79 wraps at once: from (5, 79) to (6, 0), and from (24, 79) to (24, 0) after a
// scroll.
INSTANTIATE_TEST_SUITE_P(
    Moves, Teletype,
    ::testing::Values(TeletypeCase{"backspace_at_column_0_stays", 5, 0, "\b", 5, 0},
                      TeletypeCase{"backspace_moves_left", 5, 7, "\b\b", 5, 5},
                      TeletypeCase{"cr_keeps_the_row", 5, 7, "\r", 5, 0},
                      TeletypeCase{"lf_keeps_the_column", 5, 7, "\n", 6, 7},
                      TeletypeCase{"lf_on_the_last_row_stays", 24, 7, "\n", 24, 7},
                      TeletypeCase{"wraps_after_column_80", 5, 79, "x", 6, 0},
                      TeletypeCase{"wraps_and_scrolls_at_the_bottom", 24, 79, "x", 24, 0},
                      TeletypeCase{"bell_does_not_move", 5, 7, "\a", 5, 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TeletypeOutput, DrawsKeepingTheCellsAttributeAndBackspaceDoesNotErase) {
    TextScreen screen;
    // Only the first two cells get 1Fh; the cursor stays at column 0 for the text that follows.
    screen.write_char_attr(' ', 0x1F, 2);
    // 'b' lands in column 1, the backspace goes back to it and 'c' replaces it, so column 2 is
    // never drawn.
    for (char ch : std::string("ab\bc")) {
        screen.teletype(static_cast<std::uint8_t>(ch));
    }
    EXPECT_EQ(screen.cell(0, 0), (Cell{'a', 0x1F}));
    EXPECT_EQ(screen.cell(0, 1), (Cell{'c', 0x1F}));
    EXPECT_EQ(screen.cell(0, 2), (Cell{' ', TextScreen::default_attribute}));
}

// The row scrolled in takes the attribute of the cursor's cell on the last row (after a wrap,
// column 0), as the BIOS's teletype reads it before it scrolls.
TEST(TeletypeOutput, ScrollingAtTheBottomBringsInABlankRowInTheCursorCellsAttribute) {
    struct Case {
        std::uint8_t column;
        char character;
        std::uint8_t fill;
    };
    // The line feed in column 5 reads 4Fh from that cell. The 'x' in column 79 wraps to column 0
    // first and so reads 2Eh.
    const Case cases[] = {{5, '\n', 0x4F}, {last_column, 'x', 0x2E}};
    for (const Case& c : cases) {
        TextScreen screen;
        fill_rows_with_letters(screen);
        // Columns 0 and 5 of the last row get different attributes, so the fill tells which cell
        // was read. The letter stays 'Y', as in the rest of the row.
        screen.set_cursor(last_row, 0);
        screen.write_char_attr('Y', 0x2E, 1);
        screen.set_cursor(last_row, 5);
        screen.write_char_attr('Y', 0x4F, 1);
        screen.set_cursor(last_row, c.column);
        screen.teletype(static_cast<std::uint8_t>(c.character));
        EXPECT_EQ(screen.cell(0, 0), (Cell{'B', 0x1E}));
        // The old last row moved up with its own attributes; only the row that came in uses the
        // fill.
        EXPECT_EQ(screen.cell(23, 0), (Cell{'Y', 0x2E}));
        for (int column = 0; column < TextScreen::columns; ++column) {
            ASSERT_EQ(screen.cell(last_row, column), (Cell{' ', c.fill})) << int(c.column);
        }
        EXPECT_EQ(screen.scroll_count(), 1u);
    }
}

TEST(TeletypeOutput, BellRingsAndDrawsNothing) {
    TextScreen screen;
    int rings = 0;
    screen.on_bell = [&] { ++rings; };
    screen.teletype('\a');
    EXPECT_EQ(rings, 1);
    EXPECT_EQ(screen.cell(0, 0).character, ' ');
}

// --- Dump and change tracking ---

TEST(ScreenDump, TrimsTrailingBlanksAndShowsControlAndHighCharactersAsTheirGlyphs) {
    TextScreen screen;
    for (std::uint8_t ch : {std::uint8_t{'O'}, std::uint8_t{'K'}, std::uint8_t{0x01},
                            std::uint8_t{0xC4}, std::uint8_t{0xDB}, std::uint8_t{' '}}) {
        screen.teletype(ch);
    }
    screen.set_cursor(2, 70);
    screen.write_char_attr(0x09, 0x07, 1);  // a TAB is a glyph here, not a movement
    // Row 0 loses its trailing blank, row 1 is empty, and row 2 keeps the 70 blanks before its
    // glyph because they are not trailing. The other 22 rows are line ends only.
    std::string expected = "OK\u263A\u2500\u2588\n\n" + std::string(70, ' ') + "\u25CB\n" +
                           std::string(TextScreen::rows - 3, '\n');
    EXPECT_EQ(screen.dump(), expected);
}

TEST(ScreenDump, EveryCodePage437CharacterHasAGlyph) {
    // The counter is an int because an 8-bit one would wrap to 0 and never reach 256.
    for (int ch = 0; ch < 256; ++ch) {
        std::string glyph = pc::cp437_to_utf8(static_cast<std::uint8_t>(ch));
        ASSERT_FALSE(glyph.empty()) << ch;
        // 7Fh is left out of the plain ASCII range: it has a glyph of its own, checked below.
        if (ch >= 32 && ch < 127) {
            EXPECT_EQ(glyph, std::string(1, static_cast<char>(ch)));
        }
    }
    EXPECT_EQ(pc::cp437_to_utf8(0x82), "\u00E9");
    EXPECT_EQ(pc::cp437_to_utf8(0x7F), "\u2302");
}

TEST(ScreenChanges, EachRowTellsTheChangeThatLastTouchedIt) {
    TextScreen screen;
    std::array<std::uint64_t, TextScreen::rows> seen{};
    // Returns the rows whose change number differs from the one last seen and records the new
    // numbers, so each call reports only what happened since the call before.
    auto changed_rows = [&] {
        std::vector<int> changed;
        for (int row = 0; row < TextScreen::rows; ++row) {
            if (screen.row_change(row) != seen[static_cast<std::size_t>(row)]) {
                changed.push_back(row);
                seen[static_cast<std::size_t>(row)] = screen.row_change(row);
            }
        }
        return changed;
    };
    // Takes the present numbers as the starting point; the result does not matter.
    changed_rows();
    screen.set_cursor(7, 0);
    screen.write_char_attr('x', 0x07, 81);  // row 7 and one cell of row 8
    EXPECT_EQ(changed_rows(), (std::vector<int>{7, 8}));
    screen.set_cursor(3, 3);
    EXPECT_EQ(changed_rows(), std::vector<int>{}) << "a cursor move changes no row";
    screen.scroll_up(1, 0x07, 20, 0, 22, 79);
    EXPECT_EQ(changed_rows(), (std::vector<int>{20, 21, 22}));
    // The whole screen scrolls: a reader that moves what it saw up with the text, as a
    // renderer scrolls the terminal, finds only the row written into and the new blank row.
    screen.set_cursor(24, 79);
    // Drawing in the last cell changes row 24, then the wrap scrolls that row up to 23 and brings
    // in a blank one.
    screen.teletype('z');  // the last cell
    // This is the range move from <algorithm>, which shifts the seen numbers up by one row. Change
    // numbers travel with their rows, so rows 0 to 22 match again. The last entry keeps its old
    // number, which the new blank row does not match.
    std::move(seen.begin() + 1, seen.end(), seen.begin());
    EXPECT_EQ(changed_rows(), (std::vector<int>{23, 24}));
}

TEST(ScreenChanges, ScrollsAndClearsAreAnnouncedWhileTheTextStillStands) {
    struct Case {
        const char* what;
        std::function<void(TextScreen&)> act;
        bool announced;
    };
    // The clear's row 25 is clipped to the screen, while the window at rows 30 to 40 has no row on
    // it, so nothing moves and nothing is announced. A line feed on row 23 only moves the cursor
    // to row 24.
    const std::vector<Case> cases = {
        {"a clear", [](TextScreen& s) { s.scroll_up(0, 0x07, 0, 0, 25, 79); }, true},
        {"a window scroll", [](TextScreen& s) { s.scroll_up(1, 0x07, 0, 0, 3, 79); }, true},
        {"a line feed on the last row",
         [](TextScreen& s) {
             s.set_cursor(24, 0);
             s.teletype('\n');
         },
         true},
        {"the last cell written",
         [](TextScreen& s) {
             s.set_cursor(24, 79);
             s.teletype('y');
         },
         true},
        {"a line feed above the last row",
         [](TextScreen& s) {
             s.set_cursor(23, 0);
             s.teletype('\n');
         },
         false},
        {"a window outside the screen", [](TextScreen& s) { s.scroll_up(1, 0x07, 30, 0, 40, 79); },
         false},
    };
    for (const Case& c : cases) {
        TextScreen screen;
        screen.set_cursor(0, 0);
        // Row 0 is inside each window that is announced here, so the 'T' would be gone if the
        // callback came after the move.
        screen.teletype('T');
        std::string seen_first;
        bool announced = false;
        // Set only after the 'T' is drawn, so that just the action under test can trigger it.
        screen.before_scroll = [&] {
            announced = true;
            seen_first = screen.row_text(0);
        };
        c.act(screen);
        EXPECT_EQ(announced, c.announced) << c.what;
        // Without an announcement seen_first stays empty, so there is no text to compare.
        if (c.announced) {
            EXPECT_EQ(seen_first, "T") << c.what << ": announced before the text moved";
        }
    }
}

}  // namespace
