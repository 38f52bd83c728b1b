// The two routines through which the setup talks to the modem: commands out a byte at a time,
// and everything received echoed and assembled into lines.
#include "platform/control_chars.h"
#include "platform/outcome.h"
#include "serial/com.h"
#include "setup/setup.h"
#include "text/text_stream.h"

namespace {

constexpr uint8_t drain_end = 255;  // stands for "nothing more waiting"
constexpr uint8_t shortest_line = 2;

// The driver's "nothing received" keeps drain_end in its low byte, so one comparison ends the
// drain: a received 0FFh reads as drain_end too, and ends it unechoed.
static_assert(static_cast<uint8_t>(com_nothing_received) == drain_end);
uint8_t next_received() {
    return static_cast<uint8_t>(com_take_char());
}

void echo(uint8_t c) {
    text_write_char_statement(output_stream, static_cast<char>(c));
    io_check();
}

}  // namespace

// Each byte is queued on its own, so the first ones are on the line while the rest are
// still being queued. The command carries its own carriage return; it is read in place, as
// nothing else writes to it meanwhile.
void send_modem_command(const String255& command) {
    String255 one;
    one.length = 1;
    for (uint8_t i = 0; i < command.length; ++i) {
        one.chars[0] = command.chars[i];
        com_send(one);
    }
    com_flush();
}

void poll_modem_responses() {
    for (uint8_t c = next_received(); c != drain_end; c = next_received()) {
        if (ascii::is_printable(c)) {
            current_line.append(static_cast<char>(c));
        } else if (c == ascii::lf && current_line.length >= shortest_line) {
            // A line feed after 0 or 1 characters closes nothing: a lone character, such as
            // a numeric result code, becomes the start of the next line.
            last_response = current_line;
            platform::note_modem_line(last_response.chars, last_response.length);
            current_line.clear();
        }
        echo(c);
    }
}
