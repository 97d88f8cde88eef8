// The two-argument floating-point functions (fmax, fmin, hypot, nextafter,
// arctan2, copysign, ldexp) as rules on the two-operand engine, and the
// Heaviside step as a serial one-array map.
//
// Every rule is a pure function of one pair, so the engine's four paths,
// serial or split across the pool, give the same bits. The C library rules
// (hypot, atan2, ldexp) are one scalar call per element: the build never lets
// the compiler swap them for vector approximations (no fast-math), so the
// values are exactly this process's C library's.
#include "elementwise/float_binary.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "elementwise/binary.hpp"
#include "elementwise/rules.hpp"
#include "elementwise/unary.hpp"

namespace tessary {
namespace {

constexpr std::uint64_t kSignBit = std::uint64_t(1) << 63;

inline std::uint64_t bits_of(double x) { return std::bit_cast<std::uint64_t>(x); }
inline double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }

// Selections only, never arithmetic: the chosen operand keeps its bits (sign,
// NaN payload). A NaN counts as missing; ties keep the left operand, so
// fmax(0.0, -0.0) is 0.0 and fmax(-0.0, 0.0) is -0.0.
struct Fmax {
    static double apply(double a, double b) { return a != a ? b : (b != b ? a : (b <= a ? a : b)); }
};
struct Fmin {
    static double apply(double a, double b) { return a != a ? b : (b != b ? a : (a <= b ? a : b)); }
};

// The neighbour of a toward b, stepped on the bit pattern: for a value of
// either sign, moving away from zero adds one to the pattern and moving toward
// zero subtracts one, which also crosses between the largest finite value and
// infinity and between the smallest subnormal and zero. A zero steps to the
// smallest subnormal carrying the direction's sign. Any NaN gives the one
// canonical quiet NaN; equal operands give b (so 0.0 toward -0.0 is -0.0).
struct Nextafter {
    static double apply(double a, double b) {
        if (a != a || b != b) return from_bits(0x7FF8'0000'0000'0000);
        const std::uint64_t ua = bits_of(a);
        const bool zero = (ua & ~kSignBit) == 0;
        const bool negative = (ua & kSignBit) != 0;
        if (a < b) return zero ? from_bits(1) : from_bits(negative ? ua - 1 : ua + 1);
        if (a > b) return zero ? from_bits(kSignBit | 1) : from_bits(negative ? ua + 1 : ua - 1);
        return b;
    }
};

struct Arctan2 {
    static double apply(double y, double x) { return std::atan2(y, x); }
};

// The magnitude bits of a with the sign bit of b, NaNs and zeros included.
struct Copysign {
    static double apply(double a, double b) {
        return from_bits((bits_of(a) & ~kSignBit) | (bits_of(b) & kSignBit));
    }
};

// The exponent is b clamped to the 32-bit range and truncated toward zero
// (NaN counts as 0); the comparisons come first, so the conversion only ever
// sees values inside the range. The scaling is the C library's ldexp, which
// is exact wherever the product is representable and rounds once in the
// subnormal range: ldexp(0.5, 1024) is 2^1023 and ldexp(0.0, 1024) is 0.0,
// where multiplying by a separately formed power of two would overflow to
// infinity or NaN.
struct Ldexp {
    static int exponent(double b) {
        if (b != b) return 0;
        if (b >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
        if (b <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
        return static_cast<int>(b);
    }
    static double apply(double a, double b) { return std::ldexp(a, exponent(b)); }
};

// Ordered comparisons: positive values give 1.0, negative ones 0.0, and
// whatever is neither (the zeros and NaN) takes h0 bit for bit.
struct Heaviside {
    double h0;
    double apply(double v) const { return v > 0.0 ? 1.0 : (v < 0.0 ? 0.0 : h0); }
};

}  // namespace

namespace fbin {

NdArray fmax(const NdArray& x1, const NdArray& x2) { return real_binary<Fmax>(x1, x2); }
NdArray fmin(const NdArray& x1, const NdArray& x2) { return real_binary<Fmin>(x1, x2); }
NdArray hypot(const NdArray& x1, const NdArray& x2) { return real_binary<rules::Hypot>(x1, x2); }
NdArray nextafter(const NdArray& x1, const NdArray& x2) { return real_binary<Nextafter>(x1, x2); }
NdArray arctan2(const NdArray& y, const NdArray& x) { return real_binary<Arctan2>(y, x); }
NdArray copysign(const NdArray& x1, const NdArray& x2) { return real_binary<Copysign>(x1, x2); }
NdArray ldexp(const NdArray& x1, const NdArray& x2) { return real_binary<Ldexp>(x1, x2); }

// One serial pass on the calling thread, whatever the size: the map keeps a
// gap-free source's own strides and otherwise writes a row-major result.
NdArray heaviside(const NdArray& x, double h0) {
    NdArray r;
    r.data = unary_map(x.data, Heaviside{h0}, std::nullopt);
    return r;
}

}  // namespace fbin
}  // namespace tessary
