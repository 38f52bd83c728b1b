// How long a character takes on a serial line: a start bit, the data bits, a parity bit when
// there is one, and the stop bits (two meaning one and a half with five data bits). The UART
// model paces its shift registers by it, and a line that watches the wire times what it sees
// by it.
#pragma once

#include <cstdint>

#include "base/clock.h"
#include "base/line.h"

namespace base {

// A character's length in half bits (for the 1.5 stop bits of a 5-bit word).
constexpr Nanos half_bits_per_character(const LineFormat& format) {
    const Nanos half_bits = 2 * (1 + format.data_bits + (format.parity == 'N' ? 0 : 1));
    if (format.stop_bits == 1) {
        return half_bits + 2;
    }
    return half_bits + (format.data_bits == 5 ? 3 : 4);
}

// The time one character takes at a rate of `bits` bits every `seconds` seconds, for a rate
// that is not a whole number of bits per second (a UART's clock over its divisor).
constexpr Nanos character_time(const LineFormat& format, std::uint32_t bits,
                               std::uint32_t seconds) {
    return half_bits_per_character(format) * Nanos{seconds} * nanos_per_second /
           (2 * Nanos{bits == 0 ? 1 : bits});
}

// The time one character takes at the format's own bits per second.
constexpr Nanos character_time(const LineFormat& format) {
    return character_time(format, format.bits_per_second, 1);
}

}  // namespace base
