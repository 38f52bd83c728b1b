// The whole setup, run as a process on the virtual clock against the simulated modems and
// scripted lines: standard output byte for byte after the prompt, and the line's trace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "host/timeline/trace_reader.h"
#include "platform/uart_regs.h"
#include "serial/com.h"
#include "serial/com_ring.h"
#include "setup/setup.h"
#include "support/com_bench.h"
#include "support/run_program.h"
#include "text/text_stream.h"

namespace {

using test_support::RunResult;
using test_support::TempDir;

const std::string prompt = "Press any key to continue or Q to Quit ? ";

const std::string cycle =
    "Resetting modem to factory settings...\r\n"
    "\r\n"
    "AT&F\r\n"
    "\r\n"
    "Changing NRAM settings...\r\n"
    "\r\n"
    "ATS7=60E0M0X7\r\n"
    "AT&H3&R2&S1&B1&K0&W\r\n";
const std::string timeout = "<timeout>\r\n";
const std::string success =
    "\r\n"
    "modem setup successful!\r\n"
    "\r\n"
    "Change the initialization string for your terminal program to ATZ\r\n";
const std::string not_responding = "modem is not responding! Process aborted\r\n\r\n";
const std::string user_abort = "<user abort>\r\n";

// The modem's answers to one cycle: echo while E1 (the second command turns it off).
const std::string answers_ok = "AT&f\r\r\nOK\r\nATS7=60E0M0X7\r\r\nOK\r\n\r\nOK\r\n";
const std::string answers_v250 = "AT&f\r\r\nOK\r\nATS7=60E0M0X7\r\r\nERROR\r\n\r\nOK\r\n";
// After the first cycle the modem still has echo off when "AT&f" arrives (the third line,
// which would store the settings, was refused), so that command is not echoed.
const std::string answers_reject_first = "AT&f\r\r\nOK\r\nATS7=60E0M0X7\r\r\nOK\r\n\r\nERROR\r\n";
const std::string answers_reject_later = "\r\nOK\r\nATS7=60E0M0X7\r\r\nOK\r\n\r\nERROR\r\n";

const std::string commands_sent = "AT&f\rATS7=60E0M0X7\rAT&H3&R2&S1&B1&K0&W\r";

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

struct SetupRunResult {
    RunResult result;
    std::string trace;

    // Standard output after the prompt: what the second half of the setup wrote.
    std::string after_prompt() const {
        const std::string& out = result.stdout_text;
        const auto at = out.find(prompt);
        return at == std::string::npos ? "<no prompt>\n" + out : out.substr(at + prompt.size());
    }
};

// Runs trellmod on the virtual clock with the lines and keys given and a trace of the lines;
// the exit code is the DOS program's own, which these tests check.
SetupRunResult run_setup(const std::vector<std::string>& options, const std::string& argument) {
    TempDir dir;
    const std::string trace_path = dir.path() + "/line.trace";
    std::vector<std::string> args = {"--clock=virtual", "--exit-status=dos",
                                     "--trace=" + trace_path};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(argument);
    SetupRunResult run{test_support::run_trellmod(args), {}};
    run.trace = test_support::read_file(trace_path);
    return run;
}

// The trace as the trace reader reads it; a trace it cannot read fails the test.
std::vector<timeline::TraceEvent> trace_events(const std::string& trace) {
    base::Result<timeline::Trace> read = timeline::parse_trace(trace, "line.trace");
    EXPECT_TRUE(read.ok()) << read.error();
    return read.ok() ? read.take().events : std::vector<timeline::TraceEvent>{};
}

// Every byte of com1 sent one way ("tx", "rx") as a string of bytes.
std::string traced_bytes(const std::string& trace, const std::string& port,
                         const std::string& direction) {
    const timeline::EventKind kind =
        direction == "tx" ? timeline::EventKind::tx : timeline::EventKind::rx;
    std::string out;
    for (const timeline::TraceEvent& event : trace_events(trace)) {
        if (event.label == port && event.kind == kind) {
            out += static_cast<char>(event.byte);
        }
    }
    return out;
}

// The levels a control line of the port took, in order ("dtr": "1", "0", "1").
std::vector<std::string> traced_levels(const std::string& trace, const std::string& port,
                                       std::uint8_t mcr_bit) {
    std::vector<std::string> out;
    for (const timeline::TraceEvent& event : trace_events(trace)) {
        if (event.label == port && event.kind == timeline::EventKind::control &&
            event.line == mcr_bit) {
            out.push_back(event.level ? "1" : "0");
        }
    }
    return out;
}

void expect_clean_exit(const SetupRunResult& run) {
    EXPECT_FALSE(run.result.timed_out);
    EXPECT_EQ(run.result.exit_code, 0) << run.result.stderr_text;
}

// An orderly ending with this output after the prompt, and this many reset cycles on COM1.
void expect_run(const SetupRunResult& run, const std::string& output, int cycles) {
    expect_clean_exit(run);
    EXPECT_EQ(run.after_prompt(), output);
    EXPECT_EQ(traced_bytes(run.trace, "com1", "tx"), repeat(commands_sent, cycles));
}

TEST(SetupRun, EndingsWithTheSimulatedModems) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string output;
        int cycles;  // reset cycles seen on the line
    };
    const Case cases[] = {
        {"default modem: one cycle",
         {"--com1=sim", "--keys=enter"},
         cycle + answers_ok + success,
         1},
        {"v250 modem: ERROR echoed, last line OK",
         {"--com1=sim:v250", "--keys=enter"},
         cycle + answers_v250 + success,
         1},
        {"reject modem",
         {"--com1=sim:reject", "--keys=enter"},
         cycle + answers_reject_first + timeout +
             repeat(cycle + answers_reject_later + timeout, 3) + not_responding,
         4},
        {"silent modem",
         {"--com1=sim:silent", "--keys=enter"},
         repeat(cycle + timeout, 4) + not_responding,
         4},
        {"silent modem begun just before midnight",
         {"--com1=sim:silent", "--keys=enter", "--start-time=23:59:58.00"},
         repeat(cycle + timeout, 4) + not_responding,
         4},
        {"Esc during the first cycle",
         {"--com1=sim", "--keys=enter,esc@0.5"},
         cycle + user_abort,
         1},
        // One key is taken a pass: "a" after the cycle, "b" in the pass that drains the OK,
        // which then ends the run before the Esc is read.
        {"two keys ahead of Esc",
         {"--com1=sim", "--keys=enter,a@0.5,b@0.5,esc@0.5"},
         cycle + answers_ok + success,
         1},
        // Its 0 is taken after the cycle, its 27 in the next pass, after that pass's drain.
        {"extended key with scan code 27",
         {"--com1=sim", "--keys=enter,0x1B00@0.5"},
         cycle + answers_ok + user_abort,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options = c.options;
        options.push_back("--com2=none");
        expect_run(run_setup(options, "1"), c.output, c.cycles);
    }
}

// Lines no modem profile gives on request, played from scripts.
TEST(SetupRun, ScriptedAnswers) {
    struct Case {
        const char* name;
        std::string script;
        std::string output;
        int cycles;
    };
    const std::string ok_blank = "\r\nOK \r\n", ok_lower = "\r\nok\r\n";
    // The modem's line half a second after each reset cycle has ended.
    const auto after_each_cycle = [](const std::string& line) {
        return R"(after-tx "AT&H3&R2&S1&B1&K0&W\r" wait 1.0 send "\r\n)" + line + R"(\r\n")";
    };
    const Case cases[] = {
        {"RING after every cycle: new cycles without timeouts", after_each_cycle("RING"),
         repeat(cycle + "\r\nRING\r\n", 4) + not_responding, 4},
        {"NO CARRIER is a reset trigger", after_each_cycle("NO CARRIER"),
         repeat(cycle + "\r\nNO CARRIER\r\n", 4) + not_responding, 4},
        {"NO DIAL TONE is a reset trigger", after_each_cycle("NO DIAL TONE"),
         repeat(cycle + "\r\nNO DIAL TONE\r\n", 4) + not_responding, 4},
        {"NO CARRIER with a trailing blank is no trigger", after_each_cycle("NO CARRIER "),
         repeat(cycle + "\r\nNO CARRIER \r\n" + timeout, 4) + not_responding, 4},
        {"OK with a trailing blank is no success", R"(after-tx "\r" wait 0.005 send "\r\nOK \r\n")",
         repeat(cycle + repeat(ok_blank, 3) + timeout, 4) + not_responding, 4},
        {"ok in lower case is no success", R"(after-tx "\r" wait 0.005 send "\r\nok\r\n")",
         repeat(cycle + repeat(ok_lower, 3) + timeout, 4) + not_responding, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string script =
            dir.write_file("line.script", "initial dcd 1\n" + c.script + "\n");
        expect_run(run_setup({"--com1=sim:script=" + script, "--com2=none", "--keys=enter"}, "1"),
                   c.output, c.cycles);
    }
}

TEST(SetupRun, TheResetCyclePulsesDtrAndLeavesItRaised) {
    const SetupRunResult run = run_setup({"--com1=sim", "--com2=none", "--keys=enter"}, "1");
    expect_clean_exit(run);
    EXPECT_EQ(traced_levels(run.trace, "com1", uart::mcr_bits::dtr),
              (std::vector<std::string>{"1", "0", "1"}));
    const std::vector<std::string> rts = traced_levels(run.trace, "com1", uart::mcr_bits::rts);
    ASSERT_FALSE(rts.empty());
    EXPECT_EQ(rts.back(), "1");
}

TEST(SetupRun, PortArgumentChoosesThePort) {
    struct Case {
        std::string argument;
        const char* port;  // the port that carries the setup
    };
    const Case cases[] = {{"1", "com1"}, {"2", "com2"}, {"21", "com2"}, {"0", "com1"}};
    const std::string one_good_cycle = cycle + answers_ok + success;
    for (const Case& c : cases) {
        SCOPED_TRACE("argument " + c.argument);
        const SetupRunResult run =
            run_setup({"--com1=sim", "--com2=sim", "--keys=enter"}, c.argument);
        expect_clean_exit(run);
        const std::string other = std::string(c.port) == "com1" ? "com2" : "com1";
        EXPECT_EQ(run.after_prompt(), one_good_cycle);
        EXPECT_EQ(traced_bytes(run.trace, c.port, "tx"), commands_sent);
        EXPECT_EQ(traced_bytes(run.trace, other, "tx"), "");
    }
}

// An argument that names neither COM1 nor COM2 is refused at once, drawn on the screen like
// the usage lines, before the banner and before any port is touched.
TEST(SetupRun, PortArgumentNamingNoPortIsRefusedBeforeTheBanner) {
    for (const std::string argument : {"9", "x", "3"}) {
        SCOPED_TRACE("argument " + argument);
        TempDir dir;
        const std::string trace_path = dir.path() + "/line.trace";
        test_support::RunOptions options;
        options.screen_dump = true;
        const RunResult run = test_support::run_trellmod(
            {"--clock=virtual", "--exit-status=dos", "--trace=" + trace_path, "--com1=sim",
             "--com2=sim", argument},
            options);
        EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
        EXPECT_EQ(run.stdout_text, "");
        EXPECT_NE(run.screen.find("PORT must be 1 (COM1) or 2 (COM2)\n"), std::string::npos)
            << run.screen;
        EXPECT_EQ(run.screen.find("TRELLMOD V1.0"), std::string::npos);
        const std::string trace = test_support::read_file(trace_path);
        for (const char* port : {"com1", "com2"}) {
            EXPECT_EQ(traced_bytes(trace, port, "tx"), "");
            EXPECT_TRUE(traced_levels(trace, port, uart::mcr_bits::dtr).empty());
        }
    }
}

constexpr std::int32_t midday = 12 * 360000;

// DOS's time of day at the timer's next tick, counted as the software PC counts it (whole
// ticks of 65536 counts of the 1.193182 MHz timer since power-on, which was at midday).
std::int32_t hundredths_at_next_tick(pc::Machine& machine) {
    const std::int64_t ticks = machine.clock().now() * pc::timer_hz /
                                   (pc::timer_ticks_numerator * base::nanos_per_second) +
                               1;
    return static_cast<std::int32_t>(midday +
                                     ticks * pc::timer_ticks_numerator * 100 / pc::timer_hz);
}

// Moments of the wait that cannot be hit from outside the process, so the second half runs
// here in the test process and the line is put into the receive ring at the chosen touch of
// the machine, as if the handler had just received it.
// Before the first pass: between the open (which empties the ring) and the first pass only
// one clock reading lets time pass; last_key is set to "?" just before it.
bool before_the_first_pass(pc::Machine& /*machine*/) {
    return last_key == '?';
}

// After the first cycle, on the last tick before the response timeout: the next pass drains
// the line and then finds the timeout passed, since its clock reading moves on to the next tick.
bool just_before_the_timeout(pc::Machine& machine) {
    const std::int32_t limit = cycle_start.hundredths() + 300;
    return attempt_count == 2 && last_response.empty() && machine.dos_time_hundredths() <= limit &&
           hundredths_at_next_tick(machine) > limit;
}

TEST(SetupRunDeathTest, ALineThatArrivesAtAGivenMomentOfTheWait) {
    struct Case {
        const char* name;
        bool (*due)(pc::Machine&);
        std::string line;
        std::string output;
    };
    const Case cases[] = {
        {"OK before the first pass: success without a reset cycle", before_the_first_pass, "OK\r\n",
         "OK\r\n" + success},
        {"no trigger before the first pass: the first cycle waits for the timeout",
         before_the_first_pass, "ERROR\r\n",
         "ERROR\r\n" + repeat(timeout + cycle, 4) + timeout + not_responding},
        {"OK drained in a pass whose timeout has passed: replaced by <timeout>",
         just_before_the_timeout, "OK\r\n",
         cycle + "OK\r\n" + timeout + repeat(cycle + timeout, 3) + not_responding},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                pc::MachineConfig config;
                config.args = {"1"};
                config.start_hundredths = midday;
                test_support::ComBench bench(config);
                text_startup();
                last_key = 0;
                attempt_count = 0;
                port_argument.assign(StrView("1"));
                bool delivered = false;
                bench.machine().on_touch = [&](std::uint64_t) {
                    if (delivered || !c.due(bench.machine())) {
                        return;
                    }
                    for (char ch : c.line) {
                        com_ring_store(com_rx_ring, static_cast<uint8_t>(ch));
                    }
                    delivered = true;
                };
                bench.machine().on_terminate = [&](std::uint8_t code) {
                    std::fprintf(stderr, "exit %d <<<%s>>>\n", code, bench.stdout_text.c_str());
                    std::_Exit(0);
                };
                run_wait_loop();
            },
            testing::ExitedWithCode(0), testing::HasSubstr("exit 0 <<<" + c.output + ">>>"));
    }
}

}  // namespace
