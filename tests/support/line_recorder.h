// A stand-in for the UART on the near side of a line backend: it keeps what the line delivers.
#pragma once

#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/line.h"

namespace test_support {

struct LineRecorder : base::LineReceiver {
    std::string received;                // bytes from the far end, in order
    std::vector<std::uint8_t> statuses;  // every line_status report, in order
    // The bytes it still takes, as a UART's bounded queue; the rest are lost.
    std::size_t room = unlimited_room;

    void line_receive(std::uint8_t byte) override {
        if (room == 0) return;
        if (room != unlimited_room) --room;
        received.push_back(static_cast<char>(byte));
    }
    void line_status(std::uint8_t msr_lines) override { statuses.push_back(msr_lines); }
    std::size_t receive_room() const override { return room; }
};

// Lets a line take in what has come from its far end, as the machine's idle loop would: polls
// while its descriptor is readable, waiting at most 50 ms for each batch and stopping after 20.
inline void take_in(base::LineBackend& line) {
    for (int i = 0; i < 20 && line.poll_fd() >= 0; ++i) {
        pollfd ready{line.poll_fd(), POLLIN, 0};
        if (::poll(&ready, 1, 50) != 1) {
            return;
        }
        line.poll();
    }
}

}  // namespace test_support
