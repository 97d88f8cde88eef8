// Roots of a polynomial: closed forms for degrees 1 and 2, and for higher
// degrees the eigenvalues of the companion matrix, first by 200 unshifted
// QR steps and, where those have not separated the roots, by shifted ones.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/errors.hpp"
#include "poly/poly.hpp"

namespace tessary::poly {
namespace {

constexpr int kUnshiftedSteps = 200;
constexpr double kZero = 1e-15;

// Square matrix, row-major.
struct Matrix {
    std::size_t n;
    std::vector<double> a;
    explicit Matrix(std::size_t n_) : n(n_), a(n_ * n_, 0.0) {}
    double& operator()(std::size_t i, std::size_t j) { return a[i * n + j]; }
    double operator()(std::size_t i, std::size_t j) const { return a[i * n + j]; }
};

// The companion matrix: ones below the diagonal, -c_(n-r)/c_0 down the
// last column.
Matrix companion(const std::vector<double>& c) {
    const std::size_t n = c.size() - 1;
    Matrix C(n);
    for (std::size_t i = 0; i + 1 < n; ++i) C(i + 1, i) = 1.0;
    for (std::size_t r = 0; r < n; ++r) C(r, n - 1) = (-c[n - r]) / c[0];
    return C;
}

// One unshifted step: A = QR by modified Gram-Schmidt, then A = RQ. The
// sums run in the stated orders, which decide the bits of the result.
void qr_step(Matrix& A, Matrix& Q, Matrix& R, std::vector<double>& v) {
    const std::size_t n = A.n;
    std::fill(Q.a.begin(), Q.a.end(), 0.0);
    std::fill(R.a.begin(), R.a.end(), 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t i = 0; i < n; ++i) v[i] = A(i, j);
        for (std::size_t k = 0; k < j; ++k) {
            double r = Q(0, k) * v[0];
            for (std::size_t i = 1; i < n; ++i) r += Q(i, k) * v[i];
            R(k, j) = r;
            for (std::size_t i = 0; i < n; ++i) v[i] = v[i] - Q(i, k) * r;
        }
        double ss = 0.0;
        for (std::size_t i = 0; i < n; ++i) ss += v[i] * v[i];
        const double norm = std::sqrt(ss);
        R(j, j) = norm;
        if (norm > kZero)
            for (std::size_t i = 0; i < n; ++i) Q(i, j) = v[i] / norm;
    }
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            double s = 0.0;
            for (std::size_t k = 0; k < n; ++k) s += R(i, k) * Q(k, j);
            A(i, j) = s;
        }
}

double abs_sum(const Matrix& A) {
    double s = 0.0;
    for (double x : A.a) s += std::fabs(x);
    return s;
}

// True when every subdiagonal entry is negligible against its diagonal
// neighbours: the diagonal then holds the eigenvalues.
bool separated(const Matrix& A) {
    const double whole = abs_sum(A);
    for (std::size_t i = 0; i + 1 < A.n; ++i) {
        double s = std::fabs(A(i, i)) + std::fabs(A(i + 1, i + 1));
        if (s == 0.0) s = whole;
        if (!(std::fabs(A(i + 1, i)) <= 1e-14 * s)) return false;
    }
    return true;
}

// Diagonal scaling by powers of two so rows and columns have similar
// sizes; a similarity, so the eigenvalues stay and the rounding shrinks.
void balance(Matrix& A) {
    const std::size_t n = A.n;
    bool done = false;
    while (!done) {
        done = true;
        for (std::size_t i = 0; i < n; ++i) {
            double c = 0.0, r = 0.0;
            for (std::size_t j = 0; j < n; ++j)
                if (j != i) {
                    c += std::fabs(A(j, i));
                    r += std::fabs(A(i, j));
                }
            if (c == 0.0 || r == 0.0 || !std::isfinite(c) || !std::isfinite(r)) continue;
            const double s = c + r;
            double f = 1.0, g = r / 2.0;
            while (c < g) {
                f *= 2.0;
                c *= 4.0;
            }
            g = r * 2.0;
            while (c > g) {
                f /= 2.0;
                c /= 4.0;
            }
            if ((c + r) / f < 0.95 * s) {
                done = false;
                for (std::size_t j = 0; j < n; ++j) A(i, j) /= f;
                for (std::size_t j = 0; j < n; ++j) A(j, i) *= f;
            }
        }
    }
}

struct Eigen {
    double re, im;
};

// Eigenvalues of an upper Hessenberg matrix by Francis double-shift QR
// steps, deflating 1x1 and 2x2 blocks from the bottom. Returns false when
// a block has not split after many steps.
bool hessenberg_eigenvalues(Matrix& a, std::vector<Eigen>& w) {
    const int n = static_cast<int>(a.n);
    w.assign(a.n, {0.0, 0.0});
    double anorm = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = std::max(i - 1, 0); j < n; ++j) anorm += std::fabs(a(i, j));
    if (!std::isfinite(anorm)) return false;
    int nn = n - 1;
    double t = 0.0;
    while (nn >= 0) {
        int its = 0, l;
        do {
            for (l = nn; l >= 1; --l) {
                double s = std::fabs(a(l - 1, l - 1)) + std::fabs(a(l, l));
                if (s == 0.0) s = anorm;
                if (std::fabs(a(l, l - 1)) + s == s) {
                    a(l, l - 1) = 0.0;
                    break;
                }
            }
            double x = a(nn, nn);
            if (l == nn) {
                w[nn--] = {x + t, 0.0};
            } else {
                double y = a(nn - 1, nn - 1);
                double ww = a(nn, nn - 1) * a(nn - 1, nn);
                if (l == nn - 1) {
                    const double p = 0.5 * (y - x);
                    const double q = p * p + ww;
                    double z = std::sqrt(std::fabs(q));
                    x += t;
                    if (q >= 0.0) {
                        z = p + std::copysign(z, p);
                        w[nn - 1] = w[nn] = {x + z, 0.0};
                        if (z != 0.0) w[nn].re = x - ww / z;
                    } else {
                        w[nn - 1] = {x + p, z};
                        w[nn] = {x + p, -z};
                    }
                    nn -= 2;
                } else {
                    if (its == 60) return false;
                    if (its == 10 || its == 20 || its == 40) {
                        // An exceptional shift breaks a cycle.
                        t += x;
                        for (int i = 0; i <= nn; ++i) a(i, i) -= x;
                        const double s = std::fabs(a(nn, nn - 1)) + std::fabs(a(nn - 1, nn - 2));
                        y = x = 0.75 * s;
                        ww = -0.4375 * s * s;
                    }
                    ++its;
                    int m;
                    double p = 0, q = 0, r = 0, z;
                    for (m = nn - 2; m >= l; --m) {
                        z = a(m, m);
                        r = x - z;
                        double s = y - z;
                        p = (r * s - ww) / a(m + 1, m) + a(m, m + 1);
                        q = a(m + 1, m + 1) - z - r - s;
                        r = a(m + 2, m + 1);
                        s = std::fabs(p) + std::fabs(q) + std::fabs(r);
                        p /= s;
                        q /= s;
                        r /= s;
                        if (m == l) break;
                        const double u = std::fabs(a(m, m - 1)) * (std::fabs(q) + std::fabs(r));
                        const double v =
                            std::fabs(p) * (std::fabs(a(m - 1, m - 1)) + std::fabs(z) + std::fabs(a(m + 1, m + 1)));
                        if (u + v == v) break;
                    }
                    for (int i = m + 2; i <= nn; ++i) {
                        a(i, i - 2) = 0.0;
                        if (i != m + 2) a(i, i - 3) = 0.0;
                    }
                    for (int k = m; k <= nn - 1; ++k) {
                        if (k != m) {
                            p = a(k, k - 1);
                            q = a(k + 1, k - 1);
                            r = 0.0;
                            if (k != nn - 1) r = a(k + 2, k - 1);
                            x = std::fabs(p) + std::fabs(q) + std::fabs(r);
                            if (x != 0.0) {
                                p /= x;
                                q /= x;
                                r /= x;
                            }
                        }
                        const double s = std::copysign(std::sqrt(p * p + q * q + r * r), p);
                        if (s == 0.0) continue;
                        if (k == m) {
                            if (l != m) a(k, k - 1) = -a(k, k - 1);
                        } else {
                            a(k, k - 1) = -s * x;
                        }
                        p += s;
                        x = p / s;
                        y = q / s;
                        z = r / s;
                        q /= p;
                        r /= p;
                        for (int j = k; j <= nn; ++j) {
                            p = a(k, j) + q * a(k + 1, j);
                            if (k != nn - 1) {
                                p += r * a(k + 2, j);
                                a(k + 2, j) -= p * z;
                            }
                            a(k + 1, j) -= p * y;
                            a(k, j) -= p * x;
                        }
                        const int mmin = nn < k + 3 ? nn : k + 3;
                        for (int i = l; i <= mmin; ++i) {
                            p = x * a(i, k) + y * a(i, k + 1);
                            if (k != nn - 1) {
                                p += z * a(i, k + 2);
                                a(i, k + 2) -= p * r;
                            }
                            a(i, k + 1) -= p * q;
                            a(i, k) -= p;
                        }
                    }
                }
            }
        } while (l < nn - 1);
    }
    for (const Eigen& e : w)
        if (!std::isfinite(e.re) || !std::isfinite(e.im)) return false;
    return true;
}

std::vector<double> companion_roots(const std::vector<double>& c) {
    const Matrix C = companion(c);
    const std::size_t n = C.n;
    Matrix A = C, Q(n), R(n);
    std::vector<double> v(n);
    for (int step = 0; step < kUnshiftedSteps; ++step) qr_step(A, Q, R, v);
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = A(i, i);
    // Non-finite coefficients, or ratios of them that overflow, give
    // non-finite values, as they would in any sum: no iteration can improve
    // them.
    bool finite = true;
    for (double x : C.a) finite &= std::isfinite(x);
    if (!finite || separated(A)) return out;
    // Equal magnitudes (x^3 - x) or complex pairs: the unshifted steps do
    // not split the matrix. Shifted steps on the balanced companion matrix
    // do; a complex pair a +- bi gives its real part a twice, as the
    // diagonal of its converged 2x2 block in standard form would.
    Matrix H = C;
    balance(H);
    std::vector<Eigen> w;
    if (!hessenberg_eigenvalues(H, w)) throw_value_error("polyroots_rs: the root iteration did not converge");
    // Largest magnitude first, as the unshifted steps order them.
    std::stable_sort(w.begin(), w.end(), [](const Eigen& a, const Eigen& b) {
        const double ma = std::hypot(a.re, a.im), mb = std::hypot(b.re, b.im);
        if (ma != mb) return ma > mb;
        return a.re > b.re;
    });
    for (std::size_t i = 0; i < n; ++i) out[i] = w[i].re;
    return out;
}

}  // namespace

NdArray polyroots(const NdArray& coef) {
    std::vector<double> c = coefficients(coef);
    // A zero leading coefficient only lowers the degree.
    std::size_t lead = 0;
    while (lead < c.size() && c[lead] == 0.0) ++lead;
    c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(lead));
    const std::size_t L = c.size();
    if (L <= 1) return vector_result(nullptr, 0);  // a constant (or nothing) has no roots
    if (L == 2) {
        const double root = (-c[1]) / c[0];
        return vector_result(&root, 1);
    }
    if (L == 3) {
        const double a = c[0], b = c[1], cc = c[2];
        const double d = ((-4.0 * a) * cc) + (b * b);
        const double den = a + a;
        double r[2];
        if (d >= 0.0) {
            const double s = std::sqrt(d);
            r[0] = (s - b) / den;
            r[1] = (-b - s) / den;
        } else {
            // One of the complex pair: real part, then imaginary part.
            r[0] = (-b) / den;
            r[1] = std::sqrt(-d) / den;
        }
        return vector_result(r, 2);
    }
    return vector_result(companion_roots(c));
}

}  // namespace tessary::poly
