// A serial port on a network serial server (ser2net and the like) reached by Telnet with the
// COM-PORT-OPTION of RFC 2217. DTR and RTS changes go to the server as SET-CONTROL commands,
// whose acknowledgements are checked; the server's NOTIFY-MODEMSTATE messages bring CTS, DSR,
// RI and DCD (RFC 2217's modem-state bits are the MSR's own). Data bytes 0xFF are doubled both
// ways, as Telnet's IAC escape requires. A closed connection is a lost carrier, as on tcp:.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/line.h"
#include "lines/com_port_option.h"
#include "lines/tcp_line.h"
#include "lines/telnet_reader.h"

namespace lines {

// Acquiring connects and offers the COM-PORT-OPTION; a server that refuses it is no serial
// server, and what the port sends before it is opened reaches no UART. Opening hands the line
// to the port: from then on DTR and RTS changes go to the server and what the port sends
// reaches the UART (already during the negotiation, when the line was not acquired first).
class Rfc2217Line final : public NetworkLine {
  public:
    Rfc2217Line(std::string host, std::string port, std::string line);
    ~Rfc2217Line() override;

    bool transmit(std::uint8_t byte) override;
    void set_control(std::uint8_t mcr_lines) override;
    void poll() override;

    bool com_port_agreed() const { return com_port_agreed_; }
    // SET-CONTROL values the server has acknowledged as carried out, in order.
    const std::vector<std::uint8_t>& acknowledged_controls() const { return acknowledged_; }

  private:
    base::Status take_hold() override;
    void shut_down() final;
    // One side's view of a Telnet option (RFC 1143's rules, without queueing: this side never
    // changes its mind while a request is out).
    struct OptionState {
        bool enabled = false;
        bool asked = false;
    };

    void receive(std::uint8_t byte);
    void option_command(std::uint8_t command, std::uint8_t option);
    void subnegotiation(const std::vector<std::uint8_t>& message);
    void send_command(std::uint8_t command, std::uint8_t option);
    void send_com_port(std::uint8_t command, std::uint8_t value);
    void send_control_change(std::uint8_t mcr_lines, bool all);
    void queue(std::uint8_t byte) { output_.push_back(byte); }
    void flush_output();
    void lose_connection();

    std::deque<std::uint8_t> output_;  // bytes on their way to the server, already escaped
    TelnetReader reader_;

    // Telnet options: those this side performs (WILL) and those the server performs (DO).
    std::array<OptionState, 256> ours_{};
    std::array<OptionState, 256> theirs_{};
    bool com_port_agreed_ = false;
    bool com_port_refused_ = false;
    bool binary_out_ = false;  // we send in binary
    bool binary_in_ = false;   // the server sends in binary

    std::uint8_t control_ = 0;
    std::uint8_t control_sent_ = 0;
    bool control_sent_valid_ = false;
    std::deque<std::uint8_t> awaiting_ack_;
    std::vector<std::uint8_t> acknowledged_;
    bool negotiating_ = false;  // acquire() waits for the answer to its offer
};

}  // namespace lines
