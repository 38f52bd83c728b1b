/*
 * Carries a UART's bytes and its DTR and RTS changes over one Telnet connection, and turns the
 * server's modem-state reports into line status. take_hold() connects, offers the options and
 * waits for the answer on COM-PORT; after that poll() has to be called regularly, since it reads
 * the stream, passes the bytes through receive() and sends what is still queued. Outgoing data and
 * commands share output_, which holds bytes already escaped, so they reach the wire in the order
 * they were queued. A failed read or send ends in lose_connection().
 */
#include "lines/rfc2217_line.h"

#include <poll.h>
#include <time.h>

#include <array>

#include "base/clock.h"
#include "lines/line_notices.h"
#include "platform/uart_regs.h"

namespace lines {

namespace {

// How long open() waits for the server to take up the COM-PORT-OPTION.
constexpr base::Nanos negotiation_timeout = 2 * base::nanos_per_second;
// Bounds each sleep in take_hold(), so that a silent server still lets the loop look at the clock:
// about 100 wakes within the 2 second limit.
constexpr int negotiation_poll_ms = 20;

// The transmitter takes a byte only while fewer than this many wait for the network.
constexpr std::size_t output_window = 64;

// Every modem-state change is worth hearing: the lines and their delta bits.
constexpr std::uint8_t modemstate_mask = uart::msr_bits::lines | uart::msr_bits::any_delta;

// Tells a DTR or RTS answer from other SET-CONTROL answers, such as those on flow control, which
// have no entry in awaiting_ack_ and must not use one up.
bool is_set_control_state(std::uint8_t value) {
    return value == com_port::dtr_on || value == com_port::dtr_off || value == com_port::rts_on ||
           value == com_port::rts_off;
}

// What this side offers (WILL) and what it lets the server do (DO).
bool we_may(std::uint8_t option) {
    return option == telnet::opt_com_port || option == telnet::opt_binary ||
           option == telnet::opt_sga;
}

// A server's own WILL COM-PORT is accepted but does not settle the negotiation: only its DO, the
// answer to this side's WILL, sets com_port_agreed_.
bool server_may(std::uint8_t option) {
    return option == telnet::opt_binary || option == telnet::opt_sga ||
           option == telnet::opt_com_port;
}

}  // namespace

Rfc2217Line::Rfc2217Line(std::string host, std::string port, std::string line)
    : NetworkLine(std::move(host), std::move(port), std::move(line)) {}

// Runs here because the base class's destructor comes too late: output_ and awaiting_ack_ would be
// gone by then, and a virtual call would no longer reach this class's shut_down().
Rfc2217Line::~Rfc2217Line() {
    shut_down();
}

base::Status Rfc2217Line::take_hold() {
    base::Status connected = connection_.connect(host_, port_, line_);
    if (!connected.ok()) {
        return connected;
    }

    // The asked mark lets option_command() take the server's DO as the answer to this offer.
    // Without it the DO would look like a fresh request and be answered with a second WILL.
    for (std::uint8_t option : {telnet::opt_com_port, telnet::opt_binary, telnet::opt_sga}) {
        send_command(telnet::will, option);
        ours_[option].asked = true;
    }
    for (std::uint8_t option : {telnet::opt_binary, telnet::opt_sga}) {
        send_command(telnet::do_, option);
        theirs_[option].asked = true;
    }
    flush_output();

    // The answer to WILL COM-PORT-OPTION decides what this line is; bytes the port sends
    // meanwhile reach the UART only once the line is handed to the port.
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    negotiating_ = true;
    while (!com_port_agreed_ && !com_port_refused_ && !lost()) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond difference may be negative, and the seconds make up for it: from 10 s
        // 900,000,000 ns to 11 s 100,000,000 ns gives 1,000,000,000 - 800,000,000, that is 0.2 s.
        const base::Nanos waited =
            (now.tv_sec - start.tv_sec) * base::nanos_per_second + (now.tv_nsec - start.tv_nsec);
        if (waited >= negotiation_timeout) {
            break;
        }
        // Sleeps until the server sends something or the interval ends. The result is not needed,
        // because the member poll() below reads whatever has arrived and notices a lost
        // connection.
        pollfd waiter{connection_.fd(), POLLIN, 0};
        ::poll(&waiter, 1, negotiation_poll_ms);
        poll();
    }
    negotiating_ = false;
    if (lost()) {
        return base::fail(line_ + ": the server closed the connection at once. Check that it " +
                          "exports a serial port on this TCP port.");
    }
    if (com_port_refused_) {
        connection_.disconnect();
        return base::fail(line_ +
                          ": the server refused the COM-PORT option (RFC 2217), so DTR and " +
                          "RTS cannot reach the port. If it is a plain TCP port, use tcp:" + host_ +
                          ":" + port_ + " instead.");
    }
    // Silence is not treated as refusal: the line stays connected and carries data, while
    // set_control() sends nothing as long as com_port_agreed_ is false.
    if (!com_port_agreed_) {
        add_line_notice(line_ + ": the server never took up the COM-PORT option (RFC 2217): " +
                        "DTR and RTS changes did not reach the port.");
    }
    return {};
}

// Queued bytes get a last attempt while the connection still stands, and the notice is added
// before say_line_notices_on_close(), which would otherwise miss it.
void Rfc2217Line::shut_down() {
    if (connection_.connected()) {
        flush_output();
    }
    if (!lost() && !awaiting_ack_.empty()) {
        add_line_notice(line_ + ": the server did not confirm " +
                        std::to_string(awaiting_ack_.size()) +
                        " DTR or RTS change(s); its port may have no modem-control lines.");
        // Emptied so that a second call, as from the destructor after a close, does not report the
        // same changes again.
        awaiting_ack_.clear();
    }
    connection_.disconnect();
    say_line_notices_on_close();
}

bool Rfc2217Line::transmit(std::uint8_t byte) {
    if (!connection_.connected()) {
        return true;  // no carrier: the byte is lost
    }
    // A full window gets one attempt to drain. If it stays full, false tells the caller that the
    // byte was not taken. An escaped byte adds two entries, so data alone can bring the queue to
    // 65.
    if (output_.size() >= output_window) {
        flush_output();
        if (output_.size() >= output_window) {
            return lost();
        }
    }
    queue(byte);
    if (byte == telnet::iac) {
        queue(telnet::iac);
    } else if (byte == ascii::cr && !binary_out_) {
        queue(ascii::nul);  // a bare CR is "CR NUL" in Telnet's network virtual terminal
    }
    flush_output();
    return true;
}

void Rfc2217Line::set_control(std::uint8_t mcr_lines) {
    // Before open() the UART's power-on MCR means nothing to the port, which keeps the lines
    // its server gave it; only the program's own changes are sent.
    control_ = mcr_lines & (uart::mcr_bits::dtr | uart::mcr_bits::rts);
    if (is_handed_over() && com_port_agreed_ && connection_.connected()) {
        send_control_change(control_, false);
        flush_output();
    }
}

// Sends the lines that differ from control_sent_, or both when nothing has been sent yet, as the
// server's state is then unknown. If DTR and RTS were sent as on and RTS now drops, only rts_off
// goes out, and it joins awaiting_ack_ to be matched with its answer.
void Rfc2217Line::send_control_change(std::uint8_t mcr_lines, bool all) {
    struct Line {
        std::uint8_t bit, on, off;
    };
    static constexpr Line lines[] = {
        {uart::mcr_bits::dtr, com_port::dtr_on, com_port::dtr_off},
        {uart::mcr_bits::rts, com_port::rts_on, com_port::rts_off},
    };
    for (const Line& line : lines) {
        const bool changed = ((mcr_lines ^ control_sent_) & line.bit) != 0;
        if (!all && control_sent_valid_ && !changed) {
            continue;
        }
        const std::uint8_t value = (mcr_lines & line.bit) ? line.on : line.off;
        send_com_port(com_port::set_control, value);
        awaiting_ack_.push_back(value);
    }
    control_sent_ = mcr_lines;
    control_sent_valid_ = true;
}

void Rfc2217Line::poll() {
    if (connection_.connected()) {
        const base::Status received =
            // The stream carries at most as many data bytes as it has bytes.
            connection_.receive_available(receive_room(),
                                          [this](std::uint8_t byte) { receive(byte); });
        if (!received.ok()) {
            lose_connection();
            return;
        }
    }
    // Retries what an earlier flush could not hand to the network, even if no new byte is
    // transmitted.
    if (!output_.empty()) {
        flush_output();
    }
}

void Rfc2217Line::receive(std::uint8_t byte) {
    const TelnetReader::Event event = reader_.feed(byte, binary_in_);
    switch (event.kind) {
        case TelnetReader::Event::Kind::data:
            // Data that arrives before the handover is dropped here, while options and
            // subnegotiations are handled from the start, since the negotiation depends on them.
            if (is_handed_over() && receiver_ != nullptr) {
                receiver_->line_receive(event.byte);
            }
            return;
        case TelnetReader::Event::Kind::option:
            option_command(event.command, event.byte);
            return;
        case TelnetReader::Event::Kind::subnegotiation:
            subnegotiation(reader_.subnegotiation());
            return;
        case TelnetReader::Event::Kind::none:
            return;
    }
}

// DO and DONT concern what this side performs, WILL and WONT what the server performs, so the same
// logic serves both with its own table and reply verbs. A reply goes out only for a refusal or a
// change this side had not asked for, which keeps the two ends from answering each other
// endlessly.
void Rfc2217Line::option_command(std::uint8_t command, std::uint8_t option) {
    const bool about_us = command == telnet::do_ || command == telnet::dont;
    OptionState& state = about_us ? ours_[option] : theirs_[option];
    const bool positive = command == telnet::do_ || command == telnet::will;
    const bool allowed = about_us ? we_may(option) : server_may(option);
    const std::uint8_t yes = about_us ? telnet::will : telnet::do_;
    const std::uint8_t no = about_us ? telnet::wont : telnet::dont;

    if (positive) {
        if (!allowed) {
            send_command(no, option);
        } else if (!state.enabled) {
            state.enabled = true;
            if (!state.asked) {
                send_command(yes, option);
            }
        }
        state.asked = false;
    } else {
        const bool was_on = state.enabled;
        const bool was_asked = state.asked;
        state.enabled = false;
        state.asked = false;
        if (was_on && !was_asked) {
            send_command(no, option);
        }
        if (about_us && option == telnet::opt_com_port && (was_asked || was_on)) {
            // A DONT to the offer is a refusal, which makes take_hold() fail. A DONT after
            // agreement only ends the agreement, and later DTR and RTS changes are no longer sent.
            com_port_refused_ = !com_port_agreed_;
            com_port_agreed_ = false;
        }
    }

    binary_out_ = ours_[telnet::opt_binary].enabled;
    binary_in_ = theirs_[telnet::opt_binary].enabled;
    // The masks wait for the agreement because a server may ignore COM-PORT messages before it.
    // The line-state mask is 0 since subnegotiation() has no use for such reports.
    if (about_us && option == telnet::opt_com_port && state.enabled && !com_port_agreed_) {
        com_port_agreed_ = true;
        send_com_port(com_port::set_modemstate_mask, modemstate_mask);
        send_com_port(com_port::set_linestate_mask, 0);
    }
    flush_output();
}

void Rfc2217Line::subnegotiation(const std::vector<std::uint8_t>& message) {
    if (message.size() < 2 || message[0] != telnet::opt_com_port) {
        return;
    }
    const std::uint8_t command = message[1];
    if (message.size() < 3) {
        return;
    }
    const std::uint8_t value = message[2];
    if (command == com_port::notify_modemstate + com_port::server_offset) {
        // Only the four line levels are passed on; with the MSR's layout, 0xB8 (DCD, DSR and CTS
        // on, DCD changed) becomes 0xB0.
        report_status(value & uart::msr_bits::lines);
    } else if (command == com_port::set_control + com_port::server_offset &&
               is_set_control_state(value)) {
        if (awaiting_ack_.empty()) {
            return;  // a state report we did not ask for
        }
        // Answers carry no request number, so they are matched by order: each one belongs to the
        // oldest change still waiting.
        const std::uint8_t asked = awaiting_ack_.front();
        awaiting_ack_.pop_front();
        acknowledged_.push_back(value);
        if (value != asked) {
            add_line_notice(line_ + ": the server answered SET-CONTROL " + std::to_string(asked) +
                            " with " + std::to_string(value) +
                            ": the port's DTR or RTS may not have followed the program.");
        }
    }
}

void Rfc2217Line::send_command(std::uint8_t command, std::uint8_t option) {
    queue(telnet::iac);
    queue(command);
    queue(option);
}

void Rfc2217Line::send_com_port(std::uint8_t command, std::uint8_t value) {
    queue(telnet::iac);
    queue(telnet::sb);
    queue(telnet::opt_com_port);
    queue(command);
    queue(value);
    // A lone 0xFF would be read as the start of a command. The modem-state mask, with its line and
    // delta bits all set, is such a value.
    if (value == telnet::iac) {
        queue(telnet::iac);
    }
    queue(telnet::iac);
    queue(telnet::se);
}

// Copies up to 512 bytes at a time, as a deque is not contiguous, and removes only what was
// accepted: of 600 queued bytes, a first send that takes 200 leaves 400 for the next round. When
// nothing is accepted the rest stays queued for poll().
void Rfc2217Line::flush_output() {
    std::uint8_t chunk[512];
    while (!output_.empty() && connection_.connected()) {
        std::size_t count = 0;
        for (; count < sizeof chunk && count < output_.size(); ++count) {
            chunk[count] = output_[count];
        }
        const base::Result<std::size_t> sent = connection_.send_some(chunk, count);
        if (!sent.ok()) {
            lose_connection();
            return;
        }
        if (sent.value() == 0) {
            return;
        }
        output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(sent.value()));
    }
}

// Escaped bytes still queued are discarded, since they belong to the ended Telnet session. The
// early return keeps the loss from being told twice.
void Rfc2217Line::lose_connection() {
    if (!drop_connection()) {
        return;
    }
    output_.clear();
    // While acquire() still negotiates, its own error says what happened; there was no run yet.
    if (!negotiating_) {
        tell_connection_lost();
    }
}

}  // namespace lines
