// Rounding to a whole number without the maths library, so that the programs load the C
// library alone (the compiler calls the library for std::round and std::pow).
#pragma once

#include <cstdint>

namespace timeline {

// The nearest whole number, halves away from zero, as std::round gives it (0 for -0.4).
inline double round_half_away(double value) {
    // 2^52: every double at least this large is whole already, and so are infinities.
    constexpr double whole_from = 4503599627370496.0;
    if (!(value > -whole_from && value < whole_from)) {
        return value;  // whole, infinite or not a number
    }
    auto whole = static_cast<std::int64_t>(value);           // towards zero
    const double rest = value - static_cast<double>(whole);  // exact
    if (rest >= 0.5) {
        ++whole;
    } else if (rest <= -0.5) {
        --whole;
    }
    return static_cast<double>(whole);
}

}  // namespace timeline
