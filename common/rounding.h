#pragma once
// Rounding to the nearest integer, halves away from zero as lround does,
// without the maths library: the command-line programs start once per move,
// and mapping libm costs each of them more than their own work.

#include <limits>

namespace vantorel {

constexpr long roundToLong(double x) {
    constexpr double kLimit = 9.0e18; // within long, and exact below 2^52 anyway
    if (!(x == x))
        return 0; // NaN
    if (x >= kLimit)
        return std::numeric_limits<long>::max();
    if (x <= -kLimit)
        return std::numeric_limits<long>::min();
    const auto whole = static_cast<long>(x); // toward zero
    const double rest = x - static_cast<double>(whole);
    return rest >= 0.5 ? whole + 1 : rest <= -0.5 ? whole - 1 : whole;
}

} // namespace vantorel
