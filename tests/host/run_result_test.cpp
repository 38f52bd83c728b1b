// The result file's pieces: JSON strings, the atomic write, the outcome derived from the
// run's endings and its exit status.
#include "host/run_result.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "host/outcome.h"
#include "support/run_program.h"

namespace {

TEST(ResultFile, EscapesEveryStringIntoValidJson) {
    // Each pair is the raw text and the JSON expected, its quotes included. The control-character
    // input needs its explicit length of 3, because a string built from the literal alone would
    // end at the leading NUL.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"OK", "\"OK\""},
        {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
        {"a\r\nb\t", "\"a\\r\\nb\\t\""},
        {std::string("\x00\x1b\x7f", 3), "\"\\u0000\\u001B\\u007F\""},
        {"/dev/ttyÄ", "\"/dev/ttyÄ\""},                // UTF-8 stays as it is
        {"\xff\xc3", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a stray byte, a cut sequence
        {"\xed\xa0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
        {"\xc0\xaf", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // an overlong slash
    };
    for (const auto& [text, json] : cases) {
        EXPECT_EQ(host::json_string(text), json) << json;
    }
}

TEST(ResultFile, ReplacesTheFileWholeAndLeavesNothingBeside) {
    test_support::TempDir dir;
    // The old contents are longer than the new ones, so a write over them that did not shorten the
    // file would leave a tail and fail the comparison.
    const std::string path = dir.write_file("result.json", "old contents that are longer");
    const base::Status written = host::write_file_atomically(path, "{}\n");
    EXPECT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(test_support::read_file(path), "{}\n");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // mkstemp creates files with mode 0600 and a rename keeps the mode, so a writer that goes that
    // way has to widen the mode itself.
    EXPECT_NE(info.st_mode & S_IRGRP, 0u) << "as readable as other output, not private";

    // A missing folder must come back as a status with a message in it, neither thrown nor passed
    // over.
    const base::Status refused =
        host::write_file_atomically(dir.path() + "/no/such/folder/r.json", "{}");
    EXPECT_FALSE(refused.ok());
    EXPECT_FALSE(refused.error().empty());
}

// Before the run: an earlier result of this user's is removed, a folder that cannot take the
// file is refused.
TEST(ResultFile, TakingThePathRemovesTheEarlierResult) {
    test_support::TempDir dir;
    EXPECT_FALSE(host::take_result_path(dir.path() + "/no/such/folder/r.json").ok());
    const std::string path = dir.write_file("result.json", "{\"outcome\": \"success\"}\n");
    const base::Status taken = host::take_result_path(path);
    EXPECT_TRUE(taken.ok()) << taken.error();
    struct stat info {};
    // lstat does not follow links, so even a dangling symbolic link left at the path would count
    // as still there.
    EXPECT_NE(lstat(path.c_str(), &info), 0) << "the earlier result is still there";
    EXPECT_TRUE(host::take_result_path(path).ok()) << "nothing at the path is fine too";
}

TEST(ResultFile, ListsTheLastCycleWithItsAnswers) {
    // The fields not set here matter too: the line and the runtime error must appear as null
    // rather than be left out.
    host::ResultRecord record;
    record.outcome = host::Outcome::modem_error;
    record.port = 2;
    record.cycles = 4;
    record.commands = {{"AT&f", {"AT&f", "OK"}}, {"ATS7=60E0M0X7", {"ERROR"}}};
    record.duration_s = 21.5;
    const std::string json = host::result_json(record);
    // Fragments are looked for instead of comparing the whole text, so fields may be added or
    // reordered freely. The spacing inside each fragment is fixed, and so are the three decimals:
    // 21.5 must print as 21.500.
    for (const std::string part :
         {"\"outcome\": \"modem-error\"", "\"port\": 2", "\"line\": null", "\"cycles\": 4",
          "{\"command\": \"ATS7=60E0M0X7\", \"answers\": [\"ERROR\"]}", "\"duration_s\": 21.500",
          "\"runtime_error\": null"}) {
        EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
    }
}

TEST(Outcome, ComesFromTheEndingAndWhatTheLauncherSaw) {
    using host::Outcome;
    using platform::Ending;
    struct Case {
        host::EndingFacts facts;
        Outcome outcome;
    };
    // Gives facts with only the program's ending set, so the other members keep their defaults and
    // each case below shows just what it adds.
    const auto ended = [](Ending e) {
        host::EndingFacts f;
        f.program_ending = e;
        return f;
    };
    // The same ending as plain not_responding; the error seen in the last cycle alone turns the
    // outcome into modem_error.
    host::EndingFacts error_cycle = ended(Ending::not_responding);
    error_cycle.error_in_last_cycle = true;
    // A signal number outranks the ending: the program ended by ctrl_break, yet the outcome is
    // signal.
    host::EndingFacts signalled = ended(Ending::ctrl_break);
    signalled.signal_number = 15;
    host::EndingFacts lost = ended(Ending::not_responding);
    lost.line_lost = true;
    // No program ending is set here or in the next case. Here the flag decides, there the exit
    // code alone does.
    host::EndingFacts failed;
    failed.line_failed_to_open = true;
    failed.exit_code = 1;
    host::EndingFacts no_key;
    no_key.exit_code = host::exit_no_key;
    const std::vector<Case> cases = {
        {ended(Ending::success), Outcome::success},
        {ended(Ending::not_responding), Outcome::not_responding},
        {error_cycle, Outcome::modem_error},
        {ended(Ending::user_abort), Outcome::user_abort},
        {ended(Ending::quit), Outcome::quit},
        {ended(Ending::usage), Outcome::usage},
        {ended(Ending::bad_port), Outcome::bad_port},
        {ended(Ending::ctrl_break), Outcome::ctrl_break},
        {ended(Ending::runtime_error), Outcome::runtime_error},
        {signalled, Outcome::signal},
        {lost, Outcome::line_lost},
        {failed, Outcome::line_error},
        {no_key, Outcome::no_key},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::derive_outcome(c.facts), c.outcome) << host::outcome_row(c.outcome).name;
    }
}

TEST(Outcome, ExitCodesAreDistinctAndClearOfTheLaunchersOwn) {
    using host::Outcome;
    // These outcomes have exit codes of their own. The 99 passed below stands for the run's code
    // and must be ignored for them; if it were passed through, the second outcome would already
    // fail as a duplicate.
    const std::vector<Outcome> own_code = {
        Outcome::success,    Outcome::not_responding, Outcome::modem_error, Outcome::line_lost,
        Outcome::user_abort, Outcome::quit,           Outcome::usage,       Outcome::bad_port};
    std::set<int> seen;
    for (const Outcome o : own_code) {
        const int code = host::outcome_exit_code(o, 99);
        EXPECT_TRUE(seen.insert(code).second) << host::outcome_row(o).name;
        // Codes above 128 are kept free because shells report a death by signal as 128 plus its
        // number.
        const bool launchers = code == host::exit_line_error || code == host::exit_bad_option ||
                               code == host::exit_no_key || code > 128;
        EXPECT_FALSE(launchers) << host::outcome_row(o).name << " " << code;
    }
    EXPECT_EQ(host::outcome_exit_code(Outcome::success, 99), 0);
    // The others keep the code the run ends with.
    EXPECT_EQ(host::outcome_exit_code(Outcome::ctrl_break, 255), 255);
    // 143 is 128 + 15, the status for SIGTERM.
    EXPECT_EQ(host::outcome_exit_code(Outcome::signal, 143), 143);
    EXPECT_EQ(host::outcome_exit_code(Outcome::runtime_error, 101), 101);
}

// The first ten pairs form a chain from signal down to usage, each link starting where the last
// one ended. The usage and bad_port neighbours are not compared here; the walk through the order
// text in the next test covers them.
TEST(Outcome, RanksFromTheRunThatToldLeastToSuccess) {
    using host::Outcome;
    // Each pair: the first is the worse.
    const std::vector<std::pair<Outcome, Outcome>> worse = {
        {Outcome::signal, Outcome::runtime_error},  {Outcome::runtime_error, Outcome::ctrl_break},
        {Outcome::ctrl_break, Outcome::line_error}, {Outcome::line_error, Outcome::line_lost},
        {Outcome::line_lost, Outcome::modem_error}, {Outcome::modem_error, Outcome::not_responding},
        {Outcome::not_responding, Outcome::no_key}, {Outcome::no_key, Outcome::user_abort},
        {Outcome::user_abort, Outcome::quit},       {Outcome::quit, Outcome::usage},
        {Outcome::bad_port, Outcome::success},      {Outcome::signal, Outcome::success},
    };
    // The order must be strict: true one way, false the other way, and false for an outcome
    // against itself.
    for (const auto& [a, b] : worse) {
        EXPECT_TRUE(host::worse_than(a, b)) << host::outcome_row(a).name;
        EXPECT_FALSE(host::worse_than(b, a)) << host::outcome_row(b).name;
        EXPECT_FALSE(host::worse_than(a, a)) << host::outcome_row(a).name;
    }
}

TEST(Outcome, NamesReadBackAndTheHelpPrintsTheTable) {
    using host::Outcome;
    // Names match exactly, case included, and an unknown or empty name gives nullopt rather than a
    // default.
    EXPECT_EQ(host::outcome_named("line-lost"), Outcome::line_lost);
    EXPECT_EQ(host::outcome_named("break"), Outcome::ctrl_break);
    EXPECT_EQ(host::outcome_named("Success"), std::nullopt);
    EXPECT_EQ(host::outcome_named(""), std::nullopt);
    EXPECT_EQ(host::outcome_exit_codes_text(),
              "  0 success       10 not-responding   11 modem-error   12 line-lost\n"
              "  13 user-abort   14 quit             15 usage         16 bad-port\n");
    // Every outcome but success once, each worse than the next.
    const std::string order = host::outcome_order_text() + ", success";
    std::vector<Outcome> ranked;
    // Walks the names between the separators. At the last name find gives npos, which min cuts to
    // the text's length; end + 2 then lies past the end and stops the loop.
    for (std::size_t start = 0; start < order.size();) {
        const std::size_t end = std::min(order.find(", ", start), order.size());
        const std::optional<Outcome> o = host::outcome_named(order.substr(start, end - start));
        ASSERT_TRUE(o) << order.substr(start, end - start);
        EXPECT_TRUE(ranked.empty() || host::worse_than(ranked.back(), *o)) << order;
        ranked.push_back(*o);
        start = end + 2;
    }
    // The set drops duplicates, so its size shows whether an outcome is missing. The count relies
    // on signal being the last enumerator and on values running from 0 without gaps; an outcome
    // added after signal would break it.
    EXPECT_EQ(std::set<Outcome>(ranked.begin(), ranked.end()).size(),
              static_cast<std::size_t>(Outcome::signal) + 1)
        << order;
}

}  // namespace
