// Eigenvalue and singular value arithmetic shared by eig, eigh, eigvals, svd
// and svdvals: the characteristic cubic, and the forms that replace the
// closed forms where nearly equal values make those cancel.
#include "linalg/spectral.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/error_free.hpp"
#include "linalg/double_double.hpp"

namespace tessary::linalg {
namespace {

// The sign of x[0] + ... + x[n−1], exactly: the terms are grown into an
// expansion of non-overlapping components (each step error-free), whose
// largest component carries the sign of the whole.
int exact_sign(const double* x, std::size_t n) {
    double h[16];
    std::size_t len = 0;
    for (std::size_t t = 0; t < n; ++t) {
        double q = x[t];
        std::size_t k = 0;
        for (std::size_t i = 0; i < len; ++i) {
            double s, e;
            two_sum(q, h[i], s, e);
            if (e != 0.0) h[k++] = e;
            q = s;
        }
        if (q != 0.0) h[k++] = q;
        len = k;
    }
    return len == 0 ? 0 : (h[len - 1] > 0.0 ? 1 : -1);
}

}  // namespace

bool make_unit(double* x, std::size_t n) {
    double big = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        if (std::fabs(x[i]) > big) big = std::fabs(x[i]);
    if (big == 0.0) return false;
    // Between 2^-500 and 2^500 the squares stay in range and the scaling
    // would change no bit of the result.
    if (std::isfinite(big) && !(big >= 0x1p-500 && big <= 0x1p500)) {
        const int e = std::ilogb(big);
        for (std::size_t i = 0; i < n; ++i) x[i] = scaled(x[i], -e);
    }
    const double l = length(x, n);
    for (std::size_t i = 0; i < n; ++i) x[i] /= l;
    return true;
}

namespace {

// A unit vector orthogonal to the non-zero r: across the coordinate axis
// least aligned with it, so that the cross product is not short.
void unit_across(const double* r, double* out) {
    std::size_t k = 0;
    for (std::size_t i = 1; i < 3; ++i)
        if (std::fabs(r[i]) < std::fabs(r[k])) k = i;
    double axis[3] = {0.0, 0.0, 0.0};
    axis[k] = 1.0;
    cross(r, axis, out);
    make_unit(out, 3);
}

}  // namespace

RowProducts row_products(const Sq<double>& m, double lam) {
    const auto& a = m.a;
    RowProducts r = {{{a[0][0] - lam, a[0][1], a[0][2]},
                      {a[1][0], a[1][1] - lam, a[1][2]},
                      {a[2][0], a[2][1], a[2][2] - lam}},
                     {}};
    for (std::size_t c = 0; c < 3; ++c) cross(r.rows[kCandidateRows[c][0]], r.rows[kCandidateRows[c][1]], r.cand[c]);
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
    // Across `previous` too when that is not (nearly) parallel to the row;
    // else across the coordinate axis least aligned with the row.
    if (previous) {
        cross(r, previous, out);
        if (length(out, 3) > 1e-6 * best_len && make_unit(out, 3)) return;
    }
    unit_across(r, out);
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
    if (c.p == 0.0) {  // the general form would divide by m³ = 0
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

// ---- real or complex -----------------------------------------------------------------

bool real_eigenvalues2(double a, double b, double c, double d) {
    if (b == 0.0 || c == 0.0 || (b > 0.0) == (c > 0.0)) return true;  // 4bc >= 0
    if (a == d) return false;                                          // 4bc < 0 alone
    // a − d = (s + e)·2^h exactly, halved first where it could overflow.
    const int h = std::fmax(std::fabs(a), std::fabs(d)) >= 0x1p1022 ? 1 : 0;
    double s, e;
    two_sum(scaled(a, -h), scaled(-d, -h), s, e);
    // A frame 2^f in which the larger of |a − d| and 2·sqrt(|b·c|) is near
    // 2^500, with b and c brought to the same exponent (their product kept):
    // no square overflows, and a quantity that underflows there is below
    // 2^-1500 of the other side, whose sign then decides anyway.
    const int es = std::ilogb(s) + h, eb = std::ilogb(b), ec = std::ilogb(c);
    const int f = 500 - std::max(es, (eb + ec) / 2 + 1);
    const int half = (ec - eb) / 2;
    const double sf = scaled(s, h + f), ef = scaled(e, h + f);
    const double bf = scaled(b, f + half), cf = scaled(c, f - half);
    // (sf + ef)² + 4·bf·cf as eight exact terms.
    double terms[8];
    two_product(sf, sf, terms[0], terms[1]);
    two_product(2.0 * sf, ef, terms[2], terms[3]);
    two_product(ef, ef, terms[4], terms[5]);
    two_product(4.0 * bf, cf, terms[6], terms[7]);
    return exact_sign(terms, 8) >= 0;
}

// ---- 2x2 ---------------------------------------------------------------------------

Pairs2 symmetric_eigen2(double a, double b, double d) {
    // With δ = a − d and r = hypot(δ, 2b) the eigenvalues are (a + d ± r)/2;
    // each is written as the nearer diagonal entry moved by
    // b·2b/(r + |δ|), which neither cancels nor disturbs a zero b. Their
    // vectors (r + |δ|, 2b) and (2b, −(r + |δ|)) (in the other order when
    // δ < 0) are orthogonal exactly. δ and 2b are exact and are brought to
    // a largest magnitude in [1, 2) first, so that the direction keeps its
    // bits when they are subnormal.
    Pairs2 r;
    const double delta = a - d, b2 = 2.0 * b;
    const double big = std::fmax(std::fabs(delta), std::fabs(b2));
    if (big == 0.0) {  // a multiple of the identity
        r.w[0] = a;
        r.w[1] = d;
        r.vec[0][0] = r.vec[1][1] = 1.0;
        r.vec[0][1] = r.vec[1][0] = 0.0;
        return r;
    }
    const int e = big >= 0x1p-500 && big <= 0x1p500 ? 0 : std::ilogb(big);
    const double x = scaled(delta, -e), y = scaled(b2, -e);
    const double k = std::sqrt(x * x + y * y) + std::fabs(x);
    const double shift = b * (y / k);
    // The larger eigenvalue moves off a, or off d (components swapped).
    const bool swap = delta < 0.0;
    r.w[0] = (swap ? d : a) + shift;
    r.w[1] = (swap ? a : d) - shift;
    const double first[2] = {k, y}, second[2] = {y, -k};
    for (std::size_t i = 0; i < 2; ++i) {
        r.vec[0][i] = first[swap ? 1 - i : i];
        r.vec[1][i] = second[swap ? 1 - i : i];
    }
    make_unit(r.vec[0], 2);
    make_unit(r.vec[1], 2);
    return r;
}

double discriminant2(double a, double b, double c, double d) {
    // a − d = s + e exactly; (s + e)² = s² + (2s + e)·e; the products'
    // rounding errors come back exactly.
    double s, e, p, pe, q, qe;
    two_sum(a, -d, s, e);
    two_product(s, s, p, pe);
    two_product(4.0 * b, c, q, qe);
    double head, tail;
    two_sum(p, q, head, tail);
    return head + (((tail + pe) + qe) + (2.0 * s + e) * e);
}

namespace {

// x over its length: the closed form's plain division wherever the squares
// stay normal (a NaN length included), the scaled form below that; false
// when x is zero.
bool unit2(const double* x, double* out) {
    out[0] = x[0];
    out[1] = x[1];
    const double len = length(x, 2);
    if (len <= 0x1p-500) return make_unit(out, 2);
    out[0] /= len;
    out[1] /= len;
    return true;
}

}  // namespace

void eigenvector2(double a, double b, double c, double d, double lam, std::size_t k, double* out) {
    // (b, λ − a) is orthogonal to the first row of A − λI and (λ − d, c) to
    // the second; the closed form takes the first unless both its entries
    // are at most 1e-12. Each leaves a residual only in the other row,
    // χ(λ)/‖x‖ with χ(λ) = (a − λ)(d − λ) − b·c the same for both, so the
    // longer is the better. The closed form's candidate is kept unless its
    // residual, rounding included, could pass 2^-48 (4e-15) of the largest
    // entry; then the other is taken where its residual is smaller. The
    // residuals are measured on the unit vectors, where no product
    // underflows even when a candidate's entries are subnormal. A candidate
    // of length zero (c = 0 and λ = d exactly) has no direction: the other
    // stands in whenever it is not zero too.
    const double x[2] = {b, lam - a};
    const double y[2] = {lam - d, c};
    const bool first = std::fabs(b) > 1e-12 || std::fabs(lam - a) > 1e-12;
    double big = std::fabs(a);
    for (const double e : {b, c, d})
        if (std::fabs(e) > big) big = std::fabs(e);
    const auto residual = [&](bool of_x, const double* u) {
        const double p1 = of_x ? c * u[0] : (a - lam) * u[0];
        const double p2 = of_x ? (d - lam) * u[1] : b * u[1];
        return std::fabs(p1 + p2) + 0x1p-51 * (std::fabs(p1) + std::fabs(p2));
    };
    const bool found = unit2(first ? x : y, out);
    const double r = found ? residual(first, out) : HUGE_VAL;
    if (r > 0x1p-48 * big) {
        double u[2];
        if (unit2(first ? y : x, u) && residual(!first, u) < r) {
            out[0] = u[0];
            out[1] = u[1];
            return;
        }
    }
    if (!found) {  // A = λI: the coordinate axes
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
    return true;
}

// ---- orientation -------------------------------------------------------------------

void orient_eigenvector(const Sq<double>& m, double lam, double* v) {
    const auto& a = m.a;
    const std::size_t n = m.n;
    double cand[3] = {0.0, 0.0, 0.0};
    // What rounding can do to the inner product of the candidate with v:
    // the candidate's entries carry the rounding of λ subtracted from the
    // diagonal, and for order 3 that of the cross product's terms, bounded
    // by the product of the two rows' lengths.
    double err;
    if (n == 2) {
        const bool first = std::fabs(a[0][1]) > 1e-12 || std::fabs(lam - a[0][0]) > 1e-12;
        cand[0] = first ? a[0][1] : lam - a[1][1];
        cand[1] = first ? lam - a[0][0] : a[1][0];
        err = 0x1p-48 * length(cand, 2);
    } else {
        const Vec3 rows[3] = {{a[0][0] - lam, a[0][1], a[0][2]},
                              {a[1][0], a[1][1] - lam, a[1][2]},
                              {a[2][0], a[2][1], a[2][2] - lam}};
        const auto square = [](const double* x) { return (x[0] * x[0] + x[1] * x[1]) + x[2] * x[2]; };
        std::size_t c = 0;
        for (;; ++c) {
            cross(rows[kCandidateRows[c][0]], rows[kCandidateRows[c][1]], cand);
            if (c == 2 || square(cand) > 1e-24) break;  // longer than 1e-12
        }
        err = 0x1p-46 * std::sqrt(square(rows[kCandidateRows[c][0]]) * square(rows[kCandidateRows[c][1]]));
    }
    double dot = cand[0] * v[0] + cand[1] * v[1];
    if (n == 3) dot = dot + cand[2] * v[2];
    if (!(std::fabs(dot) > err)) {
        std::size_t k = 0;
        for (std::size_t i = 1; i < n; ++i)
            if (std::fabs(v[i]) > std::fabs(v[k])) k = i;
        dot = v[k];
    }
    if (dot < 0.0)
        for (std::size_t i = 0; i < n; ++i) v[i] = -v[i];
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
    // Each component of x × y carries rounding up to about 2^-52·|x|·|y|:
    // a product no longer than a few times that has no direction (a matrix
    // of rank one or less, such as a repeated eigenvalue with no spread).
    const auto& pair = kCandidateRows[best];
    const double rounding = 0x1p-48 * length(p.rows[pair[0]], 3) * length(p.rows[pair[1]], 3);
    if (!(best_len > rounding + 0x1p-1000)) {
        null_vector(p.rows, 0, nullptr, out);
        return;
    }
    for (std::size_t i = 0; i < 3; ++i) out[i] = cand[best][i];
    make_unit(out, 3);
}

// ‖(A − λI)·v‖.
double residual_norm(const Sq<double>& m, double lam, const double* v) {
    const auto& a = m.a;
    double r[3];
    for (std::size_t i = 0; i < 3; ++i)
        r[i] = ((a[i][0] - (i == 0 ? lam : 0.0)) * v[0] + (a[i][1] - (i == 1 ? lam : 0.0)) * v[1]) +
               (a[i][2] - (i == 2 ? lam : 0.0)) * v[2];
    return length(r, 3);
}

// The longest cross product of two rows of A − λI in double-double
// arithmetic, over its length: there the diagonal entries a_ii − λ are
// exact and the products nearly so, so its direction survives where the
// plain product's is rounding (A − λI of rank one to within 1e-8 or so,
// beside a nearly derogatory eigenvalue). False when every one lies within
// that arithmetic's own rounding.
bool fine_cross_vector(const Sq<double>& m, double lam, double* out) {
    const auto& a = m.a;
    DD rows[3][3];
    double big[3] = {0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) {
            rows[i][j] = i == j ? exact_sum(a[i][i], -lam) : DD{a[i][j], 0.0};
            big[i] = std::fmax(big[i], std::fabs(rows[i][j].hi));
        }
    double best = 0.0;
    for (const auto& rc : kCandidateRows) {
        const DD* x = rows[rc[0]];
        const DD* y = rows[rc[1]];
        const DD c[3] = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
        double len = 0.0;
        for (const DD& e : c) len = std::fmax(len, std::fabs(e.hi));
        if (len > best && len > 0x1p-96 * big[rc[0]] * big[rc[1]]) {
            best = len;
            for (std::size_t i = 0; i < 3; ++i) out[i] = c[i].hi;
        }
    }
    return best > 0.0 && make_unit(out, 3);
}

// The deflation's vector v for λ is kept while its residual ‖(A − λI)·v‖
// stays within a few units of the scale. Beyond that (λ moved by the
// characteristic polynomial's roots; a matrix far from normal, whose
// deflation carries the rounding of its largest entries), the null
// vectors of A − λI compete and the smallest residual wins: the longest
// cross product of its rows, a vector across its longest row (and across
// `previous`, so that a repeated eigenvalue of a matrix of rank one gets
// two vectors), and the cross product in double-double.
void settle_eigenvector(const Sq<double>& m, double lam, double* v, std::size_t column, const double* previous) {
    double best = residual_norm(m, lam, v);
    if (!(best > 0x1p-46)) return;
    const auto consider = [&](const double* x) {
        const double r = residual_norm(m, lam, x);
        if (r < best) {
            best = r;
            for (std::size_t i = 0; i < 3; ++i) v[i] = x[i];
        }
    };
    // Compared by their largest entries: their squares may underflow.
    const auto largest = [](const double* x) { return std::fmax(std::fabs(x[0]), std::fmax(std::fabs(x[1]), std::fabs(x[2]))); };
    const RowProducts p = row_products(m, lam);
    std::size_t c = 0;
    for (std::size_t k = 1; k < 3; ++k)
        if (largest(p.cand[k]) > largest(p.cand[c])) c = k;
    double x[3] = {p.cand[c][0], p.cand[c][1], p.cand[c][2]};
    if (make_unit(x, 3)) consider(x);
    null_vector(p.rows, column, previous, x);
    consider(x);
    if (best > 0x1p-46 && fine_cross_vector(m, lam, x)) consider(x);
}

// Two unit vectors completing the unit vector q0 to an orthonormal basis.
void complete_basis(const double* q0, double* q1, double* q2) {
    unit_across(q0, q1);
    cross(q0, q1, q2);
}

}  // namespace

void eigen3(const Sq<double>& m, double (&w)[3], double (*v)[3][3]) {
    double axes[3][3];
    if (diagonal_eigen(m, w, v ? *v : axes)) return;
    const auto& a = m.a;
    const bool symmetric = a[0][1] == a[1][0] && a[0][2] == a[2][0] && a[1][2] == a[2][1];

    // B = A − (μ + μlo)·I with the mean of the diagonal in double-double, so
    // that B keeps no multiple of the identity beyond its own rounding: then
    // its eigenvalues sum to about zero, at any clustering of A's.
    double t, te, t2, te2;
    two_sum(a[0][0], a[1][1], t, te);
    two_sum(t, a[2][2], t2, te2);
    const double mu = t2 / 3.0;
    double p3, p3e;  // 3μ exactly; t2 − p3 is exact too, the two being close
    two_product(3.0, mu, p3, p3e);
    const double mu_lo = (((t2 - p3) - p3e) + (te + te2)) / 3.0;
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
        for (std::size_t k = 1; k < 3 && v; ++k) {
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
        if (v) make_unit(vec[k], 3);
    }
    const auto descending = [&] {
        for (std::size_t i = 1; i < 3; ++i)
            for (std::size_t j = i; j > 0 && lam[j] > lam[j - 1]; --j) {
                std::swap(lam[j], lam[j - 1]);
                std::swap(vec[j], vec[j - 1]);
            }
    };
    descending();
    // Beside a (nearly) repeated eigenvalue the deflated vector q0 can be
    // rounding, and with it the block C's entries: the eigenvalues come
    // from the characteristic polynomial, the vectors from A − λI.
    if (!symmetric) {
        refine_eigenvalues(m, lam);
        for (std::size_t k = 0; k < 3 && v; ++k) settle_eigenvector(m, lam[k], vec[k], k, k > 0 ? vec[k - 1] : nullptr);
        descending();
    }
    for (std::size_t k = 0; k < 3; ++k) {
        w[k] = lam[k];
        if (v)
            for (std::size_t i = 0; i < 3; ++i) (*v)[i][k] = vec[k][i];
    }
}

// ---- singular values of a 2x2 ----------------------------------------------------

Svd2 rotation_svd2(const Sq<double>& m, double g01) {
    const auto& a = m.a;
    // R = [[cs, sn], [−sn, cs]] with tan θ = (a10 − a01)/(a00 + a11) makes
    // R·A symmetric; its eigen-decomposition J·diag(e)·Jᵀ then gives
    // A = (Rᵀ·J)·diag(e)·Jᵀ, a negative e flipping its column of U.
    double rot[2] = {a[0][0] + a[1][1], a[1][0] - a[0][1]};
    if (!make_unit(rot, 2)) rot[0] = 1.0;
    const double cs = rot[0], sn = rot[1];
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
