// e^x * m * 2^e with one rounding of the product.
//
// x = k ln2/128 + r, |r| <= ln2/256 (and a little); e^x = 2^(k div 128)
// 2^(j/128) e^r with j = k mod 128, 2^(j/128) from the table as hi + lo and
// e^r - 1 by its Taylor polynomial. The factor m is split into its
// significand (in [0.5, 1)) and exponent first, so that hi * m is exact in
// two parts (it neither overflows nor underflows), and the only large
// rounding is that of the final sum. The power of two is applied last,
// exactly; a subnormal result is rounded once, on its own grid.
#include "mathematics/exp_product.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/error_free.hpp"
#include "mathematics/vmath_tables.hpp"

namespace tessary::vm {
namespace {

constexpr double kInvL = 0x1.71547652b82fep+7;   // 128 / ln2
// ln2 / 128 in two parts: kLHi has 29 significant bits, so k kLHi is exact
// for every k below, and x - k kLHi is exact too (the two are within a
// factor 2 of each other when k != 0).
constexpr double kLHi = 0x1.62e42ff000000p-8;
constexpr double kLLo = -0x1.718432a1b0e26p-42;
constexpr double kShift = 0x1.8p52;
// Past this |x| every product with a finite non-zero factor overflows or
// vanishes (e^1500 * 2^-1074 and e^-1500 * 2^1024 are both out of range,
// with room for the small e the callers pass): clamping changes no result
// and keeps k small.
constexpr double kClamp = 1500.0;

}  // namespace

double exp_product(double x, double m, int e) noexcept {
    if (std::isnan(x) || std::isnan(m)) return x + m;
    // The product's own special values, e^x being +0 at -inf and +inf at +inf.
    if (m == 0.0) return x == INFINITY ? NAN : m;
    if (std::isinf(m)) return x == -INFINITY ? NAN : m;
    if (std::isinf(x)) return x > 0.0 ? std::copysign(INFINITY, m) : std::copysign(0.0, m);
    const double xc = std::fmin(std::fmax(x, -kClamp), kClamp);
    const double kd = (xc * kInvL + kShift) - kShift;
    const auto k = static_cast<std::int64_t>(kd);
    const double r = (xc - kd * kLHi) - kd * kLLo;
    // e^r - 1 to degree 6: the rest is below 2^-71 for |r| < 0.003.
    const double p =
        r + (r * r) * (0.5 + r * (1.0 / 6 + r * (1.0 / 24 + r * (1.0 / 120 + r * (1.0 / 720)))));
    const auto j = static_cast<std::size_t>(k & 127);
    const int scale = static_cast<int>((k - static_cast<std::int64_t>(j)) / 128);
    // 2^(j/128) e^r = hi + lo, |lo| < 0.006.
    const double hi = tables::kExp2Hi[j];
    const double lo = tables::kExp2Lo[j] + hi * p;
    int m_exponent = 0;
    const double mm = std::frexp(std::fabs(m), &m_exponent);
    double ph, pe;
    two_product(hi, mm, ph, pe);
    const double tail = pe + lo * mm;
    const double sum = ph + tail;
    const int n = scale + m_exponent + e;
    if (n + std::ilogb(sum) >= -1022) return std::copysign(std::ldexp(sum, n), m);
    // A subnormal result: rounding the sum and then to the subnormal grid
    // could cost a quarter unit more. Scaled by 2^1022 that grid is the one
    // of [1, 2), so the sum is added to 1 with its error carried, rounded
    // there once, and scaled back exactly.
    const double a = std::ldexp(ph, n + 1022), b = std::ldexp(tail, n + 1022);
    const double one_a = 1.0 + a;
    const double err = ((1.0 - one_a) + a) + b;
    return std::copysign(std::ldexp((one_a + err) - 1.0, -1022), m);
}

double sinh_large(double x) noexcept { return exp_product(std::fabs(x), std::copysign(1.0, x), -1); }

double cosh_large(double x) noexcept { return exp_product(std::fabs(x), 1.0, -1); }

}  // namespace tessary::vm
