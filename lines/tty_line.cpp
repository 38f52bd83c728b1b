#include "lines/tty_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "lines/line_notices.h"
#include "lines/system_terminals.h"
#include "platform/uart_regs.h"

namespace lines {

namespace {

// How often CTS, DSR, RI and DCD are read: often enough that the driver sees a carrier change
// within a character time or two at the usual speeds, seldom enough to cost nothing.
constexpr base::Nanos modem_line_interval = 10 * base::nanos_per_ms;

// The transmitter takes a byte only while the kernel holds fewer than this many unsent bytes,
// about a UART FIFO's worth: a slow or blocked device then holds the emulated UART back.
constexpr int output_window = 16;

// Bytes read from the device at one poll, so that a flood cannot starve the program.
constexpr std::size_t read_chunk = 256;
constexpr int reads_per_poll = 16;

struct SpeedEntry {
    std::uint32_t bits_per_second;
    speed_t code;
};

constexpr SpeedEntry speeds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool speed_code(std::uint32_t bits_per_second, speed_t& code) {
    const auto* found = std::find_if(std::begin(speeds), std::end(speeds), [&](const auto& entry) {
        return entry.bits_per_second == bits_per_second;
    });
    if (found == std::end(speeds)) {
        return false;
    }
    code = found->code;
    return true;
}

bool all_digits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// "8N1" and the like.
bool parse_format(const std::string& text, TtyLineOptions& options) {
    if (text.size() != 3) {
        return false;
    }
    const char data = text[0];
    const char parity = static_cast<char>(std::toupper(static_cast<unsigned char>(text[1])));
    const char stop = text[2];
    if (data < '5' || data > '8') {
        return false;
    }
    if (parity == '\0' || std::strchr("NEOMS", parity) == nullptr) {
        return false;
    }
    if (stop != '1' && stop != '2') {
        return false;
    }
    options.data_bits = static_cast<std::uint8_t>(data - '0');
    options.parity = parity;
    options.stop_bits = static_cast<std::uint8_t>(stop - '0');
    return true;
}

std::string open_error(const std::string& path, const std::string& choose, int error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return path +
                   ": no such device. Check the name (ls /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*) "
                   "and that the adapter is plugged in, then name it with " +
                   choose + ".";
        case EACCES:
        case EPERM:
            return path +
                   ": permission denied. Serial devices belong to the dialout group: add "
                   "yourself with: sudo usermod -aG dialout $USER, then log in again.";
        case EBUSY:
            return path + " is busy: another program holds it open exclusively. End that " +
                   "program and try again." + busy_device_hint();
        case EIO:
            return path +
                   ": no serial port answers behind this device (input/output error); this "
                   "machine may not have that port. Choose another device with " +
                   choose + ".";
        case EISDIR:
            return path + ": not a terminal device, so it cannot be a serial line. Give a " +
                   "serial device such as /dev/ttyUSB0.";
        default:
            return path + ": cannot be opened: " + std::strerror(error) + ".";
    }
}

}  // namespace

base::Result<TtyLineOptions> parse_tty_line(const std::string& text) {
    TtyLineOptions options;
    options.path = text;
    // Options come off the end, so that a path may itself hold a colon.
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        return options;
    }
    std::string last = text.substr(colon + 1);
    std::string speed_text;
    if (!all_digits(last)) {
        std::size_t before = colon == 0 ? std::string::npos : text.rfind(':', colon - 1);
        if (before == std::string::npos ||
            !all_digits(text.substr(before + 1, colon - before - 1))) {
            return options;  // no options: the colon belongs to the path
        }
        if (!parse_format(last, options)) {
            return base::fail(
                "\"" + last + "\" in " + text +
                " is no character format; give data bits, parity and stop bits as in 8N1");
        }
        speed_text = text.substr(before + 1, colon - before - 1);
        colon = before;
    } else {
        speed_text = last;
    }
    options.path = text.substr(0, colon);
    // More digits than any speed has would overflow the number: they are no speed either.
    constexpr std::size_t max_speed_digits = 7;
    options.speed = speed_text.size() > max_speed_digits
                        ? 0
                        : static_cast<std::uint32_t>(std::stoul(speed_text));
    speed_t code;
    if (!speed_code(options.speed, code)) {
        return base::fail(speed_text + " in " + text +
                          " is no line speed a serial device takes; use one such as 9600, 19200 or "
                          "115200");
    }
    if (options.path.empty()) {
        return base::fail("\"" + text + "\" names no device");
    }
    return options;
}

MadeLine make_tty_line(const std::string& text) {
    base::Result<TtyLineOptions> parsed = parse_tty_line(text);
    if (!parsed.ok()) {
        return parsed.failure();
    }
    return std::make_unique<TtyLine>(parsed.take());
}

void apply_line_settings(termios& tio, const TtyLineOptions& options) {
    constexpr tcflag_t format_bits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
    const tcflag_t own_format = tio.c_cflag & format_bits;
    cfmakeraw(&tio);
    // cfmakeraw also makes the format 8N1; the device keeps its own unless the options name one.
    tio.c_cflag = (tio.c_cflag & ~format_bits) | own_format;
    // CLOCAL: no blocking on a missing carrier (the driver watches DCD itself). HUPCL off:
    // closing the device must not drop DTR, which stays raised after the program ends.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(HUPCL | CRTSCTS);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    speed_t code;
    if (options.speed != 0 && speed_code(options.speed, code)) {
        cfsetispeed(&tio, code);
        cfsetospeed(&tio, code);
    }
    if (options.data_bits != 0) {
        static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
        tio.c_cflag &= ~format_bits;
        tio.c_cflag |= sizes[options.data_bits - 5];
        if (options.parity != 'N') {
            tio.c_cflag |= PARENB;
        }
        if (options.parity == 'O' || options.parity == 'M') {
            tio.c_cflag |= PARODD;
        }
        if (options.parity == 'M' || options.parity == 'S') {
            tio.c_cflag |= CMSPAR;
        }
        if (options.stop_bits == 2) {
            tio.c_cflag |= CSTOPB;
        }
    }
}

std::uint8_t msr_lines_from_tiocm(int tiocm) {
    std::uint8_t lines = 0;
    if (tiocm & TIOCM_CTS) {
        lines |= uart::msr_bits::cts;
    }
    if (tiocm & TIOCM_DSR) {
        lines |= uart::msr_bits::dsr;
    }
    if (tiocm & TIOCM_RNG) {
        lines |= uart::msr_bits::ri;
    }
    if (tiocm & TIOCM_CAR) {
        lines |= uart::msr_bits::dcd;
    }
    return lines;
}

TtyLine::TtyLine(TtyLineOptions options)
    : OutsideLine(uart::msr_bits::cts | uart::msr_bits::dsr | uart::msr_bits::dcd),
      options_(std::move(options)) {}

TtyLine::~TtyLine() {
    shut_down();
}

base::Status TtyLine::take_hold() {
    if (!options_.may_be_system_terminal) {
        if (const std::optional<std::string> use = system_use_of(options_.path)) {
            const std::string& path = options_.path;
            return base::fail(path + " is " + *use +
                              ", so it is not taken as a port's default device; to use it on "
                              "purpose, name it: --com1=" +
                              path + " (or --com2=" + path + ")");
        }
    }
    base::Status locked = lock_.lock_file(options_.path);
    if (locked.ok()) {
        locked = open_locked_device();
    }
    if (!locked.ok()) {
        close_device();
        lock_.release();
        return locked;
    }
    if (!lock_.notice().empty()) {
        add_line_notice(lock_.notice());
    }
    return {};
}

void TtyLine::handed_over() {
    // What came in while the program had not touched the port was seen by no UART: it
    // would have been lost on a PC as well.
    tcflush(fd_, TCIFLUSH);
    if (modem_lines_) {
        read_modem_lines();
        schedule_line_poll();
    } else {
        add_line_notice(options_.path +
                        " has no modem-control lines (a pty?): CTS, DSR and DCD read on, "
                        "and DTR changes were skipped.");
    }
}

base::Status TtyLine::open_locked_device() {
    const std::string& path = options_.path;
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        const int cause = errno;
        return base::fail(open_error(path, options_.choose, cause), cause);
    }
    if (!isatty(fd_)) {
        return base::fail(path + ": not a terminal device, so it cannot be a serial line. Give a " +
                          "serial device such as /dev/ttyUSB0.");
    }
    base::Status locked = lock_.lock_device(fd_, path);
    if (!locked.ok()) {
        return locked;
    }
    base::Status configured = configure();
    if (!configured.ok()) {
        return configured;
    }
    return probe_modem_lines();
}

// A device whose modem-control lines cannot be read at all (a pty) is used without them.
base::Status TtyLine::probe_modem_lines() {
    int tiocm = 0;
    if (ioctl(fd_, TIOCMGET, &tiocm) == 0) {
        return {};
    }
    if (errno == EINVAL || errno == ENOTTY) {
        modem_lines_ = false;
        return {};
    }
    const int cause = errno;
    return base::fail(
        options_.path + ": its modem-control lines cannot be read: " + std::strerror(cause) + ".",
        cause);
}

base::Status TtyLine::configure() {
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) {
        return setup_failure(errno);
    }
    found_settings_ = tio;
    apply_line_settings(tio, options_);
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) {
        return setup_failure(errno);
    }
    return {};
}

base::Failure TtyLine::setup_failure(int cause) const {
    return base::fail(
        options_.path + ": cannot be set up as a serial line: " + std::strerror(cause) + ".",
        cause);
}

void TtyLine::shut_down() {
    call_off_events();  // the modem-line poll
    if (fd_ >= 0 && modem_lines_) {
        // Whatever way the run ended, the modem is left with DTR and RTS raised.
        int raise = TIOCM_DTR | TIOCM_RTS;
        ioctl(fd_, TIOCMBIS, &raise);
    }
    close_device();
    lock_.release();
    say_line_notices_on_close();
}

void TtyLine::close_device() {
    if (fd_ >= 0) {
        // At once, not after the output drains: a device that holds its output back must not
        // keep the program from ending.
        if (found_settings_) {
            tcsetattr(fd_, TCSANOW, &*found_settings_);
        }
        ::close(fd_);
    }
    fd_ = -1;
    found_settings_.reset();
}

bool TtyLine::transmit(std::uint8_t byte) {
    if (fd_ < 0) {
        return true;  // lost or never opened: the byte goes nowhere, as on a dead line
    }
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued >= output_window) {
        return false;
    }
    const ssize_t written = ::write(fd_, &byte, 1);
    if (written == 1) {
        return true;
    }
    if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
        return false;
    }
    lose_device(written < 0 ? errno : EIO);
    return true;
}

void TtyLine::set_control(std::uint8_t mcr_lines) {
    // Before open() the UART's power-on MCR means nothing to the device, which keeps what
    // opening it gave it (DTR and RTS raised); only the program's own changes are applied.
    control_ = mcr_lines & (uart::mcr_bits::dtr | uart::mcr_bits::rts);
    if (fd_ < 0 || !is_handed_over() || !modem_lines_) {
        return;
    }
    int on = 0;
    int off = 0;
    ((control_ & uart::mcr_bits::dtr) ? on : off) |= TIOCM_DTR;
    ((control_ & uart::mcr_bits::rts) ? on : off) |= TIOCM_RTS;
    if ((on != 0 && ioctl(fd_, TIOCMBIS, &on) != 0) ||
        (off != 0 && ioctl(fd_, TIOCMBIC, &off) != 0)) {
        lose_device(errno);
    }
}

void TtyLine::poll() {
    std::uint8_t buffer[read_chunk];
    std::size_t room = receive_room();
    for (int i = 0; i < reads_per_poll && room > 0 && fd_ >= 0; ++i) {
        const ssize_t count = ::read(fd_, buffer, std::min(room, sizeof buffer));
        if (count > 0) {
            for (ssize_t at = 0; at < count; ++at) {
                receiver_->line_receive(buffer[at]);
            }
            room -= static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        }
        // End of file or an error on a serial device: it is gone (unplugged, or the far side
        // of a pty closed).
        lose_device(count < 0 ? errno : EIO);
    }
}

void TtyLine::read_modem_lines() {
    int tiocm = 0;
    if (ioctl(fd_, TIOCMGET, &tiocm) == 0) {
        report_status(msr_lines_from_tiocm(tiocm));
    } else {
        lose_device(errno);
    }
}

void TtyLine::schedule_line_poll() {
    schedule_in(modem_line_interval, [this] {
        if (fd_ < 0) {
            return;
        }
        read_modem_lines();
        if (fd_ >= 0) {
            schedule_line_poll();
        }
    });
}

void TtyLine::lose_device(int error) {
    if (!mark_lost()) {
        return;
    }
    lost_cause_ = std::strerror(error);
    close_device();
    report_status(0);
    if (options_.notice_when_lost) {
        add_line_notice(options_.path + " went away during the run (" + lost_cause_ +
                        "; unplugged?): from then on it was a line without carrier, and what the "
                        "program sent was lost.");
    }
}

}  // namespace lines
