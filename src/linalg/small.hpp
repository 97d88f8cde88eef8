// Closed-form arithmetic on 2x2 and 3x3 matrices, real or complex, shared by
// the inverse, the solvers, the powers, the pseudo-inverse and the
// decompositions.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/array.hpp"

namespace tessary::linalg {

// A complex value whose product is (pr·qr − pi·qi) + i(pr·qi + pi·qr), in
// that order of terms.
struct Cx {
    double re, im;
};
inline Cx operator*(Cx p, Cx q) { return {p.re * q.re - p.im * q.im, p.re * q.im + p.im * q.re}; }
inline Cx operator+(Cx p, Cx q) { return {p.re + q.re, p.im + q.im}; }
inline Cx operator-(Cx p, Cx q) { return {p.re - q.re, p.im - q.im}; }
inline Cx operator-(Cx p) { return {-p.re, -p.im}; }

// x·2^e: a product with the power of two where that is a normal number (the
// same correctly rounded value as ldexp, without the library call).
inline double scaled(double x, int e) {
    if (e < -1022 || e > 1023) return std::ldexp(x, e);
    return x * std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
}
inline Cx scaled(Cx x, int e) { return {scaled(x.re, e), scaled(x.im, e)}; }

// A square matrix of side n (2 or 3; up to 3 rows are stored).
template <class T>
struct Sq {
    std::size_t n = 0;
    T a[3][3]{};
};

// The n x n matrix at `v` (2-D), read by logical index.
inline Sq<double> read_square(const View& v) {
    Sq<double> m;
    m.n = v.dim[0];
    for (std::size_t r = 0; r < m.n; ++r)
        for (std::size_t c = 0; c < m.n; ++c)
            m.a[r][c] = v.ptr[static_cast<std::int64_t>(r) * v.strides[0] + static_cast<std::int64_t>(c) * v.strides[1]];
    return m;
}

// 2x2: a00·a11 − a01·a10; 3x3: (a00·C00 − a01·M01) + a02·C02 by cofactors.
template <class T>
T determinant(const Sq<T>& m) {
    const auto& a = m.a;
    if (m.n == 2) return a[0][0] * a[1][1] - a[0][1] * a[1][0];
    const T c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const T m01 = a[1][0] * a[2][2] - a[1][2] * a[2][0];
    const T c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    return (a[0][0] * c00 - a[0][1] * m01) + a[0][2] * c02;
}

// The adjugate, each entry multiplied by r (the reciprocal of the
// determinant): products with r, never quotients by the determinant.
template <class T>
Sq<T> adjugate_times(const Sq<T>& m, T r) {
    const auto& a = m.a;
    Sq<T> o;
    o.n = m.n;
    if (m.n == 2) {
        o.a[0][0] = a[1][1] * r;
        o.a[0][1] = (-a[0][1]) * r;
        o.a[1][0] = (-a[1][0]) * r;
        o.a[1][1] = a[0][0] * r;
        return o;
    }
    o.a[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) * r;
    o.a[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * r;
    o.a[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * r;
    o.a[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) * r;
    o.a[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * r;
    o.a[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * r;
    o.a[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) * r;
    o.a[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * r;
    o.a[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * r;
    return o;
}

// Exponent e with 2^e <= largest |entry| < 2^(e+1), when every entry is
// finite and one is non-zero; false otherwise (nothing to scale).
bool scale_exponent(const Sq<double>& m, int& e);
bool scale_exponent(const Sq<Cx>& m, int& e);

template <class T>
Sq<T> scaled(const Sq<T>& m, int e) {
    Sq<T> o;
    o.n = m.n;
    for (std::size_t r = 0; r < m.n; ++r)
        for (std::size_t c = 0; c < m.n; ++c) o.a[r][c] = scaled(m.a[r][c], e);
    return o;
}

// The real inverse. A determinant or reciprocal outside the normal range is
// handled on the matrix prescaled by a power of two (exact), so scaled
// matrices neither overflow nor underflow; other matrices get the plain
// formula's bits. Returns false for a zero determinant.
bool invert_real(const Sq<double>& m, Sq<double>& out);

// 1/z: the textbook formula for ordinary magnitudes, scaled beyond them.
Cx reciprocal(Cx z);

// The complex inverse, refused (false) when the squared modulus of the
// determinant is below 1e-24 relative to the matrix's scale.
bool invert_complex(const Sq<Cx>& m, Sq<Cx>& out);

// The inverse of a 2-D NdArray (real part only), of side 2 or 3, or of a
// (k, 2, 2) stack; throws the inverse's ValueErrors.
NdArray invert_matrix(const NdArray& a);

}  // namespace tessary::linalg
