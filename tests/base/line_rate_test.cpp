#include "base/line_rate.h"

#include <gtest/gtest.h>

namespace {

using base::LineFormat;
using base::Nanos;

struct FormatCase {
    LineFormat format;
    Nanos character_time;
};

// Start bit, data bits, parity bit when there is one, stop bits; two stop bits with five data
// bits are one and a half.
constexpr FormatCase format_cases[] = {
    {{9600, 8, 'N', 1}, 1'041'666},    // 10 bits
    {{2400, 7, 'E', 1}, 4'166'666},    // 10 bits
    {{1200, 8, 'O', 2}, 10'000'000},   // 12 bits
    {{110, 6, 'M', 2}, 90'909'090},    // 10 bits
    {{300, 5, 'N', 2}, 25'000'000},    // 7.5 bits
    {{300, 5, 'S', 1}, 26'666'666},    // 8 bits
    {{0, 8, 'N', 1}, 10'000'000'000},  // no rate read yet: taken as 1 bit/s, not a division by 0
};

TEST(LineRate, ACharacterTakesItsFramedBitsAtTheFormatsRate) {
    for (const FormatCase& c : format_cases) {
        EXPECT_EQ(base::character_time(c.format), c.character_time)
            << c.format.bits_per_second << " " << int{c.format.data_bits} << c.format.parity
            << int{c.format.stop_bits};
    }
}

TEST(LineRate, AFractionalRateIsNotRoundedToWholeBitsPerSecond) {
    const LineFormat format{9600, 8, 'N', 1};
    // 115200 bits every 12 seconds is 9600 bit/s exactly.
    EXPECT_EQ(base::character_time(format, 115'200, 12), base::character_time(format));
    // 115200 / 7 bit/s is 16457.14...: the fraction gives 607638 ns where 16457 bit/s would
    // give 607644.
    EXPECT_EQ(base::character_time(format, 115'200, 7), 607'638);
}

}  // namespace
