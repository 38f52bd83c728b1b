// Whole banks of simulated modems, as a script runs them (no terminal): each line's outcome,
// transcript, trace and result object, the summary, the exit status, the one answer for all
// lines and the refusals before anything runs. On the virtual clock unless a device is named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

using test_support::read_file;
using test_support::RunResult;
using test_support::TempDir;

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa". The callers look for phrases that do not overlap themselves.
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The object of the line named name in a bank's result file, up to the next line's.
std::string line_object(const std::string& json, const std::string& name) {
    // The closing quote is part of the needle, so "sim" finds neither "sim:silent" nor "sim (2)".
    // The piece starts at the name, so a field written before it would fall into the previous
    // line's piece.
    const std::size_t start = json.find("\"name\": \"" + name + "\"");
    // An unknown name gives an empty string, in which no field is found, so the caller's
    // expectation fails instead of substr throwing on npos.
    if (start == std::string::npos) {
        return {};
    }
    // Starting one past the hit keeps the search from finding the same name again. The last name
    // has no successor, so its piece runs to the end of the text and can hold more than that
    // line's object.
    const std::size_t end = json.find("\"name\": ", start + 1);
    return json.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A single run of the program with this line on COM1, its trace written to trace.
RunResult single_run(const std::string& line, const std::string& trace) {
    // The exit status is asked for by outcome so that it can be compared with the exit_code in a
    // bank's record. A DOS status would be 0 for a silent or rejecting modem as well.
    return test_support::run_trellmod({"--clock=virtual", "--yes", "--exit-status=outcome",
                                       "--trace=" + trace, "--com1=" + line, "1"});
}

// The bank runs first, then each of its lines is run alone as the reference. The bank's own
// output, files and result object are all checked against one set of five lines.
TEST(BankRun, EveryLineRunsApartWithItsOwnTranscriptTraceAndResult) {
    TempDir dir;
    // One directory serves both the transcripts and the traces, which differ by their endings .log
    // and .trace. The test does not create it, so the files read below exist only if the program
    // does.
    const std::string logs = dir.path() + "/logs";
    const std::string result = dir.path() + "/bank.json";
    // "sim" is given twice on purpose: the second needs a name and files of its own, or it would
    // overwrite the first one's.
    const std::vector<std::string> lines = {"sim", "sim:silent", "sim:reject", "sim:v250", "sim"};
    std::vector<std::string> args = {"--clock=virtual",    "--yes",
                                     "--log-dir=" + logs,  "--trace=" + logs,
                                     "--result=" + result, "--exit-status=outcome"};
    args.insert(args.end(), lines.begin(), lines.end());
    const RunResult run = test_support::run_trellmod(args);

    // The lines end with 0, 10 and 11, and the bank returns the 11 of sim:reject although a
    // successful line comes last.
    EXPECT_EQ(run.exit_code, 11) << run.stderr_text;  // modem-error is the worst
    // An exact count is needed here, as a mere search would also pass if each of the five runs put
    // its own banner on the bank's output.
    EXPECT_EQ(count_of(run.stdout_text, "TRELLMOD V1.0"), 1u) << "one banner for the bank";
    EXPECT_EQ(count_of(run.stdout_text, "Press any key to continue or Q to Quit ?"), 1u);
    for (const char* ending :
         {"sim: success after 1 cycle", "sim:silent: not-responding after 4 cycles",
          "sim:reject: modem-error after 4 cycles", "sim:v250: success after 1 cycle"}) {
        EXPECT_NE(run.stdout_text.find(ending), std::string::npos) << ending;
    }
    // The heading and the row checked next share their column widths: "line" and "sim:reject" are
    // both padded to 12 characters, the outcome to 16 and the cycles to 8. A changed width has to
    // be changed in both strings.
    EXPECT_NE(run.stdout_text.find("line        outcome         cycles  last response  duration"),
              std::string::npos)
        << run.stdout_text;
    EXPECT_NE(run.stdout_text.find("sim:reject  modem-error     4       ERROR"), std::string::npos)
        << run.stdout_text;

    // Each transcript and trace is byte for byte what a single run on that line writes, so
    // none holds another line's bytes, and a run the bank forked is the program as started
    // anew; each record's exit code is the single run's.
    const std::vector<std::string> files = {"sim", "sim_silent", "sim_reject", "sim_v250", "sim-2"};
    // Entry i of lines, files and names describes the same line, so the three lists must stay in
    // step. A colon becomes an underscore in the file name, and a repeated line gets a number in
    // both: entry 4 is "sim", "sim-2" and "sim (2)".
    const std::vector<std::string> names = {"sim", "sim:silent", "sim:reject", "sim:v250",
                                            "sim (2)"};
    const std::string json = read_file(result);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Every pass reuses this path, so the trace has to be compared before the next single run
        // replaces it.
        const std::string single_trace = dir.path() + "/single.trace";
        const RunResult single = single_run(lines[i], single_trace);
        const std::string transcript = read_file(logs + "/" + files[i] + ".log");
        EXPECT_EQ(transcript, single.stdout_text) << files[i];
        const std::string trace = read_file(logs + "/" + files[i] + ".trace");
        EXPECT_EQ(trace, read_file(single_trace)) << files[i];
        // The comma closes the number, so that an expected 1 is not met by 10 or 11.
        EXPECT_NE(line_object(json, names[i])
                      .find("\"exit_code\": " + std::to_string(single.exit_code) + ","),
                  std::string::npos)
            << names[i] << "\n"
            << json;
        // Two empty traces would also be equal, so this proves that bytes were really sent and
        // recorded.
        EXPECT_NE(trace.find(" com1 tx 41 'A'"), std::string::npos) << files[i];
        // Each line of the bank is COM1 to its own run, whatever its place in the list, so no
        // trace mentions a second port.
        EXPECT_EQ(trace.find(" com2 "), std::string::npos) << files[i];
    }
    // The transcript of the rejecting modem speaks of not responding although its outcome is
    // modem-error. The outcome must therefore be read from the record and not from the
    // transcript's words.
    EXPECT_NE(read_file(logs + "/sim_reject.log").find("modem is not responding!"),
              std::string::npos);
    EXPECT_EQ(read_file(logs + "/sim_silent.trace").find(" rx "), std::string::npos)
        << "a silent modem's trace shows no byte from another line";

    // The field is matched as raw text, including line breaks and indentation, so these cases also
    // fix that exit_code directly follows outcome in the record.
    struct Expected {
        std::string name;
        std::string field;
    };
    for (const Expected& e : std::vector<Expected>{
             {"sim", "\"outcome\": \"success\",\n  \"exit_code\": 0,"},
             {"sim:silent", "\"outcome\": \"not-responding\",\n  \"exit_code\": 10,"},
             {"sim:reject", "\"outcome\": \"modem-error\",\n  \"exit_code\": 11,"},
             {"sim:reject", "\"cycles\": 4,"},
             {"sim:reject",
              "the modem answered ERROR to AT&H3&R2&S1&B1&K0&W in reset cycles 1, "
              "2, 3 and 4"},
             {"sim:silent", "\"last_response\": null,"},
             {"sim:v250", "\"transcript\": \"" + logs + "/sim_v250.log\""},
             {"sim:v250", "\"trace\": \"" + logs + "/sim_v250.trace\""},
             {"sim:v250", "\"line\": \"sim:v250\""},
         }) {
        // Searching only this line's piece matters because the same field with the same value can
        // stand in another line's object.
        EXPECT_NE(line_object(json, e.name).find(e.field), std::string::npos)
            << e.name << ": " << e.field << "\n"
            << json;
    }
    // The second "sim" is told apart by its name and its files, while its "line" field keeps the
    // argument as it was given.
    EXPECT_NE(line_object(json, "sim (2)").find("\"transcript\": \"" + logs + "/sim-2.log\""),
              std::string::npos)
        << json;
    EXPECT_NE(line_object(json, "sim (2)").find("\"line\": \"sim\""), std::string::npos);
    // Three of the five succeeded: both "sim" lines and sim:v250.
    EXPECT_NE(json.find("\"summary\": {\n  \"lines\": 5,\n  \"succeeded\": 3,"), std::string::npos)
        << json;
    // The summary repeats the worst outcome with the same code that the process returned above.
    EXPECT_NE(json.find("\"worst_outcome\": \"modem-error\",\n  \"exit_code\": 11,"),
              std::string::npos);
}

// A bank large enough that helpers make its runs beside each other: every run is still the
// program as started anew, each transcript and trace byte for byte a single run's.
TEST(BankRun, ALargeBanksRunsAreEachTheProgramAsStartedAnew) {
    TempDir dir;
    const std::string logs = dir.path() + "/logs";
    const std::string result = dir.path() + "/bank.json";
    constexpr int line_count = 40;
    std::vector<std::string> args = {"--clock=virtual", "--yes", "--log-dir=" + logs,
                                     "--trace=" + logs, "--result=" + result};
    // This appends forty equal arguments. Since all the modems behave alike, one single run is
    // reference enough for every line.
    args.insert(args.end(), line_count, "sim:v250");
    const RunResult run = test_support::run_trellmod(args);
    EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
    const RunResult single = single_run("sim:v250", dir.path() + "/single.trace");
    const std::string single_trace = read_file(dir.path() + "/single.trace");
    for (int i = 1; i <= line_count; ++i) {
        // The first line's files carry no number and the rest count from 2, so the names run from
        // sim_v250, sim_v250-2 up to sim_v250-40.
        const std::string file = logs + "/sim_v250" + (i == 1 ? "" : "-" + std::to_string(i));
        EXPECT_EQ(read_file(file + ".log"), single.stdout_text) << file;
        EXPECT_EQ(read_file(file + ".trace"), single_trace) << file;
    }
    EXPECT_NE(read_file(result).find("\"succeeded\": " + std::to_string(line_count) + ","),
              std::string::npos);
}

// Each case is run twice, once per way of forming the exit status, because the choice must change
// the status alone and not what the bank reports on standard error.
TEST(BankRun, TheExitStatusIsTheWorstLines) {
    struct Case {
        std::vector<std::string> lines;
        // This is 0 in all the cases, even where lines failed, so under --exit-status=dos a script
        // has to learn of these failures from the message or the result file.
        int dos_code;
        int outcome_code;
    };
    // The last case puts the worst line in the middle, so that neither the first nor the last
    // line's code can pass for the worst.
    const std::vector<Case> cases = {
        {{"sim", "sim:v250"}, 0, 0},
        {{"sim", "sim:silent"}, 0, 10},
        {{"sim:silent", "sim:reject", "sim"}, 0, 11},
    };
    for (const Case& c : cases) {
        for (const bool by_outcome : {false, true}) {
            std::vector<std::string> args = {"--clock=virtual", "--yes"};
            // A bank reports by outcome when the option is left out, so only the other mode has to
            // be named.
            if (!by_outcome) {
                args.emplace_back("--exit-status=dos");
            }
            args.insert(args.end(), c.lines.begin(), c.lines.end());
            const RunResult run = test_support::run_trellmod(args);
            EXPECT_EQ(run.exit_code, by_outcome ? c.outcome_code : c.dos_code)
                << c.lines.back() << (by_outcome ? " by outcome" : "");
            // A bank that did not succeed says so last, in one line, whatever its exit code.
            const bool failed = c.outcome_code != 0;
            // Comparing the two booleans checks both directions: the message is there when a line
            // failed and absent when none did. The outcome code decides in both modes, as the DOS
            // code would say success each time.
            EXPECT_EQ(
                run.stderr_text.find(" lines did not succeed, the worst ") != std::string::npos,
                failed)
                << run.stderr_text;
            // Only the last case has three lines. Silent and reject failed, hence 2 of 3, and
            // reject's 11 outranks silent's 10.
            if (c.lines.size() == 3) {
                EXPECT_NE(run.stderr_text.find("trellmod: 2 of 3 lines did not succeed, the worst "
                                               "sim:reject: see the summary above (modem-error)\n"),
                          std::string::npos)
                    << run.stderr_text;
            }
        }
    }
}

// A quiet bank shows no rows, ending lines or summary: standard output stays empty, standard
// error holds only the bank's outcome line, and the result file holds every line.
TEST(BankRun, AQuietBankSaysOnlyItsOutcomesLine) {
    // The text in said is the whole of standard error, not a part to search for. It lacks the
    // words "see the summary above", as a quiet bank prints no summary to point to.
    const struct {
        std::vector<std::string> lines;
        int exit_code;
        std::string said;
    } cases[] = {
        {{"sim", "sim:v250"}, 0, ""},
        {{"sim", "sim:reject", "sim"},
         11,
         "trellmod: 1 of 3 lines did not succeed, the worst sim:reject (modem-error)\n"},
    };
    for (const auto& c : cases) {
        test_support::TempDir dir;
        std::vector<std::string> args = {"--clock=virtual", "-qy",
                                         "--result=" + dir.path() + "/bank.json"};
        args.insert(args.end(), c.lines.begin(), c.lines.end());
        const RunResult run = test_support::run_trellmod(args);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.lines.back() << ": " << run.stderr_text;
        // Both streams are compared exactly, so a single stray byte fails the test, and the
        // successful bank must leave both of them empty.
        EXPECT_EQ(run.stdout_text, "") << c.lines.back();
        EXPECT_EQ(run.stderr_text, c.said) << c.lines.back();
        const std::string result = test_support::read_file(dir.path() + "/bank.json");
        for (const std::string& line : c.lines) {
            EXPECT_NE(result.find("\"line\": \"" + line + "\""), std::string::npos) << line << ":\n"
                                                                                    << result;
        }
    }
}

// The question is put once for the whole bank, so one key, or the lack of one, has to settle the
// outcome of both lines.
TEST(BankRun, TheOneAnswerGoesForEveryLine) {
    struct Case {
        std::string keys;  // empty: none, and no terminal
        std::string outcome;
        int dos_code;
        int outcome_code;
    };
    // Either case of the letter quits. Quitting is 0 by DOS and 14 by outcome, whereas a missing
    // answer is 3 in both modes.
    for (const Case& c : std::vector<Case>{
             {"--keys=q", "quit", 0, 14}, {"--keys=Q", "quit", 0, 14}, {"", "no-key", 3, 3}}) {
        for (const bool by_outcome : {false, true}) {
            TempDir dir;
            // The --yes of the other tests is left out, since the answer itself is tested here.
            std::vector<std::string> args = {"--clock=virtual", "--log-dir=" + dir.path(),
                                             "--result=" + dir.path() + "/r.json"};
            if (!c.keys.empty()) {
                args.push_back(c.keys);
            }
            if (!by_outcome) {
                args.emplace_back("--exit-status=dos");
            }
            args.insert(args.end(), {"sim", "sim:reject"});
            const RunResult run = test_support::run_trellmod(args);
            EXPECT_EQ(run.exit_code, by_outcome ? c.outcome_code : c.dos_code) << c.outcome;
            const std::string json = read_file(dir.path() + "/r.json");
            // The opening quote in the needle keeps "worst_outcome" from being counted, so 2 means
            // one record for each line.
            EXPECT_EQ(count_of(json, "\"outcome\": \"" + c.outcome + "\""), 2u) << json;
            // Nothing ran: no line's program wrote a byte.
            EXPECT_EQ(read_file(dir.path() + "/sim.log"), "") << c.outcome;
            EXPECT_EQ(read_file(dir.path() + "/sim_reject.log"), "") << c.outcome;
            EXPECT_EQ(count_of(run.stdout_text, "TRELLMOD V1.0"), 1u);
        }
    }
}

TEST(BankRun, ABankThatCannotRunIsRefusedBeforeTheBanner) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string message;
    };
    // A command line that cannot work ends with 2, a device that cannot be opened with 1. The last
    // case drops the virtual clock because a device is refused under it for another reason, as the
    // fourth case shows. Directories cannot be created under /proc, so that log directory fails
    // whoever runs the test.
    const std::vector<Case> cases = {
        {{"--clock=virtual", "--com1=sim", "sim", "sim"}, 2, "leave out --com1 and --com2"},
        {{"--clock=virtual", "--screen-dump=/tmp/x", "sim", "sim"}, 2, "--log-dir=DIR"},
        {{"--clock=virtual", "sim", "sim:nonsense"}, 2, "sim:nonsense"},
        {{"--clock=virtual", "sim", "/dev/ttyS0"}, 2, "cannot be used with --clock=virtual"},
        {{"--clock=virtual", "--log-dir=/proc/no/such", "sim", "sim"}, 2, "--log-dir"},
        {{"--yes", "sim", "/dev/trellmod-no-such-device"}, 1, "/dev/trellmod-no-such-device"},
    };
    // The message is matched by a telling fragment only, so its wording can change as long as it
    // still names the option or line at fault.
    for (const Case& c : cases) {
        const RunResult run = test_support::run_trellmod(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.message << "\n" << run.stderr_text;
        EXPECT_NE(run.stderr_text.find(c.message), std::string::npos) << run.stderr_text;
        EXPECT_EQ(run.stdout_text.find("TRELLMOD V1.0"), std::string::npos) << c.message;
    }
}

TEST(BankRun, KeepGoingRunsTheLinesThatOpen) {
    TempDir dir;
    const std::string result = dir.path() + "/r.json";
    // Without --keep-going the missing device would stop the whole bank. The virtual clock is left
    // out since a device is named.
    const RunResult run =
        test_support::run_trellmod({"--yes", "--keep-going", "--exit-status=outcome",
                                    "--result=" + result, "sim", "/dev/trellmod-no-such-device"});
    EXPECT_EQ(run.exit_code, 1) << run.stderr_text;  // line-error is the worst
    EXPECT_NE(run.stdout_text.find("sim: success after 1 cycle"), std::string::npos)
        << run.stdout_text;
    // The refusal is said on standard error too, not only in the summary.
    EXPECT_NE(run.stderr_text.find("trellmod: /dev/trellmod-no-such-device: "), std::string::npos)
        << run.stderr_text;
    const std::string json = read_file(result);
    EXPECT_NE(line_object(json, "sim").find("\"outcome\": \"success\""), std::string::npos);
    const std::string refused = line_object(json, "/dev/trellmod-no-such-device");
    // The failed line still gets a full record, and its code 1 is the one the bank returns, as the
    // other line's is 0.
    EXPECT_NE(refused.find("\"outcome\": \"line-error\",\n  \"exit_code\": 1,"), std::string::npos)
        << json;
    EXPECT_NE(refused.find("/dev/trellmod-no-such-device"), std::string::npos);
}

}  // namespace

namespace {

// The refused line's record is its own refusal, however soon its run ends after saying it;
// the others were not set up. Run a few times, as the refused run's end races the others'.
TEST(BankRun, ARefusedBankRecordsEachLinesOwnReason) {
    // Each attempt has a fresh directory, so a result file left by an earlier one cannot satisfy
    // the checks.
    for (int attempt = 0; attempt < 3; ++attempt) {
        TempDir dir;
        const std::string result = dir.path() + "/r.json";
        // The bad device stands between two good lines, so that a line before it and a line after
        // it are both seen to be held back.
        const RunResult run = test_support::run_trellmod(
            {"--yes", "--result=" + result, "sim", "/dev/trellmod-no-such-device", "sim:v250"});
        EXPECT_EQ(run.exit_code, 1) << run.stderr_text;
        const std::string json = read_file(result);
        const std::string refused = line_object(json, "/dev/trellmod-no-such-device");
        EXPECT_NE(refused.find("\"outcome\": \"line-error\""), std::string::npos) << json;
        // The port is 1 although the device is second in the bank, because each line is the first
        // port of its own run.
        EXPECT_NE(refused.find("\"port\": 1,"), std::string::npos) << json;
        // The opening bracket in the needle requires the device's own refusal to be the first
        // notice, not merely one among several.
        EXPECT_NE(refused.find("\"notices\": [\"/dev/trellmod-no-such-device: "), std::string::npos)
            << json;
        for (const std::string other : {"sim", "sim:v250"}) {
            EXPECT_NE(
                line_object(json, other)
                    .find(
                        "\"notices\": [\"not set up: another line of the bank cannot be opened\"]"),
                std::string::npos)
                << json;
        }
    }
}

}  // namespace
