// The pictures' rounding, made without the maths library, against the library's own.
#include "host/timeline/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Halves must go away from zero, so 2.5 gives 3 and -2.5 gives -3.
TEST(Rounding, GivesWhatStdRoundGivesAtHalvesEdgesAndLimits) {
    // Adding 0.5 and cutting would fail here: 0.49999999999999994 + 0.5 rounds up to 1.0, and
    // 4503599627370497.0, past 2^52 where doubles have no fraction, would become an even
    // neighbour.
    const double cases[] = {0.0,
                            0.4,
                            0.5,
                            -0.5,
                            1.5,
                            2.5,
                            -2.5,
                            2.4999999999999996,
                            0.49999999999999994,
                            -0.49999999999999994,
                            4503599627370495.5,
                            4503599627370497.0,
                            -4503599627370495.5,
                            1e300,
                            -1e300,
                            123456.75,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
    for (double value : cases) {
        // This compares with ==, so 0.0 and -0.0 count as equal.
        EXPECT_EQ(timeline::round_half_away(value), std::round(value)) << value;
    }
    // NaN equals nothing, itself included, so it cannot go through the loop's comparison.
    EXPECT_TRUE(std::isnan(timeline::round_half_away(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
