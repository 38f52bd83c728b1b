// POKE.COM PORT=VALUE ...: writes bytes to I/O ports, in the order given (hexadecimal, e.g.
// POKE 3FB=83 3F8=01 3F9=00 3FB=03 sets COM1 to 115200 bps 8N1). A test uses it to put a UART
// into a known state before the program under test runs. Exit code 1 for a malformed pair.
#include "platform/hardware.h"
#include "platform/program_entry.h"
#include "text/command_line.h"
#include "tools/dos/dos_file.h"

namespace {

bool hex_digit(char ch, uint16_t& value) {
    if (ch >= '0' && ch <= '9') {
        value = static_cast<uint16_t>(ch - '0');
    } else if (ch >= 'A' && ch <= 'F') {
        value = static_cast<uint16_t>(ch - 'A' + 10);
    } else if (ch >= 'a' && ch <= 'f') {
        value = static_cast<uint16_t>(ch - 'a' + 10);
    } else {
        return false;
    }
    return true;
}

// Reads hexadecimal digits from word at position at, up to the end or the stop character.
bool parse_hex(const String255& word, uint8_t& at, char stop, uint16_t& value) {
    const uint8_t start = at;
    value = 0;
    for (; at < word.length && word.chars[at] != stop; ++at) {
        uint16_t digit;
        if (!hex_digit(word.chars[at], digit) || value > 0x0FFF) {
            return false;
        }
        value = static_cast<uint16_t>(value << 4 | digit);
    }
    return at > start;
}

}  // namespace

void program_main() {
    const uint16_t count = param_count();
    for (uint16_t n = 1; n <= count; ++n) {
        String255 word;
        param_str(n, word);
        uint8_t at = 0;
        uint16_t port;
        uint16_t value;
        if (!parse_hex(word, at, '=', port) || at >= word.length) {
            tool::finish(1);
        }
        ++at;
        if (!parse_hex(word, at, '\0', value) || value > 0xFF) {
            tool::finish(1);
        }
        platform::port_out(port, static_cast<uint8_t>(value));
    }
    tool::finish(0);
}
