// Reads a Telnet stream (RFC 854) byte by byte, for both ends of a COM-PORT-OPTION line: the
// client line and trellmod-modem's server side. It takes the escapes apart and says what each
// byte completes: a data byte, an option command (WILL, WONT, DO, DONT) or a subnegotiation.
// What to answer is the caller's affair.
#pragma once

#include <cstdint>
#include <vector>

namespace lines {

class TelnetReader {
  public:
    struct Event {
        enum class Kind { none, data, option, subnegotiation };
        Kind kind = Kind::none;
        std::uint8_t byte = 0;     // data: the byte; option: the option's number
        std::uint8_t command = 0;  // option: WILL, WONT, DO or DONT
    };

    // Takes the next byte. binary: the sender sends in binary mode, so the NUL after a CR is
    // data; outside it, "CR NUL" stands for a bare CR and the NUL is dropped.
    Event feed(std::uint8_t byte, bool binary);

    // The last complete subnegotiation, between IAC SB and IAC SE, unescaped; only its first
    // bytes are kept, which is all a serial line's commands need.
    const std::vector<std::uint8_t>& subnegotiation() const { return subneg_; }

    // A new connection: back to plain data.
    void reset();

  private:
    enum class State { data, iac, option, subneg, subneg_iac };

    void keep_in_subnegotiation(std::uint8_t byte);

    State state_ = State::data;
    std::uint8_t command_ = 0;
    std::vector<std::uint8_t> subneg_;
    bool last_was_cr_ = false;
};

}  // namespace lines
