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

Nanos Clock::now() const {
    return mode_ == ClockMode::virtual_time ? virtual_now_ : host_monotonic() - real_start_;
}

Clock::EventId Clock::schedule_at(Nanos when, Action action) {
    const EventId id = reserve_id();
    schedule_reserved(id, when, std::move(action));
    return id;
}

void Clock::schedule_reserved(EventId id, Nanos when, Action action) {
    queue_.emplace(std::make_pair(when, id), std::move(action));
    times_.emplace(id, when);
}

Clock::EventId Clock::schedule_in(Nanos delay, Action action) {
    return schedule_at(now() + delay, std::move(action));
}

void Clock::cancel(EventId id) {
    auto found = times_.find(id);
    if (found == times_.end()) {
        return;
    }
    queue_.erase(std::make_pair(found->second, id));
    times_.erase(found);
}

bool Clock::pending(EventId id) const {
    return times_.count(id) != 0;
}

bool Clock::run_one_due(Nanos time) {
    if (queue_.empty() || queue_.begin()->first.first > time) {
        return false;
    }
    // Unlink the event before it runs: its action may schedule or cancel others.
    auto node = queue_.extract(queue_.begin());
    times_.erase(node.key().second);
    node.mapped()();
    return true;
}

void Clock::run_due() {
    while (run_one_due(now())) {
    }
}

std::optional<Nanos> Clock::next_event_time() const {
    if (queue_.empty()) {
        return std::nullopt;
    }
    return queue_.begin()->first.first;
}

std::optional<Nanos> Clock::advance_to_next_event(std::optional<Nanos> limit) {
    if (mode_ == ClockMode::real_time) {
        run_due();
        const std::optional<Nanos> after_due = next_event_time();
        if (!after_due) {
            return limit;
        }
        const Nanos wait = std::max<Nanos>(*after_due - now(), 0);
        return limit && wait > *limit ? *limit : wait;
    }
    std::optional<Nanos> target = next_event_time();
    if (!target || (limit && *target > *limit)) {
        target = limit;
    }
    if (target && *target > virtual_now_) {
        virtual_now_ = *target;
    }
    run_due();
    return Nanos{0};
}

void Clock::advance_to(Nanos when) {
    if (mode_ == ClockMode::real_time) {
        run_due();
        return;
    }
    while (!queue_.empty() && queue_.begin()->first.first <= when) {
        Nanos at = queue_.begin()->first.first;
        if (at > virtual_now_) {
            virtual_now_ = at;
        }
        run_one_due(virtual_now_);
    }
    if (when > virtual_now_) {
        virtual_now_ = when;
    }
}

}  // namespace base
