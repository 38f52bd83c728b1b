/*
 * Keeps the time and runs queued actions in order of due time, then id. The earliest queue entry
 * sits at the back and names the slot that holds its action. In virtual mode the advance calls
 * move virtual_now_ from event to event; in real mode time comes from the host, and
 * advance_to_next_event() returns how long to wait. Meanwhile run_below_ records how far the
 * events due now have run, which has_passed() reads.
 */
#include "base/clock.h"

#include <time.h>

#include <algorithm>

namespace base {
namespace {

Nanos host_monotonic() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<Nanos>(ts.tv_sec) * nanos_per_second + ts.tv_nsec;
}

}  // namespace

Clock::Clock(ClockMode mode) : mode_(mode) {
    if (mode_ == ClockMode::real_time) {
        real_start_ = host_monotonic();
    }
}

Nanos Clock::host_now() const {
    return host_monotonic() - real_start_;
}

std::uint32_t Clock::add_slot() {
    slots_.push_back(std::make_unique<Action>());
    return static_cast<std::uint32_t>(slots_.size() - 1);
}

void Clock::grow_queue() {
    // The queue holds a handful of events; it grows out of line, and seldom.
    constexpr std::size_t first_capacity = 16;
    // enqueue() calls this only when the queue is full, so an empty queue here has capacity 0,
    // which doubling would leave at 0.
    queue_.reserve(queue_.empty() ? first_capacity : 2 * queue_.capacity());
}

void Clock::remove_queued(std::size_t index) {
    const std::uint32_t slot = queue_[index].slot;
    slots_[slot]->clear();
    free_slots_.push_back(slot);
    queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(index));
}

void Clock::cancel(EventId id) {
    for (std::size_t i = 0; i < queue_.size(); ++i) {
        if (queue_[i].id == id) {
            remove_queued(i);
            return;
        }
    }
}

bool Clock::pending(EventId id) const {
    return std::any_of(queue_.begin(), queue_.end(),
                       [id](const Queued& queued) { return queued.id == id; });
}

void Clock::run_earliest(Nanos time) {
    // Unlink the event before it runs: its action may schedule or cancel others.
    const Queued taken = queue_.back();
    queue_.pop_back();
    // An event run as soon as possible, due before now, takes no place among those due now.
    run_below_ = taken.when == time ? taken.id : run_below_;
    const std::uint32_t slot = taken.slot;
    // The slot is given back only once its action has run and is gone.
    slots_[slot]->run_once();
    free_slots_.push_back(slot);
}

void Clock::run_due_events() {
    for (Nanos time = now(); !queue_.empty() && queue_.back().when <= time; time = now()) {
        run_earliest(time);
    }
    run_below_ = all_ids;
}

std::optional<Nanos> Clock::next_event_time() const {
    if (queue_.empty()) {
        return std::nullopt;
    }
    return queue_.back().when;
}

std::optional<Nanos> Clock::wait_for_next_event(std::optional<Nanos> limit) {
    run_due();
    const std::optional<Nanos> after_due = next_event_time();
    if (!after_due) {
        return limit;
    }
    // Real time goes on after run_due() has looked, so the event may be due by now; the wait is
    // then 0, not negative.
    const Nanos wait = std::max<Nanos>(*after_due - now(), 0);
    return limit && wait > *limit ? *limit : wait;
}

std::optional<Nanos> Clock::advance_to_next_event(std::optional<Nanos> limit) {
    if (mode_ == ClockMode::real_time) {
        return wait_for_next_event(limit);
    }
    std::optional<Nanos> target = next_event_time();
    // With an event at 50 and a limit of 30, the clock goes to 30 and the event stays queued.
    if (!target || (limit && *target > *limit)) {
        target = limit;
    }
    if (target && *target > virtual_now_) {
        virtual_now_ = *target;
        // Nothing due at the new time has run yet, so no id may count as passed there.
        run_below_ = 0;
    }
    run_due();
    // run_due() leaves run_below_ alone when nothing is due, as after a stop at the limit.
    run_below_ = all_ids;
    return Nanos{0};
}

void Clock::advance_to(Nanos when) {
    if (mode_ == ClockMode::real_time) {
        run_due();
        return;
    }
    while (!queue_.empty() && queue_.back().when <= when) {
        const Nanos at = queue_.back().when;
        if (at > virtual_now_) {
            virtual_now_ = at;
            run_below_ = 0;
        }
        // An overdue event runs at the present time, as the virtual clock does not go back for it.
        run_earliest(virtual_now_);
    }
    if (when > virtual_now_) {
        virtual_now_ = when;
    }
    run_below_ = all_ids;
}

}  // namespace base
