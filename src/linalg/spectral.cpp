// Eigenvalue and singular value arithmetic shared by eig, eigh, eigvals, svd
// and svdvals: the characteristic cubic, and the forms that replace the
// closed forms where nearly equal values make those cancel.
#include "linalg/spectral.hpp"

#include <cmath>
#include <utility>

namespace tessary::linalg {
namespace {

// sqrt(x² + y²), through hypot only where the squares could leave the
// normal range.
double norm2(double x, double y) {
    const double big = std::fabs(x) > std::fabs(y) ? std::fabs(x) : std::fabs(y);
    if (big > 0x1p-500 && big < 0x1p500) return std::sqrt(x * x + y * y);
    return std::hypot(x, y);
}

// x divided by its length, after an exact power-of-two scaling that keeps
// the squares of a tiny or huge x in range; false for a zero x.
bool make_unit(double* x, std::size_t n) {
    double big = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        if (std::fabs(x[i]) > big) big = std::fabs(x[i]);
    if (big == 0.0) return false;
    const int e = std::ilogb(big);
    for (std::size_t i = 0; i < n; ++i) x[i] = scaled(x[i], -e);
    const double l = length(x, n);
    for (std::size_t i = 0; i < n; ++i) x[i] /= l;
    return true;
}

// s + e == x + y exactly.
void two_sum(double x, double y, double& s, double& e) {
    s = x + y;
    const double z = s - x;
    e = (x - (s - z)) + (y - z);
}

}  // namespace

RowProducts row_products(const Sq<double>& m, double lam) {
    const auto& a = m.a;
    RowProducts r = {{{a[0][0] - lam, a[0][1], a[0][2]},
                      {a[1][0], a[1][1] - lam, a[1][2]},
                      {a[2][0], a[2][1], a[2][2] - lam}},
                     {}};
    cross(r.rows[0], r.rows[1], r.cand[0]);
    cross(r.rows[0], r.rows[2], r.cand[1]);
    cross(r.rows[1], r.rows[2], r.cand[2]);
    return r;
}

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

// ---- the characteristic cubic ------------------------------------------------------

Cubic characteristic(const Sq<double>& m) {
    const auto& a = m.a;
    const double t = (a[0][0] + a[1][1]) + a[2][2];
    const double m01 = a[1][1] * a[0][0] - a[0][1] * a[1][0];
    const double m02 = a[2][2] * a[0][0] - a[2][0] * a[0][2];
    const double m12 = a[2][2] * a[1][1] - a[1][2] * a[2][1];
    const double c1 = (m01 + m02) + m12;
    const double g = a[1][0] * a[2][2] - a[1][2] * a[2][0];
    const double h = a[1][0] * a[2][1] - a[2][0] * a[1][1];
    const double det = a[0][2] * h + (a[0][0] * m12 - a[0][1] * g);
    const double p = (t * t) / (-3.0) + c1;
    const double q = ((t * (2.0 * (t * t))) / (-27.0) - (t * c1) / (-3.0)) - det;
    return {t, p, q};
}

bool has_complex_roots(const Cubic& c) { return ((c.p * c.p) * c.p) / 27.0 + (c.q * c.q) * 0.25 > 1e-10; }

void cubic_roots(const Cubic& c, double (&w)[3]) {
    const double u = c.t / (-3.0);
    // p >= 0 with real roots means one triple root; the general form would
    // divide by m³ = 0.
    if (c.p >= 0.0) {
        w[0] = w[1] = w[2] = 0.0 - u;
        return;
    }
    const double m = std::sqrt(c.p / (-3.0));
    double r = -c.q / (((m * m) * m) * 2.0);
    if (r < -1.0) r = -1.0;
    if (r > 1.0) r = 1.0;
    const double phi = std::acos(r) / 3.0;
    w[0] = std::cos(phi) * (2.0 * m) - u;
    w[1] = std::cos(phi - 2.0943951023931953) * (2.0 * m) - u;
    w[2] = std::cos(phi + (-4.1887902047863905)) * (2.0 * m) - u;
}

// ---- 2x2 ---------------------------------------------------------------------------

Pairs2 symmetric_eigen2(double a, double b, double d) {
    // With h = (a − d)/2 and r = hypot(h, b) the eigenvalues are
    // (a + d)/2 ± r; each is written as the nearer diagonal entry moved by
    // b²/(r + |h|), which neither cancels nor disturbs a zero b. The vectors
    // (r + |h|, b) and (b, −(r + |h|)), with signs as the closed form's
    // candidate (b, λ − a) has them, are orthogonal exactly.
    const double h = (a - d) * 0.5;
    const double k = norm2(h, b) + std::fabs(h);
    const double shift = k > 0.0 ? b * (b / k) : 0.0;
    Pairs2 r;
    double x[2], y[2];
    if (h >= 0.0) {
        r.w[0] = a + shift;
        r.w[1] = d - shift;
        x[0] = b < 0.0 ? -k : k;
        x[1] = b < 0.0 ? -b : b;
        y[0] = b;
        y[1] = -k;
    } else {
        r.w[0] = d + shift;
        r.w[1] = a - shift;
        x[0] = b;
        x[1] = k;
        y[0] = b > 0.0 ? k : -k;
        y[1] = b > 0.0 ? -b : b;
    }
    const double n = norm2(k, b);
    if (n == 0.0) {  // a multiple of the identity
        r.vec[0][0] = r.vec[1][1] = 1.0;
        r.vec[0][1] = r.vec[1][0] = 0.0;
        return r;
    }
    for (std::size_t i = 0; i < 2; ++i) {
        r.vec[0][i] = x[i] / n;
        r.vec[1][i] = y[i] / n;
    }
    return r;
}

double discriminant2(double a, double b, double c, double d) {
    // a − d = s + e exactly; (s + e)² = s² + (2s + e)·e; the products'
    // rounding errors come back exactly through fma.
    double s, e;
    two_sum(a, -d, s, e);
    const double p = s * s, pe = std::fma(s, s, -p);
    const double bc = b * c;
    const double q = 4.0 * bc, qe = 4.0 * std::fma(b, c, -bc);
    double head, tail;
    two_sum(p, q, head, tail);
    return head + (((tail + pe) + qe) + (2.0 * s + e) * e);
}

void eigenvector2(double a, double b, double c, double d, double lam, std::size_t k, double* out) {
    // (b, λ − a) is orthogonal to the first row of A − λI and (λ − d, c) to
    // the second; the closed form takes the first unless both its entries
    // are at most 1e-12. The residual of (b, λ − a) is |b·c + (d − λ)·(λ − a)|
    // over its length, that of (λ − d, c) the same with (a − λ)·(λ − d): when
    // it could pass 2^-44 (6e-14) of the largest entry, rounding of the
    // products included, a longer candidate is taken instead.
    const double x[2] = {b, lam - a};
    const double y[2] = {lam - d, c};
    bool first = std::fabs(b) > 1e-12 || std::fabs(lam - a) > 1e-12;
    const double nx = length(x, 2), ny = length(y, 2);
    double big = std::fabs(a);
    for (const double e : {b, c, d})
        if (std::fabs(e) > big) big = std::fabs(e);
    const double p1 = b * c, p2 = first ? (d - lam) * x[1] : (a - lam) * y[0];
    const double residual = std::fabs(p1 + p2) + 0x1p-51 * (std::fabs(p1) + std::fabs(p2));
    const double chosen = first ? nx : ny, other = first ? ny : nx;
    if (residual > (0x1p-44 * big) * chosen && other > chosen) first = !first;
    const double* pick = first ? x : y;
    const double len = first ? nx : ny;
    out[0] = pick[0];
    out[1] = pick[1];
    if (!(len <= 0x1p-500)) {  // the closed form's normalisation (NaN included)
        out[0] /= len;
        out[1] /= len;
    } else if (!make_unit(out, 2)) {  // A = λI: the coordinate axes
        out[0] = k == 0 ? 1.0 : 0.0;
        out[1] = k == 0 ? 0.0 : 1.0;
    }
}

bool diagonal_eigen(const Sq<double>& m, double (&w)[3], double (&v)[3][3]) {
    const auto& a = m.a;
    const std::size_t n = m.n;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            if (i == j ? !std::isfinite(a[i][i]) : a[i][j] != 0.0) return false;
    std::size_t order[3] = {0, 1, 2};
    for (std::size_t i = 1; i < n; ++i)
        for (std::size_t j = i; j > 0 && a[order[j]][order[j]] > a[order[j - 1]][order[j - 1]]; --j)
            std::swap(order[j], order[j - 1]);
    for (std::size_t k = 0; k < n; ++k) {
        w[k] = a[order[k]][order[k]];
        for (std::size_t i = 0; i < n; ++i) v[i][k] = i == order[k] ? 1.0 : 0.0;
    }
    // Order 2 keeps the closed form's signs: its candidate (b, λ − a) is
    // (0, d − a) for the smaller of two distinct entries.
    if (n == 2 && w[0] != w[1]) v[order[0] == 0 ? 1 : 0][1] = -1.0;
    return true;
}

// ---- 3x3 ---------------------------------------------------------------------------

namespace {

// The root of the cubic farthest from the mean t/3 of the three: with
// x = t/3 + 2m·cos(φ − 2πk/3) and cos 3φ = r, it is t/3 + 2m·cos(acos(r)/3)
// for r >= 0 and t/3 − 2m·cos(acos(−r)/3) for r < 0.
double far_root(const Cubic& c) {
    const double mean = c.t / 3.0;
    if (c.p >= 0.0) return mean;
    const double m = std::sqrt(c.p / (-3.0));
    double r = -c.q / (((m * m) * m) * 2.0);
    if (r < -1.0) r = -1.0;
    if (r > 1.0) r = 1.0;
    const double x = std::cos(std::acos(std::fabs(r)) / 3.0) * (2.0 * m);
    return r < 0.0 ? mean - x : mean + x;
}

// A unit null vector of B − x·I for an eigenvalue x far from the other two:
// the longest cross product of two rows, which then has no cancellation.
void isolated_eigenvector(const Sq<double>& b, double x, double* out) {
    const RowProducts p = row_products(b, x);
    const auto& cand = p.cand;
    std::size_t best = 0;
    double best_len = length(cand[0], 3);
    for (std::size_t c = 1; c < 3; ++c) {
        const double l = length(cand[c], 3);
        if (l > best_len) {
            best_len = l;
            best = c;
        }
    }
    // Rank one or less (a non-symmetric matrix with a repeated eigenvalue
    // and no spread): the products are rounding noise.
    if (!(best_len > 1e-12)) {
        null_vector(p.rows, 0, nullptr, out);
        return;
    }
    for (std::size_t i = 0; i < 3; ++i) out[i] = cand[best][i] / best_len;
}

// Two unit vectors completing the unit vector q0 to an orthonormal basis.
void complete_basis(const double* q0, double* q1, double* q2) {
    std::size_t k = 0;
    for (std::size_t i = 1; i < 3; ++i)
        if (std::fabs(q0[i]) < std::fabs(q0[k])) k = i;
    double axis[3] = {0.0, 0.0, 0.0};
    axis[k] = 1.0;
    cross(q0, axis, q1);
    const double l = length(q1, 3);
    for (std::size_t i = 0; i < 3; ++i) q1[i] /= l;
    cross(q0, q1, q2);
}

}  // namespace

void eigen3(const Sq<double>& m, double (&w)[3], double (&v)[3][3]) {
    if (diagonal_eigen(m, w, v)) return;
    const auto& a = m.a;
    const bool symmetric = a[0][1] == a[1][0] && a[0][2] == a[2][0] && a[1][2] == a[2][1];

    // B = A − (μ + μlo)·I with the mean of the diagonal in double-double, so
    // that B keeps no multiple of the identity beyond its own rounding: then
    // its eigenvalues sum to about zero, at any clustering of A's.
    double t, te, t2, te2;
    two_sum(a[0][0], a[1][1], t, te);
    two_sum(t, a[2][2], t2, te2);
    const double mu = t2 / 3.0;
    const double mu_lo = (std::fma(-3.0, mu, t2) + (te + te2)) / 3.0;
    Sq<double> b = m;
    for (std::size_t i = 0; i < 3; ++i) b.a[i][i] = (a[i][i] - mu) - mu_lo;
    int e = 0;
    scale_exponent(b, e);  // B has a non-zero off-diagonal entry
    b = scaled(b, -e);

    // The root farthest from the mean lies at least that far from both
    // others: its null vector is well determined and deflates B to the
    // 2x2 block of the other two, C = Qᵀ·B·Q with Q = [q0, q1, q2].
    double q[3][3];  // q[j] is column j of Q
    isolated_eigenvector(b, far_root(characteristic(b)), q[0]);
    complete_basis(q[0], q[1], q[2]);
    double bq[3][3], c[3][3];
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) bq[i][j] = (b.a[i][0] * q[j][0] + b.a[i][1] * q[j][1]) + b.a[i][2] * q[j][2];
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) c[i][j] = (q[i][0] * bq[0][j] + q[i][1] * bq[1][j]) + q[i][2] * bq[2][j];

    // C = [[c00, r], [0, C']]: the eigenvector of C' for λ gives C's as
    // (−r·y, (c00 − λ)·y), which for a symmetric B (r = 0) is (0, y).
    double val[3] = {c[0][0], 0.0, 0.0};
    double z[3][3] = {{1.0, 0.0, 0.0}};
    if (symmetric) {
        const Pairs2 p = symmetric_eigen2(c[1][1], (c[1][2] + c[2][1]) * 0.5, c[2][2]);
        for (std::size_t k = 0; k < 2; ++k) {
            val[k + 1] = p.w[k];
            z[k + 1][0] = 0.0;
            z[k + 1][1] = p.vec[k][0];
            z[k + 1][2] = p.vec[k][1];
        }
    } else {
        // The test of the whole matrix passed: a negative discriminant here
        // is a pair too close to real for that test, taken as a double root.
        double disc = discriminant2(c[1][1], c[1][2], c[2][1], c[2][2]);
        if (disc < 0.0) disc = 0.0;
        const double tr = c[1][1] + c[2][2], root = std::sqrt(disc);
        val[1] = (tr + root) * 0.5;
        val[2] = (tr - root) * 0.5;
        for (std::size_t k = 1; k < 3; ++k) {
            double y[2];
            eigenvector2(c[1][1], c[1][2], c[2][1], c[2][2], val[k], k - 1, y);
            const double g = c[0][0] - val[k];
            z[k][0] = -(c[0][1] * y[0] + c[0][2] * y[1]);
            z[k][1] = g * y[0];
            z[k][2] = g * y[1];
            if (!make_unit(z[k], 3)) {
                z[k][1] = y[0];
                z[k][2] = y[1];
            }
        }
    }

    // Back to A: λ = μ + μlo + x·2^e and v = Q·z, in descending order.
    double lam[3], vec[3][3];
    for (std::size_t k = 0; k < 3; ++k) {
        lam[k] = mu + (mu_lo + scaled(val[k], e));
        for (std::size_t i = 0; i < 3; ++i) vec[k][i] = (q[0][i] * z[k][0] + q[1][i] * z[k][1]) + q[2][i] * z[k][2];
        make_unit(vec[k], 3);
    }
    std::size_t order[3] = {0, 1, 2};
    for (std::size_t i = 1; i < 3; ++i)
        for (std::size_t j = i; j > 0 && lam[order[j]] > lam[order[j - 1]]; --j) std::swap(order[j], order[j - 1]);
    for (std::size_t k = 0; k < 3; ++k) {
        w[k] = lam[order[k]];
        for (std::size_t i = 0; i < 3; ++i) v[i][k] = vec[order[k]][i];
    }
}

// ---- singular values of a 2x2 ----------------------------------------------------

Svd2 rotation_svd2(const Sq<double>& m, double g01) {
    const auto& a = m.a;
    // R = [[cs, sn], [−sn, cs]] with tan θ = (a10 − a01)/(a00 + a11) makes
    // R·A symmetric; its eigen-decomposition J·diag(e)·Jᵀ then gives
    // A = (Rᵀ·J)·diag(e)·Jᵀ, a negative e flipping its column of U.
    const double x = a[0][0] + a[1][1], y = a[1][0] - a[0][1];
    const double rho = norm2(x, y);
    double cs = 1.0, sn = 0.0;
    if (rho > 0.0) {
        cs = x / rho;
        sn = y / rho;
    }
    const double s00 = cs * a[0][0] + sn * a[1][0];
    const double s01 = ((cs * a[0][1] + sn * a[1][1]) + (cs * a[1][0] - sn * a[0][0])) * 0.5;
    const double s11 = cs * a[1][1] - sn * a[0][1];
    const Pairs2 p = symmetric_eigen2(s00, s01, s11);
    const std::size_t big = std::fabs(p.w[0]) >= std::fabs(p.w[1]) ? 0 : 1;
    Svd2 r;
    for (std::size_t k = 0; k < 2; ++k) {
        const std::size_t i = k == 0 ? big : 1 - big;
        const double j0 = p.vec[i][0], j1 = p.vec[i][1];
        double sign = p.w[i] < 0.0 ? -1.0 : 1.0;
        double orient;
        if (j0 != 0.0 && g01 != 0.0)
            orient = (j0 > 0.0) == (g01 > 0.0) ? 1.0 : -1.0;
        else
            orient = (std::fabs(j0) >= std::fabs(j1) ? j0 : j1) >= 0.0 ? 1.0 : -1.0;
        sign *= orient;
        r.sigma[k] = std::fabs(p.w[i]);
        r.v[k][0] = orient * j0;
        r.v[k][1] = orient * j1;
        r.u[k][0] = sign * (cs * j0 - sn * j1);
        r.u[k][1] = sign * (sn * j0 + cs * j1);
    }
    return r;
}

}  // namespace tessary::linalg
