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

// The launcher's maker for "tcp:HOST:PORT".
MadeLine make_tcp_line(const std::string& text);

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

class TcpLine : public LineBase {
  public:
    // host and port as parse_host_port gives them; `line` is the text the user gave.
    TcpLine(std::string host, std::string port, std::string line);
    ~TcpLine() override;

    // Connects; open() then lets what the far end sends reach the port.
    base::Status acquire() override;
    base::Status open() override;
    void close() override { shut_down(); }
    bool transmit(std::uint8_t byte) override;
    void set_control(std::uint8_t /*mcr_lines*/) override {}
    int poll_fd() const override { return handed_over_ && takes_bytes() ? connection_.fd() : -1; }
    void poll() override;
    std::uint8_t initial_status() const override;

    bool lost() const override { return lost_; }

  private:
    // Gives back what the line holds; also run by the destructor.
    void shut_down();
    void lose_connection();

    std::string host_;
    std::string port_;
    std::string line_;
    TcpConnection connection_;
    bool handed_over_ = false;  // the program has touched the port
    bool lost_ = false;
};

}  // namespace lines
