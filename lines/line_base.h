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
    template <class F>
    void schedule_in(base::Nanos delay, F action) {
        if (clock_ != nullptr) {
            clock_->schedule_in(delay, events_.guarded(std::move(action)));
        }
    }
    template <class F>
    void schedule_at(base::Nanos when, F action) {
        if (clock_ != nullptr) {
            clock_->schedule_at(when, events_.guarded(std::move(action)));
        }
    }
    // Every event scheduled so far does nothing.
    void call_off_events() { events_.reset(); }

    base::LineReceiver* receiver_ = nullptr;
    base::Clock* clock_ = nullptr;

  private:
    std::uint8_t status_;
    base::EventGuard events_;
};

// A line that reaches outside the program (a serial device, a network connection). It takes
// hold of what it stands on when acquired, before the program runs, or else when the program
// first touches the port; it hands it to the port when opened, gives it back when closed, and
// may lose it during the run. Each such line fills in the steps; the order is kept here.
class OutsideLine : public LineBase {
  public:
    base::Status acquire() final;
    base::Status open() final;
    void close() final { shut_down(); }
    // Waited on only while the port takes bytes, so a flood waits in the host's buffers.
    int poll_fd() const final { return handed_over_ && takes_bytes() ? held_fd() : -1; }
    bool lost() const final { return lost_; }
    std::uint8_t initial_status() const final { return status(); }

  protected:
    using LineBase::LineBase;

    // Opens and locks the device, or connects; run only while nothing is held and the line is
    // not lost. A failure's sentence names the line, the cause and the remedy.
    virtual base::Status take_hold() = 0;
    // Runs once, when the program has first touched the port and the line is held.
    virtual void handed_over() {}
    // The descriptor of what the line holds; -1 while it holds nothing.
    virtual int held_fd() const = 0;
    // Gives back what the line holds. A base's destructor cannot run a derived line's steps,
    // so each line's destructor runs this too.
    virtual void shut_down() = 0;

    // The program has touched the port: what comes in reaches it.
    bool is_handed_over() const { return handed_over_; }
    // Marks the line lost; false when it already was, so that losing it is told once.
    bool mark_lost();

  private:
    bool handed_over_ = false;
    bool lost_ = false;
};

}  // namespace lines
