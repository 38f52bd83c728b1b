// The second half of the setup: opens the port, resets and programs the modem, and watches
// what it sends until its last complete line is "OK", the operator presses Esc, or the modem
// has failed to answer too often.
#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/control_chars.h"
#include "platform/outcome.h"
#include "serial/com.h"
#include "setup/port_argument.h"
#include "setup/reset_cycles.h"
#include "setup/setup.h"
#include "text/program_end.h"
#include "timeutil/clock.h"

String255 current_line;
String255 last_response;
int16_t attempt_count;
DayTime cycle_start;
uint8_t last_key;
String255 port_argument;

namespace {

// The count starts at 1 and each reset cycle is counted before it runs.
constexpr int16_t attempt_limit = reset_cycle_limit + 1;

struct ModemCommand {
    StrView shown;
    StrView sent;  // before its carriage return
};

// The first command is shown in capitals but sent with a lower-case f.
constexpr ModemCommand factory_reset{"AT&F", "AT&f"};
constexpr ModemCommand answer_settings{"ATS7=60E0M0X7", "ATS7=60E0M0X7"};
constexpr ModemCommand nram_settings{"AT&H3&R2&S1&B1&K0&W", "AT&H3&R2&S1&B1&K0&W"};

[[noreturn]] void close_and_end(platform::Ending ending) {
    platform::note_ending(ending);
    com_close();
    halt(0);
}

bool is_reset_trigger(const String255& response) {
    for (const StrView& trigger : reset_triggers) {
        // cppcheck-suppress useStlAlgorithm ; freestanding: no <algorithm>
        if (response == trigger) {
            return true;
        }
    }
    return false;
}

void run_command(const ModemCommand& command) {
    write_line(command.shown);
    String255 bytes;
    bytes.assign(command.sent);
    bytes.append(static_cast<char>(ascii::cr));
    send_modem_command(bytes);
    delay_ms(command_pause_ms);
}

void run_reset_cycle() {
    // The count starts at 1 and was counted up for this cycle already.
    platform::note_reset_cycle(static_cast<int16_t>(attempt_count - 1));
    com_drop_dtr();
    delay_ms(dtr_low_ms);
    com_raise_dtr();
    delay_ms(dtr_settle_ms);
    write_line("Resetting modem to factory settings...");
    write_line("");
    run_command(factory_reset);
    write_line("");
    write_line("Changing NRAM settings...");
    write_line("");
    run_command(answer_settings);
    run_command(nram_settings);
    last_response.clear();
    cycle_start = time_of_day();
}

[[noreturn]] void end_not_responding() {
    write_line("modem is not responding! Process aborted");
    write_line("");
    close_and_end(platform::Ending::not_responding);
}

[[noreturn]] void end_user_abort() {
    write_line("<user abort>");
    close_and_end(platform::Ending::user_abort);
}

[[noreturn]] void end_success() {
    write_line("");
    write_line("modem setup successful!");
    write_line("");
    write_line("Change the initialization string for your terminal program to ATZ");
    close_and_end(platform::Ending::success);
}

void open_port() {
    clear_screen();
    // Local mode goes off before the open, so that the open drives DTR and RTS.
    com_local = false;
    com_open(static_cast<int16_t>(port_argument.chars[0] - port_digit_base));
    com_cts_handshake = false;
}

// The response timeout counts from the end of the last reset cycle, across midnight.
bool response_timed_out() {
    return time_of_day().elapsed_since(cycle_start) > response_timeout;
}

}  // namespace

void run_wait_loop() {
    // The first half has read port_argument and made sure that it names COM1 or COM2.
    open_port();

    last_key = '?';
    current_line.clear();
    last_response.assign(timeout_line);
    cycle_start = time_of_day();
    attempt_count = 1;

    for (;;) {
        poll_modem_responses();
        if (response_timed_out()) {
            last_response.assign(timeout_line);
            write_line(timeout_line);
        }
        if (is_reset_trigger(last_response)) {
            ++attempt_count;
            if (attempt_count > attempt_limit) {
                end_not_responding();
            }
            run_reset_cycle();
        }
        if (key_pressed()) {
            last_key = read_key();
            if (last_key == ascii::esc) {
                end_user_abort();
            }
        }
        if (last_response == ok_line) {
            end_success();
        }
    }
}
