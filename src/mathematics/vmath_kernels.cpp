// The batch loops of one vector width (built three times: AVX-512, AVX2+FMA,
// SSE2). Kept free of inline library templates: those compiled here with a
// wider instruction set could be merged with the copies other files use.
//
// Every element of a call goes through the same vector routine: a tail
// shorter than a vector is padded into a full one, never handed to a scalar
// function, so an element's bits do not depend on its position or on how a
// caller splits its work. Near the overflow edges some of the library's
// vector routines return infinity where a finite value exists; lanes in those
// ranges are recomputed by a scalar function (the C library's, or our own
// where the C library's is more than a unit off), which is also a property of
// the value alone and the same in every width.
#include <immintrin.h>
#include <math.h>
#include <sleef.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "mathematics/exp_product.hpp"
#include "mathematics/vmath_kernels.hpp"

#if defined(VM_AVX512) || defined(VM_AVX2)
#define VM_OWN 1
#include "mathematics/vmath_own.hpp"
#endif

#if defined(VM_AVX512)
#define VEC __m512d
#define W 8
#define LOAD(p) _mm512_loadu_pd(p)
#define STORE(p, v) _mm512_storeu_pd(p, v)
#define STREAM(p, v) _mm512_stream_pd(p, v)
#define SLEEF(name) Sleef_##name##d8_u10avx512f
#define TABLE kAvx512Table
static inline unsigned in_range(VEC x, bool use_abs, double lo, double hi) {
    if (use_abs) x = _mm512_abs_pd(x);
    return _mm512_cmp_pd_mask(x, _mm512_set1_pd(lo), _CMP_GT_OQ) &
           _mm512_cmp_pd_mask(x, _mm512_set1_pd(hi), _CMP_LT_OQ);
}
#elif defined(VM_AVX2)
#define VEC __m256d
#define W 4
#define LOAD(p) _mm256_loadu_pd(p)
#define STORE(p, v) _mm256_storeu_pd(p, v)
#define STREAM(p, v) _mm256_stream_pd(p, v)
#define SLEEF(name) Sleef_##name##d4_u10avx2
#define TABLE kAvx2Table
static inline unsigned in_range(VEC x, bool use_abs, double lo, double hi) {
    if (use_abs) x = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
    const VEC m = _mm256_and_pd(_mm256_cmp_pd(x, _mm256_set1_pd(lo), _CMP_GT_OQ),
                                _mm256_cmp_pd(x, _mm256_set1_pd(hi), _CMP_LT_OQ));
    return static_cast<unsigned>(_mm256_movemask_pd(m));
}
#else
#define VEC __m128d
#define W 2
#define LOAD(p) _mm_loadu_pd(p)
#define STORE(p, v) _mm_storeu_pd(p, v)
#define STREAM(p, v) _mm_stream_pd(p, v)
#define SLEEF(name) Sleef_##name##d2_u10sse2
#define TABLE kSse2Table
static inline unsigned in_range(VEC x, bool use_abs, double lo, double hi) {
    if (use_abs) x = _mm_andnot_pd(_mm_set1_pd(-0.0), x);
    const VEC m = _mm_and_pd(_mm_cmpgt_pd(x, _mm_set1_pd(lo)), _mm_cmplt_pd(x, _mm_set1_pd(hi)));
    return static_cast<unsigned>(_mm_movemask_pd(m));
}
#endif

namespace tessary::vm {
namespace {

// Lanes of one vector whose input lies in the repaired range get the scalar
// function's value. Some routines also lose subnormal arguments (tan(-5e-324)
// gives +0.0) and the last bit of odd ones in the lowest normal binade; for
// the rules that behave like x near 0, such an x is the correctly rounded
// value itself.
struct Repair {
    bool active;
    bool use_abs;
    double lo, hi;
    double (*scalar)(double);
    bool tiny_is_identity = false;
    // The trigonometric routines switch the whole vector to a slower argument
    // reduction when any lane has |x| >= 1e14 (or is not finite), and the
    // other lanes' last bits change with it. Such vectors are computed twice,
    // once with only the ordinary lanes and once with only the large ones, so
    // that every value always takes the path its own magnitude selects.
    bool split_large = false;
};

constexpr double kLargeTrig = 1e14;
// Below this |x|, tan, asinh and log1p are x to far below the last place.
constexpr double kTinyIdentity = 0x1p-1021;
constexpr unsigned kAllLanes = (1u << W) - 1;

template <class F>
[[gnu::noinline]] void split_block(F f, unsigned large, const double* in, double* out) {
    double ordinary[W], big[W], r_ordinary[W], r_big[W];
    for (int k = 0; k < W; ++k) {
        const bool is_large = large & (1u << k);
        ordinary[k] = is_large ? 0.0 : in[k];
        big[k] = is_large ? in[k] : __builtin_inf();
    }
    STORE(r_ordinary, f(LOAD(ordinary)));
    STORE(r_big, f(LOAD(big)));
    for (int k = 0; k < W; ++k) out[k] = (large & (1u << k)) ? r_big[k] : r_ordinary[k];
}

template <class F>
inline void block(F f, const Repair& r, const double* in, double* out) {
    const VEC x = LOAD(in);
    if (r.split_large) {
        const unsigned large = kAllLanes & ~in_range(x, true, -1.0, kLargeTrig);
        if (large != 0 && large != kAllLanes) [[unlikely]]
            split_block(f, large, in, out);
        else
            STORE(out, f(x));
    } else {
        STORE(out, f(x));
    }
    if (r.active) {
        const unsigned m = in_range(x, r.use_abs, r.lo, r.hi);
        if (m) [[unlikely]] {
            for (int k = 0; k < W; ++k)
                if (m & (1u << k)) out[k] = r.scalar(in[k]);
        }
    }
    if (r.tiny_is_identity) {
        const unsigned m = in_range(x, true, 0.0, kTinyIdentity);
        if (m) [[unlikely]] {
            for (int k = 0; k < W; ++k)
                if (m & (1u << k)) out[k] = in[k];
        }
    }
}

template <class F>
inline void run_cached(F f, const Repair& r, const double* in, double* out, size_t n) {
    size_t i = 0;
    for (; i + W <= n; i += W) block(f, r, in + i, out + i);
    if (i < n) {
        // Padding lanes hold 0.0, a value every rule accepts quietly.
        double pin[W] = {}, pout[W];
        memcpy(pin, in + i, (n - i) * sizeof(double));
        block(f, r, pin, pout);
        memcpy(out + i, pout, (n - i) * sizeof(double));
    }
}

// Outputs this long (past the second-level cache) are written with
// streaming stores: the cache lines are not read before they are
// overwritten, which saves a third of the memory traffic of a long map.
// Values are unchanged: every element is computed by the same vector code
// whichever way it is stored.
constexpr size_t kStreamMin = size_t(1) << 18;
constexpr size_t kPrefetchBytes = 8192;

template <class F>
inline void run(F f, const Repair& r, const double* in, double* out, size_t n) {
    if (n < kStreamMin) {
        run_cached(f, r, in, out, n);
        return;
    }
    const size_t head = ((64 - (reinterpret_cast<uintptr_t>(out) & 63)) & 63) / sizeof(double);
    run_cached(f, r, in, out, head);
    size_t i = head;
    if (!r.active && !r.split_large && !r.tiny_is_identity) {
        // Nothing to repair: straight from the routine to memory.
        for (; i + W <= n; i += W) {
            _mm_prefetch(reinterpret_cast<const char*>(in + i) + kPrefetchBytes, _MM_HINT_T0);
            STREAM(out + i, f(LOAD(in + i)));
        }
    }
    for (; i + W <= n; i += W) {
        alignas(64) double v[W];
        _mm_prefetch(reinterpret_cast<const char*>(in + i) + kPrefetchBytes, _MM_HINT_T0);
        block(f, r, in + i, v);
        STREAM(out + i, LOAD(v));
    }
    _mm_sfence();
    run_cached(f, r, in + i, out + i, n - i);
}

constexpr Repair kNone{false, false, 0.0, 0.0, nullptr};
constexpr double kInf = __builtin_inf();

#define PLAIN(name)                                                   \
    void name##_batch(const double* in, double* out, size_t n) {      \
        run(SLEEF(name), kNone, in, out, n);                          \
    }
#define REPAIRED(name, use_abs, lo, hi, scalar)                       \
    void name##_batch(const double* in, double* out, size_t n) {      \
        static constexpr Repair r{true, use_abs, lo, hi, scalar};     \
        run(SLEEF(name), r, in, out, n);                              \
    }
#define TINY_IDENTITY(name, active, use_abs, lo, hi)                            \
    void name##_batch(const double* in, double* out, size_t n) {                \
        static constexpr Repair r{active, use_abs, lo, hi, ::name, true};       \
        run(SLEEF(name), r, in, out, n);                                        \
    }

#define TRIG(name, tiny)                                                        \
    void name##_batch(const double* in, double* out, size_t n) {                \
        static constexpr Repair r{false, false, 0.0, 0.0, ::name, tiny, true};  \
        run(SLEEF(name), r, in, out, n);                                        \
    }

#if defined(VM_OWN)
// sin and cos: the own routine below 2^28 in magnitude, the library's (with
// its large-argument split) for the other lanes of a vector.
template <bool Cos>
[[gnu::noinline]] VEC trig_library_lanes(VEC x, VEC own, unsigned fast) {
    static constexpr Repair r{false, false, 0.0, 0.0, nullptr, false, true};
    double in[W], lib[W], mine[W];
    STORE(in, x);
    STORE(mine, own);
    if constexpr (Cos)
        block(SLEEF(cos), r, in, lib);
    else
        block(SLEEF(sin), r, in, lib);
    for (int k = 0; k < W; ++k)
        if (!(fast & (1u << k))) mine[k] = lib[k];
    return LOAD(mine);
}

template <bool Cos>
inline VEC own_trig(VEC x) {
    const VEC y = own::sincos<Cos>(x);
    const unsigned fast = own::trig_fast_lanes(x);
    if (fast != kAllLanes) [[unlikely]]
        return trig_library_lanes<Cos>(x, y, fast);
    return y;
}

void sin_batch(const double* in, double* out, size_t n) { run(own_trig<false>, kNone, in, out, n); }
void cos_batch(const double* in, double* out, size_t n) { run(own_trig<true>, kNone, in, out, n); }
void exp_batch(const double* in, double* out, size_t n) { run(own::exp, kNone, in, out, n); }
void log_batch(const double* in, double* out, size_t n) { run(own::log, kNone, in, out, n); }
#else
TRIG(sin, false)
TRIG(cos, false)
REPAIRED(exp, false, 709.0, 709.8, ::exp)
PLAIN(log)
#endif
TRIG(tan, true)
PLAIN(log10)
PLAIN(log2)
REPAIRED(expm1, false, 709.0, 709.8, ::expm1)
TINY_IDENTITY(log1p, true, false, 1e307, kInf)
PLAIN(cbrt)
// The C library's sinh and cosh lose up to 1.9 units past 709.78, where they
// square e^(|x|/2); e^|x| / 2 is scaled exactly instead.
REPAIRED(sinh, true, 709.0, 710.5, sinh_large)
REPAIRED(cosh, true, 709.0, 710.5, cosh_large)
PLAIN(tanh)
PLAIN(asin)
PLAIN(acos)
PLAIN(atan)
TINY_IDENTITY(asinh, true, true, 1e150, kInf)
REPAIRED(acosh, false, 1e150, kInf, ::acosh)
PLAIN(atanh)

}  // namespace

extern const BatchFn TABLE[kFnCount] = {
    sin_batch,  cos_batch,  tan_batch,   exp_batch,   log_batch,   log10_batch, log2_batch,
    expm1_batch, log1p_batch, cbrt_batch, sinh_batch, cosh_batch, tanh_batch,  asin_batch,
    acos_batch, atan_batch, asinh_batch, acosh_batch, atanh_batch,
};

}  // namespace tessary::vm
