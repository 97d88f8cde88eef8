// Integer rules on the two-operand engine (bitwise logic, shifts, gcd, lcm)
// and the one-array integer maps (bitwise_not, invert, bitwise_count).
//
// Every rule reads its operands through the integer view and computes in
// 64-bit two's complement with defined arithmetic only: products and
// negations wrap in unsigned arithmetic, shift counts are reduced to 0..63
// before shifting, and left shifts act on the unsigned pattern.
#include <bit>
#include <cstdint>
#include <optional>

#include "bitwise/bitwise.hpp"
#include "bitwise/int_view.hpp"
#include "elementwise/binary.hpp"
#include "elementwise/unary.hpp"

namespace tessary::bitwise {
namespace {

struct And {
    static double apply(double a, double b) { return from_int64_view(to_int64_view(a) & to_int64_view(b)); }
};
struct Or {
    static double apply(double a, double b) { return from_int64_view(to_int64_view(a) | to_int64_view(b)); }
};
struct Xor {
    static double apply(double a, double b) { return from_int64_view(to_int64_view(a) ^ to_int64_view(b)); }
};

// Only the low six bits of the count's two's-complement view are used, so
// counts act modulo 64 and a negative count never reverses the direction
// (-1 shifts by 63).
inline unsigned shift_count(double b) { return static_cast<unsigned>(to_int64_view(b)) & 63u; }

// On the unsigned pattern: bits pushed past bit 63 are lost and a bit landing
// in bit 63 makes the result negative, without signed overflow.
struct LeftShift {
    static double apply(double a, double b) {
        const auto v = static_cast<std::uint64_t>(to_int64_view(a));
        return from_int64_view(static_cast<std::int64_t>(v << shift_count(b)));
    }
};
// Arithmetic: floor(v / 2^k), copies of the sign bit entering at the top.
struct RightShift {
    static double apply(double a, double b) { return from_int64_view(to_int64_view(a) >> shift_count(b)); }
};

// The greatest common divisor of two magnitudes (each at most 2^63), by the
// binary method: the divisor is unique, so this gives exactly what Euclid's
// remainders give, with shifts and subtractions in place of divisions.
// gcd(m, 0) is m.
inline std::uint64_t gcd_of_magnitudes(std::uint64_t u, std::uint64_t v) {
    if (u == 0) return v;
    if (v == 0) return u;
    const int common = std::countr_zero(u | v);
    u >>= std::countr_zero(u);
    do {
        v >>= std::countr_zero(v);
        if (u > v) {
            const std::uint64_t t = u;
            u = v;
            v = t;
        }
        v -= u;
    } while (v != 0);
    return u << common;
}

// At most 2^63, which converts exactly; the magnitudes of +inf and -inf
// differ by one (2^63 - 1 and 2^63), so gcd(inf, 6) is 1 and gcd(-inf, 6) 2.
struct Gcd {
    static double apply(double a, double b) {
        return static_cast<double>(gcd_of_magnitudes(magnitude(to_int64_view(a)), magnitude(to_int64_view(b))));
    }
};

// (i1 / g) * i2, wrapped modulo 2^64, then its absolute value, also modulo
// 2^64: a multiple of 2^64 or more keeps only its low 64 bits, and a product
// that wraps to -2^63 stays -2^63 (its absolute value in 64 bits).
struct Lcm {
    static double apply(double a, double b) {
        const std::int64_t i1 = to_int64_view(a);
        const std::int64_t i2 = to_int64_view(b);
        if (i1 == 0 || i2 == 0) return 0.0;
        const std::uint64_t g = gcd_of_magnitudes(magnitude(i1), magnitude(i2));
        const std::uint64_t kmag = magnitude(i1) / g;  // exact: g divides |i1|
        const std::uint64_t k = i1 < 0 ? std::uint64_t(0) - kmag : kmag;
        const std::uint64_t m = k * static_cast<std::uint64_t>(i2);
        const std::uint64_t r = (m >> 63) != 0 ? std::uint64_t(0) - m : m;
        return from_int64_view(static_cast<std::int64_t>(r));
    }
};

struct Not {
    static double apply(double x) { return from_int64_view(~to_int64_view(x)); }
};
// A logical negation: only the zeros give 1.0; NaN compares unequal.
struct Invert {
    static double apply(double x) { return x == 0.0 ? 1.0 : 0.0; }
};
// The bits of the magnitude: the sign bit is cleared before the view, so a
// negative value counts its magnitude's bits and the lower saturation never
// applies (+inf and -inf both count 63).
struct Count {
    static double apply(double x) {
        const double a = std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) & ~(std::uint64_t(1) << 63));
        return static_cast<double>(std::popcount(static_cast<std::uint64_t>(to_int64_view(a))));
    }
};

// The one-array maps never go to the pool, whatever the size.
template <class Rule>
NdArray serial_map(const NdArray& x) {
    NdArray r;
    r.data = unary_map(x.data, Rule{}, std::nullopt);
    return r;
}

}  // namespace

NdArray bitwise_and(const NdArray& x1, const NdArray& x2) { return real_binary<And>(x1, x2); }
NdArray bitwise_or(const NdArray& x1, const NdArray& x2) { return real_binary<Or>(x1, x2); }
NdArray bitwise_xor(const NdArray& x1, const NdArray& x2) { return real_binary<Xor>(x1, x2); }
NdArray left_shift(const NdArray& x1, const NdArray& x2) { return real_binary<LeftShift>(x1, x2); }
NdArray right_shift(const NdArray& x1, const NdArray& x2) { return real_binary<RightShift>(x1, x2); }
NdArray gcd(const NdArray& x1, const NdArray& x2) { return real_binary<Gcd>(x1, x2); }
NdArray lcm(const NdArray& x1, const NdArray& x2) { return real_binary<Lcm>(x1, x2); }

NdArray bitwise_not(const NdArray& x) { return serial_map<Not>(x); }
NdArray invert(const NdArray& x) { return serial_map<Invert>(x); }
NdArray bitwise_count(const NdArray& x) { return serial_map<Count>(x); }

}  // namespace tessary::bitwise
