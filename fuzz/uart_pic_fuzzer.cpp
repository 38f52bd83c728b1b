// The 8250 and 8259 models under arbitrary register sequences, with bytes and line changes
// coming from the far end and time passing. Input: commands, each a byte whose low three bits
// say what it is:
//   0: UART register write (next byte: offset, then value)   1: UART register read (offset)
//   2: a byte arrives from the line                          3: the line's inputs (next byte)
//   4: time passes (next byte quarter characters)            5: 8259 write (port bit, value)
//   6: the processor acknowledges, then ends the interrupt   7: the UART is reset
// Invariants: the IRQ line follows the interrupt causes, OUT2 and loopback, and the 8259 sees
// it; an acknowledge serves only an unmasked request; IIR names a cause exactly when the line
// (with OUT2 on) is up; no byte is delivered twice, out of order, or both delivered and
// counted lost by an overrun.
#include <cstddef>
#include <cstdint>

#include "base/clock.h"
#include "base/line.h"
#include "fuzz_input.h"
#include "platform/pc/pic8259.h"
#include "platform/pc/uart8250.h"
#include "platform/pic_regs.h"
#include "platform/uart_regs.h"

namespace {

using namespace uart;

constexpr std::uint8_t kind_mask = 0x07;
constexpr std::uint8_t irq = com1.irq;
// Bytes from the line count up from 0, bytes the program transmits from 80h: in loopback both
// can land in RBR, and each kind must come out in its order.
constexpr std::uint8_t first_tx_byte = 0x80;
constexpr int bytes_of_each_kind = 0x80;

enum Command : std::uint8_t {
    uart_write,
    uart_read,
    line_byte,
    line_inputs,
    time_passes,
    pic_write,
    acknowledge,
    uart_reset
};

struct FarEnd : base::LineBackend {
    void attach(base::LineReceiver& /*receiver*/, base::Clock& /*clock*/) override {}
    bool transmit(std::uint8_t /*byte*/) override { return true; }
    void set_control(std::uint8_t mcr_lines) override {
        fuzz::check((mcr_lines & ~(mcr_bits::dtr | mcr_bits::rts)) == 0,
                    "the line hears DTR and RTS only");
    }
    std::uint8_t initial_status() const override { return msr_bits::cts | msr_bits::dsr; }
};

class Bench {
  public:
    Bench() : m_uart(m_clock, pc::IrqOutput::to<&Bench::irq_changed>(*this)) {
        m_far_end.attach(m_uart, m_clock);
        m_uart.connect(&m_far_end);
    }

    void run(fuzz::Input& input) {
        while (!input.empty()) {
            step(input);
            check_line();
        }
    }

  private:
    void irq_changed(bool level) {
        m_level = level;
        m_pic.set_line(irq, level);
        fuzz::check(!level || (m_pic.requests() & pic::irq_bit(irq)) != 0,
                    "a rising line is a request");
    }

    bool dlab() { return (m_uart.read(lcr) & lcr_bits::dlab) != 0; }
    bool gated() {
        const std::uint8_t mcr_now = m_uart.read(mcr);
        return (mcr_now & mcr_bits::out2) && !(mcr_now & mcr_bits::loop);
    }

    void step(fuzz::Input& input) {
        const std::uint8_t command = input.byte();
        switch (command & kind_mask) {
            case uart_write: {
                const std::uint8_t offset = input.byte();
                std::uint8_t value = input.byte();
                if ((offset & 7) == thr && !dlab()) {
                    if (m_tx_sent == bytes_of_each_kind) {
                        return;
                    }
                    value = static_cast<std::uint8_t>(first_tx_byte + m_tx_sent++);
                }
                m_uart.write(offset, value);
                return;
            }
            case uart_read:
                read_register(input.byte() & 7);
                return;
            case line_byte:
                if (m_line_sent < bytes_of_each_kind) {
                    m_uart.line_receive(static_cast<std::uint8_t>(m_line_sent++));
                }
                return;
            case line_inputs:
                m_uart.line_status(input.byte());
                return;
            case time_passes:
                m_clock.advance_by(input.byte() * m_uart.character_time() / 4);
                return;
            case pic_write:
                m_pic.write((input.byte() & 1) ? pic::mask_port : pic::command_port, input.byte());
                return;
            case acknowledge:
                acknowledge_and_end();
                return;
            case uart_reset:
                m_uart.reset(input.byte(), input.byte());
                return;
        }
    }

    void read_register(std::uint8_t offset) {
        if (offset == iir) {
            const bool level = m_uart.irq_level();
            const bool line_open = gated();
            const std::uint8_t value = m_uart.read(iir);
            fuzz::check((value & ~(iir_bits::no_int | iir_bits::id_mask)) == 0,
                        "IIR holds a cause and the no-interrupt bit only");
            fuzz::check(!(value & iir_bits::no_int) || value == iir_bits::no_int,
                        "no cause is named without an interrupt");
            if (line_open) {
                fuzz::check(level == !(value & iir_bits::no_int), "IIR agrees with the line");
            }
            return;
        }
        if (offset == rbr && !dlab()) {
            const std::uint8_t status = read_lsr();
            const std::uint8_t byte = m_uart.read(rbr);
            if (status & lsr_bits::dr) {
                deliver(byte);
            }
            return;
        }
        if (offset == lsr) {
            read_lsr();
            return;
        }
        m_uart.read(offset);
    }

    std::uint8_t read_lsr() {
        const std::uint8_t status = m_uart.read(lsr);
        if (status & lsr_bits::oe) {
            ++m_overruns;  // at least one byte was written over since the last read of LSR
        }
        return status;
    }

    void deliver(std::uint8_t byte) {
        int& last = byte >= first_tx_byte ? m_last_tx_delivered : m_last_line_delivered;
        fuzz::check(byte > last || last < 0, "bytes come out once each, in order");
        last = byte;
        ++m_delivered;
        fuzz::check(m_delivered + m_overruns <= m_line_sent + m_tx_sent,
                    "no byte is both delivered and lost");
    }

    void acknowledge_and_end() {
        const std::uint8_t requests = m_pic.requests();
        const std::uint8_t mask = m_pic.mask();
        const std::uint8_t in_service = m_pic.in_service();
        const bool pending = m_pic.interrupt_pending();
        const auto vector = m_pic.acknowledge();
        fuzz::check(pending == vector.has_value(), "an acknowledge finds what was pending");
        if (!vector) {
            return;
        }
        const std::uint8_t served = m_pic.in_service() & static_cast<std::uint8_t>(~in_service);
        fuzz::check(served != 0 && (served & (served - 1)) == 0, "one level goes in service");
        fuzz::check((served & requests & ~mask) != 0, "only an unmasked request is served");
        m_pic.write(pic::command_port, pic::eoi);
    }

    void check_line() {
        fuzz::check(m_level == m_uart.irq_level(), "the reported line is the line");
        if (m_level) {
            fuzz::check(gated(), "the line is up only with OUT2 on and loopback off");
            fuzz::check(dlab() || m_uart.read(ier) != 0,
                        "the line is up only with a cause enabled");
        } else {
            fuzz::check((m_pic.requests() & pic::irq_bit(irq)) == 0, "a low line requests nothing");
        }
        fuzz::check(!m_pic.interrupt_pending() || (m_pic.requests() & ~m_pic.mask()) != 0,
                    "only an unmasked request is pending");
    }

    base::Clock m_clock{base::ClockMode::virtual_time};
    pc::Pic8259 m_pic;
    bool m_level = false;
    pc::Uart8250 m_uart;
    FarEnd m_far_end;
    int m_line_sent = 0;
    int m_tx_sent = 0;
    int m_last_line_delivered = -1;
    int m_last_tx_delivered = -1;
    int m_delivered = 0;
    int m_overruns = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    Bench bench;
    bench.run(input);
    return 0;
}
