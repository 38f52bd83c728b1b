// A raw TCP byte stream as the far end of a serial port: an emulator's null-modem port, a modem
// emulator, trellmod-modem --listen. A stream has no modem-control lines: CTS and DSR read on,
// DCD on while the connection stands; DTR and RTS changes go nowhere. A connection closed by the
// far end is a lost carrier: DCD drops, what the program sends is dropped, and the program goes
// on to its own ending. The connection is made when the line is acquired, before the program
// runs, or else when the program first touches the port.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "lines/line_base.h"

namespace lines {

struct HostPort {
    std::string host;
    std::string port;
};

// "HOST:PORT" or "[IPV6]:PORT"; a failure when the text is neither.
base::Result<HostPort> parse_host_port(const std::string& text);

// The factory's maker for a line whose scheme is followed by HOST:PORT ("tcp:HOST:PORT"):
// the factory has matched the scheme, so what follows its colon is the address.
template <typename Line>
MadeLine make_host_port_line(const std::string& text) {
    base::Result<HostPort> address = parse_host_port(text.substr(text.find(':') + 1));
    if (!address.ok()) {
        return address.failure();
    }
    return std::make_unique<Line>(address.value().host, address.value().port, text);
}

// A connected, non-blocking TCP socket with the messages a user needs when connecting fails.
class TcpConnection {
  public:
    TcpConnection() = default;
    ~TcpConnection() { disconnect(); }
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Connects within a few seconds. `line` names the line in messages ("tcp:host:7000").
    base::Status connect(const std::string& host, const std::string& port, const std::string& line);
    void disconnect();
    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Sends what it can without blocking: the count sent (0 while the network holds it
    // back), or a failure when the connection is gone.
    base::Result<std::size_t> send_some(const std::uint8_t* data, std::size_t count);
    // Receives what is there: the count (0 for nothing yet), or a failure when the
    // connection is gone (closed by the far end or broken).
    base::Result<std::size_t> receive_some(std::uint8_t* data, std::size_t capacity);
    // Hands each byte that has come to take, at most `room` and a bounded amount per call so
    // that a flood can neither starve the program nor outrun its port; a failure when the
    // connection is gone.
    base::Status receive_available(std::size_t room, const std::function<void(std::uint8_t)>& take);

  private:
    int fd_ = -1;
};

// What a line over a TCP connection (tcp:, rfc2217:) holds: the address it connects to, the
// text the user gave (for its messages) and the connection. It starts with CTS, DSR and DCD
// on; a connection that is gone drops DCD.
class NetworkLine : public OutsideLine {
  protected:
    // host and port as parse_host_port gives them; `line` is the text the user gave.
    NetworkLine(std::string host, std::string port, std::string line);

    int held_fd() const final { return connection_.fd(); }
    // The connection is gone: it is closed and DCD drops. False when it was gone already.
    bool drop_connection();
    // Tells after the run that the connection was lost during it.
    void tell_connection_lost();

    const std::string host_;
    const std::string port_;
    const std::string line_;
    TcpConnection connection_;
};

// Acquiring connects; opening then lets what the far end sends reach the port.
class TcpLine final : public NetworkLine {
  public:
    TcpLine(std::string host, std::string port, std::string line);
    ~TcpLine() override;

    bool transmit(std::uint8_t byte) override;
    void set_control(std::uint8_t /*mcr_lines*/) override {}
    void poll() override;

  private:
    base::Status take_hold() override;
    void shut_down() final;
    void lose_connection();
};

}  // namespace lines
