// The kernel's main routine: the run list RUNLIST.TXT on the floppy, one command a line,
// run in order the way DOS's shell would run a batch file, with the results on the debug
// console. A line is
//   PROGRAM [ARGUMENTS] [> FILE]   runs PROGRAM.COM with the arguments as its command tail
//                                  and its standard output on FILE, or on the console
//   MODE COMn:SPEED,P,D,S          sets a serial port's speed and format, as DOS's MODE:
//                                  P parity N, E, O, M or S; D data bits 5-8; S stop bits 1, 2
//   CLS                            blanks the screen
//   REM ...                        nothing
// Each command is echoed on the screen after the prompt "A:\>", as the shell shows it.
#include "platform/hardware.h"
#include "platform/service_numbers.h"
#include "platform/uart_regs.h"
#include "tools/minidos/debug_console.h"
#include "tools/minidos/facts.h"
#include "tools/minidos/far_memory.h"
#include "tools/minidos/floppy.h"
#include "tools/minidos/kernel.h"
#include "tools/minidos/program.h"
#include "tools/minidos/video.h"

namespace minidos {

namespace {

constexpr char run_list_name[] = "RUNLIST.TXT";
constexpr char prompt[] = "A:\\>";
constexpr char com_extension[] = ".COM";
constexpr uint16_t run_list_capacity = 4096;
constexpr uint8_t word_capacity = 80;
constexpr uint8_t exit_bad_command = 1;  // a built-in command's exit code for a wrong line

char run_list[run_list_capacity + 1];

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

const char* skip_blanks(const char* at) {
    while (is_blank(*at)) {
        ++at;
    }
    return at;
}

// Copies the word at `at` (up to a blank, '>' or the end) in capitals; returns what follows.
const char* take_word(const char* at, char* out) {
    uint8_t length = 0;
    while (*at != '\0' && !is_blank(*at) && *at != '>' && length + 1 < word_capacity) {
        out[length++] = upper(*at++);
    }
    out[length] = '\0';
    return at;
}

bool same(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Reads a decimal number; false when there is none.
bool take_number(const char*& at, uint32_t& value) {
    if (*at < '0' || *at > '9') {
        return false;
    }
    value = 0;
    while (*at >= '0' && *at <= '9') {
        value = value * 10 + static_cast<uint32_t>(*at++ - '0');
    }
    return true;
}

bool take_char(const char*& at, char wanted) {
    if (upper(*at) != wanted) {
        return false;
    }
    ++at;
    return true;
}

struct LineFormat {
    char parity_letter;
    uint8_t lcr_bits;
};

constexpr LineFormat parities[] = {
    {'N', 0},
    {'O', uart::lcr_bits::parity},
    {'E', uart::lcr_bits::parity | uart::lcr_bits::epar},
    {'M', uart::lcr_bits::parity | uart::lcr_bits::spar},
    {'S', uart::lcr_bits::parity | uart::lcr_bits::epar | uart::lcr_bits::spar},
};
constexpr uint32_t fewest_data_bits = 5;
constexpr uint32_t most_data_bits = 8;

// "COM1:9600,N,8,1": the port's base, divisor and line control value.
bool parse_mode(const char* at, uint16_t& base, uint16_t& divisor, uint8_t& lcr) {
    uint32_t port = 0;
    uint32_t speed = 0;
    uint32_t data_bits = 0;
    uint32_t stop_bits = 0;
    if (!take_char(at, 'C') || !take_char(at, 'O') || !take_char(at, 'M') ||
        !take_number(at, port) || !take_char(at, ':') || !take_number(at, speed) ||
        !take_char(at, ',')) {
        return false;
    }
    const char parity = upper(*at++);
    if (!take_char(at, ',') || !take_number(at, data_bits) || !take_char(at, ',') ||
        !take_number(at, stop_bits) || *skip_blanks(at) != '\0') {
        return false;
    }
    if (port < 1 || port > uart::com_port_count || speed == 0 || uart::divisor_base % speed != 0 ||
        data_bits < fewest_data_bits || data_bits > most_data_bits ||
        (stop_bits != 1 && stop_bits != 2)) {
        return false;
    }
    base = uart::com_ports[port - 1].base;
    divisor = static_cast<uint16_t>(uart::divisor_base / speed);
    lcr = static_cast<uint8_t>(data_bits - fewest_data_bits);
    if (stop_bits == 2) {
        lcr |= uart::lcr_bits::stop;
    }
    for (const LineFormat& format : parities) {
        // cppcheck-suppress useStlAlgorithm ; freestanding: no <algorithm>
        if (format.parity_letter == parity) {
            lcr |= format.lcr_bits;
            return true;
        }
    }
    return false;
}

// MODE: the divisor through the divisor latch, then the format with DLAB clear again.
uint8_t run_mode(const char* arguments) {
    uint16_t base = 0;
    uint16_t divisor = 0;
    uint8_t lcr = 0;
    if (!parse_mode(skip_blanks(arguments), base, divisor, lcr)) {
        video_text("Invalid parameter\r\n");
        return exit_bad_command;
    }
    platform::port_out(static_cast<uint16_t>(base + uart::lcr), uart::lcr_bits::dlab);
    platform::port_out(static_cast<uint16_t>(base + uart::dll), static_cast<uint8_t>(divisor));
    platform::port_out(static_cast<uint16_t>(base + uart::dlm), static_cast<uint8_t>(divisor >> 8));
    platform::port_out(static_cast<uint16_t>(base + uart::lcr), lcr);
    return 0;
}

// Splits "ARGUMENTS > FILE" in place: the tail ends before '>', its trailing blanks dropped;
// redirect is the file's name or null.
void split_redirect(char* tail, const char*& redirect) {
    redirect = nullptr;
    char* arrow = tail;
    while (*arrow != '\0' && *arrow != '>') {
        ++arrow;
    }
    if (*arrow == '>') {
        *arrow = '\0';
        char* name = const_cast<char*>(skip_blanks(arrow + 1));
        char* end = name;
        while (*end != '\0' && !is_blank(*end)) {
            ++end;
        }
        *end = '\0';
        redirect = name;
    }
    char* end = arrow;
    while (end > tail && is_blank(end[-1])) {
        --end;
    }
    *end = '\0';
}

uint8_t run_program(uint16_t number, const char* command, char* tail) {
    const char* redirect = nullptr;
    split_redirect(tail, redirect);
    char file_name[word_capacity + sizeof com_extension];
    uint8_t length = 0;
    for (; command[length] != '\0'; ++length) {
        file_name[length] = command[length];
    }
    for (const char c : com_extension) {
        file_name[length++] = c;
    }
    uint8_t exit_code = 0;
    switch (program_run(file_name, tail, redirect, exit_code)) {
        case RunResult::ended:
            break;
        case RunResult::not_found:
            // As DOS's shell answers it; the run list goes on.
            video_text("Bad command or file name\r\n");
            return exit_bad_command;
        case RunResult::too_large:
            record_error("cannot load: ", file_name);
            return exit_bad_command;
        case RunResult::no_handles:
            record_error("cannot redirect to: ", redirect == nullptr ? "" : redirect);
            return exit_bad_command;
    }
    record_screen(number);
    return exit_code;
}

uint8_t run_command(uint16_t number, char* line) {
    char command[word_capacity];
    char* tail = const_cast<char*>(take_word(skip_blanks(line), command));
    if (same(command, "REM") || command[0] == '\0') {
        return 0;
    }
    if (same(command, "CLS")) {
        video_clear();
        return 0;
    }
    if (same(command, "MODE")) {
        return run_mode(tail);
    }
    return run_program(number, command, tail);
}

// The default handlers, and INT 22h on the kernel's return from a program.
void install_vectors() {
    const uint16_t kernel = dos::code_segment();
    auto entry = [kernel](void (*handler)()) {
        return far_address(kernel, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(handler)));
    };
    write_vector(dos::terminate_int, entry(minidos_int20_entry));
    write_vector(dos::function_int, entry(minidos_int21_entry));
    write_vector(dos::terminate_address_int, entry(minidos_program_ended));
    write_vector(dos::ctrl_c_int, entry(minidos_int23_entry));
    write_vector(dos::critical_error_int, entry(minidos_int24_entry));
}

bool load_run_list() {
    FloppyFile file;
    return floppy_find(run_list_name, file) &&
           floppy_load(file, dos::code_segment(),
                       static_cast<uint16_t>(reinterpret_cast<uintptr_t>(run_list)),
                       run_list_capacity);
}

}  // namespace

}  // namespace minidos

extern "C" void minidos_main() {
    using namespace minidos;
    if (!floppy_open(minidos_boot_drive)) {
        record_error("the floppy cannot be read", "");
        end_machine(exit_kernel_failed);
    }
    if (!load_run_list()) {
        record_error("no run list: ", run_list_name);
        end_machine(exit_kernel_failed);
    }
    install_vectors();
    uint16_t number = 0;
    char* line = run_list;
    while (*line != '\0') {
        char* end = line;
        while (*end != '\0' && *end != '\n') {
            ++end;
        }
        char* next = *end == '\0' ? end : end + 1;
        if (end > line && end[-1] == '\r') {
            --end;
        }
        *end = '\0';
        if (*skip_blanks(line) != '\0') {
            ++number;
            video_fresh_line();
            video_text(prompt);
            video_text(line);
            video_text("\r\n");
            record_run(number, line);
            record_exit(number, run_command(number, line));
        }
        line = next;
    }
    end_machine(exit_run_list_done);
}
