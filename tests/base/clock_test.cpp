#include "base/clock.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using base::Clock;
using base::ClockMode;
using base::nanos_per_ms;

TEST(Clock, RunsEventsInTimeOrderAndEqualTimesInScheduleOrder) {
    Clock clock(ClockMode::virtual_time);
    std::string order;
    clock.schedule_at(30, [&] { order += 'c'; });
    clock.schedule_at(10, [&] { order += 'a'; });
    clock.schedule_at(20, [&] { order += 'b'; });
    clock.schedule_at(20, [&] { order += 'B'; });
    clock.advance_to(100);
    EXPECT_EQ(order, "abBc");
    EXPECT_EQ(clock.now(), 100);
}

TEST(Clock, VirtualTimeStandsStillUntilAnIdlePointThenJumpsToTheNextEvent) {
    Clock clock(ClockMode::virtual_time);
    std::vector<base::Nanos> ran_at;
    clock.schedule_at(5 * nanos_per_ms, [&] { ran_at.push_back(clock.now()); });
    clock.schedule_at(9 * nanos_per_ms, [&] { ran_at.push_back(clock.now()); });

    clock.run_due();
    EXPECT_EQ(clock.now(), 0);
    EXPECT_TRUE(ran_at.empty());

    clock.advance_to_next_event();
    EXPECT_EQ(ran_at, (std::vector<base::Nanos>{5 * nanos_per_ms}));
    clock.advance_to_next_event();
    EXPECT_EQ(ran_at, (std::vector<base::Nanos>{5 * nanos_per_ms, 9 * nanos_per_ms}));
    EXPECT_EQ(clock.next_event_time(), std::nullopt);
}

TEST(Clock, AdvanceStopsAtTheLimitWhenTheNextEventIsLater) {
    Clock clock(ClockMode::virtual_time);
    bool ran = false;
    clock.schedule_at(50, [&] { ran = true; });
    clock.advance_to_next_event(20);
    EXPECT_EQ(clock.now(), 20);
    EXPECT_FALSE(ran);
    clock.advance_to_next_event(80);
    EXPECT_EQ(clock.now(), 50);
    EXPECT_TRUE(ran);
    // With nothing queued the limit is where time goes.
    clock.advance_to_next_event(70);
    EXPECT_EQ(clock.now(), 70);
}

TEST(Clock, EventsScheduledForNowByADueEventRunInTheSamePass) {
    Clock clock(ClockMode::virtual_time);
    std::string order;
    clock.schedule_at(10, [&] {
        order += 'a';
        clock.schedule_in(0, [&] { order += 'b'; });
        clock.schedule_in(1, [&] { order += 'c'; });
    });
    clock.advance_to_next_event();
    EXPECT_EQ(order, "ab");
    EXPECT_EQ(clock.next_event_time(), 11);
}

TEST(Clock, CancelledEventsNeverRunAndCancellingTwiceIsHarmless) {
    Clock clock(ClockMode::virtual_time);
    int runs = 0;
    Clock::EventId first = clock.schedule_at(10, [&] { ++runs; });
    Clock::EventId second = clock.schedule_at(10, [&] { runs += 10; });
    EXPECT_TRUE(clock.pending(first));
    clock.cancel(first);
    clock.cancel(first);
    EXPECT_FALSE(clock.pending(first));
    clock.advance_to(10);
    EXPECT_EQ(runs, 10);
    EXPECT_FALSE(clock.pending(second));
    clock.cancel(second);  // already ran
}

TEST(Clock, AnEventMayCancelAnotherDueAtTheSameTime) {
    Clock clock(ClockMode::virtual_time);
    bool later_ran = false;
    Clock::EventId later = 0;
    clock.schedule_at(10, [&] { clock.cancel(later); });
    later = clock.schedule_at(10, [&] { later_ran = true; });
    clock.advance_to(10);
    EXPECT_FALSE(later_ran);
}

// An action runs in the clock's own store while it schedules more events than the store held:
// the running action stays whole, and what it and the later events captured is let go once
// each has run, whether the capture fits inside the event or not.
TEST(Clock, AnActionThatSchedulesManyMoreStaysWholeAndEveryCaptureIsLetGo) {
    Clock clock(ClockMode::virtual_time);
    auto held = std::make_shared<int>(0);
    std::array<char, 2 * base::EventAction::inline_bytes> large{};
    std::string ran;
    clock.schedule_at(1, [&, held, large] {
        for (int i = 0; i < 100; ++i)
            clock.schedule_at(2 + i % 3, [&, held] { ran += 'x'; });
        clock.schedule_at(9, [&, held, large] { ran += large.size() == 0 ? '?' : 'L'; });
        ran += *held == 0 ? 'a' : '?';
    });
    EXPECT_GT(held.use_count(), 1);
    clock.advance_to(10);
    EXPECT_EQ(ran, "a" + std::string(100, 'x') + "L");
    EXPECT_EQ(held.use_count(), 1) << "an action's capture outlived its run";
    EXPECT_FALSE(clock.next_event_time());
}

// A place reserved for time 10 and never scheduled "has passed" exactly where an event in it
// would have run: after the events before it in the order, before those after it, and with
// events run as soon as possible where they would have run.
TEST(Clock, APlaceHasPassedWhereItsEventWouldHaveRun) {
    constexpr base::Nanos at = 10;
    for (const bool scheduled : {true, false}) {
        Clock clock(ClockMode::virtual_time);
        std::string order;
        Clock::EventId place = 0;
        const auto mark = [&](char name) {
            order += name;
            if (!scheduled) {
                order += clock.has_passed(at, place) ? '+' : '-';
            }
        };
        clock.schedule_at(at, [&] {
            mark('a');
            clock.schedule_at(3, [&] { mark('x'); });  // in the past: as soon as possible
        });
        place = clock.reserve_id();
        clock.schedule_at(at, [&] {
            mark('b');
            clock.schedule_at(3, [&] { mark('y'); });
        });
        clock.schedule_at(at + 1, [&] { mark('c'); });
        if (scheduled) {
            clock.schedule_reserved(place, at, [&] { order += 'R'; });
        } else {
            EXPECT_FALSE(clock.has_passed(at, place));
        }
        clock.advance_to_next_event();
        if (!scheduled) {
            EXPECT_TRUE(clock.has_passed(at, place));  // all that is due has run
        }
        clock.advance_to_next_event();
        EXPECT_EQ(order, scheduled ? "axRbyc" : "a-x-b+y+c+");
    }
    // A limit that lands on the place's time, with nothing due there, passes it too.
    Clock clock(ClockMode::virtual_time);
    const Clock::EventId place = clock.reserve_id();
    clock.advance_to_next_event(at - 1);
    EXPECT_FALSE(clock.has_passed(at, place));
    clock.advance_to_next_event(at);
    EXPECT_TRUE(clock.has_passed(at, place));
    clock.advance_to(at + 5);
    EXPECT_TRUE(clock.has_passed(at + 5, clock.reserve_id()));
}

TEST(Clock, RealModeFollowsTheHostAndReportsTheSleepToTheNextEvent) {
    Clock clock(ClockMode::real_time);
    base::Nanos before = clock.now();
    EXPECT_GE(before, 0);
    clock.schedule_in(10'000 * nanos_per_ms, [] {});
    const std::optional<base::Nanos> sleep = clock.advance_to_next_event(55 * nanos_per_ms);
    EXPECT_EQ(sleep, 55 * nanos_per_ms);  // capped at the limit
    EXPECT_GE(clock.now(), before);
}

}  // namespace
