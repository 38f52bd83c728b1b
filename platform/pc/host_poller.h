// Real mode's look at the host: the descriptors the machine waits on at idle points (the
// user's terminal, the lines' devices and sockets), with what runs when one has input.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "base/clock.h"
#include "base/line.h"

namespace pc {

class Uart8250;

class HostPoller {
  public:
    // A host descriptor to wait on; on_readable runs when it has input. One that hangs up or
    // fails is dropped once on_readable has run for it.
    void watch(int fd, std::function<void()> on_readable);

    // Whether it is time for a look between idle points: host descriptors are looked at no
    // more often than every millisecond while the program runs.
    bool due(base::Nanos now) const;

    // Waits up to timeout for input on the watched descriptors and the lines' poll_fd(), runs
    // what has some, then lets each UART offer again a byte its line could not take yet.
    void poll(base::Nanos now, base::Nanos timeout,
              const std::array<std::unique_ptr<base::LineBackend>, 2>& lines,
              const std::array<std::unique_ptr<Uart8250>, 2>& uarts);

  private:
    struct Watched {
        int fd;
        std::function<void()> on_readable;
    };

    std::vector<Watched> watched_;
    base::Nanos last_poll_ = 0;
};

}  // namespace pc
