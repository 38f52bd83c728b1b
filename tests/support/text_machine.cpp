/*
 * Builds a software PC whose standard output writer is a lambda that either records the bytes or
 * plays a scripted outcome. The constructor installs that writer before the machine is made, and
 * scope_ is in place before the text layer starts. The lambda reads the object's public members at
 * each write, so a test can change write_result at any time.
 */
#include "support/text_machine.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/service_numbers.h"
#include "text/text_stream.h"

namespace test_support {

TextMachine::TextMachine(pc::MachineConfig config)
    : machine_(capture_output(std::move(config))), scope_(machine_) {
    io_result();  // a test before this one may have left an error pending
    text_startup();
}

base::Result<std::size_t> host_write_outcome(long count_or_error) {
    if (count_or_error >= 0) {
        return static_cast<std::size_t>(count_or_error);
    }
    // A failure carries the positive errno: -ENOSPC comes in and ENOSPC goes out.
    return base::fail("the write failed", static_cast<int>(-count_or_error));
}

pc::MachineConfig TextMachine::capture_output(pc::MachineConfig config) {
    config.stdout_writer = [this](const std::uint8_t* data,
                                  std::size_t count) -> base::Result<std::size_t> {
        ++write_calls;
        if (write_result) {
            return host_write_outcome(write_result(count));
        }
        captured.append(reinterpret_cast<const char*>(data), count);
        return count;
    };
    return config;
}

std::string TextMachine::direct_console_text() const {
    std::string text;
    for (const pc::ServiceCall& call : machine_.service_log()) {
        // AH, the high byte of AX, selects the DOS function, and DL holds the character.
        if (call.interrupt == dos::function_int && (call.ax >> 8) == dos::direct_console_io) {
            text += static_cast<char>(call.dx & 0xFF);
        }
    }
    return text;
}

void TextMachine::report_on_terminate() {
    machine_.on_terminate = [this](std::uint8_t code) {
        std::fprintf(stderr, "[report=%s][stdout=%s]",
                     visible_line_ends(direct_console_text()).c_str(),
                     visible_line_ends(captured).c_str());
        // _Exit flushes no stdio buffers and runs no destructors.
        std::fflush(stderr);
        std::_Exit(code);
    };
}

std::string visible_line_ends(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\n') {
            out += "\\n";
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace test_support
