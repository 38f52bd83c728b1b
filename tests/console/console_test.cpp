// The console on the software PC: screen control, the keyboard with its pending scan code,
// and the BIOS text device installed on the output stream.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include "console/bios_device.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/text_screen.h"
#include "platform/service_numbers.h"
#include "support/text_machine.h"
#include "text/program_end.h"
#include "text/text_stream.h"

namespace {

// The attribute expected on what the console draws or blanks. fill_screen uses 0x1E instead, so a
// cell the console has touched can be told from one it has not.
constexpr std::uint8_t bright_white = 15;

// Standard output redirected to a file (captured), the text layer started.
class Console : public ::testing::Test {
  protected:
    // pending_scan is a global that outlives each test; a scan code left in it would be returned
    // by the next test's first read_key.
    Console() { pending_scan = 0; }

    pc::TextScreen& screen() { return machine->screen(); }

    // Gives each row its own letter, 'A' in row 0 to 'Y' in row 24, so after a scroll the letter
    // tells which row a cell came from.
    void fill_screen() {
        for (int row = 0; row < pc::TextScreen::rows; ++row) {
            screen().set_cursor(static_cast<std::uint8_t>(row), 0);
            screen().write_char_attr(static_cast<std::uint8_t>('A' + row), 0x1E,
                                     pc::TextScreen::columns);
        }
    }

    // How often the program called the BIOS service, e.g. INT 16h AH=00h.
    int service_calls(std::uint8_t interrupt, std::uint8_t function) const {
        // The function number is AH, the high byte of the logged AX. The count covers the whole
        // log, so tests that want the calls of one step take it before and after and compare.
        int calls = 0;
        for (const pc::ServiceCall& call : machine->service_log()) {
            if (call.interrupt == interrupt && (call.ax >> 8) == function) ++calls;
        }
        return calls;
    }
    int keyboard_reads() const { return service_calls(bios::keyboard_int, bios::keyboard_read); }

    // One write statement on the output stream.
    void write(const std::string& text) {
        // The length is passed explicitly, so zero bytes inside the text are written too. The cast
        // limits a text to 65535 bytes.
        text_write_str(output_stream, StrView(text.data(), static_cast<uint16_t>(text.size())));
        text_write_end(output_stream);
    }

    // Must stay declared before machine and captured: members are initialised in order of
    // declaration, and both of those refer into this object.
    test_support::TextMachine pc;
    pc::Machine* machine = &pc.machine();
    const std::string& captured = pc.captured;
};

TEST_F(Console, ClearScreenBlanksEveryRowInTextAttrAndHomesTheCursor) {
    fill_screen();
    clear_screen();
    for (int row = 0; row < pc::TextScreen::rows; ++row) {
        for (int column = 0; column < pc::TextScreen::columns; ++column) {
            ASSERT_EQ(screen().cell(row, column), (pc::Cell{' ', bright_white}))
                << "row " << row << " column " << column;
        }
    }
    EXPECT_EQ(screen().cursor_row(), 0);
    EXPECT_EQ(screen().cursor_column(), 0);
}

TEST_F(Console, GotoXyTakesColumnFirstAndOneBased) {
    // The arguments are one-based and the screen's own positions zero-based, so column 80, row 25
    // is cell (24, 79).
    goto_xy(80, 25);
    EXPECT_EQ(screen().cursor_row(), 24);
    EXPECT_EQ(screen().cursor_column(), 79);
    // 0x103 keeps 3 and becomes column 2; 0x202 keeps 2 and becomes row 1.
    goto_xy(0x103, 0x202);  // only the low bytes count
    EXPECT_EQ(screen().cursor_row(), 1);
    EXPECT_EQ(screen().cursor_column(), 2);
}

TEST_F(Console, ScrollLineMovesRowsUpAndBlanksTheLastInTextAttr) {
    fill_screen();
    scroll_line();
    EXPECT_EQ(screen().cell(0, 0), (pc::Cell{'B', 0x1E}));
    EXPECT_EQ(screen().cell(23, 79), (pc::Cell{'Y', 0x1E}));
    EXPECT_EQ(screen().cell(24, 0), (pc::Cell{' ', bright_white}));
    EXPECT_EQ(screen().cell(24, 79), (pc::Cell{' ', bright_white}));
}

TEST_F(Console, ScreenRowsBoundsScrollingButNotClearing) {
    struct RestoreRows {
        // screen_rows is a global, so the destructor puts it back however the test is left;
        // otherwise later tests would scroll one row short.
        ~RestoreRows() { screen_rows = pc::TextScreen::rows; }
    } restore;
    // With 24 rows in use, only rows 0 to 23 scroll: the 'X' of row 23 moves to row 22, row 23 is
    // blanked and row 24 keeps its 'Y'.
    screen_rows = pc::TextScreen::rows - 1;
    fill_screen();
    scroll_line();
    EXPECT_EQ(screen().cell(22, 0).character, 'X');
    EXPECT_EQ(screen().row_text(23), "") << "the last of screen_rows comes in blank";
    EXPECT_EQ(screen().cell(24, 0), (pc::Cell{'Y', 0x1E})) << "the row below is not touched";
    clear_screen();
    EXPECT_EQ(screen().cell(24, 0), (pc::Cell{' ', bright_white})) << "clearing takes every row";
}

TEST_F(Console, ExtendedKeyGivesZeroThenItsScanCodeWithoutAnotherBiosRead) {
    // The key word holds the scan code in its high byte and the character in its low byte. A zero
    // character makes read_key return 0 and keep 0x3B for the next call.
    machine->keyboard().push(0x3B00);  // F1
    EXPECT_EQ(read_key(), 0);
    EXPECT_EQ(pending_scan, 0x3B);
    const int status_calls = service_calls(bios::keyboard_int, bios::keyboard_status);
    EXPECT_TRUE(key_pressed()) << "a pending scan code counts as a key with the buffer empty";
    EXPECT_EQ(service_calls(bios::keyboard_int, bios::keyboard_status), status_calls + 1)
        << "the BIOS is asked even with a scan code pending";
    const int reads = keyboard_reads();
    EXPECT_EQ(read_key(), 0x3B);
    EXPECT_EQ(keyboard_reads(), reads);
    EXPECT_EQ(pending_scan, 0);
    EXPECT_FALSE(key_pressed());
}

TEST_F(Console, OrdinaryKeysAndTheAllZeroWordLeaveNothingPending) {
    // The low byte 0x71 is 'q'; the scan code 0x10 is dropped, because the character is not zero.
    machine->keyboard().push(0x1071);  // q
    machine->keyboard().push(0x0000);
    EXPECT_TRUE(key_pressed());
    EXPECT_TRUE(key_pressed()) << "asking does not take the key";
    EXPECT_EQ(machine->keyboard().buffered(), 2u);
    EXPECT_EQ(read_key(), 'q');
    EXPECT_EQ(read_key(), 0);
    EXPECT_EQ(pending_scan, 0) << "scan code 0 means nothing is pending";
    EXPECT_FALSE(key_pressed());
}

// One write statement and its effect. Positions are zero-based, and only the rows listed are
// compared, without their trailing blanks.
struct DeviceCase {
    const char* what;
    int start_row, start_column;
    std::string text;
    int end_row, end_column;
    // Expected row texts, by row.
    std::vector<std::pair<int, std::string>> rows;
};

class BiosDevice : public Console, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(BiosDevice, DrawsAndMovesTheCursor) {
    const DeviceCase& c = GetParam();
    console_init();
    screen().set_cursor(static_cast<std::uint8_t>(c.start_row),
                        static_cast<std::uint8_t>(c.start_column));
    // console_init may have read the cursor already, so the count is taken just before the write.
    // The test moved the cursor directly on the screen, so the device can learn of it only by
    // asking the BIOS.
    const int cursor_reads = service_calls(bios::video_int, bios::video_read_cursor);
    write(c.text);
    EXPECT_EQ(service_calls(bios::video_int, bios::video_read_cursor), cursor_reads + 1)
        << "the cursor is read once per call, then the device keeps its own";
    EXPECT_EQ(screen().cursor_row(), c.end_row);
    EXPECT_EQ(screen().cursor_column(), c.end_column);
    for (const auto& [row, text] : c.rows)
        EXPECT_EQ(screen().row_text(row), text) << "row " << row;
    EXPECT_EQ(captured, "") << "drawn text does not reach a redirected standard output";
    // Nothing of the statement may stay in the buffer, or the next write would draw it again.
    EXPECT_EQ(output_stream.buf_pos, 0);
}

// Exactly one row. The 80th character already moves the cursor to row 1, column 0, so a CR LF
// after it goes on to row 2 and leaves row 1 blank.
const std::string eighty(80, '8');

INSTANTIATE_TEST_SUITE_P(
    Cases, BiosDevice,
    ::testing::Values(
        DeviceCase{
            "CR LF: column 1, then one row down", 0, 0, "ab\r\ncd", 1, 2, {{0, "ab"}, {1, "cd"}}},
        DeviceCase{"LF keeps the column", 0, 0, "ab\nc", 1, 3, {{0, "ab"}, {1, "  c"}}},
        DeviceCase{"CR keeps the row", 3, 0, "abc\rX", 3, 1, {{3, "Xbc"}}},
        DeviceCase{"BS moves left and erases nothing", 0, 0, "ab\bX", 0, 2, {{0, "aX"}}},
        DeviceCase{"BS at column 1 does nothing", 2, 0, "\b\bY", 2, 1, {{1, ""}, {2, "Y"}}},
        DeviceCase{"80 characters wrap; CR LF then leaves a blank line",
                   0,
                   0,
                   eighty + "\r\nz",
                   2,
                   1,
                   {{0, eighty}, {1, ""}, {2, "z"}}},
        DeviceCase{"BEL draws nothing and keeps the cursor", 0, 5, "\a", 0, 5, {{0, ""}}},
        DeviceCase{"an empty statement only reads the cursor", 4, 7, "", 4, 7, {{4, ""}}}),
    [](const ::testing::TestParamInfo<DeviceCase>& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so the
        // descriptions with their spaces and commas cannot be used.
        return "case" + std::to_string(info.index);
    });

TEST_F(Console, DeviceDrawsOtherControlBytesAsGlyphs) {
    console_init();
    // The length 4 is needed: without it the string would end at the zero byte and ESC would never
    // be written.
    write(std::string("\t\f\0\x1B", 4));
    const std::uint8_t expected[] = {9, 12, 0, 27};
    for (int column = 0; column < 4; ++column) {
        EXPECT_EQ(screen().cell(0, column), (pc::Cell{expected[column], bright_white}));
    }
    EXPECT_EQ(screen().cursor_column(), 4) << "TAB is not expanded";
}

TEST_F(Console, DeviceScrollsAtTheLastRow) {
    console_init();
    fill_screen();
    screen().set_cursor(24, 5);
    // On the last row a line feed scrolls instead of moving down, so row and column both stay as
    // they were.
    write("\n");
    EXPECT_EQ(screen().cell(0, 0).character, 'B');
    EXPECT_EQ(screen().row_text(24), "");
    EXPECT_EQ(screen().cell(24, 0).attribute, bright_white);
    EXPECT_EQ(screen().cursor_row(), 24);
    EXPECT_EQ(screen().cursor_column(), 5);

    // The wrap happens as soon as the last column is drawn, not when the next character comes. A
    // 'Z' in the bottom right corner therefore scrolls at once and ends up in row 23.
    screen().set_cursor(24, 79);
    write("Z");
    EXPECT_EQ(screen().cell(23, 79), (pc::Cell{'Z', bright_white})) << "drawn, then scrolled up";
    EXPECT_EQ(screen().cursor_row(), 24);
    EXPECT_EQ(screen().cursor_column(), 0);
}

TEST_F(Console, BellWaitsInBellStreamWhenStandardOutputIsAFile) {
    console_init();
    write("\a");
    EXPECT_EQ(captured, "") << "a file gets no flush handler";
    // The bell is not drawn but buffered in bell_stream, and closing that stream is what writes it
    // to the file.
    text_close(bell_stream);
    EXPECT_EQ(captured, "\a");
}

TEST(ConsoleBellFile, AFullBellBufferGoesToTheFileAndItsErrorStopsLaterWrites) {
    // As many bells as the buffer holds. All but one are written first, so that the last one alone
    // fills the buffer and causes the single write.
    const std::string bells(text_buffer_size, '\a');
    const struct {
        const char* what;
        std::function<long(std::size_t)> result;
        std::uint16_t error;
        std::string screen_row;
    } cases[] = {
        {"the file takes it", nullptr, 0, "after"},
        {"the device is full", [](std::size_t) { return -long{ENOSPC}; }, error_disk_write, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TextMachine pc;
        pc.write_result = c.result;
        console_init();
        text_write_str(output_stream, StrView(bells.data(), text_buffer_size - 1));
        text_write_end(output_stream);
        EXPECT_EQ(pc.write_calls, 0) << "the bells wait in bell_stream's buffer";
        text_write_char(output_stream, '\a');
        text_write_end(output_stream);
        EXPECT_EQ(pc.write_calls, 1);
        text_write_str(output_stream, "after");
        text_write_end(output_stream);
        EXPECT_EQ(pc.machine().screen().row_text(0), c.screen_row);
        EXPECT_EQ(io_result(), c.error) << "the device does not test the bell's write itself";
        EXPECT_EQ(pc.captured, c.result ? "" : bells);
    }
}

TEST_F(Console, RenamingTheOutputStreamDropsTheDevice) {
    console_init();
    write("drawn");
    text_rewrite(output_stream);  // opening again without a name keeps the device
    write("!");
    // An empty name stands for standard output. It is the assign that drops the device; the
    // rewrite then opens the stream on the redirected file.
    text_assign(output_stream, StrView());
    text_rewrite(output_stream);
    write("to stdout");
    // Captured text is compared only after the shutdown, so that nothing can still be waiting in a
    // buffer.
    text_shutdown();
    EXPECT_EQ(screen().row_text(0), "drawn!");
    EXPECT_EQ(captured, "to stdout");
}

TEST(ConsoleBell, BellReachesACharacterDeviceAtOnce) {
    pc::MachineConfig config;
    config.stdout_is_console = true;
    test_support::TextMachine pc(config);
    int bells = 0;
    pc.machine().on_bell = [&bells] { ++bells; };
    console_init();
    // With standard output on the console, the bell sounds within the statement itself; no close
    // of bell_stream is needed, unlike with a file.
    text_write_char(output_stream, '\a');
    text_write_end(output_stream);
    EXPECT_EQ(bells, 1);
    EXPECT_EQ(io_result(), 0);
}

}  // namespace
