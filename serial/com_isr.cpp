// The interrupt half of the driver: the handler, the steps that move one byte between the
// UART and a ring, XOFF and CTS flow control, the abort byte, and the kick that restarts an
// idle transmitter.
#include "door/door.h"
#include "platform/control_chars.h"
#include "platform/hardware.h"
#include "platform/pic_regs.h"
#include "platform/serial_report.h"
#include "platform/uart_regs.h"
#include "serial/com.h"
#include "serial/com_ring.h"

namespace {

constexpr uint16_t abort_countdown = 2000;

// True while the handler runs, or while the main program holds interrupts off around a kick.
// Kicks made in that state must neither disable nor (worse) re-enable interrupts.
bool com_exclusive = false;

uint8_t read_reg(uint8_t offset) {
    return platform::port_in(com_base + offset);
}

bool lsr_has(uint8_t bits) {
    return (read_reg(uart::lsr) & bits) != 0;
}

bool may_send() {
    if (com_tx_ring.count == 0 || com_xoff_received) {
        return false;
    }
    return !com_cts_handshake || (read_reg(uart::msr) & uart::msr_bits::cts) != 0;
}

void kick_steps() {
    if (com_tx_ring.count == 0 || com_local) {
        return;
    }
    if (com_xoff_received) {
        // A byte waiting in the UART ends the pause; com_rx_step then restarts the sender.
        com_rx_step();
        return;
    }
    if (lsr_has(uart::lsr_bits::thre) || !com_tx_busy) {
        com_tx_step();
    }
}

// A byte read from RBR: the bytes with a meaning of their own act and stay out of the ring;
// any other is stored while there is room. Made in place in the handler's loop.
[[gnu::always_inline]] inline void receive(uint8_t byte) {
    if (com_xoff_received) {
        // Any byte ends the pause, and is consumed by doing so.
        com_resume_output();
        return;
    }
    if (byte == com_xoff_char) {
        com_xoff_received = true;
        return;
    }
    if (byte == com_abort_char) {
        com_abort_output();
        return;
    }
    // 0E3h is kept out of the ring so that com_read_char can use it to report carrier loss.
    if (byte == com_carrier_lost) {
        return;
    }
    if (com_rx_ring.count >= com_ring_size) {
        platform::note_ring_full(byte);
        return;
    }
    com_ring_store(com_rx_ring, byte);
}

// The causes other than received data.
void serve_other_cause(uint8_t cause) {
    if (cause == uart::iir_bits::thri) {
        // Reading IIR while it reports an empty holding register has already cleared that
        // cause in the 8250.
        com_tx_step();
    } else if (cause == uart::iir_bits::rlsi) {
        // Line and modem status causes are never enabled, yet a UART left half-programmed
        // by another program, or a clone that ignores IER, may report them: the read that
        // clears each is made so that the loop is not held by a cause nobody serves.
        read_reg(uart::lsr);
    } else {
        read_reg(uart::msr);
    }
}

}  // namespace

// Received data, the cause that comes once a byte, is served first and at once: IIR reports it
// only while RBR holds a byte, so no LSR read comes before the RBR read.
void com_isr() {
    const bool was_exclusive = com_exclusive;
    com_exclusive = true;
    // IIR is read only when its cause will be served: the read clears a pending THRE.
    for (uint8_t pass = 0; pass < com_isr_pass_limit; ++pass) {
        const uint8_t iir = read_reg(uart::iir);
        if ((iir & uart::iir_bits::no_int) != 0) {
            break;
        }
        const uint8_t cause = iir & uart::iir_bits::id_mask;
        if (cause == uart::iir_bits::rdi) {
            receive(read_reg(uart::rbr));
        } else {
            serve_other_cause(cause);
        }
    }
    com_exclusive = was_exclusive;
    platform::port_out(pic::command_port, pic::eoi);
}

void com_tx_step() {
    if (com_tx_guard) {
        return;
    }
    com_tx_guard = true;
    if (lsr_has(uart::lsr_bits::thre)) {
        com_tx_busy = may_send();
        if (com_tx_busy) {
            const uint8_t byte = com_ring_take(com_tx_ring);
            platform::port_out(com_base + uart::thr, byte);
        }
    }
    com_tx_guard = false;
}

void com_rx_step() {
    if (lsr_has(uart::lsr_bits::dr)) {
        receive(read_reg(uart::rbr));
    }
}

void com_abort_output() {
    // A byte already in the holding register still goes out; only the queue is dropped.
    com_ring_reset(com_tx_ring);
    door.abort_count = abort_countdown;
    door.stacked_keys.length = 1;
    door.stacked_keys.chars[0] = static_cast<char>(ascii::cr);
}

void com_resume_output() {
    com_xoff_received = false;
    com_kick();
}

// From the main program the steps run with interrupts off, so the handler never runs in the
// middle of a take from the transmit ring or a read of the receive register, and each ring's
// count always matches its indices.
void com_kick() {
    if (com_exclusive) {
        kick_steps();
        return;
    }
    // With nothing queued the steps would return at once: the drain loops that kick before
    // every byte they take skip them. Interrupts end up enabled, as after every kick.
    if (com_tx_ring.count == 0) {
        platform::interrupts_enable();
        return;
    }
    platform::interrupts_disable();
    com_exclusive = true;
    kick_steps();
    com_exclusive = false;
    platform::interrupts_enable();
}
