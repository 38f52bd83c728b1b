// The ASCII characters that the program, the software PC and the host's lines act on: the
// control characters by their names, and the printable range between them.
#pragma once

#include <stdint.h>

namespace ascii {

constexpr uint8_t nul = 0x00;
constexpr uint8_t etx = 0x03;  // Ctrl-C
constexpr uint8_t bel = 0x07;
constexpr uint8_t bs = 0x08;
constexpr uint8_t ht = 0x09;  // Tab
constexpr uint8_t lf = 0x0A;
constexpr uint8_t vt = 0x0B;
constexpr uint8_t cr = 0x0D;
constexpr uint8_t dc3 = 0x13;  // the usual XOFF
constexpr uint8_t esc = 0x1B;
constexpr uint8_t space = 0x20;
constexpr uint8_t del = 0x7F;

// Space to tilde: the characters that stand for themselves.
constexpr uint8_t first_printable = space;
constexpr uint8_t last_printable = 0x7E;

constexpr bool is_printable(uint8_t c) {
    return c >= first_printable && c <= last_printable;
}

}  // namespace ascii
