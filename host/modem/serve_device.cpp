// DEVICE: a host serial device, opened, locked and set up as trellmod opens one, and wired to
// the modem as by a null-modem cable: the device's DSR is the far side's DTR, its CTS the far
// side's RTS, and the modem's DCD and CTS drive the device's DTR and RTS. A device that goes
// away (a USB adapter pulled, the far side of a pty pair closed) ends the serving with a
// failure: nothing could reach the modem any more.
#include <poll.h>

#include <cstdio>

#include "host/modem/modem_options.h"
#include "host/modem/serve.h"
#include "lines/tty_line.h"

namespace modem {
namespace {

// The device's own side: bytes and lines from the far program, reaching the modem.
class DeviceInlet : public base::LineReceiver {
  public:
    explicit DeviceInlet(base::LineBackend& modem) : modem_(modem) {}
    void line_receive(std::uint8_t byte) override { modem_.transmit(byte); }
    // Null-modem wiring: the far side's DTR arrives as our DSR, its RTS as our CTS.
    void line_status(std::uint8_t msr_lines) override {
        std::uint8_t control = 0;
        if (msr_lines & uart::msr_bits::dsr) {
            control |= uart::mcr_bits::dtr;
        }
        if (msr_lines & uart::msr_bits::cts) {
            control |= uart::mcr_bits::rts;
        }
        modem_.set_control(control);
    }

  private:
    base::LineBackend& modem_;
};

// The modem's carrier and readiness as the device's outputs.
std::uint8_t device_control(std::uint8_t modem_status) {
    std::uint8_t control = 0;
    if (modem_status & uart::msr_bits::dcd) {
        control |= uart::mcr_bits::dtr;
    }
    if (modem_status & uart::msr_bits::cts) {
        control |= uart::mcr_bits::rts;
    }
    return control;
}

}  // namespace

base::Status serve_device(base::LineBackend& modem, Outlet& outlet, base::Clock& clock,
                          const std::string& text) {
    base::Result<lines::TtyLineOptions> parsed = lines::parse_tty_line(text);
    if (!parsed.ok()) {
        refuse(parsed.error());
    }
    lines::TtyLineOptions options = parsed.take();
    options.choose = "trellmod-modem DEVICE";
    // A device that goes away ends the serving at once, in this program's own words.
    options.notice_when_lost = false;
    lines::TtyLine device(options);
    DeviceInlet inlet(modem);
    device.attach(inlet, clock);
    base::Status opened = device.open();
    if (!opened.ok()) {
        return opened;
    }
    std::printf("%s\n", options.path.c_str());
    std::fflush(stdout);
    inlet.line_status(device.has_modem_lines() ? device.initial_status()
                                               : uart::msr_bits::dsr | uart::msr_bits::cts);
    while (serving()) {
        pollfd ready{device.poll_fd(), POLLIN, 0};
        ::poll(&ready, 1, sleep_ms(clock));
        if (ready.revents != 0) {
            device.poll();
        }
        clock.run_due();
        if (outlet.status_changed) {
            outlet.status_changed = false;
            device.set_control(device_control(outlet.status));
        }
        while (!outlet.pending.empty() && device.transmit(outlet.pending.front())) {
            outlet.pending.pop_front();
        }
        if (device.lost()) {
            device.close();
            return base::fail(options.path + " went away (" + device.lost_cause() +
                              "; unplugged, or the program on its far side ended): there is no " +
                              "line left to serve the modem on.");
        }
    }
    device.close();
    return {};
}

}  // namespace modem
