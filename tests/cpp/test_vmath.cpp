// The transcendental batch routines of every vector width this processor
// runs (the module itself uses only the widest): values close to the C
// library's, identical special values across widths, and the same bits for
// an element whether it stands in a full vector or in a padded tail.
//
// A Meson test (tests/cpp/meson.build): linked with the three builds of
// vmath_kernels.cpp that src/mathematics/meson.build declares.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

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
        for (double neighbour : {1e14, 1e300, -double(INFINITY), double(NAN), 0.0}) {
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

}  // namespace

int main() {
    __builtin_cpu_init();
    test_table(kSse2Table, "sse2", nullptr);
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) test_table(kAvx2Table, "avx2", kSse2Table);
    if (__builtin_cpu_supports("avx512f")) test_table(kAvx512Table, "avx512", kSse2Table);
    if (failures == 0) std::printf("all passed\n");
    return failures == 0 ? 0 : 1;
}
