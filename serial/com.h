// The serial port driver: one interrupt-driven 8250 port at a time (COM1 or COM2) with a
// receive ring and a transmit ring of 3000 bytes each, XOFF and optional CTS flow control,
// and DTR and RTS control.
#pragma once

#include <stdint.h>

#include "platform/control_chars.h"
#include "platform/far_ptr.h"
#include "text/bounded_string.h"

constexpr int16_t com_ring_size = 3000;

// Ring indices count from 1 to com_ring_size; head == tail both when empty and when full,
// and count tells the two apart.
struct com_ring {
    int16_t head;   // slot in which the next byte is stored
    int16_t tail;   // slot of the next byte to take out
    int16_t count;  // bytes held
    uint8_t buffer[com_ring_size];
};

constexpr uint16_t com_no_port = 0xFFFF;
constexpr uint8_t com_carrier_lost = 0xE3;        // com_read_char's answer on carrier loss
constexpr int16_t com_nothing_received = -1;      // com_take_char's answer on an empty ring
constexpr uint8_t com_abort_char = ascii::vt;     // received: abort queued output
constexpr uint8_t com_default_xoff = ascii::dc3;  // com_xoff_char at load

// The most causes com_isr serves in one interrupt. Without a FIFO the 8250 holds one
// received byte and raises THRE at most twice (holding register, then shifter), so a healthy
// port needs a handful of passes; 32 also covers a 16550 whose 16-byte FIFO were enabled,
// with its transmit passes, at 115200 bps. A port whose IIR never clears (a faulty card, or
// whatever answers at that address) costs these passes and no more: the handler then ends
// the interrupt and the main program runs on.
constexpr uint8_t com_isr_pass_limit = 32;

// Settings and state with a value at program load.
extern uint16_t com_base;
extern FarPtr com_saved_vector;
extern uint8_t com_xoff_char;
extern bool com_cts_handshake;
extern bool com_strip_parity;
extern bool com_local;
extern bool com_tx_guard;

// State set before it is used.
extern uint16_t com_vector;
extern uint16_t com_irq_mask;
extern uint16_t com_saved_lcr;
extern uint16_t com_saved_ier;
extern uint16_t com_saved_mcr;
extern uint16_t com_saved_pic_mask;
extern bool com_tx_busy;
extern bool com_xoff_received;
extern com_ring com_rx_ring;
extern com_ring com_tx_ring;

// Driver state and port control.
void com_init();
void com_select_port(int16_t index);
void com_drop_dtr();
void com_raise_dtr();

// Interrupt service and rings.
void com_isr();
void com_tx_step();
void com_rx_step();
void com_abort_output();
void com_resume_output();
void com_kick();

// Transmit and receive operations.
bool com_char_ready();
uint8_t com_read_char();
// com_char_ready and, when it says yes, com_read_char, with one look at the receive ring: the
// byte taken, or com_nothing_received. For loops that drain the ring a byte at a time.
int16_t com_take_char();
void com_wait_room();
void com_send(const String255& text);
void com_flush();

// Opening and closing the port.
void com_open(int16_t index);
void com_close();
