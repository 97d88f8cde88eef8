// inv, det, solve, solve_banded, matrix_power and pinv by closed forms.
#include "linalg/small.hpp"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/errors.hpp"
#include "elementwise/broadcast.hpp"
#include "linalg/linalg.hpp"
#include "threadpool/pool.hpp"

namespace tessary::linalg {
namespace {

// Bounds on magnitudes that can be squared safely. For m in [2^-450, 2^450], m² lies in [2^-900,
// 2^900], far inside the normal range, so re² + im² neither overflows nor underflows.
constexpr double kOrdinaryLow = 0x1p-450, kOrdinaryHigh = 0x1p450;

// False for zero, infinity and NaN, since any comparison with NaN fails.
bool ordinary(double m) { return m >= kOrdinaryLow && m <= kOrdinaryHigh; }

// A determinant that is a normal number with a normal reciprocal.
bool in_range(double d) {
    // The upper bound 2^1022 keeps 1/d at or above DBL_MIN. d = 2^1023 would have a subnormal
    // reciprocal and is rejected; NaN fails both tests.
    const double mag = std::fabs(d);
    return mag >= DBL_MIN && mag <= 0x1p1022;
}

double magnitude(double x) { return std::fabs(x); }
// The larger part, not the modulus: there is no squaring, and the value is within a factor √2 of
// the modulus. For 3+4i it gives 4.
double magnitude(Cx x) { return std::fmax(std::fabs(x.re), std::fabs(x.im)); }
bool finite(double x) { return std::isfinite(x); }
bool finite(Cx x) { return std::isfinite(x.re) && std::isfinite(x.im); }

// Any non-finite entry returns false before the maximum is complete. ilogb gives floor(log2(big)),
// so a largest entry of 6 gives e = 2, and scaling by 2^-2 leaves it at 1.5.
template <class T>
bool scale_exponent_of(const Sq<T>& m, int& e) {
    double big = 0.0;
    for (std::size_t r = 0; r < m.n; ++r)
        for (std::size_t c = 0; c < m.n; ++c) {
            if (!finite(m.a[r][c])) return false;
            const double mag = magnitude(m.a[r][c]);
            if (mag > big) big = mag;
        }
    if (big == 0.0) return false;
    e = std::ilogb(big);
    return true;
}

[[noreturn, gnu::cold]] void singular() { throw_value_error("Singular matrix"); }

}  // namespace

bool scale_exponent(const Sq<double>& m, int& e) { return scale_exponent_of(m, e); }
bool scale_exponent(const Sq<Cx>& m, int& e) { return scale_exponent_of(m, e); }

// The plain formula is used when both d and 1/d are normal. Example: diag(2^600, 2^600) has d =
// 2^1200, which overflows to infinity; e = 600 scales the matrix to the identity, and the
// identity's inverse scaled by 2^-600 is diag(2^-600, 2^-600).
bool invert_real(const Sq<double>& m, Sq<double>& out) {
    const double d = determinant(m);
    if (in_range(d)) {
        out = adjugate_times(m, 1.0 / d);
        return true;
    }
    int e;
    if (scale_exponent(m, e)) {
        // A = B·2^e, so A⁻¹ = B⁻¹·2^-e; every step is exact scaling.
        const Sq<double> b = scaled(m, -e);
        const double db = determinant(b);
        // The determinant is zero even at the matrix's own scale, so the matrix is refused.
        if (db == 0.0) return false;
        out = scaled(adjugate_times(b, 1.0 / db), -e);
        return true;
    }
    // Reached only when scale_exponent failed. An all-zero matrix has d = 0 and is refused; a
    // matrix with a non-finite entry gets the formula's IEEE values.
    if (d == 0.0) return false;
    out = adjugate_times(m, 1.0 / d);  // NaN or infinite entries: IEEE results
    return true;
}

// 1/z = conj(z)/|z|². Zero, non-finite and ordinary magnitudes use that formula directly, and a
// zero z gives 0/0 = NaN parts. Otherwise z = w·2^k with w's larger part in [1, 2), and 1/z =
// conj(w)/|w|²·2^-k. For z = 2^600, the direct den of 2^1200 would overflow, but here den = 1 and
// the result is 2^-600.
Cx reciprocal(Cx z) {
    const double m = magnitude(z);
    if (!(std::isfinite(m) && m != 0.0) || ordinary(m)) {
        const double den = z.im * z.im + z.re * z.re;
        return {z.re / den, -z.im / den};
    }
    const int k = std::ilogb(m);
    const double re = std::ldexp(z.re, -k), im = std::ldexp(z.im, -k);
    const double den = im * im + re * re;
    return {std::ldexp(re / den, -k), std::ldexp(-im / den, -k)};
}

bool invert_complex(const Sq<Cx>& m, Sq<Cx>& out) {
    // The singularity test runs on the matrix scaled to entries below 2 in
    // magnitude, so it is relative to the matrix's own scale; a matrix of
    // that scale already is tested exactly as it stands.
    int e = 0;
    // Not scalable means an all-zero matrix or a non-finite entry, and b is then m itself.
    const bool scalable = scale_exponent(m, e);
    const Sq<Cx> b = scalable ? scaled(m, -e) : m;
    const Cx db = determinant(b);
    const double s = db.re * db.re + db.im * db.im;
    // This refuses |det b| below 1e-12, so an all-zero matrix is refused. A NaN s fails the
    // comparison and passes.
    if (s < 1e-24) return false;
    const Cx d = determinant(m);
    // Since m = b·2^e, the inverse of m is b's inverse scaled by 2^-e. That route is used only
    // when m's own determinant falls outside the ordinary range.
    if (!scalable || ordinary(magnitude(d))) {
        out = adjugate_times(m, reciprocal(d));
        return true;
    }
    out = scaled(adjugate_times(b, reciprocal(db)), -e);
    return true;
}

namespace {

// Copies the values into a new row-major n×n array that has no imaginary part.
NdArray from_square(const Sq<double>& m) {
    NdArray r;
    r.data = Float64Array::uninit(Shape{m.n, m.n});
    for (std::size_t i = 0; i < m.n; ++i)
        for (std::size_t j = 0; j < m.n; ++j) r.data.ptr[i * m.n + j] = m.a[i][j];
    return r;
}

Sq<double> inverse_or_throw(const Sq<double>& m) {
    Sq<double> out;
    if (!invert_real(m, out)) singular();
    return out;
}

// One 2x2 matrix of a real stack; a singular one gives the IEEE values of
// the plain formula (infinities, NaN), not an error.
void invert_real_2x2_at(const View& s, std::size_t i, double* out) {
    // Matrix i starts strides[0] past the base, s1 steps through rows and s2 through columns, so
    // p[s2] is element (0, 1) and p[s1] is (1, 0). out receives four row-major values.
    const double* p = s.ptr + static_cast<std::int64_t>(i) * s.strides[0];
    const std::int64_t s1 = s.strides[1], s2 = s.strides[2];
    const double a = p[0], b = p[s2], c = p[s1], d = p[s1 + s2];
    const double det = a * d - b * c;
    // The common case first, without building the matrix record.
    if (in_range(det)) {
        const double r = 1.0 / det;
        out[0] = d * r;
        out[1] = (-b) * r;
        out[2] = (-c) * r;
        out[3] = a * r;
        return;
    }
    Sq<double> m;
    m.n = 2;
    m.a[0][0] = p[0];
    m.a[0][1] = p[s2];
    m.a[1][0] = p[s1];
    m.a[1][1] = p[s1 + s2];
    Sq<double> inv;
    // invert_real refuses only a zero determinant, and then r = 1/0 is infinite. For example, [[1,
    // 2], [2, 4]] gives [inf, −inf, −inf, inf], and any zero entry would give NaN.
    if (!invert_real(m, inv)) {
        const double r = 1.0 / (m.a[0][0] * m.a[1][1] - m.a[0][1] * m.a[1][0]);
        inv = adjugate_times(m, r);
    }
    out[0] = inv.a[0][0];
    out[1] = inv.a[0][1];
    out[2] = inv.a[1][0];
    out[3] = inv.a[1][1];
}

// One 2x2 matrix of a complex stack, with the stack's own determinant
// expansion; no singularity test.
void invert_complex_2x2_at(const View& sr, const View& si, std::size_t i, double* out_re, double* out_im) {
    const auto at = [&](const View& s, std::size_t r, std::size_t c) {
        return s.ptr[static_cast<std::int64_t>(i) * s.strides[0] + static_cast<std::int64_t>(r) * s.strides[1] +
                     static_cast<std::int64_t>(c) * s.strides[2]];
    };
    Sq<Cx> m;
    m.n = 2;
    for (std::size_t r = 0; r < 2; ++r)
        for (std::size_t c = 0; c < 2; ++c) m.a[r][c] = {at(sr, r, c), at(si, r, c)};
    // Groups the terms as (ad.re − b.re·c.re) + b.im·c.im, while determinant() forms b·c first, so
    // the two can round differently.
    const auto det_of = [](const Sq<Cx>& q) {
        const Cx a = q.a[0][0], b = q.a[0][1], c = q.a[1][0], d = q.a[1][1];
        return Cx{((a.re * d.re - a.im * d.im) - b.re * c.re) + b.im * c.im,
                  ((a.re * d.im + a.im * d.re) - b.re * c.im) - b.im * c.re};
    };
    // Writes the adjugate times w, each part multiplied by 2^e, in the order (0,0), (0,1), (1,0),
    // (1,1).
    const auto record = [&](const Sq<Cx>& q, Cx w, int e) {
        const Cx v[4] = {q.a[1][1] * w, -(q.a[0][1] * w), -(q.a[1][0] * w), q.a[0][0] * w};
        for (int k = 0; k < 4; ++k) {
            out_re[k] = std::ldexp(v[k].re, e);
            out_im[k] = std::ldexp(v[k].im, e);
        }
    };
    const Cx d = det_of(m);
    int e;
    // Prescaling applies only to a finite, non-zero matrix whose determinant is outside the
    // ordinary range. Otherwise, or when the scaled determinant is exactly zero, the unscaled
    // formula runs, and a zero d yields NaN entries through reciprocal.
    if (!ordinary(magnitude(d)) && scale_exponent(m, e)) {
        const Sq<Cx> b = scaled(m, -e);
        const Cx db = det_of(b);
        if (db.re != 0.0 || db.im != 0.0) {
            record(b, reciprocal(db), -e);
            return;
        }
    }
    record(m, reciprocal(d), 0);
}

// The result is a fresh contiguous (k, 2, 2) array, with an imaginary part only when the input has
// one. Index i writes only the four doubles at 4·i, so concurrent ranges never write the same
// memory.
NdArray invert_stack(const NdArray& a) {
    const std::size_t k = a.shape()[0];
    NdArray r;
    r.data = Float64Array::uninit(Shape{k, 2, 2});
    if (a.imag) r.imag = Float64Array::uninit(Shape{k, 2, 2});
    // Every stack goes to the pool, each matrix writing its own slot.
    const PoolHandle pool = get_global_pool();
    run_in_pool(*pool, [&] {
        parallel_for(*pool, k, 2048, [&](std::size_t lo, std::size_t hi) {
            for (std::size_t i = lo; i < hi; ++i) {
                if (a.imag)
                    invert_complex_2x2_at(a.data, *a.imag, i, r.data.ptr + 4 * i, r.imag->ptr + 4 * i);
                else
                    invert_real_2x2_at(a.data, i, r.data.ptr + 4 * i);
            }
        });
    });
    return r;
}

}  // namespace

// The 2-D path reads only the real part and rejects every side other than 2 or 3, including 1. A
// 3-D array with trailing 2x2 axes takes the stack path, which keeps any imaginary part.
NdArray invert_matrix(const NdArray& a) {
    const Shape& s = a.shape();
    if (s.size() == 2 && s[0] == s[1]) {
        if (s[0] != 2 && s[0] != 3) throw_value_error("inv only supports 2x2 and 3x3 matrices");
        return from_square(inverse_or_throw(read_square(a.data)));
    }
    if (s.size() == 3 && s[1] == 2 && s[2] == 2) return invert_stack(a);
    throw_value_error("inv requires a square matrix");
}

NdArray inv(const NdArray& a) { return invert_matrix(a); }

double det(const NdArray& a) {
    const Shape& s = a.shape();
    if (s.size() != 2 || s[0] != s[1]) throw_value_error("det requires a square matrix");
    if (s[0] != 2 && s[0] != 3) throw_value_error("det only supports 2x2 and 3x3 matrices");
    const Sq<double> m = read_square(a.data);
    const double d = determinant(m);
    // isnormal is false for zero, subnormal, infinite and NaN values; each of these goes on to the
    // rescaled computation below.
    if (std::isnormal(d)) return d;
    // Out of the normal range: the determinant of the prescaled matrix,
    // scaled back by 2^(n·e) (ldexp rounds an out-of-range result once).
    int e;
    // An all-zero matrix or one with non-finite entries has nothing to scale, so the raw value
    // stands.
    if (!scale_exponent(m, e)) return d;
    // Example: for diag(2^-400, 2^700, 2^700), c00 = 2^1400 overflows to infinity. With e = 700, b
    // = diag(2^-1100, 1, 1), and its determinant 2^-1100 times 2^(3·700) gives the true value
    // 2^1000.
    return std::ldexp(determinant(scaled(m, -e)), static_cast<int>(m.n) * e);
}

// ---- linear systems ----------------------------------------------------------

namespace {

// x = inv·b for each column of b: (inv_i0·b_0 + inv_i1·b_1) + inv_i2·b_2.
template <class T, class ReadB, class Write>
void apply_inverse(const Sq<T>& inv, std::size_t columns, ReadB&& b, Write&& write) {
    // b and write are callables, so the same loop serves real and complex operands. Columns form
    // the outer loop.
    const std::size_t n = inv.n;
    for (std::size_t c = 0; c < columns; ++c)
        for (std::size_t i = 0; i < n; ++i) {
            T x = inv.a[i][0] * b(0, c) + inv.a[i][1] * b(1, c);
            if (n == 3) x = x + inv.a[i][2] * b(2, c);
            write(i, c, x);
        }
}

// The column index applies only to a 2-D view; a 1-D view is read along its single axis.
double element(const View& v, std::size_t r, std::size_t c) {
    std::int64_t off = static_cast<std::int64_t>(r) * v.strides[0];
    if (v.ndim() == 2) off += static_cast<std::int64_t>(c) * v.strides[1];
    return v.ptr[off];
}

NdArray solve_small_system(const NdArray& a, const NdArray& b) {
    const Shape& sa = a.shape();
    const Shape& sb = b.shape();
    // Because the checks run in this order, a 4x4 A with a mismatched b reports incompatible
    // shapes rather than the size limit.
    if (sa.size() != 2 || sa[0] != sa[1]) throw_value_error("solve requires a square matrix A");
    if (sb.size() != 1 && sb.size() != 2) throw_value_error("b must be 1D or 2D");
    const std::size_t n = sa[0];
    if (sb[0] != n) throw_value_error("Incompatible shapes: A " + shape_text(sa) + " and b " + shape_text(sb));
    if (n != 2 && n != 3) throw_value_error("solve only supports 2x2 and 3x3 matrices");
    const std::size_t columns = sb.size() == 2 ? sb[1] : 1;
    NdArray x;
    x.data = Float64Array::uninit(sb);
    // The result takes b's shape, row-major; for a 1-D b there is one column, so the index reduces
    // to i.
    const std::size_t out_cols = sb.size() == 2 ? sb[1] : 1;
    if (!a.is_complex() && !b.is_complex()) {
        const Sq<double> inv = inverse_or_throw(read_square(a.data));
        apply_inverse(
            inv, columns, [&](std::size_t r, std::size_t c) { return element(b.data, r, c); },
            [&](std::size_t i, std::size_t c, double v) { x.data.ptr[i * out_cols + c] = v; });
        return x;
    }
    // A missing imaginary part is re·0.0: -0.0 for negative entries, NaN for
    // non-finite ones.
    const auto imag_at = [](const NdArray& arr, std::size_t r, std::size_t c) {
        return arr.imag ? element(*arr.imag, r, c) : element(arr.data, r, c) * 0.0;
    };
    Sq<Cx> m;
    m.n = n;
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t c = 0; c < n; ++c) m.a[r][c] = {element(a.data, r, c), imag_at(a, r, c)};
    Sq<Cx> inv;
    if (!invert_complex(m, inv)) singular();
    x.imag = Float64Array::uninit(sb);
    apply_inverse(
        inv, columns, [&](std::size_t r, std::size_t c) { return Cx{element(b.data, r, c), imag_at(b, r, c)}; },
        [&](std::size_t i, std::size_t c, Cx v) {
            x.data.ptr[i * out_cols + c] = v.re;
            x.imag->ptr[i * out_cols + c] = v.im;
        });
    return x;
}

}  // namespace

NdArray solve(const NdArray& a, const NdArray& b) { return solve_small_system(a, b); }

NdArray solve_banded(std::uint64_t lower, std::uint64_t upper, const NdArray& ab, const NdArray& b) {
    const Shape& s = ab.shape();
    if (s.size() != 2) throw_value_error("ab must be a 2D array");
    if (b.shape().size() != 1 && b.shape().size() != 2) throw_value_error("b must be 1D or 2D");
    // A band count that wraps around cannot describe any array.
    std::uint64_t rows;
    // The sum is checked for overflow at each step: lower = 2^64 − 1 with upper = 0 wraps on the
    // +1 and is rejected instead of matching zero rows.
    if (__builtin_add_overflow(lower, upper, &rows) || __builtin_add_overflow(rows, 1, &rows) || rows != s[0])
        throw_value_error("ab rows must equal lower + upper + 1");
    const std::size_t n = s[1];
    if (b.shape()[0] != n) throw_value_error("b dimensions must match matrix size");
    if (n != 2 && n != 3) throw_value_error("solve_banded only supports 2x2 and 3x3 systems");
    // Row i of the band holds diagonal upper − i: element (i, j) is matrix
    // element (i + j − upper, j); corners that map outside are ignored.
    NdArray dense;
    dense.data = Float64Array::filled(Shape{n, n}, 0.0);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < s[0]; ++i) {
            const std::uint64_t r = i + j;
            // Example with n = 3 and upper = lower = 1: (i, j) = (0, 0) gives r = 0 < upper and is
            // skipped, (0, 1) lands at matrix element (0, 1), and (2, 2) gives row 3 ≥ n and is
            // skipped.
            if (r < upper || r - upper >= n) continue;
            dense.data.ptr[(r - upper) * n + j] = element(ab.data, i, j);
        }
    // dense holds only ab's real part, while b may still be complex.
    return solve_small_system(dense, b);
}

// ---- powers and pseudo-inverse -------------------------------------------------

namespace {

// x·y with each sum from 0.0 in increasing l.
Sq<double> multiply_square_matrices(const Sq<double>& x, const Sq<double>& y) {
    Sq<double> o;
    o.n = x.n;
    for (std::size_t i = 0; i < x.n; ++i)
        for (std::size_t j = 0; j < x.n; ++j) {
            double sum = 0.0;
            for (std::size_t l = 0; l < x.n; ++l) sum = sum + x.a[i][l] * y.a[l][j];
            o.a[i][j] = sum;
        }
    return o;
}

}  // namespace

NdArray matrix_power(const NdArray& a, std::int32_t n) {
    const Shape& s = a.shape();
    if (s.size() != 2 || s[0] != s[1]) throw_value_error("matrix_power requires a square matrix");
    if (s[0] != 2 && s[0] != 3) throw_value_error("matrix_power only supports 2x2 and 3x3 matrices");
    const Sq<double> m = read_square(a.data);
    // Zero gives the identity for any matrix, singular or not.
    if (n == 0) {
        Sq<double> id;
        id.n = m.n;
        // Sq starts zero-filled, so only the diagonal needs setting.
        for (std::size_t i = 0; i < m.n; ++i) id.a[i][i] = 1.0;
        return from_square(id);
    }
    // |n| − 1 products in sequence, each by the same factor on the right.
    const Sq<double> factor = n > 0 ? m : inverse_or_throw(m);
    // Negated in 64 bits, so n = −2^31 gives 2^31 without overflow.
    const std::int64_t count = n > 0 ? std::int64_t{n} : -std::int64_t{n};
    Sq<double> r = factor;
    // Example: n = 3 runs two products, (m·m)·m; the work grows linearly with |n|.
    for (std::int64_t i = 1; i < count; ++i) r = multiply_square_matrices(r, factor);
    return from_square(r);
}

NdArray pinv(const NdArray& a) {
    const Shape& s = a.shape();
    if (s.size() != 2) throw_value_error("pinv requires a 2D array");
    const std::size_t m = s[0], n = s[1];
    // Squares with side below 4 are inverted directly, so a side of 0 or 1 gets the inverse's size
    // error.
    if (m == n && m < 4) return invert_matrix(a);
    const View& v = a.data;
    const auto at = [&](std::size_t r, std::size_t c) { return element(v, r, c); };
    // Only an m of 1 or 2 can reach this branch, and 1 is rejected below, so the branch serves 2x3
    // input.
    if (m < n && n <= 3) {
        // Wide: Aᵀ(AAᵀ)⁻¹, whose Gram matrix is invertible for full row rank
        // (AᵀA is singular there).
        if (m != 2 && m != 3) throw_value_error("inv only supports 2x2 and 3x3 matrices");
        Sq<double> h;
        h.n = m;
        // h = A·Aᵀ: entry (o, i) is the dot product of rows o and i.
        for (std::size_t o = 0; o < m; ++o)
            for (std::size_t i = 0; i < m; ++i) {
                double sum = 0.0;
                for (std::size_t j = 0; j < n; ++j) sum = sum + at(o, j) * at(i, j);
                h.a[o][i] = sum;
            }
        const Sq<double> hinv = inverse_or_throw(h);
        NdArray r;
        r.data = Float64Array::uninit(Shape{n, m});
        // Entry (row, k) is Σ_i A[i][row]·h⁻¹[i][k], which is Aᵀ·h⁻¹ with shape (n, m).
        for (std::size_t row = 0; row < n; ++row)
            for (std::size_t k = 0; k < m; ++k) {
                double sum = 0.0;
                for (std::size_t i = 0; i < m; ++i) sum = sum + at(i, row) * hinv.a[i][k];
                r.data.ptr[row * m + k] = sum;
            }
        return r;
    }
    // (AᵀA)⁻¹Aᵀ: only an n of 2 or 3 gives an invertible Gram matrix size.
    if (n != 2 && n != 3) throw_value_error("inv only supports 2x2 and 3x3 matrices");
    Sq<double> g;
    g.n = n;
    // g = Aᵀ·A: entry (o, i) sums products of columns o and i. It raises only when invert_real
    // finds a zero determinant.
    for (std::size_t o = 0; o < n; ++o)
        for (std::size_t i = 0; i < n; ++i) {
            double sum = 0.0;
            for (std::size_t j = 0; j < m; ++j) sum = sum + at(j, o) * at(j, i);
            g.a[o][i] = sum;
        }
    const Sq<double> ginv = inverse_or_throw(g);
    NdArray r;
    r.data = Float64Array::uninit(Shape{n, m});
    // Entry (row, k) is Σ_i g⁻¹[row][i]·A[k][i], which is g⁻¹·Aᵀ with shape (n, m).
    for (std::size_t row = 0; row < n; ++row)
        for (std::size_t k = 0; k < m; ++k) {
            double sum = 0.0;
            for (std::size_t i = 0; i < n; ++i) sum = sum + ginv.a[row][i] * at(k, i);
            r.data.ptr[row * m + k] = sum;
        }
    return r;
}

}  // namespace tessary::linalg
