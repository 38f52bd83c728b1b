/*
 * Steps shared by the serving loops: bytes go from the far program into the modem, its replies
 * drain from the outlet, and sleeps stay short enough to notice a signal.
 */
#include "host/modem/serve.h"

#include <unistd.h>

#include <cerrno>

#include "host/signals.h"

namespace modem {
namespace {

// The longest sleep of the serving loop, so that a signal is acted on promptly.
constexpr base::Nanos longest_sleep = 50 * base::nanos_per_ms;

}  // namespace

bool serving() {
    return host::caught_signal() == 0;
}

bool drain_to_fd(Outlet& outlet, int fd) {
    std::uint8_t chunk[read_chunk];
    while (!outlet.pending.empty()) {
        std::size_t count = 0;
        // A deque is not contiguous, so its front is copied out for write().
        for (; count < sizeof chunk && count < outlet.pending.size(); ++count) {
            chunk[count] = outlet.pending[count];
        }
        const ssize_t written = ::write(fd, chunk, count);
        if (written < 0) {
            // A full or interrupted descriptor keeps the unsent bytes pending for the next call.
            return errno == EAGAIN || errno == EINTR;
        }
        outlet.pending.erase(outlet.pending.begin(), outlet.pending.begin() + written);
    }
    return true;
}

void feed_modem(base::LineBackend& modem, const std::uint8_t* data, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        modem.transmit(data[i]);
    }
}

int sleep_ms(base::Clock& clock) {
    base::Nanos wait = clock.advance_to_next_event(longest_sleep).value_or(longest_sleep);
    if (wait > longest_sleep) {
        wait = longest_sleep;
    }
    // Rounded up, so 1.2 ms gives 2: rounding down would turn the last fraction before an event
    // into zero-length polls.
    return static_cast<int>((wait + base::nanos_per_ms - 1) / base::nanos_per_ms);
}

}  // namespace modem
