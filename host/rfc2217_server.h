// The server side of Telnet's COM-PORT-OPTION (RFC 2217), as a network serial server speaks
// it: trellmod-modem --listen=... --rfc2217 serves the simulated modem this way, so that a
// client's DTR and RTS changes reach the modem and are acknowledged, and the modem's CTS, DSR,
// RI and DCD go back as NOTIFY-MODEMSTATE. It only turns bytes into events and events into
// bytes; the caller owns the socket.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/telnet_reader.h"

namespace host {

class Rfc2217Server {
  public:
    // A data byte from the client, unescaped.
    std::function<void(std::uint8_t)> on_data;
    // The client changed DTR or RTS: the lines now, as mcr_bits values.
    std::function<void(std::uint8_t mcr_lines)> on_control;

    // A new connection: DTR and RTS on, as when a client opens a port. Forgets the options.
    void reset();

    // Takes bytes from the client; what must go back (answers and acknowledgements) is
    // appended to reply.
    void receive(const std::uint8_t* data, std::size_t count, std::string& reply);

    // A data byte for the client, escaped as Telnet needs, appended to out.
    void send_data(std::uint8_t byte, std::string& out) const;

    // The modem's lines (msr_bits values) changed: the notification, when the client asked
    // for one, is appended to out.
    void modem_state(std::uint8_t msr_lines, std::string& out);

    bool com_port_agreed() const { return m_com_port; }
    std::uint8_t control() const { return m_control; }

  private:
    void option_command(std::uint8_t command, std::uint8_t option, std::string& reply);
    void subnegotiation(const std::vector<std::uint8_t>& message, std::string& reply);
    void set_control(std::uint8_t value, std::string& reply);
    void notify(std::string& out);

    TelnetReader m_reader;
    std::array<bool, 256> m_we_do{};    // options the client performs with our consent
    std::array<bool, 256> m_we_will{};  // options we perform
    bool m_com_port = false;
    std::uint8_t m_control = 0;
    std::uint8_t m_modemstate_mask = 0;
    std::uint8_t m_lines = 0;
    std::uint8_t m_lines_told = 0;
};

}  // namespace host
