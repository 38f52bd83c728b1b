#include "platform/pc/pic8259.h"

#include <bit>

#include "platform/pic_regs.h"

namespace pc {
namespace {

// The highest-priority (lowest-numbered) level set in bits, if any.
std::optional<std::uint8_t> highest(std::uint8_t bits) {
    if (bits == 0) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(std::countr_zero(bits));
}

// OCW2 fields: bit 5 marks an end of interrupt, bit 6 (SL) names its level in bits 0-2.
constexpr std::uint8_t ocw2_eoi = pic::eoi;
constexpr std::uint8_t ocw2_specific = pic::specific_eoi & ~pic::eoi;

}  // namespace

Pic8259::Pic8259() {
    reset();
}

void Pic8259::reset(std::uint8_t initial_mask) {
    imr_ = initial_mask;
    irr_ = 0;
    isr_ = 0;
    lines_ = 0;
    vector_base_ = pic::vector_base;
    icw1_ = 0;
    init_ = Init::done;
    read_isr_ = false;
}

std::uint8_t Pic8259::read(std::uint16_t port) {
    if (port == pic::mask_port) {
        return imr_;
    }
    return read_isr_ ? isr_ : irr_;
}

void Pic8259::write(std::uint16_t port, std::uint8_t value) {
    if (port == pic::mask_port) {
        write_data(value);
    } else {
        write_command(value);
    }
}

void Pic8259::write_command(std::uint8_t value) {
    if (value & pic::icw1) {
        // ICW1 starts a new initialisation: the mask, the requests' edge memory and the
        // in-service bits are cleared, and reads return IRR.
        icw1_ = value;
        imr_ = 0;
        irr_ = 0;
        isr_ = 0;
        read_isr_ = false;
        init_ = Init::icw2;
        return;
    }
    if (value & pic::ocw3) {
        if (value & pic::ocw3_rr) {
            read_isr_ = (value & pic::ocw3_ris) != 0;
        }
        return;
    }
    end_of_interrupt(value);
}

void Pic8259::write_data(std::uint8_t value) {
    switch (init_) {
        case Init::done:
            imr_ = value;
            return;
        case Init::icw2:
            // The low three bits of the vector come from the level.
            vector_base_ = static_cast<std::uint8_t>(value & ~pic::ocw2_level_mask);
            init_ = (icw1_ & pic::icw1_single) ? Init::icw4 : Init::icw3;
            if (init_ == Init::icw4 && !(icw1_ & pic::icw1_ic4)) {
                init_ = Init::done;
            }
            return;
        case Init::icw3:
            init_ = (icw1_ & pic::icw1_ic4) ? Init::icw4 : Init::done;
            return;
        case Init::icw4:
            init_ = Init::done;
            return;
    }
}

void Pic8259::end_of_interrupt(std::uint8_t value) {
    // OCW2 without its EOI bit (set priority, rotation in automatic EOI mode) changes
    // nothing that is modelled.
    if (!(value & ocw2_eoi)) {
        return;
    }
    if (value & ocw2_specific) {
        isr_ &= static_cast<std::uint8_t>(~pic::irq_bit(value & pic::ocw2_level_mask));
        return;
    }
    if (auto level = highest(isr_)) {
        isr_ &= static_cast<std::uint8_t>(~pic::irq_bit(*level));
    }
}

std::optional<std::uint8_t> Pic8259::best_request() const {
    if (init_ != Init::done) {
        return std::nullopt;
    }
    auto request = highest(irr_ & static_cast<std::uint8_t>(~imr_));
    if (!request) {
        return std::nullopt;
    }
    auto serving = highest(isr_);
    if (serving && *serving <= *request) {
        return std::nullopt;
    }
    return request;
}

std::optional<std::uint8_t> Pic8259::acknowledge() {
    auto irq = best_request();
    if (!irq) {
        return std::nullopt;
    }
    const std::uint8_t bit = pic::irq_bit(*irq);
    irr_ &= static_cast<std::uint8_t>(~bit);
    isr_ |= bit;
    return static_cast<std::uint8_t>(vector_base_ + *irq);
}

}  // namespace pc
