// How a run ends, told from its facts alone: the outcome, the exit code, the result record
// and the sentences to say after the run. Nothing here reads the run's state or a global, so
// every ending can be worked out from a table of facts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "host/outcome.h"
#include "host/run/dialogue_recorder.h"
#include "host/run_result.h"
#include "platform/uart_regs.h"

namespace host::run {

// What the run knows of one port when it ends.
struct PortFacts {
    std::string line;                    // the far end as the user named it, or the port's default
    bool default_line = false;           // the port had its host device, named by no option
    const Dialogue* dialogue = nullptr;  // the program's dialogue there; null: no line attached
    std::uint64_t overruns = 0;          // bytes the line sent that found the UART's queue full
};

// What the program told of its run as it went (platform/outcome.h).
struct ProgramReport {
    int cycles = 0;  // the reset cycles it began
    // The modem's last complete line by the program's own reading: a line feed ends a line
    // of two or more characters, a carriage return is no character. Unset: it read none.
    std::optional<std::string> last_line;
};

struct RunFacts {
    // The program's ending and exit code, a line that failed to open, a signal, a lost line.
    EndingFacts ending;
    bool exit_status_by_outcome = false;  // --exit-status=outcome
    ProgramReport program;
    std::array<PortFacts, uart::com_port_count> ports;
    std::optional<int> failed_port;          // the port whose line could not be opened
    std::optional<int> acquired_port;        // the port whose line was taken before the run
    std::optional<base::Nanos> run_time;     // the machine's clock at the end; unset: never built
    std::optional<base::Nanos> answered_at;  // the clock when the program took its first key
    std::vector<std::string> line_notices;   // the sentences queued so far, in order
    std::string argument;                    // the DOS program's first word, if any
    std::string line_failure;                // why the line could not be opened, if it could not
};

struct RunEnding {
    Outcome outcome = Outcome::success;
    int exit_code = 0;
    ResultRecord record;
    // The ending's own sentences, in the order they are said after the queued ones; none of
    // them repeats a queued one.
    std::vector<std::string> notices;
    // The one line said last on standard error, what happened and what to try, without the
    // program's name; empty for success.
    std::string outcome_line;
};

RunEnding settle_ending(const RunFacts& facts);

}  // namespace host::run
