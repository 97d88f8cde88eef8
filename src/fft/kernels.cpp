// Stockham passes for radix 2, 3, 4, 5, 8, 9 and a generic odd radix. Built twice
// (see kernels.hpp); the macro FFT_AVX2 selects the name of the set.
//
// Each pass reads P inputs a distance m*s apart, takes their length-P DFT
// and writes the P outputs s apart, multiplied by the pass's twiddles. The
// inner loop runs over q, the s contiguous sub-sequences, so late passes
// (large s) stream through memory, two values at a time in one vector of
// four doubles (the compiler splits it into two halves on the baseline
// build); the vector operations are the scalar ones lane by lane, so both
// give the same bits. p = 0 skips the twiddles,
// which are exactly 1 there (multiplying by them would turn an infinite
// input into NaN).
#include "fft/kernels.hpp"

// The four-double vector type below lives only inside this file's inlined
// helpers, so the baseline build's note that passing it by value would
// change the ABI without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tessary::fft::detail {
namespace {

inline Complex add(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
inline Complex sub(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
inline Complex scale(Complex a, double f) { return {a.re * f, a.im * f}; }
inline Complex mul(Complex a, Complex w) { return {a.re * w.re - a.im * w.im, a.re * w.im + a.im * w.re}; }
// Multiplies by -i in the forward direction and by +i in the inverse one:
// the quarter turn of the transform's own sign.
template <bool Inv>
inline Complex quarter(Complex a) {
    if constexpr (Inv)
        return {-a.im, a.re};
    else
        return {a.im, -a.re};
}

// Two complex values (re, im, re, im), loaded from any 8-byte alignment.
typedef double V __attribute__((vector_size(32), aligned(8), may_alias));
typedef long long VI __attribute__((vector_size(32)));

inline V load(const Complex* p) { return *reinterpret_cast<const V*>(p); }
inline void store(Complex* p, V v) { *reinterpret_cast<V*>(p) = v; }
inline V add(V a, V b) { return a + b; }
inline V sub(V a, V b) { return a - b; }
inline V scale(V a, double f) { return a * f; }
inline V swap_parts(V a) { return __builtin_shuffle(a, VI{1, 0, 3, 2}); }
template <bool Inv>
inline V quarter(V a);
inline V mul(V a, V wr, V wi);

// a times a constant root given in its forward form (conjugated for the
// inverse direction).
template <bool Inv>
inline Complex root_mul(Complex a, Complex w) {
    return mul(a, Complex{w.re, Inv ? -w.im : w.im});
}
template <bool Inv>
inline V root_mul(V a, Complex w) {
    const double im = Inv ? -w.im : w.im;
    return mul(a, V{w.re, w.re, w.re, w.re}, V{im, im, im, im});
}

template <bool Inv>
inline V quarter(V a) {
    constexpr long long kSign = static_cast<long long>(0x8000000000000000ULL);
    // Negate the new real parts (inverse) or the new imaginary parts.
    constexpr VI mask = Inv ? VI{kSign, 0, kSign, 0} : VI{0, kSign, 0, kSign};
    return reinterpret_cast<V>(reinterpret_cast<VI>(swap_parts(a)) ^ mask);
}
// a * w with w's parts broadcast: re = ar*wr - ai*wi, im = ai*wr + ar*wi,
// the scalar product's operations exactly.
inline V mul(V a, V wr, V wi) {
    const V t = swap_parts(a) * wi;
    const V neg_re = reinterpret_cast<V>(reinterpret_cast<VI>(t) ^ VI{static_cast<long long>(0x8000000000000000ULL), 0,
                                                                    static_cast<long long>(0x8000000000000000ULL), 0});
    return a * wr + neg_re;
}

struct Radix2 {
    static constexpr unsigned P = 2;
    template <bool Inv, class T>
    static void dft(const T* a, T* b) {
        b[0] = add(a[0], a[1]);
        b[1] = sub(a[0], a[1]);
    }
};

struct Radix3 {
    static constexpr unsigned P = 3;
    template <bool Inv, class T>
    static void dft(const T* a, T* b) {
        constexpr double kSin60 = 0.86602540378443864676;
        const T t1 = add(a[1], a[2]);
        const T t2 = quarter<Inv>(scale(sub(a[1], a[2]), kSin60));
        const T mid = sub(a[0], scale(t1, 0.5));
        b[0] = add(a[0], t1);
        b[1] = add(mid, t2);
        b[2] = sub(mid, t2);
    }
};

struct Radix4 {
    static constexpr unsigned P = 4;
    template <bool Inv, class T>
    static void dft(const T* a, T* b) {
        const T t0 = add(a[0], a[2]);
        const T t1 = sub(a[0], a[2]);
        const T t2 = add(a[1], a[3]);
        const T t3 = quarter<Inv>(sub(a[1], a[3]));
        b[0] = add(t0, t2);
        b[1] = add(t1, t3);
        b[2] = sub(t0, t2);
        b[3] = sub(t1, t3);
    }
};

// Two length-4 DFTs of the even and odd inputs joined by the eighth roots
// of unity; w8 = (1 -+ i)/sqrt(2) is a sum and a quarter turn, scaled.
struct Radix8 {
    static constexpr unsigned P = 8;
    template <bool Inv, class T>
    static void dft(const T* a, T* b) {
        constexpr double r2 = 0.70710678118654752440;  // 1/sqrt(2)
        const T ev[4] = {a[0], a[2], a[4], a[6]};
        const T od[4] = {a[1], a[3], a[5], a[7]};
        T E[4], O[4];
        Radix4::dft<Inv, T>(ev, E);
        Radix4::dft<Inv, T>(od, O);
        const T o1 = scale(add(O[1], quarter<Inv>(O[1])), r2);
        const T o2 = quarter<Inv>(O[2]);
        const T o3 = quarter<Inv>(scale(add(O[3], quarter<Inv>(O[3])), r2));
        b[0] = add(E[0], O[0]);
        b[4] = sub(E[0], O[0]);
        b[1] = add(E[1], o1);
        b[5] = sub(E[1], o1);
        b[2] = add(E[2], o2);
        b[6] = sub(E[2], o2);
        b[3] = add(E[3], o3);
        b[7] = sub(E[3], o3);
    }
};

// Three length-3 DFTs with stride 3, the ninth roots w9^(r2*k1), then
// three more across them.
struct Radix9 {
    static constexpr unsigned P = 9;
    template <bool Inv, class T>
    static void dft(const T* a, T* b) {
        constexpr Complex w1{0.76604444311897803520, -0.64278760968653932632};   // w9
        constexpr Complex w2{0.17364817766693034885, -0.98480775301220805936};   // w9^2
        constexpr Complex w4{-0.93969262078590838405, -0.34202014332566873304};  // w9^4
        T t[3][3];
        for (unsigned r2 = 0; r2 < 3; ++r2) {
            const T in[3] = {a[r2], a[3 + r2], a[6 + r2]};
            Radix3::dft<Inv, T>(in, t[r2]);
        }
        t[1][1] = root_mul<Inv>(t[1][1], w1);
        t[1][2] = root_mul<Inv>(t[1][2], w2);
        t[2][1] = root_mul<Inv>(t[2][1], w2);
        t[2][2] = root_mul<Inv>(t[2][2], w4);
        for (unsigned k1 = 0; k1 < 3; ++k1) {
            const T in[3] = {t[0][k1], t[1][k1], t[2][k1]};
            T out[3];
            Radix3::dft<Inv, T>(in, out);
            b[k1] = out[0];
            b[k1 + 3] = out[1];
            b[k1 + 6] = out[2];
        }
    }
};

struct Radix5 {
    static constexpr unsigned P = 5;
    template <bool Inv, class T>
    static void dft(const T* a, T* b) {
        constexpr double c1 = 0.30901699437494742410;   // cos(2 pi / 5)
        constexpr double c2 = -0.80901699437494742410;  // cos(4 pi / 5)
        constexpr double s1 = 0.95105651629515357212;   // sin(2 pi / 5)
        constexpr double s2 = 0.58778525229247312917;   // sin(4 pi / 5)
        const T t1 = add(a[1], a[4]);
        const T t2 = add(a[2], a[3]);
        const T t3 = sub(a[1], a[4]);
        const T t4 = sub(a[2], a[3]);
        const T m1 = add(a[0], add(scale(t1, c1), scale(t2, c2)));
        const T m2 = add(a[0], add(scale(t1, c2), scale(t2, c1)));
        const T n1 = quarter<Inv>(add(scale(t3, s1), scale(t4, s2)));
        const T n2 = quarter<Inv>(sub(scale(t3, s2), scale(t4, s1)));
        b[0] = add(a[0], add(t1, t2));
        b[1] = add(m1, n1);
        b[4] = sub(m1, n1);
        b[2] = add(m2, n2);
        b[3] = sub(m2, n2);
    }
};

template <class R, bool Inv>
void fixed_pass(const PassArgs& A) {
    constexpr unsigned P = R::P;
    const std::size_t m = A.m, s = A.s, stride = m * s;
    const Complex* const x = A.x;
    Complex* const y = A.y;
    // p = 0: no twiddles.
    std::size_t q0 = 0;
    for (; q0 + 1 < s; q0 += 2) {
        V a[P], b[P];
        for (unsigned r = 0; r < P; ++r) a[r] = load(x + q0 + r * stride);
        R::template dft<Inv, V>(a, b);
        for (unsigned k = 0; k < P; ++k) store(y + q0 + k * s, b[k]);
    }
    for (; q0 < s; ++q0) {
        Complex a[P], b[P];
        for (unsigned r = 0; r < P; ++r) a[r] = x[q0 + r * stride];
        R::template dft<Inv, Complex>(a, b);
        for (unsigned k = 0; k < P; ++k) y[q0 + k * s] = b[k];
    }
    if (s == 1) {
        // Early passes: one value per sub-sequence, so run along p, two
        // values of p per vector, each with its own twiddles.
        std::size_t p = 1;
        for (; p + 1 < m; p += 2) {
            const Complex* tw0 = A.tw + p * (P - 1);
            const Complex* tw1 = tw0 + (P - 1);
            V a[P], b[P];
            for (unsigned r = 0; r < P; ++r) a[r] = load(x + p + r * m);
            R::template dft<Inv, V>(a, b);
            Complex* y0 = y + P * p;
            Complex* y1 = y0 + P;
            y0[0] = {b[0][0], b[0][1]};
            y1[0] = {b[0][2], b[0][3]};
            for (unsigned k = 1; k < P; ++k) {
                const V wr{tw0[k - 1].re, tw0[k - 1].re, tw1[k - 1].re, tw1[k - 1].re};
                const V wi{tw0[k - 1].im, tw0[k - 1].im, tw1[k - 1].im, tw1[k - 1].im};
                const V v = mul(b[k], wr, wi);
                y0[k] = {v[0], v[1]};
                y1[k] = {v[2], v[3]};
            }
        }
        for (; p < m; ++p) {
            const Complex* tw = A.tw + p * (P - 1);
            Complex a[P], b[P];
            for (unsigned r = 0; r < P; ++r) a[r] = x[p + r * m];
            R::template dft<Inv, Complex>(a, b);
            Complex* yp = y + P * p;
            yp[0] = b[0];
            for (unsigned k = 1; k < P; ++k) yp[k] = mul(b[k], tw[k - 1]);
        }
        return;
    }
    for (std::size_t p = 1; p < m; ++p) {
        Complex w[P - 1];
        V wr[P - 1], wi[P - 1];
        for (unsigned k = 0; k + 1 < P; ++k) {
            w[k] = A.tw[p * (P - 1) + k];
            wr[k] = V{w[k].re, w[k].re, w[k].re, w[k].re};
            wi[k] = V{w[k].im, w[k].im, w[k].im, w[k].im};
        }
        const Complex* xp = x + s * p;
        Complex* yp = y + s * P * p;
        std::size_t q = 0;
        for (; q + 1 < s; q += 2) {
            V a[P], b[P];
            for (unsigned r = 0; r < P; ++r) a[r] = load(xp + q + r * stride);
            R::template dft<Inv, V>(a, b);
            store(yp + q, b[0]);
            for (unsigned k = 1; k < P; ++k) store(yp + q + k * s, mul(b[k], wr[k - 1], wi[k - 1]));
        }
        for (; q < s; ++q) {
            Complex a[P], b[P];
            for (unsigned r = 0; r < P; ++r) a[r] = xp[q + r * stride];
            R::template dft<Inv, Complex>(a, b);
            yp[q] = b[0];
            for (unsigned k = 1; k < P; ++k) yp[q + k * s] = mul(b[k], w[k - 1]);
        }
    }
}

// The length-P DFT of an odd P from the symmetric and antisymmetric sums of
// the pairs (a_r, a_(P-r)): about P*P/2 real multiplications per group.
template <bool Inv>
void generic_dft(const Complex* a, Complex* b, unsigned P, const double* cs, const double* sn) {
    const unsigned h = (P - 1) / 2;
    Complex sp[kMaxGenericRadix], sm[kMaxGenericRadix];
    Complex b0 = a[0];
    for (unsigned r = 1; r <= h; ++r) {
        sp[r] = add(a[r], a[P - r]);
        sm[r] = sub(a[r], a[P - r]);
        b0 = add(b0, sp[r]);
    }
    b[0] = b0;
    for (unsigned k = 1; k <= h; ++k) {
        Complex re = a[0], im = {0.0, 0.0};
        unsigned idx = 0;
        for (unsigned r = 1; r <= h; ++r) {
            idx += k;
            if (idx >= P) idx -= P;
            re = add(re, scale(sp[r], cs[idx]));
            im = add(im, scale(sm[r], sn[idx]));
        }
        im = quarter<Inv>(im);
        b[k] = add(re, im);
        b[P - k] = sub(re, im);
    }
}

template <bool Inv>
void generic_pass(const PassArgs& A) {
    const unsigned P = A.radix;
    const std::size_t m = A.m, s = A.s, stride = m * s;
    for (std::size_t p = 0; p < m; ++p) {
        const Complex* tw = A.tw + p * (P - 1);
        const Complex* xp = A.x + s * p;
        Complex* yp = A.y + s * P * p;
        for (std::size_t q = 0; q < s; ++q) {
            Complex a[kMaxGenericRadix], b[kMaxGenericRadix];
            for (unsigned r = 0; r < P; ++r) a[r] = xp[q + r * stride];
            generic_dft<Inv>(a, b, P, A.cos_table, A.sin_table);
            yp[q] = b[0];
            if (p == 0) {
                for (unsigned k = 1; k < P; ++k) yp[q + k * s] = b[k];
            } else {
                for (unsigned k = 1; k < P; ++k) yp[q + k * s] = mul(b[k], tw[k - 1]);
            }
        }
    }
}

constexpr Kernels kKernels = {
    {fixed_pass<Radix2, false>, fixed_pass<Radix2, true>},
    {fixed_pass<Radix3, false>, fixed_pass<Radix3, true>},
    {fixed_pass<Radix4, false>, fixed_pass<Radix4, true>},
    {fixed_pass<Radix5, false>, fixed_pass<Radix5, true>},
    {fixed_pass<Radix8, false>, fixed_pass<Radix8, true>},
    {fixed_pass<Radix9, false>, fixed_pass<Radix9, true>},
    {generic_pass<false>, generic_pass<true>},
};

}  // namespace

#ifdef FFT_AVX2
const Kernels& avx2_kernels() { return kKernels; }
#else
const Kernels& baseline_kernels() { return kKernels; }
#endif

}  // namespace tessary::fft::detail
