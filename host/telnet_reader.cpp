/*
 * Splits a telnet byte stream into events, one byte per feed() call: a data byte, an option
 * command or the end of a subnegotiation, with an empty Event for a byte that yields nothing by
 * itself. The state lives in members between calls, so a sequence may be cut anywhere between two
 * reads. The bytes of a subnegotiation gather in m_subneg and stay there after its event, until
 * the next one begins or reset() clears them.
 */
#include "host/telnet_reader.h"

#include "host/com_port_option.h"

namespace host {

namespace {

// Longer than any COM-PORT-OPTION command; the rest of a longer one is not kept.
constexpr std::size_t max_subnegotiation = 64;

}  // namespace

void TelnetReader::reset() {
    m_state = State::data;
    m_command = 0;
    m_subneg.clear();
    m_last_was_cr = false;
}

void TelnetReader::keep_in_subnegotiation(std::uint8_t byte) {
    if (m_subneg.size() < max_subnegotiation) {
        m_subneg.push_back(byte);
    }
}

TelnetReader::Event TelnetReader::feed(std::uint8_t byte, bool binary) {
    using Kind = Event::Kind;
    switch (m_state) {
        case State::data: {
            if (byte == telnet::iac) {
                m_state = State::iac;
                return {};
            }
            // Outside binary mode CR NUL stands for a bare CR, so the NUL is dropped. It also
            // clears the flag, so in CR NUL NUL the second NUL is data.
            const bool telnet_nul = byte == ascii::nul && m_last_was_cr && !binary;
            m_last_was_cr = byte == ascii::cr;
            return telnet_nul ? Event{} : Event{Kind::data, byte, 0};
        }
        case State::iac:
            m_state = State::data;
            if (byte == telnet::iac) {
                m_last_was_cr = false;
                return {Kind::data, byte, 0};
            }
            // The four verbs have consecutive codes, 251 to 254. The verb waits in m_command for
            // the option byte that completes it.
            if (byte >= telnet::will && byte <= telnet::dont) {
                m_command = byte;
                m_state = State::option;
            } else if (byte == telnet::sb) {
                m_subneg.clear();
                m_state = State::subneg;
            }
            // Other commands (NOP, GA, ...) carry nothing for a serial line.
            return {};
        case State::option:
            m_state = State::data;
            return {Kind::option, byte, m_command};
        case State::subneg:
            if (byte == telnet::iac) {
                m_state = State::subneg_iac;
            } else {
                keep_in_subnegotiation(byte);
            }
            return {};
        case State::subneg_iac:
            if (byte == telnet::se) {
                m_state = State::data;
                return {Kind::subnegotiation, 0, 0};
            }
            if (byte == telnet::iac) {
                keep_in_subnegotiation(byte);  // an escaped 0xFF in the value
            }
            m_state = State::subneg;
            return {};
    }
    return {};
}

}  // namespace host
