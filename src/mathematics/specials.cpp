// Element specials whose algorithms are fixed bit for bit: clip, conjugate,
// signbit, rint, spacing, sinc, frexp, rounding to decimals and i0.
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "binding/gil.hpp"
#include "elementwise/unary.hpp"
#include "mathematics/mathematics.hpp"
#include "object/ndarray.hpp"

namespace tessary::math {
namespace {

inline std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }
inline double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }
constexpr std::uint64_t kSignBit = std::uint64_t(1) << 63;

NdArray serial_map_real(const View& x, const auto& rule) {
    NdArray r;
    r.data = unary_map(x, rule, std::nullopt);
    return r;
}

// fmin(fmax(v, lo), hi) with a NaN operand ignored and ties resolved toward
// the bound (so -0.0 against a bound of +0.0 gives +0.0).
struct Clip {
    double lo, hi;
    double apply(double v) const {
        double l = v > lo ? v : lo;
        if (std::isnan(l)) l = v;
        double r = l < hi ? l : hi;
        if (std::isnan(r)) r = l;
        return r;
    }
};

struct FlipSign {
    static double apply(double v) { return from_bits(bits(v) ^ kSignBit); }
};

struct Signbit {
    static double apply(double v) { return (bits(v) & kSignBit) ? 1.0 : 0.0; }
};

// Ties to even through the 2^52 trick: adding and removing 2^52 leaves the
// nearest integer in round-to-nearest-even mode. Values at or beyond 2^52,
// infinities and NaN are integral already.
struct Rint {
    static double apply(double v) {
        constexpr double k = 4503599627370496.0;
        const std::uint64_t b = bits(v);
        if (((b >> 52) & 0x7FF) > 1074) return v;
        if (!(b & kSignBit)) {
            const double t = (v + k) - k;
            return t == 0.0 ? 0.0 : t;
        }
        const double t = (v - k) + k;
        return t == 0.0 ? -0.0 : t;
    }
};

// Distance to the next float64 toward +inf, measured as that neighbour
// minus v (one step down in magnitude for negative values).
struct Spacing {
    static double apply(double v) {
        const std::uint64_t b = bits(v);
        if (std::isnan(v) || v == INFINITY) return v - v;
        double u;
        if ((b & ~kSignBit) == 0) {
            u = from_bits(1);
        } else if (!(b & kSignBit)) {
            u = from_bits(b + 1);
        } else {
            u = from_bits(b - 1);
        }
        return u - v;
    }
};

// sin(pi v) / (pi v) with the C library's sine; where pi v overflows the
// quotient's limit 0 is returned.
struct Sinc {
    static double apply(double v) {
        if (v == 0.0) return 1.0;
        const double t = v * 3.141592653589793;
        if (std::isinf(t) && std::isfinite(v)) return 0.0;
        return std::sin(t) / t;
    }
};

struct Frexp {
    std::int64_t exponent;
    double mantissa;
};

Frexp frexp_scalar(double v) {
    const std::uint64_t b = bits(v);
    const std::uint64_t mag = b & ~kSignBit;
    if (mag == 0 || mag >= 0x7FF0'0000'0000'0000ull) return {0, v};
    const auto e = static_cast<std::int64_t>((b >> 52) & 0x7FF);
    if (e != 0) return {e - 1022, from_bits((b & 0x800F'FFFF'FFFF'FFFFull) | 0x3FE0'0000'0000'0000ull)};
    const Frexp scaled = frexp_scalar(v * 18446744073709551616.0);
    return {scaled.exponent - 64, scaled.mantissa};
}

// Round half away from zero: add the largest float64 below 0.5 with v's sign,
// then truncate.
inline double round_half_away(double v) { return std::trunc(v + std::copysign(0.49999999999999994, v)); }

// 10^n by repeated squaring, the reciprocal for negative n.
double power_of_ten(std::int32_t n) {
    std::uint64_t b = n < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(static_cast<std::int64_t>(n))
                            : static_cast<std::uint64_t>(n);
    double r = (b & 1) ? 10.0 : 1.0;
    double base = 10.0;
    for (b >>= 1; b != 0; b >>= 1) {
        base = base * base;
        if (b & 1) r = r * base;
    }
    return n >= 0 ? r : 1.0 / r;
}

struct RoundWhole {
    static double apply(double v) { return round_half_away(v); }
};

// R(v * p) / p. An element whose scaled value is not finite comes back as
// it is (p itself infinite included); a p that underflowed to 0 leaves a zero
// of the element's sign.
struct RoundScaled {
    double p;
    double apply(double v) const {
        if (!std::isfinite(v)) return v;
        if (p == 0.0) return std::copysign(0.0, v);
        const double s = v * p;
        if (!std::isfinite(s)) return v;
        return round_half_away(s) / p;
    }
};

// The truncated power series: at most 39 terms after the leading 1, stopping
// once a term falls below 1e-18 of the sum.
struct I0 {
    static double apply(double v) {
        const double h = v * 0.5;
        double sum = 1.0, term = 1.0;
        for (int k = 1; k <= 39; ++k) {
            const double q = h / static_cast<double>(k);
            term = (q * q) * term;
            sum = sum + term;
            if (term < sum * 1e-18) break;
        }
        return sum;
    }
};

}  // namespace

NdArray clip(const NdArray& a, double a_min, double a_max) { return serial_map_real(a.data, Clip{a_min, a_max}); }

NdArray conj(const NdArray& a) {
    NdArray r;
    r.data = Float64Array::copy_of(a.data);
    if (a.imag) r.imag = unary_map(*a.imag, FlipSign{}, std::nullopt);
    return r;
}

NdArray signbit(const NdArray& x) { return serial_map_real(x.data, Signbit{}); }
NdArray rint(const NdArray& x) { return serial_map_real(x.data, Rint{}); }
NdArray spacing(const NdArray& x) { return serial_map_real(x.data, Spacing{}); }
NdArray sinc(const NdArray& x) { return serial_map_real(x.data, Sinc{}); }

PyObject* frexp(const NdArray& x) {
    NdArray mantissa, exponent;
    {
        ReleaseGil unlocked;
        const std::size_t n = x.data.size();
        mantissa.data = Float64Array::uninit(x.data.dim);
        exponent.data = Float64Array::uninit(x.data.dim);
        double* m = mantissa.data.ptr;
        double* e = exponent.data.ptr;
        std::size_t k = 0;
        for_each_element(x.data, [&](double v) {
            const Frexp f = frexp_scalar(v);
            m[k] = f.mantissa;
            e[k] = static_cast<double>(f.exponent);
            ++k;
        });
        check_invariant(k == n, "frexp visited a different number of elements than the array holds");
    }
    return wrap_ndarray_pair(std::move(mantissa), std::move(exponent));
}

NdArray round(const NdArray& x, std::optional<std::int32_t> ndigits) {
    if (!ndigits) return serial_map_real(x.data, RoundWhole{});
    return serial_map_real(x.data, RoundScaled{power_of_ten(*ndigits)});
}

NdArray i0(const NdArray& x) {
    const bool parallel = goes_parallel(WorkClass::expensive, x.data.size());
    NdArray r;
    ReleaseGil unlocked;
    r.data = unary_map_decided(x.data, I0{}, parallel);
    return r;
}

}  // namespace tessary::math
