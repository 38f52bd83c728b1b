// The words the PC BIOS keyboard service returns for keys: scan code in the high byte,
// character code in the low byte. Extended keys (cursor and function keys) have character 0.
// The host turns scripted key names and terminal input into these words.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/control_chars.h"
#include "platform/word_bytes.h"

namespace host {

constexpr std::uint16_t bios_word(std::uint8_t scan, std::uint8_t character) {
    return make_word(scan, character);
}

// Scan codes of the keys that have a name, as the US keyboard's BIOS reports them.
namespace scan {
constexpr std::uint8_t esc = 0x01;
constexpr std::uint8_t backspace = 0x0E;
constexpr std::uint8_t tab = 0x0F;
constexpr std::uint8_t enter = 0x1C;
constexpr std::uint8_t space = 0x39;
constexpr std::uint8_t f1 = 0x3B;  // F1..F10 follow one another
constexpr std::uint8_t f10 = 0x44;
constexpr std::uint8_t f11 = 0x85;  // the enhanced keyboard's F11 and F12
constexpr std::uint8_t f12 = 0x86;
constexpr std::uint8_t home = 0x47;
constexpr std::uint8_t up = 0x48;
constexpr std::uint8_t pgup = 0x49;
constexpr std::uint8_t left = 0x4B;
constexpr std::uint8_t right = 0x4D;
constexpr std::uint8_t end = 0x4F;
constexpr std::uint8_t down = 0x50;
constexpr std::uint8_t pgdn = 0x51;
constexpr std::uint8_t ins = 0x52;
constexpr std::uint8_t del = 0x53;
constexpr std::uint8_t alt_1 = 0x78;  // Alt with the top-row digits 1..9, 0 follow one another
}  // namespace scan

namespace key {
constexpr std::uint16_t esc = bios_word(scan::esc, ascii::esc);
constexpr std::uint16_t enter = bios_word(scan::enter, ascii::cr);
constexpr std::uint16_t backspace = bios_word(scan::backspace, ascii::bs);
constexpr std::uint16_t tab = bios_word(scan::tab, ascii::ht);
constexpr std::uint16_t space = bios_word(scan::space, ' ');
}  // namespace key

// The word a US keyboard gives for an ASCII code (0..127): printable characters with their
// key's scan code (shifted or not), control codes as Ctrl with that key. None above 127.
std::optional<std::uint16_t> word_for_ascii(std::uint8_t character);

// An extended key: character 0 and the scan code.
constexpr std::uint16_t extended(std::uint8_t scan_code) {
    return bios_word(scan_code, 0);
}

// F1..F10 (n = 1..10).
constexpr std::uint16_t function_key(int n) {
    return extended(static_cast<std::uint8_t>(scan::f1 + n - 1));
}

// Alt with a letter or a digit, as the BIOS reports it (character 0); none for other keys.
std::optional<std::uint16_t> alt_word(std::uint8_t character);

// The word for a key name: enter, esc, space, tab, backspace, f1..f10, up, down, left, right,
// home, end, pgup, pgdn, ins, del (case does not matter). None for other names.
std::optional<std::uint16_t> named_key(std::string_view name);

}  // namespace host
