// The integer view of a float64 element that gcd, lcm, the bitwise logic,
// the shifts, bitwise_not and bitwise_count compute on, and the way back.
#pragma once

#include <cstdint>
#include <limits>

namespace tessary {

// Truncation toward zero, saturating at the 64-bit limits, NaN giving 0.
// A float-to-integer conversion of NaN or of a value outside the range is
// undefined in C++, so the value is first brought into the range: anything
// below -2^63 (-inf included) to -2^63, anything unordered or at least 2^63 to
// 0, and the upper saturation is selected afterwards from the original value.
// No float64 lies strictly between 2^63 - 1024 and 2^63, so "at least 2^63"
// is exactly "above the largest float64 below 2^63".
inline std::int64_t to_int64_view(double x) {
    constexpr double kTwo63 = 9223372036854775808.0;
    double c = x < -kTwo63 ? -kTwo63 : x;
    c = c < kTwo63 ? c : 0.0;  // false for NaN too
    const auto t = static_cast<std::int64_t>(c);
    return x >= kTwo63 ? std::numeric_limits<std::int64_t>::max() : t;
}

// Nearest float64, ties to even; 0 gives +0.0.
inline double from_int64_view(std::int64_t i) { return static_cast<double>(i); }

// |i| as an unsigned number: the magnitude of the lowest integer is 2^63.
inline std::uint64_t magnitude(std::int64_t i) {
    const auto u = static_cast<std::uint64_t>(i);
    return i < 0 ? std::uint64_t(0) - u : u;
}

}  // namespace tessary
