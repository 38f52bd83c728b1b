#include "host/outcome.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

namespace host {
namespace {

// The rows run from the worst outcome to the least bad, the order in which a bank picks the
// line whose exit code it ends with: a run that was stopped or broke tells least about the
// modem, so it ranks first; then a line that could not be used; then a modem that did not
// take its settings; then the user's own choices; success last.
//
// Codes 10 to 16 lie clear of the launcher's 1 to 3, of 128+N after a signal, of 255 after
// Ctrl-Break and of the run-time error codes (100 and up).
constexpr std::array<OutcomeRow, 13> outcome_table{{
    {Outcome::signal, "signal", std::nullopt,
     "ended by signal {signal} before the setup was over: the modem's settings are unknown"},
    {Outcome::runtime_error, "runtime-error", std::nullopt,
     "the program stopped with run-time error {code} (its report is on its screen; 101: its "
     "output could not be written)"},
    {Outcome::ctrl_break, "break", std::nullopt,
     "stopped with Ctrl-Break: run it again to set up the modem"},
    {Outcome::line_error, "line-error", std::nullopt,
     "the line on {port} could not be opened: {failure}"},
    {Outcome::line_lost, "line-lost", 12,
     "the line on {port} was lost before the last command reached the modem: check the "
     "device or the connection and run it again"},
    {Outcome::modem_error, "modem-error", 11,
     "the modem on {port} answered ERROR in the last of {cycles} reset cycles: it does not "
     "take every command of the setup (see the notices)"},
    {Outcome::not_responding, "not-responding", 10,
     "no answer from the modem on {port} in {cycles} reset cycles: check the cable and that "
     "the modem is on"},
    {Outcome::no_key, "no-key", std::nullopt,
     "the program waits for a key that cannot come (no terminal, and --keys used up): answer "
     "its prompt with --yes, or give the keys with --keys=LIST"},
    {Outcome::user_abort, "user-abort", 13,
     "stopped with Esc before the modem on {port} answered OK: run it again to finish the "
     "setup"},
    {Outcome::quit, "quit", 14,
     "quit at the prompt, nothing sent to the modem: answer with any other key, or --yes, "
     "to go on"},
    {Outcome::usage, "usage", 15,
     "the program takes one word, its port (1 for COM1, 2 for COM2): see trellmod --help"},
    {Outcome::bad_port, "bad-port", 16,
     "the program's port is 1 (COM1) or 2 (COM2), not \"{argument}\": see trellmod --help"},
    {Outcome::success, "success", 0, ""},
}};

// The help's table of exit codes: this many to a row, each column as wide as its widest
// entry and this many blanks.
constexpr std::size_t exit_codes_per_row = 4;
constexpr std::size_t exit_code_gap = 3;
constexpr std::size_t exit_code_indent = 2;

const OutcomeRow* find_row(Outcome outcome) {
    const auto* row = std::find_if(outcome_table.begin(), outcome_table.end(),
                                   [&](const OutcomeRow& r) { return r.outcome == outcome; });
    return row != outcome_table.end() ? row : nullptr;
}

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
    const OutcomeRow* row = find_row(outcome);
    // Every outcome has its row; an out-of-range value is taken as the worst.
    return row != nullptr ? *row : outcome_table.front();
}

std::string outcome_name(Outcome outcome) {
    return std::string(outcome_row(outcome).name);
}

std::optional<Outcome> outcome_named(std::string_view name) {
    const auto* row = std::find_if(outcome_table.begin(), outcome_table.end(),
                                   [&](const OutcomeRow& r) { return r.name == name; });
    return row != outcome_table.end() ? std::optional<Outcome>(row->outcome) : std::nullopt;
}

bool worse_than(Outcome a, Outcome b) {
    return &outcome_row(a) < &outcome_row(b);
}

std::string outcome_exit_codes_text() {
    std::vector<const OutcomeRow*> rows;
    for (const OutcomeRow& row : outcome_table) {
        if (row.outcome_exit_code) {
            rows.push_back(&row);
        }
    }
    std::sort(rows.begin(), rows.end(), [](const OutcomeRow* a, const OutcomeRow* b) {
        return *a->outcome_exit_code < *b->outcome_exit_code;
    });
    std::vector<std::string> cells;
    std::array<std::size_t, exit_codes_per_row> widths{};
    for (const OutcomeRow* row : rows) {
        cells.push_back(std::to_string(*row->outcome_exit_code) + " " + std::string(row->name));
        std::size_t& width = widths[(cells.size() - 1) % exit_codes_per_row];
        width = std::max(width, cells.back().size());
    }
    std::string text;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::size_t column = i % exit_codes_per_row;
        const bool last = column + 1 == exit_codes_per_row || i + 1 == cells.size();
        text += column == 0 ? std::string(exit_code_indent, ' ') : std::string();
        text += cells[i];
        text += last ? std::string("\n")
                     : std::string(widths[column] + exit_code_gap - cells[i].size(), ' ');
    }
    return text;
}

std::string outcome_order_text() {
    std::string text;
    for (const OutcomeRow& row : outcome_table) {
        if (row.outcome != Outcome::success) {
            text += (text.empty() ? "" : ", ") + std::string(row.name);
        }
    }
    return text;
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

std::string outcome_line(Outcome outcome, const OutcomeFacts& facts) {
    const OutcomeRow& row = outcome_row(outcome);
    if (row.said.empty()) {
        return {};
    }
    const std::pair<std::string_view, std::string> fields[] = {
        {"{port}", facts.port},
        {"{cycles}", std::to_string(facts.cycles)},
        {"{code}", std::to_string(facts.code)},
        {"{signal}", std::to_string(facts.signal)},
        {"{argument}", facts.argument},
        {"{failure}", facts.failure},
    };
    std::string text(row.said);
    for (const auto& [field, value] : fields) {
        for (std::size_t at = text.find(field); at != std::string::npos;
             at = text.find(field, at + value.size())) {
            text.replace(at, field.size(), value);
        }
    }
    return text + " (" + std::string(row.name) + ")";
}

int outcome_exit_code(Outcome outcome, int default_code) {
    return outcome_row(outcome).outcome_exit_code.value_or(default_code);
}

}  // namespace host
