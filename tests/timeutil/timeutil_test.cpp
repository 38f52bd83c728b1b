// Time and utilities on the software PC: the clock readings, delay_ms, the multitasker
// probes, make_path and the saved strings.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "platform/pc/machine.h"
#include "support/text_machine.h"
#include "text/text_stream.h"
#include "timeutil/clock.h"
#include "timeutil/heap_string.h"
#include "timeutil/multitasker.h"
#include "timeutil/paths.h"

namespace {

// Checks the time, multitasker, path and saved-string code on a machine whose clock is virtual and
// whose service calls are logged. The clock moves on at each reading, so tests of exact times
// start the machine one tick early, while tests of waits put bounds on the elapsed time.
// multitasker_kind outlives a machine, so tests that depend on it set it before the call. The
// saved-string tests pick heap sizes at which the order of release, measurement and allocation
// shows in the result.
constexpr std::uint8_t int_system = 0x15;
constexpr std::uint8_t int_dos = 0x21;
constexpr std::uint8_t int_doubledos = 0xFE;
constexpr std::uint8_t dos_get_time = 0x2C;

// Counts hundredths since midnight: 12:34:56.78 gives ((12 * 60 + 34) * 60 + 56) * 100 + 78 =
// 4529678.
constexpr std::int32_t hms(int h, int m, int s, int hundredths) {
    return ((h * 60 + m) * 60 + s) * 100 + hundredths;
}

// The BIOS timer ticks every 65536 / 1193182 s. The software PC's clock moves on at each
// clock read, so the first reading comes one tick after power-on: 5 hundredths later.
constexpr base::Nanos tick = 54'925'494;
constexpr std::int32_t first_reading_offset = 5;

std::unique_ptr<pc::Machine> machine_reading_first(std::int32_t hundredths) {
    pc::MachineConfig config;
    // A whole day is added before the remainder because C++ keeps the sign: for midnight, -5
    // becomes 8639995, which is 23:59:59.95.
    config.start_hundredths =
        (hundredths - first_reading_offset + hms(24, 0, 0, 0)) % hms(24, 0, 0, 0);
    return std::make_unique<pc::Machine>(config);
}

// What read gives as the first clock reading of a machine whose clock then shows at.
template <typename Read>
auto first_reading_at(std::int32_t at, Read read) {
    // A new machine for each call, since a second reading on the same one would already show a
    // later time.
    auto m = machine_reading_first(at);
    pc::MachineScope scope(*m);
    return read();
}

int clock_reads(const pc::Machine& m) {
    int reads = 0;
    for (const pc::ServiceCall& call : m.service_log()) {
        if (call.interrupt == int_dos && (call.ax >> 8) == dos_get_time) ++reads;
    }
    return reads;
}

struct ReadingCase {
    std::int32_t at;
    std::int32_t time_hundredths;
    std::int32_t seconds;
    std::int32_t ms;
};

TEST(ClockReadings, AtTheEdgesOfTheDay) {
    const ReadingCase cases[] = {
        {hms(0, 0, 0, 0), 0, 0, 0},
        {hms(12, 34, 56, 78), 4529678, 45296, 45296780},
        {hms(23, 59, 59, 99), 8639999, 86399, 86399990},
    };
    for (const ReadingCase& c : cases) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(first_reading_at(c.at, [] { return time_of_day().hundredths(); }),
                  c.time_hundredths);
        EXPECT_EQ(first_reading_at(c.at, seconds_of_day), c.seconds)
            << "the hundredths are dropped, not rounded";
        EXPECT_EQ(first_reading_at(c.at, ms_of_day), c.ms);
    }
}

TEST(ClockReadings, EachOperationReadsTheClockAfresh) {
    auto m = machine_reading_first(hms(1, 0, 0, 0));
    pc::MachineScope scope(*m);
    const std::int32_t first = ms_of_day();
    const std::int32_t second = ms_of_day();
    EXPECT_GT(second, first);
    EXPECT_EQ(clock_reads(*m), 2);
}

struct DelayCase {
    const char* what;
    std::int32_t start;
    std::int32_t count;
    base::Nanos min_elapsed;
    base::Nanos max_elapsed;
    int reads;  // clock readings the wait takes, 0: not checked
};

// The wait takes one reading as its start, then looks for a later one. With a count of -5 or 0 the
// second reading already ends it, so two ticks are the limit. 500 ms also allows two: one before
// the start is read and up to one past the end. From 23:59:59.80 midnight is 200 ms away, and the
// first reading beyond it is below the start, which ends the wait before the 500 ms are up.
TEST(DelayMs, EndsAtTheFirstReadingPastTheEndOrBelowTheStart) {
    const DelayCase cases[] = {
        {"negative count: one release, one reading", hms(12, 0, 0, 0), -5, 0, 2 * tick, 2},
        {"zero: the first later reading", hms(12, 0, 0, 0), 0, 0, 2 * tick, 2},
        {"500 ms", hms(12, 0, 0, 0), 500, 500 * base::nanos_per_ms,
         500 * base::nanos_per_ms + 2 * tick, 0},
        {"across midnight: ends at the first reading after it", hms(23, 59, 59, 80), 500,
         200 * base::nanos_per_ms, 200 * base::nanos_per_ms + tick, 0},
    };
    for (const DelayCase& c : cases) {
        SCOPED_TRACE(c.what);
        pc::MachineConfig config;
        config.start_hundredths = c.start;
        pc::Machine m(config);
        pc::MachineScope scope(m);
        // Fixed here so that the wait does not depend on what an earlier test detected.
        multitasker_kind = multitasker_none;
        // A wait that missed its way out would run on the virtual clock for ever: end the run
        // once the clock is well past any end the wait could have.
        m.on_idle = [&m, &c] {
            if (m.clock().now() > c.max_elapsed + base::nanos_per_second) {
                m.fail_run(std::string("delay_ms ran past its end: ") + c.what, 1);
            }
        };
        delay_ms(c.count);
        EXPECT_GE(m.clock().now(), c.min_elapsed);
        EXPECT_LE(m.clock().now(), c.max_elapsed);
        if (c.reads != 0) {
            EXPECT_EQ(clock_reads(m), c.reads);
        }
    }
}

// An end below the start is taken as the next day: from 10 ms before midnight to 10 ms after it is
// 20. Equal readings count as no time, not as a full day.
TEST(MsElapsed, CountsAPassThroughMidnightAsOneDayOn) {
    EXPECT_EQ(ms_elapsed(100, 250), 150);
    EXPECT_EQ(ms_elapsed(day_clock::ms_per_day - 10, 10), 20);
    EXPECT_EQ(ms_elapsed(5000, 5000), 0);
}

struct Probe {
    std::uint8_t interrupt;
    std::uint16_t ax;
    std::uint16_t bx;
    bool operator==(const Probe&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Probe& p) {
    char text[40];
    std::snprintf(text, sizeof text, "INT %02Xh AX=%04Xh BX=%04Xh", p.interrupt, p.ax, p.bx);
    return os << text;
}

std::vector<Probe> probes_since(const pc::Machine& m, std::size_t from) {
    std::vector<Probe> probes;
    const auto& log = m.service_log();
    for (std::size_t i = from; i < log.size(); ++i) {
        // BX is compared only for INT 15h; elsewhere it is set to 0 to match the expected entries,
        // so its content there cannot fail a test.
        probes.push_back({log[i].interrupt, log[i].ax,
                          log[i].interrupt == int_system ? log[i].bx : std::uint16_t{0}});
    }
    return probes;
}

struct MultitaskerCase {
    pc::MultitaskerKind kind;
    std::uint8_t detected;
    std::vector<Probe> first_call;
    std::vector<Probe> later_call;
};

// Detection asks for desqview first and makes the second probe only if that gets no answer. With
// none found, both probes run once and later calls make no service call. With one found, the first
// call probes and releases, and later ones just release.
TEST(GiveUpTime, ProbesOnceAndReleasesOnlyToTheMultitaskerFound) {
    const Probe dv_version{int_system, 0x1022, 0};
    const Probe dd_status{int_dos, 0xE400, 0};
    const Probe dv_pause{int_system, 0x1000, 0};
    const Probe dd_give{int_doubledos, 0x0001, 0};
    const MultitaskerCase cases[] = {
        {pc::MultitaskerKind::none, multitasker_none, {dv_version, dd_status}, {}},
        {pc::MultitaskerKind::desqview, multitasker_desqview, {dv_version, dv_pause}, {dv_pause}},
        {pc::MultitaskerKind::doubledos,
         multitasker_doubledos,
         {dv_version, dd_status, dd_give},
         {dd_give}},
    };
    for (const MultitaskerCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        pc::MachineConfig config;
        config.multitasker = c.kind;
        pc::Machine m(config);
        pc::MachineScope scope(m);
        // Forces a new detection; the value left by the previous case would suppress the probes.
        multitasker_kind = multitasker_unknown;
        give_up_time();
        EXPECT_EQ(multitasker_kind, c.detected);
        EXPECT_EQ(probes_since(m, 0), c.first_call);
        const std::size_t after_first = m.service_log().size();
        give_up_time();
        EXPECT_EQ(probes_since(m, after_first), c.later_call);
    }
}

struct PathCase {
    std::string directory;
    std::string file_name;
    std::string expected;
};

// The view does not own the characters, so the string must outlive it; a temporary lasts to the
// end of the calling statement.
StrView view(const std::string& s) {
    return StrView(s.data(), static_cast<uint16_t>(s.size()));
}

// The result holds 45 characters at most. After dir44 the backslash takes the last place and the
// name is lost; dir45 has no room even for the backslash. dir50 is 49 characters, and its cut at
// 45 falls just after the second backslash, so none is added.
TEST(MakePath, JoinsWithExactlyOneBackslashWithinFortyFive) {
    const std::string dir44 = "C:\\" + std::string(41, 'D');
    const std::string dir45 = "C:\\" + std::string(42, 'D');
    const std::string dir45_slash = "C:\\" + std::string(41, 'D') + "\\";
    const std::string dir50 = "C:\\" + std::string(41, 'D') + "\\" + "EFGH";
    const PathCase cases[] = {
        {"C:\\BBS", "X.DAT", "C:\\BBS\\X.DAT"},
        {"C:\\BBS\\", "X.DAT", "C:\\BBS\\X.DAT"},
        {"", "X.DAT", "\\X.DAT"},
        {dir44, "X.DAT", dir44 + "\\"},
        {dir45, "X.DAT", dir45},
        {dir45_slash, "X.DAT", dir45_slash},
        {dir50, "X.DAT", dir45_slash},  // cut first; the cut value ends in a backslash
        {"C:\\", std::string(60, 'F'), "C:\\" + std::string(42, 'F')},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.directory + " + " + c.file_name);
        String45 path;
        path.assign("old contents");
        make_path(path, view(c.directory), view(c.file_name));
        EXPECT_EQ(std::string(path.chars, path.length), c.expected);
    }
}

// A machine with a heap of the given size and the text layer on a captured standard output.
class SavedStrings : public ::testing::Test {
  protected:
    test_support::TextMachine& start(std::uint32_t heap_bytes) {
        pc::MachineConfig config;
        config.heap_bytes = heap_bytes;
        // Takes the old machine down before the new one is built; assignment alone would have both
        // alive at once.
        pc_.reset();
        pc_ = std::make_unique<test_support::TextMachine>(config);
        return *pc_;
    }

    // Everything written so far, once the output stream is closed.
    std::string written() {
        // Short output stays in the text buffer until the close, so captured is complete only
        // after this. Call it last, because the stream is closed afterwards.
        text_shutdown();
        return pc_->captured;
    }

    static std::vector<std::uint8_t> block(SavedString holder, std::size_t size) {
        return std::vector<std::uint8_t>(holder, holder + size);
    }

    std::unique_ptr<test_support::TextMachine> pc_;
};

// A block is the length, the characters and the length again, so n characters take n + 2 bytes: 2
// for an empty text, 257 for 255 characters. An empty text still gets a block, so its holder is
// not null.
TEST_F(SavedStrings, BlockHoldsLengthCharactersAndGuard) {
    start(0x8000);
    SavedString holder = nullptr;
    savestr(holder, StrView());
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(block(holder, 2), (std::vector<std::uint8_t>{0, 0}));

    const std::string longest(255, 'L');
    SavedString other = nullptr;
    savestr(other, view(longest));
    const auto bytes = block(other, 257);
    EXPECT_EQ(bytes.front(), 255);
    EXPECT_EQ(bytes.back(), 255);
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.end() - 1), longest);
    EXPECT_EQ(written(), "");
}

TEST_F(SavedStrings, SavingAgainReleasesTheOldBlockFirst) {
    // Room for one 152-byte block but not two: the second save works only if the first block
    // is gone before the heap is measured and the new block taken.
    start(260);
    // With the first block still held, 108 of the 260 bytes would be left, below the 250 that a
    // text of 150 needs to pass without a warning.
    SavedString holder = nullptr;
    savestr(holder, view(std::string(150, 'a')));
    savestr(holder, view(std::string(150, 'b')));
    EXPECT_EQ(block(holder, 3), (std::vector<std::uint8_t>{150, 'b', 'b'}));
    // Saving a holder from its own contents: the text is copied before the release.
    savestr(holder, StrView(reinterpret_cast<const char*>(holder + 1), holder[0]));
    std::vector<std::uint8_t> expected(152, 'b');
    expected.front() = expected.back() = 150;
    EXPECT_EQ(block(holder, 152), expected);
    EXPECT_EQ(written(), "") << "no warning: the margin was there each time";
}

// Ten characters need 110 free bytes to stay quiet, so 110 passes and 109 warns. The block itself
// takes only 12, which is why the save succeeds in both cases.
TEST_F(SavedStrings, WarnsWhenTheLargestBlockIsBelowTheLengthPlusAHundred) {
    const std::string text = "0123456789";
    const struct {
        std::uint32_t heap;
        std::string warning;
    } cases[] = {
        {10 + 100, ""},
        {10 + 99, "out of heap, savestr: [0123456789]\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heap);
        start(c.heap);
        ASSERT_EQ(platform::heap_max_avail(), c.heap);
        SavedString holder = nullptr;
        savestr(holder, view(text));
        ASSERT_NE(holder, nullptr) << "the allocation follows the warning all the same";
        EXPECT_EQ(holder[11], 10);
        EXPECT_EQ(written(), c.warning);
    }
}

TEST_F(SavedStrings, FreeStringReleasesOnceAndIgnoresANullHolder) {
    start(0x100);
    SavedString holder = nullptr;
    free_string(holder);
    EXPECT_EQ(holder, nullptr);
    savestr(holder, "abc");
    free_string(holder);
    EXPECT_EQ(holder, nullptr);
    // The whole heap is free again, so the release gave back the full block.
    EXPECT_EQ(platform::heap_max_avail(), 0x100u);
    free_string(holder);  // a second release of the same holder does nothing
    EXPECT_EQ(platform::heap_max_avail(), 0x100u);
}

using SavedStringsDeathTest = SavedStrings;

TEST_F(SavedStringsDeathTest, DamagedGuardAndHeapOverflowEndWithTheirCodes) {
    // holder[4] is the guard after the length byte and three characters; it held 3, and the X
    // makes free_string end with code 200.
    EXPECT_EXIT(
        {
            start(0x100).report_on_terminate();
            SavedString holder = nullptr;
            savestr(holder, "abc");
            holder[4] = 'X';
            free_string(holder);
        },
        ::testing::ExitedWithCode(200),
        "^\\[report=Runtime error 200 at [0-9A-F]{4}:[0-9A-F]{4}\\.");
    // Twenty characters need 22 bytes and the heap has 16. The warning goes to standard output,
    // not the direct console, so the report still starts with error 203.
    EXPECT_EXIT(
        {
            start(16).report_on_terminate();
            SavedString holder = nullptr;
            savestr(holder, view(std::string(20, 'z')));
        },
        ::testing::ExitedWithCode(203),
        "^\\[report=Runtime error 203 at [0-9A-F]{4}:[0-9A-F]{4}\\.");
}

}  // namespace
