// Model of an 8250-family UART (as the 16450: no FIFO) behind one of the PC's serial ports.
// The program sees register reads and writes and an interrupt line; the far side is a
// LineBackend. Every byte takes its real time on the line, computed from the divisor latch
// and the line control register, on the machine's clock.
//
// Behaviour that PC software depends on, as the chip's data sheet gives it:
// - IIR reports the highest-priority enabled cause: line status, received data, transmit
//   holding register empty (THRE), modem status. Reading IIR while it reports THRE clears
//   that cause; so does writing THR. Enabling the THRE interrupt in IER while THR is empty
//   raises the cause at once.
// - THR and the transmit shift register form two stages: a byte written while the shifter is
//   idle moves on at once, so THRE is set again (and its interrupt raised) straight away,
//   while TEMT stays clear until the byte has left.
// - A received byte that lands while the previous one is unread replaces it and sets OE.
// - Reading LSR clears OE; reading MSR clears the delta bits.
// - On the PC, OUT2 gates INTR onto the IRQ line. In loopback the modem control outputs are
//   wired to the modem status inputs inside the chip (RTS to CTS, DTR to DSR, OUT1 to RI,
//   OUT2 to DCD) and the output pins, OUT2's among them, are forced inactive: the line sees
//   DTR and RTS off, receives nothing, and no interrupt reaches the IRQ line.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "base/clock.h"
#include "base/event_guard.h"
#include "base/line.h"

namespace pc {

// A fault for tests of the driver: a cause that IIR keeps reporting whatever the program
// reads or writes, as a broken card or a clone that answers at the port's address might.
enum class StuckCause : std::uint8_t { none, modem_status, line_status, data_ready };

// Where the port's IRQ line (INTR gated by OUT2) goes: a plain function and its context,
// called with the new level whenever the level changes. The line changes twice for every
// received byte, so it is one direct call that allocates nothing, not a std::function.
struct IrqOutput {
    using Function = void (*)(void* context, bool level);
    Function function = nullptr;  // none: the line goes nowhere
    void* context = nullptr;

    // The output that calls (object.*Member)(level).
    template <auto Member, class T>
    static IrqOutput to(T& object) {
        return {[](void* context, bool level) { (static_cast<T*>(context)->*Member)(level); },
                &object};
    }
};

class Uart8250 final : public base::LineReceiver {
  public:
    Uart8250(base::Clock& clock, IrqOutput irq);
    ~Uart8250() override;
    Uart8250(const Uart8250&) = delete;
    Uart8250& operator=(const Uart8250&) = delete;

    // Power-on state with a line speed and format already programmed, as a BIOS or an earlier
    // program would leave them (19200 8N1 unless the user asks otherwise).
    void reset(std::uint16_t divisor, std::uint8_t lcr);

    // Wires a line, already attached to this UART, to the port: reads its initial status and
    // tells it the outputs, speed and format. nullptr: nothing attached (the inputs read low).
    void connect(base::LineBackend* backend);
    base::LineBackend* backend() const { return backend_; }

    std::uint8_t read(std::uint8_t offset);
    void write(std::uint8_t offset, std::uint8_t value);

    bool irq_level() const;

    // The time one character takes on the line at the present speed and format: start bit,
    // data bits, parity bit and stop bits.
    base::Nanos character_time() const;

    // LineReceiver. On the real clock the bytes on their way in are bounded by
    // rx_queue_limit: a line that reads from outside takes more only as the UART lands them,
    // a character time apart, and a byte a line sends into the full queue is an overrun:
    // lost, and counted. On the virtual clock the lines are the program's own simulations,
    // whose bytes are bounded by their own rules, and every byte is taken.
    void line_receive(std::uint8_t byte) override;
    void line_status(std::uint8_t msr_lines) override;
    std::size_t receive_room() const override;

    // Bytes from the line that found the receive queue full, since the last reset.
    std::uint64_t overruns() const { return overruns_; }
    // The bytes the queue holds at most on the real clock: some hundred milliseconds of a
    // fast line, so that the host's pauses between its looks at the line cost no byte.
    static constexpr std::size_t rx_queue_limit = 4096;

    // Real-time lines: retry a byte the backend could not take yet.
    void poll();

    // Pins IIR to a cause (and, for data_ready, LSR's DR bit on) until set back to none.
    void set_stuck_cause(StuckCause cause);

  private:
    bool intr() const;
    void update_irq();
    std::uint8_t read_iir();
    void write_thr(std::uint8_t value);
    void write_ier(std::uint8_t value);
    void write_lcr(std::uint8_t value);
    void write_mcr(std::uint8_t value);

    // Runs step after delay, unless the UART was reset or destroyed meanwhile.
    void schedule_step(base::Nanos delay, void (Uart8250::*step)());
    std::uint8_t cause() const;  // the IIR value, without a read's side effects
    base::LineFormat format() const;

    // Transmitter.
    void start_shift(std::uint8_t byte);
    void shift_done();
    void retry_transmit();
    bool hand_over_shifted();
    void shifter_free();

    // Receiver.
    void schedule_receive();
    void receive_next();
    std::uint8_t take_received_byte();
    void land(std::uint8_t byte);

    // Modem lines.
    bool loopback() const;
    std::uint8_t input_lines() const;
    std::uint8_t output_lines() const;
    void inputs_changed(std::uint8_t before);
    void outputs_changed();
    void format_changed();

    base::Clock& clock_;
    IrqOutput irq_;
    base::LineBackend* backend_ = nullptr;

    // Registers as the program sees them.
    std::uint8_t rbr_ = 0;
    std::uint8_t thr_ = 0;
    std::uint8_t ier_ = 0;
    std::uint8_t lcr_ = 0;
    std::uint8_t mcr_ = 0;
    std::uint8_t lsr_ = 0;
    std::uint8_t msr_delta_ = 0;
    std::uint8_t scr_ = 0;
    std::uint16_t divisor_ = 0;
    bool format_pending_ = false;  // changed, not yet told to the line (waits for DLAB to clear)

    // Hidden state.
    bool thre_pending_ = false;     // the THRE interrupt cause (cleared by an IIR read)
    bool shifting_ = false;         // a byte is in the transmit shift register
    bool shifted_waiting_ = false;  // it has left the shifter, the backend has not taken it
    std::uint8_t shift_byte_ = 0;
    std::deque<std::uint8_t> rx_queue_;  // bytes on their way in from the line
    bool receiving_ = false;             // a byte of rx_queue_ is on the wire
    bool rx_held_ = false;               // real clock: a byte waits for RBR to be read
    std::uint64_t overruns_ = 0;
    // The character time, and the divisor and line control it was worked out for.
    struct Timed {
        std::uint16_t divisor;
        std::uint8_t lcr;
        base::Nanos time;
    };
    mutable Timed timed_{0, 0, -1};
    std::uint8_t line_inputs_ = 0;   // CTS, DSR, RI, DCD as the backend drives them
    std::uint8_t line_outputs_ = 0;  // DTR, RTS as the backend last heard them
    bool irq_reported_ = false;
    StuckCause stuck_ = StuckCause::none;
    // The bytes on the wire and pending retries: called off by a reset or once the UART is gone.
    base::EventGuard line_events_;
};

}  // namespace pc
