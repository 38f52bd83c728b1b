// The driver's state, its start-up, the choice of a port, and DTR and RTS.
#include "platform/hardware.h"
#include "platform/pic_regs.h"
#include "platform/uart_regs.h"
#include "serial/com.h"
#include "serial/com_ring.h"

uint16_t com_base = com_no_port;
FarPtr com_saved_vector = nil_far_ptr;
uint8_t com_xoff_char = com_default_xoff;
bool com_cts_handshake = false;
bool com_strip_parity = false;
bool com_local = true;
bool com_tx_guard = false;

uint16_t com_vector;
uint16_t com_irq_mask;
uint16_t com_saved_lcr;
uint16_t com_saved_ier;
uint16_t com_saved_mcr;
uint16_t com_saved_pic_mask;
bool com_tx_busy;
bool com_xoff_received;
com_ring com_rx_ring;
com_ring com_tx_ring;

namespace {

// Zero indices, count and every slot.
void clear_ring(com_ring& ring) {
    ring = com_ring{};
}

// Index -1 also means COM1: the caller passes an argument's digit minus '1', and "0" is
// accepted for the first port. Any other index outside the table selects nothing.
const uart::ComPort* port_for_index(int16_t index) {
    if (index == -1) {
        return &uart::com_ports[0];
    }
    if (index >= 0 && index < uart::com_port_count) {
        return &uart::com_ports[index];
    }
    return nullptr;
}

void write_mcr(uint8_t value) {
    platform::port_out(com_base + uart::mcr, value);
}
uint8_t read_mcr() {
    return platform::port_in(com_base + uart::mcr);
}

}  // namespace

void com_init() {
    clear_ring(com_rx_ring);
    clear_ring(com_tx_ring);
}

void com_select_port(int16_t index) {
    com_tx_busy = false;
    com_xoff_received = false;
    const uart::ComPort* port = port_for_index(index);
    if (port != nullptr) {
        com_base = port->base;
        com_vector = pic::irq_vector(port->irq);
        com_irq_mask = pic::irq_bit(port->irq);
    }
    com_ring_reset(com_rx_ring);
    com_ring_reset(com_tx_ring);
    com_raise_dtr();
}

// DTR and RTS are left alone in local mode, and before any port was selected, since there is
// then no UART to address.
void com_drop_dtr() {
    if (com_local || com_base == com_no_port) {
        return;
    }
    write_mcr(static_cast<uint8_t>(read_mcr() & ~uart::mcr_bits::dtr));
}

void com_raise_dtr() {
    if (com_local || com_base == com_no_port) {
        return;
    }
    write_mcr(read_mcr() | uart::mcr_bits::dtr | uart::mcr_bits::rts);
}
