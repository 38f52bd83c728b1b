// How a whole run of trellmod ends, as a script reads it: the result file, the exit status
// with and without --exit-status=outcome, the notices about ERROR answers, and what a run
// without a terminal says on standard error. Every run is on the virtual clock; the lines
// outside the program (refused at once, or lost during the run) are in host_lines_test.cpp.
#include <dirent.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

using test_support::RunOptions;
using test_support::RunResult;

constexpr const char* setsid_program = "/usr/bin/setsid";

// The program's dialogue with a modem that answers ERROR to the second command and OK to
// the third.
constexpr const char* error_then_ok_script =
    "after-tx \"AT&f\\r\" wait 0.01 send \"\\r\\nOK\\r\\n\"\n"
    "after-tx \"ATS7=60E0M0X7\\r\" wait 0.01 send \"\\r\\nERROR\\r\\n\"\n"
    "after-tx \"AT&H3&R2&S1&B1&K0&W\\r\" wait 0.01 send \"\\r\\nOK\\r\\n\"\n";

struct FinishedRun {
    RunResult process;
    std::string result;  // the result file
    std::vector<std::string> files_left;
};

std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

// Runs trellmod in a session of its own (no terminal), writing its result file into a
// folder of its own.
FinishedRun run_for_result(const std::vector<std::string>& args, RunOptions options = {}) {
    test_support::TempDir dir;
    const std::string result = dir.path() + "/result.json";
    std::vector<std::string> words = {"-w", test_support::built_program("trellmod"),
                                      "--result=" + result};
    words.insert(words.end(), args.begin(), args.end());
    options.program = setsid_program;
    FinishedRun run;
    run.process = test_support::run_trellmod(words, options);
    run.result = test_support::read_file(result);
    run.files_left = files_in(dir.path());
    return run;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct OutcomeCase {
    std::string name;
    std::vector<std::string> args;
    std::string outcome;
    int dos_exit;      // with --exit-status=dos
    int outcome_exit;  // by default
    std::vector<std::string> in_result;
    // Part of standard error; empty: nothing but the outcome's line, said for every ending
    // but success (and for success nothing at all).
    std::string on_stderr;
    std::optional<std::string> stdout_file = std::nullopt;
};

TEST(RunOutcome, EveryEndingHasItsResultFileAndExitStatus) {
    test_support::TempDir dir;
    const std::string script = dir.write_file("error_then_ok.txt", error_then_ok_script);
    const std::vector<std::string> virtual_sim = {"--clock=virtual", "--com2=none"};
    const std::string third = "AT&H3&R2&S1&B1&K0&W";
    const std::vector<OutcomeCase> cases = {
        {"success",
         {"--com1=sim", "--yes", "1"},
         "success",
         0,
         0,
         {"\"port\": 1", "\"line\": \"sim\"", "\"cycles\": 1", "\"last_response\": \"OK\"",
          "{\"command\": \"AT&f\", \"answers\": [\"AT&f\", \"OK\"]}", "\"notices\": []"},
         ""},
        {"ringing modem",
         {"--com1=sim:ring", "--yes", "1"},
         "success",
         0,
         0,
         {"\"line\": \"sim:ring\""},
         ""},
        {"silent modem",
         {"--com1=sim:silent", "--yes", "1"},
         "not-responding",
         0,
         10,
         {"\"cycles\": 4", "\"last_response\": null", "{\"command\": \"AT&f\", \"answers\": []}"},
         "trellmod: no answer from the modem on COM1 (sim:silent) in 4 reset cycles: check the "
         "cable and that the modem is on (not-responding)\n"},
        {"modem answering ERROR",
         {"--com1=sim:reject", "--yes", "1"},
         "modem-error",
         0,
         11,
         {"\"cycles\": 4", "\"last_response\": \"ERROR\"",
          "{\"command\": \"" + third + "\", \"answers\": [\"ERROR\"]}",
          "ERROR to " + third + " in reset cycles 1, 2, 3 and 4"},
         "trellmod: the modem answered ERROR to " + third +
             " in reset cycles 1, 2, 3 and 4; the settings of that command may not have been "
             "stored"},
        {"ERROR, then OK",
         {"--com1=sim:script=" + script, "--yes", "1"},
         "success",
         0,
         0,
         {"{\"command\": \"ATS7=60E0M0X7\", \"answers\": [\"ERROR\"]}",
          "\"last_response\": \"OK\""},
         "trellmod: the modem answered ERROR to ATS7=60E0M0X7 in reset cycle 1; the settings "
         "of that command may not have been stored"},
        {"Esc",
         {"--com1=sim:silent", "--keys=x,esc@5", "1"},
         "user-abort",
         0,
         13,
         {"\"cycles\": 1"},
         ""},
        {"Q at the prompt",
         {"--com1=sim", "--keys=q", "1"},
         "quit",
         0,
         14,
         {"\"port\": null", "\"cycles\": 0", "\"commands\": []"},
         ""},
        {"no argument",
         {"--com1=sim"},
         "usage",
         0,
         15,
         {},
         "Usage:    TRELLMOD PORT\nExample:  TRELLMOD 1\n"},
        {"two arguments",
         {"--com1=sim", "1", "2"},
         "usage",
         0,
         15,
         {},
         "Usage:    TRELLMOD PORT\n"},
        {"bad port",
         {"--keys=x", "3"},
         "bad-port",
         0,
         16,
         {},
         "PORT must be 1 (COM1) or 2 (COM2)\n"},
        {"Ctrl-Break", {"--com1=sim:silent", "--keys=x,break@5", "1"}, "break", 255, 255, {}, ""},
        {"keys run out",
         {"--com1=sim", "1"},
         "no-key",
         3,
         3,
         {},
         "trellmod: the program waits for a key that cannot come (no terminal, and --keys used "
         "up): answer its prompt with --yes, or give the keys with --keys=LIST (no-key)\n"},
        {"output to a full disk",
         {"--com1=sim", "--yes", "1"},
         "runtime-error",
         101,
         101,
         {"\"runtime_error\": 101"},
         "Runtime error 101 at ",
         "/dev/full"},
    };
    for (const OutcomeCase& c : cases) {
        for (const bool by_outcome : {false, true}) {
            std::vector<std::string> args = virtual_sim;
            if (!by_outcome) args.push_back("--exit-status=dos");
            args.insert(args.end(), c.args.begin(), c.args.end());
            RunOptions options;
            options.stdout_file = c.stdout_file;
            const FinishedRun run = run_for_result(args, options);
            const int expected = by_outcome ? c.outcome_exit : c.dos_exit;
            const std::string label = c.name + (by_outcome ? " (by outcome)" : "");
            EXPECT_EQ(run.process.exit_code, expected) << label << "\n" << run.process.stderr_text;
            EXPECT_TRUE(contains(run.result, "\"outcome\": \"" + c.outcome + "\"")) << label << "\n"
                                                                                    << run.result;
            EXPECT_TRUE(contains(run.result, "\"exit_code\": " + std::to_string(expected)))
                << label << "\n"
                << run.result;
            for (const std::string& part : c.in_result) {
                EXPECT_TRUE(contains(run.result, part)) << label << ": " << part << "\n"
                                                        << run.result;
            }
            // The outcome's line comes last, whatever the exit status says.
            const std::string& said = run.process.stderr_text;
            const std::size_t last_line = said.rfind('\n', said.size() < 2 ? 0 : said.size() - 2);
            const std::string outcome_line =
                said.substr(last_line == std::string::npos ? 0 : last_line + 1);
            if (c.outcome == "success") {
                EXPECT_TRUE(c.on_stderr.empty() || !contains(outcome_line, "(success)")) << label;
            } else {
                EXPECT_EQ(outcome_line.rfind("trellmod: ", 0), 0u) << label << "\n" << said;
                EXPECT_TRUE(contains(outcome_line, " (" + c.outcome + ")\n")) << label << "\n"
                                                                              << said;
            }
            if (c.on_stderr.empty()) {
                EXPECT_EQ(said, c.outcome == "success" ? "" : outcome_line) << label;
            } else {
                EXPECT_TRUE(contains(run.process.stderr_text, c.on_stderr))
                    << label << "\n"
                    << run.process.stderr_text;
            }
            // Renamed into place: no temporary file stays beside it.
            EXPECT_EQ(run.files_left, std::vector<std::string>{"result.json"}) << label;
        }
    }
}

// The result's last response is the program's own last complete line: a line feed ends a line
// of two or more characters, a carriage return is no character, and the line holds at most 255
// of them. So the outcome and the last response agree, whatever the modem sends.
TEST(RunOutcome, TheLastResponseIsTheProgramsOwnLastCompleteLine) {
    const std::string third = "AT&H3&R2&S1&B1&K0&W";
    const std::string long_line(300, 'X');
    const struct {
        std::string name;
        std::string answer;  // the modem's answer to the third command, as the script writes it
        std::string outcome;
        std::string last_response;  // as the result file writes it
        int cycles;
    } cases[] = {
        {"CR only", "OK\\r", "not-responding", "null", 4},
        {"LF only", "OK\\n", "success", "\"OK\"", 1},
        {"CR LF", "\\r\\nOK\\r\\n", "success", "\"OK\"", 1},
        // A one-character line is no line: the next cycle's joins it.
        {"a one-character line", "0\\r\\n", "not-responding", "\"00\"", 4},
        {"a 300-byte line", long_line + "\\r\\n", "not-responding",
         "\"" + std::string(255, 'X') + "\"", 4},
    };
    for (const auto& c : cases) {
        test_support::TempDir dir;
        const std::string script = dir.write_file(
            "answer.txt", "after-tx \"" + third + "\\r\" wait 0.01 send \"" + c.answer + "\"\n");
        const FinishedRun run =
            run_for_result({"--clock=virtual", "--com1=sim:script=" + script, "--yes", "1"});
        EXPECT_TRUE(contains(run.result, "\"outcome\": \"" + c.outcome + "\"")) << c.name << "\n"
                                                                                << run.result;
        EXPECT_TRUE(contains(run.result, "\"last_response\": " + c.last_response + ",\n"))
            << c.name << "\n"
            << run.result;
        EXPECT_TRUE(contains(run.result, "\"cycles\": " + std::to_string(c.cycles) + ",\n"))
            << c.name << "\n"
            << run.result;
    }
}

}  // namespace
