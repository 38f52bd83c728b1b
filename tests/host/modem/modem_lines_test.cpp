// trellmod-modem when what it serves goes wrong: a device that goes away ends the serving at
// once with a failure in the modem's own words; a trace that cannot be written is said once
// and the serving goes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/run_program.h"

namespace {

using test_support::RunOptions;
using test_support::RunResult;

constexpr const char* timeout_program = "/usr/bin/timeout";

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(ModemServe, ADeviceThatGoesAwayEndsTheServingAtOnce) {
    int master = -1;
    int slave = -1;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    // Neither end is the modem's to inherit: the pty goes when the test closes its master.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // The far program: once the modem answers, it ends, closing its side of the pair.
    std::thread far_side([master, slave] {
        std::string heard;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (heard.find("OK") == std::string::npos &&
               std::chrono::steady_clock::now() < give_up) {
            (void)!write(master, "AT\r", 3);  // again, until the modem serves and answers
            pollfd ready{master, POLLIN, 0};
            if (poll(&ready, 1, 100) == 1) {
                char buffer[256];
                const ssize_t count = read(master, buffer, sizeof buffer);
                if (count > 0) heard.append(buffer, static_cast<std::size_t>(count));
            }
        }
        close(master);
        close(slave);
    });
    RunOptions options;
    options.program = test_support::built_program("trellmod-modem");
    options.timeout_seconds = 30;
    const RunResult r = test_support::run_trellmod({name}, options);
    far_side.join();
    EXPECT_FALSE(r.timed_out) << "it served on without its device";
    EXPECT_EQ(r.exit_code, 1) << r.stderr_text;
    EXPECT_NE(r.stderr_text.find(std::string("trellmod-modem: ") + name + " went away"),
              std::string::npos)
        << r.stderr_text;
    EXPECT_EQ(r.stderr_text.find("what the program sent"), std::string::npos)
        << "said in trellmod's words: " << r.stderr_text;
}

TEST(ModemServe, AnUnwritableTraceIsSaidOnceAndTheServingGoesOn) {
    if (access(timeout_program, X_OK) != 0) GTEST_SKIP() << "timeout is not installed";
    RunOptions options;
    options.program = timeout_program;
    // Ended by SIGTERM after a second, as a user ends it; the exit code is the modem's own.
    const RunResult r = test_support::run_trellmod(
        {"--preserve-status", "-s", "TERM", "1", test_support::built_program("trellmod-modem"),
         "--pty", "--trace=/dev/full"},
        options);
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(r.stdout_text.rfind("/dev/pts/", 0), 0u) << r.stdout_text;
    EXPECT_EQ(count_of(r.stderr_text,
                       "trellmod-modem: the trace file /dev/full could not be written (No space "
                       "left on device)"),
              1u)
        << r.stderr_text;
}

}  // namespace
