// Opening and closing the port: the handler into the vector, the UART's interrupts and the
// port's line at the 8259, and everything put back as it was found.
#include "platform/dos.h"
#include "platform/hardware.h"
#include "platform/pic_regs.h"
#include "platform/uart_regs.h"
#include "serial/com.h"
#include "serial/com_ring.h"
#include "text/program_end.h"

namespace {

constexpr uint8_t ier_enabled = uart::ier_bits::rdi | uart::ier_bits::thri;

// Set while the saved copies of LCR, MCR, IER and the mask register hold what com_open found.
// An ending that comes after the vector was saved but before the registers were (Ctrl-Break
// noticed during the DOS call that sets the vector) must not write those copies back.
bool registers_saved = false;

uint8_t read_reg(uint8_t offset) {
    return platform::port_in(com_base + offset);
}
void write_reg(uint8_t offset, uint8_t value) {
    platform::port_out(com_base + offset, value);
}

// -1 stands for COM1 as well (see com_select_port).
bool is_table_index(int16_t index) {
    return index >= -1 && index < uart::com_port_count;
}

// Runs on every way out of the program (halt, a run-time error report, Ctrl-Break); it does
// nothing when the port was closed in the orderly way. Caught half-way through com_open, it
// puts back the vector alone, as nothing else has been changed yet.
void restore_port_at_exit() {
    if (!com_saved_vector.is_nil() && !registers_saved) {
        platform::dos_set_vector(static_cast<uint8_t>(com_vector), com_saved_vector);
        com_saved_vector = nil_far_ptr;
        return;
    }
    com_close();
}

void save_registers() {
    com_saved_lcr = read_reg(uart::lcr);
    com_saved_mcr = read_reg(uart::mcr);
    com_saved_ier = read_reg(uart::ier);
    com_saved_pic_mask = platform::port_in(pic::mask_port);
}

void enable_port_interrupts() {
    write_reg(uart::mcr, read_reg(uart::mcr) | uart::mcr_bits::out2);
    write_reg(uart::ier, ier_enabled);
    const uint8_t mask = platform::port_in(pic::mask_port);
    platform::port_out(pic::mask_port, static_cast<uint8_t>(mask & ~com_irq_mask));
}

void restore_registers() {
    write_reg(uart::lcr, static_cast<uint8_t>(com_saved_lcr));
    write_reg(uart::mcr, static_cast<uint8_t>(com_saved_mcr));
    write_reg(uart::ier, static_cast<uint8_t>(com_saved_ier));
    // Only the port's own bit goes back; other bits may have changed while the port was open.
    const uint8_t mask = platform::port_in(pic::mask_port);
    platform::port_out(pic::mask_port, static_cast<uint8_t>((com_saved_pic_mask & com_irq_mask) |
                                                            (mask & ~com_irq_mask)));
}

}  // namespace

void com_open(int16_t index) {
    // An index outside the port table would reach a vector and ports of no UART.
    if (!is_table_index(index)) {
        return;
    }
    // Opening again would save the driver's own handler and settings as the state to put
    // back, so the open port is closed first.
    if (!com_saved_vector.is_nil()) {
        com_close();
    }
    // Registered on every open, so that a program run again in the same process (the software
    // PC's tests) is covered as well as the first; the list keeps one entry.
    add_exit_proc(restore_port_at_exit);
    com_select_port(index);
    const uint8_t vector = static_cast<uint8_t>(com_vector);
    com_saved_vector = platform::dos_get_vector(vector);
    platform::dos_set_vector(vector, platform::hardware_interrupt_entry(com_isr));

    platform::interrupts_disable();
    save_registers();
    registers_saved = true;
    enable_port_interrupts();
    platform::interrupts_enable();

    // A byte that arrived since the interrupts went live is dropped with the reset.
    platform::interrupts_disable();
    com_ring_reset(com_rx_ring);
    platform::interrupts_enable();
}

void com_close() {
    if (com_base == com_no_port) {
        return;
    }
    if (com_saved_vector.is_nil()) {
        return;
    }
    com_flush();
    platform::interrupts_disable();
    platform::dos_set_vector(static_cast<uint8_t>(com_vector), com_saved_vector);
    restore_registers();
    registers_saved = false;
    platform::interrupts_enable();
    com_saved_vector = nil_far_ptr;
}
