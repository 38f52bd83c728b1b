// The program up to its prompt, run as a user would run it: the usage lines, the banner
// screen on a redirected standard output, the answers Q and q, an extended key, and a
// standard output on a full device.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

using test_support::run_trellmod;
using test_support::RunOptions;
using test_support::RunResult;

const std::string banner_screen =
    "TRELLMOD V1.0 by the TRELLMOD developers\r\n"
    "\r\n"
    "Be sure that your dipswitches are set as indicated below: \r\n"
    "\r\n"
    "1   2   3   4   5   6   7   8   9   10\r\n"
    "--  --  --  --  --  --  --  --  --  --\r\n"
    "UP  UP  DN  DN  DN  UP  UP  DN  UP  UP\r\n"
    "\r\n"
    "Press any key to continue or Q to Quit ? ";

std::string blank_rows(int count) {
    return std::string(static_cast<std::size_t>(count), '\n');
}

// The DOS program's own exit code is what these tests check.
RunResult run(std::vector<std::string> args, RunOptions options = {}) {
    args.insert(args.begin(), {"--clock=virtual", "--exit-status=dos"});
    options.screen_dump = true;
    return run_trellmod(args, options);
}

TEST(SetupEntry, WrongArgumentCountDrawsTheUsageLinesOnTheScreenOnly) {
    const std::vector<std::vector<std::string>> argument_lists = {{}, {"1", "2"}};
    for (const auto& args : argument_lists) {
        SCOPED_TRACE(args.size());
        const RunResult r = run(args);
        EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
        EXPECT_EQ(r.screen, "Usage:    TRELLMOD PORT\nExample:  TRELLMOD 1\n" + blank_rows(23));
        EXPECT_EQ(r.stdout_text, "") << "drawn through the BIOS, not redirected";
    }
}

TEST(SetupEntry, QuitAnswerEndsRightAfterThePrompt) {
    // Standard input carries other text: the answer still comes from the keyboard.
    RunOptions typed_ahead;
    typed_ahead.stdin_data = "x\n";
    for (const char* key : {"--keys=q", "--keys=Q"}) {
        SCOPED_TRACE(key);
        const RunResult r = run({key, "1"}, typed_ahead);
        EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
        EXPECT_EQ(r.stdout_text, banner_screen) << "nothing follows the prompt";
        EXPECT_EQ(r.screen, blank_rows(25)) << "the screen is cleared; the banner went to stdout";
    }
}

TEST(SetupEntry, ExtendedKeyAtThePromptLeavesItsScanCodeForTheWaitLoop) {
    // Character 0 with scan code 27: the prompt takes the 0, and the wait loop's first key
    // test then reads the pending 27 as Esc. Enter, with nothing pending, does not abort.
    const RunResult extended = run({"--keys=0x1B00", "1"});
    EXPECT_EQ(extended.exit_code, 0) << extended.stderr_text;
    EXPECT_EQ(extended.stdout_text.rfind(banner_screen, 0), 0u);
    EXPECT_NE(extended.stdout_text.find("<user abort>\r\n"), std::string::npos);

    const RunResult enter = run({"--keys=enter", "1"});
    EXPECT_EQ(enter.exit_code, 0) << enter.stderr_text;
    EXPECT_NE(enter.stdout_text.find("Resetting modem to factory settings..."), std::string::npos)
        << "any key but Q goes on";
    EXPECT_EQ(enter.stdout_text.find("<user abort>"), std::string::npos);
}

TEST(SetupEntry, ShortHeapAtStartUpWarnsOnTheScreenOrEndsWithHeapOverflow) {
    // The warning comes while the output stream still draws through the BIOS text device.
    const std::string warning = "out of heap, savestr: []\n";
    const RunResult nearly_full = run({"--heap=99"});
    EXPECT_EQ(nearly_full.exit_code, 0) << nearly_full.stderr_text;
    EXPECT_EQ(nearly_full.screen,
              warning + "Usage:    TRELLMOD PORT\nExample:  TRELLMOD 1\n" + blank_rows(22));
    EXPECT_EQ(nearly_full.stdout_text, "");

    const RunResult no_room = run({"--heap=1", "1"});
    EXPECT_EQ(no_room.exit_code, 203) << no_room.stderr_text;
    EXPECT_EQ(no_room.screen.rfind(warning, 0), 0u) << no_room.screen;
    EXPECT_TRUE(std::regex_search(
        no_room.screen, std::regex("\nRuntime error 203 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n")))
        << no_room.screen;
}

TEST(SetupEntry, FailedWriteOnAFullDeviceEndsWithTheRunTimeErrorReport) {
    test_support::TempDir dir;
    const std::string dump = dir.path() + "/screen.txt";
    const RunResult r = test_support::run_program(
        "/bin/sh", {"-c", "exec \"$0\" \"$@\" >/dev/full", test_support::built_program("trellmod"),
                    "--clock=virtual", "--screen-dump=" + dump, "--keys=q", "1"});
    EXPECT_EQ(r.exit_code, 101) << r.stderr_text;
    const std::string screen = test_support::read_file(dump);
    EXPECT_TRUE(
        std::regex_search(screen, std::regex("^Runtime error 101 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n")))
        << screen;
}

}  // namespace
