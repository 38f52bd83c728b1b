// A line that stands in front of another and passes every call on to it. A decorator (a
// recorder, a progress reporter, a line whose failure ends the run) overrides only the calls
// it watches or changes, so a call added to the line interface reaches the line behind every
// decorator without an edit to each.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "base/line.h"

namespace lines {

class LineDecorator : public base::LineBackend {
  public:
    explicit LineDecorator(std::unique_ptr<base::LineBackend> inner) : inner_(std::move(inner)) {}

    void attach(base::LineReceiver& receiver, base::Clock& clock) override {
        inner_->attach(receiver, clock);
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

  private:
    std::unique_ptr<base::LineBackend> inner_;
};

}  // namespace lines
