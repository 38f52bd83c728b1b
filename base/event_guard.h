// The one guard against a scheduled event that outlives what it was scheduled for: a device
// reset, a call attempt that ended, an owner destroyed. An action wrapped by guarded() runs
// only while the guard stands and has not been reset since; otherwise its event runs as
// nothing. The event stays queued either way, so the clock's course, and with it every
// trace's times, does not depend on which events were called off.
#pragma once

#include <cstdint>
#include <utility>

#include "base/clock.h"

namespace base {

class EventGuard {
  public:
    EventGuard() = default;
    ~EventGuard() { standing_.call_off(); }
    EventGuard(const EventGuard&) = delete;
    EventGuard& operator=(const EventGuard&) = delete;

    // The action, to run only while this guard stands unreset. The callable is kept as it is,
    // not wrapped in another, so that a small one stays small enough for the event to hold.
    template <class F>
    auto guarded(F action) const {
        return [standing = standing_, action = std::move(action)]() mutable {
            if (standing.stands()) {
                action();
            }
        };
    }

    // Every action guarded so far does nothing from now on; later ones run again.
    void reset() {
        standing_.call_off();
        standing_ = Standing{};
    }

  private:
    // Whether the guard stands unreset: one record, shared by the guard and by every action it
    // guarded since its last reset, and freed by the last of them. The count is kept by hand
    // rather than by a shared_ptr's atomics: the clock and its events belong to one thread,
    // and every byte on a wire makes an action.
    class Standing {
      public:
        Standing() : record_(new Record) {}
        Standing(const Standing& other) noexcept : record_(other.record_) { ++record_->holders; }
        Standing(Standing&& other) noexcept : record_(std::exchange(other.record_, nullptr)) {}
        Standing& operator=(Standing other) noexcept {
            std::swap(record_, other.record_);
            return *this;
        }
        ~Standing() {
            if (record_ != nullptr && --record_->holders == 0) {
                delete record_;
            }
        }

        bool stands() const { return record_->stands; }
        void call_off() { record_->stands = false; }

      private:
        struct Record {
            std::uint32_t holders = 1;
            bool stands = true;
        };
        Record* record_;
    };

    Standing standing_;
};

}  // namespace base
