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

#include "host/com_port_option.h"
#include "host/line_tcp.h"
#include "host/telnet_reader.h"
#include "platform/pc/clock.h"
#include "platform/pc/line.h"

namespace host {

// The launcher's maker for "rfc2217:HOST:PORT".
std::unique_ptr<pc::LineBackend> make_rfc2217_line(const std::string& text, std::string& error);

class Rfc2217Line : public pc::LineBackend {
  public:
    Rfc2217Line(std::string host, std::string port, std::string line);
    ~Rfc2217Line() override;

    void attach(pc::LineReceiver& receiver, pc::Clock& clock) override;
    // Connects and offers the COM-PORT-OPTION; a server that refuses it is no serial server.
    std::string open() override;
    void close() override { shut_down(); }
    bool transmit(std::uint8_t byte) override;
    void set_control(std::uint8_t mcr_lines) override;
    int poll_fd() const override { return m_connection.fd(); }
    void poll() override;
    std::uint8_t initial_status() const override { return m_status; }

    bool com_port_agreed() const { return m_com_port_agreed; }
    bool lost() const { return m_lost; }
    // SET-CONTROL values the server has acknowledged as carried out, in order.
    const std::vector<std::uint8_t>& acknowledged_controls() const { return m_acknowledged; }

  private:
    // Gives back what the line holds; also run by the destructor.
    void shut_down();
    // One side's view of a Telnet option (RFC 1143's rules, without queueing: this side never
    // changes its mind while a request is out).
    struct OptionState {
        bool enabled = false;
        bool asked = false;
    };

    std::string connect_and_negotiate();
    void receive(std::uint8_t byte);
    void option_command(std::uint8_t command, std::uint8_t option);
    void subnegotiation(const std::vector<std::uint8_t>& message);
    void send_command(std::uint8_t command, std::uint8_t option);
    void send_com_port(std::uint8_t command, std::uint8_t value);
    void send_control_change(std::uint8_t mcr_lines, bool all);
    void queue(std::uint8_t byte) { m_output.push_back(byte); }
    void flush_output();
    void report_status(std::uint8_t msr_lines);
    void lose_connection();

    std::string m_host;
    std::string m_port;
    std::string m_line;
    pc::LineReceiver* m_receiver = nullptr;
    TcpConnection m_connection;
    std::deque<std::uint8_t> m_output;  // bytes on their way to the server, already escaped
    TelnetReader m_reader;

    // Telnet options: those this side performs (WILL) and those the server performs (DO).
    std::array<OptionState, 256> m_ours{};
    std::array<OptionState, 256> m_theirs{};
    bool m_com_port_agreed = false;
    bool m_com_port_refused = false;
    bool m_binary_out = false;  // we send in binary
    bool m_binary_in = false;   // the server sends in binary

    std::uint8_t m_status;
    std::uint8_t m_control = 0;
    std::uint8_t m_control_sent = 0;
    bool m_control_sent_valid = false;
    std::deque<std::uint8_t> m_awaiting_ack;
    std::vector<std::uint8_t> m_acknowledged;
    bool m_lost = false;
    bool m_negotiating = false;  // open() waits for the answer to its offer
};

}  // namespace host
