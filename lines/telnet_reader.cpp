/*
 * A state machine takes one byte per feed() call and returns what that byte completes, or an event
 * of kind none. State, pending command and collected bytes stay in the members between calls, so a
 * sequence may be split anywhere across reads.
 */
#include "lines/telnet_reader.h"

#include "lines/com_port_option.h"

namespace lines {

namespace {

// Longer than any COM-PORT-OPTION command; the rest of a longer one is not kept.
constexpr std::size_t max_subnegotiation = 64;

}  // namespace

void TelnetReader::reset() {
    state_ = State::data;
    command_ = 0;
    subneg_.clear();
    last_was_cr_ = false;
}

void TelnetReader::keep_in_subnegotiation(std::uint8_t byte) {
    // Bytes past the limit are dropped, but feed() still follows the stream to its IAC SE.
    if (subneg_.size() < max_subnegotiation) {
        subneg_.push_back(byte);
    }
}

TelnetReader::Event TelnetReader::feed(std::uint8_t byte, bool binary) {
    using Kind = Event::Kind;
    switch (state_) {
        case State::data: {
            if (byte == telnet::iac) {
                state_ = State::iac;
                return {};
            }
            // Tested before last_was_cr_ is updated: of CR NUL NUL, only the first NUL is dropped.
            const bool telnet_nul = byte == ascii::nul && last_was_cr_ && !binary;
            last_was_cr_ = byte == ascii::cr;
            return telnet_nul ? Event{} : Event{Kind::data, byte, 0};
        }
        case State::iac:
            state_ = State::data;
            if (byte == telnet::iac) {
                last_was_cr_ = false;
                return {Kind::data, byte, 0};
            }
            // WILL, WONT, DO and DONT are the consecutive codes 251 to 254.
            if (byte >= telnet::will && byte <= telnet::dont) {
                command_ = byte;
                state_ = State::option;
            } else if (byte == telnet::sb) {
                subneg_.clear();
                state_ = State::subneg;
            }
            // Other commands (NOP, GA, ...) carry nothing for a serial line.
            return {};
        case State::option:
            state_ = State::data;
            return {Kind::option, byte, command_};
        case State::subneg:
            if (byte == telnet::iac) {
                state_ = State::subneg_iac;
            } else {
                keep_in_subnegotiation(byte);
            }
            return {};
        case State::subneg_iac:
            if (byte == telnet::se) {
                state_ = State::data;
                // The event carries no bytes: the caller reads subnegotiation() before the next
                // IAC SB clears it.
                return {Kind::subnegotiation, 0, 0};
            }
            if (byte == telnet::iac) {
                keep_in_subnegotiation(byte);  // an escaped 0xFF in the value
            }
            // After IAC, a byte other than SE or IAC is dropped and collecting goes on.
            state_ = State::subneg;
            return {};
    }
    return {};
}

}  // namespace lines
