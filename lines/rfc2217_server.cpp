/*
 * Plays the server's end of a Telnet COM-PORT session for a simulated modem, without touching a
 * socket: the caller passes in received bytes and sends whatever is appended to the reply string.
 * receive() sorts the stream into data for on_data, option requests and COM-PORT commands, and the
 * last of these may change DTR or RTS and so call on_control. In the other direction send_data()
 * escapes the modem's bytes and modem_state() reports its lines. COM-PORT commands and reports
 * have no effect until the client has offered that option, and reset() brings the session back to
 * that point.
 */
#include "lines/rfc2217_server.h"

#include "lines/com_port_option.h"
#include "platform/uart_regs.h"

namespace lines {

namespace {

constexpr char signature_text[] = "trellmod-modem";

// Options the client may perform, and those this side performs on request.
bool client_may(std::uint8_t option) {
    return option == telnet::opt_com_port || option == telnet::opt_binary ||
           option == telnet::opt_sga;
}

// COM-PORT is missing here because it is accepted only as the client's WILL; a client's DO
// COM-PORT is answered with WONT.
bool server_will(std::uint8_t option) {
    return option == telnet::opt_binary || option == telnet::opt_sga;
}

void put(std::string& out, std::uint8_t byte) {
    out.push_back(static_cast<char>(byte));
}

// IAC SB COM-PORT-OPTION command value... IAC SE, with 0xFF bytes in the value doubled.
void put_subnegotiation(std::string& out, std::uint8_t command, const std::uint8_t* value,
                        std::size_t length) {
    put(out, telnet::iac);
    put(out, telnet::sb);
    put(out, telnet::opt_com_port);
    put(out, command);
    // Only the value is doubled, as the framing bytes must stay single to be recognised: a mask of
    // 0xFF goes out as FF FF.
    for (std::size_t i = 0; i < length; ++i) {
        put(out, value[i]);
        if (value[i] == telnet::iac) {
            put(out, telnet::iac);
        }
    }
    put(out, telnet::iac);
    put(out, telnet::se);
}

void put_answer(std::string& out, std::uint8_t command, std::uint8_t value) {
    put_subnegotiation(out, command + com_port::server_offset, &value, 1);
}

}  // namespace

// DTR and RTS count as on from the start, so a client that first turns DTR on gets its answer but
// causes no on_control call. lines_ is kept, because the modem's state outlives the session, and
// the zero mask holds back reports until the client sets one.
void Rfc2217Server::reset() {
    reader_.reset();
    we_do_.fill(false);
    we_will_.fill(false);
    com_port_ = false;
    control_ = uart::mcr_bits::dtr | uart::mcr_bits::rts;
    modemstate_mask_ = 0;
    lines_told_ = lines_;
}

void Rfc2217Server::receive(const std::uint8_t* data, std::size_t count, std::string& reply) {
    for (std::size_t i = 0; i < count; ++i) {
        // The binary state is looked up for each byte, so an option agreed in the middle of a
        // buffer already applies to the bytes after it.
        const TelnetReader::Event event = reader_.feed(data[i], we_do_[telnet::opt_binary]);
        switch (event.kind) {
            case TelnetReader::Event::Kind::data:
                if (on_data) {
                    on_data(event.byte);
                }
                break;
            case TelnetReader::Event::Kind::option:
                option_command(event.command, event.byte, reply);
                break;
            case TelnetReader::Event::Kind::subnegotiation:
                subnegotiation(reader_.subnegotiation(), reply);
                break;
            case TelnetReader::Event::Kind::none:
                break;
        }
    }
}

void Rfc2217Server::option_command(std::uint8_t command, std::uint8_t option, std::string& reply) {
    // Answer only what changes a state, so that two sides never loop on each other.
    auto answer = [&reply, option](std::uint8_t verb) {
        put(reply, telnet::iac);
        put(reply, verb);
        put(reply, option);
    };
    switch (command) {
        case telnet::will:
            if (!client_may(option)) {
                // No state is kept for a refused option, so each new offer of it is refused again.
                answer(telnet::dont);
            } else if (!we_do_[option]) {
                we_do_[option] = true;
                answer(telnet::do_);
                if (option == telnet::opt_com_port) {
                    // Opens the way for subnegotiation() and notify(), which do nothing while this
                    // is false.
                    com_port_ = true;
                }
            }
            break;
        case telnet::wont:
            if (we_do_[option]) {
                we_do_[option] = false;
                answer(telnet::dont);
                if (option == telnet::opt_com_port) {
                    com_port_ = false;
                }
            }
            break;
        case telnet::do_:
            if (!server_will(option)) {
                answer(telnet::wont);
            } else if (!we_will_[option]) {
                we_will_[option] = true;
                answer(telnet::will);
            }
            break;
        case telnet::dont:
            if (we_will_[option]) {
                we_will_[option] = false;
                answer(telnet::wont);
            }
            break;
    }
}

void Rfc2217Server::subnegotiation(const std::vector<std::uint8_t>& message, std::string& reply) {
    if (message.size() < 2 || message[0] != telnet::opt_com_port || !com_port_) {
        return;
    }
    const std::uint8_t command = message[1];
    const std::uint8_t* value = message.data() + 2;
    const std::size_t length = message.size() - 2;
    // A command without a value is handled as if it carried 0, which the size, parity and stop-bit
    // cases below answer as a query.
    const std::uint8_t first = length > 0 ? value[0] : 0;
    switch (command) {
        // The length leaves out the string's closing NUL, so 14 characters are sent.
        case com_port::signature:
            put_subnegotiation(reply, command + com_port::server_offset,
                               reinterpret_cast<const std::uint8_t*>(signature_text),
                               sizeof signature_text - 1);
            break;
        case com_port::set_baudrate: {
            // The simulated modem takes any speed; a query (0) is told the usual one.
            std::uint8_t rate[4] = {0, 0, 0, 0};
            for (std::size_t i = 0; i < 4 && i < length; ++i) {
                rate[i] = value[i];
            }
            // Zero in all four bytes means a query. The default is then written with its highest
            // byte first, by shifts of 24, 16, 8 and 0. A client that sets 9600 sends 00 00 25 80,
            // which is not zero and is echoed unchanged.
            if ((rate[0] | rate[1] | rate[2] | rate[3]) == 0) {
                for (int i = 0; i < 4; ++i) {
                    rate[i] =
                        static_cast<std::uint8_t>(com_port::default_baudrate >> (8 * (3 - i)));
                }
            }
            put_subnegotiation(reply, command + com_port::server_offset, rate, sizeof rate);
            break;
        }
        case com_port::set_datasize:
            put_answer(reply, command, first == 0 ? com_port::datasize_8 : first);
            break;
        case com_port::set_parity:
            put_answer(reply, command, first == 0 ? com_port::parity_none : first);
            break;
        case com_port::set_stopsize:
            put_answer(reply, command, first == 0 ? com_port::stopsize_1 : first);
            break;
        case com_port::set_control:
            set_control(first, reply);
            break;
        case com_port::set_linestate_mask:
        case com_port::purge_data:
            put_answer(reply, command, first);
            break;
        case com_port::set_modemstate_mask:
            // Stored before the state is reported, since that report is already filtered by the
            // new mask: with DSR and CTS on (0x30) and a mask of 0xFF the client is told 0x30.
            modemstate_mask_ = first;
            put_answer(reply, command, first);
            // The client learns the present state at once, without delta bits.
            put_answer(reply, com_port::notify_modemstate, lines_ & modemstate_mask_);
            lines_told_ = lines_;
            break;
        default:
            break;  // suspend/resume and the like mean nothing to a simulated port
    }
}

// The answer carries the resulting state: a query is replaced by the matching on or off value, and
// a set command is echoed. The callback runs only if a line really changed, so repeating dtr_on is
// answered but not passed on.
void Rfc2217Server::set_control(std::uint8_t value, std::string& reply) {
    const std::uint8_t before = control_;
    switch (value) {
        case com_port::dtr_on:
            control_ |= uart::mcr_bits::dtr;
            break;
        case com_port::dtr_off:
            control_ &= ~uart::mcr_bits::dtr;
            break;
        case com_port::rts_on:
            control_ |= uart::mcr_bits::rts;
            break;
        case com_port::rts_off:
            control_ &= ~uart::mcr_bits::rts;
            break;
        case com_port::dtr_query:
            value = (control_ & uart::mcr_bits::dtr) ? com_port::dtr_on : com_port::dtr_off;
            break;
        case com_port::rts_query:
            value = (control_ & uart::mcr_bits::rts) ? com_port::rts_on : com_port::rts_off;
            break;
        default:
            // Flow control settings and queries: this port has none.
            value = com_port::flow_none;
            break;
    }
    put_answer(reply, com_port::set_control, value);
    if (control_ != before && on_control) {
        on_control(control_);
    }
}

// Doubles 0xFF in either mode, and follows CR with NUL unless this side has agreed to send in
// binary, where CR stands alone.
void Rfc2217Server::send_data(std::uint8_t byte, std::string& out) const {
    put(out, byte);
    if (byte == telnet::iac) {
        put(out, telnet::iac);
    } else if (byte == ascii::cr && !we_will_[telnet::opt_binary]) {
        put(out, ascii::nul);
    }
}

void Rfc2217Server::modem_state(std::uint8_t msr_lines, std::string& out) {
    // Kept even when no client has agreed to COM-PORT, so that the first report after the mask is
    // set gives the present lines.
    lines_ = msr_lines & uart::msr_bits::lines;
    notify(out);
}

// Works out the delta bits by comparing with what was last told. From 0x30 to 0xB0 the DCD bit
// changed, so with a full mask 0xB8 is sent.
void Rfc2217Server::notify(std::string& out) {
    if (!com_port_ || lines_ == lines_told_) {
        return;
    }
    const std::uint8_t changed = lines_ ^ lines_told_;
    std::uint8_t deltas = 0;
    if (changed & uart::msr_bits::cts) {
        deltas |= uart::msr_bits::dcts;
    }
    if (changed & uart::msr_bits::dsr) {
        deltas |= uart::msr_bits::ddsr;
    }
    // Only the end of a ring sets a delta bit, as in a UART's MSR: going from 0x30 to 0x70 sends
    // 0x70, and going back sends 0x34.
    if ((changed & uart::msr_bits::ri) && !(lines_ & uart::msr_bits::ri)) {
        deltas |= uart::msr_bits::teri;
    }
    if (changed & uart::msr_bits::dcd) {
        deltas |= uart::msr_bits::ddcd;
    }
    // Updated before the mask is applied, so a change the client did not want is not carried into
    // a later report.
    lines_told_ = lines_;
    const std::uint8_t state = (lines_ | deltas) & modemstate_mask_;
    // A state of 0 can still be news: with a mask of DCD alone (0x80), losing the carrier leaves
    // 0, and the second test makes sure it is sent.
    if (state != 0 || (changed & modemstate_mask_) != 0) {
        put_answer(out, com_port::notify_modemstate, state);
    }
}

}  // namespace lines
