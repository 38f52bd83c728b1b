// A line that stands in front of another and passes every call on to it, both ways: the PC's
// calls to the line behind, and the line's calls back to the PC. A decorator (a trace, a
// recorder, a progress reporter, a line whose failure ends the run) overrides only the calls
// it watches or changes, so a call added to the line interface reaches the line behind every
// decorator without an edit to each, and any line can be watched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "base/line.h"

namespace lines {

class LineDecorator : public base::LineBackend, private base::LineReceiver {
  public:
    explicit LineDecorator(std::unique_ptr<base::LineBackend> inner) : inner_(std::move(inner)) {}

    // The line behind is attached to the decorator, which passes on what it sends toward the
    // PC, so a decorator sees both directions; attached() runs once that is done.
    void attach(base::LineReceiver& receiver, base::Clock& clock) final {
        receiver_ = &receiver;
        clock_ = &clock;
        inner_->attach(*this, clock);
        attached();
    }
    base::Status acquire() override { return inner_->acquire(); }
    base::Status open() override { return inner_->open(); }
    void close() override { inner_->close(); }
    bool transmit(std::uint8_t byte) override { return inner_->transmit(byte); }
    void set_control(std::uint8_t mcr_lines) override { inner_->set_control(mcr_lines); }
    void set_format(const base::LineFormat& format) override { inner_->set_format(format); }
    int poll_fd() const override { return inner_->poll_fd(); }
    void poll() override { inner_->poll(); }
    std::uint8_t initial_status() const override { return inner_->initial_status(); }
    bool lost() const override { return inner_->lost(); }

  protected:
    base::LineBackend& inner() { return *inner_; }
    const base::LineBackend& inner() const { return *inner_; }
    // What the decorator is attached to, and its clock; null before attach().
    base::LineReceiver* receiver() const { return receiver_; }
    base::Clock* clock() const { return clock_; }

    virtual void attached() {}

    // The line behind toward the PC. A decorator that watches a call overrides it and passes
    // it on by calling the decorator's own.
    void line_receive(std::uint8_t byte) override { receiver_->line_receive(byte); }
    void line_status(std::uint8_t msr_lines) override { receiver_->line_status(msr_lines); }
    std::size_t receive_room() const override { return receiver_->receive_room(); }

  private:
    std::unique_ptr<base::LineBackend> inner_;
    base::LineReceiver* receiver_ = nullptr;
    base::Clock* clock_ = nullptr;
};

}  // namespace lines
