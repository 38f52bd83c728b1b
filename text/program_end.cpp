// Ending the program: exit procedures, closing the text streams, the run-time error report
// and the Ctrl-Break handler.
#include "text/program_end.h"

#include "platform/dos.h"
#include "platform/outcome.h"
#include "platform/service_numbers.h"
#include "text/text_stream.h"

namespace {

constexpr uint8_t max_exit_procs = 8;

ExitProc exit_procs[max_exit_procs];
uint8_t exit_proc_count = 0;

// Runs the exit procedures, last added first. Each is taken off the list before it runs, so
// one that ends the program again does not run a second time.
void run_exit_procs() {
    while (exit_proc_count > 0) {
        const ExitProc proc = exit_procs[--exit_proc_count];
        proc();
    }
}

void finish() {
    run_exit_procs();
    text_shutdown();
}

void put_char(char ch) {
    platform::dos_direct_console_output(static_cast<uint8_t>(ch));
}

void put_text(const char* text) {
    while (*text != '\0') {
        put_char(*text++);
    }
}

// Four upper-case hexadecimal digits, the most significant first.
void put_hex4(uint16_t value) {
    constexpr char digits[] = "0123456789ABCDEF";
    constexpr int value_bits = 16;
    constexpr int bits_per_digit = 4;
    constexpr uint16_t digit_mask = (1U << bits_per_digit) - 1;
    for (int shift = value_bits - bits_per_digit; shift >= 0; shift -= bits_per_digit) {
        put_char(digits[(value >> shift) & digit_mask]);
    }
}

// Three decimal digits with leading zeros.
void put_decimal3(uint16_t value) {
    constexpr uint16_t base = 10;
    for (uint16_t place = base * base; place > 0; place /= base) {
        put_char(static_cast<char>('0' + value / place % base));
    }
}

void break_handler() {
    platform::note_ending(platform::Ending::ctrl_break);
    halt(dos::ctrl_break_exit_code);
}

}  // namespace

bool add_exit_proc(ExitProc proc) {
    for (uint8_t i = 0; i < exit_proc_count; ++i) {
        if (exit_procs[i] == proc) {
            return true;
        }
    }
    if (proc == nullptr || exit_proc_count >= max_exit_procs) {
        return false;
    }
    exit_procs[exit_proc_count++] = proc;
    return true;
}

void halt(uint8_t exit_code) {
    finish();
    platform::dos_terminate(exit_code);
}

void run_error(uint16_t code, FarPtr place) {
    platform::note_ending(platform::Ending::runtime_error);
    finish();
    put_text("Runtime error ");
    put_decimal3(code);
    put_text(" at ");
    put_hex4(place.segment);
    put_char(':');
    put_hex4(place.offset);
    put_text(".\r\n");
    platform::dos_terminate(static_cast<uint8_t>(code));
}

void install_break_handler() {
    platform::dos_set_break_handler(break_handler);
}
