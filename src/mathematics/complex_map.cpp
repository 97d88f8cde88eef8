// Complex element functions and their serial map. Ordinary values follow the
// textbook formulas; where those overflow, underflow or cancel for no reason
// in the answer, the function takes a scaled or limiting form instead.
#include "mathematics/complex_map.hpp"

#include <array>
#include <cmath>

#include "binding/gil.hpp"
#include "core/error_free.hpp"
#include "core/layout.hpp"
#include "elementwise/binary.hpp"
#include "elementwise/rules.hpp"
#include "elementwise/walk.hpp"
#include "mathematics/exp_product.hpp"

namespace tessary::math {
namespace {

constexpr double kLn10 = 2.302585092994046;

// Past this |argument| the square of cosh overflows, so the quotient forms of
// tan and tanh would give NaN although the answer is close to +-1.
constexpr double kQuotientLimit = 354.0;

// 0.0 or -0.0: the sign of a product of two values of the given signs.
inline double zero_with_sign_of_product(double a, double b) {
    return std::signbit(a) != std::signbit(b) ? -0.0 : 0.0;
}

// re^2 + im^2 - 1 for |z| near 1, where the rounded squares would cancel:
// the squares split into exact pairs, summed with every rounding error
// carried along (the terms cancel in several stages).
double unit_excess(double re, double im) {
    double p1, e1, p2, e2;
    two_product(re, re, p1, e1);
    two_product(im, im, p2, e2);
    double sum, err, carry;
    two_sum(p1, -1.0, sum, carry);
    for (const double t : {p2, e1, e2}) {
        two_sum(sum, t, sum, err);
        carry += err;
    }
    return sum + carry;
}

// ln 2 in two parts: the high one ends in 21 zero bits, so k * kLn2Hi is
// exact for every exponent k a double can have.
constexpr double kLn2Hi = 0x1.62e42feep-1;
constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;

// log|z| from s = re^2 + im^2 where s is a normal double: without the
// cancellation of log(s) for s near 1.
double log_of_squares(double re, double im, double s) {
    if (s >= 0.5 && s <= 2.0) {
        // The larger square first, so that its difference from 1 is exact.
        const bool re_larger = std::fabs(re) >= std::fabs(im);
        return 0.5 * std::log1p(re_larger ? unit_excess(re, im) : unit_excess(im, re));
    }
    return 0.5 * std::log(s);
}

// log|z| without overflow or underflow of re^2 + im^2. Where the squares
// leave the normal range, both parts are scaled by 2^-k (exact, apart from a
// part too small to matter against the other) so that the larger lies in
// [0.5, 1); then log|z| = log|z 2^-k| + k ln 2, with k ln 2 carried in two
// parts so that only the final sum rounds. A modulus taken on the subnormal
// grid instead would already be off by many units.
double log_modulus(double re, double im) {
    const double s = im * im + re * re;
    if (std::isfinite(s) && s > 1e-300) return log_of_squares(re, im, s);
    const double larger = std::fmax(std::fabs(re), std::fabs(im));
    if (std::isnan(re) || std::isnan(im) || std::isinf(larger) || larger == 0.0)
        return std::log(std::hypot(re, im));
    int exponent;
    std::frexp(larger, &exponent);
    const double a = std::ldexp(re, -exponent), b = std::ldexp(im, -exponent);
    const double k = exponent;
    return k * kLn2Hi + (k * kLn2Lo + log_of_squares(a, b, b * b + a * a));
}

// Inside [kExpLow, kExpHigh] e^x, sinh x and cosh x are normal doubles, and
// their product with a factor is the plain product. Outside, e^x overflows or
// falls among the subnormals although the product may be an ordinary double,
// and rounding e^x before the product would cost a unit more: the product is
// formed first and rounded once (sinh and cosh are e^|x| / 2 there to far
// below the last place). A zero factor gives a zero instead of 0 * inf.
constexpr double kExpHigh = 709.0;
constexpr double kExpLow = -708.0;

double exp_times(double x, double m) {
    if (m == 0.0 && !std::isnan(x)) return m;
    if (x >= kExpLow && x <= kExpHigh) return std::exp(x) * m;
    return vm::exp_product(x, m, 0);
}

double cosh_times(double x, double m) {
    if (m == 0.0 && !std::isnan(x)) return m;
    if (std::fabs(x) <= kExpHigh) return std::cosh(x) * m;
    return vm::exp_product(std::fabs(x), m, -1);
}

double sinh_times(double x, double m) {
    if (m == 0.0 && !std::isnan(x)) return zero_with_sign_of_product(x, m);
    if (std::fabs(x) <= kExpHigh) return std::sinh(x) * m;
    return vm::exp_product(std::fabs(x), std::copysign(1.0, x) * m, -1);
}

}  // namespace

Complex complex_log(double re, double im) { return {log_modulus(re, im), std::atan2(im, re)}; }

Complex complex_log10(double re, double im) {
    return {log_modulus(re, im) / kLn10, std::atan2(im, re) / kLn10};
}

Complex complex_exp(double re, double im) {
    double s, c;
    ::sincos(im, &s, &c);
    return {exp_times(re, c), exp_times(re, s)};
}

Complex complex_sin(double re, double im) {
    double s, c;
    ::sincos(re, &s, &c);
    return {cosh_times(im, s), sinh_times(im, c)};
}

Complex complex_cos(double re, double im) {
    double s, c;
    ::sincos(re, &s, &c);
    // (-sinh(im)) * sin(re), the negation taken after the product (same bits).
    return {cosh_times(im, c), -sinh_times(im, s)};
}

Complex complex_sinh(double re, double im) {
    double s, c;
    ::sincos(im, &s, &c);
    return {sinh_times(re, c), cosh_times(re, s)};
}

Complex complex_cosh(double re, double im) {
    double s, c;
    ::sincos(im, &s, &c);
    return {cosh_times(re, c), sinh_times(re, s)};
}

// sin z / cos z by the plain quotient; for a large imaginary part the limit
// i*sign(im), with the real part 4 sin(re) cos(re) e^(-2|im|).
Complex complex_tan(double re, double im) {
    double s, c;
    ::sincos(re, &s, &c);
    if (std::fabs(im) > kQuotientLimit && std::isfinite(re))
        return {exp_times(-2.0 * std::fabs(im), 4.0 * s * c), std::copysign(1.0, im)};
    const double ch = std::cosh(im), sh = std::sinh(im);
    const double a = s * ch, b = c * sh;
    const double cr = c * ch, ci = (-sh) * s;
    const double d = ci * ci + cr * cr;
    return {(a * cr + b * ci) / d, (b * cr - a * ci) / d};
}

// sinh z / cosh z, with the mirror limit for a large real part.
Complex complex_tanh(double re, double im) {
    double s, c;
    ::sincos(im, &s, &c);
    if (std::fabs(re) > kQuotientLimit && std::isfinite(im))
        return {std::copysign(1.0, re), exp_times(-2.0 * std::fabs(re), 4.0 * s * c)};
    const double ch = std::cosh(re), sh = std::sinh(re);
    const double a = sh * c, b = ch * s;
    const double cr = ch * c, ci = sh * s;
    const double d = ci * ci + cr * cr;
    return {(a * cr + b * ci) / d, (b * cr - a * ci) / d};
}

// The principal root. The larger component comes from sqrt((|re| + |z|) / 2)
// on a scaled copy (exact power-of-two scaling keeps both extremes finite and
// normal); the smaller one is |im| / (2 * larger), free of the cancellation of
// |z| - |re|. The imaginary part is negative only when im compares below 0.
Complex complex_sqrt(double re, double im) {
    if (re == 0.0 && im == 0.0) return {0.0, 0.0};
    if (std::isinf(im)) return {INFINITY, im < 0.0 ? -INFINITY : INFINITY};
    if (std::isnan(re) || std::isnan(im)) return {NAN, NAN};
    if (std::isinf(re)) {
        if (re > 0.0) return {re, im < 0.0 ? -0.0 : 0.0};
        return {0.0, im < 0.0 ? -INFINITY : INFINITY};
    }
    double a = std::fabs(re), b = std::fabs(im);
    double unscale = 1.0;
    if (a > 0x1p1020 || b > 0x1p1020) {
        a *= 0x1p-4;
        b *= 0x1p-4;
        unscale = 0x1p2;
    } else if (a < 0x1p-1000 && b < 0x1p-1000) {
        a *= 0x1p108;
        b *= 0x1p108;
        unscale = 0x1p-54;
    }
    const double t = std::sqrt((a + std::hypot(a, b)) * 0.5);
    const double larger = t * unscale;
    const double smaller = (b / (2.0 * t)) * unscale;
    double out_re, out_im;
    if (re >= 0.0) {
        out_re = larger;
        out_im = smaller;
    } else {
        out_re = smaller;
        out_im = larger;
    }
    return {out_re, im < 0.0 ? -out_im : out_im};
}

namespace {

// Result order chosen from both parts: column-major only when both are, and
// row-major whenever either part is row-major.
Order pair_order(const View& re, const View& im) {
    TraversalLayout walk;
    walk.add(re);
    walk.add(im);
    return walk.preferred();
}

struct ComplexRun {
    ComplexElementFn f;
    void operator()(const std::array<double*, 4>& p, const std::array<std::int64_t, 4>& st,
                    std::size_t n) const {
        for (std::size_t i = 0; i < n; ++i) {
            const auto k = static_cast<std::int64_t>(i);
            const Complex z = f(p[0][k * st[0]], p[1][k * st[1]]);
            p[2][k * st[2]] = z.re;
            p[3][k * st[3]] = z.im;
        }
    }
};

}  // namespace

NdArray complex_unary_map(const NdArray& x, ComplexElementFn f) {
    std::optional<Float64Array> zeros;
    if (!x.imag) zeros = Float64Array::filled(x.data.dim, 0.0);
    const View& re = x.data;
    const View& im = x.imag ? *x.imag : *zeros;
    NdArray r;
    ReleaseGil unlocked;
    const Order order = pair_order(re, im);
    r.data = alloc_in_order(re.dim, order);
    r.imag = alloc_in_order(re.dim, order);
    TraversalLayout walk;
    walk.add(re);
    walk.add(im);
    walk.add(r.data);
    walk.add(*r.imag);
    walk_lockstep<4>({&re, &im, &r.data, &*r.imag}, walk, ComplexRun{f});
    return r;
}

NdArray magnitude_map(const NdArray& x) {
    const View& re = x.data;
    const View& im = *x.imag;
    NdArray r;
    ReleaseGil unlocked;
    r.data = alloc_in_order(re.dim, pair_order(re, im));
    TraversalLayout walk;
    walk.add(re);
    walk.add(im);
    walk.add(r.data);
    walk_lockstep<3>({&re, &im, &r.data}, walk, PairRun<rules::Hypot>{});
    return r;
}

}  // namespace tessary::math
