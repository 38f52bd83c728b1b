// A software PC made current for one test, with its standard output captured (unless it is
// the console) and the text layer started on it, as the program's start-up leaves it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/pc/machine.h"

namespace test_support {

// A test's short form of a host write's outcome, a count or -errno, as the machine takes it.
base::Result<std::size_t> host_write_outcome(long count_or_error);

class TextMachine {
  public:
    explicit TextMachine(pc::MachineConfig config = {});
    TextMachine(const TextMachine&) = delete;
    TextMachine& operator=(const TextMachine&) = delete;

    pc::Machine& machine() { return machine_; }

    // What DOS wrote to a redirected standard output, and how many writes it was asked for.
    // When write_result is set, each write returns what it gives (a count or -errno) and
    // nothing is captured.
    std::string captured;
    int write_calls = 0;
    std::function<long(std::size_t count)> write_result;

    // What the program wrote through DOS direct console output, in order.
    std::string direct_console_text() const;

    // For a death test's child: when the program ends, "[report=...][stdout=...]" goes to
    // standard error (CR and LF shown as \r and \n) and the process exits with the code.
    void report_on_terminate();

  private:
    pc::MachineConfig capture_output(pc::MachineConfig config);

    pc::Machine machine_;
    pc::MachineScope scope_;
};

// CR and LF spelled out, so that line ends can be matched in a death test's output.
std::string visible_line_ends(const std::string& text);

}  // namespace test_support
