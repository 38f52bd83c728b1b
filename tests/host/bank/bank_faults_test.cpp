// A bank that cannot start a run, or that is killed outright, leaves nothing behind: no run
// still alive, no file in the temporary folder. Every process of a test's bank carries a mark
// in its environment, which /proc shows, so a run left over is found wherever it went.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/run_program.h"

namespace {

using test_support::read_file;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;

constexpr const char* mark_variable = "TRELLMOD_TEST_BANK_MARK";

// The processes whose environment holds mark, with what /proc/PID/comm names them.
std::vector<std::pair<int, std::string>> marked_processes(const std::string& mark) {
    const std::string wanted = std::string(mark_variable) + "=" + mark;
    std::vector<std::pair<int, std::string>> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string environment = read_file("/proc/" + pid + "/environ");
        for (std::size_t at = 0; at < environment.size();) {
            const std::size_t end = environment.find('\0', at);
            if (environment.compare(at, end - at, wanted) == 0) {
                std::string name = read_file("/proc/" + pid + "/comm");
                name = name.substr(0, name.find('\n'));
                found.emplace_back(std::stoi(pid), name);
                break;
            }
            at = end == std::string::npos ? environment.size() : end + 1;
        }
    }
    return found;
}

// Waits (real time, up to a generous bound) until test holds; whether it did.
template <typename Test>
bool eventually(Test test) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!test()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<std::string> folder_entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename());
    }
    return names;
}

// --yes and 40 silent modems.
std::vector<std::string> many_silent_lines() {
    std::vector<std::string> args(40, "sim:silent");
    args.insert(args.begin(), "--yes");
    return args;
}

// The open descriptors of process pid, in order.
std::vector<int> descriptors_of(int pid) {
    std::vector<int> fds;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        fds.push_back(std::stoi(entry.path().filename().string()));
    }
    std::sort(fds.begin(), fds.end());
    return fds;
}

// A test's own temporary folder for the bank, and the mark of its processes.
struct Fixture {
    TempDir dir;
    std::string tmp = dir.path() + "/tmp";
    std::string mark = std::to_string(::getpid()) + "-" + std::to_string(counter()++);

    Fixture() { std::filesystem::create_directory(tmp); }
    static int& counter() {
        static int next = 0;
        return next;
    }
    std::vector<std::pair<std::string, std::string>> env() const {
        return {{"TMPDIR", tmp}, {mark_variable, mark}};
    }
};

// Starts words (a program and its arguments) with env set in this environment, stdin_fd
// as its standard input (close_fd closed in it) and its output to /dev/null; its pid.
pid_t spawn(std::vector<std::string> words,
            const std::vector<std::pair<std::string, std::string>>& env, int stdin_fd,
            int close_fd) {
    const std::vector<char*> argv = test_support::c_strings(words);
    // Each of env replaces the variable of its name: a TMPDIR of the test's own runner must not
    // stand before the test's.
    std::vector<std::string> env_words = test_support::merged_environment(env);
    const std::vector<char*> envp = test_support::c_strings(env_words);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (close_fd >= 0) {
        posix_spawn_file_actions_addclose(&actions, close_fd);
    }
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

std::vector<std::string> lines_of(const std::string& line, int count) {
    return std::vector<std::string>(static_cast<std::size_t>(count), line);
}

TEST(BankFaults, ARunThatCannotStartEndsTheBankWithNothingLeft) {
    struct Case {
        std::string what;
        std::vector<std::string> args;  // after the program; DIR stands for the test's folder
        int descriptor_limit;           // 0: as inherited
        std::string message;
    };
    const std::string long_device = "/dev/" + std::string(300, 'a');
    const std::vector<Case> cases = {
        {"a folder where a transcript goes",
         {"--log-dir=DIR/logs", "sim", "sim", "sim", "sim"},
         0,
         "sim (3): its run cannot be started: cannot write DIR/logs/sim-3.log"},
        // Which of a line's descriptors is the first one short depends on how many the bank
        // was given open.
        {"too few descriptors for every line's channels", lines_of("sim", 40), 48,
         "Too many open files"},
        {"a transcript's name too long for the filesystem",
         {"--log-dir=DIR/logs", "sim", long_device},
         0,
         "its run cannot be started: cannot write DIR/logs/"},
    };
    for (const Case& c : cases) {
        Fixture fixture;
        std::filesystem::create_directories(fixture.dir.path() + "/logs/sim-3.log");
        auto with_dir = [&](std::string text) {
            const std::size_t at = text.find("DIR");
            return at == std::string::npos ? text : text.replace(at, 3, fixture.dir.path());
        };
        std::vector<std::string> args = {
            "-c",
            "ulimit -n " + std::to_string(c.descriptor_limit) + " 2>/dev/null; exec \"$@\"",
            "sh",
            test_support::built_program("trellmod"),
            "--clock=real",
            "--yes"};
        if (c.descriptor_limit == 0) {
            args[1] = "exec \"$@\"";
        }
        for (const std::string& word : c.args) {
            args.push_back(with_dir(word));
        }
        RunOptions options;
        options.env = fixture.env();
        options.timeout_seconds = 30;
        const RunResult run = test_support::run_program("/bin/sh", args, options);
        EXPECT_FALSE(run.timed_out) << c.what;
        EXPECT_EQ(run.exit_code, 1) << c.what << "\n" << run.stderr_text;
        EXPECT_NE(run.stderr_text.find(": its run cannot be started: "), std::string::npos)
            << c.what << "\n"
            << run.stderr_text;
        EXPECT_NE(run.stderr_text.find(with_dir(c.message)), std::string::npos) << c.what << "\n"
                                                                                << run.stderr_text;
        EXPECT_EQ(run.stdout_text.find("TRELLMOD V1.0"), std::string::npos) << c.what;
        EXPECT_TRUE(marked_processes(fixture.mark).empty()) << c.what;
        EXPECT_TRUE(folder_entries(fixture.tmp).empty()) << c.what;
    }
}

// A bank whose lines' channels all fit its descriptor limit only once each run is started
// starts them a group at a time, and every line runs: 300 lines take 900 descriptors while
// they run and 1,800 while they start.
TEST(BankFaults, ABankWhoseLinesFitTheDescriptorLimitOnlyWhenRunningRunsEveryLine) {
    constexpr int descriptor_limit = 1024;
    constexpr int line_count = 300;
    for (const bool transcripts : {false, true}) {
        const std::string what = transcripts ? "with transcripts" : "without transcripts";
        Fixture fixture;
        std::vector<std::string> args = {
            "-c",
            "ulimit -n " + std::to_string(descriptor_limit) + " && exec \"$@\"",
            "sh",
            test_support::built_program("trellmod"),
            "--clock=virtual",
            "--yes"};
        if (transcripts) {
            args.push_back("--log-dir=" + fixture.dir.path() + "/logs");
        }
        for (const std::string& line : lines_of("sim", line_count)) {
            args.push_back(line);
        }
        RunOptions options;
        options.env = fixture.env();
        options.timeout_seconds = 60;
        const RunResult run = test_support::run_program("/bin/sh", args, options);
        EXPECT_FALSE(run.timed_out) << what;
        EXPECT_EQ(run.exit_code, 0) << what << "\n" << run.stderr_text;
        EXPECT_NE(run.stdout_text.find("sim (300)  success"), std::string::npos) << what;
        if (transcripts) {
            EXPECT_EQ(folder_entries(fixture.dir.path() + "/logs").size(),
                      static_cast<std::size_t>(line_count))
                << what;
        }
        EXPECT_TRUE(marked_processes(fixture.mark).empty()) << what;
    }
}

// A bank killed with SIGKILL cannot end its runs; they notice on their own that it went, and
// end, wherever they were: waiting for the answer at the prompt, or running.
TEST(BankFaults, ABankKilledOutrightTakesItsRunsWithIt) {
    struct Case {
        std::string what;
        std::vector<std::string> args;
        std::size_t processes;  // the runs (and the gate) to wait for before the kill
        bool running;           // and for every run's transcript to show it went on
    };
    const std::vector<Case> cases = {
        {"its runs wait for the prompt's answer", {"sim", "sim:silent", "sim"}, 4, false},
        {"its runs are running", {"--yes", "sim:silent", "sim:silent"}, 2, true},
        // Enough lines that the bank has helpers make its runs beside each other.
        {"a large bank's runs are running", many_silent_lines(), 40, true},
    };
    for (const Case& c : cases) {
        Fixture fixture;
        const std::string logs = fixture.dir.path() + "/logs";
        std::vector<std::string> words = {test_support::built_program("trellmod"), "--clock=real",
                                          "--log-dir=" + logs};
        words.insert(words.end(), c.args.begin(), c.args.end());
        // The prompt waits on a pipe that never brings a key; the bank's output goes nowhere.
        int keys[2];
        ASSERT_EQ(::pipe(keys), 0);
        const pid_t bank = spawn(words, fixture.env(), keys[0], keys[1]);
        ASSERT_GT(bank, 0);
        ::close(keys[0]);

        // A run is "exe" from its start as /proc/self/exe until it has named itself, a moment
        // later: it counts once it has.
        const bool started = eventually([&] {
            std::size_t runs = 0;
            for (const auto& [pid, name] : marked_processes(fixture.mark)) {
                runs += pid != bank && name == "trellmod" ? 1 : 0;
            }
            if (runs < c.processes) {
                return false;
            }
            for (const char* transcript : {"sim_silent.log", "sim_silent-2.log"}) {
                if (c.running && read_file(logs + "/" + transcript).empty()) {
                    return false;
                }
            }
            return true;
        });
        EXPECT_TRUE(started) << c.what;
        for (const auto& [pid, name] : marked_processes(fixture.mark)) {
            EXPECT_EQ(name, "trellmod") << c.what << ": process " << pid << " as ps shows it";
            // A running line's run, forked from the bank, holds its channels and streams
            // alone, and blocks no signal (the bank blocks them all while it forks).
            if (c.running && pid != bank) {
                EXPECT_EQ(descriptors_of(pid), (std::vector<int>{0, 1, 2, 3, 4})) << c.what;
                EXPECT_NE(read_file("/proc/" + std::to_string(pid) + "/status")
                              .find("SigBlk:\t0000000000000000\n"),
                          std::string::npos)
                    << c.what;
            }
        }
        ::kill(bank, SIGKILL);
        int status = 0;
        ::waitpid(bank, &status, 0);
        ::close(keys[1]);
        EXPECT_TRUE(eventually([&] { return marked_processes(fixture.mark).empty(); }))
            << c.what << ": a run outlived its bank";
        EXPECT_TRUE(folder_entries(fixture.tmp).empty()) << c.what;
    }
}

// The options a bank gives its runs are refused to anyone else, even with the bank's mark
// copied into the environment.
TEST(BankFaults, TheBanksOwnOptionsAreNotForUsers) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bank-progress-fd=3", "--com1=sim", "1"},
        {"--bank-progress-fd=3", "--bank-go-fd=4", "--com1=sim", "1"},
        {"--bank-gate", "--com1=sim", "1"},
    };
    for (const auto& args : cases) {
        for (const std::string& mark : {std::string(), std::to_string(::getpid())}) {
            RunOptions options;
            if (!mark.empty()) {
                options.env = {{"TRELLMOD_BANK", mark}};
            }
            std::vector<std::string> words = {"--clock=virtual", "--yes"};
            words.insert(words.end(), args.begin(), args.end());
            const RunResult run = test_support::run_trellmod(words, options);
            EXPECT_EQ(run.exit_code, 2) << args[0] << "\n" << run.stderr_text;
            EXPECT_NE(run.stderr_text.find("the --bank-* options are for the runs a bank starts"),
                      std::string::npos)
                << run.stderr_text;
            EXPECT_EQ(run.stdout_text.find("TRELLMOD V1.0"), std::string::npos);
        }
    }
}

}  // namespace

namespace {

// A loopback listener that never answers: its backlog of one is taken by a connection it
// never accepts, so the next connect's SYN goes unanswered until the connect's timeout.
class SilentListener {
  public:
    SilentListener() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(listener_, 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        ::connect(filler_, reinterpret_cast<sockaddr*>(&address), size);
    }
    ~SilentListener() {
        ::close(filler_);
        ::close(listener_);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int port() const { return port_; }
    // Whether some process waits on a connect to the listener (its SYN unanswered).
    bool connect_waiting() const {
        char wanted[16];
        std::snprintf(wanted, sizeof wanted, ":%04X 02", port_);  // remote port, SYN_SENT
        return read_file("/proc/net/tcp").find(wanted) != std::string::npos;
    }

  private:
    int listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int port_ = 0;
};

// A termination signal while a line is being connected ends the run, or the bank, at once as
// that signal, not as the line's refusal once the connect's timeout is over.
TEST(BankFaults, ASignalDuringAConnectEndsTheRunAsThatSignal) {
    struct Case {
        std::string what;
        bool bank;
        int signal_number;
    };
    const std::vector<Case> cases = {
        {"a single run, Ctrl-C", false, SIGINT},
        {"a single run, SIGTERM", false, SIGTERM},
        {"a bank, Ctrl-C", true, SIGINT},
        {"a bank, SIGHUP", true, SIGHUP},
    };
    for (const Case& c : cases) {
        SilentListener listener;
        Fixture fixture;
        const std::string line = "tcp:127.0.0.1:" + std::to_string(listener.port());
        const std::string result = fixture.dir.path() + "/r.json";
        std::vector<std::string> words = {test_support::built_program("trellmod"), "--yes",
                                          "--result=" + result};
        if (c.bank) {
            words.emplace_back("sim");
        }
        words.push_back(line);
        const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const pid_t run = spawn(words, fixture.env(), null_fd, -1);
        ::close(null_fd);
        ASSERT_GT(run, 0);
        EXPECT_TRUE(eventually([&] { return listener.connect_waiting(); })) << c.what;
        const auto signalled = std::chrono::steady_clock::now();
        ::kill(run, c.signal_number);
        int status = 0;
        ::waitpid(run, &status, 0);
        // The real clock is the point here: a connect that started its wait again would end
        // only at its 5 s timeout. Half of that is the tolerance for a loaded machine.
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::milliseconds(2500))
            << c.what << ": the run waited for the connect's timeout";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.signal_number)
            << c.what << ": status " << status;
        const std::string json = read_file(result);
        EXPECT_NE(json.find("\"outcome\": \"signal\""), std::string::npos) << c.what << json;
        EXPECT_EQ(json.find("line-error"), std::string::npos) << c.what << json;
        EXPECT_TRUE(marked_processes(fixture.mark).empty()) << c.what;
        EXPECT_TRUE(folder_entries(fixture.tmp).empty()) << c.what;
    }
}

}  // namespace

namespace {

// The marked process other than the bank whose descriptor fd leads to a file whose path ends
// in ending (a pipe reads "pipe:[inode]"), or 0. A bank's runs are copies of the bank, so
// their command lines do not tell them apart; their streams do.
int marked_process_with(const std::string& mark, pid_t bank, int fd, const std::string& ending) {
    for (const auto& [pid, name] : marked_processes(mark)) {
        std::error_code error;
        const std::string link =
            std::filesystem::read_symlink(
                "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error)
                .string();
        if (pid != bank && !error && link.size() >= ending.size() &&
            link.compare(link.size() - ending.size(), ending.size(), ending) == 0) {
            return pid;
        }
    }
    return 0;
}

// A run that ends without telling its result (killed, or the gate's run stopped) is recorded
// with its signal and with what the bank saw of it; a gate's failure reaches every line's
// record whole.
TEST(BankFaults, ARunEndedWithoutItsRecordIsRecordedAsSeen) {
    struct Case {
        std::string what;
        std::vector<std::string> args;
        // The run to stop: the gate (which reads the bank's keys), or the line whose
        // transcript is this file.
        std::string victim_transcript;  // empty: the gate
        int signal_number;
        std::string line;      // the line whose record is checked
        std::string expected;  // parts of that record
    };
    const std::vector<Case> cases = {
        {"the gate stopped at the prompt",
         {"sim", "sim:v250"},
         "",
         SIGTERM,
         "sim:v250",
         "\"outcome\": \"signal\",\n  \"exit_code\": 143,\n  \"runtime_error\": null,\n  "
         "\"signal\": 15,"},
        {"a run waiting for go, stopped alone",
         {"sim", "sim:v250"},
         "sim_v250.log",
         SIGTERM,
         "sim:v250",
         "\"outcome\": \"signal\",\n  \"exit_code\": 143,\n  \"runtime_error\": null,\n  "
         "\"signal\": 15,"},
        {"a run killed while it runs",
         {"--yes", "sim", "sim:silent"},
         "sim_silent.log",
         SIGKILL,
         "sim:silent",
         "\"signal\": 9,"},
    };
    for (const Case& c : cases) {
        Fixture fixture;
        const std::string result = fixture.dir.path() + "/r.json";
        std::vector<std::string> words = {test_support::built_program("trellmod"),
                                          "--result=" + result, "--log-dir=" + fixture.dir.path()};
        words.insert(words.end(), c.args.begin(), c.args.end());
        int keys[2];
        ASSERT_EQ(::pipe(keys), 0);
        const pid_t bank = spawn(words, fixture.env(), keys[0], keys[1]);
        ASSERT_GT(bank, 0);
        ::close(keys[0]);
        const std::string keys_pipe =
            std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(keys[1])).string();
        int victim = 0;
        EXPECT_TRUE(eventually([&] {
            victim = c.victim_transcript.empty()
                         ? marked_process_with(fixture.mark, bank, STDIN_FILENO, keys_pipe)
                         : marked_process_with(fixture.mark, bank, STDOUT_FILENO,
                                               "/" + c.victim_transcript);
            // A running run has shown its first cycle's commands in its transcript.
            return victim != 0 && (c.signal_number != SIGKILL ||
                                   read_file(fixture.dir.path() + "/sim_silent.log").find("ATS7") !=
                                       std::string::npos);
        })) << c.what;
        if (victim == 0) {
            ::kill(bank, SIGKILL);  // never kill(0): that is this test's own process group
            ::waitpid(bank, nullptr, 0);
            continue;
        }
        ::kill(victim, c.signal_number);
        // The signal alone ends the run, while the prompt still waits for its key.
        EXPECT_TRUE(eventually([&] { return ::kill(victim, 0) != 0; })) << c.what;
        ::close(keys[1]);
        int status = 0;
        ::waitpid(bank, &status, 0);
        const std::string json = read_file(result);
        const std::size_t at = json.find("\"name\": \"" + c.line + "\"");
        ASSERT_NE(at, std::string::npos) << c.what << json;
        const std::string record = json.substr(at, json.find('}', at) - at);
        EXPECT_NE(record.find(c.expected), std::string::npos) << c.what << "\n" << record;
        if (c.signal_number == SIGKILL) {
            EXPECT_EQ(record.find("\"cycles\": 0,"), std::string::npos) << record;
            EXPECT_EQ(record.find("\"duration_s\": 0.000"), std::string::npos) << record;
            EXPECT_NE(record.find("killed by signal 9"), std::string::npos) << record;
        }
        EXPECT_TRUE(marked_processes(fixture.mark).empty()) << c.what;
    }
}

// A run-time error in the gate's run, which ends the bank before any line runs, is each
// line's run-time error, with its number.
TEST(BankFaults, TheGatesRuntimeErrorIsEveryLinesRecord) {
    TempDir dir;
    const std::string result = dir.path() + "/r.json";
    const RunResult run = test_support::run_trellmod(
        {"--yes", "--clock=virtual", "--heap=0", "--result=" + result, "sim", "sim:v250"});
    EXPECT_EQ(run.exit_code, 203) << run.stderr_text;
    const std::string json = read_file(result);
    for (const std::string line : {"sim", "sim:v250"}) {
        const std::size_t at = json.find("\"name\": \"" + line + "\"");
        ASSERT_NE(at, std::string::npos) << json;
        EXPECT_NE(json.find("\"outcome\": \"runtime-error\",\n  \"exit_code\": 203,\n  "
                            "\"runtime_error\": 203,",
                            at),
                  std::string::npos)
            << json;
    }
}

}  // namespace
