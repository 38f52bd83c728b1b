// The driver's operations for the main program: queue a string, wait for room, drain the
// transmit ring, ask for and take received bytes.
#include "platform/hardware.h"
#include "platform/uart_regs.h"
#include "serial/com.h"
#include "serial/com_ring.h"
#include "timeutil/clock.h"
#include "timeutil/multitasker.h"

namespace {

constexpr int16_t send_threshold = 2700;
constexpr int16_t room_target = 2400;
constexpr int32_t stall_limit_ms = 100;
constexpr uint8_t parity_bit = 0x80;  // bit 7 of a received byte under 7-bit formats

bool carrier_present() {
    return (platform::port_in(com_base + uart::msr) & uart::msr_bits::dcd) != 0;
}

// Tracks the transmit count while a loop waits on it; the wait has stalled when the count
// has not dropped for more than stall_limit_ms. Elapsed time is taken across midnight.
struct StallWatch {
    int16_t last_count;
    int32_t last_progress;

    StallWatch() : last_count(com_tx_ring.count), last_progress(ms_of_day()) {}

    void note_progress() {
        if (com_tx_ring.count < last_count) {
            last_count = com_tx_ring.count;
            last_progress = ms_of_day();
        }
    }

    bool stalled() const { return ms_elapsed(last_progress, ms_of_day()) > stall_limit_ms; }
};

// Takes the next byte from a ring that holds one.
[[gnu::always_inline]] inline uint8_t take_received() {
    platform::interrupts_disable();
    uint8_t byte = com_ring_take(com_rx_ring);
    platform::interrupts_enable();
    if (com_strip_parity) {
        byte &= static_cast<uint8_t>(~parity_bit);
    }
    return byte;
}

}  // namespace

bool com_char_ready() {
    com_kick();
    return com_rx_ring.count > 0;
}

uint8_t com_read_char() {
    while (!com_char_ready()) {
        give_up_time();
        if (!carrier_present()) {
            com_resume_output();
            return com_carrier_lost;
        }
        platform::cpu_idle();
    }
    return take_received();
}

int16_t com_take_char() {
    // com_kick's own first look, made here, as the drain calls this once a byte with nothing
    // queued (and never from the handler or a kick, where com_kick would leave the interrupt
    // flag alone).
    if (com_tx_ring.count != 0) {
        com_kick();
    } else {
        platform::interrupts_enable();
    }
    return com_rx_ring.count > 0 ? int16_t{take_received()} : com_nothing_received;
}

// Waits until no more than room_target bytes are queued. The transmitter is kicked on every
// pass, since a step that the handler lost to com_tx_guard, or CTS coming back, restarts
// nothing by itself; and the wait gives up once the ring has not drained for more than the
// stall limit, so a line that takes nothing cannot hold the program for ever.
void com_wait_room() {
    platform::interrupts_enable();
    com_kick();
    StallWatch watch;
    while (com_tx_ring.count > room_target) {
        give_up_time();
        watch.note_progress();
        if (watch.stalled()) {
            return;
        }
        com_kick();
    }
}

// The text is read in place: nothing that runs while it is queued (the handler) writes to
// the strings the program sends.
void com_send(const String255& text) {
    if (com_tx_ring.count > send_threshold) {
        com_wait_room();
    }
    for (uint8_t i = 0; i < text.length; ++i) {
        platform::interrupts_disable();
        // Only after a stalled com_wait_room can the ring be this full; the bytes that do
        // not fit are dropped rather than overwrite queued ones.
        if (com_tx_ring.count < com_ring_size) {
            com_ring_store(com_tx_ring, static_cast<uint8_t>(text.chars[i]));
        }
        platform::interrupts_enable();
    }
    com_kick();
}

void com_flush() {
    if (com_tx_ring.count == 0) {
        return;
    }
    StallWatch watch;
    for (;;) {
        give_up_time();
        watch.note_progress();
        com_kick();
        if (!carrier_present()) {
            com_resume_output();
        }
        if (com_tx_ring.count == 0 && !com_tx_busy) {
            return;
        }
        if (watch.stalled()) {
            return;
        }
    }
}
