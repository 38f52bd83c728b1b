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

// An action may reset or destroy its own guard while it runs (a call that ends itself, a
// device reset from its own event); it runs to its end, and the guard's other earlier
// actions, copies among them, are off.
TEST(EventGuard, AnActionThatCallsOffItsOwnGuardRunsToItsEnd) {
    Clock clock(ClockMode::virtual_time);
    auto guard = std::make_unique<EventGuard>();
    std::string ran;
    auto later = guard->guarded([&] { ran += "later"; });
    clock.schedule_at(2, later);
    clock.schedule_at(3, std::move(later));
    clock.schedule_at(1, guard->guarded([&] {
        guard->reset();
        ran += "reset,";
        guard.reset();
        ran += "gone,";
    }));
    clock.advance_to(10);
    EXPECT_EQ(ran, "reset,gone,");
}

}  // namespace
