// Reference loops for bench/bitwise.py: plain multi-threaded C++ loops of the
// two-argument floating-point and integer functions, built with bench/ref.cpp
// (whose buffers they write) and loaded through ctypes. Each applies the same
// element rule as the module, conversions included, so the ratio measures the
// module's dispatch and split, not a different computation.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace {

constexpr std::size_t kChunk = std::size_t(1) << 16;

// Truncation toward zero saturating at the 64-bit limits, NaN giving 0,
// without an out-of-range conversion.
inline std::int64_t view(double x) {
    constexpr double kTwo63 = 9223372036854775808.0;
    double c = x < -kTwo63 ? -kTwo63 : x;
    c = c < kTwo63 ? c : 0.0;
    const auto t = static_cast<std::int64_t>(c);
    return x >= kTwo63 ? std::numeric_limits<std::int64_t>::max() : t;
}

inline std::uint64_t magnitude(std::int64_t i) {
    const auto u = static_cast<std::uint64_t>(i);
    return i < 0 ? 0 - u : u;
}

inline std::uint64_t binary_gcd(std::uint64_t u, std::uint64_t v) {
    if (u == 0) return v;
    if (v == 0) return u;
    const int common = std::countr_zero(u | v);
    u >>= std::countr_zero(u);
    do {
        v >>= std::countr_zero(v);
        if (u > v) std::swap(u, v);
        v -= u;
    } while (v != 0);
    return u << common;
}

}  // namespace

extern "C" {

void ref_atan2(const double* a, const double* b, double* c, std::size_t n, int threads) {
#pragma omp parallel for schedule(dynamic, kChunk / 16) num_threads(threads)
    for (std::size_t i = 0; i < n; ++i) c[i] = std::atan2(a[i], b[i]);
}

void ref_hypot(const double* a, const double* b, double* c, std::size_t n, int threads) {
#pragma omp parallel for schedule(dynamic, kChunk / 16) num_threads(threads)
    for (std::size_t i = 0; i < n; ++i) c[i] = std::hypot(a[i], b[i]);
}

void ref_copysign(const double* a, const double* b, double* c, std::size_t n, int threads) {
#pragma omp parallel for schedule(dynamic, kChunk) num_threads(threads)
    for (std::size_t i = 0; i < n; ++i) c[i] = std::copysign(a[i], b[i]);
}

void ref_bitwise_and(const double* a, const double* b, double* c, std::size_t n, int threads) {
#pragma omp parallel for schedule(dynamic, kChunk) num_threads(threads)
    for (std::size_t i = 0; i < n; ++i) c[i] = static_cast<double>(view(a[i]) & view(b[i]));
}

void ref_left_shift(const double* a, const double* b, double* c, std::size_t n, int threads) {
#pragma omp parallel for schedule(dynamic, kChunk) num_threads(threads)
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = static_cast<std::uint64_t>(view(a[i]));
        c[i] = static_cast<double>(static_cast<std::int64_t>(v << (static_cast<unsigned>(view(b[i])) & 63u)));
    }
}

void ref_gcd(const double* a, const double* b, double* c, std::size_t n, int threads) {
#pragma omp parallel for schedule(dynamic, kChunk / 16) num_threads(threads)
    for (std::size_t i = 0; i < n; ++i)
        c[i] = static_cast<double>(binary_gcd(magnitude(view(a[i])), magnitude(view(b[i]))));
}

}
