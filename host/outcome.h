// How a run of the Linux program ended, as a script reads it: the outcome's name in the
// result file, and the exit status chosen with --exit-status=outcome.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/outcome.h"

namespace host {

enum class Outcome {
    success,
    not_responding,
    modem_error,
    user_abort,
    quit,
    usage,
    bad_port,
    ctrl_break,
    runtime_error,
    line_error,
    line_lost,
    no_key,
    signal,
};

// The launcher's own exit codes, which every exit-status mode keeps.
constexpr int exit_line_error = 1;
constexpr int exit_bad_option = 2;
constexpr int exit_no_key = 3;
// The run's result file could not be written (a full disk, a file planted at its path); a run
// ended by a signal keeps its 128+N.
constexpr int exit_result_not_written = 4;

struct OutcomeRow {
    Outcome outcome;
    std::string_view name;
    // The exit code with --exit-status=outcome; unset: the code the run ends with anyway
    // (the DOS program's, the launcher's own, or 128+N after a signal).
    std::optional<int> outcome_exit_code;
    // What the one line said on standard error after the run tells of this ending: what
    // happened and what to try. {port}, {cycles}, {code}, {signal}, {argument} and {failure}
    // stand for the run's facts (OutcomeFacts); empty for success, which is not said.
    std::string_view said;
};

// The facts an outcome's line is filled in with.
struct OutcomeFacts {
    std::string port;      // "COM1 (/dev/ttyUSB0)": the port the program used, and its line
    int cycles = 0;        // the reset cycles run
    int code = 0;          // the run-time error's code
    int signal = 0;        // the signal that ended the run
    std::string argument;  // the DOS program's argument (its port)
    std::string failure;   // why the line could not be opened
};

// The outcome's line, "no answer from the modem on COM1 (sim) in 4 reset cycles: check ...
// (not-responding)", without the program's name; empty for success.
std::string outcome_line(Outcome outcome, const OutcomeFacts& facts);

const OutcomeRow& outcome_row(Outcome outcome);

// The outcome's name, as the result file and a bank's channel write it ("not-responding").
std::string outcome_name(Outcome outcome);

// The outcome a name stands for, as the result file and a bank's channel write it.
std::optional<Outcome> outcome_named(std::string_view name);

// Whether a is the worse outcome of the two: the one that tells less about the modem (a run
// stopped or broken, then a line that could not be used, then a modem that did not take its
// settings, then the user's own choices; success is the least bad).
bool worse_than(Outcome a, Outcome b);

// For --help: the exit codes of --exit-status=outcome as a table ("  0 success   10 ..."),
// and every outcome but success from the worst to the least bad ("signal, runtime-error ...").
std::string outcome_exit_codes_text();
std::string outcome_order_text();

// What the launcher knows when the run ends.
struct EndingFacts {
    std::optional<platform::Ending> program_ending;  // what the program told, if it did
    bool line_failed_to_open = false;
    bool line_lost = false;            // a line died before the last command reached the modem
    bool error_in_last_cycle = false;  // the modem answered ERROR in the last reset cycle
    int signal_number = 0;             // a termination signal ended the run
    int exit_code = 0;                 // the code the run ends with without --exit-status=outcome
};

Outcome derive_outcome(const EndingFacts& facts);

// A line that died during the run, before the program's last command reached the modem,
// says so here; the run's outcome is then line-lost.
void note_line_lost();
bool line_was_lost();

// The exit status for an outcome under --exit-status=outcome.
int outcome_exit_code(Outcome outcome, int default_code);

}  // namespace host
