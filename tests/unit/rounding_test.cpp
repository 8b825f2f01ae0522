// Rounding without libm agrees with lround where lround is defined.

#include "common/rounding.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using vantorel::roundToLong;

TEST(RoundingTest, AgreesWithLroundAndStaysDefinedOutsideItsRange) {
    // 0.49999999999999994 is the largest double below 0.5: adding 0.5 and truncating would give 1,
    // while lround gives 0.
    for (double x : {0.0, -0.0, 0.5, -0.5, 1.49, -1.49, 2.5, -2.5, 1e15 + 0.5, 0.49999999999999994,
                     -0.49999999999999994, 4503599627370495.5, 1234.5678, -700.25}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(roundToLong(x), std::lround(x));
    }
    // lround's result is unspecified for NaN and values beyond long, so these expectations are
    // spelled out: zero, or the nearer limit.
    EXPECT_EQ(roundToLong(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(roundToLong(1e300), std::numeric_limits<long>::max());
    EXPECT_EQ(roundToLong(-std::numeric_limits<double>::infinity()),
              std::numeric_limits<long>::min());
}
