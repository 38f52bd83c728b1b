// --pty: the modem behind a new pty. A descriptor of the slave stays open here, so the pty
// lives on (and keeps its raw settings) while far programs open and close it. A pty has no
// DTR: the far side counts as always there.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/modem/serve.h"

namespace modem {
namespace {

void set_raw(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        return;
    }
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
}

base::Failure pty_failure(const std::string& what) {
    const int cause = errno;
    return base::fail(what + ": " + std::strerror(cause), cause);
}

}  // namespace

base::Status serve_pty(base::LineBackend& modem, Outlet& outlet, base::Clock& clock) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return pty_failure("cannot make a pty");
    }
    const char* name = ptsname(master);
    if (name == nullptr) {
        return pty_failure("cannot name the pty");
    }
    const std::string slave_path = name;
    const int slave = ::open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        return pty_failure(slave_path);
    }
    set_raw(slave);
    std::printf("%s\n", slave_path.c_str());
    std::fflush(stdout);

    modem.set_control(dtr_and_rts);
    while (serving()) {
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
    return {};
}

}  // namespace modem
