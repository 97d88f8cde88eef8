// The characteristic polynomial of a 3x3 matrix in double-double arithmetic:
// whether its roots are real, and where each root surely lies.
//
// Every routine here expects a finite matrix prescaled so that its largest
// entry lies in [1, 2). The coefficients are then known to a few 2^-106 of
// their terms' magnitudes, which fixes a simple root to that over the
// polynomial's slope, a double root to about 2^-53 and a triple one to
// about 2^-35 of the scale; the deflation's own eigenvalues can be far
// worse beside a (nearly) repeated one.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "linalg/double_double.hpp"
#include "linalg/spectral.hpp"

namespace tessary::linalg {
namespace {

constexpr double kU2 = 0x1p-106;

// The diagonal of A − σI exactly, as double-doubles: the polynomial of the
// shifted matrix has its roots σ below A's, and where A lies near σI its
// coefficients, and with them their rounding, are small.
struct Diagonal {
    DD d[3];
};

Diagonal shifted_diagonal(const Sq<double>& m, double sigma) {
    Diagonal g;
    for (std::size_t i = 0; i < 3; ++i) g.d[i] = exact_sum(m.a[i][i], -sigma);
    return g;
}

// Sums of the magnitudes of the terms of t, c1 and det in
// λ³ − t·λ² + c1·λ − det, in the order of evaluation of `coefficients`:
// the scale against which their rounding is bounded.
struct Magnitudes {
    double t, c1, det;
};

Magnitudes term_magnitudes(const Sq<double>& m, const Diagonal& diag) {
    const auto& a = m.a;
    const double d0 = diag.d[0].hi, d1 = diag.d[1].hi, d2 = diag.d[2].hi;
    const auto minor_mag = [](double p, double q, double r, double s) { return std::fabs(p * q) + std::fabs(r * s); };
    Magnitudes g;
    g.t = (std::fabs(d0) + std::fabs(d1)) + std::fabs(d2);
    const double m12 = minor_mag(d2, d1, a[1][2], a[2][1]);
    g.c1 = (minor_mag(d1, d0, a[0][1], a[1][0]) + minor_mag(d2, d0, a[2][0], a[0][2])) + m12;
    g.det = (minor_mag(a[1][0], a[2][1], a[2][0], d1) * std::fabs(a[0][2]) + m12 * std::fabs(d0)) +
            minor_mag(a[1][0], d2, a[1][2], a[2][0]) * std::fabs(a[0][1]);
    return g;
}

// t, c1 and det in double-double, the 2x2 minors from exact products (or
// double-double ones, for the shifted diagonal). Their errors stay below
// 8, 12 and 16 units of 2^-106 of their magnitudes.
struct Coefficients {
    DD t, c1, det;
};

Coefficients coefficients(const Sq<double>& m, const Diagonal& diag) {
    const auto& a = m.a;
    const DD* d = diag.d;
    const auto minor = [](DD p, DD q, double r, double s) { return p * q - exact_product(r, s); };
    Coefficients c;
    c.t = d[0] + d[1] + d[2];
    const DD m01 = minor(d[1], d[0], a[0][1], a[1][0]);
    const DD m02 = minor(d[2], d[0], a[2][0], a[0][2]);
    const DD m12 = minor(d[2], d[1], a[1][2], a[2][1]);
    c.c1 = (m01 + m02) + m12;
    const DD g = minor(DD{a[1][0], 0.0}, d[2], a[1][2], a[2][0]);
    const DD h = exact_product(a[1][0], a[2][1]) - DD{a[2][0], 0.0} * d[1];
    c.det = h * a[0][2] + (m12 * d[0] - g * a[0][1]);
    return c;
}

// The gap from |x| to the next double up, 2^(e−52) for x of exponent e
// (the smallest subnormal for a subnormal x), from the bits.
double ulp_of(double x) {
    const auto biased = static_cast<int>((std::bit_cast<std::uint64_t>(x) >> 52) & 0x7ff);
    if (biased > 52) return std::bit_cast<double>(static_cast<std::uint64_t>(biased - 52) << 52);
    return std::bit_cast<double>(std::uint64_t{1} << (biased > 0 ? biased - 1 : 0));
}

// Where a root lies: r + tail, the root of the double-double polynomial (or
// its turning point, for a pair it does not resolve), the tail a correction
// below r's last place; and [lo, hi], where a deflated value is kept as it
// lies within the reach of that root's rounding (empty: never).
struct Located {
    double r, tail, lo, hi;
};

Located taken(double r) { return {r, 0.0, r, r}; }

// f(x) = x³ − t·x² + c1·x − det, evaluated in double-double, with a bound
// on how far that value can lie from the exact polynomial's.
class Characteristic {
public:
    // The polynomial of A − σI, whose roots are A's less σ.
    Characteristic(const Sq<double>& m, double sigma)
        : Characteristic(m, shifted_diagonal(m, sigma)) {}

    Characteristic(const Sq<double>& m, const Diagonal& diag)
        : mag_(term_magnitudes(m, diag)), c_(coefficients(m, diag)) {
        // Every root lies within 1 + max |coefficient| of zero.
        const double big = std::fmax(std::fabs(c_.t.hi), std::fmax(std::fabs(c_.c1.hi), std::fabs(c_.det.hi)));
        bound_ = (1.0 + big) * (1.0 + 0x1p-40);
    }

private:
    Magnitudes mag_;
    Coefficients c_;
    double bound_;

    DD value(double x) const { return ((((DD{x, 0.0} - c_.t) * x) + c_.c1) * x) - c_.det; }

    double slope(double x) const { return (3.0 * x - 2.0 * c_.t.hi) * x + c_.c1.hi; }

    // f'(x) in double-double, for roots close together, where the plain
    // slope is mostly rounding.
    double fine_slope(double x) const { return ((DD{x, 0.0} * 3.0 - c_.t * 2.0) * x + c_.c1).hi; }

    // The coefficients' errors and the evaluation's own (five operations,
    // each within 4·2^-106 of its operands' magnitudes), with room to
    // spare; the floor covers products whose error falls below the
    // subnormal grid.
    double band(double x) const {
        const double ax = std::fabs(x);
        return 32.0 * kU2 * (((ax + mag_.t) * ax + mag_.c1) * ax + mag_.det) + 0x1p-1000;
    }

    // +1 or −1 where the exact polynomial surely has that sign at x, else 0.
    int sign(double x) const {
        const double v = value(x).hi, e = band(x);
        return v > e ? 1 : (v < -e ? -1 : 0);
    }

    // A root of the double-double polynomial between a and b, where it
    // rises from negative to positive (`rising`) or falls: Newton's steps
    // from `start`, kept inside a bracket that bisection narrows where they
    // leave it or shrink too slowly (far from a root, or at a multiple
    // one, each step is a half or two thirds of the one before), until a
    // step falls below a unit in the last place.
    double root_between(double a, double b, bool rising, double start) const {
        double x = start > a && start < b ? start : middle(a, b);
        double last = HUGE_VAL;
        for (int i = 0; i < 300; ++i) {
            const double v = value(x).hi;
            if (v == 0.0) return x;
            if ((v < 0.0) == rising)
                a = x;
            else
                b = x;
            const double mid = middle(a, b);
            if (mid <= a || mid >= b) return x;  // a and b are neighbours
            const double step = v / fine_slope(x);
            const double next = x - step;
            if (std::fabs(step) <= ulp_of(x)) return next >= a && next <= b ? next : x;
            if (!(next > a && next < b) || !(std::fabs(step) <= 0.25 * last)) {
                x = mid;
                last = HUGE_VAL;
                continue;
            }
            last = std::fabs(step);
            x = next;
        }
        return x;
    }

    // A point between a < b that halves the bracket, on a scale of
    // magnitudes where the ends lie orders of magnitude apart (a root far
    // below the scale of a matrix whose entries span hundreds of orders),
    // so that it takes a few dozen steps at most, not a thousand.
    static double middle(double a, double b) {
        const double mid = a + 0.5 * (b - a);
        if (a < 0.0 && b > 0.0) return 0.0;
        const double lo = std::fmax(std::fmin(std::fabs(a), std::fabs(b)), 0x1p-1074);
        const double hi = std::fmax(std::fabs(a), std::fabs(b));
        if (hi <= 16.0 * lo) return mid;
        const double g = std::sqrt(lo) * std::sqrt(hi);
        return b > 0.0 ? g : -g;
    }

    // The one root between a and b, where the polynomial surely changes
    // sign (rising or falling) and has no other root, with one more Newton
    // step in its tail: root_between() stops within a unit in the last
    // place, and the sum with the shift would round that a second time.
    Located simple_root(double a, double b, bool rising, double start) const {
        const double r = root_between(a, b, rising, start);
        const double step = value(r).hi / fine_slope(r);
        const double tail = std::fabs(step) <= ulp_of(r) ? -step : 0.0;
        return {r, tail, HUGE_VAL, -HUGE_VAL};
    }

    // One real root (the other two a complex pair beyond doubt): the
    // pair's real part is (t − r)/2, from the sum of the roots.
    double pair_part(double r) const { return ((c_.t.hi - r) + c_.t.lo) * 0.5; }

public:
    // Both find where the roots lie, matched in order to the descending
    // values in `lam`, and return false where that cannot be shown and the
    // values are best left as they are.
    //
    // apart(): three roots apart, each found near its deflated value x by one
    // Newton step to r. With v = f(x) within e of the exact value and s within
    // es of the exact slope, the exact slope stays above |s| − es − f''·R on
    // [x − R, x + R], R = 2(|v| + e)/(|s| − es), |f''| <= |6x − 2t| + 6R
    // there. Where that curvature takes no more than 2^-20 of it, the
    // polynomial is monotone there and passes x's value within R, so the
    // interval holds exactly one root, and r lies within half a unit in its
    // last place plus e/|s| and (es + f''·R)/|s| of the step of it. Where
    // that last share could reach an eighth of a unit (a deflated value
    // further off than usual), a second step with the double-double slope
    // takes it away. Three such intervals, disjoint, hold all three roots in
    // order. False when any of that fails to be shown (roots close together,
    // or a deflated value too far off). x is kept where it lies within the
    // reach of r's rounding.
    bool apart(const double (&lam)[3], Located (&at)[3]) const {
        double lo[3], hi[3];
        for (std::size_t k = 0; k < 3; ++k) {
            const double x = lam[k], ax = std::fabs(x);
            const double s = slope(x), v = value(x).hi, e = band(x);
            // slope()'s rounding, and the coefficients' own beyond it.
            const double es = 0x1p-50 * ((3.0 * ax + 2.0 * std::fabs(c_.t.hi)) * ax + std::fabs(c_.c1.hi)) +
                              32.0 * kU2 * (mag_.t * ax + mag_.c1);
            const double firm = std::fabs(s) - es;
            if (!(es <= 0x1p-20 * std::fabs(s))) return false;
            const double radius = 2.0 * (std::fabs(v) + e) / firm;
            const double bend = (std::fabs(6.0 * x - 2.0 * c_.t.hi) + 6.0 * radius) * radius;
            if (!(bend <= 0x1p-20 * firm)) return false;
            lo[k] = x - radius;
            hi[k] = x + radius;
            double r = x - v / s;
            if (!(std::fabs(v) / firm * (es + bend) <= 0x1p-3 * ulp_of(x) * firm)) r -= value(r).hi / fine_slope(r);
            const double spread = 2.0 * e / firm;
            at[k] = {r, 0.0, r - spread, r + spread};
        }
        return hi[1] < lo[0] && hi[2] < lo[1];
    }

    // clustered(): the general case, from the turning points x1 <= x2 of the
    // polynomial and the sign it surely has there (0: within its rounding).
    // Roots whose intervals join share one, and each takes the double-double
    // polynomial's root in it, or the turning point where that has none. False
    // where the signs contradict each other, which only rounding at a near-
    // triple root can make them do.
    bool clustered(const double (&lam)[3], Located (&at)[3]) const {
        // f' = 3x² − 2t·x + c1 turns at (t ± √D)/3, D = t² − 3c1.
        const DD d = c_.t * c_.t - c_.c1 * 3.0;
        const double d_err = 64.0 * kU2 * (mag_.t * mag_.t + 3.0 * mag_.c1) + 0x1p-1000;
        const double lo = -bound_, hi = bound_;
        if (d.hi < -d_err) {  // monotone: one real root
            const Located r = simple_root(lo, hi, true, lam[1]);
            const Located pair = taken(pair_part(r.r));
            at[0] = r.r >= pair.r ? r : pair;
            at[1] = pair;
            at[2] = r.r >= pair.r ? pair : r;
            return true;
        }
        DD root = {0.0, 0.0};
        if (d.hi > 0.0) {  // √D with one Newton step in double-double
            const double s = std::sqrt(d.hi);
            root = renormalised(s, (d - exact_product(s, s)).hi / (2.0 * s));
        }
        const double x1 = (c_.t - root).hi / 3.0, x2 = (c_.t + root).hi / 3.0;
        const int s1 = sign(x1), s2 = sign(x2);
        if (s1 > 0 && s2 < 0) {
            at[0] = simple_root(x2, hi, true, lam[0]);
            at[1] = simple_root(x1, x2, false, lam[1]);
            at[2] = simple_root(lo, x1, true, lam[2]);
            return true;
        }
        // Roots that share their rounding's reach: the double-double
        // polynomial's own roots stand for them, well inside that reach
        // (exact where the coefficients are, as for a Jordan form of
        // integers), where the deflation's values tend to lie near its edge.
        if (s1 > 0 && s2 == 0) {  // the larger two at the lower turn
            at[2] = simple_root(lo, x1, true, lam[2]);
            const bool two = value(x2).hi < 0.0;  // else x2 stands for both
            at[0] = taken(two ? root_between(x2, hi, true, lam[0]) : x2);
            at[1] = taken(two ? root_between(x1, x2, false, lam[1]) : x2);
            return true;
        }
        if (s1 == 0 && s2 < 0) {  // the smaller two at the upper turn
            at[0] = simple_root(x2, hi, true, lam[0]);
            const bool two = value(x1).hi > 0.0;
            at[1] = taken(two ? root_between(x1, x2, false, lam[1]) : x1);
            at[2] = taken(two ? root_between(lo, x1, true, lam[2]) : x1);
            return true;
        }
        if (s1 == 0 && s2 == 0) {  // all three together
            const double v1 = value(x1).hi, v2 = value(x2).hi;
            // A zero value at a turning point is a double root there.
            double r[3];
            if (v1 >= 0.0 && v2 <= 0.0) {
                r[0] = v2 == 0.0 ? x2 : root_between(x2, hi, true, lam[0]);
                r[1] = v1 == 0.0 ? x1 : (v2 == 0.0 ? x2 : root_between(x1, x2, false, lam[1]));
                r[2] = v1 == 0.0 ? x1 : root_between(lo, x1, true, lam[2]);
            } else if (v2 > 0.0 && v1 > 0.0) {
                r[0] = r[1] = x2;
                r[2] = root_between(lo, x1, true, lam[2]);
            } else if (v1 < 0.0 && v2 < 0.0) {
                r[0] = root_between(x2, hi, true, lam[0]);
                r[1] = r[2] = x1;
            } else {
                return false;
            }
            for (std::size_t k = 0; k < 3; ++k) at[k] = taken(r[k]);
            return true;
        }
        if (s1 > 0 && s2 > 0) {  // one root, below the upper turn
            at[2] = simple_root(lo, x1, true, lam[2]);
            at[0] = at[1] = taken(pair_part(at[2].r));
            return true;
        }
        if (s1 < 0 && s2 < 0) {  // one root, above the lower turn
            at[0] = simple_root(x2, hi, true, lam[0]);
            at[1] = at[2] = taken(pair_part(at[0].r));
            return true;
        }
        return false;
    }
};

}  // namespace

bool complex_pair3(const Sq<double>& m) {
    // With P = 3p and Q = 27q, p³/27 + q²/4 = (4P³ + Q²)/2916: positive for a
    // complex pair μ ± iν beside a real λ, where it is ν²((λ − μ)² + ν²)²/27.
    // P and Q come in double-double, each with a bound on its error from the
    // magnitudes of its terms (the constants count the operations with room
    // to spare); the discriminant is decided only beyond the error those
    // bounds imply for it.
    const Diagonal plain = shifted_diagonal(m, 0.0);
    const Magnitudes mag = term_magnitudes(m, plain);
    const double p_mag = 3.0 * mag.c1 + mag.t * mag.t;
    const double q_mag = (2.0 * mag.t * mag.t * mag.t + 9.0 * mag.t * mag.c1) + 27.0 * mag.det;
    // The error of 4P³ + Q² implied by errors dp and dq of P and Q, and by
    // `k` units of rounding of its own; the absolute floors cover products
    // whose error falls below the subnormal grid.
    const auto bound = [](double p, double q, double dp, double dq, double k) {
        const double pa = std::fabs(p) * (1.0 + 0x1p-50) + dp, qa = std::fabs(q) * (1.0 + 0x1p-50) + dq;
        return (12.0 * pa * pa * dp + 2.0 * qa * dq) + k * (4.0 * pa * pa * pa + qa * qa) + 0x1p-1000;
    };

    // The same expressions in plain doubles first: that settles every
    // matrix whose discriminant stands clear of their rounding, and only
    // the rest (eigenvalues close together) pays for double-double.
    const Cubic c = characteristic(m);
    const double p3 = 3.0 * c.p, q27 = 27.0 * c.q;
    constexpr double u = 0x1p-53;
    const double rough = 4.0 * ((p3 * p3) * p3) + q27 * q27;
    const double rough_bound = bound(p3, q27, 64.0 * u * p_mag + 0x1p-1000, 128.0 * u * q_mag + 0x1p-1000, 16.0 * u);
    if (rough > rough_bound) return true;
    if (rough < -rough_bound) return false;

    const Coefficients x = coefficients(m, plain);
    const DD tt = x.t * x.t;
    const DD p3x = x.c1 * 3.0 - tt;
    const DD q27x = (tt * x.t * (-2.0) + (x.t * x.c1) * 9.0) - x.det * 27.0;
    const DD disc = (p3x * p3x) * p3x * 4.0 + q27x * q27x;
    return disc.hi + disc.lo > bound(p3x.hi, q27x.hi, 128.0 * kU2 * p_mag + 0x1p-1000, 256.0 * kU2 * q_mag + 0x1p-1000,
                                     64.0 * kU2);
}

void refine_eigenvalues(const Sq<double>& m, double (&w)[3]) {
    Located at[3];
    if (Characteristic(m, 0.0).apart(w, at)) {
        for (std::size_t k = 0; k < 3; ++k)
            if (!(w[k] >= at[k].lo && w[k] <= at[k].hi)) w[k] = at[k].r;
        return;
    }
    // Roots close together: about the mean of the diagonal, which is theirs
    // too. A matrix near a multiple of the identity keeps its spectrum in
    // the small shifted matrix, where the cubic of A itself would blur it
    // to the cube root of its rounding.
    const double sigma = ((m.a[0][0] + m.a[1][1]) + m.a[2][2]) / 3.0;
    const double y[3] = {w[0] - sigma, w[1] - sigma, w[2] - sigma};
    if (!Characteristic(m, sigma).clustered(y, at)) return;
    for (std::size_t k = 0; k < 3; ++k) {
        if (y[k] >= at[k].lo && y[k] <= at[k].hi) continue;
        const DD s = exact_sum(sigma, at[k].r);
        w[k] = s.hi + (s.lo + at[k].tail);
    }
}

}  // namespace tessary::linalg
