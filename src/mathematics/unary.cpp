// The one-array maps: each function is one element rule, one threshold class
// and, where it has one, one complex element function. Real input runs the
// shared map with the interpreter lock released; complex input runs the
// serial complex map; functions without a complex path read the real part.
#include <bit>
#include <cmath>
#include <cstdint>

#include "binding/gil.hpp"
#include "elementwise/unary.hpp"
#include "mathematics/complex_map.hpp"
#include "mathematics/mathematics.hpp"
#include "mathematics/vmath.hpp"

namespace tessary::math {
namespace {

using vm::Fn;
using vm::VectorRule;

// The threshold is read while the interpreter lock is held; the map runs
// without it.
template <class Rule>
NdArray real_map(const NdArray& x, WorkClass work) {
    const bool parallel = goes_parallel(work, x.data.size());
    NdArray r;
    ReleaseGil unlocked;
    r.data = unary_map_decided(x.data, Rule{}, parallel);
    return r;
}

template <class Rule>
NdArray map_or_complex(const NdArray& x, WorkClass work, ComplexElementFn f) {
    if (x.imag) return complex_unary_map(x, f);
    return real_map<Rule>(x, work);
}

// The exactly rounded rules: one IEEE operation each.
struct Sqrt {
    static double apply(double x) { return std::sqrt(x); }
};
// The roundings to an integral value: one instruction where the processor
// has it (SSE4.1 and later), the C library's routine otherwise; the same
// IEEE results either way.
enum class Rounding { floor, ceil, trunc };

template <Rounding R>
inline double round_integral(double x) {
    if constexpr (R == Rounding::floor) return __builtin_floor(x);
    if constexpr (R == Rounding::ceil) return __builtin_ceil(x);
    return __builtin_trunc(x);
}

template <Rounding R>
__attribute__((target_clones("avx2", "sse4.1", "default"))) void round_batch(const double* in, double* out,
                                                                             std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = round_integral<R>(in[i]);
}

template <Rounding R>
struct RoundIntegral {
    static double apply(double x) { return round_integral<R>(x); }
    static void batch(const double* in, double* out, std::size_t n) { round_batch<R>(in, out, n); }
};
using Floor = RoundIntegral<Rounding::floor>;
using Ceil = RoundIntegral<Rounding::ceil>;
using Trunc = RoundIntegral<Rounding::trunc>;
struct Square {
    static double apply(double x) { return x * x; }
};
struct Reciprocal {
    static double apply(double x) { return 1.0 / x; }
};
// One multiplication by pi/180 (or 180/pi) rounded to float64.
struct Deg2rad {
    static double apply(double x) { return x * 0.017453292519943295; }
};
struct Rad2deg {
    static double apply(double x) { return x * 57.29577951308232; }
};
// Bit 63 cleared, every other bit kept (NaN payloads included).
struct Abs {
    static double apply(double x) {
        return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) & 0x7FFF'FFFF'FFFF'FFFFull);
    }
};
// Two ordered comparisons: NaN and both zeros give +0.0.
struct Sign {
    static double apply(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }
};

constexpr WorkClass kExpensive = WorkClass::expensive;
constexpr WorkClass kCheap = WorkClass::cheap;

}  // namespace

NdArray sin(const NdArray& x) { return map_or_complex<VectorRule<Fn::sin>>(x, kExpensive, complex_sin); }
NdArray cos(const NdArray& x) { return map_or_complex<VectorRule<Fn::cos>>(x, kExpensive, complex_cos); }
NdArray tan(const NdArray& x) { return map_or_complex<VectorRule<Fn::tan>>(x, kExpensive, complex_tan); }
NdArray exp(const NdArray& x) { return map_or_complex<VectorRule<Fn::exp>>(x, kExpensive, complex_exp); }
NdArray log(const NdArray& x) { return map_or_complex<VectorRule<Fn::log>>(x, kExpensive, complex_log); }
NdArray log10(const NdArray& x) {
    return map_or_complex<VectorRule<Fn::log10>>(x, kExpensive, complex_log10);
}
NdArray log2(const NdArray& x) { return real_map<VectorRule<Fn::log2>>(x, kExpensive); }
NdArray sqrt(const NdArray& x) { return map_or_complex<Sqrt>(x, WorkClass::medium, complex_sqrt); }

NdArray sinh(const NdArray& x) { return map_or_complex<VectorRule<Fn::sinh>>(x, kExpensive, complex_sinh); }
NdArray cosh(const NdArray& x) { return map_or_complex<VectorRule<Fn::cosh>>(x, kExpensive, complex_cosh); }
NdArray tanh(const NdArray& x) { return map_or_complex<VectorRule<Fn::tanh>>(x, kExpensive, complex_tanh); }
NdArray asin(const NdArray& x) { return real_map<VectorRule<Fn::asin>>(x, kExpensive); }
NdArray acos(const NdArray& x) { return real_map<VectorRule<Fn::acos>>(x, kExpensive); }
NdArray atan(const NdArray& x) { return real_map<VectorRule<Fn::atan>>(x, kExpensive); }
NdArray abs(const NdArray& x) { return x.imag ? magnitude_map(x) : real_map<Abs>(x, kCheap); }

NdArray log1p(const NdArray& x) { return real_map<VectorRule<Fn::log1p>>(x, kExpensive); }
NdArray acosh(const NdArray& x) { return real_map<VectorRule<Fn::acosh>>(x, kExpensive); }
NdArray asinh(const NdArray& x) { return real_map<VectorRule<Fn::asinh>>(x, kExpensive); }
// The vector routine is odd and within one unit in the last place over the
// whole domain, where 0.5 * log1p(2x / (1 - x)) loses digits near -1.
NdArray atanh(const NdArray& x) { return real_map<VectorRule<Fn::atanh>>(x, kExpensive); }
NdArray expm1(const NdArray& x) { return real_map<VectorRule<Fn::expm1>>(x, kExpensive); }
NdArray cbrt(const NdArray& x) { return real_map<VectorRule<Fn::cbrt>>(x, kExpensive); }
NdArray sign(const NdArray& x) { return real_map<Sign>(x, kCheap); }

NdArray floor(const NdArray& x) { return real_map<Floor>(x, kCheap); }
NdArray ceil(const NdArray& x) { return real_map<Ceil>(x, kCheap); }
NdArray trunc(const NdArray& x) { return real_map<Trunc>(x, kCheap); }
NdArray fix(const NdArray& x) { return real_map<Trunc>(x, kCheap); }
NdArray square(const NdArray& x) { return real_map<Square>(x, kCheap); }
NdArray reciprocal(const NdArray& x) { return real_map<Reciprocal>(x, kCheap); }
NdArray deg2rad(const NdArray& x) { return real_map<Deg2rad>(x, kCheap); }
NdArray rad2deg(const NdArray& x) { return real_map<Rad2deg>(x, kCheap); }

}  // namespace tessary::math
