// A line that stands in front of another and passes every call on to it. A decorator (a
// recorder, a progress reporter, a line whose failure ends the run) overrides only the calls
// it watches or changes, so a call added to the line interface reaches the line behind every
// decorator without an edit to each.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/pc/line.h"

namespace lines {

class LineDecorator : public pc::LineBackend {
  public:
    explicit LineDecorator(std::unique_ptr<pc::LineBackend> inner) : inner_(std::move(inner)) {}

    void attach(pc::LineReceiver& receiver, pc::Clock& clock) override {
        inner_->attach(receiver, clock);
    }
    pc::Status acquire() override { return inner_->acquire(); }
    pc::Status open() override { return inner_->open(); }
    void close() override { inner_->close(); }
    bool transmit(std::uint8_t byte) override { return inner_->transmit(byte); }
    void set_control(std::uint8_t mcr_lines) override { inner_->set_control(mcr_lines); }
    void set_format(const pc::LineFormat& format) override { inner_->set_format(format); }
    int poll_fd() const override { return inner_->poll_fd(); }
    void poll() override { inner_->poll(); }
    std::uint8_t initial_status() const override { return inner_->initial_status(); }
    bool lost() const override { return inner_->lost(); }

  protected:
    pc::LineBackend& inner() { return *inner_; }
    const pc::LineBackend& inner() const { return *inner_; }

  private:
    std::unique_ptr<pc::LineBackend> inner_;
};

}  // namespace lines
