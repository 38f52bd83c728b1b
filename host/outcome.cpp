#include "host/outcome.h"

#include <algorithm>
#include <array>

namespace host {
namespace {

// Codes 10 to 16 lie clear of the launcher's 1 to 3, of 128+N after a signal, of 255 after
// Ctrl-Break and of the run-time error codes (100 and up).
constexpr std::array<OutcomeRow, 13> outcome_table{{
    {Outcome::success, "success", 0},
    {Outcome::not_responding, "not-responding", 10},
    {Outcome::modem_error, "modem-error", 11},
    {Outcome::line_lost, "line-lost", 12},
    {Outcome::user_abort, "user-abort", 13},
    {Outcome::quit, "quit", 14},
    {Outcome::usage, "usage", 15},
    {Outcome::bad_port, "bad-port", 16},
    {Outcome::ctrl_break, "break", std::nullopt},
    {Outcome::runtime_error, "runtime-error", std::nullopt},
    {Outcome::line_error, "line-error", std::nullopt},
    {Outcome::no_key, "no-key", std::nullopt},
    {Outcome::signal, "signal", std::nullopt},
}};

Outcome outcome_of_ending(platform::Ending ending, bool error_in_last_cycle) {
    switch (ending) {
        case platform::Ending::success:
            return Outcome::success;
        case platform::Ending::not_responding:
            return error_in_last_cycle ? Outcome::modem_error : Outcome::not_responding;
        case platform::Ending::user_abort:
            return Outcome::user_abort;
        case platform::Ending::quit:
            return Outcome::quit;
        case platform::Ending::usage:
            return Outcome::usage;
        case platform::Ending::bad_port:
            return Outcome::bad_port;
        case platform::Ending::ctrl_break:
            return Outcome::ctrl_break;
        case platform::Ending::runtime_error:
            return Outcome::runtime_error;
    }
    return Outcome::runtime_error;
}

}  // namespace

const OutcomeRow& outcome_row(Outcome outcome) {
    const auto* row = std::find_if(outcome_table.begin(), outcome_table.end(),
                                   [&](const OutcomeRow& r) { return r.outcome == outcome; });
    return row != outcome_table.end() ? *row : outcome_table.back();
}

Outcome derive_outcome(const EndingFacts& facts) {
    // A signal reaches the program as Ctrl-Break, so it is looked at first.
    if (facts.signal_number != 0) {
        return Outcome::signal;
    }
    if (facts.line_failed_to_open) {
        return Outcome::line_error;
    }
    if (facts.line_lost) {
        return Outcome::line_lost;
    }
    if (facts.program_ending) {
        return outcome_of_ending(*facts.program_ending, facts.error_in_last_cycle);
    }
    // The machine ended the run itself: the only such ending left is a key that cannot come.
    return facts.exit_code == exit_no_key ? Outcome::no_key : Outcome::runtime_error;
}

namespace {
bool line_lost = false;
}  // namespace

void note_line_lost() {
    line_lost = true;
}

bool line_was_lost() {
    return line_lost;
}

int outcome_exit_code(Outcome outcome, int default_code) {
    return outcome_row(outcome).outcome_exit_code.value_or(default_code);
}

}  // namespace host
