#include "platform/pc/host_poller.h"

#include <poll.h>
#include <time.h>

#include "platform/pc/line.h"
#include "platform/pc/uart8250.h"

namespace pc {
namespace {

constexpr Nanos host_poll_interval = nanos_per_ms;

}  // namespace

void HostPoller::watch(int fd, std::function<void()> on_readable) {
    watched_.push_back(Watched{fd, std::move(on_readable)});
}

bool HostPoller::due(Nanos now) const {
    return now - last_poll_ >= host_poll_interval;
}

void HostPoller::poll(Nanos now, Nanos timeout,
                      const std::array<std::unique_ptr<LineBackend>, 2>& lines,
                      const std::array<std::unique_ptr<Uart8250>, 2>& uarts) {
    last_poll_ = now;
    std::vector<pollfd> fds;
    std::vector<std::function<void()>> handlers;
    for (const auto& watched : watched_) {
        fds.push_back(pollfd{watched.fd, POLLIN, 0});
        handlers.push_back(watched.on_readable);
    }
    for (const auto& line : lines) {
        if (!line || line->poll_fd() < 0) {
            continue;
        }
        fds.push_back(pollfd{line->poll_fd(), POLLIN, 0});
        LineBackend* backend = line.get();
        handlers.push_back([backend] { backend->poll(); });
    }
    // ppoll waits to the nanosecond: at high line speeds the next byte is due in well under
    // a millisecond.
    timespec wait{static_cast<time_t>(timeout / nanos_per_second),
                  static_cast<long>(timeout % nanos_per_second)};
    int ready = ::ppoll(fds.data(), fds.size(), &wait, nullptr);
    for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
        if (fds[i].revents != 0) {
            handlers[i]();
        }
    }
    // A byte that a real line could not take yet is offered again.
    for (auto& port : uarts) {
        port->poll();
    }
}

}  // namespace pc
