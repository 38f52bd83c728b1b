// The I/O bus: which chip answers a port number. Ports are decoded here once, for IN and OUT
// alike; the machine reads and writes through the chip the decoding names.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/pc/pic8259.h"
#include "platform/pc/uart8250.h"
#include "platform/pic_regs.h"
#include "platform/uart_regs.h"

namespace pc {

// A UART's registers: a block of eight ports. The blocks start at multiples of their span, so
// a port's block is found by masking its number.
inline constexpr std::uint16_t uart_register_span = 8;
constexpr bool uart_blocks_aligned() {
    for (const uart::ComPort& port : uart::com_ports) {
        if (port.base % uart_register_span != 0) {
            return false;
        }
    }
    return true;
}
static_assert(uart_blocks_aligned());

class PortBus {
  public:
    // What a port number reaches.
    struct Decoded {
        enum class Chip { none, uart, pic } chip = Chip::none;
        int com_index = 0;        // uart: 0 = COM1
        std::uint8_t offset = 0;  // uart: the register's offset from the port's base
    };

    // The chips are the machine's; the UARTs may be made after the bus.
    PortBus(Pic8259& pic, const std::array<std::unique_ptr<Uart8250>, uart::com_port_count>& uarts)
        : pic_(pic), uarts_(uarts) {}

    // Every IN and OUT asks, so the decoding is inline.
    static Decoded decode(std::uint16_t port) {
        const auto block = static_cast<std::uint16_t>(port & ~(uart_register_span - 1));
        for (std::size_t i = 0; i < uart::com_port_count; ++i) {
            if (block == uart::com_ports[i].base) {
                return {Decoded::Chip::uart, static_cast<int>(i),
                        static_cast<std::uint8_t>(port - block)};
            }
        }
        if (port == pic::command_port || port == pic::mask_port) {
            return {Decoded::Chip::pic, 0, 0};
        }
        return {};
    }

    // What a read of a port gives; a port that nothing answers floats high. The driver
    // makes several accesses a byte, so they are inline.
    std::uint8_t read(std::uint16_t port, Decoded decoded) {
        switch (decoded.chip) {
            case Decoded::Chip::uart:
                return uarts_[static_cast<std::size_t>(decoded.com_index)]->read(decoded.offset);
            case Decoded::Chip::pic:
                return pic_.read(port);
            case Decoded::Chip::none:
                break;
        }
        return floating_bus;
    }
    // A write to a port; one that nothing answers goes nowhere.
    void write(std::uint16_t port, Decoded decoded, std::uint8_t value) {
        switch (decoded.chip) {
            case Decoded::Chip::uart:
                uarts_[static_cast<std::size_t>(decoded.com_index)]->write(decoded.offset, value);
                return;
            case Decoded::Chip::pic:
                pic_.write(port, value);
                return;
            case Decoded::Chip::none:
                return;
        }
    }

  private:
    // What a read from a port that nothing answers gives: the data lines float high.
    static constexpr std::uint8_t floating_bus = 0xFF;

    Pic8259& pic_;
    const std::array<std::unique_ptr<Uart8250>, uart::com_port_count>& uarts_;
};

}  // namespace pc
