// The trellmod launcher as a process: its own options, its refusals, and its endings without
// a terminal (keys running out, Ctrl-Break, signals), checked from outside as a user sees them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "host/version.h"
#include "support/run_program.h"

namespace {

using test_support::RunOptions;
using test_support::RunResult;

constexpr const char* setsid_program = "/usr/bin/setsid";

bool ends_with(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Runs trellmod in a session of its own, so it has no terminal even when the tests are
// started from one.
RunResult run_without_terminal(const std::vector<std::string>& args, RunOptions options = {}) {
    std::vector<std::string> words = {"-w", test_support::built_program("trellmod")};
    // The dump option goes to trellmod, not to setsid.
    test_support::TempDir dir;
    const std::string dump = dir.path() + "/screen.txt";
    if (options.screen_dump) words.push_back("--screen-dump=" + dump);
    words.insert(words.end(), args.begin(), args.end());
    const bool want_dump = options.screen_dump;
    options.screen_dump = false;
    options.program = setsid_program;
    RunResult result = test_support::run_trellmod(words, options);
    if (want_dump) result.screen = test_support::read_file(dump);
    return result;
}

TEST(HostCli, HelpAndVersionPrintAndEnd) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"--help",
         {"Usage: trellmod [HOST OPTIONS] [--] [ARG...]", "--keys=LIST", "--com1=LINE",
          "--clock=real|virtual", "--line-format=SPEED"}},
        {"--version", {std::string("trellmod ") + host::version + " "}},
        {"-h", {"Usage: trellmod [HOST OPTIONS] [--] [ARG...]", "--exit-status=dos|outcome"}},
        {"-V", {std::string("trellmod ") + host::version + " "}},
    };
    for (const auto& [option, texts] : cases) {
        const RunResult r = test_support::run_trellmod({option, "1"});
        EXPECT_EQ(r.exit_code, 0) << option;
        EXPECT_EQ(r.stderr_text, "") << option;
        for (const std::string& text : texts) {
            EXPECT_NE(r.stdout_text.find(text), std::string::npos) << option << ": " << text;
        }
    }
}

TEST(HostCli, BadOptionsAreRefusedBeforeAnythingRuns) {
    test_support::TempDir dir;
    const std::string dump = dir.path() + "/screen.txt";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--bogus", "1"}, "--bogus"},
        {{"--screen-dump=" + dump, "--clock=fast", "1"}, "--clock"},
        {{"--keys=q,nokey", "1"}, "nokey"},
        {{"--heap=lots", "1"}, "--heap"},
        {{"--start-time=7:00", "1"}, "--start-time"},
        {{"--line-format=33600", "1"}, "--line-format"},
        {{"--com1=sim:nosuch", "--com2=none", "1"}, "sim:nosuch"},
        {{"--clock=virtual", "--com1=tcp:127.0.0.1:9", "1"}, "--clock=virtual"},
        // A malformed line is said before the clock it cannot run on.
        {{"--clock=virtual", "--com1=tcp:127.0.0.1", "1"}, "is no HOST:PORT"},
        {{"--screen-dump=" + dir.path() + "/no/such/dir/s.txt", "--clock=virtual", "1"},
         "--screen-dump"},
        {{"--trace=" + dir.path() + "/no/such/dir/t.log", "--clock=virtual", "1"}, "--trace"},
        {{"--timeline=" + dir.path() + "/no/such/dir/t.svg", "--clock=virtual", "1"}, "--timeline"},
    };
    for (const auto& [args, named] : cases) {
        const RunResult r = run_without_terminal(args);
        EXPECT_EQ(r.exit_code, 2) << args[0];
        EXPECT_EQ(r.stdout_text, "") << args[0];  // the program itself never ran
        EXPECT_EQ(r.stderr_text.rfind("trellmod: ", 0), 0u) << r.stderr_text;
        EXPECT_TRUE(ends_with(r.stderr_text, "; see trellmod --help\n")) << r.stderr_text;
        EXPECT_NE(r.stderr_text.find(named), std::string::npos) << r.stderr_text;
    }
    EXPECT_EQ(access(dump.c_str(), F_OK), -1) << "a refused run wrote its screen dump";
}

TEST(ModemCli, HelpAndVersionPrintAndEnd) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--help"}, "usage: trellmod-modem"},
        {{"-h", "--pty"}, "usage: trellmod-modem"},
        {{"--help", "--bogus"}, "usage: trellmod-modem"},  // what follows is not read
        {{"--version"}, "trellmod-modem 1.0"},
        {{"/dev/x", "-V"}, "trellmod-modem 1.0"},
    };
    RunOptions options;
    options.program = test_support::built_program("trellmod-modem");
    for (const auto& [args, shown] : cases) {
        const RunResult r = test_support::run_trellmod(args, options);
        EXPECT_EQ(r.exit_code, 0) << args[0] << ": " << r.stderr_text;
        EXPECT_EQ(r.stderr_text, "") << args[0];
        EXPECT_EQ(r.stdout_text.rfind(shown, 0), 0u) << args[0] << ": " << r.stdout_text;
    }
}

TEST(ModemCli, BadCommandLinesAreRefusedBeforeAnyLineIsServed) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "exactly one line"},
        {{"--pty", "--listen=127.0.0.1:0"}, "exactly one line"},
        {{"--pty", "--rfc2217"}, "--rfc2217 goes with --listen"},
        {{"--bogus", "--pty"}, "--bogus"},
        {{"--modem=sim:nosuch", "--pty"}, "sim:nosuch"},
        {{"--listen=7000"}, "--listen=7000"},
        {{"/dev/x:9600:9N1"}, "9N1"},
        {{"--modem", "sim:nosuch", "--pty"}, "sim:nosuch"},  // the value as the next word
        {{"--pty", "--trace"}, "--trace needs a value"},
        {{"--trace", "--pty"}, "--trace needs a value: --pty is an option"},
        {{"-x", "--pty"}, "-x"},
    };
    RunOptions options;
    options.program = test_support::built_program("trellmod-modem");
    for (const auto& [args, named] : cases) {
        const RunResult r = test_support::run_trellmod(args, options);
        const std::string shown = args.empty() ? "(none)" : args[0];
        EXPECT_EQ(r.exit_code, 2) << shown << ": " << r.stderr_text;
        EXPECT_EQ(r.stdout_text, "") << shown << ": it served a line";
        EXPECT_EQ(r.stderr_text.rfind("trellmod-modem: ", 0), 0u) << r.stderr_text;
        EXPECT_TRUE(ends_with(r.stderr_text, "; see trellmod-modem --help\n")) << r.stderr_text;
        EXPECT_NE(r.stderr_text.find(named), std::string::npos) << r.stderr_text;
    }
}

// A program started with a standard descriptor closed must not hand its number to the trace
// or the result file and then write its screen or messages there.
TEST(HostCli, ClosedStandardDescriptorsAreNotTakenByTheRunsFiles) {
    const std::vector<std::vector<int>> closings = {{0}, {1}, {2}, {0, 1, 2}};
    for (const std::vector<int>& closed : closings) {
        test_support::TempDir dir;
        const std::string trace = dir.path() + "/run.trace";
        const std::string result = dir.path() + "/run.json";
        RunOptions options;
        options.closed_descriptors = closed;
        const RunResult r =
            test_support::run_trellmod({"--clock=virtual", "--com1=sim", "--yes",
                                        "--trace=" + trace, "--result=" + result, "1"},
                                       options);
        const std::string shown =
            "closed " + std::to_string(closed.size()) + " from " + std::to_string(closed.front());
        EXPECT_EQ(r.exit_code, 0) << shown << ": " << r.stderr_text;
        const std::string traced = test_support::read_file(trace);
        EXPECT_EQ(traced.rfind("# trellmod trace", 0), 0u) << shown << ": " << traced.substr(0, 80);
        EXPECT_EQ(traced.find("Press any key"), std::string::npos) << shown;
        const std::string written = test_support::read_file(result);
        EXPECT_EQ(written.rfind("{", 0), 0u) << shown << ": " << written.substr(0, 80);
        EXPECT_NE(written.find("\"success\""), std::string::npos) << shown;
    }
}

TEST(HostCli, WaitingForAKeyThatCannotComeEndsTheRun) {
    RunOptions options;
    options.screen_dump = true;
    const RunResult r = run_without_terminal({"--clock=virtual", "1"}, options);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.stderr_text.find("waits for a key that cannot come"), std::string::npos)
        << r.stderr_text;
    // How to answer it is said too.
    EXPECT_NE(r.stderr_text.find("--yes"), std::string::npos) << r.stderr_text;
    EXPECT_NE(r.stdout_text, "");  // it got as far as its prompt
    // The screen dump is written on this way out as well: the 25 rows of the screen.
    EXPECT_EQ(std::count(r.screen.begin(), r.screen.end(), '\n'), 25) << r.screen;
}

// Without a terminal, and with standard error on the same file as the output: all that the
// program wrote comes first, whole, and the launcher's message stands on a line of its own.
TEST(HostCli, AKeyThatCannotComeIsSaidBelowTheWholeOutput) {
    RunOptions options;
    options.program = "/bin/sh";
    const RunResult r =
        test_support::run_trellmod({"-c", "exec " + std::string(setsid_program) + " -w " +
                                              test_support::built_program("trellmod") +
                                              " --clock=virtual --com1=sim 1 </dev/null 2>&1"},
                                   options);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_TRUE(ends_with(r.stdout_text,
                          "Press any key to continue or Q to Quit ? \n"
                          "trellmod: the program waits for a key that cannot come (no terminal, "
                          "and --keys used up): answer its prompt with --yes, or give the keys "
                          "with --keys=LIST (no-key)\n"))
        << r.stdout_text;
}

// --quiet: nothing on standard output, and on standard error only the outcome's line for an
// ending other than success; the notices are in the result file alone.
TEST(HostCli, QuietSaysOnlyTheOutcomesLine) {
    const struct {
        std::vector<std::string> args;
        int exit_code;
        std::string said;  // all of standard error
        std::string in_result;
    } cases[] = {
        {{"-q", "--yes", "--com1=sim", "1"}, 0, "", "\"outcome\": \"success\""},
        {{"--quiet", "--yes", "--com1=sim:silent", "1"},
         10,
         "trellmod: no answer from the modem on COM1 (sim:silent) in 4 reset cycles: check the "
         "cable and that the modem is on (not-responding)\n",
         "\"cycles\": 4"},
        {{"-qy", "--com1=sim:reject", "1"},
         11,
         "trellmod: the modem on COM1 (sim:reject) answered ERROR in the last of 4 reset cycles: "
         "it does not take every command of the setup (see the notices) (modem-error)\n",
         "the modem answered ERROR to AT&H3&R2&S1&B1&K0&W in reset cycles 1, 2, 3 and 4"},
        {{"-q", "--com1=sim", "1"},
         3,
         "trellmod: the program waits for a key that cannot come (no terminal, and --keys used "
         "up): answer its prompt with --yes, or give the keys with --keys=LIST (no-key)\n",
         "\"outcome\": \"no-key\""},
        {{"-q", "--com1=sim", "9"},
         16,
         "trellmod: the program's port is 1 (COM1) or 2 (COM2), not \"9\": see trellmod --help "
         "(bad-port)\n",
         "\"outcome\": \"bad-port\""},
    };
    for (const auto& c : cases) {
        test_support::TempDir dir;
        std::vector<std::string> args = {"--clock=virtual", "--result=" + dir.path() + "/r.json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run_without_terminal(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args[2] << ": " << r.stderr_text;
        EXPECT_EQ(r.stdout_text, "") << c.args[2];
        EXPECT_EQ(r.stderr_text, c.said) << c.args[2];
        const std::string result = test_support::read_file(dir.path() + "/r.json");
        EXPECT_NE(result.find(c.in_result), std::string::npos) << result;
    }
}

TEST(HostCli, ScriptedCtrlBreakEndsWithTheBreakExitCode) {
    // A Ctrl-Break still to come counts as a key source, so the run waits for it.
    for (const std::string keys : {"--keys=ctrl-c", "--keys=break@5"}) {
        const RunResult r = run_without_terminal({"--clock=virtual", keys, "--com1=sim", "1"});
        EXPECT_EQ(r.exit_code, 255) << keys << ": " << r.stderr_text;
    }
}

TEST(HostCli, ScreenDumpHoldsTheFinalScreenOnEveryEnding) {
    struct Case {
        std::string name;
        std::string redirect;  // of the program's standard output
        std::vector<std::string> args;
        int exit_code;
        std::string shown;  // text on the final screen
    };
    const std::vector<Case> cases = {
        {"usage", "", {"--clock=virtual"}, 15, "Usage:"},
        // The banner cannot be written: the run-time error report stands on the screen.
        {"run-time error",
         ">/dev/full",
         {"--clock=virtual", "--keys=q", "1"},
         101,
         "Runtime error 101 at "},
    };
    for (const Case& c : cases) {
        test_support::TempDir dir;
        const std::string dump = dir.path() + "/screen.txt";
        std::string command = "exec " + std::string(setsid_program) + " -w " +
                              test_support::built_program("trellmod") + " --screen-dump=" + dump;
        for (const std::string& a : c.args)
            command += " " + a;
        command += " " + c.redirect;
        RunOptions options;
        options.program = "/bin/sh";
        const RunResult r = test_support::run_trellmod({"-c", command}, options);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name << ": " << r.stderr_text;
        const std::string screen = test_support::read_file(dump);
        EXPECT_NE(screen.find(c.shown), std::string::npos) << c.name << ": " << screen;
    }
}

// A trellmod child whose output we read while it runs: without a terminal (a session of its
// own, standard output a pipe), or in a pseudo-terminal of 30 rows of 100 columns that
// answers the cursor position query as a terminal would.
class RunningChild {
  public:
    enum class Attach { no_terminal, pty };

    explicit RunningChild(const std::vector<std::string>& args,
                          Attach attach = Attach::no_terminal) {
        std::vector<std::string> words = {test_support::built_program("trellmod")};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        if (attach == Attach::pty) {
            winsize size{30, 100, 0, 0};
            pid_ = forkpty(&out_, nullptr, nullptr, &size);
            pty_ = true;
        } else {
            int out[2];
            if (pipe(out) != 0) return;
            pid_ = fork();
            if (pid_ == 0) {
                setsid();
                dup2(out[1], STDOUT_FILENO);
                const int null_fd = open("/dev/null", O_RDWR);
                dup2(null_fd, STDIN_FILENO);
                dup2(null_fd, STDERR_FILENO);
            } else {
                close(out[1]);
                out_ = out[0];
            }
        }
        if (pid_ == 0) {
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    bool started() const { return pid_ > 0 && out_ >= 0; }
    ~RunningChild() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }

    // Reads standard output until it holds text; false when the child ends or time runs out.
    bool wait_for_output(const std::string& text, int timeout_ms) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (output_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char buffer[4096];
            const ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0) return false;
            output_.append(buffer, static_cast<std::size_t>(n));
            if (pty_ && output_.find(cursor_query, answered_) != std::string::npos) {
                answered_ = output_.size();
                type("\x1b[12;1R");  // the cursor stands on row 12, column 1
            }
        }
        return true;
    }

    void send(int signal_number) { kill(pid_, signal_number); }
    void type(const std::string& bytes) {
        EXPECT_EQ(write(out_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // The pseudo-terminal's local modes (echo, line editing, signal keys) as the child left them.
    tcflag_t local_modes() const {
        termios t{};
        tcgetattr(out_, &t);
        return t.c_lflag & (ECHO | ICANON | ISIG);
    }
    const std::string& output() const { return output_; }

    // The exit status, or -1 when the child was killed or is still running after the timeout.
    int wait_exit(int timeout_ms) {
        for (int waited = 0; waited < timeout_ms; waited += 10) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(10'000);
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool reaped_ = false;
    bool pty_ = false;
    std::size_t answered_ = 0;
    std::string output_;
    static constexpr const char* cursor_query = "\x1b[6n";
};

TEST(HostCli, AnUnwritableTraceOrScreenDumpIsSaidOnceAndTheOutcomeStands) {
    const std::string trace_lost =
        "trellmod: the trace file /dev/full could not be written (No space left on device)";
    const std::string dump_lost =
        "trellmod: the screen dump could not be written to /dev/full (No space left on device)";
    const struct {
        std::vector<std::string> files;
        std::vector<std::string> said;
    } cases[] = {
        {{"--trace=/dev/full"}, {trace_lost}},
        {{"--screen-dump=/dev/full"}, {dump_lost}},
        {{"--trace=/dev/full", "--screen-dump=/dev/full"}, {trace_lost, dump_lost}},
    };
    for (const auto& c : cases) {
        for (const bool by_outcome : {false, true}) {
            // A modem that answers ERROR: an outcome with an exit code of its own.
            std::vector<std::string> args = {"--clock=virtual", "--com1=sim:reject", "--yes"};
            if (!by_outcome) args.push_back("--exit-status=dos");
            args.insert(args.end(), c.files.begin(), c.files.end());
            args.push_back("1");
            const RunResult r = run_without_terminal(args);
            EXPECT_EQ(r.exit_code, by_outcome ? 11 : 0) << c.files[0] << "\n" << r.stderr_text;
            for (const std::string& text : c.said) {
                const std::size_t first = r.stderr_text.find(text);
                EXPECT_NE(first, std::string::npos) << r.stderr_text;
                EXPECT_EQ(r.stderr_text.find(text, first + 1), std::string::npos)
                    << "said more than once: " << r.stderr_text;
            }
        }
    }
}

TEST(HostCli, TerminationSignalsEndTheRunThroughItsCleanUp) {
    test_support::TempDir dir;
    struct Case {
        int signal_number;
        int exit_code;
        std::vector<std::string> args;
        std::string wait_for;  // output that shows the program is under way
    };
    const std::string trace = dir.path() + "/trace.log";
    const std::vector<Case> cases = {
        // At the prompt, waiting for a key that comes much later.
        {SIGTERM,
         128 + SIGTERM,
         {"--keys=q@600", "--com1=none", "--com2=none", "1"},
         "TRELLMOD V1.0"},
        {SIGINT,
         128 + SIGINT,
         {"--keys=q@600", "--com1=none", "--com2=none", "1"},
         "TRELLMOD V1.0"},
        {SIGHUP,
         128 + SIGHUP,
         {"--keys=q@600", "--com1=none", "--com2=none", "1"},
         "TRELLMOD V1.0"},
        // In the wait loop with the port open, against a modem that never answers.
        {SIGTERM,
         128 + SIGTERM,
         {"--keys=x", "--com1=sim:silent", "--com2=none", "--trace=" + trace, "1"},
         "Resetting modem"},
    };
    const std::string result = dir.path() + "/result.json";
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--result=" + result);
        RunningChild child(args);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.wait_for_output(c.wait_for, 30'000)) << c.args[0];
        child.send(c.signal_number);
        EXPECT_EQ(child.wait_exit(30'000), c.exit_code) << c.signal_number;
        // The signal is the outcome, not the Ctrl-Break path it ends the program through.
        const std::string text = test_support::read_file(result);
        EXPECT_NE(text.find("\"outcome\": \"signal\""), std::string::npos) << text;
        EXPECT_NE(text.find("\"signal\": " + std::to_string(c.signal_number)), std::string::npos)
            << text;
    }
    // The line was closed on the way out.
    const std::string log = test_support::read_file(trace);
    EXPECT_NE(log.find(" com1 close"), std::string::npos) << log;
}

TEST(HostCli, InATerminalTheScreenIsShownAndTheTerminalGivenBack) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> answers;  // output awaited, then typed
        int signal_number;                                         // sent after the answers, or 0
        int exit_code;
        std::string shown;  // output the run must show on the terminal, or empty
    };
    const tcflag_t cooked = ECHO | ICANON | ISIG;
    const std::vector<Case> cases = {
        {"q at the prompt", {"--clock=virtual", "1"}, {{"Quit ?", "q"}}, 0, 14, "TRELLMOD V1.0"},
        {"Ctrl-C at the prompt", {"--clock=virtual", "1"}, {{"Quit ?", "\x03"}}, 0, 255, ""},
        {"SIGTERM at the prompt", {"--clock=virtual", "1"}, {{"Quit ?", ""}}, SIGTERM, 143, ""},
        // A lone ESC is the Esc key once no sequence follows it.
        {"Esc in the wait loop",
         {"--com1=sim:silent", "--com2=none", "1"},
         {{"Quit ?", "x"}, {"ATS7", "\x1b"}},
         0,
         13,
         "<user abort>"},
    };
    for (const Case& c : cases) {
        RunningChild child(c.args, RunningChild::Attach::pty);
        if (!child.started()) GTEST_SKIP() << "no pseudo-terminals here";
        for (const auto& [awaited, typed] : c.answers) {
            ASSERT_TRUE(child.wait_for_output(awaited, 30'000)) << c.name << ": " << child.output();
            EXPECT_EQ(child.local_modes(), 0u) << c.name << ": the terminal is not in raw mode";
            child.type(typed);
        }
        if (c.signal_number != 0) child.send(c.signal_number);
        if (!c.shown.empty()) {
            EXPECT_TRUE(child.wait_for_output(c.shown, 30'000)) << c.name << ": " << child.output();
        }
        EXPECT_TRUE(child.wait_for_output("\x1b[?25h", 30'000))
            << c.name << ": the cursor was not shown again";
        EXPECT_EQ(child.wait_exit(30'000), c.exit_code) << c.name;
        EXPECT_EQ(child.local_modes(), cooked) << c.name << ": the terminal was not given back";
    }
}

}  // namespace
