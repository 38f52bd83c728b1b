#include "platform/pc/host_poller.h"

#include <poll.h>
#include <time.h>

#include <algorithm>

#include "base/line.h"
#include "platform/pc/uart8250.h"

namespace pc {
namespace {

constexpr base::Nanos host_poll_interval = base::nanos_per_ms;

// What poll() reports, whatever was asked, for a descriptor that is gone for good: a hung-up
// terminal or pipe, an error, a descriptor no longer open. Each comes back at once at every
// poll, so such a descriptor, left in the set, would keep the machine from ever sleeping.
constexpr short dead_descriptor = POLLHUP | POLLERR | POLLNVAL;

}  // namespace

void HostPoller::watch(int fd, std::function<void()> on_readable) {
    watched_.push_back(Watched{fd, std::move(on_readable)});
}

bool HostPoller::due(base::Nanos now) const {
    return now - last_poll_ >= host_poll_interval;
}

void HostPoller::poll(base::Nanos now, base::Nanos timeout,
                      const std::array<std::unique_ptr<base::LineBackend>, 2>& lines,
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
        base::LineBackend* backend = line.get();
        handlers.push_back([backend] { backend->poll(); });
    }
    // ppoll waits to the nanosecond: at high line speeds the next byte is due in well under
    // a millisecond.
    timespec wait{static_cast<time_t>(timeout / base::nanos_per_second),
                  static_cast<long>(timeout % base::nanos_per_second)};
    int ready = ::ppoll(fds.data(), fds.size(), &wait, nullptr);
    std::vector<int> dead;
    for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
        if (fds[i].revents != 0) {
            handlers[i]();
        }
        if (i < watched_.size() && (fds[i].revents & dead_descriptor) != 0) {
            dead.push_back(fds[i].fd);
        }
    }
    // A watched descriptor has had its last input read; it is not looked at again. (A line
    // that finds its descriptor dead gives it up itself and reports -1 from poll_fd().)
    for (int fd : dead) {
        watched_.erase(std::remove_if(watched_.begin(), watched_.end(),
                                      [fd](const Watched& w) { return w.fd == fd; }),
                       watched_.end());
    }
    // A byte that a real line could not take yet is offered again.
    for (auto& port : uarts) {
        port->poll();
    }
}

}  // namespace pc
