// trellmod-modem's three ways of serving the simulated modem in real time, one file each, and
// what they share: the outlet that collects what the modem sends and the loop's sleep. Each
// serves until a termination signal is caught; a failure to set its line up is returned.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "base/clock.h"
#include "base/line.h"
#include "base/result.h"
#include "platform/uart_regs.h"

namespace modem {

constexpr std::size_t read_chunk = 256;
constexpr std::uint8_t dtr_and_rts = uart::mcr_bits::dtr | uart::mcr_bits::rts;

// What the modem sends goes out to the far program through this; bytes the far side cannot
// take yet wait here, in order.
class Outlet : public base::LineReceiver {
  public:
    std::deque<std::uint8_t> pending;
    std::uint8_t status = 0;  // the modem's CTS, DSR, RI and DCD
    bool status_changed = false;

    void line_receive(std::uint8_t byte) override { pending.push_back(byte); }
    void line_status(std::uint8_t msr_lines) override {
        status = msr_lines;
        status_changed = true;
    }
};

// Whether the serving loop should go on: no termination signal has come.
bool serving();

// Writes what waits in the outlet to fd without blocking; returns false if fd is gone.
bool drain_to_fd(Outlet& outlet, int fd);

// Hands bytes read from the far program to the modem, as if the PC's UART had sent them.
void feed_modem(base::LineBackend& modem, const std::uint8_t* data, std::size_t count);

// The poll() timeout until the modem's next event, short enough that a signal is acted on
// promptly.
int sleep_ms(base::Clock& clock);

// --pty: the modem behind a new pty, whose path is printed.
base::Status serve_pty(base::LineBackend& modem, Outlet& outlet, base::Clock& clock);

// --listen=HOST:PORT [--rfc2217]: one TCP connection at a time; the address is printed.
base::Status serve_tcp(base::LineBackend& modem, Outlet& outlet, base::Clock& clock,
                       const std::string& address, bool rfc2217);

// DEVICE[:SPEED[:FORMAT]]: a host serial device wired as by a null-modem cable.
base::Status serve_device(base::LineBackend& modem, Outlet& outlet, base::Clock& clock,
                          const std::string& device);

}  // namespace modem
