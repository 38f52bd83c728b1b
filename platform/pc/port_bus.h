// The I/O bus: which chip answers a port number. Ports are decoded here once, for IN and OUT
// alike; the machine reads and writes through the chip the decoding names.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/uart_regs.h"

namespace pc {

class Pic8259;
class Uart8250;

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

    static Decoded decode(std::uint16_t port);

    // What a read of a port gives; a port that nothing answers floats high.
    std::uint8_t read(std::uint16_t port, const Decoded& decoded);
    // A write to a port; one that nothing answers goes nowhere.
    void write(std::uint16_t port, const Decoded& decoded, std::uint8_t value);

  private:
    Pic8259& pic_;
    const std::array<std::unique_ptr<Uart8250>, uart::com_port_count>& uarts_;
};

}  // namespace pc
