/*
 * Carries a port access to the chip named by an earlier decode: a UART is given the register
 * offset, the interrupt controller the full port number. Nothing here checks that port and decoded
 * belong together, so callers must pass the result of decoding that same port.
 */
#include "platform/pc/port_bus.h"

#include "platform/pc/pic8259.h"
#include "platform/pc/uart8250.h"
#include "platform/pic_regs.h"
#include "platform/uart_regs.h"

namespace pc {
namespace {

// What a read from a port that nothing answers gives: the data lines float high.
constexpr std::uint8_t floating_bus = 0xFF;

}  // namespace

std::uint8_t PortBus::read(std::uint16_t port, Decoded decoded) {
    switch (decoded.chip) {
        case Decoded::Chip::uart:
            // The slot must already hold its UART, since the pointer is followed unchecked.
            return uarts_[static_cast<std::size_t>(decoded.com_index)]->read(decoded.offset);
        case Decoded::Chip::pic:
            return pic_.read(port);
        case Decoded::Chip::none:
            break;
    }
    return floating_bus;
}

void PortBus::write(std::uint16_t port, Decoded decoded, std::uint8_t value) {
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

}  // namespace pc
