// Model of the PC's master 8259A interrupt controller: mask register, request and in-service
// registers, fixed priority by IRQ number (0 highest), edge-triggered requests as the BIOS
// programs them, non-specific and specific end of interrupt.
#pragma once

#include <cstdint>
#include <optional>

namespace pc {

class Pic8259 {
public:
    Pic8259();

    void reset();  // as the BIOS leaves it: ICW done, vectors 08h-0Fh, mask given to reset()
    std::uint8_t read(std::uint16_t port);
    void write(std::uint16_t port, std::uint8_t value);

    // A device's interrupt line; a rising edge sets the request bit.
    void set_line(std::uint8_t irq, bool level);

    // True when an unmasked request outranks everything in service.
    bool interrupt_pending() const;
    // The processor's acknowledge: marks the best request in service and returns its vector.
    std::optional<std::uint8_t> acknowledge();

    std::uint8_t mask() const { return imr_; }
    std::uint8_t requests() const { return irr_; }
    std::uint8_t in_service() const { return isr_; }

private:
    std::uint8_t imr_ = 0;
    std::uint8_t irr_ = 0;
    std::uint8_t isr_ = 0;
    std::uint8_t lines_ = 0;
    bool read_isr_ = false;
};

}  // namespace pc
