// Telnet's command bytes and the COM-PORT-OPTION's commands and values (RFC 854, RFC 2217),
// shared by the client line and trellmod-modem's server side. RFC 2217's modem-state bits are
// the MSR's own (uart::msr_bits), so they need no names here.
#pragma once

#include <cstdint>

#include "platform/control_chars.h"

namespace lines {

// Outside binary mode a bare CR (ascii::cr) travels as CR NUL.
namespace telnet {
constexpr std::uint8_t iac = 255;
constexpr std::uint8_t dont = 254;
constexpr std::uint8_t do_ = 253;
constexpr std::uint8_t wont = 252;
constexpr std::uint8_t will = 251;
constexpr std::uint8_t sb = 250;  // subnegotiation begins
constexpr std::uint8_t se = 240;  // subnegotiation ends

constexpr std::uint8_t opt_binary = 0;
constexpr std::uint8_t opt_sga = 3;  // suppress go-ahead
constexpr std::uint8_t opt_com_port = 44;
}  // namespace telnet

namespace com_port {
// Client-to-server commands; the server answers each with the same code plus 100.
constexpr std::uint8_t signature = 0;
constexpr std::uint8_t set_baudrate = 1;
constexpr std::uint8_t set_datasize = 2;
constexpr std::uint8_t set_parity = 3;
constexpr std::uint8_t set_stopsize = 4;
constexpr std::uint8_t set_control = 5;
constexpr std::uint8_t notify_modemstate = 7;
constexpr std::uint8_t set_linestate_mask = 10;
constexpr std::uint8_t set_modemstate_mask = 11;
constexpr std::uint8_t purge_data = 12;
constexpr std::uint8_t server_offset = 100;

// SET-CONTROL values.
constexpr std::uint8_t flow_query = 0;
constexpr std::uint8_t flow_none = 1;
constexpr std::uint8_t dtr_query = 7;
constexpr std::uint8_t dtr_on = 8;
constexpr std::uint8_t dtr_off = 9;
constexpr std::uint8_t rts_query = 10;
constexpr std::uint8_t rts_on = 11;
constexpr std::uint8_t rts_off = 12;

// Answers to a query (value 0) of the line's settings.
constexpr std::uint32_t default_baudrate = 19200;
constexpr std::uint8_t datasize_8 = 8;
constexpr std::uint8_t parity_none = 1;
constexpr std::uint8_t stopsize_1 = 1;
}  // namespace com_port

}  // namespace lines
