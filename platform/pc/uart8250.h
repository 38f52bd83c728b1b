// Model of an 8250-family UART (as the 16450: no FIFO) behind one of the PC's serial ports.
// The program sees register reads and writes and an interrupt line; the far side is a
// LineBackend. Every byte takes its real time on the line, computed from the divisor latch
// and the line control register, on the machine's clock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "platform/pc/clock.h"
#include "platform/pc/line.h"

namespace pc {

class Uart8250 : public LineReceiver {
public:
    // irq_changed is called whenever the level of the port's IRQ line (INTR gated by OUT2)
    // changes.
    Uart8250(Clock& clock, std::function<void(bool level)> irq_changed);
    ~Uart8250() override;

    // Power-on state with a line speed and format already programmed, as a BIOS or an earlier
    // program would leave them (19200 8N1 unless the user asks otherwise).
    void reset(std::uint16_t divisor, std::uint8_t lcr);

    void connect(LineBackend* backend);  // nullptr: nothing attached (lines read low)
    LineBackend* backend() const { return backend_; }

    std::uint8_t read(std::uint8_t offset);
    void write(std::uint8_t offset, std::uint8_t value);

    bool irq_level() const;

    // The time one character takes on the line at the present speed and format.
    Nanos character_time() const;

    // LineReceiver.
    void line_receive(std::uint8_t byte) override;
    void line_status(std::uint8_t msr_lines) override;

    // Real-time lines: retry a byte the backend could not take yet.
    void poll();

private:
    // Implemented by the model; declared here so the machine can be built against it.
    struct State;
    State* state_;
    Clock& clock_;
    std::function<void(bool)> irq_changed_;
    LineBackend* backend_ = nullptr;
};

}  // namespace pc
