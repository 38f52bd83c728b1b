// 8259A programmable interrupt controller as wired in the PC (master only).
#pragma once

#include <stdint.h>

namespace pic {

constexpr uint16_t command_port = 0x20;  // Out: ICW1/OCW2/OCW3; In: IRR or ISR (per OCW3)
constexpr uint16_t mask_port = 0x21;     // I/O: interrupt mask register (OCW1); a set bit masks

constexpr uint8_t eoi = 0x20;           // OCW2: non-specific end of interrupt
constexpr uint8_t specific_eoi = 0x60;  // OCW2: specific EOI, low 3 bits name the level
constexpr uint8_t ocw3 = 0x08;          // OCW3 marker bit
constexpr uint8_t ocw3_read_irr = 0x0A;
constexpr uint8_t ocw3_read_isr = 0x0B;
constexpr uint8_t ocw2_level_mask = 0x07;  // OCW2 and OCW3 (port 20h, bit 4 clear)
constexpr uint8_t ocw3_rr = 0x02;          // OCW3: the read that follows is IRR or ISR
constexpr uint8_t ocw3_ris = 0x01;         // OCW3 with RR: read ISR rather than IRR
constexpr uint8_t icw1 = 0x10;             // ICW1 marker bit
constexpr uint8_t icw1_ic4 = 0x01;         // ICW1: an ICW4 follows
constexpr uint8_t icw1_single = 0x02;      // ICW1: no cascade, so no ICW3

// The BIOS programs the master 8259 to put IRQ 0-7 on vectors 08h-0Fh.
constexpr uint8_t vector_base = 0x08;

constexpr uint8_t irq_bit(uint8_t irq) {
    return static_cast<uint8_t>(1u << irq);
}
constexpr uint8_t irq_vector(uint8_t irq) {
    return static_cast<uint8_t>(vector_base + irq);
}

}  // namespace pic
