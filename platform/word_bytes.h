// A 16-bit word as its two bytes: the high byte and the low byte of a register pair (AX is AH
// and AL), of a BIOS key word (scan code and character), of a segment count split in two.
#pragma once

#include <stdint.h>

constexpr uint16_t make_word(uint8_t high, uint8_t low) {
    return static_cast<uint16_t>(high << 8 | low);
}

constexpr uint8_t high_byte(uint16_t word) {
    return static_cast<uint8_t>(word >> 8);
}

constexpr uint8_t low_byte(uint16_t word) {
    return static_cast<uint8_t>(word);
}
