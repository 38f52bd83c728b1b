// The text layer on the software PC: buffering against a file and a character device, the
// pending I/O error, the run-time error report, the exit procedures and Ctrl-Break.
#include "text/text_stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/text_screen.h"
#include "text/program_end.h"

namespace {

// Runs the text layer on a simulated PC and checks where its output ends up: the standard output
// writer, the screen, the log of DOS calls, and the pending error that io_result reads and clears.
// Each test calls start first and then writes through output_stream; the writer appends to
// captured unless writer_result supplies another answer. Tests that end the program run in a child
// process, which passes its findings to the parent on stderr for a pattern to match.
constexpr std::uint8_t int_dos = 0x21;
constexpr std::uint8_t dos_direct_console = 0x06;
constexpr std::uint8_t dos_write = 0x40;

// What the program wrote through DOS direct console output, in order.
std::string direct_console_text(const pc::Machine& m) {
    std::string text;
    for (const pc::ServiceCall& call : m.service_log()) {
        // DOS takes the function number in AH and the character in DL, so the other halves of AX
        // and DX are dropped.
        if (call.interrupt == int_dos && (call.ax >> 8) == dos_direct_console) {
            text += static_cast<char>(call.dx & 0xFF);
        }
    }
    return text;
}

// Turns CR and LF into a backslash and a letter, so the child's report stays on one line and the
// patterns can match line ends as plain characters.
std::string visible(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\n') {
            out += "\\n";
        } else {
            out += ch;
        }
    }
    return out;
}

// A machine whose standard output is a file (captured) or the console, with the text layer
// started on it.
class TextLayer : public ::testing::Test {
  protected:
    void start(bool console) {
        pc::MachineConfig config;
        config.stdout_is_console = console;
        // The return value is the number of bytes taken or a negated errno; with writer_result
        // set, nothing is added to captured.
        config.stdout_writer = [this](const std::uint8_t* data, std::size_t count) -> long {
            ++writer_calls;
            if (writer_result) return writer_result(count);
            captured.append(reinterpret_cast<const char*>(data), count);
            return static_cast<long>(count);
        };
        // The scope was built on the old machine, so it goes first. captured and writer_calls keep
        // their values over a restart.
        scope.reset();
        machine.reset();
        machine = std::make_unique<pc::Machine>(config);
        scope = std::make_unique<pc::MachineScope>(*machine);
        // Reading the error clears it, so one left pending by an earlier run cannot block the new
        // stream's writes.
        io_result();
        text_startup();
    }

    // In a death test's child: at the end, tell the parent the exit path's direct console
    // output and what reached standard output.
    void report_on_terminate() {
        machine->on_terminate = [this](std::uint8_t code) {
            std::fprintf(stderr, "[report=%s][stdout=%s]",
                         visible(direct_console_text(*machine)).c_str(), visible(captured).c_str());
            std::fflush(stderr);
            std::_Exit(code);
        };
    }

    void write(const std::string& text) {
        text_write_str(output_stream, StrView(text.data(), static_cast<uint16_t>(text.size())));
    }

    // Declared before the machine, whose writer refers to them.
    std::string captured;
    int writer_calls = 0;
    std::function<long(std::size_t)> writer_result;
    std::unique_ptr<pc::Machine> machine;
    // Declared after machine, hence destroyed before it.
    std::unique_ptr<pc::MachineScope> scope;
};

TEST_F(TextLayer, FileOutputIsWrittenInWholeBuffersAndAtClose) {
    start(false);
    write(std::string(127, 'a'));
    text_write_end(output_stream);
    EXPECT_EQ(captured, "") << "a file has no flush handler: the statement's end writes nothing";
    // With 127 characters waiting, b is the 128th and sends the buffer out; c starts the next one
    // and waits for the close.
    write("bc");
    EXPECT_EQ(captured, std::string(127, 'a') + "b") << "the full buffer goes out at once";
    text_writeln_end(output_stream);
    text_shutdown();
    EXPECT_EQ(captured, std::string(127, 'a') + "bc\r\n");
    EXPECT_EQ(io_result(), 0);
}

TEST_F(TextLayer, CharacterDeviceSeesEachStatementAtItsEnd) {
    start(true);
    write("hello");
    text_writeln_end(output_stream);
    write("x");
    text_write_end(output_stream);
    EXPECT_EQ(machine->screen().row_text(0), "hello");
    EXPECT_EQ(machine->screen().row_text(1), "x");
    EXPECT_EQ(machine->screen().cursor_row(), 1);
    EXPECT_EQ(machine->screen().cursor_column(), 1);
    EXPECT_EQ(captured, "") << "the console is not the file writer";
}

TEST_F(TextLayer, FailedTransferBecomesThePendingErrorAndStopsLaterWrites) {
    struct Case {
        const char* what;
        std::function<long(std::size_t)> result;
        uint16_t error;
    };
    const Case cases[] = {
        {"full device", [](std::size_t) { return -long{ENOSPC}; }, error_disk_write},
        {"short count", [](std::size_t count) { return static_cast<long>(count / 2); },
         error_disk_write},
        {"bad handle", [](std::size_t) { return -long{EBADF}; }, 6},
        {"access denied", [](std::size_t) { return -long{EACCES}; }, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writer_calls = 0;
        writer_result = c.result;
        start(false);
        // Exactly one buffer, so the transfer happens, and fails, inside this call. The next write
        // would need three more transfers if the pending error did not stop it.
        write(std::string(text_buffer_size, 'x'));
        EXPECT_EQ(writer_calls, 1);
        write(std::string(3 * text_buffer_size, 'y'));
        text_writeln_end(output_stream);
        text_close(output_stream);
        EXPECT_EQ(writer_calls, 1) << "later writes, and the close's transfer, do nothing";
        EXPECT_EQ(io_result(), c.error);
        EXPECT_EQ(io_result(), 0) << "reading the error clears it";
    }
}

TEST_F(TextLayer, StreamNotOpenForOutputAndNamedFileAreErrors) {
    start(false);
    text_close(output_stream);
    write("x");
    // This also clears the error, so the next reading can only come from the calls on named.
    EXPECT_EQ(io_result(), error_file_not_open_for_output);

    TextStream named;
    text_assign(named, "LOG.TXT");
    text_rewrite(named);
    EXPECT_EQ(io_result(), 2) << "this program opens no named file";
    EXPECT_EQ(named.mode, StreamMode::closed);
    EXPECT_EQ(writer_calls, 0);
}

using TextLayerDeathTest = TextLayer;

// 200 characters overfill the 128-character buffer, so the write itself fails and leaves error 101
// for io_check to find. The pattern accepts any address.
TEST_F(TextLayerDeathTest, IoCheckReportsAFailedWriteAndExitsWithItsCode) {
    EXPECT_EXIT(
        {
            writer_result = [](std::size_t) { return -long{ENOSPC}; };
            start(false);
            report_on_terminate();
            write(std::string(200, 'x'));
            io_check();
        },
        ::testing::ExitedWithCode(101),
        "^\\[report=Runtime error 101 at [0-9A-F]{4}:[0-9A-F]{4}\\.\\\\r\\\\n\\]");
}

// halt(4) starts second, whose halt(9) replaces the exit code and goes on to first. The eight
// characters of output do not fill the buffer, so they reach captured only through the flush on
// the way out.
TEST_F(TextLayerDeathTest, HaltRunsExitProceduresLastFirstOnceEachThenFlushes) {
    EXPECT_EXIT(
        {
            start(false);
            report_on_terminate();
            add_exit_proc([] { std::fputs("first;", stderr); });
            add_exit_proc([] {
                std::fputs("second;", stderr);
                halt(9);  // ends again: the rest still runs, this one not twice
            });
            write("buffered");
            halt(4);
        },
        ::testing::ExitedWithCode(9), "^second;first;\\[report=\\]\\[stdout=buffered\\]$");
}

// FarPtr takes the offset first, while the report prints the segment first: {0x1234, 0xABCD}
// appears as ABCD:1234.
TEST_F(TextLayerDeathTest, RunErrorRunsExitProceduresBeforeTheReport) {
    EXPECT_EXIT(
        {
            start(false);
            report_on_terminate();
            add_exit_proc([] { std::fputs("restored;", stderr); });
            run_error(error_heap_overflow, FarPtr{0x1234, 0xABCD});
        },
        ::testing::ExitedWithCode(203),
        "^restored;\\[report=Runtime error 203 at ABCD:1234\\.\\\\r\\\\n\\]");
}

// The key press is already waiting when the statement runs. The pattern is anchored at its start,
// so text printed after the statement would come ahead of the report and fail the match.
TEST_F(TextLayerDeathTest, CtrlBreakDuringAWriteHaltsWith255AndNoReport) {
    EXPECT_EXIT(
        {
            start(true);
            report_on_terminate();
            install_break_handler();
            machine->keyboard().ctrl_break();
            write("x");
            text_write_end(output_stream);
            std::fputs("not reached", stderr);
        },
        ::testing::ExitedWithCode(exit_ctrl_break), "^\\[report=\\]");
}

}  // namespace
