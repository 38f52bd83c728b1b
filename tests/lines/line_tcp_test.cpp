/*
 * Checks the plain TCP line and the parsing of its address, with a server on the loopback
 * interface as the far end. Bytes must cross unchanged in both directions, and the modem lines are
 * made up: CTS and DSR stay on, while DCD stands for the connection. Opening needs no answer from
 * the far end, so a test can connect first and accept afterwards in the same thread.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "lines/line_factory.h"
#include "lines/tcp_line.h"
#include "platform/uart_regs.h"
#include "support/line_recorder.h"
#include "support/loopback_server.h"
#include "support/status_assert.h"

namespace {

using test_support::LineRecorder;
using test_support::LoopbackServer;

constexpr std::uint8_t stream_lines = uart::msr_bits::cts | uart::msr_bits::dsr;

TEST(HostPort, ParsesNamesAddressesAndRefusesTheRest) {
    const struct {
        const char* text;
        const char* host;
        const char* port;
    } good[] = {
        {"localhost:7000", "localhost", "7000"},
        {"127.0.0.1:23", "127.0.0.1", "23"},
        {"[::1]:65535", "::1", "65535"},
    };
    for (const auto& c : good) {
        const base::Result<lines::HostPort> parsed = lines::parse_host_port(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
        EXPECT_EQ(parsed.value().host, c.host);
        EXPECT_EQ(parsed.value().port, c.port);
    }
    // No port, no host, an empty port, a service name, and the two numbers just outside 1 to
    // 65535.
    for (const char* bad : {"localhost", ":23", "host:", "host:telnet", "host:0", "host:65536"}) {
        const base::Result<lines::HostPort> parsed = lines::parse_host_port(bad);
        EXPECT_FALSE(parsed.ok()) << bad;
        EXPECT_FALSE(parsed.error().empty()) << bad;
    }
}

TEST(TcpLineMaker, TheFactoryGivesANetworkLineItsAddress) {
    const lines::MadeLine made = lines::make_line("tcp:localhost:7000");
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_NE(made.value(), nullptr);
    // Without a colon the message quotes the whole text; with one it quotes only what follows,
    // which for "tcp:" is empty.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"tcp", "\"tcp\" is no tcp:HOST:PORT"},
        {"tcp:", "\"\" is no HOST:PORT"},
        {"tcp:localhost", "\"localhost\" is no HOST:PORT"},
        {"rfc2217", "\"rfc2217\" is no rfc2217:HOST:PORT"},
        {"rfc2217:h:x", "\"x\" in h:x is no port number"},
    };
    for (const auto& [text, error] : refused) {
        const lines::MadeLine line = lines::make_line(text);
        EXPECT_FALSE(line.ok()) << text;
        EXPECT_EQ(line.error(), error) << text;
    }
}

class TcpLineTest : public ::testing::Test {
  protected:
    void SetUp() override { line.attach(recorder, clock); }

    void take_in() { test_support::take_in(line); }

    LoopbackServer server;
    base::Clock clock{base::ClockMode::virtual_time};
    LineRecorder recorder;
    lines::TcpLine line{"127.0.0.1", server.port(), "tcp:127.0.0.1:" + server.port()};
};

TEST_F(TcpLineTest, CarriesRawBytesWithCarrierWhileConnected) {
    EXPECT_EQ(line.initial_status(), stream_lines | uart::msr_bits::dcd);
    ASSERT_TRUE(test_support::succeeded(line.open()));
    ASSERT_TRUE(server.accept_peer());
    // Ends in 0xFF and 0, the bytes that a Telnet layer or C string handling would change.
    const std::string out = std::string("AT&f\r\xff", 6) + '\0';
    for (char c : out)
        ASSERT_TRUE(line.transmit(static_cast<std::uint8_t>(c)));
    // One byte more is asked for than was sent, so an added byte would be seen.
    EXPECT_EQ(server.receive(out.size() + 1, 300), out) << "raw: nothing escaped or added";

    const std::string in = std::string("\r\nOK\r\n\xff", 7) + '\0';
    server.send(in);
    take_in();
    EXPECT_EQ(recorder.received, in);
    // initial_status() already told DCD on, so connecting is no change to report.
    EXPECT_TRUE(recorder.statuses.empty());
}

TEST_F(TcpLineTest, ClosedConnectionIsCarrierLossAndTheRunGoesOn) {
    ASSERT_TRUE(test_support::succeeded(line.open()));
    ASSERT_TRUE(server.accept_peer());
    server.close_peer();
    take_in();
    EXPECT_TRUE(line.lost());
    // Exactly one status: the loss is told once, as the change from DCD on to DCD off.
    ASSERT_EQ(recorder.statuses.size(), 1u);
    EXPECT_EQ(recorder.statuses.back(), stream_lines) << "DCD drops, CTS and DSR stay";
    EXPECT_TRUE(line.transmit('A'));
    testing::internal::CaptureStderr();
    line.close();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("connection was closed"),
              std::string::npos);
}

TEST_F(TcpLineTest, AnAcquiredConnectionReachesThePortWhenOpened) {
    // acquire() makes the connection but leaves the port shut: poll_fd() stays negative until
    // open(). What the server sends in between waits and is delivered after open().
    ASSERT_TRUE(test_support::succeeded(line.acquire()));
    ASSERT_TRUE(server.accept_peer(0)) << "not connected before the program ran";
    EXPECT_LT(line.poll_fd(), 0) << "the port is not open yet";
    server.send("\r\nOK\r\n");
    ASSERT_TRUE(test_support::succeeded(line.open()));
    take_in();
    EXPECT_EQ(recorder.received, "\r\nOK\r\n");
}

TEST(TcpLineErrors, RefusedConnectionNamesTheLineAndTheCause) {
    std::string port;
    {
        // The end of this block closes the listening port; its number lives on in the outer
        // string.
        LoopbackServer gone;  // a port that was free a moment ago and has nobody now
        port = gone.port();
    }
    lines::TcpLine line("127.0.0.1", port, "tcp:127.0.0.1:" + port);
    base::Clock clock{base::ClockMode::virtual_time};
    LineRecorder recorder;
    line.attach(recorder, clock);
    // The error must name both the line and the cause, and no descriptor may stay behind.
    const std::string error = line.open().error();
    EXPECT_NE(error.find("tcp:127.0.0.1:" + port), std::string::npos) << error;
    EXPECT_NE(error.find("connection refused"), std::string::npos) << error;
    EXPECT_LT(line.poll_fd(), 0);
}

}  // namespace
