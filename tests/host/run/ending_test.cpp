// The run's ending worked out from its facts alone: the outcome, the exit code, the result
// record and the sentences said after the run, for the ways a run ends.
#include "host/run/ending.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/uart_regs.h"

namespace {

using host::Outcome;
using host::run::Dialogue;
using host::run::RunFacts;
using host::run::settle_ending;
using platform::Ending;

// One reset cycle as the program ran it: each command with the modem's answers to it.
using Cycle = std::vector<std::pair<std::string, std::vector<std::string>>>;

// A dialogue as the recorder builds it from the bytes on the line and the cycles the program
// tells.
Dialogue dialogue_of(const std::vector<Cycle>& cycles) {
    Dialogue dialogue;
    // Set by hand because no port is opened here; the unopened dialogue of the COM2 case below
    // leaves it as constructed.
    dialogue.opened = true;
    int number = 0;
    for (const Cycle& cycle : cycles) {
        // Cycles are numbered from 1, so the first entry of the list is the one a notice calls
        // "reset cycle 1".
        dialogue.begin_cycle(++number);
        for (const auto& [command, answers] : cycle) {
            // A command goes out byte by byte and ends in a bare CR, while each answer below ends
            // in CR LF. The recorder has to find the command and answer boundaries from these
            // bytes alone.
            for (const char c : command + "\r") {
                dialogue.on_sent(static_cast<std::uint8_t>(c));
            }
            for (const std::string& answer : answers) {
                for (const char c : answer + "\r\n") {
                    dialogue.on_received(static_cast<std::uint8_t>(c));
                }
            }
        }
    }
    return dialogue;
}

const Cycle good_cycle = {{"AT&f", {"OK"}}, {"ATS7=60E0M0X7", {"OK"}}, {"AT&W", {"OK"}}};
// Differs from good_cycle only in the answer to the middle command. The last answer is still OK,
// so a check of the final answer alone would miss the error.
const Cycle error_cycle = {{"AT&f", {"OK"}}, {"ATS7=60E0M0X7", {"ERROR"}}, {"AT&W", {"OK"}}};

// A run on COM1 whose program reached ending after cycles reset cycles, with dialogue on the
// port.
RunFacts ran(Ending ending, const Dialogue* dialogue, int exit_code = 0, int cycles = 1) {
    RunFacts facts;
    facts.program.cycles = cycles;
    facts.program.last_line = "OK";
    facts.ending.program_ending = ending;
    facts.ending.exit_code = exit_code;
    // Index 0 is COM1 and index 1 is COM2. The fields are the line, whether it is the default one,
    // and the dialogue. The dialogue is passed by pointer, so the caller's object must outlive the
    // use of these facts.
    facts.ports[0] = {"sim", false, dialogue};
    facts.acquired_port = 0;
    // In nanoseconds: 2,400,000,000 is the 2.4 s expected as the record's duration.
    facts.run_time = 2'400'000'000;
    return facts;
}

TEST(RunEnding, GivesTheOutcomeExitCodeAndRecordOfEachWayARunEnds) {
    const Dialogue good = dialogue_of({good_cycle});
    // The two dialogues hold the same cycles in opposite order. Only an ERROR in the last cycle
    // makes the outcome modem_error, even over a program ending of not_responding; after
    // error_then_good the run is still a success.
    const Dialogue errored = dialogue_of({good_cycle, error_cycle});
    const Dialogue error_then_good = dialogue_of({error_cycle, good_cycle});

    RunFacts signalled = ran(Ending::ctrl_break, &good, 255);
    // The signal decides the ending over the program's own ctrl_break and its code 255: the exit
    // code becomes 128 + 15 = 143.
    signalled.ending.signal_number = 15;
    // The 201 is given only as the exit code, yet the record must also show it as the run-time
    // error number.
    RunFacts runtime = ran(Ending::runtime_error, &good, 201);
    RunFacts by_outcome = ran(Ending::not_responding, &good);
    // With this set, the program's exit code 0 gives way to one chosen by the outcome, here 10 for
    // not_responding. Without it the program's code stands, as in the modem error case, which
    // exits with 0.
    by_outcome.exit_status_by_outcome = true;
    RunFacts refused_line;  // the line was taken before the banner and refused
    refused_line.ports[0] = {"/dev/ttyUSB0", false, nullptr};
    refused_line.ending.line_failed_to_open = true;
    refused_line.ending.exit_code = host::exit_line_error;
    refused_line.failed_port = 0;
    refused_line.acquired_port = 0;
    // COM1 stays the acquired port from ran(), but the failure is on index 1. The record must name
    // the port that failed, so 2 is expected and not 1.
    RunFacts failed_open = ran(Ending::success, nullptr, host::exit_line_error, 0);
    Dialogue unopened;
    failed_open.ports[1] = {"tcp:localhost:1", false, &unopened};
    // Clears the success ending that ran() filled in, since here the program reached no ending of
    // its own.
    failed_open.ending = {};
    failed_open.ending.line_failed_to_open = true;
    failed_open.ending.exit_code = host::exit_line_error;
    failed_open.failed_port = 1;
    RunFacts lost = ran(Ending::success, &good);
    // A lost line turns the program's success into line_lost but leaves its exit code at 0.
    lost.ending.line_lost = true;

    struct Case {
        const char* name;
        RunFacts facts;
        Outcome outcome;
        int exit_code;
        // An empty optional means that the record must hold no value. The usage case expects no
        // port although ran() sets COM1 as acquired: its dialogue is null and no cycle ran.
        std::optional<int> port;  // in the record, 1 or 2
        int cycles;
        std::optional<int> signal;
        std::optional<int> runtime_error;
    };
    const std::vector<Case> cases = {
        {"success", ran(Ending::success, &good), Outcome::success, 0, 1, 1, {}, {}},
        {"error in the last cycle",
         ran(Ending::not_responding, &errored, 0, 2),
         Outcome::modem_error,
         0,
         1,
         2,
         {},
         {}},
        {"an error in an earlier cycle only",
         ran(Ending::success, &error_then_good, 0, 2),
         Outcome::success,
         0,
         1,
         2,
         {},
         {}},
        {"signal", signalled, Outcome::signal, 143, 1, 1, 15, {}},
        {"run-time error", runtime, Outcome::runtime_error, 201, 1, 1, {}, 201},
        {"exit status by outcome", by_outcome, Outcome::not_responding, 10, 1, 1, {}, {}},
        {"refused before the banner", refused_line, Outcome::line_error, 1, 1, 0, {}, {}},
        {"COM2 failed to open", failed_open, Outcome::line_error, 1, 2, 0, {}, {}},
        {"line lost", lost, Outcome::line_lost, 0, 1, 1, {}, {}},
        {"usage: no port opened",
         ran(Ending::usage, nullptr, 0, 0),
         Outcome::usage,
         0,
         {},
         0,
         {},
         {}},
    };
    for (const Case& c : cases) {
        const host::run::RunEnding ending = settle_ending(c.facts);
        EXPECT_EQ(ending.outcome, c.outcome) << c.name;
        EXPECT_EQ(ending.exit_code, c.exit_code) << c.name;
        EXPECT_EQ(ending.record.outcome, c.outcome) << c.name;
        EXPECT_EQ(ending.record.exit_code, c.exit_code) << c.name;
        EXPECT_EQ(ending.record.port, c.port) << c.name;
        EXPECT_EQ(ending.record.cycles, c.cycles) << c.name;
        EXPECT_EQ(ending.record.signal, c.signal) << c.name;
        EXPECT_EQ(ending.record.runtime_error, c.runtime_error) << c.name;
    }
}

TEST(RunEnding, RecordsThePortsLineTheLastCycleAndTheRunsTime) {
    const Dialogue errored = dialogue_of({good_cycle, error_cycle});
    RunFacts facts = ran(Ending::not_responding, &errored, 0, 2);
    facts.ports[0].line = "sim:reject";
    // The last answer in the dialogue is OK, from AT&W, so the ERROR expected in the record can
    // only come from the program's last_line.
    facts.program.last_line = "ERROR";
    const host::ResultRecord record = settle_ending(facts).record;
    EXPECT_EQ(record.line, "sim:reject");
    EXPECT_EQ(record.last_response, "ERROR") << "the program's own reading";
    // Two cycles of three commands were recorded, and only the three of the last one belong in the
    // record. Both cycles send the same commands, so it is the ERROR answer to the second that
    // tells them apart.
    ASSERT_EQ(record.commands.size(), error_cycle.size());
    EXPECT_EQ(record.commands[1].command, "ATS7=60E0M0X7");
    EXPECT_EQ(record.commands[1].answers, std::vector<std::string>{"ERROR"});
    EXPECT_DOUBLE_EQ(record.duration_s, 2.4);

    EXPECT_EQ(record.key_wait_s, std::nullopt) << "no key was taken";

    // A run is timed from the answer at its prompt; the wait for it stands apart.
    RunFacts answered = facts;
    // The prompt is answered 1.5 s into the 2.4 s run, which splits it into a key wait of 1.5 s
    // and a duration of 2.4 - 1.5 = 0.9 s.
    answered.answered_at = 1'500'000'000;
    const host::ResultRecord timed = settle_ending(answered).record;
    EXPECT_DOUBLE_EQ(timed.duration_s, 0.9);
    ASSERT_TRUE(timed.key_wait_s.has_value());
    EXPECT_DOUBLE_EQ(*timed.key_wait_s, 1.5);

    RunFacts never_built = facts;
    // With no run time at all, the duration is recorded as 0.
    never_built.run_time.reset();
    EXPECT_EQ(settle_ending(never_built).record.duration_s, 0);
}

// The one line said last: what happened on which port and line, what to try, the outcome.
TEST(RunEnding, SaysEveryEndingButSuccessInOneLineFromTheOutcomeTable) {
    const Dialogue silent = dialogue_of({{{"AT&f", {}}}, {{"AT&f", {}}}});
    const Dialogue good = dialogue_of({good_cycle});
    RunFacts not_responding = ran(Ending::not_responding, &silent);
    not_responding.ports[0].line = "/dev/ttyUSB0";
    // The dialogue holds two cycles and the program counts four; the sentence must give the
    // program's count.
    not_responding.program.cycles = 4;
    RunFacts bad_port = ran(Ending::bad_port, nullptr);
    bad_port.argument = "9";
    RunFacts refused;
    refused.ports[0] = {"/dev/ttyUSB9", false, nullptr};
    refused.ending.line_failed_to_open = true;
    refused.ending.exit_code = host::exit_line_error;
    refused.failed_port = 0;
    // This text goes into the sentence as it is, with its own full stop, between the port's name
    // and the outcome in brackets.
    refused.line_failure = "/dev/ttyUSB9: no such device.";
    RunFacts signalled = ran(Ending::ctrl_break, &good, 255);
    signalled.ending.signal_number = 15;
    const struct {
        const char* name;
        RunFacts facts;
        std::string said;
    } cases[] = {
        {"success", ran(Ending::success, &good), ""},
        {"not responding", not_responding,
         "no answer from the modem on COM1 (/dev/ttyUSB0) in 4 reset cycles: check the cable "
         "and that the modem is on (not-responding)"},
        {"bad port", bad_port,
         "the program's port is 1 (COM1) or 2 (COM2), not \"9\": see trellmod --help "
         "(bad-port)"},
        {"refused line", refused,
         "the line on COM1 (/dev/ttyUSB9) could not be opened: /dev/ttyUSB9: no such device. "
         "(line-error)"},
        {"signal", signalled,
         "ended by signal 15 before the setup was over: the modem's settings are unknown "
         "(signal)"},
        {"run-time error", ran(Ending::runtime_error, &good, 201),
         "the program stopped with run-time error 201 (its report is on its screen; 101: its "
         "output could not be written) (runtime-error)"},
    };
    // Success expects an empty string, meaning that nothing is said.
    for (const auto& c : cases) {
        EXPECT_EQ(settle_ending(c.facts).outcome_line, c.said) << c.name;
    }
}

TEST(RunEnding, SaysTheDefaultLineOverrunsLostCommandsAndErrorsOnceAfterTheQueuedNotices) {
    Dialogue lost = dialogue_of({error_cycle});
    lost.on_sent('A');
    // Only the A is reported as undelivered, but the command is complete once T and CR follow. The
    // notice must then name the whole command, AT.
    lost.on_not_delivered('A');
    lost.on_sent('T');
    lost.on_sent('\r');
    RunFacts facts = ran(Ending::success, &lost);
    // The true marks the line as the port's default, and the 3 is the number of bytes lost to
    // overruns. Each brings a notice of its own.
    facts.ports[0] = {"/dev/ttyS0", true, &lost, 3};
    const std::string default_notice =
        "COM1 was /dev/ttyS0, its default; name another line with --com1=LINE";
    const std::string error_notice =
        "the modem answered ERROR to ATS7=60E0M0X7 in reset cycle 1; the settings of that "
        "command may not have been stored";
    // The error notice is already queued with the very wording settle_ending would use, so it must
    // not appear again among the ending's own notices.
    facts.line_notices = {"/dev/ttyS0 was lost", error_notice};

    const host::run::RunEnding ending = settle_ending(facts);
    EXPECT_EQ(ending.outcome, Outcome::line_lost) << "commands never reached the modem";
    const std::vector<std::string> own = {
        default_notice,
        "COM1 (/dev/ttyS0) lost 3 bytes from the line: the program had not read the bytes "
        "before them (an overrun)",
        "COM1 (/dev/ttyS0) was lost during the run: AT never reached the modem, so the modem's "
        "settings are unknown, whatever the screen says"};
    EXPECT_EQ(ending.notices, own) << "the error notice was queued already";
    // The record keeps every notice in the order told: first the queued ones, then those
    // settle_ending adds.
    std::vector<std::string> all = facts.line_notices;
    all.insert(all.end(), ending.notices.begin(), ending.notices.end());
    EXPECT_EQ(ending.record.notices, all);

    RunFacts refused;  // the default line was refused before the banner: still told
    // With no dialogue there are no overruns, lost commands or errors to tell, so the default
    // line's notice stands alone. It names COM2 and --com2 because the port is index 1.
    refused.ports[1] = {"/dev/ttyS1", true, nullptr};
    refused.acquired_port = 1;
    refused.failed_port = 1;
    refused.ending.line_failed_to_open = true;
    EXPECT_EQ(settle_ending(refused).notices,
              std::vector<std::string>{
                  "COM2 was /dev/ttyS1, its default; name another line with --com2=LINE"});
}

}  // namespace
