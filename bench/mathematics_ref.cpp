// Reference loops for bench/mathematics.py, built with -march=native beside
// bench/ref.cpp (whose ref_alloc gives touched output buffers): scalar C
// library loops, multi-threaded loops over the vector maths library's routine
// or the module's own vector routine (src/mathematics/vmath_own.hpp) of the
// processor's widest width, a copy loop, and plain convolve and interp.
#include <immintrin.h>
#include <sleef.h>

#if defined(__AVX512F__)
#define VM_AVX512 1
#else
#define VM_AVX2 1
#endif
#include "mathematics/vmath_own.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

constexpr std::size_t kChunk = std::size_t(1) << 12;

#if defined(__AVX512F__)
constexpr std::size_t W = 8;
#define VEC __m512d
#define LOAD _mm512_loadu_pd
#define STORE _mm512_storeu_pd
#define SLEEF(name) Sleef_##name##d8_u10avx512f
#else
constexpr std::size_t W = 4;
#define VEC __m256d
#define LOAD _mm256_loadu_pd
#define STORE _mm256_storeu_pd
#define SLEEF(name) Sleef_##name##d4_u10avx2
#endif

template <class F>
void vec_loop(F f, const double* in, double* out, std::size_t n, int threads) {
#pragma omp parallel for schedule(dynamic, 16) num_threads(threads)
    for (std::size_t c = 0; c < (n + kChunk - 1) / kChunk; ++c) {
        const std::size_t lo = c * kChunk, hi = std::min(n, lo + kChunk);
        std::size_t i = lo;
        for (; i + W <= hi; i += W) STORE(out + i, f(LOAD(in + i)));
        for (; i < hi; ++i) out[i] = in[i];  // n is a multiple of W in the benchmark
    }
}

}  // namespace

extern "C" {

void ref_libm(int which, const double* in, double* out, std::size_t n) {
    switch (which) {
        case 0: for (std::size_t i = 0; i < n; ++i) out[i] = std::exp(in[i]); break;
        case 1: for (std::size_t i = 0; i < n; ++i) out[i] = std::sin(in[i]); break;
        case 2: for (std::size_t i = 0; i < n; ++i) out[i] = std::log(in[i]); break;
        default: for (std::size_t i = 0; i < n; ++i) out[i] = std::cos(in[i]); break;
    }
}

// own: 0 for the vector maths library's routine, 1 for the module's own
// (exp, sin and cos below 2^28, log).
void ref_vector(int which, const double* in, double* out, std::size_t n, int threads, int own) {
    namespace o = tessary::vm::own;
    if (own) {
        switch (which) {
            case 0: vec_loop([](VEC x) { return o::exp(x); }, in, out, n, threads); break;
            case 1: vec_loop([](VEC x) { return o::sincos<false>(x); }, in, out, n, threads); break;
            case 2: vec_loop([](VEC x) { return o::log(x); }, in, out, n, threads); break;
            default: vec_loop([](VEC x) { return o::sincos<true>(x); }, in, out, n, threads); break;
        }
        return;
    }
    switch (which) {
        case 0: vec_loop([](VEC x) { return SLEEF(exp)(x); }, in, out, n, threads); break;
        case 1: vec_loop([](VEC x) { return SLEEF(sin)(x); }, in, out, n, threads); break;
        case 2: vec_loop([](VEC x) { return SLEEF(log)(x); }, in, out, n, threads); break;
        default: vec_loop([](VEC x) { return SLEEF(cos)(x); }, in, out, n, threads); break;
    }
}

void ref_copy(const double* in, double* out, std::size_t n, int threads) {
#pragma omp parallel for schedule(dynamic, 1 << 16) num_threads(threads)
    for (std::size_t i = 0; i < n; ++i) out[i] = in[i];
}

void ref_convolve(const double* a, std::size_t n, const double* v, std::size_t m, double* acc) {
    std::fill(acc, acc + n + m - 1, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < m; ++j) acc[i + j] += v[j] * a[i];
}

void ref_interp(const double* x, std::size_t n, const double* xp, const double* fp, std::size_t k, double* out) {
    for (std::size_t i = 0; i < n; ++i) {
        const double v = x[i];
        if (v <= xp[0]) { out[i] = fp[0]; continue; }
        if (v >= xp[k - 1]) { out[i] = fp[k - 1]; continue; }
        const std::size_t j = static_cast<std::size_t>(std::upper_bound(xp, xp + k, v) - xp);
        out[i] = fp[j - 1] + (v - xp[j - 1]) * (fp[j] - fp[j - 1]) / (xp[j] - xp[j - 1]);
    }
}
}
