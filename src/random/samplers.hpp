// The samplers of the standard distributions, each a small value prepared
// once per call (parameters and constants) and then applied to any
// generator: the caller's sub-generator, or each chunk's generator of a fill.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "random/chacha.hpp"
#include "random/ziggurat_tables.hpp"

namespace tessary::random {

inline constexpr double kInf = std::numeric_limits<double>::infinity();

// Uniform on [low, high), low < high with a finite difference (checked by
// the caller): low + scale * U52. The scale starts at high - low and is
// stepped down while low + scale * (1 - 2^-52) exceeds high, so no value
// does; rounding can still put values onto high itself (the top of U52's
// grid over a fifth to a half of ordinary ranges with low != 0, half of all
// draws over a range one or two doubles wide), and such a value becomes the
// largest double below high, which low never exceeds. Every value below high
// keeps its bits.
struct UniformSampler {
    double low, scale, below_high;

    UniformSampler(double lo, double high) noexcept
        : low(lo), scale(high - lo), below_high(std::nextafter(high, lo)) {
        while (low + scale * 0.9999999999999998 > high)
            scale = __builtin_bit_cast(double, __builtin_bit_cast(std::uint64_t, scale) - 1);
    }

    // The value of one draw x.
    double value(std::uint64_t x) const noexcept {
        const double v = low + scale * u52(x);
        return v < below_high ? v : below_high;
    }

    template <class G>
    double operator()(G& g) const noexcept {
        return value(g.next_u64());
    }
};

// Uniform in the open interval (0, 1): the midpoints of the 2^-52 grid.
template <class G>
inline double open_unit(G& g) noexcept {
    return (static_cast<double>(g.next_u64() >> 12) + 0.5) * 0x1p-52;
}

// 256-layer ziggurat, symmetric form: one draw per attempt, its low 8 bits
// choose the layer and its top 52 bits the position in [-1, 1).
template <class G>
inline double standard_normal(G& g) noexcept {
    using namespace zig;
    for (;;) {
        const std::uint64_t x = g.next_u64();
        const unsigned i = static_cast<unsigned>(x & 0xFF);
        const double u = 2.0 * u52(x) - 1.0;
        const double z = u * kNormalX[i];
        if (std::fabs(z) < kNormalX[i + 1]) return z;
        if (i == 0) {
            // The tail beyond r, by Marsaglia's exponential pair.
            double a, b;
            do {
                a = -std::log(u53o(g.next_u64())) / kNormalR;
                b = -std::log(u53o(g.next_u64()));
            } while (b + b < a * a);
            return u < 0.0 ? -(kNormalR + a) : kNormalR + a;
        }
        const double y = kNormalF[i + 1] + u53(g.next_u64()) * (kNormalF[i] - kNormalF[i + 1]);
        if (y < std::exp(-0.5 * z * z)) return z;
    }
}

// 256-layer ziggurat, one-sided; the tail is r - ln(v) from one further draw.
template <class G>
inline double standard_exponential(G& g) noexcept {
    using namespace zig;
    for (;;) {
        const std::uint64_t x = g.next_u64();
        const unsigned i = static_cast<unsigned>(x & 0xFF);
        const double z = u53(x) * kExpX[i];
        if (z < kExpX[i + 1]) return z;
        if (i == 0) return kExpR - std::log(u53(g.next_u64()));
        const double y = kExpF[i + 1] + u53(g.next_u64()) * (kExpF[i] - kExpF[i + 1]);
        if (y < std::exp(-z)) return z;
    }
}

// Gamma(shape, scale), shape > 0 and scale > 0 checked by the caller.
struct GammaSampler {
    enum class Kind : std::uint8_t { infinite, exponential, small, large } kind;
    double shape, scale, d, c, multiplier;

    GammaSampler(double shape_param, double scale_param) noexcept : shape(shape_param), scale(scale_param) {
        d = c = multiplier = 0.0;
        if (shape == kInf || scale == kInf) {
            kind = Kind::infinite;
        } else if (shape == 1.0) {
            kind = Kind::exponential;
            multiplier = 1.0 / (1.0 / scale);
        } else {
            kind = shape < 1.0 ? Kind::small : Kind::large;
            d = (shape < 1.0 ? shape + 1.0 : shape) - 1.0 / 3.0;
            c = 1.0 / std::sqrt(9.0 * d);
        }
    }

    // Marsaglia and Tsang's squeeze, times the scale.
    template <class G>
    double marsaglia_tsang(G& g) const noexcept {
        for (;;) {
            double x, v;
            do {
                x = standard_normal(g);
                v = 1.0 + c * x;
            } while (v <= 0.0);
            v = v * v * v;
            const double u = open_unit(g);
            const double x2 = x * x;
            if (u < 1.0 - 0.0331 * (x2 * x2)) return d * v * scale;
            if (std::log(u) < 0.5 * x2 + d * (1.0 - v + std::log(v))) return d * v * scale;
        }
    }

    template <class G>
    double operator()(G& g) const noexcept {
        switch (kind) {
            case Kind::infinite: return kInf;
            case Kind::exponential: return standard_exponential(g) * multiplier;
            case Kind::large: return marsaglia_tsang(g);
            case Kind::small: {
                const double y = marsaglia_tsang(g);
                return y * std::pow(open_unit(g), 1.0 / shape);
            }
        }
        return 0.0;
    }
};

// Beta(a, b), both > 0: Cheng's BB when both exceed 1, else Cheng's BC.
struct BetaSampler {
    double a0, a, b, alpha, beta, gamma, k1, k2, mean;
    bool bb, point;

    BetaSampler(double pa, double pb) noexcept : a0(pa) {
        a = std::fmin(pa, pb);
        b = std::fmax(pa, pb);
        alpha = a + b;
        bb = a > 1.0;
        gamma = k1 = k2 = 0.0;
        point = false;
        mean = 1.0 / (1.0 + pb / pa);
        if (bb) {
            beta = std::sqrt((alpha - 2.0) / (2.0 * a * b - alpha));
            gamma = a + 1.0 / beta;
            // Parameters beyond about 1e154 overflow the constants (2ab); the
            // spread there is far below one unit in the last place of the
            // mean, which is then every sample.
            point = !(beta > 0.0) || !std::isfinite(gamma) || !std::isfinite(alpha);
        } else {
            // BC works on a = the larger, b = the smaller parameter.
            std::swap(a, b);
            beta = 1.0 / b;
            const double delta = 1.0 + a - b;
            k1 = delta * (0.0138889 + 0.0416667 * b) / (a * beta - 0.777778);
            k2 = 0.25 + (0.5 + 0.25 / delta) * b;
        }
    }

    // w / (b + w) for the parameter drawn as `a`, its mirror otherwise; an
    // infinite w means the whole mass sits at that end.
    double finish(double w) const noexcept {
        const double v = std::isinf(w) ? 1.0 : w / (b + w);
        return a == a0 ? v : 1.0 - v;
    }

    template <class G>
    double operator()(G& g) const noexcept {
        constexpr double kLog4 = 1.3862943611198906;
        if (point) return mean;
        if (bb) {
            for (;;) {
                const double u1 = open_unit(g), u2 = open_unit(g);
                const double v = beta * std::log(u1 / (1.0 - u1));
                const double w = a * std::exp(v);
                const double z = u1 * u1 * u2;
                const double r = gamma * v - kLog4;
                const double s = a + r - w;
                if (s + 2.609438 >= 5.0 * z) return finish(w);
                const double t = std::log(z);
                if (s > t) return finish(w);
                if (r + alpha * std::log(alpha / (b + w)) >= t) return finish(w);
            }
        }
        for (;;) {
            const double u1 = open_unit(g), u2 = open_unit(g);
            double z;
            if (u1 < 0.5) {
                const double y = u1 * u2;
                z = u1 * y;
                if (0.25 * u2 + z - y >= k1) continue;
            } else {
                z = u1 * u1 * u2;
                if (z <= 0.25) {
                    const double v = beta * std::log(u1 / (1.0 - u1));
                    return finish(a * std::exp(v));
                }
                if (z >= k2) continue;
            }
            const double v = beta * std::log(u1 / (1.0 - u1));
            const double w = a * std::exp(v);
            if (alpha * (std::log(alpha / (b + w)) + v) - kLog4 >= std::log(z)) return finish(w);
        }
    }
};

// Knuth's multiplication method: the count of U53 factors, minus one, until
// the product drops to exp(-lam) or below.
template <class G>
inline std::uint64_t poisson_knuth(G& g, double limit) noexcept {
    std::uint64_t k = 0;
    double p = 1.0;
    do {
        ++k;
        p *= u53(g.next_u64());
    } while (p > limit);
    return k - 1;
}

// Poisson(lam), 0 < lam <= 1.844e19: Knuth below 12, else Ahrens and
// Dieter's method PD.
struct PoissonSampler {
    double lam, limit, s, d, big_l, omega, b1, b2, c3, c2, c1, c0, c;

    explicit PoissonSampler(double lambda) noexcept : lam(lambda) {
        limit = std::exp(-lam);
        s = std::sqrt(lam);
        d = 6.0 * lam * lam;
        big_l = std::floor(lam - 1.1484);
        omega = 0.3989422804014327 / s;
        b1 = 1.0 / (24.0 * lam);
        b2 = 0.3 * b1 * b1;
        c3 = b1 * b2 / 7.0;
        c2 = b2 - 15.0 * c3;
        c1 = b1 - 6.0 * b2 + 45.0 * c3;
        c0 = 1.0 - b1 + 3.0 * b2 - 15.0 * c3;
        c = 0.1069 / lam;
    }

    // Step F of PD: the log-density pieces px, py and the normal-hat pieces
    // fx, fy at k.
    void densities(double k, double& px, double& py, double& fx, double& fy) const noexcept {
        const double difmuk = lam - k;
        if (k < 10.0) {
            static constexpr double kFact[10] = {1, 1, 2, 6, 24, 120, 720, 5040, 40320, 362880};
            px = -lam;
            py = std::pow(lam, k) / kFact[static_cast<int>(k)];
        } else {
            double del = 0.083333333333 / k;
            del = del - 4.8 * del * del * del;
            const double v = difmuk / k;
            if (std::fabs(v) <= 0.25) {
                constexpr double a0 = -0.5, a1 = 0.3333333, a2 = -0.2500068, a3 = 0.2000118, a4 = -0.1661269,
                                 a5 = 0.1421878, a6 = -0.1384794, a7 = 0.1250060;
                px = k * v * v * (((((((a7 * v + a6) * v + a5) * v + a4) * v + a3) * v + a2) * v + a1) * v + a0) -
                     del;
            } else {
                px = k * std::log(1.0 + v) - difmuk - del;
            }
            py = 0.3989422804014327 / std::sqrt(k);
        }
        const double x = (0.5 - difmuk) / s;
        const double xx = x * x;
        fx = -0.5 * xx;
        fy = omega * (((c3 * xx + c2) * xx + c1) * xx + c0);
    }

    template <class G>
    double operator()(G& g) const noexcept {
        if (lam < 12.0) return static_cast<double>(poisson_knuth(g, limit));
        // Step N: a normal sample, accepted at once when far enough right.
        const double gg = lam + s * standard_normal(g);
        double u = 0.0;
        if (gg >= 0.0) {
            const double k = std::floor(gg);
            if (k >= big_l) return k;
            // Step S: squeeze.
            u = open_unit(g);
            const double difmuk = lam - k;
            if (d * u >= difmuk * difmuk * difmuk) return k;
            // Step Q: quotient acceptance.
            double px, py, fx, fy;
            densities(k, px, py, fx, fy);
            if (fy - u * fy <= py * std::exp(px - fx)) return k;
        }
        // Step E: double-exponential hat.
        for (;;) {
            const double e = standard_exponential(g);
            u = 2.0 * open_unit(g) - 1.0;
            const double t = 1.8 + (u < 0.0 ? -e : e);
            if (t <= -0.6744) continue;
            const double k = std::floor(lam + s * t);
            double px, py, fx, fy;
            densities(k, px, py, fx, fy);
            // Step H.
            if (c * std::fabs(u) <= py * std::exp(px + e) - fy * std::exp(fx + e)) return k;
        }
    }
};

// Binomial(n, p), 0 <= p <= 1: no draw at p = 0 or 1; otherwise inversion
// (or Knuth's Poisson method when 1 - q rounds to 1) for n q < 10, BTPE
// beyond, on q = min(p, 1 - p), the count reflected when q = 1 - p.
struct BinomialSampler {
    std::uint64_t n;
    double p, q, dn;
    bool reflect, trivial, poisson, btpe;
    // Inversion.
    double s, a, r0, qn;
    // BTPE.
    double r, nrq, fm, m, p1, xm, xl, xr, cc, laml, lamr, p2, p3, p4;

    BinomialSampler(std::uint64_t count, double prob) noexcept : n(count), p(prob) {
        dn = static_cast<double>(n);
        trivial = p == 0.0 || p == 1.0 || n == 0;
        reflect = p > 0.5;
        q = reflect ? 1.0 - p : p;
        poisson = btpe = false;
        s = a = r0 = qn = 0.0;
        r = nrq = fm = m = p1 = xm = xl = xr = cc = laml = lamr = p2 = p3 = p4 = 0.0;
        if (trivial) return;
        if (dn * q < 10.0) {
            if (1.0 - q == 1.0) {
                poisson = true;
                qn = std::exp(-dn * q);
                return;
            }
            const double qq = 1.0 - q;
            s = q / qq;
            a = (dn + 1.0) * s;
            r0 = std::pow(qq, dn);
            return;
        }
        btpe = true;
        r = q;
        const double rq = 1.0 - r;
        nrq = dn * r * rq;
        fm = dn * r + r;
        m = std::floor(fm);
        p1 = std::floor(2.195 * std::sqrt(nrq) - 4.6 * rq) + 0.5;
        xm = m + 0.5;
        xl = xm - p1;
        xr = xm + p1;
        cc = 0.134 + 20.5 / (15.3 + m);
        double t = (fm - xl) / (fm - xl * r);
        laml = t * (1.0 + 0.5 * t);
        t = (xr - fm) / (xr * rq);
        lamr = t * (1.0 + 0.5 * t);
        p2 = p1 * (1.0 + 2.0 * cc);
        p3 = p2 + cc / laml;
        p4 = p3 + cc / lamr;
    }

    template <class G>
    double inversion(G& g) const noexcept {
        const double bound = std::fmin(dn, 110.0);
        for (;;) {
            double u = u53(g.next_u64());
            double x = 0.0, pr = r0;
            bool restart = false;
            while (u > pr) {
                u -= pr;
                x += 1.0;
                if (x > bound) {
                    restart = true;
                    break;
                }
                pr *= a / x - s;
            }
            if (!restart) return x;
        }
    }

    static double stirling(double v) noexcept {
        const double v2 = v * v;
        return (13860.0 - (462.0 - (132.0 - (99.0 - 140.0 / v2) / v2) / v2) / v2) / v / 166320.0;
    }

    template <class G>
    double run_btpe(G& g) const noexcept {
        const double rq = 1.0 - r;
        for (;;) {
            const double u = u53(g.next_u64()) * p4;
            double v = open_unit(g);
            double y;
            if (u <= p1) return std::floor(xm - p1 * v + u);
            if (u <= p2) {
                const double x = xl + (u - p1) / cc;
                v = v * cc + 1.0 - std::fabs(m - x + 0.5) / p1;
                if (v > 1.0) continue;
                y = std::floor(x);
            } else if (u <= p3) {
                y = std::floor(xl + std::log(v) / laml);
                if (y < 0.0) continue;
                v = v * (u - p2) * laml;
            } else {
                y = std::floor(xr - std::log(v) / lamr);
                if (y > dn) continue;
                v = v * (u - p3) * lamr;
            }
            const double k = std::fabs(y - m);
            if (k <= 20.0 || k >= nrq / 2.0 - 1.0) {
                // The density ratio f(y) / f(m), by recursion.
                const double ss = r / rq, aa = ss * (dn + 1.0);
                double f = 1.0;
                if (m < y) {
                    for (double i = m + 1.0; i <= y; i += 1.0) f *= aa / i - ss;
                } else if (m > y) {
                    for (double i = y + 1.0; i <= m; i += 1.0) f /= aa / i - ss;
                }
                if (v <= f) return y;
                continue;
            }
            // Squeeze on log f(y) / f(m), then the Stirling bound.
            const double rho = (k / nrq) * ((k * (k / 3.0 + 0.625) + 1.0 / 6.0) / nrq + 0.5);
            const double t = -k * k / (2.0 * nrq);
            const double alog = std::log(v);
            if (alog < t - rho) return y;
            if (alog > t + rho) continue;
            const double x1 = y + 1.0, f1 = m + 1.0, z = dn + 1.0 - m, w = dn - y + 1.0;
            // log(z / w) with z - w = y - m taken exactly: once n passes
            // 2^53, z and w round to the same value and the plain quotient
            // loses the whole term, which biases the counts downwards.
            const double bound = xm * std::log(f1 / x1) + (dn - m + 0.5) * std::log1p((y - m) / w) +
                                 (y - m) * std::log(w * r / (x1 * rq)) + stirling(f1) + stirling(z) +
                                 stirling(x1) + stirling(w);
            if (alog <= bound) return y;
        }
    }

    template <class G>
    double operator()(G& g) const noexcept {
        if (trivial) return p == 1.0 ? dn : 0.0;
        double kd;
        if (poisson)
            kd = static_cast<double>(poisson_knuth(g, qn));
        else if (btpe)
            kd = run_btpe(g);
        else
            kd = inversion(g);
        // Counts stay whole numbers of at most n; the reflection is exact in
        // 64-bit integers before the one rounding to float64.
        std::uint64_t k = !(kd > 0.0) ? 0 : kd >= dn ? n : static_cast<std::uint64_t>(kd);
        if (k > n) k = n;
        return static_cast<double>(reflect ? n - k : k);
    }
};

}  // namespace tessary::random
