// The modem dialogue: commands out byte by byte, and the drain that echoes what the modem
// sent and assembles its printable text into lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/com.h"
#include "setup/setup.h"
#include "support/com_bench.h"
#include "text/text_stream.h"

namespace {

using test_support::ComBench;
using test_support::str;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string text(const String255& s) {
    return std::string(s.chars, s.length);
}

// The port open as the setup opens it, the output stream on standard output, and the
// dialogue's lines in a known state.
struct DialogueBench : ComBench {
    DialogueBench() {
        open_com1();
        text_startup();
        last_response = str("before");
        current_line.clear();
    }

    // Lets the modem's bytes into the receive ring.
    void receive(const Bytes& data) {
        line().send(data);
        run_for(static_cast<base::Nanos>(data.size() + 2) * character_time());
    }

    std::string echoed() {
        text_shutdown();  // standard output is a file here: the close writes the buffer out
        return stdout_text;
    }
};

TEST(PollModemResponses, ByteSequences) {
    const std::string long_text(300, 'x');
    struct Case {
        const char* name;
        Bytes received;
        std::string last_response;
        std::string current_line;
        Bytes echoed;  // when it differs from what was received
    };
    const Case cases[] = {
        {"echo, then a result word", bytes("AT&f\r\r\nOK\r\n"), "OK", "", {}},
        {"empty lines close nothing", bytes("\r\n\r\n"), "before", "", {}},
        {"a lone character runs on into the next line", bytes("0\r\nOK\r\n"), "0OK", "", {}},
        {"carriage return alone closes nothing", bytes("AT\rOK\r"), "before", "ATOK", {}},
        {"a long line keeps its first 255 characters",
         bytes(long_text + "\n"),
         long_text.substr(0, 255),
         "",
         {}},
        {"other bytes are echoed but kept out of the line", Bytes{'O', 128, 'K', 10}, "OK", "", {}},
        {"control bytes are echoed", Bytes{'O', 'K', 7, 0, 31, 127, 254, 10}, "OK", "", {}},
        {"255 ends the drain unechoed", bytes("OK") + Bytes{255, '\r', '\n'}, "before", "OK",
         bytes("OK")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogueBench bench;
        bench.receive(c.received);
        poll_modem_responses();
        EXPECT_EQ(text(last_response), c.last_response);
        EXPECT_EQ(text(current_line), c.current_line);
        const Bytes expected_echo = c.echoed.empty() ? c.received : c.echoed;
        EXPECT_EQ(bench.echoed(), std::string(expected_echo.begin(), expected_echo.end()));
    }
}

TEST(PollModemResponses, TheDrainAfter255GoesOnWithTheNextCall) {
    DialogueBench bench;
    bench.receive(bytes("OK") + Bytes{255, '\r', '\n'});
    poll_modem_responses();
    poll_modem_responses();
    EXPECT_EQ(text(last_response), "OK");
    EXPECT_EQ(bench.echoed(), "OK\r\n");
}

TEST(PollModemResponses, AnEmptyRingChangesNothing) {
    DialogueBench bench;
    current_line = str("par");
    poll_modem_responses();
    EXPECT_EQ(text(last_response), "before");
    EXPECT_EQ(text(current_line), "par");
    EXPECT_EQ(bench.echoed(), "");
}

TEST(SendModemCommand, QueuesEveryByteAndReturnsOnceTheRingHasDrained) {
    const std::string longest(255, 'A');
    for (const std::string& command : {std::string("AT&f\r"), longest}) {
        DialogueBench bench;
        send_modem_command(str(command));
        EXPECT_EQ(com_tx_ring.count, 0);
        EXPECT_FALSE(com_tx_busy);
        bench.run_for(2 * bench.character_time());  // the last byte leaves the shift register
        EXPECT_EQ(bench.line().sent, bytes(command));
    }
}

TEST(SendModemCommand, EmptyCommandSendsNothingAndDoesNotWait) {
    DialogueBench bench;
    const base::Nanos start = bench.clock().now();
    send_modem_command(str(""));
    EXPECT_EQ(bench.clock().now(), start);
    bench.run_for(2 * bench.character_time());
    EXPECT_TRUE(bench.line().sent.empty());
}

}  // namespace
