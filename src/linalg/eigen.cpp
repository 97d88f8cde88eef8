// eig, eigh, eigvals, svd, svdvals, qr and cholesky of 2x2 and 3x3 matrices
// by closed forms, and by the forms of spectral.hpp where nearly equal
// eigenvalues or singular values make the closed forms cancel.
//
// Every routine but cholesky works on the matrix prescaled by a power of two
// so that its largest entry lies in [1, 2): each formula is homogeneous, so
// the scaling is exact and the results carry the same bits, while the fixed
// tolerances that pick a branch (eigenvector candidates and the side they
// give each vector, svd's diagonal test) become relative to the matrix's
// own scale. Whether eigenvalues are complex is decided from the matrix's
// discriminant with its rounding bounded, not by a fixed tolerance.
#include <cmath>

#include "core/errors.hpp"
#include "linalg/linalg.hpp"
#include "linalg/small.hpp"
#include "linalg/spectral.hpp"

namespace tessary::linalg {
namespace {

// The matrix brought to entries below 2 in magnitude and its exponent (0
// when it holds a non-finite entry or only zeros).
struct Normalised {
    Sq<double> m;
    int e = 0;
    bool finite = true;
};

Normalised normalised(const Sq<double>& m) {
    Normalised r;
    r.m = m;
    if (scale_exponent(r.m, r.e)) {
        r.m = scaled(r.m, -r.e);
        return r;
    }
    r.e = 0;
    for (std::size_t i = 0; i < r.m.n; ++i)
        for (std::size_t j = 0; j < r.m.n; ++j) r.finite = r.finite && std::isfinite(r.m.a[i][j]);
    return r;
}

NdArray vector_of(const double* w, std::size_t n, int e) {
    NdArray r;
    r.data = Float64Array::uninit(Shape{n});
    for (std::size_t i = 0; i < n; ++i) r.data.ptr[i] = scaled(w[i], e);
    return r;
}

NdArray matrix_of(const double (&a)[3][3], std::size_t n, int e = 0) {
    NdArray r;
    r.data = Float64Array::uninit(Shape{n, n});
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) r.data.ptr[i * n + j] = scaled(a[i][j], e);
    return r;
}

// ---- eigenvalues and eigenvectors --------------------------------------------

// Order 2. The sign of the exact discriminant (a − d)² + 4bc of the matrix
// as given, before the scaling could flush an entry, tells real from
// complex. The closed form's D = (d·a − c·b)·(−4) + (d + a)² carries a
// first-order rounding error below u·X, X = 3·(|d·a| + |c·b|) + (d + a)²
// (u = 2^-53), which moves the eigenvalues by up to u·X/√D. They are kept
// while that stays within 4·u·M, M the largest entry (X ≤ 4·M·√D).
// Elsewhere, where the eigenvalues nearly coincide, the symmetric form or
// the double-double discriminant computes them; a diagonal matrix gives
// its diagonal. Non-finite entries flow through the closed form and its
// own test.
bool eigen2(const Sq<double>& s, const Sq<double>& given, bool finite, double (&w)[3], double (*v)[3][3]) {
    if (finite && !real_eigenvalues2(given.a[0][0], given.a[0][1], given.a[1][0], given.a[1][1])) return false;
    const double a = s.a[0][0], b = s.a[0][1], c = s.a[1][0], d = s.a[1][1];
    const bool diagonal = finite && b == 0.0 && c == 0.0;
    const double t = d + a, det = d * a - c * b;
    const double disc = det * (-4.0) + t * t;
    bool closed = !finite;
    if (finite && !diagonal) {
        double big = std::fabs(a);
        for (const double y : {b, c, d})
            if (std::fabs(y) > big) big = std::fabs(y);
        const double x = 3.0 * (std::fabs(d * a) + std::fabs(c * b)) + t * t;
        closed = disc >= 0.0 && x <= 4.0 * big * std::sqrt(disc);
    }
    if (!closed && (diagonal || b == c)) {
        const Pairs2 p = symmetric_eigen2(a, b, d);
        for (std::size_t k = 0; k < 2; ++k) {
            w[k] = p.w[k];
            if (v)
                for (std::size_t i = 0; i < 2; ++i) (*v)[i][k] = p.vec[k][i];
        }
        return true;
    }
    double root;
    if (closed) {
        if (disc < 0.0) return false;
        root = std::sqrt(disc);
    } else {
        // Real by the exact test: a negative value is the rounding (or
        // underflow) of one that is zero or nearly so.
        const double d4 = discriminant2(a, b, c, d);
        root = d4 > 0.0 ? std::sqrt(d4) : 0.0;
    }
    w[0] = (t + root) * 0.5;
    w[1] = (t - root) * 0.5;
    if (v)
        for (std::size_t k = 0; k < 2; ++k) {
            double y[2];
            eigenvector2(a, b, c, d, w[k], k, y);
            (*v)[0][k] = y[0];
            (*v)[1][k] = y[1];
        }
    return true;
}

// Order 3 with a non-finite entry: the closed form's candidates, the cross
// products of the rows of A − λI, so that NaN reaches every component it
// reaches there. Only a last candidate of length zero, which the closed
// form would divide by, is replaced by a null vector of the rows.
void eigenvectors3(const Sq<double>& s, const double (&w)[3], double (&v)[3][3]) {
    double fallback[3][3];
    bool took_fallback[3] = {false, false, false};
    for (std::size_t k = 0; k < 3; ++k) {
        const RowProducts p = row_products(s, w[k]);
        std::size_t c = 0;
        while (c < 2 && !(length(p.cand[c], 3) > 1e-12)) ++c;
        const double len = length(p.cand[c], 3);
        double out[3];
        if (len != 0.0) {
            for (std::size_t i = 0; i < 3; ++i) out[i] = p.cand[c][i] / len;
        } else {
            const double* previous = nullptr;
            for (std::size_t j = 0; j < k; ++j)
                if (took_fallback[j]) previous = fallback[j];
            null_vector(p.rows, k, previous, out);
            took_fallback[k] = true;
            for (std::size_t i = 0; i < 3; ++i) fallback[k][i] = out[i];
        }
        for (std::size_t i = 0; i < 3; ++i) v[i][k] = out[i];
    }
}

// Order 3. A finite matrix is refused only for a complex pair beyond the
// rounding of the double-double discriminant. The trigonometric roots
// themselves are off by up to about 25 units in the last place of the
// scale times M²/((λ − λ')(λ − λ'')), so tens of units for ordinary
// spectra and far more for clustered ones, and no finite matrix is certain
// to fall within a few: finite matrices take the deflation of eigen3.
// Non-finite ones flow through the closed form, its test and its roots.
bool eigen3x3(const Sq<double>& s, bool finite, double (&w)[3], double (*v)[3][3]) {
    if (finite) {
        if (complex_pair3(s)) return false;
        eigen3(s, w, v);
        return true;
    }
    const Cubic cubic = characteristic(s);
    if (has_complex_roots(cubic)) return false;
    cubic_roots(cubic, w);
    if (v) eigenvectors3(s, w, *v);
    return true;
}

// The eigenvalues, and the eigenvectors when v is given, of the square
// matrix `data`, to be scaled by 2^e; false when they are complex. Every
// eigenvector of a finite matrix is turned to the side of the closed
// form's candidate, on the scaled matrix, whose tolerances that form
// states.
bool eigen_of(const View& data, double (&w)[3], double (*v)[3][3], int& e) {
    const Sq<double> m = read_square(data);
    const Normalised nm = normalised(m);
    double scratch[3][3];
    double (&vec)[3][3] = v ? *v : scratch;
    double lam[3];
    // A diagonal matrix before any scaling, which could flush an entry.
    if (diagonal_eigen(m, w, vec)) {
        e = 0;
        for (std::size_t k = 0; k < m.n; ++k) lam[k] = scaled(w[k], -nm.e);
    } else {
        e = nm.e;
        const bool real = m.n == 2 ? eigen2(nm.m, m, nm.finite, w, v) : eigen3x3(nm.m, nm.finite, w, v);
        if (!real) return false;
        for (std::size_t k = 0; k < m.n; ++k) lam[k] = w[k];
    }
    if (v && nm.finite)
        for (std::size_t k = 0; k < m.n; ++k) {
            double col[3] = {vec[0][k], vec[1][k], vec[2][k]};
            orient_eigenvector(nm.m, lam[k], col);
            for (std::size_t i = 0; i < m.n; ++i) vec[i][k] = col[i];
        }
    return true;
}

void check_square(const NdArray& a, const char* name) {
    const Shape& s = a.shape();
    if (s.size() != 2 || s[0] != s[1]) throw_value_error(std::string(name) + " requires a square matrix");
    if (s[0] != 2 && s[0] != 3) throw_value_error(std::string(name) + " only supports 2x2 and 3x3 matrices");
}

PyObject* eigen_decompose_small(const NdArray& a) {
    check_square(a, "eig");
    const std::size_t n = a.shape()[0];
    double w[3] = {0.0, 0.0, 0.0};
    double v[3][3] = {};
    int e;
    if (!eigen_of(a.data, w, &v, e)) throw_value_error("eig does not support complex eigenvalues");
    return wrap_ndarray_pair(vector_of(w, n, e), matrix_of(v, n));
}

}  // namespace

PyObject* eig(const NdArray& a) { return eigen_decompose_small(a); }

PyObject* eigh(const NdArray& a) {
    check_square(a, "eigh");
    return eigen_decompose_small(a);
}

NdArray eigvals(const NdArray& a) {
    check_square(a, "eigvals");
    double w[3] = {0.0, 0.0, 0.0};
    int e;
    if (!eigen_of(a.data, w, nullptr, e)) throw_value_error("eigvals does not support complex eigenvalues");
    return vector_of(w, a.shape()[0], e);
}

// ---- singular values ---------------------------------------------------------

namespace {

// Only a value that rounding made negative is raised to zero: a NaN (from a
// NaN or infinite entry) must stay NaN, not turn into a zero singular value.
double root_clamped(double mu) { return std::sqrt(mu < 0.0 ? 0.0 : mu); }

// μ1 ≥ μ2, the eigenvalues of the 2x2 Gram matrix (clamped at zero); t is
// their sum and root their difference.
struct Gram2 {
    double g00, g01, g11, t, root, mu1, mu2;
};

Gram2 gram2(const Sq<double>& s) {
    const auto& a = s.a;
    Gram2 g;
    g.g01 = a[0][0] * a[0][1] + a[1][1] * a[1][0];
    g.g00 = a[1][0] * a[1][0] + a[0][0] * a[0][0];
    g.g11 = a[1][1] * a[1][1] + a[0][1] * a[0][1];
    g.t = g.g00 + g.g11;
    const double disc = (g.g11 * g.g00 - g.g01 * g.g01) * (-4.0) + g.t * g.t;
    g.root = std::sqrt(disc < 0.0 ? 0.0 : disc);
    g.mu1 = (g.t + g.root) * 0.5;
    g.mu2 = (g.t - g.root) * 0.5;
    if (g.mu2 < 0.0) g.mu2 = 0.0;
    return g;
}

// The Gram form squares the matrix: its μ carry rounding errors of a few
// u·t (t = ‖A‖²), so σ2 = √μ2 is off by u·t/σ2, the right vectors
// (g01, μ − g00) turn by u·t over their length, and the left vectors
// A·v/σ carry that turn times σ1/σ2. By first-order bounds all of these
// stay within about 1e-14 of the scale, and the Gram form is kept, when the
// singular values are apart (√disc ≥ t/4), the smaller is not small
// (μ2 ≥ t/8) and the columns are far from orthogonal (|g01| > t/8, so that
// neither candidate is short); elsewhere the rotation form takes over.
// Non-finite entries flow through the Gram form.
Svd2 svd2(const Sq<double>& s, bool finite) {
    const auto& m = s.a;
    const Gram2 g = gram2(s);
    if (finite && !(g.root >= 0.25 * g.t && g.mu2 >= 0.125 * g.t && std::fabs(g.g01) > 0.125 * g.t))
        return rotation_svd2(s, g.g01);
    Svd2 r;
    r.sigma[0] = root_clamped(g.mu1);
    r.sigma[1] = root_clamped(g.mu2);
    if (std::fabs(g.g01) > 1e-12) {
        const double mu[2] = {g.mu1, g.mu2};
        for (int i = 0; i < 2; ++i) {
            const double x[2] = {g.g01, mu[i] - g.g00};
            const double len = length(x, 2);
            r.v[i][0] = x[0] / len;
            r.v[i][1] = x[1] / len;
        }
    } else {
        const bool first = g.g00 >= g.g11;
        r.v[0][0] = first ? 1.0 : 0.0;
        r.v[0][1] = first ? 0.0 : 1.0;
        r.v[1][0] = first ? 0.0 : 1.0;
        r.v[1][1] = first ? 1.0 : 0.0;
    }
    for (int i = 0; i < 2; ++i) {
        const double y[2] = {(m[0][0] * r.v[i][0] + m[0][1] * r.v[i][1]) / r.sigma[i],
                             (m[1][0] * r.v[i][0] + m[1][1] * r.v[i][1]) / r.sigma[i]};
        const double len = length(y, 2);
        r.u[i][0] = y[0] / len;
        r.u[i][1] = y[1] / len;
    }
    return r;
}

}  // namespace

PyObject* svd(const NdArray& a) {
    const Shape& shape = a.shape();
    if (shape.size() != 2 || shape[0] != 2 || shape[1] != 2) throw_value_error("svd only supports 2x2 matrices");
    const Normalised nm = normalised(read_square(a.data));
    const Svd2 r = svd2(nm.m, nm.finite);
    double us[3][3] = {{r.u[0][0], r.u[1][0]}, {r.u[0][1], r.u[1][1]}};
    double ss[3][3] = {{r.sigma[0], 0.0}, {0.0, r.sigma[1]}};
    double vt[3][3] = {{r.v[0][0], r.v[0][1]}, {r.v[1][0], r.v[1][1]}};
    PyRef pu = PyRef::steal(wrap_ndarray(matrix_of(us, 2)));
    PyRef ps = PyRef::steal(wrap_ndarray(matrix_of(ss, 2, nm.e)));
    PyRef pv = PyRef::steal(wrap_ndarray(matrix_of(vt, 2)));
    PyObject* t = PyTuple_Pack(3, pu.get(), ps.get(), pv.get());
    if (!t) throw PythonError();
    return t;
}

NdArray svdvals(const NdArray& a) {
    const Shape& shape = a.shape();
    if (shape.size() != 2) throw_value_error("svdvals requires a 2D array");
    if (shape[0] != shape[1] || (shape[0] != 2 && shape[0] != 3))
        throw_value_error("svdvals only supports 2x2 and 3x3 matrices");
    const Normalised nm = normalised(read_square(a.data));
    if (nm.m.n == 2) return vector_of(svd2(nm.m, nm.finite).sigma, 2, nm.e);
    // The Gram form: G's eigenvalues are within a few units of ‖A‖², so a
    // singular value is within about √u·‖A‖ (1e-8 of the scale).
    const auto& x = nm.m.a;
    Sq<double> g;
    g.n = 3;
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) g.a[i][j] = (x[0][i] * x[0][j] + x[1][i] * x[1][j]) + x[2][i] * x[2][j];
    double w[3], out[3];
    if (!eigen3x3(g, nm.finite, w, nullptr)) throw_value_error("svdvals does not support complex singular values");
    for (std::size_t i = 0; i < 3; ++i) out[i] = root_clamped(w[i]);
    return vector_of(out, 3, nm.e);
}

// ---- QR and Cholesky -----------------------------------------------------------

PyObject* qr(const NdArray& a) {
    const Shape& shape = a.shape();
    if (shape.size() != 2) throw_value_error("qr requires a 2D array");
    if (shape[0] != shape[1] || (shape[0] != 2 && shape[0] != 3))
        throw_value_error("qr only supports 2x2 and 3x3 matrices");
    const Normalised nm = normalised(read_square(a.data));
    const std::size_t n = nm.m.n;
    const auto& x = nm.m.a;
    double q[3][3] = {};  // q[j] is column j of Q
    double r[3][3] = {};
    for (std::size_t j = 0; j < n; ++j) {
        double col[3], v[3];
        for (std::size_t l = 0; l < n; ++l) v[l] = col[l] = x[l][j];
        for (std::size_t k = 0; k < j; ++k) {
            // Against the column itself, not the partly reduced v.
            double dot = col[0] * q[k][0] + col[1] * q[k][1];
            if (n == 3) dot = dot + col[2] * q[k][2];
            r[k][j] = dot;
            for (std::size_t l = 0; l < n; ++l) v[l] = v[l] - dot * q[k][l];
        }
        const double len = length(v, n);
        r[j][j] = len;
        const double col_len = length(col, n);
        if (len > 1e-10 * col_len || !std::isfinite(col_len)) {
            for (std::size_t l = 0; l < n; ++l) q[j][l] = v[l] / len;
            continue;
        }
        // A column (nearly) dependent on the ones before: complete Q with a
        // unit vector orthogonal to them.
        double e[3] = {0.0, 0.0, 0.0};
        if (j == 0) {
            e[0] = 1.0;
        } else if (n == 2) {
            e[0] = -q[0][1];
            e[1] = q[0][0];
        } else if (j == 2) {
            cross(q[0], q[1], e);
        } else {
            std::size_t k = 0;
            for (std::size_t i = 1; i < 3; ++i)
                if (std::fabs(q[0][i]) < std::fabs(q[0][k])) k = i;
            double axis[3] = {0.0, 0.0, 0.0};
            axis[k] = 1.0;
            cross(q[0], axis, e);
        }
        const double el = length(e, n);
        for (std::size_t l = 0; l < n; ++l) q[j][l] = e[l] / el;
    }
    double qm[3][3];
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) qm[i][j] = q[j][i];
    return wrap_ndarray_pair(matrix_of(qm, n), matrix_of(r, n, nm.e));
}

NdArray cholesky(const NdArray& a) {
    const Shape& shape = a.shape();
    if (shape.size() != 2 || shape[0] != shape[1]) throw_value_error("cholesky requires a square matrix");
    if (shape[0] != 2 && shape[0] != 3) throw_value_error("cholesky only supports 2x2 and 3x3 matrices");
    const Sq<double> m = read_square(a.data);
    const auto& x = m.a;
    double l[3][3] = {};
    l[0][0] = std::sqrt(x[0][0]);
    l[1][0] = x[1][0] / l[0][0];
    l[1][1] = std::sqrt(x[1][1] - l[1][0] * l[1][0]);
    if (m.n == 3) {
        l[2][0] = x[2][0] / l[0][0];
        l[2][1] = (x[2][1] - l[1][0] * l[2][0]) / l[1][1];
        l[2][2] = std::sqrt((x[2][2] - l[2][0] * l[2][0]) - l[2][1] * l[2][1]);
    }
    return matrix_of(l, m.n);
}

}  // namespace tessary::linalg
