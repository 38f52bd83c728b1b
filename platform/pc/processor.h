// The processor as the program sees it: the interrupt flag, the vector table, and the
// addresses at which the program's hardware interrupt entries appear to live. Delivering an
// interrupt is the machine's, which knows the 8259 as well.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/far_ptr.h"
#include "platform/hardware.h"

namespace pc {

class Processor {
  public:
    // Every vector points into the BIOS's ROM, as at power-on.
    Processor();

    bool interrupt_flag() const { return interrupt_flag_; }
    // Only the flag; the machine delivers what it lets in.
    void set_interrupt_flag(bool enabled) { interrupt_flag_ = enabled; }

    FarPtr vector(std::uint8_t number) const { return vectors_[number]; }
    void set_vector(std::uint8_t number, FarPtr handler) { vectors_[number] = handler; }

    // The address of an entry that runs body as a hardware interrupt handler. The same body
    // always gets the same address.
    FarPtr register_entry(platform::InterruptBody body);
    // The body behind an entry address, or nullptr for any other address.
    platform::InterruptBody entry_body(FarPtr address) const;

  private:
    std::array<FarPtr, 256> vectors_{};
    std::vector<platform::InterruptBody> entries_;
    bool interrupt_flag_ = true;
};

}  // namespace pc
