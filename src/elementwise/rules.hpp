// Element rules of the arithmetic family: each one IEEE operation (or one C
// library call) on the values as they stand.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace tessary::rules {

struct Add {
    static double apply(double a, double b) { return a + b; }
};
struct Subtract {
    static double apply(double a, double b) { return a - b; }
};
struct Multiply {
    static double apply(double a, double b) { return a * b; }
};
struct Divide {
    static double apply(double a, double b) { return a / b; }
};
struct Power {
    static double apply(double a, double b) { return std::pow(a, b); }
};
// C fmod: exact remainder with the dividend's sign, no floored adjustment.
struct Mod {
    static double apply(double a, double b) { return std::fmod(a, b); }
};
// b - a and b / a: the reflected operators keep the array whose method runs
// (the right-hand operand of the expression) as the kernel's first operand.
struct SubtractReversed {
    static double apply(double a, double b) { return b - a; }
};
struct DivideReversed {
    static double apply(double a, double b) { return b / a; }
};
// The magnitude of (re, im) without spurious overflow or underflow.
struct Hypot {
    static double apply(double a, double b) { return std::hypot(a, b); }
};

// One-value rules.

// The sign bit inverted, every other bit kept: exact, NaN payloads included
// (not 0 - x, which would turn 0.0 into 0.0 rather than -0.0).
struct Negate {
    static double apply(double x) {
        return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) ^ (std::uint64_t(1) << 63));
    }
};
// The sign bit cleared: -0.0 gives 0.0, and a NaN keeps its payload.
struct Absolute {
    static double apply(double x) { return std::fabs(x); }
};

}  // namespace tessary::rules
