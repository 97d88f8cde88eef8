// Own vector routines for exp, log, sin and cos, within one unit in the last
// place, faster than the general library's (which carries double-double
// arithmetic through the whole evaluation). Included by vmath_kernels.cpp in
// its AVX2 and AVX-512 builds only: the routines rely on fused multiply-add
// for exact products, and the SSE2 build keeps the library's routines.
//
// Every lane is computed by the same instructions whatever its neighbours
// are; lanes outside a routine's fast range (overflow edges, subnormals,
// zeros, infinities, NaN, huge trigonometric arguments) are recomputed by a
// slower path and blended in, leaving the other lanes' bits untouched.
#pragma once

#include "mathematics/vmath_tables.hpp"

namespace tessary::vm::own {

// (The AVX-512 forms with a full mask spare GCC 12's warning about the
// undefined source vector of the unmasked ones.)
#if defined(VM_AVX512)
using V = __m512d;
using I = __m512i;
using M = __mmask8;
inline V set1(double x) { return _mm512_set1_pd(x); }
inline I set1i(long long x) { return _mm512_set1_epi64(x); }
inline V fma(V a, V b, V c) { return _mm512_fmadd_pd(a, b, c); }
inline V fnma(V a, V b, V c) { return _mm512_fnmadd_pd(a, b, c); }  // c - a*b
inline V fms(V a, V b, V c) { return _mm512_fmsub_pd(a, b, c); }    // a*b - c
inline V vabs(V x) { return _mm512_abs_pd(x); }
inline I as_i(V x) { return _mm512_castpd_si512(x); }
inline V as_d(I x) { return _mm512_castsi512_pd(x); }
inline I addi(I a, I b) { return _mm512_add_epi64(a, b); }
inline I subi(I a, I b) { return _mm512_sub_epi64(a, b); }
inline I andi(I a, I b) { return _mm512_and_si512(a, b); }
inline I ori(I a, I b) { return _mm512_or_si512(a, b); }
inline I xori(I a, I b) { return _mm512_xor_si512(a, b); }
inline I and_xor(I a, I b, I c) { return _mm512_ternarylogic_epi64(a, b, c, 0x6A); }  // (a & b) ^ c
template <int S> inline I shl(I a) { return _mm512_maskz_slli_epi64(0xFF, a, S); }
template <int S> inline I shr(I a) { return _mm512_maskz_srli_epi64(0xFF, a, S); }
inline V gather(const double* base, I idx) {
    return _mm512_mask_i64gather_pd(_mm512_setzero_pd(), 0xFF, idx, base, 8);
}
inline M lt(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
inline M gt(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
inline M eq(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
inline M mnot(M m) { return static_cast<M>(~m); }
inline M mand(M a, M b) { return static_cast<M>(a & b); }
inline M mor(M a, M b) { return static_cast<M>(a | b); }
inline M ge(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
inline M isnan(V a) { return _mm512_cmp_pd_mask(a, a, _CMP_UNORD_Q); }
inline V vmax(V a, V b) { return _mm512_maskz_max_pd(0xFF, a, b); }
inline V vmin(V a, V b) { return _mm512_maskz_min_pd(0xFF, a, b); }
inline V vfloor(V a) { return _mm512_maskz_roundscale_pd(0xFF, a, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
inline M odd(I a) { return _mm512_test_epi64_mask(a, _mm512_set1_epi64(1)); }
inline V select(M m, V a, V b) { return _mm512_mask_blend_pd(m, b, a); }  // m ? a : b
inline unsigned bitsof(M m) { return static_cast<unsigned char>(m); }
inline unsigned all_bits() { return 0xFFu; }
// Lanes that are not positive normal finite numbers: one classification.
inline M not_positive_normal(V x) {
    // NaNs, zeros, infinities, subnormals and negative numbers.
    return _mm512_fpclass_pd_mask(x, 0xFF);
}
#else
using V = __m256d;
using I = __m256i;
using M = __m256d;
inline V set1(double x) { return _mm256_set1_pd(x); }
inline I set1i(long long x) { return _mm256_set1_epi64x(x); }
inline V fma(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
inline V fnma(V a, V b, V c) { return _mm256_fnmadd_pd(a, b, c); }
inline V fms(V a, V b, V c) { return _mm256_fmsub_pd(a, b, c); }
inline V vabs(V x) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }
inline I as_i(V x) { return _mm256_castpd_si256(x); }
inline V as_d(I x) { return _mm256_castsi256_pd(x); }
inline I addi(I a, I b) { return _mm256_add_epi64(a, b); }
inline I subi(I a, I b) { return _mm256_sub_epi64(a, b); }
inline I andi(I a, I b) { return _mm256_and_si256(a, b); }
inline I ori(I a, I b) { return _mm256_or_si256(a, b); }
inline I xori(I a, I b) { return _mm256_xor_si256(a, b); }
inline I and_xor(I a, I b, I c) { return xori(andi(a, b), c); }
template <int S> inline I shl(I a) { return _mm256_slli_epi64(a, S); }
template <int S> inline I shr(I a) { return _mm256_srli_epi64(a, S); }
inline V gather(const double* base, I idx) { return _mm256_i64gather_pd(base, idx, 8); }
inline M lt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
inline M gt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
inline M eq(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
inline M mnot(M m) { return _mm256_xor_pd(m, as_d(_mm256_set1_epi64x(-1))); }
inline M mand(M a, M b) { return _mm256_and_pd(a, b); }
inline M mor(M a, M b) { return _mm256_or_pd(a, b); }
inline M ge(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
inline M isnan(V a) { return _mm256_cmp_pd(a, a, _CMP_UNORD_Q); }
inline V vmax(V a, V b) { return _mm256_max_pd(a, b); }
inline V vmin(V a, V b) { return _mm256_min_pd(a, b); }
inline V vfloor(V a) { return _mm256_floor_pd(a); }
inline M odd(I a) { return as_d(_mm256_cmpeq_epi64(_mm256_and_si256(a, _mm256_set1_epi64x(1)), _mm256_set1_epi64x(1))); }
inline V select(M m, V a, V b) { return _mm256_blendv_pd(b, a, m); }
inline unsigned bitsof(M m) { return static_cast<unsigned>(_mm256_movemask_pd(m)); }
inline unsigned all_bits() { return 0xFu; }
// Lanes that are not positive normal finite numbers (negative numbers have
// negative representations).
inline M not_positive_normal(V x) {
    const __m256i b = _mm256_castpd_si256(x);
    return _mm256_castsi256_pd(_mm256_or_si256(_mm256_cmpgt_epi64(_mm256_set1_epi64x(0x0010000000000000LL), b),
                                               _mm256_cmpgt_epi64(b, _mm256_set1_epi64x(0x7fefffffffffffffLL))));
}
#endif

// Arithmetic stays as written: the build forbids contraction, and every fused
// operation below is spelled out.
inline V add(V a, V b) { return a + b; }
inline V sub(V a, V b) { return a - b; }
inline V mul(V a, V b) { return a * b; }
inline V xorv(V a, I b) { return as_d(xori(as_i(a), b)); }

// Round to nearest integer through the 1.5 * 2^52 shift: the integer's low
// bits sit in the low bits of the shifted value's representation.
constexpr double kShift = 0x1.8p52;

// ---------------------------------------------------------------- exp
//
// x = (128 m + j) ln2/128 + r, |r| <= ln2/256; exp(x) = 2^m 2^(j/128) e^r with
// 2^(j/128) from the table as a double-double and e^r - 1 by its Taylor
// polynomial to degree 5 (truncation below 2^-60 relative). The result before
// scaling, T_hi + (T_lo + T_hi p), is rounded once; the error is about 0.51 ulp
// (0.75 for subnormal results, which are rounded a second time).

constexpr double kExpInvL = 0x1.71547652b82fep+7;   // 128 / ln2
constexpr double kExpLHi = 0x1.62e42fefa39efp-8;    // ln2 / 128, leading part
constexpr double kExpLLo = 0x1.abc9e3b39803fp-63;   // and the rest
// Inside (-kExpFast, kExpFast) the result and 2^m are normal doubles.
constexpr double kExpFast = 708.0;

struct ExpParts {
    V y;   // 2^(j/128) e^r, in [1, 2] give or take a rounding
    I ki;  // k = 128 m + j in the low bits
    V kd;  // k as a double
};

inline ExpParts exp_parts(V x) {
    const V kd_shifted = fma(x, set1(kExpInvL), set1(kShift));
    const I ki = as_i(kd_shifted);
    const V kd = sub(kd_shifted, set1(kShift));
    V r = fnma(kd, set1(kExpLHi), x);
    r = fnma(kd, set1(kExpLLo), r);
    const I j = andi(ki, set1i(127));
    const V thi = gather(tables::kExp2Hi, j);
    const V tlo = gather(tables::kExp2Lo, j);
    V p = fma(r, set1(1.0 / 120), set1(1.0 / 24));
    p = fma(p, r, set1(1.0 / 6));
    p = fma(p, r, set1(0.5));
    p = mul(p, r);
    p = fma(p, r, r);  // e^r - 1
    return {add(thi, fma(thi, p, tlo)), ki, kd};
}

// 2^m with m = (ki - j) / 128, as the exponent field; m < 1024 assumed.
inline I exp_scale_bits(I ki) { return shl<45>(andi(ki, set1i(~127LL))); }

// The lanes outside (-kExpFast, kExpFast), NaN and infinities included:
// the scale 2^m is applied in two halves, so results near the overflow edge
// stay finite and subnormal results are rounded once (from the 53-bit y, so
// within one unit of the subnormal's last place).
[[gnu::noinline]] inline V exp_edges(V x, V fast, M slow) {
    const V xc = vmin(vmax(x, set1(-760.0)), set1(720.0));  // NaN becomes -760
    const ExpParts e = exp_parts(xc);
    const V m = vfloor(mul(e.kd, set1(1.0 / 128)));
    const V m1 = vfloor(mul(m, set1(0.5)));
    const V m2 = sub(m, m1);
    const V s1 = as_d(shl<52>(as_i(add(m1, set1(kShift + 1023)))));
    const V s2 = as_d(shl<52>(as_i(add(m2, set1(kShift + 1023)))));
    V y = mul(mul(e.y, s1), s2);
    y = select(isnan(x), add(x, x), y);
    return select(slow, y, fast);
}

inline V exp(V x) {
    const ExpParts e = exp_parts(x);
    const V fast = as_d(addi(as_i(e.y), exp_scale_bits(e.ki)));
    const M slow = mnot(lt(vabs(x), set1(kExpFast)));
    if (bitsof(slow)) [[unlikely]]
        return exp_edges(x, fast, slow);
    return fast;
}

// ---------------------------------------------------------------- log
//
// x = 2^k z with z in [0.75, 1.5), so that values near 1 have k = 0 and no
// cancellation between k ln2 and log z. The representation's bits pick one
// of 512 intervals of z and with it invc (a multiple of 2^-9 near 1/z) from
// the table: log x = k ln2 + log(1/invc) + log1p(r) with r = z invc - 1 exact
// in one fused operation (|r| < 0.0021). t = k ln2hi + log(1/invc)hi is exact
// and at least |r| in magnitude (or 0), so t + r splits exactly by a fast
// two-sum; log1p(r) = r + r^2 P(r) to degree 6, economised (below 2^-70
// absolute; results outside the intervals where invc = 1 are at least
// 0.00097). The error is about 0.52 ulp.

constexpr long long kLogOff = 0x3fe8000000000000LL;
constexpr double kLn2Hi = 0x1.62e42ff000000p-1;   // 29 bits: k ln2hi + chi is exact
constexpr double kLn2Lo = -0x1.718432a1b0e26p-35;
// log1p(r) to degree 6, the r^7 / 7 term folded into the lower ones by its
// Chebyshev expansion on |r| <= h = 0.00206 (r^7 = (7/4) h^2 r^5 - (7/8) h^4
// r^3 + ... up to h^7 T7(r/h) / 64): what remains is below 2^-70 absolute.
constexpr double kLogH2 = 0.00206 * 0.00206;
constexpr double kLogC5 = 1.0 / 5 + kLogH2 / 4;
constexpr double kLogC3 = 1.0 / 3 - kLogH2 * kLogH2 / 8;

template <bool Scaled>
inline V log_main(V x, V kadj) {
    const I ix = as_i(x);
    const I tmp = subi(ix, set1i(kLogOff));
    const I i = andi(shr<43>(tmp), set1i(511));
    // k = tmp >> 52 (arithmetic), as a double through the 2^52 shift.
    V kd = sub(as_d(ori(xori(shr<52>(tmp), set1i(0x800)), set1i(0x4330000000000000LL))),
               set1(0x1.0000000000800p52));
    const V z = as_d(subi(ix, andi(tmp, set1i(static_cast<long long>(0xfff0000000000000ULL)))));
    if constexpr (Scaled) kd = add(kd, kadj);
    const V chi = gather(tables::kLogCHi, i);
    const V clo = gather(tables::kLogCLo, i);
    // invc = m / 512 from the last ten bits of clo, m = those bits XOR 512:
    // as the low bits of 2^43 + invc, whose last place is 2^-9.
    const V invc = sub(as_d(and_xor(as_i(clo), set1i(1023), set1i(0x42A0000000000200LL))), set1(0x1p43));
    const V r = fms(z, invc, set1(1.0));
    const V t = fma(kd, set1(kLn2Hi), chi);
    const V hi = add(t, r);
    const V e = add(sub(t, hi), r);
    V q = fma(r, set1(-1.0 / 6), set1(kLogC5));
    q = fma(q, r, set1(-1.0 / 4));
    q = fma(q, r, set1(kLogC3));
    q = fma(q, r, set1(-0.5));
    const V r2 = mul(r, r);
    const V small = fma(kd, set1(kLn2Lo), add(e, clo));
    return add(hi, fma(r2, q, small));
}

constexpr double kMinNormal = 0x1p-1022;

// Lanes that are not positive normal finite numbers: subnormals scaled by
// 2^52 first, then zeros, negatives, infinity and NaN get their values.
[[gnu::noinline]] inline V log_edges(V x, V fast, M slow) {
    const M sub_normal = mand(lt(x, set1(kMinNormal)), gt(x, set1(0.0)));
    const V xs = select(sub_normal, mul(x, set1(0x1p52)), x);
    V y = log_main<true>(xs, select(sub_normal, set1(-52.0), set1(0.0)));
    const V inf = set1(__builtin_inf());
    y = select(eq(x, set1(0.0)), sub(set1(0.0), inf), y);
    y = select(lt(x, set1(0.0)), set1(__builtin_nan("")), y);
    y = select(eq(x, inf), inf, y);
    y = select(isnan(x), add(x, x), y);
    return select(slow, y, fast);
}

inline V log(V x) {
    const V fast = log_main<false>(x, x);
    const M slow = not_positive_normal(x);
    if (bitsof(slow)) [[unlikely]]
        return log_edges(x, fast, slow);
    return fast;
}

// ---------------------------------------------------------------- sin, cos
//
// x = k pi/2 + r with pi/2 in three parts (about 160 bits): x - k C1 is exact
// (a multiple of 2^-53 below 1 in magnitude for |x| < kTrigFast), the rest
// is subtracted with its rounding error kept, and r is carried as a
// double-double (lanes near a multiple of pi/2 take a slower exact split). The
// kernels on |r| <= pi/4 are the classic minimax ones with the tail
// correction (each below one ulp); the quadrant picks kernel and sign.
// Beyond kTrigFast, and for infinities and NaN, the caller uses the general
// library's routine lane by lane.

constexpr double kTrigFast = 0x1p28;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kPio2_1 = 0x1.921fb54442d18p+0;
constexpr double kPio2_2 = 0x1.1a62633145c07p-54;
constexpr double kPio2_3 = -0x1.f1976b7ed8fbcp-110;

constexpr double kS1 = -1.66666666666666324348e-01, kS2 = 8.33333333332248946124e-03,
                 kS3 = -1.98412698298579493134e-04, kS4 = 2.75573137070700676789e-06,
                 kS5 = -2.50507602534068634195e-08, kS6 = 1.58969099521155010221e-10;
constexpr double kC1 = 4.16666666666666019037e-02, kC2 = -1.38888888888741095749e-03,
                 kC3 = 2.48015872894767294178e-05, kC4 = -2.75573143513906633035e-07,
                 kC5 = 2.08757232129817482790e-09, kC6 = -1.13596475577881948265e-11;

// The kernels: sin or cos of k pi/2 + rh + rl by the quadrant in ki.
template <bool Cos>
inline V trig_kernels(V rh, V rl, I ki) {
    const V z = mul(rh, rh);
    const V v = mul(z, rh);
    V ps = fma(z, set1(kS6), set1(kS5));
    ps = fma(ps, z, set1(kS4));
    ps = fma(ps, z, set1(kS3));
    ps = fma(ps, z, set1(kS2));
    const V half = set1(0.5);
    const V sinr = sub(rh, sub(sub(mul(z, sub(mul(half, rl), mul(v, ps))), rl), mul(v, set1(kS1))));
    V pc = fma(z, set1(kC6), set1(kC5));
    pc = fma(pc, z, set1(kC4));
    pc = fma(pc, z, set1(kC3));
    pc = fma(pc, z, set1(kC2));
    pc = fma(pc, z, set1(kC1));
    pc = mul(pc, z);
    const V hz = mul(half, z);
    const V one = set1(1.0);
    const V w = sub(one, hz);
    const V cosr = add(w, add(sub(sub(one, w), hz), sub(mul(z, pc), mul(rh, rl))));

    const M swap = odd(ki);
    if constexpr (Cos) {
        const I sign = shl<62>(andi(addi(ki, set1i(1)), set1i(2)));
        return xorv(select(swap, sinr, cosr), sign);
    } else {
        const I sign = shl<62>(andi(ki, set1i(2)));
        // For |x| < pi/4 the reduction gives rh = x, rl = +0 (k = 0), and the
        // kernel's corrections vanish below x's last place: sin x = x for tiny
        // and subnormal x, with the sign of zero.
        return xorv(select(swap, cosr, sinr), sign);
    }
}

// Lanes whose x - k C1 is below 2^-24 (x within about 2^-24 of a multiple of
// pi/2, or tiny): the k C2 part is split exactly by a fused product and
// subtracted by a full two-sum, whatever the cancellation.
template <bool Cos>
[[gnu::noinline]] V trig_near_multiples(V kd, I ki, V t1, V fast, M near) {
    const V p2 = mul(kd, set1(kPio2_2));
    const V p2e = fms(kd, set1(kPio2_2), p2);
    const V s = sub(t1, p2);
    const V bb = sub(s, t1);
    const V err = sub(sub(t1, sub(s, bb)), add(p2, bb));
    // rl within a few units of s's last place: the kernels need no tighter
    // normalisation (rl enters them linearly).
    const V rl = fnma(kd, set1(kPio2_3), sub(err, p2e));
    return select(near, trig_kernels<Cos>(s, rl, ki), fast);
}

constexpr double kTrigNear = 0x1p-24;

template <bool Cos>
inline V sincos(V x) {
    const V kds = fma(x, set1(kTwoOverPi), set1(kShift));
    const I ki = as_i(kds);
    const V kd = sub(kds, set1(kShift));
    const V t1 = fnma(kd, set1(kPio2_1), x);
    // |k C2| < 1.1e-8 <= |t1| / 2: s and t1 are within a factor 2, so t1 - s
    // is exact and the fused t1 - s - k C2 is s's rounding error (rounded
    // once more, far below s's last place).
    const V s = fnma(kd, set1(kPio2_2), t1);
    const V err = fnma(kd, set1(kPio2_2), sub(t1, s));
    const V rl = fnma(kd, set1(kPio2_3), err);
    const V y = trig_kernels<Cos>(s, rl, ki);
    const M near = lt(vabs(t1), set1(kTrigNear));
    if (bitsof(near)) [[unlikely]]
        return trig_near_multiples<Cos>(kd, ki, t1, y, near);
    return y;
}

// Lanes the own sin and cos take.
inline unsigned trig_fast_lanes(V x) { return bitsof(lt(vabs(x), set1(kTrigFast))); }

}  // namespace tessary::vm::own
