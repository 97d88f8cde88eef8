// The six comparisons: element rules shared by the module functions and the
// ndarray comparison operators, and the module function bodies.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "core/array.hpp"

namespace tessary {

namespace rules {

// Absolute, not relative: 1e16 and 1e16 + 2 are unequal, and from magnitude
// 8192 up neighbouring floats are more than this apart, so there only
// identical values are equal.
inline constexpr double kEqualTolerance = 1e-12;
static_assert(std::bit_cast<std::uint64_t>(kEqualTolerance) == 0x3D719799812DEA11u,
              "The equality tolerance is the float64 nearest to 1e-12.");

// Every rule yields exactly 1.0 or +0.0. The selects compile to a compare
// mask ANDed with the bits of 1.0, so the loops stay branch-free and vector.
inline double truth(bool holds) { return holds ? 1.0 : 0.0; }

// Equal values are equal even where their difference is NaN (two infinities
// of one sign); NaN operands are equal to nothing.
inline bool close_or_same(double a, double b) { return (a == b) | (std::fabs(a - b) < kEqualTolerance); }

struct Equal {
    static double apply(double a, double b) { return truth(close_or_same(a, b)); }
};
// The exact complement of Equal, so a NaN operand gives 1.0.
struct NotEqual {
    static double apply(double a, double b) { return truth(!close_or_same(a, b)); }
};
// The ordered comparisons are IEEE's: false whenever a NaN takes part.
struct Less {
    static double apply(double a, double b) { return truth(a < b); }
};
struct LessEqual {
    static double apply(double a, double b) { return truth(a <= b); }
};
struct Greater {
    static double apply(double a, double b) { return truth(a > b); }
};
struct GreaterEqual {
    static double apply(double a, double b) { return truth(a >= b); }
};

}  // namespace rules

// The six kinds, numbered as the interpreter numbers its comparison codes.
enum class CompareKind : std::uint8_t { Less, LessEqual, Equal, NotEqual, Greater, GreaterEqual };

// Elementwise x1 KIND x2 of two real parts, broadcast; throws the engine's
// ValueErrors. Touches no Python object, so it may run without the lock.
Float64Array compare_arrays(CompareKind kind, const View& x1, const View& x2);
// Elementwise x KIND s with the number on the right.
Float64Array compare_with_number(CompareKind kind, const View& x, double s);

// Bodies of the module functions: x1 is the left operand of the rule.
NdArray compare_equal(const NdArray& x1, const NdArray& x2);
NdArray compare_not_equal(const NdArray& x1, const NdArray& x2);
NdArray compare_less(const NdArray& x1, const NdArray& x2);
NdArray compare_less_equal(const NdArray& x1, const NdArray& x2);
NdArray compare_greater(const NdArray& x1, const NdArray& x2);
NdArray compare_greater_equal(const NdArray& x1, const NdArray& x2);

}  // namespace tessary
