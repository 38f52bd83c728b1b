// The software interrupts the program issued, with the registers it passed, for tests that
// check which BIOS and DOS services a routine called.
#pragma once

#include <cstdint>
#include <vector>

namespace pc {

struct ServiceCall {
    std::uint8_t interrupt;
    std::uint16_t ax, bx, cx, dx;

    bool operator==(const ServiceCall&) const = default;
};

class ServiceLog {
  public:
    void add(const ServiceCall& call) {
        if (enabled_) {
            calls_.push_back(call);
        }
    }
    const std::vector<ServiceCall>& calls() const { return calls_; }
    void clear() { calls_.clear(); }
    // A long real-time run may turn the log off so it does not grow without end.
    void set_enabled(bool enabled) { enabled_ = enabled; }

  private:
    std::vector<ServiceCall> calls_;
    bool enabled_ = true;
};

}  // namespace pc
