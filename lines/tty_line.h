// A serial device of the host (/dev/ttyS0, /dev/ttyUSB0, /dev/ttyACM0, a pty) behind an emulated
// UART. The device is opened and taken exclusively (see uucp_lock.h) when the line is acquired,
// before the program runs, or else when the program first touches the port; it is put in raw
// mode with HUPCL off, and keeps its speed and format unless the line names them. When the line
// lets go of it, on every way out that runs code, the device gets back the settings it was
// found with, as other serial programs leave it; HUPCL among them, so a device that had it
// drops DTR only then, as it closes. Its input
// and modem lines reach the UART from the moment the program touches the port.
// DTR and RTS follow the UART's MCR through the modem-control ioctls; CTS, DSR, RI and DCD are
// read with TIOCMGET every few milliseconds and handed to the UART, which makes the delta bits.
#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lines/line_base.h"
#include "lines/uucp_lock.h"

namespace lines {

// "PATH", "PATH:SPEED" or "PATH:SPEED:FORMAT" with FORMAT as "8N1" (data bits 5-8, parity
// N, E, O, M or S, stop bits 1 or 2).
struct TtyLineOptions {
    std::string path;
    std::uint32_t speed = 0;     // bits per second; 0: keep the device's own
    std::uint8_t data_bits = 0;  // 5..8; 0: keep the device's own format
    char parity = 'N';           // 'N', 'E', 'O', 'M', 'S'
    std::uint8_t stop_bits = 1;  // 1 or 2
    // How the user names another device, for the messages that tell them to.
    std::string choose = "--com1=PATH (or --com2=PATH)";
    // Whether a device that goes away is told after the run as a lost carrier of the
    // program's; a server that ends at once then says it in its own words.
    bool notice_when_lost = true;
    // Whether the device may be the kernel's console or a login's terminal: only when the
    // user named it.
    bool may_be_system_terminal = true;
};

// A failure for a speed or format the host cannot set.
base::Result<TtyLineOptions> parse_tty_line(const std::string& text);

// Puts the device's settings in raw mode for the emulated UART: no echo, no line editing, no
// character translation, no flow control by the kernel, CLOCAL and CREAD on, HUPCL off, and
// the speed and format when the options give them.
void apply_line_settings(termios& tio, const TtyLineOptions& options);

// The TIOCM_* lines as MSR bits (uart::msr_bits values).
std::uint8_t msr_lines_from_tiocm(int tiocm);

// The launcher's maker for a device path ("PATH[:SPEED[:FORMAT]]"); a failure for a speed or
// format that cannot be set.
MadeLine make_tty_line(const std::string& text);

class TtyLine final : public OutsideLine {
  public:
    explicit TtyLine(TtyLineOptions options);
    ~TtyLine() override;

    bool transmit(std::uint8_t byte) override;
    void set_control(std::uint8_t mcr_lines) override;
    void poll() override;

    // Without modem-control lines (a pty) CTS, DSR and DCD read on and DTR changes are skipped.
    bool has_modem_lines() const { return modem_lines_; }
    // Why the device went away mid-run (unplugged), after which the line is a lost carrier, as
    // strerror says it; empty while it stands.
    const std::string& lost_cause() const { return lost_cause_; }

  private:
    // Locks, opens and sets up the device.
    base::Status take_hold() override;
    // Starts reading the modem lines.
    void handed_over() override;
    int held_fd() const override { return fd_; }
    void shut_down() final;
    // Opens, takes and sets up the device once its lock file is held.
    base::Status open_locked_device();
    base::Status configure();
    base::Status probe_modem_lines();
    base::Failure setup_failure(int cause) const;
    void read_modem_lines();
    void schedule_line_poll();
    void lose_device(int error);
    void close_device();

    TtyLineOptions options_;
    // The device's settings as it was found, put back before it is closed.
    std::optional<termios> found_settings_;
    DeviceLock lock_;
    int fd_ = -1;
    bool modem_lines_ = true;
    std::string lost_cause_;
    std::uint8_t control_ = 0;
};

}  // namespace lines
