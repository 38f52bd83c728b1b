// The one guard against a scheduled event that outlives what it was scheduled for: a device
// reset, a call attempt that ended, an owner destroyed. An action wrapped by guarded() runs
// only while the guard stands and has not been reset since; otherwise its event runs as
// nothing. The event stays queued either way, so the clock's course, and with it every
// trace's times, does not depend on which events were called off.
#pragma once

#include <memory>
#include <utility>

#include "base/clock.h"

namespace base {

class EventGuard {
  public:
    EventGuard() = default;
    EventGuard(const EventGuard&) = delete;
    EventGuard& operator=(const EventGuard&) = delete;

    // The action, to run only while this guard stands unreset. The callable is kept as it is,
    // not wrapped in another, so that a small one stays small enough for the event to hold.
    template <class F>
    auto guarded(F action) const {
        std::weak_ptr<const char> standing = token_;
        return [standing = std::move(standing), action = std::move(action)]() mutable {
            if (!standing.expired()) {
                action();
            }
        };
    }

    // Every action guarded so far does nothing from now on; later ones run again.
    void reset() { token_ = std::make_shared<const char>(); }

  private:
    std::shared_ptr<const char> token_ = std::make_shared<const char>();
};

}  // namespace base
