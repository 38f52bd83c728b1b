// Records on QEMU's debug console.
#include "tools/minidos/debug_console.h"

#include "platform/bios.h"
#include "platform/hardware.h"
#include "platform/service_numbers.h"
#include "tools/minidos/facts.h"
#include "tools/minidos/far_memory.h"

namespace minidos {

namespace {

constexpr uint32_t decimal_base = 10;
constexpr uint8_t hex_digit_bits = 4;
constexpr uint8_t hex_digit_mask = 0x0F;
// Signed so that the loop in debug_hex can end: the shift runs 12, 8, 4, 0 and then -4, which an
// unsigned type could not hold.
constexpr int8_t word_top_digit_shift = 12;  // of the four hex digits of a word, the first

void debug_byte(uint8_t byte) {
    platform::port_out(debug_console_port, byte);
}

}  // namespace

void debug_text(const char* text) {
    while (*text != '\0') {
        debug_byte(static_cast<uint8_t>(*text++));
    }
}

// Division yields the lowest digit first, so the digits are collected backwards and sent from the
// end: 305 is stored as 5, 0, 3 and goes out as "305". The buffer just fits the ten digits of the
// largest value, and no NUL is kept.
void debug_decimal(uint32_t value) {
    char reversed[10];  // 4294967295
    uint8_t count = 0;
    // The test comes after the first digit, so 0 is sent as "0" and not as an empty field.
    do {
        reversed[count++] = static_cast<char>('0' + value % decimal_base);
        value /= decimal_base;
    } while (value != 0);
    while (count > 0) {
        debug_byte(static_cast<uint8_t>(reversed[--count]));
    }
}

void debug_hex(uint16_t value) {
    constexpr char digits[] = "0123456789ABCDEF";
    for (int8_t shift = word_top_digit_shift; shift >= 0; shift -= hex_digit_bits) {
        debug_byte(static_cast<uint8_t>(digits[(value >> shift) & hex_digit_mask]));
    }
}

void debug_end_line() {
    debug_byte('\n');
}

// Sends the bytes raw, with no line end after them, so a reader has to rely on the count in the
// header before them. The offset wraps within the segment.
void debug_far_bytes(uint16_t segment, uint16_t offset, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        debug_byte(dos::far_read_byte(segment, static_cast<uint16_t>(offset + i)));
    }
}

void record_run(uint16_t command, const char* line) {
    debug_text("#RUN ");
    debug_decimal(command);
    debug_text(" ");
    debug_text(line);
    debug_end_line();
}

void record_create(const char* name) {
    debug_text("#CREATE ");
    debug_text(name);
    debug_end_line();
}

void record_write(const char* name, uint32_t position, uint16_t count) {
    debug_text("#WRITE ");
    debug_text(name);
    debug_text(" ");
    debug_decimal(position);
    debug_text(" ");
    debug_decimal(count);
    debug_end_line();
}

void record_exit(uint16_t command, uint8_t code) {
    debug_text("#EXIT ");
    debug_decimal(command);
    debug_text(" ");
    debug_decimal(code);
    debug_end_line();
}

void record_screen(uint16_t command) {
    debug_text("#SCREEN ");
    debug_decimal(command);
    debug_end_line();
    // The cell offset runs on from row to row, 2 bytes a cell, so row 1 starts at 160. Only the
    // character byte is sent, and trailing blanks stay, which keeps each line at 80 characters.
    uint16_t cell = 0;
    for (uint8_t row = 0; row < bios::text_rows; ++row) {
        for (uint8_t column = 0; column < bios::text_columns; ++column) {
            debug_byte(dos::far_read_byte(text_screen_segment, cell));
            cell = static_cast<uint16_t>(cell + text_attribute_bytes);
        }
        debug_end_line();
    }
    uint8_t row = 0;
    uint8_t column = 0;
    platform::bios_read_cursor(bios::default_page, row, column);
    debug_text("#CURSOR ");
    debug_decimal(row);
    debug_text(" ");
    debug_decimal(column);
    debug_end_line();
}

void record_unknown(uint16_t ax) {
    debug_text("#UNKNOWN ");
    debug_hex(ax);
    debug_end_line();
}

// The two parts are joined without a separator, so a blank between them has to be part of one of
// the strings.
void record_error(const char* text, const char* detail) {
    debug_text("#ERROR ");
    debug_text(text);
    debug_text(detail);
    debug_end_line();
}

void end_machine(uint8_t status) {
    // The record has to go out before the port write below, which can end the machine at once.
    if (status == exit_run_list_done) {
        debug_text("#DONE");
        debug_end_line();
    }
    platform::port_out(debug_exit_port, status);
    // Without isa-debug-exit the machine stops here.
    for (;;) {
        // An NMI can wake the processor from hlt even with interrupts off, hence the loop around
        // it.
        asm volatile("cli\n\thlt");
    }
}

}  // namespace minidos
