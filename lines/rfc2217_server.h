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

#include "lines/telnet_reader.h"

namespace lines {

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

    bool com_port_agreed() const { return com_port_; }
    std::uint8_t control() const { return control_; }

  private:
    void option_command(std::uint8_t command, std::uint8_t option, std::string& reply);
    void subnegotiation(const std::vector<std::uint8_t>& message, std::string& reply);
    void set_control(std::uint8_t value, std::string& reply);
    void notify(std::string& out);

    TelnetReader reader_;
    std::array<bool, 256> we_do_{};    // options the client performs with our consent
    std::array<bool, 256> we_will_{};  // options we perform
    bool com_port_ = false;
    std::uint8_t control_ = 0;
    std::uint8_t modemstate_mask_ = 0;
    std::uint8_t lines_ = 0;
    std::uint8_t lines_told_ = 0;
};

}  // namespace lines
