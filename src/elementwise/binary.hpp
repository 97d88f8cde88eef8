// The two-operand elementwise engine: one template over an element rule,
// with four evaluation paths tried in order (same shape, 0-d left, 0-d
// right, general broadcast), each run serially below the `cheap` threshold
// and split across GLOBAL_POOL at or above it. Serial and parallel runs
// apply the same rule to the same pairs, so their results are bit-identical.
//
// A rule is a type with `static double apply(double a, double b)`; `a` always
// comes from the left operand.
#pragma once

#include <array>
#include <cstring>

#include "core/errors.hpp"
#include "core/layout.hpp"
#include "elementwise/broadcast.hpp"
#include "elementwise/walk.hpp"
#include "threadpool/pool.hpp"

namespace tessary {

// Inner run of a two-array traversal (left, right, out).
template <class Rule>
struct PairRun {
    void operator()(const std::array<double*, 3>& p, const std::array<std::int64_t, 3>& st,
                    std::size_t n) const {
        const double* __restrict x = p[0];
        const double* __restrict y = p[1];
        double* __restrict o = p[2];
        if (st[0] == 1 && st[1] == 1 && st[2] == 1) {
            for (std::size_t i = 0; i < n; ++i) o[i] = Rule::apply(x[i], y[i]);
        } else if (st[0] == 0 && st[1] == 1 && st[2] == 1) {
            const double s = *x;
            for (std::size_t i = 0; i < n; ++i) o[i] = Rule::apply(s, y[i]);
        } else if (st[0] == 1 && st[1] == 0 && st[2] == 1) {
            const double s = *y;
            for (std::size_t i = 0; i < n; ++i) o[i] = Rule::apply(x[i], s);
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const auto k = static_cast<std::int64_t>(i);
                o[k * st[2]] = Rule::apply(x[k * st[0]], y[k * st[1]]);
            }
        }
    }
};

// Inner run of an array-and-scalar traversal (array, out); the scalar keeps
// its side of the operation.
template <class Rule, bool ScalarLeft>
struct ScalarRun {
    double s;
    static double apply(double s, double x) {
        if constexpr (ScalarLeft)
            return Rule::apply(s, x);
        else
            return Rule::apply(x, s);
    }
    void operator()(const std::array<double*, 2>& p, const std::array<std::int64_t, 2>& st,
                    std::size_t n) const {
        const double* __restrict x = p[0];
        double* __restrict o = p[1];
        const double sc = s;
        if (st[0] == 1 && st[1] == 1) {
            for (std::size_t i = 0; i < n; ++i) o[i] = apply(sc, x[i]);
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const auto k = static_cast<std::int64_t>(i);
                o[k * st[1]] = apply(sc, x[k * st[0]]);
            }
        }
    }
};

// Runs `run` over the lockstep views on GLOBAL_POOL, halving the traversal
// into pieces (at most 1024) along the axis its preferred order dictates.
template <std::size_t N, class Run>
void parallel_lockstep(const std::array<View, N>& views, const TraversalLayout& walk_layout, Order order,
                       const Run& run) {
    const PoolHandle pool = get_global_pool();
    LockstepPiece<N> whole{views};
    split_by_halving(
        *pool, std::move(whole),
        [order](const LockstepPiece<N>& piece, LockstepPiece<N>& lo, LockstepPiece<N>& hi) {
            return cut_piece(piece, order, lo, hi);
        },
        [&](LockstepPiece<N>& piece) {
            std::array<const View*, N> vs;
            for (std::size_t k = 0; k < N; ++k) vs[k] = &piece.views[k];
            walk_lockstep<N>(vs, walk_layout, run);
        });
}

inline bool use_pool(std::size_t n) { return goes_parallel(WorkClass::cheap, n); }

// Two views of one shape into a new array allocated in `order`.
template <class Rule>
Float64Array map_pair(const View& a, const View& b, Order order) {
    const PairRun<Rule> run;
    const std::size_t n = a.size();
    if (a.ndim() <= 1 && !use_pool(n)) {
        // Rank 0 and 1 always prefer row-major; one strided run does it.
        Float64Array out = Float64Array::uninit(a.dim);
        const bool nd = a.ndim() == 1;
        run({a.ptr, b.ptr, out.ptr}, {nd ? a.strides[0] : 1, nd ? b.strides[0] : 1, 1}, n);
        return out;
    }
    Float64Array out = alloc_in_order(a.dim, order);
    TraversalLayout walk;
    walk.add(a);
    walk.add(b);
    walk.add(out);
    if (use_pool(n)) {
        parallel_lockstep<3>({a, b, out}, walk, order, run);
    } else {
        walk_lockstep<3>({&a, &b, &out}, walk, run);
    }
    return out;
}

// One array and a scalar.
template <class Rule, bool ScalarLeft>
Float64Array map_scalar(const View& x, double s) {
    const ScalarRun<Rule, ScalarLeft> run{s};
    if (use_pool(x.size())) {
        TraversalLayout layout;
        layout.add(x);
        const Order order = layout.preferred();
        Float64Array out = alloc_in_order(x.dim, order);
        layout.add(out);
        parallel_lockstep<2>({x, out}, layout, order, run);
        return out;
    }
    // Serial: a source that is one block is mapped in memory order and its
    // strides carried over; anything else is gathered row-major.
    bool block;
    double* low;
    Float64Array out = alloc_single_map(x, block, low);
    if (block) {
        std::array<double*, 2> p{low, out.buffer.data()};
        run(p, {1, 1}, x.size());
        return out;
    }
    TraversalLayout layout;
    layout.add(x);
    layout.add(out);
    walk_lockstep<2>({&x, &out}, layout, run);
    return out;
}

[[noreturn, gnu::cold, gnu::noinline]] void throw_incompatible_shapes(const Shape& a, const Shape& b);

// The whole kernel on two real parts.
template <class Rule>
Float64Array broadcast_binary(const View& a, const View& b) {
    if (a.dim == b.dim) {
        if (a.ndim() <= 1) return map_pair<Rule>(a, b, Order::C);  // rank <= 1 always prefers row-major
        TraversalLayout pref;
        pref.add(a);
        pref.add(b);
        return map_pair<Rule>(a, b, pref.preferred());
    }
    if (a.ndim() == 0) return map_scalar<Rule, true>(b, *a.ptr);
    if (b.ndim() == 0) return map_scalar<Rule, false>(a, *b.ptr);
    Shape result;
    if (!broadcast_shape(a.dim, b.dim, result)) throw_incompatible_shapes(a.dim, b.dim);
    TraversalLayout pref;
    pref.add(stretched_copy_class(a.dim, result));
    pref.add(stretched_copy_class(b.dim, result));
    return map_pair<Rule>(stretch_view(a, result), stretch_view(b, result), pref.preferred());
}

}  // namespace tessary
