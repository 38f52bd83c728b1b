// The trellmod launcher hands the program the Linux environment as DOS would hold it: a run
// with an environment larger than DOS's limit ends as usual, and the variables left out are
// named once after the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

using test_support::RunResult;

constexpr const char* env_program = "/usr/bin/env";
constexpr const char* left_out_notice =
    "trellmod: the DOS environment holds at most 32768 bytes; these variables were left out of "
    "it: ";

// A whole setup against the built-in modem on the virtual clock, with exactly these variables
// (env -i: nothing inherited).
RunResult run_with_only(const std::vector<std::string>& variables) {
    std::vector<std::string> args = {"-i"};
    args.insert(args.end(), variables.begin(), variables.end());
    args.insert(args.end(), {test_support::built_program("trellmod"), "--clock=virtual",
                             "--com1=sim", "--com2=none", "--keys=y", "1"});
    test_support::RunOptions options;
    options.program = env_program;
    return test_support::run_trellmod(args, options);
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(HostEnvironment, ALargeEnvironmentEndsTheRunAndNamesWhatWasLeftOut) {
    const std::string comspec = "COMSPEC=C:\\COMMAND.COM";
    // Forty 1,000-byte variables: with its NUL each takes 1,001 bytes, so 32 fit beside the
    // block's closing NUL, V33 to V40 do not, and the short COMSPEC after them still does.
    std::vector<std::string> many;
    std::string many_left_out;
    for (int n = 1; n <= 40; ++n) {
        const std::string name = "V" + std::string(n < 10 ? "0" : "") + std::to_string(n);
        many.push_back(name + "=" + std::string(1000 - name.size() - 1, 'x'));
        if (n >= 33) {
            many_left_out += (many_left_out.empty() ? "" : ", ") + name;
        }
    }
    many.push_back(comspec);
    const struct Case {
        std::string name;
        std::vector<std::string> variables;
        std::string left_out;
    } cases[] = {
        {"one 70,000-byte variable", {"BIG=" + std::string(70000, 'A'), comspec}, "BIG"},
        {"many that together pass 32 KiB", many, many_left_out},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run_with_only(c.variables);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
        EXPECT_NE(r.stdout_text.find("modem setup successful!"), std::string::npos);
        EXPECT_EQ(count_of(r.stderr_text, left_out_notice + c.left_out + "\n"), 1u)
            << r.stderr_text;
    }
}

TEST(HostEnvironment, AnEnvironmentThatFitsIsNotMentioned) {
    const RunResult r = run_with_only({"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS"});
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(r.stderr_text.find("DOS environment"), std::string::npos) << r.stderr_text;
}

}  // namespace
