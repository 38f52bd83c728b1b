// What every line backend in this folder shares: the plumbing each backend would otherwise
// repeat, on the line interface and clock of base/.
#pragma once

#include <cstdint>
#include <memory>

#include "base/clock.h"
#include "base/event_guard.h"
#include "base/line.h"
#include "base/result.h"

namespace lines {

// What a line's maker gives: the line, or why the text it was given makes none.
using MadeLine = base::Result<std::unique_ptr<base::LineBackend>>;

// The plumbing each backend would otherwise repeat: the receiver and clock it is attached to,
// the modem-status lines reported only when they change, and its scheduled events, which do
// nothing once the line is gone or has called them off.
class LineBase : public base::LineBackend {
  public:
    void attach(base::LineReceiver& receiver, base::Clock& clock) final {
        receiver_ = &receiver;
        clock_ = &clock;
        attached();
    }

  protected:
    // status: the CTS, DSR, RI and DCD (msr_bits values) the line starts with.
    explicit LineBase(std::uint8_t status = 0) : status_(status) {}

    // Runs once the line is attached: a line with timed behaviour schedules it here.
    virtual void attached() {}

    // How many bytes the receiver takes now (all there are before attach()): a line that
    // reads from outside reads no more, and waits on its descriptor only while some fit.
    std::size_t receive_room() const {
        return receiver_ != nullptr ? receiver_->receive_room()
                                    : base::LineReceiver::unlimited_room;
    }
    bool takes_bytes() const { return receive_room() > 0; }

    // CTS, DSR, RI and DCD as last reported.
    std::uint8_t status() const { return status_; }
    // The lines as they are now; the receiver hears of them only when they changed.
    void report_status(std::uint8_t msr_lines);
    // The lines as the receiver already knows them (from initial_status()): nothing is told.
    void assume_status(std::uint8_t msr_lines) { status_ = msr_lines; }

    // Runs action after delay (or at a time) on the attached clock, unless the line is gone or
    // has called its events off by then. Before attach() there is no clock and nothing runs.
    void schedule_in(base::Nanos delay, base::Clock::Action action);
    void schedule_at(base::Nanos when, base::Clock::Action action);
    // The same with a place in the order reserved earlier (Clock::reserve_id()).
    void schedule_reserved(base::Clock::EventId id, base::Nanos when, base::Clock::Action action);
    // Every event scheduled so far does nothing.
    void call_off_events() { events_.reset(); }

    base::LineReceiver* receiver_ = nullptr;
    base::Clock* clock_ = nullptr;

  private:
    std::uint8_t status_;
    base::EventGuard events_;
};

}  // namespace lines
