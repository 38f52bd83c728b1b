// The trace reader: the events of a trace as its writer lays them out, and a clear refusal,
// with the number of the line at fault, of anything else.
#include "host/timeline/trace_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/uart_regs.h"

namespace {

using timeline::EventKind;

constexpr const char* header = "# trellmod trace 2\n";

TEST(TraceReader, ReadsEveryKindOfEvent) {
    // Each event line is a time, an optional label, the event's name and what belongs to it; the
    // times never go back, though several events may share one.
    const std::string text = std::string(header) +
                             "    0.000000 com1 cts 1\n"
                             "    0.000000 com1 format 115200 8N1\n"
                             "# a remark\n"
                             "    0.054925 com1 open\n"
                             "    0.164776 com1 dtr 0\n"
                             "    0.659625 com1 tx 41 'A'\n"
                             "    0.660146 com1 rx 27 '\\''\n"
                             "    0.660146 rx 0D\n"
                             "    0.700000 com1 lost ring 78\n"
                             "    0.800000 com1 lost line\n"
                             "    1.000000 com1 error trellmod: cannot open /dev/ttyS9\n"
                             "   12.416717 com1 close\n"
                             "   12.500000 com1 lost uart 79\n";
    const base::Result<timeline::Trace> trace = timeline::parse_trace(text, "t.trace");
    ASSERT_TRUE(trace.ok()) << trace.error();
    const auto& e = trace.value().events;
    // Thirteen lines follow the header, but the remark makes no event; the indexes below rely on
    // this count.
    ASSERT_EQ(e.size(), 12u);
    EXPECT_EQ(e[0].kind, EventKind::status);
    EXPECT_EQ(e[0].line, uart::msr_bits::cts);
    EXPECT_TRUE(e[0].level);
    EXPECT_EQ(e[1].bits_per_second, 115200u);
    EXPECT_EQ(e[1].text, "115200 8N1");
    EXPECT_EQ(e[2].line_number, 5);  // the remark is a line of the file too
    // DTR is an output of the PC's side, so it is a control event with an MCR bit, where CTS above
    // is a status event with an MSR bit.
    EXPECT_EQ(e[3].kind, EventKind::control);
    EXPECT_EQ(e[3].line, uart::mcr_bits::dtr);
    EXPECT_FALSE(e[3].level);
    // Times are held in nanoseconds and written in microseconds: 0.659625 s is 659,625 us, times
    // 1,000.
    EXPECT_EQ(e[4].time, 659'625'000);
    EXPECT_EQ(e[4].byte, 'A');
    // The quote is shown escaped, as '\'', and must still match its hex 27.
    EXPECT_EQ(e[5].byte, '\'');
    EXPECT_EQ(e[6].label, "");  // a trace written without a port's label
    EXPECT_EQ(e[6].byte, 0x0D);
    EXPECT_EQ(e[7].kind, EventKind::lost_ring);
    // A lost byte is written in hex alone, with no character after it: 78 is 'x'.
    EXPECT_EQ(e[7].byte, 'x');
    EXPECT_EQ(e[8].kind, EventKind::lost_line);
    EXPECT_EQ(e[9].text, "trellmod: cannot open /dev/ttyS9");
    EXPECT_EQ(e[10].time, 12'416'717'000);
    EXPECT_EQ(e[11].kind, EventKind::lost_uart);
    EXPECT_EQ(e[11].byte, 'y');
    // Each label is listed once, com1 before the empty one although the empty one would sort
    // first.
    EXPECT_EQ(trace.value().labels(), (std::vector<std::string>{"com1", ""}));
}

TEST(TraceReader, RefusesWhatIsNoTraceOfThisFormatWithTheLineAtFault) {
    struct Case {
        std::string text;
        std::string message;  // after "t.trace:"
    };
    // A std::string, since two C strings cannot be joined with +.
    const std::string h = header;
    // The number opening each message is the line at fault: 1 for a bad first line, 2 for the
    // first event, 3 where the second event is cut off before its newline or is earlier than the
    // first. Near misses count too: a time without six decimals, and hex in small letters.
    const Case cases[] = {
        {"", "1: the file is empty"},
        {"    0.000000 com1 cts 1\n", "1: a trace from an older trellmod"},
        {"# trellmod trace 1\n", "1: a trace of format 1, which this program cannot read"},
        {"hello\n", "1: not a trace"},
        {h + "    0.000000 com1 cts 1\n    0.1000", "3: the trace is cut short"},
        {h + "    0.1 com1 open\n", "2: an event begins with its time"},
        {h + "    x.000000 com1 open\n", "2: an event begins with its time"},
        {h + "    0.200000 com1 open\n    0.100000 com1 close\n", "3: the time goes back"},
        {h + "    0.000000 com1 hello 1\n", "2: no event is called \"hello\""},
        {h + "    0.000000 com1\n", "2: no event is called \"\""},
        {h + "    0.000000 com1 tx 4G\n", "2: a byte must be two hex digits"},
        {h + "    0.000000 com1 tx 41 'B'\n", "2: the character shown does not match"},
        {h + "    0.000000 com1 rx 0d\n", "2: a byte must be two hex digits"},
        {h + "    0.000000 com1 dtr 2\n", "2: \"dtr\" is followed by 0 or 1 alone"},
        {h + "    0.000000 com1 dcd 1 1\n", "2: \"dcd\" is followed by 0 or 1 alone"},
        {h + "    0.000000 com1 format fast 8N1\n", "2: a format is a speed"},
        {h + "    0.000000 com1 open now\n", "2: \"open\" takes nothing after it"},
        {h + "    0.000000 com1 lost ring\n", "2: \"lost\" is followed by"},
    };
    for (const Case& c : cases) {
        const base::Result<timeline::Trace> trace = timeline::parse_trace(c.text, "t.trace");
        // A text wrongly accepted ends the test here, as there is no refusal to compare.
        ASSERT_FALSE(trace.ok()) << c.text;
        // Searching from position 0 backwards can match only at the very start, so the expected
        // text is a prefix: the file's name, the line number and the first words must agree, and
        // the message may go on after them.
        EXPECT_EQ(trace.error().rfind("t.trace:" + c.message, 0), 0u)
            << c.text << "\n-> " << trace.error();
    }
}

}  // namespace
