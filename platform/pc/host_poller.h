// Real mode's look at the host: the descriptors the machine waits on at idle points (the
// user's terminal, the lines' devices and sockets), with what runs when one has input.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "platform/pc/clock.h"

namespace pc {

class LineBackend;
class Uart8250;

class HostPoller {
  public:
    // A host descriptor to wait on; on_readable runs when it has input.
    void watch(int fd, std::function<void()> on_readable);

    // Whether it is time for a look between idle points: host descriptors are looked at no
    // more often than every millisecond while the program runs.
    bool due(Nanos now) const;

    // Waits up to timeout for input on the watched descriptors and the lines' poll_fd(), runs
    // what has some, then lets each UART offer again a byte its line could not take yet.
    void poll(Nanos now, Nanos timeout, const std::array<std::unique_ptr<LineBackend>, 2>& lines,
              const std::array<std::unique_ptr<Uart8250>, 2>& uarts);

  private:
    struct Watched {
        int fd;
        std::function<void()> on_readable;
    };

    std::vector<Watched> watched_;
    Nanos last_poll_ = 0;
};

}  // namespace pc
