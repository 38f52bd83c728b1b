// What every line backend in this folder shares: the PC's line interface and clock, which the
// lines use under their own names, and the plumbing each backend would otherwise repeat.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/pc/clock.h"
#include "platform/pc/event_guard.h"
#include "platform/pc/line.h"
#include "platform/pc/result.h"

namespace lines {

using pc::Clock;
using pc::EventGuard;
using pc::LineBackend;
using pc::LineFormat;
using pc::LineReceiver;
using pc::Nanos;
using pc::nanos_per_ms;
using pc::nanos_per_second;
using pc::nanos_per_us;

using pc::fail;
using pc::Failure;
using pc::Result;
using pc::Status;

// What a line's maker gives: the line, or why the text it was given makes none.
using MadeLine = Result<std::unique_ptr<LineBackend>>;

// The plumbing each backend would otherwise repeat: the receiver and clock it is attached to,
// the modem-status lines reported only when they change, and its scheduled events, which do
// nothing once the line is gone or has called them off.
class LineBase : public LineBackend {
  public:
    void attach(LineReceiver& receiver, Clock& clock) final {
        receiver_ = &receiver;
        clock_ = &clock;
        attached();
    }

  protected:
    // status: the CTS, DSR, RI and DCD (msr_bits values) the line starts with.
    explicit LineBase(std::uint8_t status = 0) : status_(status) {}

    // Runs once the line is attached: a line with timed behaviour schedules it here.
    virtual void attached() {}

    // CTS, DSR, RI and DCD as last reported.
    std::uint8_t status() const { return status_; }
    // The lines as they are now; the receiver hears of them only when they changed.
    void report_status(std::uint8_t msr_lines);
    // The lines as the receiver already knows them (from initial_status()): nothing is told.
    void assume_status(std::uint8_t msr_lines) { status_ = msr_lines; }

    // Runs action after delay (or at a time) on the attached clock, unless the line is gone or
    // has called its events off by then. Before attach() there is no clock and nothing runs.
    void schedule_in(Nanos delay, Clock::Action action);
    void schedule_at(Nanos when, Clock::Action action);
    // Every event scheduled so far does nothing.
    void call_off_events() { events_.reset(); }

    LineReceiver* receiver_ = nullptr;
    Clock* clock_ = nullptr;

  private:
    std::uint8_t status_;
    EventGuard events_;
};

}  // namespace lines
