// The one clock of a run and its event queue. Every timed thing on the software PC and its
// lines (the BIOS timer tick, a byte's time on a serial line, a modem's answer, a scripted
// key) is an event on this clock; trellmod-modem runs its lines on one too.
//
// Virtual mode: time stands still while the program computes and moves only at idle points
// (the program polls the clock, waits for a key or gives its time slice away), where it jumps
// straight to the next event. A run replays deterministically and as fast as the host allows.
// Real mode: time is the host's monotonic clock; idle points sleep until the next event.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/event_action.h"

namespace base {

using Nanos = std::int64_t;  // nanoseconds since the machine was switched on
constexpr Nanos nanos_per_second = 1'000'000'000;
constexpr Nanos nanos_per_ms = 1'000'000;
constexpr Nanos nanos_per_us = 1'000;

enum class ClockMode { virtual_time, real_time };

class Clock {
  public:
    using EventId = std::uint64_t;
    using Action = EventAction;

    explicit Clock(ClockMode mode);

    ClockMode mode() const { return mode_; }
    Nanos now() const;

    // Events run in time order, those due at the same time in the order they were scheduled.
    // A time in the past means "as soon as possible". Ids are never 0, so 0 can mean "none".
    // The action (an EventAction, or a callable it is built from in the event) runs once.
    template <class F>
    EventId schedule_at(Nanos when, F&& action) {
        const EventId id = reserve_id();
        schedule_reserved(id, when, std::forward<F>(action));
        return id;
    }
    template <class F>
    EventId schedule_in(Nanos delay, F&& action) {
        return schedule_at(now() + delay, std::forward<F>(action));
    }
    // An event's place in the order, taken now, for an event scheduled later with
    // schedule_reserved(): among events due at the same time it runs as if it had been
    // scheduled at the moment its id was reserved.
    EventId reserve_id() { return next_id_++; }
    template <class F>
    void schedule_reserved(EventId id, Nanos when, F&& action) {
        const std::uint32_t slot = take_slot();
        if constexpr (std::is_same_v<std::decay_t<F>, Action>) {
            *slots_[slot] = std::forward<F>(action);
        } else {
            slots_[slot]->emplace(std::forward<F>(action));
        }
        enqueue(Queued{when, id, slot});
    }
    // Whether an event due at `when`, whose place among those due at once was reserved as
    // `id`, would have run by now had it been scheduled. For a record that writes timed
    // entries in their place among the events without an event of its own for each (a
    // trace's received bytes). Virtual mode: an event due earlier has run; one due now has
    // run once the event running now comes after it, or once the clock has run all that is
    // due (as it has whenever no event is running). Real mode: what is due has run.
    bool has_passed(Nanos when, EventId id) const {
        const Nanos time = now();
        return when < time || (when == time && (mode_ == ClockMode::real_time || id < run_below_));
    }

    // Cancelling an event that has run or was cancelled already does nothing.
    void cancel(EventId id);
    bool pending(EventId id) const;

    // Runs every event whose time has come, including those that due events schedule for now.
    // Called at every touch of the machine, so the look at the queue is inline.
    void run_due() {
        if (!queue_.empty() && queue_.back().when <= now()) {
            run_due_events();
        }
    }

    // The time of the earliest event; none when none is queued.
    std::optional<Nanos> next_event_time() const;

    // Virtual mode: moves the clock to the earliest event (but not past the time `limit`
    // when given; with no event queued, to the limit) and runs what is due; returns 0.
    // Real mode: runs what is due and returns how long to sleep until the next event, capped
    // at the span `limit` when given; none when no event is queued and no limit given.
    std::optional<Nanos> advance_to_next_event(std::optional<Nanos> limit = std::nullopt);

    // Virtual mode: runs every event up to `when` in order, then leaves the clock at `when`.
    // For tests and models that let a stretch of time pass. Real mode: runs what is due.
    void advance_to(Nanos when);
    void advance_by(Nanos delay) { advance_to(now() + delay); }

  private:
    // An event in the queue: its place in the order, and the slot that holds its action.
    struct Queued {
        Nanos when;
        EventId id;
        std::uint32_t slot;
    };
    // The queue's order: the earliest event, and of those due at once the first scheduled,
    // at the back.
    static bool later(const Queued& a, const Queued& b) {
        return a.when != b.when ? a.when > b.when : a.id > b.id;
    }

    // Out of line even inside the clock's own code, which then keeps no time on the stack.
    [[gnu::noinline]] Nanos host_now() const;
    // A free slot for an action. Every event takes one, so the usual course (a slot given
    // back earlier) is inline.
    std::uint32_t take_slot() {
        if (free_slots_.empty()) {
            return add_slot();
        }
        const std::uint32_t slot = free_slots_.back();
        free_slots_.pop_back();
        return slot;
    }
    std::uint32_t add_slot();
    // Places the queue's entry for an event. A new event is most often due before the far
    // ones (the next timer tick) and after none or few of the rest: it walks from the back
    // past the events that come before it. Every event is placed, so this is inline.
    void enqueue(Queued queued) {
        if (queue_.size() == queue_.capacity()) {
            grow_queue();
        }
        queue_.push_back(queued);
        std::size_t place = queue_.size() - 1;
        while (place > 0 && later(queued, queue_[place - 1])) {
            queue_[place] = queue_[place - 1];
            --place;
        }
        queue_[place] = queued;
    }
    void grow_queue();
    void run_due_events();
    // Real mode's advance_to_next_event(), apart so that the virtual clock's course, taken at
    // every idle point, reads no host clock.
    [[gnu::noinline]] std::optional<Nanos> wait_for_next_event(std::optional<Nanos> limit);
    // Takes the earliest event off the queue and runs it; the clock reads `time`.
    void run_earliest(Nanos time);
    // Removes the queue's entry at index, keeping the queue's order.
    void remove_queued(std::size_t index);

    ClockMode mode_;
    Nanos virtual_now_ = 0;
    Nanos real_start_ = 0;
    std::uint64_t next_id_ = 1;
    // Of the events due at the clock's time, those with an id below this have run: the id of
    // the one running, or all of them once everything due has run.
    static constexpr EventId all_ids = ~EventId{0};
    EventId run_below_ = all_ids;
    // The queued events, latest first, and their actions in slots that are reused, so that
    // scheduling and running an event moves no action and, once the queue has grown to its
    // usual size, allocates nothing. The queue holds a handful of small entries (a timer
    // tick, a byte on each wire, a line's next step): taking the earliest is a pop from the
    // back, and a new event is placed by a walk from the back. An action
    // runs in its slot, which stays in place while the action schedules others.
    std::vector<Queued> queue_;
    std::vector<std::unique_ptr<Action>> slots_;
    std::vector<std::uint32_t> free_slots_;
};

inline Nanos Clock::now() const {
    return mode_ == ClockMode::virtual_time ? virtual_now_ : host_now();
}

}  // namespace base
