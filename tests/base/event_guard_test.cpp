#include "base/event_guard.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using base::Clock;
using base::ClockMode;
using base::EventGuard;

TEST(EventGuard, AResetCallsOffEarlierEventsOnlyAndTheClockStillStopsAtThem) {
    Clock clock(ClockMode::virtual_time);
    EventGuard guard;
    std::string ran;
    clock.schedule_at(10, guard.guarded([&] { ran += "a"; }));
    guard.reset();
    clock.schedule_at(20, guard.guarded([&] { ran += "b"; }));
    clock.schedule_at(30, [&] { ran += "c"; });

    // The called-off event still stands in the queue, so the clock stops at its time.
    EXPECT_EQ(clock.next_event_time(), 10);
    clock.advance_to_next_event();
    EXPECT_EQ(clock.now(), 10);
    EXPECT_EQ(ran, "");
    clock.advance_to(30);
    EXPECT_EQ(ran, "bc");
}

TEST(EventGuard, EventsOfAGuardThatIsGoneDoNothing) {
    Clock clock(ClockMode::virtual_time);
    int runs = 0;
    {
        auto guard = std::make_unique<EventGuard>();
        clock.schedule_at(5, guard->guarded([&] { ++runs; }));
        clock.schedule_at(1, guard->guarded([&] { ++runs; }));
        clock.advance_to(2);
        EXPECT_EQ(runs, 1);
    }
    clock.advance_to(10);
    EXPECT_EQ(runs, 1);
}

}  // namespace
