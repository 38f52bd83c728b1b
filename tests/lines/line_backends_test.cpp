// The trace decorator, the script line and the sim line profiles.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "lines/line_notices.h"
#include "lines/script_line.h"
#include "lines/sim_lines.h"
#include "lines/sim_modem.h"
#include "lines/trace_format.h"
#include "lines/trace_line.h"
#include "platform/pc/uart8250.h"
#include "platform/uart_regs.h"
#include "support/line_recorder.h"
#include "support/status_assert.h"

namespace {

using base::Nanos;
namespace mcr_bits = uart::mcr_bits;
namespace msr_bits = uart::msr_bits;

constexpr Nanos ms = base::nanos_per_ms;

std::string read_all(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    return text;
}

// --- Trace ---

// A trace written to a temporary file, and the PC's side of the line as a recorder.
class TraceLineTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(file, nullptr); }
    void TearDown() override {
        made.reset();
        if (file != nullptr) std::fclose(file);
    }
    std::shared_ptr<lines::TraceFile> trace_file() {
        made = std::make_shared<lines::TraceFile>(file);
        return made;
    }
    // What the trace holds, its buffer written out.
    std::string logged() {
        if (made) made->flush();
        return read_all(file);
    }

    base::Clock clock{base::ClockMode::virtual_time};
    test_support::LineRecorder pc_side;
    std::FILE* file = std::tmpfile();
    std::shared_ptr<lines::TraceFile> made;
};

TEST_F(TraceLineTest, LogsAShortExchangeWithTheTimesOnTheWire) {
    pc::Uart8250 port{clock, pc::IrqOutput{}};
    auto trace = trace_file();
    lines::TraceLine line{std::make_unique<lines::SimModem>(), trace, "com1"};
    line.attach(port, clock);
    port.connect(&line);

    port.write(uart::mcr, mcr_bits::dtr | mcr_bits::rts | mcr_bits::out2);
    clock.advance_by(10 * ms);
    port.write(uart::mcr, mcr_bits::rts | mcr_bits::out2);
    clock.advance_by(10 * ms);
    port.write(uart::mcr, mcr_bits::dtr | mcr_bits::rts | mcr_bits::out2);
    port.write(uart::thr, 'A');  // into the shifter
    port.write(uart::thr, 'T');  // into THR
    clock.advance_by(port.character_time());
    port.write(uart::thr, '\r');
    clock.advance_by(20 * ms);

    // 19200 8N1: a character takes 520833 ns on the clock, so the times drift by a
    // nanosecond per character from the exact 520.8333 us.
    const std::string expected =
        "    0.000000 com1 cts 1\n"
        "    0.000000 com1 dsr 1\n"
        "    0.000000 com1 format 19200 8N1\n"
        "    0.000000 com1 dtr 1\n"
        "    0.000000 com1 rts 1\n"
        "    0.010000 com1 dtr 0\n"
        "    0.020000 com1 dtr 1\n"
        "    0.020520 com1 tx 41 'A'\n"
        "    0.021041 com1 rx 41 'A'\n"
        "    0.021041 com1 tx 54 'T'\n"
        "    0.021562 com1 rx 54 'T'\n"
        "    0.021562 com1 tx 0D\n"
        "    0.022083 com1 rx 0D\n"
        "    0.027083 com1 rx 0D\n"
        "    0.027604 com1 rx 0A\n"
        "    0.028124 com1 rx 4F 'O'\n"
        "    0.028645 com1 rx 4B 'K'\n"
        "    0.029166 com1 rx 0D\n"
        "    0.029687 com1 rx 0A\n";
    EXPECT_EQ(logged(), expected);
}

TEST(TraceLine, DescribesBytesGreppably) {
    struct Case {
        std::uint8_t byte;
        const char* text;
    };
    const Case cases[] = {
        {0x41, "41 'A'"},    {0x0D, "0D"}, {0x20, "20 ' '"}, {0x27, "27 '\\''"},
        {0x5C, "5C '\\\\'"}, {0x7F, "7F"}, {0xE3, "E3"},     {0x13, "13"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lines::TraceLine::describe_byte(c.byte), c.text);
}

TEST_F(TraceLineTest, ReactionsToAByteAreLoggedAfterIt) {
    auto script = lines::ScriptLine::parse("after-tx \"+\" dcd 1\n", "t");
    ASSERT_TRUE(test_support::succeeded(script));
    lines::TraceLine line{script.take(), trace_file()};
    line.attach(pc_side, clock);
    line.initial_status();
    line.transmit('+');
    EXPECT_EQ(logged(),
              "    0.000000 cts 1\n    0.000000 dsr 1\n    0.000000 tx 2B '+'\n"
              "    0.000000 dcd 1\n");
}

// A byte the PC's side has no room for is logged at its time on the wire as lost; it
// took that time on the wire, so the next byte arrives after it.
TEST_F(TraceLineTest, AByteThePcHasNoRoomForIsLost) {
    auto script = lines::ScriptLine::parse("at 0.001 send \"ab\"\nat 0.002 send \"c\"\n", "t");
    ASSERT_TRUE(test_support::succeeded(script));
    lines::TraceLine line{script.take(), trace_file()};
    line.attach(pc_side, clock);
    pc_side.room = 1;
    clock.advance_to(ms + ms / 2);
    pc_side.room = 5;
    clock.advance_to(3 * ms);
    EXPECT_EQ(pc_side.received, "ac");
    // 19200 8N1: 520833 ns a character.
    EXPECT_EQ(logged(),
              "    0.001520 rx 61 'a'\n    0.002041 lost uart 62\n    0.002562 rx 63 'c'\n");
}

// A received byte waits for its time on the wire with no event of its own, and takes the
// place among the events at that time that it took when the line sent it: after an event
// scheduled before, before one scheduled after.
TEST_F(TraceLineTest, AReceivedByteKeepsItsPlaceAmongTheEventsAtItsTime) {
    auto script = lines::ScriptLine::parse("at 0.001 send \"abc\"\n", "t");
    ASSERT_TRUE(test_support::succeeded(script));
    lines::TraceLine line{script.take(), trace_file()};
    line.attach(pc_side, clock);
    const Nanos c_arrives = ms + 3 * 520'833;  // 19200 8N1
    clock.schedule_at(c_arrives, [&] { line.log_ring_full('x'); });
    clock.schedule_at(ms + ms / 10,
                      [&] { clock.schedule_at(c_arrives, [&] { line.log_ring_full('y'); }); });
    clock.advance_to(3 * ms);
    EXPECT_EQ(logged(),
              "    0.001520 rx 61 'a'\n    0.002041 rx 62 'b'\n    0.002562 lost ring 78\n"
              "    0.002562 rx 63 'c'\n    0.002562 lost ring 79\n");
}

// Two lines on one file: their bytes in the order of their times, whichever line sent first.
TEST_F(TraceLineTest, TheBytesOfTwoLinesAreWrittenInTheOrderOfTheirTimes) {
    auto first = lines::ScriptLine::parse("at 0.001 send \"ab\"\n", "t");
    auto second = lines::ScriptLine::parse("at 0.0012 send \"xy\"\n", "t");
    ASSERT_TRUE(test_support::succeeded(first));
    ASSERT_TRUE(test_support::succeeded(second));
    auto trace = trace_file();
    lines::TraceLine com1{first.take(), trace, "com1"};
    lines::TraceLine com2{second.take(), trace, "com2"};
    test_support::LineRecorder other_side;
    com1.attach(pc_side, clock);
    com2.attach(other_side, clock);
    clock.advance_to(3 * ms);
    EXPECT_EQ(logged(),
              "    0.001520 com1 rx 61 'a'\n    0.001720 com2 rx 78 'x'\n"
              "    0.002041 com1 rx 62 'b'\n    0.002241 com2 rx 79 'y'\n");
}

// The signal handler's last write takes the bytes whose time has come, and no later one.
TEST_F(TraceLineTest, TheWriteAtOnceTakesTheBytesWhoseTimeHasCome) {
    auto script = lines::ScriptLine::parse("at 0.001 send \"ab\"\n", "t");
    ASSERT_TRUE(test_support::succeeded(script));
    lines::TraceLine line{script.take(), trace_file()};
    line.attach(pc_side, clock);
    clock.advance_to(ms + 600'000);  // 'a' has arrived, 'b' is on the wire
    lines::flush_traces_at_once();
    EXPECT_EQ(read_all(file), "    0.001520 rx 61 'a'\n");
    clock.advance_to(3 * ms);
    EXPECT_EQ(logged(), "    0.001520 rx 61 'a'\n    0.002041 rx 62 'b'\n");
}

TEST_F(TraceLineTest, CloseIsLoggedOncePerOpen) {
    lines::TraceLine line{std::make_unique<lines::SimModem>(lines::ModemProfile::silent),
                          trace_file()};
    line.attach(pc_side, clock);
    EXPECT_TRUE(test_support::succeeded(line.open()));
    line.close();
    line.close();  // the machine's shutdown and its destructor may both close
    EXPECT_EQ(logged(), "    0.000000 open\n    0.000000 close\n");
}

// A line that cannot be opened: the trace says why as the user reads it, and open() still
// hands the plain sentence on.
struct UnopenableLine : base::LineBackend {
    void attach(base::LineReceiver&, base::Clock&) override {}
    base::Status open() override { return base::fail("/dev/ttyS9: no such device"); }
    bool transmit(std::uint8_t) override { return true; }
    void set_control(std::uint8_t) override {}
    std::uint8_t initial_status() const override { return 0; }
};

TEST_F(TraceLineTest, AFailedOpenIsLoggedWithItsMessage) {
    lines::TraceLine line{std::make_unique<UnopenableLine>(), trace_file(), "com2"};
    line.attach(pc_side, clock);
    EXPECT_EQ(line.open().error(), "/dev/ttyS9: no such device");
    EXPECT_EQ(logged(), "    0.000000 com2 error trellmod: /dev/ttyS9: no such device\n");
}

// A line that dies after its first byte: the trace says so once, before the bytes that then
// go nowhere; a byte the program's ring had no room for is logged where it was dropped.
struct DyingLine : base::LineBackend {
    void attach(base::LineReceiver&, base::Clock&) override {}
    bool transmit(std::uint8_t) override {
        dead = true;
        return true;
    }
    void set_control(std::uint8_t) override {}
    std::uint8_t initial_status() const override { return 0; }
    bool lost() const override { return dead; }
    bool dead = false;
};

TEST_F(TraceLineTest, ALineThatDiesAndADroppedByteAreLogged) {
    lines::TraceLine line{std::make_unique<DyingLine>(), trace_file(), "com1"};
    line.attach(pc_side, clock);
    line.transmit('A');
    clock.advance_by(1 * ms);
    line.log_ring_full('x');
    line.poll();
    line.transmit('T');
    EXPECT_EQ(logged(),
              "    0.000000 com1 lost line\n    0.000000 com1 tx 41 'A'\n"
              "    0.001000 com1 lost ring 78\n    0.001000 com1 tx 54 'T'\n");
}

TEST(TraceFile, AFileBeginsWithItsFormatsLine) {
    char path[] = "/tmp/trellmod-trace-test-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        auto opened = lines::TraceFile::open(path);
        ASSERT_TRUE(opened.ok()) << opened.error();
        opened.value()->write_event(1 * ms, "com1", "open");
    }
    std::ifstream in(path);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    std::remove(path);
    EXPECT_EQ(first, "# trellmod trace 2");
    EXPECT_EQ(second, "    0.001000 com1 open");
}

// A trace written again at the path of a longer one: written over, and cut as it opens, so
// that nothing of the old one is left at any moment after.
TEST(TraceFile, AnOlderLongerFileAtThePathIsReplacedWhole) {
    char path[] = "/tmp/trellmod-trace-test-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string old_trace(100'000, 'x');
    ASSERT_EQ(write(fd, old_trace.data(), old_trace.size()),
              static_cast<ssize_t>(old_trace.size()));
    close(fd);
    const auto contents = [&path] {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string header = std::string(lines::trace_format::header_line) + "\n";
    {
        auto opened = lines::TraceFile::open(path);
        ASSERT_TRUE(opened.ok()) << opened.error();
        EXPECT_EQ(contents(), header);
        opened.value()->write_event(1 * ms, "com1", "open");
    }
    EXPECT_EQ(contents(), header + "    0.001000 com1 open\n");
    std::remove(path);
}

// Each event's time is worked out from the one before where they share the second or the
// millisecond; a time past 99999 s widens its field. Enough events to fill the buffer more
// than once, each whole and in its place.
TEST_F(TraceLineTest, TimesAndLinesStayWholeAcrossTheirChangesAndTheBuffersEnd) {
    struct Case {
        Nanos when;
        const char* label;
        const char* event;
        const char* line;
    };
    const std::string long_label = "a-label-longer-than-most";
    const Case cases[] = {
        {0, "com1", "open", "    0.000000 com1 open"},
        {999'999'999, "com1", "rx 41 'A'", "    0.999999 com1 rx 41 'A'"},
        {1'000'000'000, "", "dtr 1", "    1.000000 dtr 1"},
        {1'000'000'999, "com1", "dtr 0", "    1.000000 com1 dtr 0"},
        {1'000'999'000, "com1", "tx 0D", "    1.000999 com1 tx 0D"},
        {1'001'000'000, "com1", "tx 0A", "    1.001000 com1 tx 0A"},
        {12'345'678'901, long_label.c_str(), "rts 1",
         "   12.345678 a-label-longer-than-most rts 1"},
        {99'999'999'999'000, "com2", "dcd 1", "99999.999999 com2 dcd 1"},
        {100'000'000'000'000, "com2", "dcd 0", "100000.000000 com2 dcd 0"},
        {100'000'000'001'000, "com2", "close", "100000.000001 com2 close"},
    };
    auto trace = trace_file();
    std::string expected;
    constexpr int rounds = 1000;  // about 290 kB
    for (int round = 0; round < rounds; ++round) {
        for (const Case& c : cases) {
            trace->write_event(c.when, c.label, c.event);
            expected.append(c.line).append("\n");
        }
    }
    // An event on a byte from a line with a long label.
    lines::TraceLine line{std::make_unique<DyingLine>(), trace, long_label};
    line.attach(pc_side, clock);
    line.log_ring_full('x');
    expected += "    0.000000 a-label-longer-than-most lost ring 78\n";
    EXPECT_EQ(logged(), expected);
}

// A line whose label is too long for the quick way writes each received byte as a long line
// of its own; when such a line needs the buffer's room, only the buffer is written out, so the
// bytes still waiting are written once each, in order, at their own times.
TEST_F(TraceLineTest, ReceivedBytesOfALongLabelledLineAreWrittenOnceEachAcrossTheBuffersEnd) {
    const std::string label(48, 'L');
    constexpr int repeats = 400;  // 4,000 bytes, about 300 kB of trace
    auto script = lines::ScriptLine::parse(
        "at 0.001 send \"0123456789\" *" + std::to_string(repeats) + "\n", "t");
    ASSERT_TRUE(test_support::succeeded(script));
    lines::TraceLine line{script.take(), trace_file(), label};
    line.attach(pc_side, clock);
    pc_side.room = 1 << 16;
    clock.advance_to(3'000 * ms);
    std::string expected;
    const Nanos character = 520'833;  // 19200 8N1
    for (int i = 0; i < 10 * repeats; ++i) {
        const char digit = static_cast<char>('0' + i % 10);
        const Nanos at = ms + (i + 1) * character;
        char text[80];
        std::snprintf(text, sizeof text, "%5lld.%06lld %s rx %02X '%c'\n",
                      static_cast<long long>(at / 1'000'000'000),
                      static_cast<long long>(at % 1'000'000'000 / 1'000), label.c_str(),
                      static_cast<unsigned>(digit), digit);
        expected += text;
    }
    EXPECT_EQ(logged(), expected);
}

TEST(TraceFile, UnwritablePathIsReported) {
    const auto opened = lines::TraceFile::open("/nonexistent-dir/trace.txt");
    EXPECT_FALSE(opened.ok());
    const std::string& error = opened.error();
    EXPECT_NE(error.find("/nonexistent-dir/trace.txt"), std::string::npos) << error;
}

// A trace that fills its disk part-way: the events until then stand, the user is told once
// from when on the rest is missing, and nothing more is written.
TEST(TraceFile, AWriteThatFailsIsToldOnceWithTheMomentFromWhichEventsAreMissing) {
    char room[64];
    std::FILE* small = fmemopen(room, sizeof room, "w");
    ASSERT_NE(small, nullptr);
    setvbuf(small, nullptr, _IONBF, 0);
    const std::size_t notices_before = lines::queued_line_notices().size();
    {
        lines::TraceFile trace(small, "the trace file small.log");
        trace.write_event(1 * ms, "com1", "dtr 1");  // 24 bytes
        trace.write_event(2 * ms, "com1", "dtr 0");  // 48
        EXPECT_FALSE(trace.failed());
        for (int i = 3; i < 10; ++i)
            trace.write_event(i * ms, "com1", "rts 1");
        trace.flush();
        EXPECT_TRUE(trace.failed());
    }
    const std::vector<std::string> notices = lines::queued_line_notices();
    ASSERT_EQ(notices.size(), notices_before + 1);
    EXPECT_EQ(notices.back().rfind("the trace file small.log could not be written (", 0), 0u)
        << notices.back();
    EXPECT_NE(notices.back().find("it lacks every event from 0.003000 s on"), std::string::npos)
        << notices.back();
    std::fclose(small);
    EXPECT_EQ(std::string(room, 48), "    0.001000 com1 dtr 1\n    0.002000 com1 dtr 0\n");
}

// --- Script ---

class ScriptLineTest : public ::testing::Test {
  protected:
    void load(const std::string& text) {
        auto parsed = lines::ScriptLine::parse(text, "test.script");
        ASSERT_TRUE(test_support::succeeded(parsed));
        script = parsed.take();
        script->attach(pc_side, clock);
    }
    void send(const std::string& bytes) {
        for (char c : bytes)
            script->transmit(static_cast<std::uint8_t>(c));
    }
    std::string take() {
        std::string received = pc_side.received;
        pc_side.received.clear();
        return received;
    }

    base::Clock clock{base::ClockMode::virtual_time};
    test_support::LineRecorder pc_side;
    std::unique_ptr<lines::ScriptLine> script;
};

TEST_F(ScriptLineTest, TimedRulesPlayAtTheirTimes) {
    load(
        "# carrier, then an answer without LF, then carrier loss\n"
        "initial dcd 1\n"
        "at 0.5 send \"OK\\r\"   # no line feed\n"
        "after 0.25 dcd 0 wait 0.1 send \"\\x13\\x0B\\xE3\"\n");
    EXPECT_EQ(script->initial_status(), msr_bits::cts | msr_bits::dsr | msr_bits::dcd);
    clock.advance_to(500 * ms - 1);
    EXPECT_EQ(take(), "");
    clock.advance_to(500 * ms);
    EXPECT_EQ(take(), "OK\r");
    clock.advance_to(750 * ms);
    EXPECT_EQ(pc_side.statuses, std::vector<std::uint8_t>{msr_bits::cts | msr_bits::dsr});
    EXPECT_EQ(take(), "");
    clock.advance_to(850 * ms);
    EXPECT_EQ(take(), "\x13\x0B\xE3");
}

TEST_F(ScriptLineTest, AfterTxAnswersEachTimeTheTextIsSent) {
    load(
        "after-tx \"AT&f\\r\" wait 0.005 send \"\\r\\nOK\\r\\n\"\n"
        "after-tx \"&W\\r\" send \"\\r\\nRING\\r\\n\"\n");
    for (int round = 0; round < 2; ++round) {
        send("AT&f");
        EXPECT_EQ(take(), "");
        send("\r");
        clock.advance_by(5 * ms - 1);
        EXPECT_EQ(take(), "");
        clock.advance_by(1);
        EXPECT_EQ(take(), "\r\nOK\r\n");
        send("ATS7=60\rAT&H3&W\r");
        EXPECT_EQ(take(), "\r\nRING\r\n");
    }
}

TEST_F(ScriptLineTest, DtrRulesEchoAndFloods) {
    load(
        "echo\n"
        "on-dtr 0 dcd 0 send \"\\r\\nNO CARRIER\\r\\n\"\n"
        "on-dtr 1 send \"x\" *4000 cts 0\n");
    send("AT\r");
    EXPECT_EQ(take(), "AT\r");
    script->set_control(mcr_bits::dtr | mcr_bits::rts);
    EXPECT_EQ(take(), std::string(4000, 'x'));
    EXPECT_EQ(pc_side.statuses.back(), msr_bits::dsr);
    script->set_control(mcr_bits::rts);
    EXPECT_EQ(take(), "\r\nNO CARRIER\r\n");
    script->set_control(0);  // DTR stays off: no rule
    EXPECT_EQ(take(), "");
}

TEST(ScriptLineParse, ErrorsNameTheLineAndTheCause) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"at x send \"a\"", "line 1: a rule begins with"},
        {"echo\nbogus", "line 2: a rule begins with"},
        {"at 1", "line 1: the rule has no actions"},
        {"at 1 send \"abc", "no closing quote"},
        {"at 1 send \"\\q\"", "unknown escape \\q"},
        {"at 1 send \"\\x4\"", "\\x needs two hex digits"},
        {"at 1 send abc", "send needs a quoted text"},
        {"at 1 dcd 2", "dcd needs 0 or 1"},
        {"at 1 send \"a\" *0", "the count after *"},
        {"at 1 wait soon send \"a\"", "wait needs a number"},
        {"at 1 beep", "unknown action \"beep\""},
        {"initial dcd", "initial takes pairs"},
        {"on-dtr 2 dcd 1", "a rule begins with"},
        {"after-tx \"\" dcd 1", "a rule begins with"},
    };
    for (const Case& c : cases) {
        const auto parsed = lines::ScriptLine::parse(c.text, "bad.script");
        EXPECT_FALSE(parsed.ok()) << c.text;
        const std::string& error = parsed.error();
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << " -> " << error;
        EXPECT_EQ(error.rfind("bad.script line ", 0), 0u) << error;
    }
}

// --- Profiles ---

TEST(MakeSimLine, ProfilesByName) {
    struct Case {
        std::string option;
        bool made;
        const char* error_part;
    };
    const Case cases[] = {
        {"sim", true, ""},
        {"sim:v250", true, ""},
        {"sim:reject", true, ""},
        {"sim:silent", true, ""},
        {"sim:ring", true, ""},
        {"sim:fast", false, "use sim, sim:v250"},
        {"sim:", false, "use sim, sim:v250"},
        {"sim:script=", false, "names no script file"},
        {"sim:script=/nonexistent/x.script", false, "/nonexistent/x.script"},
    };
    for (const Case& c : cases) {
        const lines::MadeLine line = lines::make_sim_line(c.option);
        EXPECT_EQ(line.ok() && line.value() != nullptr, c.made) << c.option;
        const std::string& error = line.error();
        EXPECT_NE(error.find(c.error_part), std::string::npos) << c.option << " -> " << error;
    }
}

TEST(MakeSimLine, ProfileNamesChooseTheModemsBehaviour) {
    const std::pair<std::string, lines::ModemProfile> cases[] = {
        {"sim", lines::ModemProfile::standard},      {"sim:v250", lines::ModemProfile::v250},
        {"sim:reject", lines::ModemProfile::reject}, {"sim:silent", lines::ModemProfile::silent},
        {"sim:ring", lines::ModemProfile::ring},
    };
    for (const auto& [option, profile] : cases) {
        lines::MadeLine line = lines::make_sim_line(option);
        ASSERT_TRUE(test_support::succeeded(line)) << option;
        auto* modem = dynamic_cast<lines::SimModem*>(line.value().get());
        ASSERT_NE(modem, nullptr) << option;
        EXPECT_EQ(modem->profile(), profile) << option;
    }
}

TEST(MakeSimLine, ScriptFileIsLoaded) {
    char path[] = "/tmp/trellmod-script-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    {
        std::ofstream out(path);
        out << "at 0.1 send \"hi\"\n";
    }
    lines::MadeLine made = lines::make_sim_line(std::string("sim:script=") + path);
    ASSERT_TRUE(test_support::succeeded(made));
    std::unique_ptr<base::LineBackend> line = made.take();
    base::Clock clock{base::ClockMode::virtual_time};
    test_support::LineRecorder pc_side;
    line->attach(pc_side, clock);
    clock.advance_to(100 * ms);
    EXPECT_EQ(pc_side.received, "hi");
    ::close(fd);
    std::remove(path);
}

}  // namespace
