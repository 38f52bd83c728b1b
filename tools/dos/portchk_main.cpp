// PORTCHK.COM FILE [LABEL]: appends one line to FILE with what the serial driver changes and
// must put back: the vectors of IRQ 4 and IRQ 3, IER, LCR and MCR of COM1 and COM2, and the
// 8259 mask register. Reading these registers changes nothing in the UART.
//   LABEL V0C=ssss:oooo V0B=ssss:oooo COM1=ier,lcr,mcr COM2=ier,lcr,mcr PIC=mask
#include "platform/dos.h"
#include "platform/hardware.h"
#include "platform/pic_regs.h"
#include "platform/program_entry.h"
#include "platform/uart_regs.h"
#include "tools/dos/dos_file.h"

namespace {

void add_vector(tool::Line& line, uint8_t irq) {
    const uint8_t vector = pic::irq_vector(irq);
    const FarPtr handler = platform::dos_get_vector(vector);
    line.text(" V");
    line.hex(vector, 2);
    line.text("=");
    line.hex(handler.segment, 4);
    line.text(":");
    line.hex(handler.offset, 4);
}

void add_uart(tool::Line& line, const char* name, uint16_t base) {
    line.text(" ");
    line.text(name);
    line.text("=");
    line.hex(platform::port_in(static_cast<uint16_t>(base + uart::ier)), 2);
    line.text(",");
    line.hex(platform::port_in(static_cast<uint16_t>(base + uart::lcr)), 2);
    line.text(",");
    line.hex(platform::port_in(static_cast<uint16_t>(base + uart::mcr)), 2);
}

}  // namespace

void program_main() {
    tool::Report report;
    tool::take_report_words(1, report);
    tool::Line line;
    const uint16_t handle = tool::open_report(report, line);
    add_vector(line, uart::com1.irq);
    add_vector(line, uart::com2.irq);
    add_uart(line, "COM1", uart::com1.base);
    add_uart(line, "COM2", uart::com2.base);
    line.text(" PIC=");
    line.hex(platform::port_in(pic::mask_port), 2);
    line.write(handle);
    tool::file_close(handle);
    tool::finish(0);
}
