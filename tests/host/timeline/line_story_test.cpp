// Reading a run's story from its trace alone: where the trace leaves the program's ending to
// be inferred (no close, no open, a refused line, an OK before any cycle, a lost line), and
// how runs of bytes are split and waits end.
#include "host/timeline/line_story.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using host::Outcome;
using timeline::Direction;
using timeline::PhaseKind;
using timeline::WaitEnd;

constexpr const char* header = "# trellmod trace 2\n";

timeline::LineStory story_of(const std::string& events) {
    base::Result<timeline::Trace> trace = timeline::parse_trace(header + events, "t.trace");
    EXPECT_TRUE(trace.ok()) << trace.error();
    return timeline::tell_line(trace.value(), timeline::main_label(trace.value()));
}

// The start of a run: the port opened, a DTR pulse, one command sent, its answer.
const std::string opened =
    "    0.000000 com1 cts 1\n"
    "    0.050000 com1 open\n"
    "    0.050000 com1 dtr 1\n"
    "    0.100000 com1 dtr 0\n"
    "    0.300000 com1 dtr 1\n"
    "    0.500000 com1 tx 41 'A'\n"
    "    0.500500 com1 tx 54 'T'\n"
    "    0.501000 com1 tx 0D\n";
const std::string answered_ok =
    "    0.510000 com1 rx 4F 'O'\n"
    "    0.510500 com1 rx 4B 'K'\n"
    "    0.511000 com1 rx 0D\n"
    "    0.511500 com1 rx 0A\n";

TEST(LineStory, InfersTheEndingFromWhatTheTraceShows) {
    struct Case {
        const char* what;
        std::string events;
        Outcome outcome;
    };
    const Case cases[] = {
        {"OK, then the port closed", opened + answered_ok + "    1.200000 com1 close\n",
         Outcome::success},
        {"closed before the timeout without OK", opened + "    2.000000 com1 close\n",
         Outcome::user_abort},
        {"the trace stops before the port closed", opened + answered_ok, Outcome::signal},
        {"the port never opened", "    0.000000 com1 cts 1\n    1.000000 com1 close\n",
         Outcome::quit},
        {"the line was refused", "    0.000000 com1 error trellmod: /dev/ttyS9: busy\n",
         Outcome::line_error},
        {"the line died", opened + "    0.600000 com1 lost line\n    0.700000 com1 tx 41 'A'\n",
         Outcome::line_lost},
        {"OK before any cycle",
         "    0.050000 com1 open\n" + answered_ok + "    0.600000 com1 close\n", Outcome::success},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(story_of(c.events).outcome, c.outcome) << c.what;
    }
}

TEST(LineStory, SplitsRunsAtLineEndsAndPausesAndMarksWhatWasLost) {
    const timeline::LineStory story =
        story_of(opened + answered_ok +
                 "    0.600000 com1 rx 78 'x'\n"  // no line end, but a pause after it
                 "    0.900000 com1 rx 79 'y'\n"
                 "    0.900000 com1 lost ring 79\n"
                 "    0.900500 com1 lost ring 7A\n"
                 "    0.950000 com1 lost uart 21\n"
                 "    1.000000 com1 lost line\n"
                 "    1.100000 com1 tx 41 'A'\n"  // to a dead line
                 "    1.200000 com1 close\n");
    std::vector<std::pair<Direction, std::string>> runs;
    for (const timeline::ByteRun& run : story.runs) {
        runs.emplace_back(run.direction, run.bytes);
    }
    const std::vector<std::pair<Direction, std::string>> expected = {{Direction::tx, "AT\r"},
                                                                     {Direction::rx, "OK\r\n"},
                                                                     {Direction::rx, "x"},
                                                                     {Direction::rx, "y"}};
    EXPECT_EQ(runs, expected);
    ASSERT_EQ(story.lost.size(), 3u);
    EXPECT_EQ(story.lost[0].bytes, "yz");
    EXPECT_EQ(story.lost[0].cause, "ring full");
    EXPECT_EQ(story.lost[1].bytes, "!");
    EXPECT_EQ(story.lost[1].cause, "UART full");
    EXPECT_EQ(story.lost[2].bytes, "A");
    EXPECT_EQ(story.lost[2].cause, "line lost");
}

TEST(LineStory, EndsEachWaitAsTheProgramDid) {
    // Cycle 1 is cut short by RING, cycle 2 times out after 3 s, and cycle 3 gets OK.
    const std::string events =
        "    0.050000 com1 open\n"
        "    0.100000 com1 dtr 0\n    0.300000 com1 dtr 1\n    0.500000 com1 tx 0D\n"
        "    1.200000 com1 rx 52 'R'\n    1.200500 com1 rx 49 'I'\n    1.201000 com1 rx 4E 'N'\n"
        "    1.201500 com1 rx 47 'G'\n    1.202000 com1 rx 0A\n"
        "    1.210000 com1 dtr 0\n    1.410000 com1 dtr 1\n    1.600000 com1 tx 0D\n"
        "    5.110000 com1 dtr 0\n    5.310000 com1 dtr 1\n    5.500000 com1 tx 0D\n"
        "    5.510000 com1 rx 4F 'O'\n    5.510500 com1 rx 4B 'K'\n    5.511000 com1 rx 0A\n"
        "    6.100000 com1 close\n";
    const timeline::LineStory story = story_of(events);
    std::vector<std::string> waits;
    for (const timeline::Phase& phase : story.phases) {
        if (phase.kind == PhaseKind::wait) {
            waits.push_back(phase.end == WaitEnd::trigger   ? phase.text
                            : phase.end == WaitEnd::timeout ? "timeout"
                            : phase.end == WaitEnd::ok      ? "OK"
                                                            : "other");
        }
    }
    EXPECT_EQ(waits, (std::vector<std::string>{"RING", "timeout", "OK"}));
    EXPECT_EQ(story.cycles.size(), 3u);
    EXPECT_EQ(story.outcome, Outcome::success);
}

// The far end's view over a pty carries no DTR: a command after a quiet stretch longer than
// the pauses within a cycle begins the next cycle.
TEST(LineStory, FindsCyclesByTheirQuietWhereNoDtrIsSeen) {
    const timeline::LineStory story = story_of(
        "    0.000000 modem open\n"
        "    1.000000 modem tx 0D\n    1.550000 modem tx 0D\n    2.100000 modem tx 0D\n"
        "    5.600000 modem tx 0D\n    6.150000 modem tx 0D\n");
    std::vector<timeline::Nanos> starts;
    for (const timeline::Cycle& cycle : story.cycles) {
        starts.push_back(cycle.from);
    }
    EXPECT_EQ(starts, (std::vector<timeline::Nanos>{1'000'000'000, 5'600'000'000}));
}

}  // namespace
