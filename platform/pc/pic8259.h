// Model of the PC's master 8259A interrupt controller: mask register, request and in-service
// registers, fixed priority by IRQ number (0 highest), edge-triggered requests as the BIOS
// programs them, non-specific and specific end of interrupt.
//
// A request is the rising edge of its line, and it lasts only while the line stays high: a
// line that falls before the acknowledge withdraws its request (IRR shows it gone), as on the
// chip, so a UART whose cause the main program served with interrupts off is not entered.
// The processor here acknowledges at once whenever it takes an interrupt, so the spurious
// IRQ 7 that the chip gives for a request withdrawn between INTR and INTA cannot arise.
//
// Not modelled, as no PC program of this kind uses them: priority rotation (the rotating EOI
// commands act as their plain forms), special mask mode, poll mode, automatic EOI, level
// triggering and cascading.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/pic_regs.h"

namespace pc {

class Pic8259 {
  public:
    // IRQ 3 to 5 and 7 masked, timer, keyboard and cascade open: a common BIOS's choice.
    static constexpr std::uint8_t default_bios_mask =
        pic::irq_bit(3) | pic::irq_bit(4) | pic::irq_bit(5) | pic::irq_bit(7);

    Pic8259();

    // As the BIOS leaves it: initialised, vectors 08h-0Fh, nothing requested or in service,
    // OCW3 reads IRR, and the mask register holding initial_mask.
    void reset(std::uint8_t initial_mask = default_bios_mask);
    std::uint8_t read(std::uint16_t port);
    void write(std::uint16_t port, std::uint8_t value);

    // A device's interrupt line: a rising edge sets the request bit, a falling one clears it.
    // A UART's line changes twice a received byte, so this is inline.
    void set_line(std::uint8_t irq, bool level) {
        const std::uint8_t bit = pic::irq_bit(irq);
        if (level && !(lines_ & bit)) {
            irr_ |= bit;
        }
        if (!level) {
            irr_ &= static_cast<std::uint8_t>(~bit);  // the request is withdrawn
        }
        lines_ = level ? (lines_ | bit) : (lines_ & static_cast<std::uint8_t>(~bit));
    }

    // True when an unmasked request outranks everything in service. Asked at every touch of
    // the machine, so it is inline: the best request is the lowest set bit of the unmasked
    // requests, and nothing may be in service at its level or at a higher one (a lower bit).
    bool interrupt_pending() const {
        const unsigned unmasked = irr_ & static_cast<std::uint8_t>(~imr_);
        const unsigned best = unmasked & (0U - unmasked);
        return unmasked != 0 && init_ == Init::done && (isr_ & ((best << 1U) - 1U)) == 0;
    }
    // The processor's acknowledge: marks the best request in service and returns its vector.
    std::optional<std::uint8_t> acknowledge();

    std::uint8_t mask() const { return imr_; }
    std::uint8_t requests() const { return irr_; }
    std::uint8_t in_service() const { return isr_; }

  private:
    // Where an initialisation sequence stands: the next byte to port 21h is ICW2, 3 or 4.
    enum class Init { done, icw2, icw3, icw4 };

    std::optional<std::uint8_t> best_request() const;
    void write_command(std::uint8_t value);
    void write_data(std::uint8_t value);
    void end_of_interrupt(std::uint8_t value);

    std::uint8_t imr_ = 0;
    std::uint8_t irr_ = 0;
    std::uint8_t isr_ = 0;
    std::uint8_t lines_ = 0;
    std::uint8_t vector_base_ = 0;
    std::uint8_t icw1_ = 0;
    Init init_ = Init::done;
    bool read_isr_ = false;
};

}  // namespace pc
