// The first half of the setup procedure: the argument check, the banner screen with the
// DIP-switch positions, and the prompt whose answer ends the run or lets it go on.
#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/outcome.h"
#include "setup/port_argument.h"
#include "setup/setup.h"
#include "text/command_line.h"
#include "text/program_end.h"
#include "text/text_stream.h"

uint8_t prompt_answer;

namespace {

constexpr char quit_answer = 'Q';

const char* const banner_lines[] = {
    "TRELLMOD V1.0 by the TRELLMOD developers",
    "",
    "Be sure that your dipswitches are set as indicated below: ",
    "",
    "1   2   3   4   5   6   7   8   9   10",
    "--  --  --  --  --  --  --  --  --  --",
    "UP  UP  DN  DN  DN  UP  UP  DN  UP  UP",
    "",
};

uint8_t upper_case(uint8_t ch) {
    return (ch >= 'a' && ch <= 'z') ? ch - 'a' + 'A' : ch;
}

// Written while the output stream still draws through the BIOS text device, so the lines
// reach the screen even when standard output is redirected.
[[noreturn]] void show_usage() {
    write_line("Usage:    TRELLMOD PORT");
    write_line("Example:  TRELLMOD 1");
    platform::note_ending(platform::Ending::usage);
    halt(0);
}

// Only the first character of the port argument counts. Any other than these would select
// no port of the driver's table, so it is refused before the serial hardware is touched.
bool names_a_port(const String255& argument) {
    if (argument.empty()) {
        return false;
    }
    for (const char digit : port_digits) {
        // cppcheck-suppress useStlAlgorithm ; freestanding: no <algorithm>
        if (argument.chars[0] == digit) {
            return true;
        }
    }
    return false;
}

// Drawn through the BIOS text device like the usage lines.
[[noreturn]] void refuse_port_argument() {
    write_line("PORT must be 1 (COM1) or 2 (COM2)");
    platform::note_ending(platform::Ending::bad_port);
    halt(0);
}

// From here on everything goes through standard output and can be redirected.
void bind_output_to_standard_output() {
    text_assign(output_stream, StrView());
    text_rewrite(output_stream);
    io_check();
}

void show_banner_screen() {
    for (const char* line : banner_lines) {
        write_line(line);
    }
    text_write_str(output_stream, "Press any key to continue or Q to Quit ? ");
    text_write_end(output_stream);
    io_check();
}

}  // namespace

void run_setup() {
    if (param_count() != 1) {
        show_usage();
    }
    // Read once: the wait loop opens the port that this argument names.
    param_str(1, port_argument);
    if (!names_a_port(port_argument)) {
        refuse_port_argument();
    }
    bind_output_to_standard_output();
    clear_screen();
    show_banner_screen();
    prompt_answer = read_key();
    if (upper_case(prompt_answer) == quit_answer) {
        platform::note_ending(platform::Ending::quit);
        halt(0);
    }
    run_wait_loop();
}
