/*
 * Runs an RFC 2217 client line against a peer on the loopback interface and checks the exact bytes
 * that cross. The fixture plays the server by hand: a thread answers the line's opening offer with
 * a prepared reply, and from then on the test sends and reads raw bytes itself. What the line
 * makes of them ends up in a recorder, as data or as modem status. The final test puts the
 * program's own server code at the far end, so the two halves of the protocol are checked against
 * each other.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <string>
#include <thread>

#include "base/clock.h"
#include "lines/rfc2217_line.h"
#include "lines/rfc2217_server.h"
#include "platform/uart_regs.h"
#include "support/line_recorder.h"
#include "support/loopback_server.h"
#include "support/status_assert.h"

namespace {

using test_support::LineRecorder;
using test_support::LoopbackServer;

std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (int v : values)
        text.push_back(static_cast<char>(v));
    return text;
}

constexpr int IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254;
constexpr int COM_PORT = 44, BINARY = 0, SGA = 3;

// A COM-PORT subnegotiation with one value: sb(5, 8) gives the seven bytes 255 250 44 5 8 255 240.
// The value goes in as it is, so 255 can't be passed here; it would need doubling, as in the mask
// that the first test writes out.
std::string sb(int command, int value) {
    return bytes({IAC, SB, COM_PORT, command, value, IAC, SE});
}

// What a server that takes everything answers to the line's offer.
const std::string agreeing =
    bytes({IAC, DO, COM_PORT, IAC, DO, BINARY, IAC, DO, SGA, IAC, WILL, BINARY, IAC, WILL, SGA});

class Rfc2217LineTest : public ::testing::Test {
  protected:
    // Opens the line while a server thread answers its offer with `reply`; returns open()'s
    // result and leaves what the line sent first in `offer`.
    std::string open_with(const std::string& reply) {
        // open() waits for the server's answers, so the far end needs a thread of its own. Reading
        // stops at DO SGA, so offer holds that request and whatever came before it.
        std::thread answer([&] {
            if (!server.accept_peer()) return;
            offer = server.receive_until(bytes({IAC, DO, SGA}));
            server.send(reply);
        });
        const std::string error = line.open().error();
        // The thread writes offer, so it may be read only after the join.
        answer.join();
        return error;
    }

    void take_in() { test_support::take_in(line); }

    LoopbackServer server;
    base::Clock clock{base::ClockMode::virtual_time};
    LineRecorder recorder;
    lines::Rfc2217Line line{"127.0.0.1", server.port(), "rfc2217:127.0.0.1:" + server.port()};
    std::string offer;

    void SetUp() override { line.attach(recorder, clock); }
};

TEST_F(Rfc2217LineTest, OffersTheComPortOptionAndSetsTheModemStateMask) {
    ASSERT_EQ(open_with(agreeing), "");
    EXPECT_NE(offer.find(bytes({IAC, WILL, COM_PORT})), std::string::npos);
    EXPECT_NE(offer.find(bytes({IAC, WILL, BINARY})), std::string::npos);
    EXPECT_NE(offer.find(bytes({IAC, DO, BINARY})), std::string::npos);
    EXPECT_TRUE(line.com_port_agreed());
    // The mask 0xFF is itself an IAC byte and goes doubled.
    const std::string mask = bytes({IAC, SB, COM_PORT, 11, IAC, IAC, IAC, SE});
    EXPECT_NE(server.receive_until(mask).find(mask), std::string::npos);
}

TEST_F(Rfc2217LineTest, DtrAndRtsChangesGoAsSetControlAndAcknowledgementsAreKept) {
    ASSERT_EQ(open_with(agreeing), "");
    server.receive_until(sb(10, 0));  // the masks

    line.set_control(uart::mcr_bits::rts);  // the reset cycle's DTR drop
    line.set_control(uart::mcr_bits::dtr | uart::mcr_bits::rts);
    line.set_control(uart::mcr_bits::dtr | uart::mcr_bits::rts);  // no change: nothing sent
    // The first call sends both lines, DTR off as 9 and RTS on as 11. The second changes DTR
    // alone, which gives 8, and the third adds nothing.
    const std::string expected = sb(5, 9) + sb(5, 11) + sb(5, 8);
    // Asks for one byte more than expected, so that a command sent for the unchanged state would
    // show up in the comparison.
    EXPECT_EQ(server.receive(expected.size() + 1, 300), expected);

    // An acknowledgement carries the command number plus 100: 5 comes back as 105 with the same
    // value.
    server.send(sb(105, 9) + sb(105, 11) + sb(105, 8));
    take_in();
    EXPECT_EQ(line.acknowledged_controls(), (std::vector<std::uint8_t>{9, 11, 8}));
}

TEST_F(Rfc2217LineTest, DataCrossesWithIacDoubledAndModemStateBecomesMsrLines) {
    ASSERT_EQ(open_with(agreeing), "");
    server.receive_until(sb(10, 0));

    for (int byte : {0x41, 0xFF, 0x0D, 0x00})
        ASSERT_TRUE(line.transmit(byte));
    // Four bytes become five, since only 0xFF is doubled. In binary mode the CR and the 0 after it
    // cross as they are.
    EXPECT_EQ(server.receive(5), bytes({'A', IAC, IAC, '\r', 0x00}));

    // CTS and DSR on, carrier off, with the delta bits that the line must not pass on.
    server.send(bytes({'O', 'K', IAC, IAC, '\r'}) + sb(107, 0x38) + bytes({'\n'}));
    take_in();
    // The doubled IAC arrives as one 0xFF, and the modem-state message between CR and LF leaves no
    // trace in the data.
    EXPECT_EQ(recorder.received, bytes({'O', 'K', 0xFF, '\r', '\n'}));
    ASSERT_FALSE(recorder.statuses.empty());
    EXPECT_EQ(recorder.statuses.back(), uart::msr_bits::cts | uart::msr_bits::dsr);
}

TEST_F(Rfc2217LineTest, WithoutBinaryModeCarriageReturnTravelsAsCrNul) {
    const std::string no_binary = bytes({IAC, DO, COM_PORT, IAC, DONT, BINARY, IAC, WONT, BINARY});
    ASSERT_EQ(open_with(no_binary), "");
    server.receive_until(sb(10, 0));
    ASSERT_TRUE(line.transmit('\r'));
    EXPECT_EQ(server.receive(2), bytes({'\r', 0}));
    // Inbound, the NUL after CR is padding and is removed; the LF that follows is data and stays.
    server.send(bytes({'\r', 0, '\n'}));
    take_in();
    EXPECT_EQ(recorder.received, "\r\n");
}

TEST_F(Rfc2217LineTest, RefusesOptionsItDoesNotSpeak) {
    // ser2net offers to echo; an echoing server would send the modem's echo back twice over.
    constexpr int ECHO = 1, TERMINAL_TYPE = 24;
    ASSERT_EQ(open_with(agreeing + bytes({IAC, WILL, ECHO, IAC, DO, TERMINAL_TYPE})), "");
    // The refusals come back in the order of the requests, so once the one for TERMINAL_TYPE is
    // here, the answer to ECHO is in the string as well.
    const std::string answers = server.receive_until(bytes({IAC, WONT, TERMINAL_TYPE}));
    EXPECT_NE(answers.find(bytes({IAC, DONT, ECHO})), std::string::npos);
    EXPECT_NE(answers.find(bytes({IAC, WONT, TERMINAL_TYPE})), std::string::npos);
    EXPECT_EQ(answers.find(bytes({IAC, DO, ECHO})), std::string::npos);
}

TEST_F(Rfc2217LineTest, ServerThatRefusesTheOptionIsAnError) {
    const std::string error = open_with(bytes({IAC, DONT, COM_PORT}));
    EXPECT_NE(error.find("rfc2217:127.0.0.1:" + server.port()), std::string::npos) << error;
    EXPECT_NE(error.find("refused the COM-PORT option"), std::string::npos) << error;
    EXPECT_LT(line.poll_fd(), 0) << "a refused line must not stay connected";
}

TEST_F(Rfc2217LineTest, ServerThatHangsUpAtOnceIsAnErrorAndNoLostCarrier) {
    std::thread hang_up([&] {
        if (server.accept_peer()) server.close_peer();
    });
    testing::internal::CaptureStderr();
    const std::string error = line.open().error();
    hang_up.join();
    // close() is inside the capture because a loss during the run is reported there; a line that
    // did not finish opening must not report one.
    line.close();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("closed the connection at once"), std::string::npos) << error;
    EXPECT_EQ(said.find("during the run"), std::string::npos) << said;
}

TEST_F(Rfc2217LineTest, ClosedConnectionDropsTheCarrier) {
    ASSERT_EQ(open_with(agreeing), "");
    server.close_peer();
    take_in();
    EXPECT_TRUE(line.lost());
    ASSERT_FALSE(recorder.statuses.empty());
    EXPECT_EQ(recorder.statuses.back() & uart::msr_bits::dcd, 0);
    EXPECT_TRUE(line.transmit('A')) << "bytes to a lost line are dropped, not held";
    testing::internal::CaptureStderr();
    line.close();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("connection was closed"),
              std::string::npos);
}

// trellmod-modem's server side against the client line: the client's DTR and RTS changes come
// out as control events and are acknowledged; the server's data and modem state come back.
TEST(Rfc2217Server, ServesTheClientLine) {
    LoopbackServer listener;
    base::Clock clock{base::ClockMode::virtual_time};
    LineRecorder recorder;
    lines::Rfc2217Line line{"127.0.0.1", listener.port(), "rfc2217:127.0.0.1:" + listener.port()};
    line.attach(recorder, clock);

    lines::Rfc2217Server server;
    std::string data;
    std::vector<std::uint8_t> controls;
    server.on_data = [&](std::uint8_t byte) { data.push_back(static_cast<char>(byte)); };
    server.on_control = [&](std::uint8_t lines) { controls.push_back(lines); };
    // The state is set before any client is there. It must survive reset() and wait for the
    // client's mask; data serves as the output here, so an early message would spoil the
    // comparison of data further down.
    server.modem_state(uart::msr_bits::cts | uart::msr_bits::dsr, data);
    server.reset();

    std::atomic<bool> done{false};
    std::thread serve([&] {
        if (!listener.accept_peer()) return;
        while (!done) {
            pollfd ready{listener.peer(), POLLIN, 0};
            if (::poll(&ready, 1, 10) != 1) continue;
            std::uint8_t buffer[256];
            const ssize_t count = ::recv(listener.peer(), buffer, sizeof buffer, 0);
            if (count <= 0) break;
            std::string reply;
            server.receive(buffer, static_cast<std::size_t>(count), reply);
            listener.send(reply);
        }
    });
    ASSERT_TRUE(test_support::succeeded(line.open()));
    EXPECT_TRUE(line.com_port_agreed());
    line.set_control(uart::mcr_bits::rts);
    line.set_control(uart::mcr_bits::dtr | uart::mcr_bits::rts);
    for (int byte : {0x41, 0xFF, 0x0D})
        line.transmit(static_cast<std::uint8_t>(byte));
    // Runs the client until the three acknowledgements are in: 9 and 11 from the first
    // set_control(), 8 from the second. The 50 rounds of 20 ms bound the wait to about a second.
    for (int i = 0; i < 50 && line.acknowledged_controls().size() < 3; ++i) {
        pollfd ready{line.poll_fd(), POLLIN, 0};
        ::poll(&ready, 1, 20);
        line.poll();
    }
    done = true;
    // The thread writes controls and data, so they are compared only after it has ended.
    serve.join();
    EXPECT_EQ(line.acknowledged_controls(), (std::vector<std::uint8_t>{9, 11, 8}));
    // An event carries the state of both lines together. DTR off at the start gives no event of
    // its own, so three commands make two events.
    EXPECT_EQ(controls, (std::vector<std::uint8_t>{uart::mcr_bits::rts,
                                                   uart::mcr_bits::dtr | uart::mcr_bits::rts}));
    EXPECT_EQ(data, bytes({0x41, 0xFF, 0x0D}));
    // The state told when the client set its mask: CTS and DSR on, no carrier.
    ASSERT_FALSE(recorder.statuses.empty());
    EXPECT_EQ(recorder.statuses.back(), uart::msr_bits::cts | uart::msr_bits::dsr);

    std::string out;
    // Both calls append to out: first the doubled 0xFF, then the message. 0xB0 is CTS 0x10, DSR
    // 0x20 and DCD 0x80.
    server.send_data(0xFF, out);
    server.modem_state(uart::msr_bits::cts | uart::msr_bits::dsr | uart::msr_bits::dcd, out);
    EXPECT_EQ(out, bytes({IAC, IAC}) + sb(107, 0xB0 | 0x08)) << "DCD on, with its delta bit";
}

}  // namespace
