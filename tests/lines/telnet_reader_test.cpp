/*
 * Feeds byte streams to a TelnetReader one byte at a time and compares the events that come back
 * with an expected text. read_all renders the events into one string, so a table row can state a
 * whole stream's outcome, the order of data and commands included. It makes a new reader per call,
 * so no half-read escape carries over from one stream to the next.
 */
#include "lines/telnet_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lines/com_port_option.h"

namespace {

using lines::TelnetReader;
namespace telnet = lines::telnet;

// What a stream reads as: data bytes as they are, "<C O>" for an option command, and
// "{...}" for a subnegotiation with its bytes as numbers.
std::string read_all(const std::vector<int>& stream, bool binary) {
    TelnetReader reader;
    std::string seen;
    for (int b : stream) {
        const TelnetReader::Event event = reader.feed(static_cast<std::uint8_t>(b), binary);
        switch (event.kind) {
            case TelnetReader::Event::Kind::data:
                seen += static_cast<char>(event.byte);
                break;
            case TelnetReader::Event::Kind::option:
                seen +=
                    "<" + std::to_string(event.command) + " " + std::to_string(event.byte) + ">";
                break;
            case TelnetReader::Event::Kind::subnegotiation:
                seen += "{";
                // The event itself carries no bytes here: they are fetched from the reader before
                // the next byte is fed.
                for (std::uint8_t v : reader.subnegotiation())
                    seen += std::to_string(v) + ",";
                seen += "}";
                break;
            case TelnetReader::Event::Kind::none:
                break;
        }
    }
    return seen;
}

TEST(TelnetReader, TakesTheEscapesApart) {
    constexpr int IAC = telnet::iac, SB = telnet::sb, SE = telnet::se;
    constexpr int NOP = 241;
    // Expected texts that hold a NUL are built with an explicit length, since a plain literal
    // would end at the NUL.
    const struct {
        const char* name;
        std::vector<int> stream;
        bool binary;
        std::string seen;
    } cases[] = {
        {"doubled IAC is one 0xFF", {'O', IAC, IAC, 'K'}, false, "O\xffK"},
        {"CR NUL is a bare CR", {'\r', 0, '\n'}, false, "\r\n"},
        {"in binary the NUL is data", {'\r', 0}, true, std::string("\r\0", 2)},
        {"a NUL not after CR is data", {'A', 0}, false, std::string("A\0", 2)},
        {"option command", {IAC, telnet::will, telnet::opt_com_port, 'x'}, false, "<251 44>x"},
        {"other commands carry nothing", {IAC, NOP, 'x'}, false, "x"},
        {"subnegotiation with an escaped 0xFF",
         {IAC, SB, telnet::opt_com_port, 11, IAC, IAC, IAC, SE, 'x'},
         false,
         "{44,11,255,}x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_all(c.stream, c.binary), c.seen) << c.name;
    }
}

TEST(TelnetReader, KeepsOnlyTheHeadOfAnOverlongSubnegotiation) {
    std::vector<int> stream = {telnet::iac, telnet::sb};
    stream.insert(stream.end(), 1000, 7);
    stream.insert(stream.end(), {telnet::iac, telnet::se, 'x'});
    const std::string seen = read_all(stream, false);
    ASSERT_EQ(seen.back(), 'x') << "the stream must go on after it";
    // A kept 7 renders as "7,", two characters, so keeping the whole run would give at least 2000;
    // a shorter text proves that bytes were dropped.
    EXPECT_LT(seen.size(), 1000u * 2) << "kept every byte of it";
}

}  // namespace
