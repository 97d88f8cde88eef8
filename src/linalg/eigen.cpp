// eig, eigh, eigvals, svd, svdvals, qr and cholesky of 2x2 and 3x3 matrices
// by closed forms.
//
// Every routine but cholesky works on the matrix prescaled by a power of two
// so that its largest entry lies in [1, 2): each formula is homogeneous, so
// the scaling is exact and the results carry the same bits, while the fixed
// tolerances that pick a branch (complex roots, eigenvector candidates,
// svd's diagonal test) become relative to the matrix's own scale.
#include <cmath>

#include "core/errors.hpp"
#include "linalg/linalg.hpp"
#include "linalg/small.hpp"

namespace tessary::linalg {
namespace {

// The matrix brought to entries below 2 in magnitude and its exponent (0
// when it holds a non-finite entry or only zeros).
struct Normalised {
    Sq<double> m;
    int e = 0;
};

Normalised normalised(const View& v) {
    Normalised r;
    r.m = read_square(v);
    if (scale_exponent(r.m, r.e))
        r.m = scaled(r.m, -r.e);
    else
        r.e = 0;
    return r;
}

NdArray vector_of(const double* w, std::size_t n, int e) {
    NdArray r;
    r.data = Float64Array::uninit(Shape{n});
    for (std::size_t i = 0; i < n; ++i) r.data.ptr[i] = std::ldexp(w[i], e);
    return r;
}

NdArray matrix_of(const double (&a)[3][3], std::size_t n, int e = 0) {
    NdArray r;
    r.data = Float64Array::uninit(Shape{n, n});
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) r.data.ptr[i * n + j] = std::ldexp(a[i][j], e);
    return r;
}

// ---- the characteristic cubic ----------------------------------------------

// Roots of λ³ − t·λ² + c1·λ − det by the trigonometric solution; false when
// they are not all real (the test of the depressed cubic's discriminant).
bool cubic_roots(double t, double c1, double det, double (&w)[3]) {
    const double p = (t * t) / (-3.0) + c1;
    const double q = ((t * (2.0 * (t * t))) / (-27.0) - (t * c1) / (-3.0)) - det;
    if (((p * p) * p) / 27.0 + (q * q) * 0.25 > 1e-10) return false;
    const double u = t / (-3.0);
    // p >= 0 with real roots means one triple root; the general form would
    // divide by m³ = 0.
    if (p >= 0.0) {
        w[0] = w[1] = w[2] = 0.0 - u;
        return true;
    }
    const double m = std::sqrt(p / (-3.0));
    double r = -q / (((m * m) * m) * 2.0);
    if (r < -1.0) r = -1.0;
    if (r > 1.0) r = 1.0;
    const double phi = std::acos(r) / 3.0;
    w[0] = std::cos(phi) * (2.0 * m) - u;
    w[1] = std::cos(phi - 2.0943951023931953) * (2.0 * m) - u;
    w[2] = std::cos(phi + (-4.1887902047863905)) * (2.0 * m) - u;
    return true;
}

// t, c1 and det of a 3x3 matrix in the characteristic polynomial's order of
// evaluation.
bool eigenvalues3(const Sq<double>& s, double (&w)[3]) {
    const auto& a = s.a;
    const double t = (a[0][0] + a[1][1]) + a[2][2];
    const double m01 = a[1][1] * a[0][0] - a[0][1] * a[1][0];
    const double m02 = a[2][2] * a[0][0] - a[2][0] * a[0][2];
    const double m12 = a[2][2] * a[1][1] - a[1][2] * a[2][1];
    const double c1 = (m01 + m02) + m12;
    const double g = a[1][0] * a[2][2] - a[1][2] * a[2][0];
    const double h = a[1][0] * a[2][1] - a[2][0] * a[1][1];
    const double det = a[0][2] * h + (a[0][0] * m12 - a[0][1] * g);
    return cubic_roots(t, c1, det, w);
}

// ---- eigenvectors ------------------------------------------------------------

using Vec3 = double[3];

double length(const double* x, std::size_t n) {
    double s = x[0] * x[0] + x[1] * x[1];
    if (n == 3) s = s + x[2] * x[2];
    return std::sqrt(s);
}

void cross(const double* x, const double* y, double* out) {
    out[0] = x[1] * y[2] - x[2] * y[1];
    out[1] = x[2] * y[0] - x[0] * y[2];
    out[2] = x[0] * y[1] - x[1] * y[0];
}

// A null vector of A − λI when every cross product of its rows vanishes
// (a repeated eigenvalue): a unit vector across the one non-zero row,
// across `previous` too when an earlier column of the same eigenvalue took
// one; for A = λI the coordinate axis of the column.
void null_vector(const Vec3 (&rows)[3], std::size_t column, const double* previous, double* out) {
    std::size_t best = 0;
    double best_len = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
        const double l = length(rows[i], 3);
        if (l > best_len) {
            best_len = l;
            best = i;
        }
    }
    out[0] = out[1] = out[2] = 0.0;
    if (!(best_len > 1e-12)) {
        out[column] = 1.0;
        return;
    }
    const double* r = rows[best];
    double axis[3] = {0.0, 0.0, 0.0};
    if (previous) {
        cross(r, previous, out);
    } else {
        std::size_t k = 0;
        for (std::size_t i = 1; i < 3; ++i)
            if (std::fabs(r[i]) < std::fabs(r[k])) k = i;
        axis[k] = 1.0;
        cross(r, axis, out);
    }
    const double l = length(out, 3);
    for (std::size_t i = 0; i < 3; ++i) out[i] /= l;
}

void eigenvectors3(const Sq<double>& s, const double (&w)[3], double (&v)[3][3]) {
    const auto& a = s.a;
    double fallback[3][3];
    bool took_fallback[3] = {false, false, false};
    for (std::size_t k = 0; k < 3; ++k) {
        const double lam = w[k];
        const Vec3 rows[3] = {{a[0][0] - lam, a[0][1], a[0][2]},
                              {a[1][0], a[1][1] - lam, a[1][2]},
                              {a[2][0], a[2][1], a[2][2] - lam}};
        double cand[3][3];
        cross(rows[0], rows[1], cand[0]);
        cross(rows[0], rows[2], cand[1]);
        cross(rows[1], rows[2], cand[2]);
        const double* x = nullptr;
        double len = 0.0;
        // A last candidate below the threshold is rounding noise, not a
        // direction: the eigenvalue is repeated (A - λI has rank one, its
        // computed root off by an ulp or two) and takes the fallback.
        for (std::size_t c = 0; c < 3 && !x; ++c) {
            len = length(cand[c], 3);
            if (len > 1e-12) x = cand[c];
        }
        double out[3];
        if (x) {
            for (std::size_t i = 0; i < 3; ++i) out[i] = x[i] / len;
        } else {
            // Only a repeated eigenvalue reaches the fallback (two distinct
            // ones cannot both have a two-dimensional null space in three
            // dimensions), so an earlier fallback column is of the same
            // eigenvalue even when the two computed roots differ in the last
            // bits: the new column is taken across it.
            const double* previous = nullptr;
            for (std::size_t j = 0; j < k; ++j)
                if (took_fallback[j]) previous = fallback[j];
            null_vector(rows, k, previous, out);
            took_fallback[k] = true;
            for (std::size_t i = 0; i < 3; ++i) fallback[k][i] = out[i];
        }
        for (std::size_t i = 0; i < 3; ++i) v[i][k] = out[i];
    }
}

void eigenvectors2(const Sq<double>& s, const double (&w)[3], double (&v)[3][3]) {
    const double a = s.a[0][0], b = s.a[0][1], c = s.a[1][0], d = s.a[1][1];
    for (std::size_t k = 0; k < 2; ++k) {
        const double lam = w[k];
        double x[2];
        if (std::fabs(b) > 1e-12 || std::fabs(lam - a) > 1e-12) {
            x[0] = b;
            x[1] = lam - a;
        } else {
            x[0] = lam - d;
            x[1] = c;
        }
        const double len = length(x, 2);
        if (len == 0.0) {
            // A multiple of the identity: the coordinate axes.
            v[0][k] = k == 0 ? 1.0 : 0.0;
            v[1][k] = k == 0 ? 0.0 : 1.0;
        } else {
            v[0][k] = x[0] / len;
            v[1][k] = x[1] / len;
        }
    }
}

void check_square(const NdArray& a, const char* name) {
    const Shape& s = a.shape();
    if (s.size() != 2 || s[0] != s[1]) throw_value_error(std::string(name) + " requires a square matrix");
    if (s[0] != 2 && s[0] != 3) throw_value_error(std::string(name) + " only supports 2x2 and 3x3 matrices");
}

PyObject* eigen_decompose_small(const NdArray& a) {
    check_square(a, "eig");
    const Normalised nm = normalised(a.data);
    const Sq<double>& s = nm.m;
    double w[3] = {0.0, 0.0, 0.0};
    double v[3][3] = {};
    if (s.n == 2) {
        const double aa = s.a[0][0], b = s.a[0][1], c = s.a[1][0], d = s.a[1][1];
        if (4.0 * (aa * d - c * b) > (aa + d) * (aa + d)) throw_value_error("eig does not support complex eigenvalues");
        const double t = d + aa, det = d * aa - c * b;
        const double root = std::sqrt(det * (-4.0) + t * t);
        w[0] = (t + root) * 0.5;
        w[1] = (t - root) * 0.5;
        eigenvectors2(s, w, v);
    } else {
        if (!eigenvalues3(s, w)) throw_value_error("eig does not support complex eigenvalues");
        eigenvectors3(s, w, v);
    }
    return wrap_ndarray_pair(vector_of(w, s.n, nm.e), matrix_of(v, s.n));
}

}  // namespace

PyObject* eig(const NdArray& a) { return eigen_decompose_small(a); }

PyObject* eigh(const NdArray& a) {
    check_square(a, "eigh");
    return eigen_decompose_small(a);
}

NdArray eigvals(const NdArray& a) {
    check_square(a, "eigvals");
    const Normalised nm = normalised(a.data);
    const Sq<double>& s = nm.m;
    double w[3] = {0.0, 0.0, 0.0};
    if (s.n == 2) {
        const double aa = s.a[0][0], b = s.a[0][1], c = s.a[1][0], d = s.a[1][1];
        const double disc = (d * aa - c * b) * (-4.0) + (d + aa) * (d + aa);
        if (disc < 0.0) throw_value_error("eigvals does not support complex eigenvalues");
        const double t = d + aa;
        const double root = std::sqrt(disc);
        w[0] = (t + root) * 0.5;
        w[1] = (t - root) * 0.5;
    } else if (!eigenvalues3(s, w)) {
        throw_value_error("eigvals does not support complex eigenvalues");
    }
    return vector_of(w, s.n, nm.e);
}

// ---- singular values ---------------------------------------------------------

namespace {

// Only a value that rounding made negative is raised to zero: a NaN (from a
// NaN or infinite entry) must stay NaN, not turn into a zero singular value.
double root_clamped(double mu) { return std::sqrt(mu < 0.0 ? 0.0 : mu); }

// μ1 ≥ μ2, the eigenvalues of the 2x2 Gram matrix (clamped at zero).
struct Gram2 {
    double g00, g01, g11, mu1, mu2;
};

Gram2 gram2(const Sq<double>& s) {
    const auto& a = s.a;
    Gram2 g;
    g.g01 = a[0][0] * a[0][1] + a[1][1] * a[1][0];
    g.g00 = a[1][0] * a[1][0] + a[0][0] * a[0][0];
    g.g11 = a[1][1] * a[1][1] + a[0][1] * a[0][1];
    const double t = g.g00 + g.g11;
    const double disc = (g.g11 * g.g00 - g.g01 * g.g01) * (-4.0) + t * t;
    const double root = std::sqrt(disc < 0.0 ? 0.0 : disc);
    g.mu1 = (t + root) * 0.5;
    g.mu2 = (t - root) * 0.5;
    if (g.mu2 < 0.0) g.mu2 = 0.0;
    return g;
}

}  // namespace

PyObject* svd(const NdArray& a) {
    const Shape& shape = a.shape();
    if (shape.size() != 2 || shape[0] != 2 || shape[1] != 2) throw_value_error("svd only supports 2x2 matrices");
    const Normalised nm = normalised(a.data);
    const auto& m = nm.m.a;
    const Gram2 g = gram2(nm.m);
    const double sigma[2] = {root_clamped(g.mu1), root_clamped(g.mu2)};
    double v[2][2];
    if (std::fabs(g.g01) > 1e-12) {
        const double mu[2] = {g.mu1, g.mu2};
        for (int i = 0; i < 2; ++i) {
            const double x[2] = {g.g01, mu[i] - g.g00};
            const double len = length(x, 2);
            v[i][0] = x[0] / len;
            v[i][1] = x[1] / len;
        }
    } else {
        const bool first = g.g00 >= g.g11;
        v[0][0] = first ? 1.0 : 0.0;
        v[0][1] = first ? 0.0 : 1.0;
        v[1][0] = first ? 0.0 : 1.0;
        v[1][1] = first ? 1.0 : 0.0;
    }
    double u[2][2];
    bool have[2] = {false, false};
    const bool finite_input = nm.e != 0 || std::isfinite(m[0][0] + m[0][1] + m[1][0] + m[1][1]);
    for (int i = 0; i < 2; ++i) {
        const double y[2] = {(m[0][0] * v[i][0] + m[0][1] * v[i][1]) / sigma[i],
                             (m[1][0] * v[i][0] + m[1][1] * v[i][1]) / sigma[i]};
        const double len = length(y, 2);
        u[i][0] = y[0] / len;
        u[i][1] = y[1] / len;
        // A singular value at rounding level carries no direction of its
        // own: that column of U is completed orthonormally below.
        have[i] = !finite_input || (std::isfinite(len) && len != 0.0 && sigma[i] > 1e-7 * sigma[0]);
    }
    if (!have[0]) {
        u[0][0] = 1.0;
        u[0][1] = 0.0;
    }
    if (!have[1]) {
        u[1][0] = -u[0][1];
        u[1][1] = u[0][0];
    }
    double us[3][3] = {{u[0][0], u[1][0]}, {u[0][1], u[1][1]}};
    double ss[3][3] = {{sigma[0], 0.0}, {0.0, sigma[1]}};
    double vt[3][3] = {{v[0][0], v[0][1]}, {v[1][0], v[1][1]}};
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
    const Normalised nm = normalised(a.data);
    double out[3];
    if (nm.m.n == 2) {
        const Gram2 g = gram2(nm.m);
        out[0] = root_clamped(g.mu1);
        out[1] = root_clamped(g.mu2);
        return vector_of(out, 2, nm.e);
    }
    const auto& x = nm.m.a;
    Sq<double> g;
    g.n = 3;
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) g.a[i][j] = (x[0][i] * x[0][j] + x[1][i] * x[1][j]) + x[2][i] * x[2][j];
    double w[3];
    if (!eigenvalues3(g, w)) throw_value_error("svdvals does not support complex singular values");
    for (std::size_t i = 0; i < 3; ++i) out[i] = root_clamped(w[i]);
    return vector_of(out, 3, nm.e);
}

// ---- QR and Cholesky -----------------------------------------------------------

PyObject* qr(const NdArray& a) {
    const Shape& shape = a.shape();
    if (shape.size() != 2) throw_value_error("qr requires a 2D array");
    if (shape[0] != shape[1] || (shape[0] != 2 && shape[0] != 3))
        throw_value_error("qr only supports 2x2 and 3x3 matrices");
    const Normalised nm = normalised(a.data);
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
