// The words that the PC BIOS keyboard service (INT 16h) returns for keys: scan code in the
// high byte, character code in the low byte. Extended keys (cursor and function keys) have
// character 0.
#pragma once

#include <stdint.h>

#include "platform/control_chars.h"
#include "platform/word_bytes.h"

constexpr uint16_t bios_word(uint8_t scan, uint8_t character) {
    return make_word(scan, character);
}

// Scan codes of the keys that have a name, as the US keyboard's BIOS reports them.
namespace scan {
constexpr uint8_t esc = 0x01;
constexpr uint8_t backspace = 0x0E;
constexpr uint8_t tab = 0x0F;
constexpr uint8_t c = 0x2E;  // the letter key C, whose Ctrl gives ETX
constexpr uint8_t enter = 0x1C;
constexpr uint8_t space = 0x39;
constexpr uint8_t f1 = 0x3B;  // F1..F10 follow one another
constexpr uint8_t f10 = 0x44;
constexpr uint8_t f11 = 0x85;  // the enhanced keyboard's F11 and F12
constexpr uint8_t f12 = 0x86;
constexpr uint8_t home = 0x47;
constexpr uint8_t up = 0x48;
constexpr uint8_t pgup = 0x49;
constexpr uint8_t left = 0x4B;
constexpr uint8_t right = 0x4D;
constexpr uint8_t end = 0x4F;
constexpr uint8_t down = 0x50;
constexpr uint8_t pgdn = 0x51;
constexpr uint8_t ins = 0x52;
constexpr uint8_t del = 0x53;
constexpr uint8_t alt_1 = 0x78;  // Alt with the top-row digits 1..9, 0 follow one another
}  // namespace scan

// An extended key: character 0 and the scan code.
constexpr uint16_t extended(uint8_t scan_code) {
    return bios_word(scan_code, 0);
}

// F1..F10 (n = 1..10).
constexpr uint16_t function_key(int n) {
    return extended(static_cast<uint8_t>(scan::f1 + n - 1));
}

// The words of the keys that have a character of their own.
namespace key {
constexpr uint16_t esc = bios_word(scan::esc, ascii::esc);
constexpr uint16_t enter = bios_word(scan::enter, ascii::cr);
constexpr uint16_t backspace = bios_word(scan::backspace, ascii::bs);
constexpr uint16_t tab = bios_word(scan::tab, ascii::ht);
constexpr uint16_t space = bios_word(scan::space, ascii::space);
constexpr uint16_t ctrl_c = bios_word(scan::c, ascii::etx);
}  // namespace key
