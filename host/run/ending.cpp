#include "host/run/ending.h"

#include <algorithm>

#include "host/run/program_port.h"
#include "host/signals.h"

namespace host::run {
namespace {

// The port the program opened, with what it found there; else the one that failed to open.
std::optional<int> opened_port(const RunFacts& facts) {
    for (int port = 0; port < uart::com_port_count; ++port) {
        const Dialogue* dialogue = facts.ports[static_cast<std::size_t>(port)].dialogue;
        if (dialogue != nullptr && dialogue->opened) {
            return port;
        }
    }
    return facts.failed_port;
}

const PortFacts* port_facts(const RunFacts& facts, std::optional<int> port) {
    return port ? &facts.ports[static_cast<std::size_t>(*port)] : nullptr;
}

// "COM1 (sim)": the port and its line, as the notices and the outcome name them.
std::string port_with_line(int port, const PortFacts& used) {
    return port_label(port) + " (" + used.line + ")";
}

// The port the program used (or whose line was taken for it) had the host's own device
// because no option named a line for it: the user hears which device that was, as it may
// not be the modem.
std::optional<std::string> default_line_notice(const RunFacts& facts, std::optional<int> opened) {
    const std::optional<int> port = opened ? opened : facts.acquired_port;
    const PortFacts* used = port_facts(facts, port);
    if (used == nullptr || !used->default_line) {
        return std::nullopt;
    }
    return port_label(*port) + " was " + used->line + ", its default; name another line with --" +
           port_name(*port) + "=LINE";
}

// Bytes a line sent that found the port's receive queue full were lost, as a real UART loses
// what the program does not read in time: the user hears how many.
std::vector<std::string> overrun_notices(const RunFacts& facts) {
    std::vector<std::string> notices;
    for (int port = 0; port < uart::com_port_count; ++port) {
        const PortFacts& facts_of_port = facts.ports[static_cast<std::size_t>(port)];
        const std::uint64_t lost = facts_of_port.overruns;
        if (lost != 0) {
            notices.push_back(port_with_line(port, facts_of_port) + " lost " +
                              std::to_string(lost) + (lost == 1 ? " byte" : " bytes") +
                              " from the line: the program had not read the bytes before them "
                              "(an overrun)");
        }
    }
    return notices;
}

// Commands sent after the port's line died never reached the modem: the user hears which
// commands they were.
std::optional<std::string> undelivered_notice(std::optional<int> port, const PortFacts* used) {
    if (used == nullptr || used->dialogue == nullptr || used->dialogue->undelivered.empty()) {
        return std::nullopt;
    }
    return used->dialogue->undelivered_notice(port_with_line(*port, *used));
}

void add_once(std::vector<std::string>& notices, const std::vector<std::string>& queued,
              const std::string& text) {
    const auto holds = [&text](const std::vector<std::string>& list) {
        return std::find(list.begin(), list.end(), text) != list.end();
    };
    if (!holds(queued) && !holds(notices)) {
        notices.push_back(text);
    }
}

ResultRecord result_record(const RunFacts& facts, const RunEnding& ending, std::optional<int> port,
                           const PortFacts* used) {
    ResultRecord record;
    record.outcome = ending.outcome;
    record.exit_code = ending.exit_code;
    if (ending.outcome == Outcome::runtime_error) {
        record.runtime_error = facts.ending.exit_code;
    }
    if (facts.ending.signal_number != 0) {
        record.signal = facts.ending.signal_number;
    }
    if (used != nullptr) {
        record.port = *port + 1;
        record.line = used->line;
        if (const Dialogue* dialogue = used->dialogue) {
            record.commands = dialogue->last_cycle;
        }
    }
    record.cycles = facts.program.cycles;
    record.last_response = facts.program.last_line;
    // The run is measured from the answer at the prompt, so the time a user (or a bank's
    // other lines) took to give it stands apart.
    if (facts.run_time) {
        const base::Nanos from = facts.answered_at.value_or(0);
        record.duration_s = static_cast<double>(*facts.run_time - from) / base::nanos_per_second;
    }
    if (facts.answered_at) {
        record.key_wait_s = static_cast<double>(*facts.answered_at) / base::nanos_per_second;
    }
    record.notices = facts.line_notices;
    record.notices.insert(record.notices.end(), ending.notices.begin(), ending.notices.end());
    return record;
}

}  // namespace

RunEnding settle_ending(const RunFacts& facts) {
    RunEnding ending;
    EndingFacts known = facts.ending;
    const std::optional<int> port = opened_port(facts);
    const PortFacts* used = port_facts(facts, port);
    const Dialogue* dialogue = used != nullptr ? used->dialogue : nullptr;
    if (const std::optional<std::string> notice = default_line_notice(facts, port)) {
        add_once(ending.notices, facts.line_notices, *notice);
    }
    for (const std::string& notice : overrun_notices(facts)) {
        add_once(ending.notices, facts.line_notices, notice);
    }
    // Commands sent after the port's line died never reached the modem: the run's outcome is
    // then the lost line, whatever the program's own ending.
    if (const std::optional<std::string> notice = undelivered_notice(port, used)) {
        known.line_lost = true;
        add_once(ending.notices, facts.line_notices, *notice);
    }
    if (dialogue != nullptr) {
        known.error_in_last_cycle = dialogue->error_in_last_cycle();
        for (const std::string& notice : dialogue->error_notices()) {
            add_once(ending.notices, facts.line_notices, notice);
        }
    }
    ending.outcome = derive_outcome(known);
    ending.exit_code =
        known.signal_number != 0 ? exit_code_for_signal(known.signal_number) : known.exit_code;
    if (facts.exit_status_by_outcome) {
        ending.exit_code = outcome_exit_code(ending.outcome, ending.exit_code);
    }
    ending.record = result_record(facts, ending, port, used);
    OutcomeFacts said;
    if (used != nullptr) {
        said.port = port_with_line(*port, *used);
    }
    said.cycles = facts.program.cycles;
    said.code = facts.ending.exit_code;
    said.signal = known.signal_number;
    said.argument = facts.argument;
    said.failure = facts.line_failure;
    ending.outcome_line = outcome_line(ending.outcome, said);
    return ending;
}

}  // namespace host::run
