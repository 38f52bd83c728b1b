// Lines outside the program in whole runs of trellmod: a device or server that is wrong,
// missing or busy is refused before the banner, and a line that dies during the run ends in
// the line-lost outcome with the commands it never delivered named, the program's own screen
// and exit code kept. Real clock, real ptys and loopback sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lines/uucp_lock.h"
#include "support/hang_up_peer.h"
#include "support/pty.h"
#include "support/run_program.h"

namespace {

using test_support::HangUpPeer;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;

constexpr const char* setsid_program = "/usr/bin/setsid";
constexpr const char* setpriv_program = "/usr/bin/setpriv";
constexpr const char* timeout_program = "/usr/bin/timeout";
constexpr int nobody = 65534;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string hdb(int pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", pid);
    return text;
}

struct FinishedRun {
    RunResult process;
    std::string result;  // the result file
};

// Runs trellmod in a session of its own (no terminal), its locks in locks, its result file
// in a folder of its own. prefix goes before setsid (another user's identity).
FinishedRun run_with_lines(const std::vector<std::string>& args, const TempDir& locks,
                           std::vector<std::string> prefix = {}) {
    TempDir dir;
    chmod(dir.path().c_str(), 0777);  // also for a run as another user
    const std::string result = dir.path() + "/result.json";
    std::vector<std::string> words = std::move(prefix);
    words.insert(words.end(), {setsid_program, "-w", test_support::built_program("trellmod"),
                               "--result=" + result});
    words.insert(words.end(), args.begin(), args.end());
    RunOptions options;
    options.program = words.front();
    options.env = {{"TRELLMOD_LOCK_DIR", locks.path()}};
    words.erase(words.begin());
    FinishedRun run;
    run.process = test_support::run_trellmod(words, options);
    run.result = test_support::read_file(result);
    return run;
}

using test_support::Pty;

void expect_refused_before_the_banner(const FinishedRun& run, const std::string& line,
                                      const std::string& cause, const std::string& label) {
    EXPECT_EQ(run.process.exit_code, 1) << label << "\n" << run.process.stderr_text;
    EXPECT_EQ(run.process.stdout_text, "") << label << ": the program ran";
    const std::string& said = run.process.stderr_text;
    EXPECT_EQ(said.rfind("trellmod: ", 0), 0u) << label << "\n" << said;
    EXPECT_TRUE(contains(said, cause)) << label << "\n" << said;
    // The cause is said in the outcome's one line, which names the port and its line.
    EXPECT_TRUE(contains(said, "the line on COM1 (" + line + ") could not be opened: ")) << said;
    EXPECT_TRUE(contains(said, "(line-error)\n")) << label << "\n" << said;
    EXPECT_TRUE(contains(run.result, "\"outcome\": \"line-error\"")) << label << run.result;
    EXPECT_TRUE(contains(run.result, "\"port\": 1")) << label << run.result;
    EXPECT_TRUE(contains(run.result, "\"line\": \"" + line + "\"")) << label << run.result;
}

TEST(EarlyLine, AWrongOrBusyDeviceIsRefusedBeforeTheBanner) {
    TempDir files;
    Pty pty;
    ASSERT_FALSE(pty.path.empty()) << "no pseudo-terminals here";
    const std::string plain = files.write_file("plain", "");
    const std::string link = files.path() + "/modem";
    ASSERT_EQ(symlink(pty.path.c_str(), link.c_str()), 0);
    struct Case {
        std::string name;
        std::string line;
        std::string cause;
        // Run before the program starts, with the lock directory: takes the device elsewhere.
        std::function<void(const TempDir& locks)> hold;
    };
    int held = -1;
    const std::vector<Case> cases = {
        {"missing", files.path() + "/ttyUSB9", "no such device", {}},
        {"regular file", plain, "not a terminal device", {}},
        {"directory", files.path(), "not a terminal device", {}},
        {"character device that is no terminal", "/dev/null", "not a terminal device", {}},
        {"flock held by another program", pty.path, "is busy: process " + std::to_string(getpid()),
         [&](const TempDir&) {
             held = open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
             flock(held, LOCK_EX | LOCK_NB);
         }},
        {"lock file of another program", pty.path, "is in use: process " + std::to_string(getpid()),
         [&](const TempDir& locks) {
             locks.write_file(lines::lock_file_name(pty.path), hdb(getpid()));
         }},
        {"lock file under the link's own name", link,
         "is in use: process " + std::to_string(getpid()),
         [&](const TempDir& locks) { locks.write_file("LCK..modem", hdb(getpid())); }},
    };
    for (const Case& c : cases) {
        for (const bool by_outcome : {false, true}) {
            TempDir locks;
            if (c.hold) c.hold(locks);
            std::vector<std::string> args = {"--com1=" + c.line, "--yes", "1"};
            if (!by_outcome) args.insert(args.begin(), "--exit-status=dos");
            const FinishedRun run = run_with_lines(args, locks);
            expect_refused_before_the_banner(run, c.line, c.cause, c.name);
            if (held >= 0) close(held);
            held = -1;
            // Whatever the run found in the lock directory is all that is left there.
            EXPECT_EQ(
                access((locks.path() + "/" + lines::lock_file_name(c.line)).c_str(), F_OK) == 0,
                contains(c.name, "lock file of another"))
                << c.name;
        }
    }
}

TEST(EarlyLine, ADeviceThisUserMayNotUseIsRefusedBeforeTheBanner) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    if (access(setpriv_program, X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
    Pty pty;
    ASSERT_FALSE(pty.path.empty()) << "no pseudo-terminals here";
    // A pty belongs to the user who made it and is not writable by others.
    ASSERT_EQ(chmod(pty.path.c_str(), 0600), 0);
    TempDir locks;
    chmod(locks.path().c_str(), 0777);
    const FinishedRun run = run_with_lines({"--com1=" + pty.path, "--yes", "1"}, locks,
                                           {setpriv_program, "--reuid=" + std::to_string(nobody),
                                            "--regid=" + std::to_string(nobody), "--clear-groups"});
    expect_refused_before_the_banner(run, pty.path, "permission denied", "as nobody");
}

// Both names stand while the program runs, and both go on every way out: its own ending and a
// termination signal.
TEST(EarlyLine, ALinkIsLockedUnderBothNamesForTheRunAndUnlockedAfter) {
    if (access(timeout_program, X_OK) != 0) GTEST_SKIP() << "timeout is not installed";
    Pty pty;
    ASSERT_FALSE(pty.path.empty()) << "no pseudo-terminals here";
    TempDir links;
    const std::string link = links.path() + "/modem";
    ASSERT_EQ(symlink(pty.path.c_str(), link.c_str()), 0);
    const struct {
        const char* ending;
        std::vector<std::string> prefix;
        std::string keys;
        int exit_code;
        bool first_word;  // the link as the only word, for --com1=LINK 1: a device outside /dev
    } cases[] = {
        {"Q at the prompt", {}, "--keys=q@2", 14, false},
        {"Q at the prompt, the link as the only word", {}, "--keys=q@2", 14, true},
        {"SIGTERM",
         {timeout_program, "--preserve-status", "-s", "TERM", "2"},
         "--keys=q@600",
         128 + SIGTERM,
         false},
    };
    for (const auto& c : cases) {
        TempDir locks;
        const std::string names[] = {locks.path() + "/" + lines::lock_file_name(pty.path),
                                     locks.path() + "/LCK..modem"};
        FinishedRun run;
        std::thread program([&] {
            run = run_with_lines(c.first_word
                                     ? std::vector<std::string>{c.keys, link}
                                     : std::vector<std::string>{"--com1=" + link, c.keys, "1"},
                                 locks, c.prefix);
        });
        bool both_held = false;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!both_held && std::chrono::steady_clock::now() < give_up) {
            both_held = access(names[0].c_str(), F_OK) == 0 && access(names[1].c_str(), F_OK) == 0;
            if (!both_held) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        program.join();
        EXPECT_TRUE(both_held) << c.ending;
        EXPECT_EQ(run.process.exit_code, c.exit_code) << c.ending << run.process.stderr_text;
        for (const std::string& name : names) {
            EXPECT_NE(access(name.c_str(), F_OK), 0) << c.ending << ": " << name << " is left";
        }
    }
}

TEST(EarlyLine, ADirectoryAtTheLockPathIsSaidAfterTheRun) {
    Pty pty;
    ASSERT_FALSE(pty.path.empty()) << "no pseudo-terminals here";
    TempDir locks;
    const std::string lock = locks.path() + "/" + lines::lock_file_name(pty.path);
    ASSERT_EQ(mkdir(lock.c_str(), 0755), 0);
    const FinishedRun run = run_with_lines({"--com1=" + pty.path, "--keys=q", "1"}, locks);
    EXPECT_EQ(run.process.exit_code, 14) << run.process.stderr_text;  // quit
    EXPECT_TRUE(contains(run.process.stderr_text, "trellmod: no lock file was made for " +
                                                      pty.path + ": " + lock +
                                                      " is a directory, not a lock file"))
        << run.process.stderr_text;
    EXPECT_TRUE(contains(run.result, "flock alone")) << run.result;
}

TEST(EarlyLine, ANetworkLineIsConnectedBeforeTheBanner) {
    TempDir locks;
    // A port on which nothing listens: bound, never listening.
    const int socket_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    for (const std::string scheme : {"tcp:", "rfc2217:"}) {
        const std::string line = scheme + "127.0.0.1:" + port;
        const FinishedRun run = run_with_lines({"--com1=" + line, "--yes", "1"}, locks);
        expect_refused_before_the_banner(run, line, "connection refused", line);
    }
    close(socket_fd);
}

TEST(EarlyLine, OnlyThePortTheProgramOpensIsTaken) {
    TempDir locks;
    TempDir files;
    // COM2's device is missing, but the program opens COM1; a refused port opens neither.
    const std::string missing = files.path() + "/ttyUSB9";
    const struct {
        std::vector<std::string> args;
        std::string on_stderr;
        int exit_code;  // the outcome's, never the line error's
    } cases[] = {
        {{"--com1=none", "--com2=" + missing, "--keys=q", "1"}, "(quit)", 14},
        {{"--com1=" + missing, "--keys=x", "3"}, "PORT must be 1 (COM1) or 2 (COM2)", 16},
        {{"--com1=" + missing}, "Usage:    TRELLMOD PORT", 15},
    };
    for (const auto& c : cases) {
        const FinishedRun run = run_with_lines(c.args, locks);
        EXPECT_EQ(run.process.exit_code, c.exit_code) << c.args.back() << "\n"
                                                      << run.process.stderr_text;
        EXPECT_FALSE(contains(run.process.stderr_text, missing)) << run.process.stderr_text;
        EXPECT_TRUE(contains(run.process.stderr_text, c.on_stderr)) << run.process.stderr_text;
    }
}

constexpr const char* undelivered =
    "ATS7=60E0M0X7 and AT&H3&R2&S1&B1&K0&W never reached the modem, so the modem's settings are "
    "unknown";

// A spinning wait would use about as much processor time as the run takes in wall time
// (seconds); a run that sleeps on its descriptors uses a few milliseconds.
constexpr double most_cpu_seconds = 0.5;

TEST(LostLine, APeerThatHangsUpAfterTheFirstCommandEndsInLineLost) {
    const struct {
        HangUpPeer::Kind kind;
        const char* name;
    } kinds[] = {
        {HangUpPeer::Kind::tcp, "tcp"},
        {HangUpPeer::Kind::rfc2217, "rfc2217"},
        {HangUpPeer::Kind::pty, "pty"},
    };
    for (const auto& k : kinds) {
        for (const bool by_outcome : {false, true}) {
            TempDir locks;
            HangUpPeer peer(k.kind);
            std::vector<std::string> args = {"--com1=" + peer.line(), "--yes", "1"};
            if (!by_outcome) args.insert(args.begin(), "--exit-status=dos");
            const FinishedRun run = run_with_lines(args, locks);
            const std::string label = std::string(k.name) + (by_outcome ? " (by outcome)" : "");
            EXPECT_TRUE(contains(peer.finish(), "AT&f\r")) << label;
            EXPECT_EQ(peer.answered(), 1) << label;
            // The program's own ending stands: the last line it saw was OK.
            EXPECT_TRUE(contains(run.process.stdout_text, "modem setup successful!")) << label;
            EXPECT_EQ(run.process.exit_code, by_outcome ? 12 : 0) << label << "\n"
                                                                  << run.process.stderr_text;
            EXPECT_TRUE(contains(run.result, "\"outcome\": \"line-lost\"")) << label << run.result;
            EXPECT_TRUE(contains(
                run.process.stderr_text,
                "trellmod: COM1 (" + peer.line() + ") was lost during the run: " + undelivered))
                << label << "\n"
                << run.process.stderr_text;
            EXPECT_TRUE(contains(run.result, undelivered)) << label << run.result;
            EXPECT_LT(run.process.cpu_seconds, most_cpu_seconds) << label;
        }
    }
}

TEST(LostLine, APeerThatHangsUpAfterTheLastCommandLeavesTheOutcome) {
    TempDir locks;
    HangUpPeer peer(HangUpPeer::Kind::tcp, 3);
    const FinishedRun run =
        run_with_lines({"--exit-status=outcome", "--com1=" + peer.line(), "--yes", "1"}, locks);
    EXPECT_EQ(peer.answered(), 3);
    EXPECT_EQ(run.process.exit_code, 0) << run.process.stderr_text;
    EXPECT_TRUE(contains(run.result, "\"outcome\": \"success\"")) << run.result;
    EXPECT_FALSE(contains(run.process.stderr_text, "never reached")) << run.process.stderr_text;
}

}  // namespace
