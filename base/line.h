// What stands on the far side of a serial port's connector. The UART model knows nothing of
// where its bytes go; a line backend (the simulated modem, a TCP stream, a real serial device,
// a test recorder) implements this small interface. Status bits use the MSR's own values
// (uart::msr_bits::cts, dsr, ri, dcd) and control bits the MCR's (uart::mcr_bits::dtr, rts),
// so nothing is translated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/result.h"

namespace base {

class Clock;

// Implemented by the UART: how the far end reaches the PC.
class LineReceiver {
  public:
    virtual ~LineReceiver() = default;
    // A byte from the far end. The UART paces arrivals at the line's character time.
    virtual void line_receive(std::uint8_t byte) = 0;
    // The far end's CTS, DSR, RI and DCD (msr_bits values) changed.
    virtual void line_status(std::uint8_t msr_lines) = 0;
    // How many more bytes it can take now. A line that reads from outside (a device, a
    // socket) reads no more than this, so that what it holds back waits where it is (the
    // kernel's buffer, a far end held back by TCP). A byte received beyond it is lost.
    virtual std::size_t receive_room() const { return unlimited_room; }

    static constexpr std::size_t unlimited_room = SIZE_MAX;
};

// The line's speed and character format as the UART is programmed.
struct LineFormat {
    std::uint32_t bits_per_second;
    std::uint8_t data_bits;  // 5..8
    char parity;             // 'N', 'E', 'O', 'M', 'S'
    std::uint8_t stop_bits;  // 1 or 2 (2 means 1.5 with 5 data bits)
};

class LineBackend {
  public:
    virtual ~LineBackend() = default;

    // Called once before any other call, when the machine wires the line to a UART.
    virtual void attach(LineReceiver& receiver, Clock& clock) = 0;

    // Before the program runs (and before attach()), a backend that reaches outside may take
    // hold of what it stands on: open and lock the device, connect to the server. A wrong or
    // busy line is then refused before the program shows anything; open() hands it to the
    // port. A failure's sentence names the line, the cause and the remedy.
    virtual Status acquire() { return {}; }
    // The program first touched the port. A backend that reaches outside and was not
    // acquired opens it now; a failure's sentence is as acquire()'s.
    virtual Status open() { return {}; }
    // The machine is switched off: give back whatever the backend holds.
    virtual void close() {}

    // A byte has left the UART's shift register. Returns false when the line cannot take it
    // yet (a real device whose output is blocked); the UART then keeps it and asks again.
    virtual bool transmit(std::uint8_t byte) = 0;

    // DTR and RTS (mcr_bits values) changed.
    virtual void set_control(std::uint8_t mcr_lines) = 0;

    // The UART's speed or format changed (or was read at start-up).
    virtual void set_format(const LineFormat& /*format*/) {}

    // Real-time backends: a host file descriptor to wait on at idle points (-1 for none),
    // and the call that reads what it has.
    virtual int poll_fd() const { return -1; }
    virtual void poll() {}

    // The initial CTS, DSR, RI and DCD (msr_bits values).
    virtual std::uint8_t initial_status() const = 0;

    // The line died during the run (a device unplugged, a connection closed by the far end):
    // from then on what the program sends goes nowhere.
    virtual bool lost() const { return false; }
};

}  // namespace base
