// trellmod-modem: the simulated modem as a program of its own, serving one line in real time,
// so that the DOS build in an emulator, or any other program, can talk to it.
//
//   trellmod-modem [--modem=sim[:PROFILE]] [--trace=FILE] --listen=HOST:PORT [--rfc2217]
//   trellmod-modem [--modem=...] [--trace=FILE] --pty
//   trellmod-modem [--modem=...] [--trace=FILE] DEVICE[:SPEED[:FORMAT]]
//
// Once it serves, it prints what it serves as one line on standard output: the address it
// listens on, the pty's path, or the device. --listen serves one TCP connection at a time and
// keeps listening; a connection stands for DTR raised, its end for DTR dropped, unless with
// --rfc2217 the client sets DTR and RTS through Telnet's COM-PORT option. --pty makes a
// pty whose path the far program opens. A device is
// wired as by a null-modem cable: its DSR is the far side's DTR, and the modem's DCD and CTS
// drive its DTR and RTS. The modem's profiles and scripts are those of --com1=sim:....
// SIGTERM, SIGINT and SIGHUP end it with exit code 0; a bad command line exits 2, a line that
// cannot be opened 1.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "lines/rfc2217_server.h"
#include "lines/sim_lines.h"
#include "lines/trace_line.h"
#include "lines/tty_line.h"
#include "platform/pc/clock.h"
#include "platform/pc/line.h"
#include "platform/uart_regs.h"

namespace {

// The longest sleep of the serving loop, so that a signal is acted on promptly.
constexpr pc::Nanos longest_sleep = 50 * pc::nanos_per_ms;
constexpr std::size_t read_chunk = 256;

constexpr std::uint8_t dtr_and_rts = uart::mcr_bits::dtr | uart::mcr_bits::rts;

volatile sig_atomic_t stop_signal = 0;

void on_stop_signal(int number) {
    stop_signal = number;
}

void install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: poll() returns at once with EINTR and the loop sees the flag.
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(number, &action, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
}

const char usage[] =
    "usage: trellmod-modem [--modem=sim[:PROFILE]] [--trace=FILE] --listen=HOST:PORT [--rfc2217]\n"
    "       trellmod-modem [--modem=sim[:PROFILE]] [--trace=FILE] --pty\n"
    "       trellmod-modem [--modem=sim[:PROFILE]] [--trace=FILE] DEVICE[:SPEED[:FORMAT]]\n"
    "PROFILE: v250, reject, silent, ring or script=FILE, as for trellmod --com1=sim:...\n";

[[noreturn]] void refuse(const std::string& message) {
    std::fprintf(stderr, "trellmod-modem: %s; see trellmod-modem --help\n", message.c_str());
    std::exit(2);
}

// The line backends speak as trellmod; here the program is another.
[[noreturn]] void fail(std::string message) {
    const std::string borrowed = "trellmod: ";
    if (message.compare(0, borrowed.size(), borrowed) == 0) {
        message.erase(0, borrowed.size());
    }
    std::fprintf(stderr, "trellmod-modem: %s\n", message.c_str());
    std::exit(1);
}

struct Options {
    std::string modem = "sim";
    std::string trace;
    std::string listen;
    bool pty = false;
    std::string device;
    bool rfc2217 = false;
};

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        auto value_of = [&](const std::string& name, std::string& value) {
            if (word.compare(0, name.size() + 1, name + "=") != 0) {
                return false;
            }
            value = word.substr(name.size() + 1);
            if (value.empty()) {
                refuse(name + " needs a value");
            }
            return true;
        };
        if (word == "--help") {
            std::fputs(usage, stdout);
            std::exit(0);
        } else if (word == "--pty") {
            options.pty = true;
        } else if (word == "--rfc2217") {
            options.rfc2217 = true;
        } else if (value_of("--modem", options.modem) || value_of("--trace", options.trace) ||
                   value_of("--listen", options.listen)) {
        } else if (word.compare(0, 2, "--") == 0) {
            refuse("unknown option " + word);
        } else if (options.device.empty()) {
            options.device = word;
        } else {
            refuse("one line only: " + options.device + " and " + word);
        }
    }
    const int lines = !options.listen.empty() + options.pty + !options.device.empty();
    if (lines != 1) {
        refuse("name exactly one line: --listen=HOST:PORT, --pty or a device");
    }
    if (options.rfc2217 && options.listen.empty()) {
        refuse("--rfc2217 goes with --listen");
    }
    return options;
}

// What the modem sends goes out to the far program through this; bytes the far side cannot
// take yet wait here, in order.
class Outlet : public pc::LineReceiver {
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

// Writes what waits in the outlet to fd without blocking; returns false if fd is gone.
bool drain_to_fd(Outlet& outlet, int fd) {
    std::uint8_t chunk[read_chunk];
    while (!outlet.pending.empty()) {
        std::size_t count = 0;
        for (; count < sizeof chunk && count < outlet.pending.size(); ++count) {
            chunk[count] = outlet.pending[count];
        }
        const ssize_t written = ::write(fd, chunk, count);
        if (written < 0) {
            return errno == EAGAIN || errno == EINTR;
        }
        outlet.pending.erase(outlet.pending.begin(), outlet.pending.begin() + written);
    }
    return true;
}

// Hands bytes read from the far program to the modem, as if the PC's UART had sent them.
void feed_modem(pc::LineBackend& modem, const std::uint8_t* data, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        modem.transmit(data[i]);
    }
}

// The poll() timeout until the modem's next event, at most longest_sleep.
int sleep_ms(pc::Clock& clock) {
    pc::Nanos wait = clock.advance_to_next_event(longest_sleep);
    if (wait < 0 || wait > longest_sleep) {
        wait = longest_sleep;
    }
    return static_cast<int>((wait + pc::nanos_per_ms - 1) / pc::nanos_per_ms);
}

void set_raw(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        return;
    }
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
}

// --pty: the modem behind a new pty. A descriptor of the slave stays open here, so the pty
// lives on (and keeps its raw settings) while far programs open and close it.
void serve_pty(pc::LineBackend& modem, Outlet& outlet, pc::Clock& clock) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        fail(std::string("cannot make a pty: ") + std::strerror(errno));
    }
    const char* name = ptsname(master);
    if (name == nullptr) {
        fail(std::string("cannot name the pty: ") + std::strerror(errno));
    }
    const std::string slave_path = name;
    const int slave = ::open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        fail(slave_path + ": " + std::strerror(errno));
    }
    set_raw(slave);
    std::printf("%s\n", slave_path.c_str());
    std::fflush(stdout);

    modem.set_control(dtr_and_rts);  // a pty has no DTR: the far side is always there
    while (stop_signal == 0) {
        pollfd ready{master, POLLIN, 0};
        if (!outlet.pending.empty()) {
            ready.events |= POLLOUT;
        }
        ::poll(&ready, 1, sleep_ms(clock));
        if (ready.revents & POLLIN) {
            std::uint8_t buffer[read_chunk];
            const ssize_t count = ::read(master, buffer, sizeof buffer);
            if (count > 0) {
                feed_modem(modem, buffer, static_cast<std::size_t>(count));
            }
        }
        clock.run_due();
        drain_to_fd(outlet, master);
    }
    ::close(slave);
    ::close(master);
}

int listen_on(const std::string& text, std::string& shown) {
    // Port 0 lets the system choose; the address printed then tells which it took.
    const std::size_t colon = text.rfind(':');
    std::string host = colon == std::string::npos ? "" : text.substr(0, colon);
    const std::string port = colon == std::string::npos ? "" : text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (host.empty() || port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoul(port) > 65535) {
        refuse("--listen=" + text + ": give HOST:PORT, such as 127.0.0.1:7000");
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const int lookup = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (lookup != 0) {
        fail("--listen=" + text + ": unknown host " + host);
    }
    int listener = -1;
    int cause = 0;
    for (addrinfo* address = found; address != nullptr && listener < 0;
         address = address->ai_next) {
        listener = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, 0);
        if (listener < 0) {
            continue;
        }
        int on = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(listener, address->ai_addr, address->ai_addrlen) != 0 ||
            ::listen(listener, 1) != 0) {
            cause = errno;
            ::close(listener);
            listener = -1;
        }
    }
    freeaddrinfo(found);
    if (listener < 0) {
        fail("--listen=" + text + ": " + std::strerror(cause));
    }
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &size);
    char number[NI_MAXSERV];
    getnameinfo(reinterpret_cast<sockaddr*>(&bound), size, nullptr, 0, number, sizeof number,
                NI_NUMERICSERV);
    shown = host + ":" + number;
    return listener;
}

// What waits to go to a TCP client, already in its wire form, and the write that sends it.
struct TcpClient {
    int fd = -1;
    std::string outgoing;

    // Returns false when the connection is gone.
    bool flush() {
        while (!outgoing.empty()) {
            const ssize_t sent = ::send(fd, outgoing.data(), outgoing.size(), MSG_NOSIGNAL);
            if (sent < 0) {
                return errno == EAGAIN || errno == EINTR;
            }
            outgoing.erase(0, static_cast<std::size_t>(sent));
        }
        return true;
    }
};

// --listen: one connection at a time; while none stands, what the modem sends is lost. With
// --rfc2217 the connection speaks Telnet's COM-PORT option: the client's DTR and RTS reach
// the modem and the modem's lines go back; otherwise the connection itself is DTR.
void serve_tcp(pc::LineBackend& modem, Outlet& outlet, pc::Clock& clock, const std::string& text,
               bool rfc2217) {
    std::string shown;
    const int listener = listen_on(text, shown);
    std::printf("%s\n", shown.c_str());
    std::fflush(stdout);

    lines::Rfc2217Server server;
    server.on_data = [&modem](std::uint8_t byte) { modem.transmit(byte); };
    server.on_control = [&modem](std::uint8_t mcr_lines) { modem.set_control(mcr_lines); };
    std::string unsent;  // no client yet: the first state is told when one asks
    server.modem_state(outlet.status, unsent);

    TcpClient client;
    auto hang_up = [&] {
        ::close(client.fd);
        client.fd = -1;
        client.outgoing.clear();
        modem.set_control(0);  // the far side left: DTR drops
    };
    while (stop_signal == 0) {
        pollfd ready{client.fd >= 0 ? client.fd : listener, POLLIN, 0};
        if (client.fd >= 0 && !client.outgoing.empty()) {
            ready.events |= POLLOUT;
        }
        ::poll(&ready, 1, sleep_ms(clock));
        if (client.fd < 0 && (ready.revents & POLLIN)) {
            client.fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client.fd >= 0) {
                int on = 1;
                setsockopt(client.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                outlet.pending.clear();
                server.reset();
                modem.set_control(dtr_and_rts);
            }
        } else if (client.fd >= 0 && (ready.revents & (POLLIN | POLLHUP | POLLERR))) {
            std::uint8_t buffer[read_chunk];
            const ssize_t count = ::recv(client.fd, buffer, sizeof buffer, 0);
            if (count > 0) {
                if (rfc2217) {
                    server.receive(buffer, static_cast<std::size_t>(count), client.outgoing);
                } else {
                    feed_modem(modem, buffer, static_cast<std::size_t>(count));
                }
            } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
                hang_up();
            }
        }
        clock.run_due();
        if (client.fd < 0) {
            outlet.pending.clear();
            continue;
        }
        for (std::uint8_t byte : outlet.pending) {
            if (rfc2217) {
                server.send_data(byte, client.outgoing);
            } else {
                client.outgoing.push_back(static_cast<char>(byte));
            }
        }
        outlet.pending.clear();
        if (rfc2217 && outlet.status_changed) {
            server.modem_state(outlet.status, client.outgoing);
        }
        outlet.status_changed = false;
        if (!client.flush()) {
            hang_up();
        }
    }
    if (client.fd >= 0) {
        ::close(client.fd);
    }
    ::close(listener);
}

// The device's own side: bytes and lines from the far program, reaching the modem.
class DeviceInlet : public pc::LineReceiver {
  public:
    explicit DeviceInlet(pc::LineBackend& modem) : modem_(modem) {}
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
    pc::LineBackend& modem_;
};

// A device: opened, locked and set up as trellmod opens one.
void serve_device(pc::LineBackend& modem, Outlet& outlet, pc::Clock& clock,
                  const std::string& text) {
    std::string error;
    lines::TtyLineOptions options;
    if (!lines::parse_tty_line(text, options, error)) {
        refuse(error);
    }
    options.choose = "trellmod-modem DEVICE";
    lines::TtyLine device(options);
    DeviceInlet inlet(modem);
    device.attach(inlet, clock);
    error = device.open();
    if (!error.empty()) {
        fail(error);
    }
    std::printf("%s\n", options.path.c_str());
    std::fflush(stdout);
    inlet.line_status(device.has_modem_lines() ? device.initial_status()
                                               : uart::msr_bits::dsr | uart::msr_bits::cts);
    while (stop_signal == 0) {
        pollfd ready{device.poll_fd(), POLLIN, 0};
        ::poll(&ready, 1, sleep_ms(clock));
        if (ready.revents != 0) {
            device.poll();
        }
        clock.run_due();
        // The modem's carrier and readiness drive the device's outputs.
        if (outlet.status_changed) {
            outlet.status_changed = false;
            std::uint8_t control = 0;
            if (outlet.status & uart::msr_bits::dcd) {
                control |= uart::mcr_bits::dtr;
            }
            if (outlet.status & uart::msr_bits::cts) {
                control |= uart::mcr_bits::rts;
            }
            device.set_control(control);
        }
        while (!outlet.pending.empty() && device.transmit(outlet.pending.front())) {
            outlet.pending.pop_front();
        }
    }
    device.close();
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    std::string error;
    std::unique_ptr<pc::LineBackend> modem = lines::make_sim_line(options.modem, error);
    if (!modem) {
        refuse("--modem=" + options.modem + ": " + error);
    }
    if (!options.trace.empty()) {
        std::shared_ptr<lines::TraceFile> file = lines::TraceFile::open(options.trace, error);
        if (!file) {
            refuse("--trace=" + options.trace + ": " + error);
        }
        modem = std::make_unique<lines::TraceLine>(std::move(modem), file, "modem");
    }
    install_signal_handlers();

    pc::Clock clock(pc::ClockMode::real_time);
    Outlet outlet;
    modem->attach(outlet, clock);
    outlet.status = modem->initial_status();
    error = modem->open();
    if (!error.empty()) {
        fail(error);
    }

    if (options.pty) {
        serve_pty(*modem, outlet, clock);
    } else if (!options.listen.empty()) {
        serve_tcp(*modem, outlet, clock, options.listen, options.rfc2217);
    } else {
        serve_device(*modem, outlet, clock, options.device);
    }
    modem->close();
    return 0;
}
