#include "platform/pc/uart8250.h"

#include <iterator>
#include <utility>

#include "base/line_rate.h"
#include "platform/uart_regs.h"

namespace pc {
namespace {

using namespace uart;

constexpr std::uint8_t control_lines = mcr_bits::dtr | mcr_bits::rts;
constexpr std::uint32_t power_on_bps = 19200;
constexpr std::uint32_t largest_divisor = 65536;  // what a divisor of 0 divides by
constexpr std::uint8_t offset_mask = 0x07;        // the chip decodes three address lines
constexpr std::uint16_t low_byte = 0x00FF;
constexpr int byte_bits = 8;

// A bit that sets another: an output wired to an input, or a line to its delta bit.
struct Wire {
    std::uint8_t from;
    std::uint8_t to;
};
// In loopback the modem control outputs drive the modem status inputs inside the chip.
constexpr Wire loopback_wiring[] = {
    {mcr_bits::rts, msr_bits::cts},
    {mcr_bits::dtr, msr_bits::dsr},
    {mcr_bits::out1, msr_bits::ri},
    {mcr_bits::out2, msr_bits::dcd},
};
// Any change of CTS, DSR or DCD sets its delta bit.
constexpr Wire delta_bits[] = {
    {msr_bits::cts, msr_bits::dcts},
    {msr_bits::dsr, msr_bits::ddsr},
    {msr_bits::dcd, msr_bits::ddcd},
};

// What IIR reports for each cause it can be pinned to, in StuckCause's order.
constexpr std::uint8_t stuck_iir[] = {iir_bits::no_int, iir_bits::msi, iir_bits::rlsi,
                                      iir_bits::rdi};
static_assert(std::size(stuck_iir) == static_cast<std::size_t>(StuckCause::data_ready) + 1);

}  // namespace

Uart8250::Uart8250(base::Clock& clock, IrqOutput irq) : clock_(clock), irq_(irq) {
    reset(static_cast<std::uint16_t>(divisor_base / power_on_bps), lcr_bits::wlen8);
}

Uart8250::~Uart8250() = default;

void Uart8250::reset(std::uint16_t divisor, std::uint8_t lcr) {
    line_events_.reset();  // forget bytes on the wire and pending retries
    rbr_ = 0;
    thr_ = 0;
    ier_ = 0;
    lcr_ = lcr;
    mcr_ = 0;
    lsr_ = lsr_bits::thre | lsr_bits::temt;
    msr_delta_ = 0;
    scr_ = 0;
    divisor_ = divisor;
    format_pending_ = false;
    thre_pending_ = false;
    shifting_ = false;
    shifted_waiting_ = false;
    rx_queue_.clear();
    receiving_ = false;
    rx_held_ = false;
    overruns_ = 0;
    outputs_changed();
    format_changed();
    update_irq();
}

void Uart8250::connect(base::LineBackend* backend) {
    backend_ = backend;
    line_inputs_ = 0;
    if (backend_ == nullptr) {
        return;
    }
    line_inputs_ = backend_->initial_status() & msr_bits::lines;
    line_outputs_ = output_lines();
    backend_->set_control(line_outputs_);
    format_changed();
}

void Uart8250::schedule_step(base::Nanos delay, void (Uart8250::*step)()) {
    clock_.schedule_in(delay, line_events_.guarded([this, step] { (this->*step)(); }));
}

// --- Registers ---

std::uint8_t Uart8250::read(std::uint8_t offset) {
    const bool dlab = lcr_ & lcr_bits::dlab;
    switch (offset & offset_mask) {
        case rbr:
            if (dlab) {
                return static_cast<std::uint8_t>(divisor_);
            }
            return take_received_byte();
        case ier:
            if (dlab) {
                return static_cast<std::uint8_t>(divisor_ >> byte_bits);
            }
            return ier_;
        case iir:
            return read_iir();
        case lcr:
            return lcr_;
        case mcr:
            return mcr_;
        case lsr: {
            const std::uint8_t value =
                stuck_ == StuckCause::data_ready ? (lsr_ | lsr_bits::dr) : lsr_;
            lsr_ &= static_cast<std::uint8_t>(~lsr_bits::error_bits);
            update_irq();
            return value;
        }
        case msr: {
            const std::uint8_t value = msr_delta_ | input_lines();
            msr_delta_ = 0;
            update_irq();
            return value;
        }
        default:
            return scr_;
    }
}

void Uart8250::write(std::uint8_t offset, std::uint8_t value) {
    const bool dlab = lcr_ & lcr_bits::dlab;
    switch (offset & offset_mask) {
        case thr:
            if (dlab) {
                divisor_ = static_cast<std::uint16_t>((divisor_ & ~low_byte) | value);
                format_pending_ = true;
            } else {
                write_thr(value);
            }
            return;
        case ier:
            if (dlab) {
                divisor_ = static_cast<std::uint16_t>((divisor_ & low_byte) | (value << byte_bits));
                format_pending_ = true;
            } else {
                write_ier(value);
            }
            return;
        case lcr:
            write_lcr(value);
            return;
        case mcr:
            write_mcr(value);
            return;
        case scr:
            scr_ = value;
            return;
        default:
            // IIR has no write side on the 8250 (no FIFO control); LSR and MSR writes are
            // the factory's test access and change nothing here.
            return;
    }
}

std::uint8_t Uart8250::cause() const {
    if (stuck_ != StuckCause::none) {
        return stuck_iir[static_cast<std::size_t>(stuck_)];
    }
    if ((lsr_ & lsr_bits::error_bits) && (ier_ & ier_bits::rlsi)) {
        return iir_bits::rlsi;
    }
    if ((lsr_ & lsr_bits::dr) && (ier_ & ier_bits::rdi)) {
        return iir_bits::rdi;
    }
    if (thre_pending_ && (ier_ & ier_bits::thri)) {
        return iir_bits::thri;
    }
    if ((msr_delta_ & msr_bits::any_delta) && (ier_ & ier_bits::msi)) {
        return iir_bits::msi;
    }
    return iir_bits::no_int;
}

std::uint8_t Uart8250::read_iir() {
    const std::uint8_t value = cause();
    // The one cause that a read of IIR clears: the program has now seen the empty THR.
    if (value == iir_bits::thri) {
        thre_pending_ = false;
        update_irq();
    }
    return value;
}

void Uart8250::write_thr(std::uint8_t value) {
    thre_pending_ = false;
    if (shifting_) {
        thr_ = value;  // a byte still unsent in THR is overwritten, as on the chip
        lsr_ &= static_cast<std::uint8_t>(~lsr_bits::thre);
    } else {
        start_shift(value);
    }
    update_irq();
}

void Uart8250::write_ier(std::uint8_t value) {
    const bool was_enabled = ier_ & ier_bits::thri;
    ier_ = value & ier_bits::all;
    const bool enabled = ier_ & ier_bits::thri;
    if (!enabled) {
        thre_pending_ = false;
    } else if (!was_enabled && (lsr_ & lsr_bits::thre)) {
        thre_pending_ = true;
    }
    update_irq();
}

void Uart8250::write_lcr(std::uint8_t value) {
    const std::uint8_t format_bits = static_cast<std::uint8_t>(~(lcr_bits::dlab | lcr_bits::sbc));
    if ((lcr_ ^ value) & format_bits) {
        format_pending_ = true;
    }
    lcr_ = value;
    // The line hears of a new speed or format once the program closes the latch, so that a
    // real device is never set to a half-written divisor or to the word length that a bare
    // "LCR = DLAB" write implies on the way.
    if (format_pending_ && !(lcr_ & lcr_bits::dlab)) {
        format_pending_ = false;
        format_changed();
    }
}

void Uart8250::write_mcr(std::uint8_t value) {
    const std::uint8_t before = input_lines();
    mcr_ = value & mcr_bits::writable;
    inputs_changed(before);
    outputs_changed();
    update_irq();
}

void Uart8250::set_stuck_cause(StuckCause cause) {
    stuck_ = cause;
    update_irq();
}

// --- Interrupt line ---

bool Uart8250::intr() const {
    return cause() != iir_bits::no_int;
}

bool Uart8250::irq_level() const {
    // The gate first: with OUT2 off (the port closed) no cause needs working out.
    return (mcr_ & mcr_bits::out2) && !loopback() && intr();
}

void Uart8250::update_irq() {
    const bool level = irq_level();
    if (level == irq_reported_) {
        return;
    }
    irq_reported_ = level;
    if (irq_.function != nullptr) {
        irq_.function(irq_.context, level);
    }
}

// --- Timing ---

base::LineFormat Uart8250::format() const {
    base::LineFormat f{};
    const std::uint32_t divisor = divisor_ == 0 ? largest_divisor : divisor_;
    f.bits_per_second = divisor_base / divisor;
    f.data_bits = static_cast<std::uint8_t>(5 + (lcr_ & lcr_bits::wlen_mask));
    if (!(lcr_ & lcr_bits::parity)) {
        f.parity = 'N';
    } else if (lcr_ & lcr_bits::spar) {
        f.parity = (lcr_ & lcr_bits::epar) ? 'S' : 'M';  // stick parity: EPS picks 0 or 1
    } else {
        f.parity = (lcr_ & lcr_bits::epar) ? 'E' : 'O';
    }
    f.stop_bits = (lcr_ & lcr_bits::stop) ? 2 : 1;
    return f;
}

base::Nanos Uart8250::character_time() const {
    // Every byte on the wire asks; it is worked out again only when the divisor or the line
    // control register changed.
    if (timed_.time < 0 || timed_.divisor != divisor_ || timed_.lcr != lcr_) {
        // From the divisor itself: the rate in whole bits per second is rounded.
        const std::uint32_t divisor = divisor_ == 0 ? largest_divisor : divisor_;
        timed_ = Timed{divisor_, lcr_, base::character_time(format(), divisor_base, divisor)};
    }
    return timed_.time;
}

void Uart8250::format_changed() {
    if (backend_ != nullptr) {
        backend_->set_format(format());
    }
}

// --- Transmitter ---

void Uart8250::start_shift(std::uint8_t byte) {
    shifting_ = true;
    shift_byte_ = byte;
    lsr_ = static_cast<std::uint8_t>((lsr_ | lsr_bits::thre) & ~lsr_bits::temt);
    thre_pending_ = true;  // THR has emptied into the shifter
    schedule_step(character_time(), &Uart8250::shift_done);
}

void Uart8250::shift_done() {
    if (hand_over_shifted()) {
        shifter_free();
    } else {
        shifted_waiting_ = true;
        schedule_step(character_time(), &Uart8250::retry_transmit);
    }
}

void Uart8250::retry_transmit() {
    if (!shifted_waiting_) {
        return;  // poll() delivered it meanwhile
    }
    if (hand_over_shifted()) {
        shifter_free();
    } else {
        schedule_step(character_time(), &Uart8250::retry_transmit);
    }
}

void Uart8250::poll() {
    if (shifted_waiting_ && hand_over_shifted()) {
        shifter_free();
    }
}

bool Uart8250::hand_over_shifted() {
    if (loopback()) {
        land(shift_byte_);
        return true;
    }
    return backend_ == nullptr || backend_->transmit(shift_byte_);
}

void Uart8250::shifter_free() {
    shifted_waiting_ = false;
    shifting_ = false;
    if (!(lsr_ & lsr_bits::thre)) {
        start_shift(thr_);
    } else {
        lsr_ |= lsr_bits::temt;
    }
    update_irq();
}

// --- Receiver ---

std::size_t Uart8250::receive_room() const {
    if (clock_.mode() != base::ClockMode::real_time) {
        return unlimited_room;
    }
    return rx_queue_.size() < rx_queue_limit ? rx_queue_limit - rx_queue_.size() : 0;
}

void Uart8250::line_receive(std::uint8_t byte) {
    if (receive_room() == 0) {
        ++overruns_;
        return;
    }
    rx_queue_.push_back(byte);
    if (!receiving_) {
        schedule_receive();
    }
}

void Uart8250::schedule_receive() {
    receiving_ = true;
    schedule_step(character_time(), &Uart8250::receive_next);
}

std::uint8_t Uart8250::take_received_byte() {
    const std::uint8_t byte = rbr_;
    lsr_ &= static_cast<std::uint8_t>(~lsr_bits::dr);
    if (rx_held_) {
        rx_held_ = false;
        receive_next();
    } else {
        update_irq();
    }
    return byte;
}

void Uart8250::receive_next() {
    receiving_ = false;
    if (rx_queue_.empty()) {
        return;
    }
    // On the real clock a byte that finds the previous one unread waits for the read: the host
    // process, not a slow interrupt handler, is what fell behind, and on a PC the serial
    // interrupt would long since have taken the byte.
    if (clock_.mode() == base::ClockMode::real_time && (lsr_ & lsr_bits::dr) && !loopback()) {
        rx_held_ = true;
        return;
    }
    const std::uint8_t byte = rx_queue_.front();
    rx_queue_.pop_front();
    // In loopback the receiver listens to the transmitter only; the line's byte is lost.
    if (!loopback()) {
        land(byte);
    }
    if (!rx_queue_.empty()) {
        schedule_receive();
    }
}

void Uart8250::land(std::uint8_t byte) {
    if (lsr_ & lsr_bits::dr) {
        lsr_ |= lsr_bits::oe;
    }
    rbr_ = byte;
    lsr_ |= lsr_bits::dr;
    update_irq();
}

// --- Modem lines ---

bool Uart8250::loopback() const {
    return mcr_ & mcr_bits::loop;
}

std::uint8_t Uart8250::input_lines() const {
    if (!loopback()) {
        return line_inputs_;
    }
    std::uint8_t lines = 0;
    for (const Wire& wire : loopback_wiring) {
        if (mcr_ & wire.from) {
            lines |= wire.to;
        }
    }
    return lines;
}

std::uint8_t Uart8250::output_lines() const {
    return loopback() ? 0 : static_cast<std::uint8_t>(mcr_ & control_lines);
}

void Uart8250::line_status(std::uint8_t msr_lines) {
    const std::uint8_t before = input_lines();
    line_inputs_ = msr_lines & msr_bits::lines;
    inputs_changed(before);
}

void Uart8250::inputs_changed(std::uint8_t before) {
    const std::uint8_t after = input_lines();
    const std::uint8_t changed = before ^ after;
    for (const Wire& wire : delta_bits) {
        if (changed & wire.from) {
            msr_delta_ |= wire.to;
        }
    }
    // RI's delta marks only its trailing edge, the end of a ring.
    if ((before & msr_bits::ri) && !(after & msr_bits::ri)) {
        msr_delta_ |= msr_bits::teri;
    }
    update_irq();
}

void Uart8250::outputs_changed() {
    const std::uint8_t lines = output_lines();
    if (lines == line_outputs_) {
        return;
    }
    line_outputs_ = lines;
    if (backend_ != nullptr) {
        backend_->set_control(lines);
    }
}

}  // namespace pc
