// A stand-in for the UART on the near side of a line backend: it keeps what the line delivers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/line.h"

namespace test_support {

struct LineRecorder : pc::LineReceiver {
    std::string received;                // bytes from the far end, in order
    std::vector<std::uint8_t> statuses;  // every line_status report, in order

    void line_receive(std::uint8_t byte) override { received.push_back(static_cast<char>(byte)); }
    void line_status(std::uint8_t msr_lines) override { statuses.push_back(msr_lines); }
};

}  // namespace test_support
