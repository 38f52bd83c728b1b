// 8250-family UART: register offsets from the port's I/O base and their bits.
// One place for every fact about the chip; the driver, the software PC's model
// and the tests all name registers and bits through this header.
#pragma once

#include <stdint.h>

namespace uart {

// Register offsets. DLAB is bit 7 of LCR; with it set, offsets 0 and 1 reach the divisor latch.
constexpr uint8_t rbr = 0;  // In:  receive buffer (DLAB=0)
constexpr uint8_t thr = 0;  // Out: transmit holding register (DLAB=0)
constexpr uint8_t ier = 1;  // I/O: interrupt enable (DLAB=0)
constexpr uint8_t iir = 2;  // In:  interrupt identification
constexpr uint8_t lcr = 3;  // I/O: line control
constexpr uint8_t mcr = 4;  // I/O: modem control
constexpr uint8_t lsr = 5;  // In:  line status
constexpr uint8_t msr = 6;  // In:  modem status
constexpr uint8_t scr = 7;  // I/O: scratch register

// Divisor latch (DLAB=1).
constexpr uint8_t dll = 0;                        // I/O: divisor latch, low byte
constexpr uint8_t dlm = 1;                        // I/O: divisor latch, high byte
constexpr uint32_t clock_hz = 1843200;            // crystal on the PC's serial card
constexpr uint32_t divisor_base = clock_hz / 16;  // bit rate = divisor_base / divisor

namespace ier_bits {
constexpr uint8_t rdi = 0x01;   // received data available
constexpr uint8_t thri = 0x02;  // transmit holding register empty
constexpr uint8_t rlsi = 0x04;  // receiver line status
constexpr uint8_t msi = 0x08;   // modem status
constexpr uint8_t all = rdi | thri | rlsi | msi;
}  // namespace ier_bits

namespace iir_bits {
constexpr uint8_t no_int = 0x01;   // set: no interrupt pending
constexpr uint8_t id_mask = 0x06;  // cause, valid while no_int is clear
constexpr uint8_t msi = 0x00;      // modem status changed (lowest priority)
constexpr uint8_t thri = 0x02;     // transmit holding register empty
constexpr uint8_t rdi = 0x04;      // received data available
constexpr uint8_t rlsi = 0x06;     // receiver line status (highest priority)
}  // namespace iir_bits

namespace lcr_bits {
constexpr uint8_t wlen_mask = 0x03;  // word length - 5
constexpr uint8_t wlen5 = 0x00;
constexpr uint8_t wlen6 = 0x01;
constexpr uint8_t wlen7 = 0x02;
constexpr uint8_t wlen8 = 0x03;
constexpr uint8_t stop = 0x04;    // 2 stop bits (1.5 with 5-bit words)
constexpr uint8_t parity = 0x08;  // parity enable
constexpr uint8_t epar = 0x10;    // even parity
constexpr uint8_t spar = 0x20;    // stick parity
constexpr uint8_t sbc = 0x40;     // set break
constexpr uint8_t dlab = 0x80;    // divisor latch access
}  // namespace lcr_bits

namespace mcr_bits {
constexpr uint8_t dtr = 0x01;
constexpr uint8_t rts = 0x02;
constexpr uint8_t out1 = 0x04;
constexpr uint8_t out2 = 0x08;  // on the PC, gates the UART's INTR onto the IRQ line
constexpr uint8_t loop = 0x10;  // local loopback
constexpr uint8_t writable = 0x1F;
}  // namespace mcr_bits

namespace lsr_bits {
constexpr uint8_t dr = 0x01;    // data ready
constexpr uint8_t oe = 0x02;    // overrun error
constexpr uint8_t pe = 0x04;    // parity error
constexpr uint8_t fe = 0x08;    // framing error
constexpr uint8_t bi = 0x10;    // break interrupt
constexpr uint8_t thre = 0x20;  // transmit holding register empty
constexpr uint8_t temt = 0x40;  // transmitter empty (holding and shift register)
constexpr uint8_t error_bits = oe | pe | fe | bi;
}  // namespace lsr_bits

namespace msr_bits {
constexpr uint8_t dcts = 0x01;  // delta CTS
constexpr uint8_t ddsr = 0x02;  // delta DSR
constexpr uint8_t teri = 0x04;  // trailing edge of RI
constexpr uint8_t ddcd = 0x08;  // delta DCD
constexpr uint8_t cts = 0x10;
constexpr uint8_t dsr = 0x20;
constexpr uint8_t ri = 0x40;
constexpr uint8_t dcd = 0x80;
constexpr uint8_t any_delta = dcts | ddsr | teri | ddcd;
constexpr uint8_t lines = cts | dsr | ri | dcd;
}  // namespace msr_bits

// A serial port of the PC: the UART's I/O base and the IRQ line its card drives.
struct ComPort {
    uint16_t base;
    uint8_t irq;
};

// The two ports the PC's BIOS and DOS know as COM1 and COM2, and the table that the driver,
// the software PC and the launcher index by port number (0 is COM1).
constexpr ComPort com1{0x3F8, 4};
constexpr ComPort com2{0x2F8, 3};
constexpr ComPort com_ports[] = {com1, com2};
constexpr uint8_t com_port_count = sizeof com_ports / sizeof com_ports[0];

}  // namespace uart
