// Kernels shared by the reduction cores: the eight-lane sum, and the walk of
// independent lanes of a row-major copy, serially or split over a pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "threadpool/pool.hpp"

namespace tessary::stats {

using v2d = double __attribute__((vector_size(16)));

inline v2d load2(const double* p) noexcept {
    v2d v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Eight partial sums held as four two-wide vectors: (p0, p1), (p2, p3),
// (p4, p5), (p6, p7). Each lane adds its own elements in order, exactly as
// eight scalar sums would, so vectorising reassociates nothing. `f` maps an
// element (a scalar or a two-wide vector) before it is added.
template <class F>
double eight_lane(const double* p, std::size_t n, F f) noexcept {
    const std::size_t m = n - n % 8;
    v2d a0 = {0.0, 0.0}, a1 = a0, a2 = a0, a3 = a0;
    for (std::size_t k = 0; k < m; k += 8) {
        a0 += f(load2(p + k));
        a1 += f(load2(p + k + 2));
        a2 += f(load2(p + k + 4));
        a3 += f(load2(p + k + 6));
    }
    double t = 0.0 + (a0[0] + a2[0]);
    t = t + (a0[1] + a2[1]);
    t = t + (a1[0] + a3[0]);
    t = t + (a1[1] + a3[1]);
    for (std::size_t k = m; k < n; ++k) t = t + f(p[k]);
    return t;
}

struct Identity {
    template <class T>
    T operator()(T x) const noexcept {
        return x;
    }
};

// The lanes of an axis of a row-major buffer: lane k = o * inner + i holds
// the n values at (o * n + j) * inner + i, j = 0 .. n-1. Each lane starts at
// init(k) in out[k], takes step(acc, value, k) for every value in order, and
// ends as finish(acc, k). Consecutive lanes of one o are walked together,
// row by row, which reads memory in order without changing any lane's
// arithmetic. On the pool the lane range is halved adaptively; each lane is
// still done by one thread in order, so the bits never depend on the split.
template <class Init, class Step, class Finish>
void lanes_range(const double* values, std::size_t n, std::size_t inner, double* out, std::size_t lo,
                 std::size_t hi, const Init& init, const Step& step, const Finish& finish) {
    if (inner == 1) {
        // Lanes are rows: each one is a contiguous run.
        for (std::size_t k = lo; k < hi; ++k) {
            const double* row = values + k * n;
            double acc = init(k);
            for (std::size_t j = 0; j < n; ++j) acc = step(acc, row[j], k);
            out[k] = finish(acc, k);
        }
        return;
    }
    std::size_t k = lo;
    while (k < hi) {
        const std::size_t o = k / inner, i0 = k % inner;
        const std::size_t i1 = (hi - o * inner) < inner ? hi - o * inner : inner;
        double* acc = out + o * inner;
        for (std::size_t i = i0; i < i1; ++i) acc[i] = init(o * inner + i);
        for (std::size_t j = 0; j < n; ++j) {
            const double* row = values + (o * n + j) * inner;
            for (std::size_t i = i0; i < i1; ++i) acc[i] = step(acc[i], row[i], o * inner + i);
        }
        for (std::size_t i = i0; i < i1; ++i) acc[i] = finish(acc[i], o * inner + i);
        k = o * inner + i1;
    }
}

struct LaneRange {
    std::size_t lo = 0, hi = 0;
};

template <class Init, class Step, class Finish>
void lanes_apply(bool parallel, const double* values, std::size_t outer, std::size_t n, std::size_t inner,
                 double* out, const Init& init, const Step& step, const Finish& finish) {
    const std::size_t lanes = outer * inner;
    if (lanes == 0) return;
    if (!parallel) {
        lanes_range(values, n, inner, out, 0, lanes, init, step, finish);
        return;
    }
    // A piece keeps enough work to pay for its hand-over, and enough
    // neighbouring lanes that each row it visits is read as a run of whole
    // cache lines rather than a few scattered elements.
    const std::size_t by_work = (std::size_t(1) << 14) / (n > 0 ? n : 1) + 1;
    const std::size_t by_run = inner < 512 ? inner : 512;
    const std::size_t grain = by_work > by_run ? by_work : by_run;
    const PoolHandle pool = get_global_pool();
    split_by_halving(
        *pool, LaneRange{0, lanes},
        [grain](const LaneRange& r, LaneRange& a, LaneRange& b) {
            if (r.hi - r.lo < 2 * grain) return false;
            const std::size_t mid = r.lo + (r.hi - r.lo) / 2;
            a = {r.lo, mid};
            b = {mid, r.hi};
            return true;
        },
        [&](LaneRange& r) { lanes_range(values, n, inner, out, r.lo, r.hi, init, step, finish); });
}

}  // namespace tessary::stats
