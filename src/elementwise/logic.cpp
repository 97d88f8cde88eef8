// logical_and/or/xor, maximum, minimum and isclose as rules on the two-operand
// engine; allclose, array_equal, all and any as early-stopping walks; isnan,
// isinf and isfinite as serial one-array maps.
#include "elementwise/logic.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/row_runs.hpp"
#include "elementwise/binary.hpp"
#include "elementwise/unary.hpp"

namespace tessary::logic {
namespace {

// Results hold exactly 1.0 or +0.0: a select, never arithmetic on the
// operands, so no -0.0 can appear.
inline double flag(bool holds) { return holds ? 1.0 : 0.0; }

// Only the zeros are false. NaN compares unequal to 0.0 and so counts as true.
inline bool is_true(double v) { return v != 0.0; }

struct LogicalAnd {
    static double apply(double a, double b) { return flag(is_true(a) & is_true(b)); }
};
struct LogicalOr {
    static double apply(double a, double b) { return flag(is_true(a) | is_true(b)); }
};
struct LogicalXor {
    static double apply(double a, double b) { return flag(is_true(a) != is_true(b)); }
};

// The result is always one of the operands, bit for bit. A NaN on the right
// gives the left operand; otherwise the left one is taken only when the
// comparison holds strictly, so a NaN on the left, ties and zeros of either
// sign give the right one. Not symmetric, on purpose: callers rely on x2
// winning ties.
struct Maximum {
    static double apply(double a, double b) { return (b != b) | (a > b) ? a : b; }
};
struct Minimum {
    static double apply(double a, double b) { return (b != b) | (a < b) ? a : b; }
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDefaultRtol = 1e-05;
constexpr double kDefaultAtol = 1e-08;

// |x1 - x2| <= |x2| * rtol + atol: the relative term scales with the second
// operand only, and each step is its own float64 operation (the build forbids
// contraction into a fused multiply-add). The comparison is ordered, so a NaN
// difference or tolerance is not close, and negative tolerances are taken as
// they are. Two equal infinities differ by NaN yet are the same value: they
// are close whatever the tolerances.
struct Close {
    double rtol;
    double atol;
    bool holds(double x1, double x2) const {
        const double d = std::fabs(x1 - x2);
        const double t = std::fabs(x2) * rtol + atol;
        return (d <= t) | ((x1 == x2) & (std::fabs(x1) == kInf));
    }
    double apply(double x1, double x2) const { return flag(holds(x1, x2)); }
};

// The tests read the IEEE bit pattern with the sign cleared: every NaN, of
// any payload, quiet or signalling, lies above infinity's pattern, every
// finite value below it, so exactly one test holds for each value.
constexpr std::uint64_t kInfBits = 0x7FF0'0000'0000'0000;
inline std::uint64_t magnitude_bits(double x) {
    return std::bit_cast<std::uint64_t>(x) & 0x7FFF'FFFF'FFFF'FFFF;
}
struct IsNan {
    static double apply(double x) { return flag(magnitude_bits(x) > kInfBits); }
};
struct IsInf {
    static double apply(double x) { return flag(magnitude_bits(x) == kInfBits); }
};
struct IsFinite {
    static double apply(double x) { return flag(magnitude_bits(x) < kInfBits); }
};

// These tests never go to the pool, whatever the size.
template <class Rule>
NdArray classify(const NdArray& x) {
    NdArray r;
    r.data = unary_map(x.data, Rule{}, std::nullopt);
    return r;
}

}  // namespace

NdArray logical_and(const NdArray& x1, const NdArray& x2) { return real_binary<LogicalAnd>(x1, x2); }
NdArray logical_or(const NdArray& x1, const NdArray& x2) { return real_binary<LogicalOr>(x1, x2); }
NdArray logical_xor(const NdArray& x1, const NdArray& x2) { return real_binary<LogicalXor>(x1, x2); }
NdArray maximum(const NdArray& x1, const NdArray& x2) { return real_binary<Maximum>(x1, x2); }
NdArray minimum(const NdArray& x1, const NdArray& x2) { return real_binary<Minimum>(x1, x2); }

NdArray isclose(const NdArray& a, const NdArray& b, Opt<double> rtol, Opt<double> atol) {
    return real_binary_with(a, b, Close{rtol.value.value_or(kDefaultRtol), atol.value.value_or(kDefaultAtol)});
}

// No broadcasting: arrays of equal element counts are compared as their
// row-major sequences, whatever their shapes.
bool allclose(const NdArray& a, const NdArray& b, double rtol, double atol) {
    if (a.data.size() != b.data.size()) return false;
    const Close close{rtol, atol};
    return all_pairs(a.data, b.data, [&close](double x, double y) { return close.holds(x, y); });
}

bool array_equal(const NdArray& a, const NdArray& b) {
    if (a.data.dim != b.data.dim) return false;
    return all_pairs(a.data, b.data, [](double x, double y) { return x == y; });
}

bool all(const NdArray& a) { return all_elements(a.data, [](double x) { return is_true(x); }); }
bool any(const NdArray& a) { return !all_elements(a.data, [](double x) { return !is_true(x); }); }

NdArray is_nan(const NdArray& x) { return classify<IsNan>(x); }
NdArray is_inf(const NdArray& x) { return classify<IsInf>(x); }
NdArray is_finite(const NdArray& x) { return classify<IsFinite>(x); }

}  // namespace tessary::logic
