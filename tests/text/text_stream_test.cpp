// The text layer on the software PC: buffering against a file and a character device, the
// pending I/O error, the run-time error report, the exit procedures and Ctrl-Break.
#include "text/text_stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/text_screen.h"
#include "platform/service_numbers.h"
#include "support/text_machine.h"
#include "text/program_end.h"

namespace {

using test_support::TextMachine;

// A machine whose standard output is a file (captured) or the console, with the text layer
// started on it.
class TextLayer : public ::testing::Test {
  protected:
    // Makes a fresh machine, so a test can call it once per case. The old one is destroyed first;
    // assignment alone would build the new machine while the old one's scope was still alive.
    TextMachine& start(bool console) {
        pc::MachineConfig config;
        config.stdout_is_console = console;
        pc_.reset();
        pc_ = std::make_unique<TextMachine>(config);
        return *pc_;
    }

    // Valid only after start, since pc_ is null until then.
    pc::Machine& machine() { return pc_->machine(); }
    const std::string& captured() const { return pc_->captured; }

    // The length is cut to 16 bits, so text must be shorter than 65536 bytes.
    static void write(const std::string& text) {
        text_write_str(output_stream, StrView(text.data(), static_cast<uint16_t>(text.size())));
    }

    std::unique_ptr<TextMachine> pc_;
};

TEST_F(TextLayer, FileOutputIsWrittenInWholeBuffersAndAtClose) {
    start(false);
    write(std::string(127, 'a'));
    text_write_end(output_stream);
    EXPECT_EQ(captured(), "") << "a file has no flush handler: the statement's end writes nothing";
    // The buffer holds 128 bytes: b fills the last place and sends it out, while c waits with the
    // CR and LF until the shutdown.
    write("bc");
    EXPECT_EQ(captured(), std::string(127, 'a') + "b") << "the full buffer goes out at once";
    text_writeln_end(output_stream);
    text_shutdown();
    EXPECT_EQ(captured(), std::string(127, 'a') + "bc\r\n");
    EXPECT_EQ(io_result(), 0);
}

TEST_F(TextLayer, CharacterDeviceSeesEachStatementAtItsEnd) {
    start(true);
    write("hello");
    text_writeln_end(output_stream);
    // The line end moved the cursor to row 1, and x without one leaves it there at column 1.
    write("x");
    text_write_end(output_stream);
    EXPECT_EQ(machine().screen().row_text(0), "hello");
    EXPECT_EQ(machine().screen().row_text(1), "x");
    EXPECT_EQ(machine().screen().cursor_row(), 1);
    EXPECT_EQ(machine().screen().cursor_column(), 1);
    EXPECT_EQ(captured(), "") << "the console is not the file writer";
}

TEST_F(TextLayer, FailedTransferBecomesThePendingErrorAndStopsLaterWrites) {
    struct Case {
        const char* what;
        std::function<long(std::size_t)> result;
        uint16_t error;
    };
    // The negative values reach the machine as failed results. The short count is a success that
    // took 64 of 128 bytes, so the text layer has to notice the shortage itself.
    const Case cases[] = {
        {"full device", [](std::size_t) { return -long{ENOSPC}; }, error_disk_write},
        {"short count", [](std::size_t count) { return static_cast<long>(count / 2); },
         error_disk_write},
        {"bad handle", [](std::size_t) { return -long{EBADF}; }, dos::error_invalid_handle},
        {"access denied", [](std::size_t) { return -long{EACCES}; }, dos::error_access_denied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextMachine& pc = start(false);
        pc.write_result = c.result;
        // Exactly one buffer makes exactly one transfer, whose failure becomes the pending error.
        // The three buffers after it would add three more calls if that error did not stop them.
        write(std::string(text_buffer_size, 'x'));
        EXPECT_EQ(pc.write_calls, 1);
        write(std::string(3 * text_buffer_size, 'y'));
        text_writeln_end(output_stream);
        text_close(output_stream);
        EXPECT_EQ(pc.write_calls, 1) << "later writes, and the close's transfer, do nothing";
        EXPECT_EQ(io_result(), c.error);
        EXPECT_EQ(io_result(), 0) << "reading the error clears it";
    }
}

TEST_F(TextLayer, StreamNotOpenForOutputAndNamedFileAreErrors) {
    start(false);
    text_close(output_stream);
    write("x");
    EXPECT_EQ(io_result(), error_file_not_open_for_output);

    // A non-empty name asks for a real file. The open is refused with DOS's file-not-found code
    // and the stream stays closed; the count of 0 writes also covers the x written after the close
    // above.
    TextStream named;
    text_assign(named, "LOG.TXT");
    text_rewrite(named);
    EXPECT_EQ(io_result(), 2) << "this program opens no named file";
    EXPECT_EQ(named.mode, StreamMode::closed);
    EXPECT_EQ(pc_->write_calls, 0);
}

// A device that records each handler call with the bytes the stream holds, then empties the
// buffer as a device does.
std::string device_log;

// Resetting buf_pos is what empties the buffer, so the bytes are logged before it. The 0 returned
// means no error.
uint16_t log_call(const char* handler, TextStream& stream) {
    device_log += handler;
    device_log +=
        "(" + std::string(reinterpret_cast<const char*>(stream.buffer), stream.buf_pos) + ")";
    stream.buf_pos = 0;
    return 0;
}
uint16_t recording_inout(TextStream& stream) {
    return log_call("inout", stream);
}
uint16_t recording_flush(TextStream& stream) {
    return log_call("flush", stream);
}
uint16_t recording_close(TextStream& stream) {
    return log_call("close", stream);
}
// A test sets just this handler; it installs the other three when text_rewrite calls it, and logs
// whether the mode was already output by then.
uint16_t recording_open(TextStream& stream) {
    device_log += stream.mode == StreamMode::output ? "open;" : "open before the mode was set;";
    stream.inout_handler = recording_inout;
    stream.flush_handler = recording_flush;
    stream.close_handler = recording_close;
    return 0;
}

TEST_F(TextLayer, DeviceHandlersRunAtTheirPointsAndNamingResetsThem) {
    start(false);
    device_log.clear();
    TextStream device;
    text_assign(device, StrView());
    device.open_handler = recording_open;
    text_rewrite(device);
    // One byte more than a buffer: 128 go through inout and the last stays for the line end's
    // flush. The temporary string lives until the call returns, which is as long as the view needs
    // it.
    text_write_str(device, StrView(std::string(text_buffer_size + 1, 'a').c_str()));
    text_writeln_end(device);
    text_write_end(device);
    // The close inside this call shows in the log as inout() and close(): the transfer handler
    // runs even with nothing buffered.
    text_rewrite(device);  // open already: closed first
    text_write_char(device, 'z');
    text_close(device);
    const std::string full(text_buffer_size, 'a');
    EXPECT_EQ(device_log,
              "open;inout(" + full + ")flush(a\r\n)flush()inout()close()open;" + "inout(z)close()");

    device_log.clear();
    // The same stream is named again without setting open_handler, so a leftover recording_open
    // would show in the log. With an empty name the standard handlers write to standard output.
    text_assign(device, StrView());
    text_rewrite(device);
    text_write_str(device, "to file");
    text_writeln_end(device);
    text_close(device);
    EXPECT_EQ(device_log, "") << "naming put the standard handlers back";
    EXPECT_EQ(captured(), "to file\r\n");
    EXPECT_EQ(io_result(), 0);
}

// A device for the one-character statement: it logs each call with the bytes buffered, its
// flush leaves them buffered (as a device that only takes whole buffers), and either handler
// may fail.
struct StatementDevice {
    bool flush = true;
    uint16_t inout_error = 0;
    uint16_t flush_error = 0;
};
// Handlers are plain functions with no context of their own, so they read their settings from this
// shared object.
StatementDevice statement_device;

uint16_t statement_inout(TextStream& stream) {
    device_log += "i" + std::to_string(stream.buf_pos) + " ";
    stream.buf_pos = 0;
    return statement_device.inout_error;
}
// buf_pos is left as it is, so successive flushes log growing counts until a full buffer goes
// through statement_inout.
uint16_t statement_flush(TextStream& stream) {
    device_log += "f" + std::to_string(stream.buf_pos) + " ";
    return statement_device.flush_error;
}
uint16_t statement_open(TextStream& stream) {
    stream.inout_handler = statement_inout;
    // A null flush handler means that the end of a statement calls nothing, as with a file.
    stream.flush_handler = statement_device.flush ? statement_flush : nullptr;
    stream.close_handler = nullptr;
    return 0;
}

// Writes the same characters twice, once as an item followed by the statement's end and once
// through the single call, and expects the same handler calls and the same pending error from
// both.
TEST_F(TextLayer, OneCharacterStatementCallsWhatTheItemAndTheEndCall) {
    struct Case {
        const char* what;
        StatementDevice device;
        bool open;
    };
    const Case cases[] = {
        {"flushed device", {true, 0, 0}, true},
        {"full buffer fails", {true, error_disk_write, 0}, true},
        {"flush fails", {true, 0, error_disk_write}, true},
        {"no flush handler, full buffer fails", {false, error_disk_write, 0}, true},
        {"not open", {true, 0, 0}, false},
    };
    // Runs 2 buffers and a byte of one-character statements, made by write, and gives the
    // calls and the pending error.
    const auto run = [](const Case& c, const std::function<void(TextStream&, char)>& write) {
        // Set before text_rewrite, because statement_open reads the flush flag from it.
        statement_device = c.device;
        device_log.clear();
        TextStream device;
        text_assign(device, StrView());
        device.open_handler = statement_open;
        if (c.open) {
            text_rewrite(device);
        }
        // The bound is inclusive: 257 characters fill the buffer twice and leave one over.
        for (uint16_t i = 0; i <= 2 * text_buffer_size; ++i) {
            write(device, static_cast<char>('a' + i % 26));
        }
        // Reading the error also clears it, so the next run starts without one. The stream is not
        // closed, so the log holds only what the writes called.
        return device_log + "error " + std::to_string(io_result());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(false);
        const std::string item_and_end = run(c, [](TextStream& stream, char ch) {
            text_write_char(stream, ch);
            text_write_end(stream);
        });
        const std::string statement = run(c, text_write_char_statement);
        EXPECT_EQ(statement, item_and_end);
    }
    start(false);
    // The comparison above would also pass if both ways were wrong alike, so the calls themselves
    // are checked here.
    const std::string flushed = run(cases[0], text_write_char_statement);
    EXPECT_EQ(flushed.substr(0, 9), "f1 f2 f3 ");
    // The 128th character fills the buffer, so inout takes 128 bytes; the same statement's flush
    // then finds 0, and the next character's finds 1.
    EXPECT_NE(flushed.find(" f127 i128 f0 f1 "), std::string::npos) << flushed;
    // The first flush fails, and the pending error keeps the other 256 statements from calling a
    // handler.
    EXPECT_EQ(run(cases[2], text_write_char_statement),
              "f1 error " + std::to_string(error_disk_write));
    EXPECT_EQ(run(cases[4], text_write_char_statement),
              "error " + std::to_string(error_file_not_open_for_output));
}

using TextLayerDeathTest = TextLayer;

// The block runs in the death test's child process, so the machine it starts never exists in the
// parent. 200 bytes overfill the buffer, so the transfer fails during the write and io_check finds
// the error. The address may be any hex digits, and the doubled backslashes match the spelled-out
// \r and \n.
TEST_F(TextLayerDeathTest, IoCheckReportsAFailedWriteAndExitsWithItsCode) {
    EXPECT_EXIT(
        {
            start(false).write_result = [](std::size_t) { return -long{ENOSPC}; };
            pc_->report_on_terminate();
            write(std::string(200, 'x'));
            io_check();
        },
        ::testing::ExitedWithCode(101),
        "^\\[report=Runtime error 101 at [0-9A-F]{4}:[0-9A-F]{4}\\.\\\\r\\\\n\\]");
}

// The second procedure is registered last and runs first. Its halt(9) replaces the code 4 and goes
// on with the procedures that remain. The 8 bytes of "buffered" do not fill the buffer, so they
// can only come out through the flush at the end.
TEST_F(TextLayerDeathTest, HaltRunsExitProceduresLastFirstOnceEachThenFlushes) {
    EXPECT_EXIT(
        {
            start(false).report_on_terminate();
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

// FarPtr takes the offset first, but the report prints the segment first: {0x1234, 0xABCD} appears
// as ABCD:1234.
TEST_F(TextLayerDeathTest, RunErrorRunsExitProceduresBeforeTheReport) {
    EXPECT_EXIT(
        {
            start(false).report_on_terminate();
            add_exit_proc([] { std::fputs("restored;", stderr); });
            run_error(error_heap_overflow, FarPtr{0x1234, 0xABCD});
        },
        ::testing::ExitedWithCode(203),
        "^restored;\\[report=Runtime error 203 at ABCD:1234\\.\\\\r\\\\n\\]");
}

// Ctrl-Break is already pressed when the write starts, and on the console the statement's end
// sends x out at once. The pattern is anchored at the start, so "not reached" printed ahead of the
// report would fail the match.
TEST_F(TextLayerDeathTest, CtrlBreakDuringAWriteHaltsWith255AndNoReport) {
    EXPECT_EXIT(
        {
            start(true).report_on_terminate();
            install_break_handler();
            machine().keyboard().ctrl_break();
            write("x");
            text_write_end(output_stream);
            std::fputs("not reached", stderr);
        },
        ::testing::ExitedWithCode(dos::ctrl_break_exit_code), "^\\[report=\\]");
}

}  // namespace
