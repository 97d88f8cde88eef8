// The transcendental batch routines of every vector width this processor
// runs (the module itself uses only the widest): values close to the C
// library's, identical special values across widths, the same bits for an
// element whether it stands in a full vector or in a padded tail, and the
// accuracy of the repaired edges and of the scalar exponential product.
//
// A Meson test (tests/cpp/meson.build): linked with the three builds of
// vmath_kernels.cpp that src/mathematics/meson.build declares.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "mathematics/exp_product.hpp"
#include "mathematics/vmath_kernels.hpp"

using namespace tessary::vm;

namespace {

int failures = 0;

void check(bool ok, const char* what, const char* width, int fn, double x) {
    if (!ok) {
        std::printf("FAIL %s, rule %d at %.17g: %s\n", width, fn, x, what);
        ++failures;
    }
}

std::uint64_t bits(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, 8);
    return b;
}

std::int64_t ordered(double x) {
    const std::uint64_t b = bits(x);
    return (b >> 63) ? -static_cast<std::int64_t>(b & 0x7FFF'FFFF'FFFF'FFFFull) : static_cast<std::int64_t>(b);
}

// Distance in units in the last place; both NaN counts as 0.
std::uint64_t ulps(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : UINT64_MAX;
    const std::int64_t d = ordered(a) - ordered(b);
    return static_cast<std::uint64_t>(d < 0 ? -d : d);
}

using Scalar = double (*)(double);
const Scalar kLibm[kFnCount] = {
    ::sin, ::cos, ::tan, ::exp, ::log, ::log10, ::log2, ::expm1, ::log1p, ::cbrt,
    ::sinh, ::cosh, ::tanh, ::asin, ::acos, ::atan, ::asinh, ::acosh, ::atanh,
};

std::vector<double> sample() {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), expo(-300.0, 300.0), wide(-720.0, 720.0);
    std::vector<double> xs = {0.0, -0.0, INFINITY, -INFINITY, NAN, 5e-324, -5e-324, 1e-310, 1.0, -1.0, 0.5,
                              709.7, 710.3, -710.3, 1e155, 1e300, 1.7976931348623157e308, 2.0, -2.0};
    for (int i = 0; i < 3000; ++i) {
        xs.push_back(unit(rng));
        xs.push_back(wide(rng));
        xs.push_back(std::copysign(std::pow(10.0, expo(rng)), unit(rng)));
    }
    return xs;
}

void test_table(const BatchFn* table, const char* width, const BatchFn* reference) {
    const std::vector<double> xs = sample();
    std::vector<double> out(xs.size()), ref(xs.size());
    for (std::size_t f = 0; f < kFnCount; ++f) {
        table[f](xs.data(), out.data(), xs.size());
        // The C library's tanh and cbrt are a few units off themselves.
        const std::uint64_t tolerance = (f == static_cast<std::size_t>(Fn::tanh) || f == static_cast<std::size_t>(Fn::cbrt)) ? 4 : 2;
        for (std::size_t i = 0; i < xs.size(); ++i)
            check(ulps(out[i], kLibm[f](xs[i])) <= tolerance, "close to the C library", width, int(f), xs[i]);
        // Special values agree bit for bit with the reference width (ordinary
        // values may differ in the last bit: the widths differ in fused
        // multiply-adds).
        if (reference) {
            reference[f](xs.data(), ref.data(), xs.size());
            for (std::size_t i = 0; i < 7; ++i)  // zeros, infinities, NaN, subnormals
                check(std::isnan(out[i]) ? std::isnan(ref[i]) : bits(out[i]) == bits(ref[i]),
                      "special value as the other width gives it", width, int(f), xs[i]);
        }
        // A value gives the same bits whatever its neighbours are: here
        // every other element is one of the values that change a routine's
        // path (huge, infinite, NaN), at both parities.
        for (double neighbour : {1e14, 1e300, -double(INFINITY), double(NAN), 0.0, -1.0, 5e-324, 709.9}) {
            for (std::size_t parity = 0; parity < 2; ++parity) {
                std::vector<double> mixed(2 * xs.size()), got(2 * xs.size());
                for (std::size_t i = 0; i < xs.size(); ++i) {
                    mixed[2 * i + parity] = xs[i];
                    mixed[2 * i + 1 - parity] = neighbour;
                }
                table[f](mixed.data(), got.data(), mixed.size());
                for (std::size_t i = 0; i < xs.size(); ++i) {
                    const double g = got[2 * i + parity];
                    check(bits(g) == bits(out[i]) || (std::isnan(g) && std::isnan(out[i])),
                          "same bits beside any neighbour", width, int(f), xs[i]);
                }
            }
        }
        // A long run (written with streaming stores after an unaligned
        // head) gives the bits of the short one.
        {
            const std::size_t n = (std::size_t(1) << 18) + 13;
            std::vector<double> big(n), got(n + 1);
            for (std::size_t i = 0; i < n; ++i) big[i] = xs[i % xs.size()];
            table[f](big.data(), got.data() + 1, n);
            for (std::size_t i = 0; i < n; ++i) {
                const double g = got[i + 1], want = out[i % xs.size()];
                if (!(bits(g) == bits(want) || (std::isnan(g) && std::isnan(want)))) {
                    check(false, "long run bits", width, int(f), xs[i % xs.size()]);
                    break;
                }
            }
        }
        // Every tail length gives the bits of the full run.
        for (std::size_t n = 1; n <= 17; ++n) {
            std::vector<double> part(n);
            table[f](xs.data() + 100, part.data(), n);
            for (std::size_t i = 0; i < n; ++i)
                check(bits(part[i]) == bits(out[100 + i]) || (std::isnan(part[i]) && std::isnan(out[100 + i])),
                      "tail bits", width, int(f), xs[100 + i]);
        }
    }
}

// Error of a result in units of the last place of the exact value (long
// double: 11 bits more than a double, so the reference's own error is near
// 1/1000 of a unit). Subnormal results count in units of the smallest
// subnormal. An exact value that rounds to infinity (from 2^1024 less half a
// unit of the largest double on) must come back as that infinity, and no
// other may.
double ulp_error(double got, long double exact) {
    if (std::isnan(static_cast<double>(exact))) return std::isnan(got) ? 0.0 : INFINITY;
    const long double rounds_to_infinity = 0x1p1024L - 0x1p970L;
    if (fabsl(exact) >= rounds_to_infinity)
        return std::isinf(got) && std::signbit(got) == std::signbit(static_cast<double>(exact)) ? 0.0 : INFINITY;
    if (std::isinf(got)) return INFINITY;
    const double rounded = static_cast<double>(fabsl(exact));
    int e = rounded == 0.0 ? -1074 : std::ilogb(rounded) - 52;
    if (e < -1074) e = -1074;
    return static_cast<double>(fabsl(static_cast<long double>(got) - exact) / ldexpl(1.0L, e));
}

// x and its nearest doubles on either side, `steps` each (x twice).
void push_around(std::vector<double>& xs, double x, int steps) {
    double lo = x, hi = x;
    for (int i = 0; i < steps; ++i) {
        xs.push_back(lo);
        xs.push_back(hi);
        lo = std::nextafter(lo, -INFINITY);
        hi = std::nextafter(hi, INFINITY);
    }
}

struct Accuracy {
    Fn fn;
    const char* name;
    long double (*exact)(long double);
};

// Inputs for the accuracy sweep of each own routine: random samples over the
// whole range, dense samples where the routines switch paths or lose digits,
// and the edge values.
std::vector<double> accuracy_inputs(Fn fn, std::mt19937_64& rng) {
    std::vector<double> xs;
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    auto uniform = [&](double lo, double hi, int n) {
        for (int i = 0; i < n; ++i) xs.push_back(lo + (hi - lo) * u01(rng));
    };
    auto log_uniform = [&](double lo_exp, double hi_exp, int n, bool both_signs) {
        for (int i = 0; i < n; ++i) {
            const double v = std::exp2(lo_exp + (hi_exp - lo_exp) * u01(rng)) * (1.0 + u01(rng) * 0x1p-20);
            xs.push_back(both_signs && (rng() & 1) ? -v : v);
        }
    };
    auto around = [&](double x, int steps) { push_around(xs, x, steps); };
    switch (fn) {
        case Fn::exp:
            uniform(-745.2, 709.8, 1500000);
            uniform(-1.0, 1.0, 500000);
            log_uniform(-1074.0, 0.0, 200000, true);
            uniform(-745.2, -708.0, 200000);  // subnormal and smallest normal results
            uniform(708.0, 709.8, 200000);    // up to the overflow edge
            for (double e : {708.0, -708.0, 709.782712893384, 709.7827128933840, -708.3964185322641,
                             -745.1332191019411, -745.1332191019412, 0.0, 1.0, -1.0})
                around(e, 200);
            for (int k = -1100; k <= 1100; ++k) around(k * 0.6931471805599453 / 128.0, 3);
            break;
        case Fn::log:
            for (int i = 0; i < 2000000; ++i) {  // every positive double equally likely by exponent
                const std::uint64_t b = rng() % 0x7FF0000000000000ull;
                double v;
                std::memcpy(&v, &b, 8);
                xs.push_back(v);
            }
            uniform(0.99, 1.01, 500000);
            uniform(0.5, 2.0, 500000);
            for (double e : {1.0, 0.75, 1.5, 0.5, 2.0, 5e-324, 0x1p-1022, 1.7976931348623157e308})
                around(e, 500);
            break;
        default:  // sin, cos
            uniform(-10.0, 10.0, 1000000);
            uniform(-1e5, 1e5, 500000);
            log_uniform(-40.0, 28.0, 500000, true);
            log_uniform(-1074.0, -40.0, 50000, true);
            for (int i = 0; i < 40000; ++i) {  // nearest doubles to multiples of pi/2, and neighbours
                const long double k = std::floor(std::exp2(28.0 * u01(rng)) * 0.6366);
                around(static_cast<double>(k * 1.5707963267948966192313216916397514L), 3);
            }
            for (int i = 0; i < 200000; ++i) {  // within 2^-30 .. 2^-16 of a multiple, where the paths meet
                const long double k = std::floor(std::exp2(28.0 * u01(rng)) * 0.6366);
                const long double d = std::exp2(-30.0 + 14.0 * u01(rng)) * ((rng() & 1) ? 1 : -1);
                xs.push_back(static_cast<double>(k * 1.5707963267948966192313216916397514L + d));
            }
            for (long long k = -200; k <= 200; ++k) around(static_cast<double>(k * 1.5707963267948966192313216916397514L), 20);
            around(0x1p28, 50);
            around(-0x1p28, 50);
            around(0x1p-26, 50);
            break;
    }
    return xs;
}

// The own exp, log, sin and cos of the fused-multiply-add widths: within one
// unit in the last place everywhere, measured against long double.
// The largest error of one rule over `xs`, printed, and checked below one
// unit in the last place.
void check_within_one_ulp(const BatchFn* table, const char* width, const Accuracy& c, const std::vector<double>& xs,
                          const char* where) {
    std::vector<double> out(xs.size());
    table[static_cast<std::size_t>(c.fn)](xs.data(), out.data(), xs.size());
    double worst = 0.0, worst_x = 0.0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double e = ulp_error(out[i], c.exact(xs[i]));
        if (!(e <= worst)) worst = e, worst_x = xs[i];
    }
    std::printf("%s %s%s: %zu inputs, largest error %.3f ulp at %.17g\n", width, c.name, where, xs.size(), worst,
                worst_x);
    check(worst < 1.0, "within one ulp of the exact value", width, int(c.fn), worst_x);
}

void test_accuracy(const BatchFn* table, const char* width) {
    const Accuracy cases[] = {
        {Fn::exp, "exp", expl}, {Fn::log, "log", logl}, {Fn::sin, "sin", sinl}, {Fn::cos, "cos", cosl}};
    for (const Accuracy& c : cases) {
        std::mt19937_64 rng(7);
        check_within_one_ulp(table, width, c, accuracy_inputs(c.fn, rng), "");
    }
}

// The repaired edges of every width (the repairs are scalar and shared):
// sinh and cosh past 709 and exp and expm1 near their overflow within one
// unit, infinite exactly where the exact value rounds to infinity; and the
// rules that are x near 0 give back subnormal arguments and those of the
// lowest normal binade bit for bit.
void test_edges(const BatchFn* table, const char* width) {
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    const Accuracy edges[] = {{Fn::sinh, "sinh", sinhl}, {Fn::cosh, "cosh", coshl}, {Fn::exp, "exp", expl},
                              {Fn::expm1, "expm1", expm1l}};
    for (const Accuracy& c : edges) {
        const bool hyperbolic = c.fn == Fn::sinh || c.fn == Fn::cosh;
        const double edge = hyperbolic ? 710.4758600739439 : 709.782712893384;
        std::vector<double> xs;
        for (int i = 0; i < 300000; ++i) {
            const double v = 708.0 + (edge + 0.2 - 708.0) * u01(rng);
            xs.push_back(hyperbolic && (rng() & 1) ? -v : v);
        }
        push_around(xs, edge, 3000);
        push_around(xs, 709.0, 50);
        if (hyperbolic) {
            push_around(xs, -edge, 3000);
            push_around(xs, 710.5, 50);
            push_around(xs, -710.5, 50);
        }
        check_within_one_ulp(table, width, c, xs, " near overflow");
    }
    const Fn identity[] = {Fn::sin, Fn::tan, Fn::asin, Fn::atan, Fn::sinh, Fn::tanh, Fn::asinh, Fn::atanh,
                           Fn::expm1, Fn::log1p};
    std::vector<double> tiny;
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t b = rng() % (std::uint64_t{2} << 52);  // subnormals and the lowest normal binade
        double v;
        std::memcpy(&v, &b, 8);
        tiny.push_back((rng() & 1) ? -v : v);
    }
    std::vector<double> out(tiny.size());
    for (const Fn f : identity) {
        table[static_cast<std::size_t>(f)](tiny.data(), out.data(), tiny.size());
        for (std::size_t i = 0; i < tiny.size(); ++i)
            if (bits(out[i]) != bits(tiny[i])) {
                check(false, "x itself below 2^-1021", width, int(f), tiny[i]);
                break;
            }
    }
}

// exp_product: e^x m 2^e rounded once, over the whole range where the
// product can be finite and non-zero, subnormal results included, and the
// product's special values.
void test_exp_product() {
    std::mt19937_64 rng(23);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    double worst = 0.0, worst_x = 0.0;
    for (int i = 0; i < 2000000; ++i) {
        const double x = -1500.0 + 3000.0 * u01(rng);
        double m = std::ldexp(1.0 + u01(rng), static_cast<int>(rng() % 2097) - 1075);
        if (rng() & 1) m = -m;
        const int e = -static_cast<int>(rng() % 2);
        const double got = exp_product(x, m, e);
        const double err = ulp_error(got, expl(x) * m * ldexpl(1.0L, e));
        if (!(err <= worst)) worst = err, worst_x = x;
    }
    std::printf("exp_product: largest error %.3f ulp at x = %.17g\n", worst, worst_x);
    check(worst < 0.52, "rounded once", "scalar", -1, worst_x);
    struct Special {
        double x, m, want;
    };
    const Special specials[] = {
        {INFINITY, -2.0, -INFINITY}, {-INFINITY, -2.0, -0.0}, {-INFINITY, 3.0, 0.0}, {1.0, -0.0, -0.0},
        {1e300, 0.0, 0.0},           {-1e300, INFINITY, INFINITY}, {1500.0, 0x1p-1074, INFINITY},
        {-1500.0, -0x1p1023, -0.0},  {0.0, 0x1p-1074, 0x1p-1074}, {0.0, -0x1.fffffffffffffp1023, -0x1.fffffffffffffp1023},
    };
    for (const Special& s : specials)
        check(bits(exp_product(s.x, s.m, 0)) == bits(s.want), "special value", "scalar", -1, s.x);
    for (const auto& [x, m] : {std::pair{NAN, 1.0}, {1.0, NAN}, {INFINITY, 0.0}, {-INFINITY, INFINITY}})
        check(std::isnan(exp_product(x, m, 0)), "NaN", "scalar", -1, x);
}

}  // namespace

int main() {
    __builtin_cpu_init();
    test_table(kSse2Table, "sse2", nullptr);
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) test_table(kAvx2Table, "avx2", kSse2Table);
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")) test_table(kAvx512Table, "avx512", kSse2Table);
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) test_accuracy(kAvx2Table, "avx2");
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")) test_accuracy(kAvx512Table, "avx512");
    test_edges(kSse2Table, "sse2");
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) test_edges(kAvx2Table, "avx2");
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")) test_edges(kAvx512Table, "avx512");
    test_exp_product();
    if (failures == 0) std::printf("all passed\n");
    return failures == 0 ? 0 : 1;
}
