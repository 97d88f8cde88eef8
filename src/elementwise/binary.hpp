// The two-operand elementwise engine: one template over an element rule,
// with four evaluation paths tried in order (same shape, 0-d left, 0-d
// right, general broadcast), each run serially below the `cheap` threshold
// and split across GLOBAL_POOL at or above it. Serial and parallel runs
// apply the same rule to the same pairs, so their results are bit-identical.
//
// A rule is a copyable type with `double apply(double a, double b) const` (a
// static member function serves as well); `a` always comes from the left
// operand. Rules with parameters (tolerances, say) carry them as data members
// and are passed to broadcast_binary as an object; stateless rules need not be.
#pragma once

#include <array>
#include <cstring>

#include "core/errors.hpp"
#include "core/layout.hpp"
#include "elementwise/broadcast.hpp"
#include "elementwise/unary.hpp"
#include "elementwise/walk.hpp"
#include "threadpool/pool.hpp"

namespace tessary {

// Inner run of a two-array traversal (left, right, out).
template <class Rule>
struct PairRun {
    Rule rule;
    void operator()(const std::array<double*, 3>& p, const std::array<std::int64_t, 3>& st,
                    std::size_t n) const {
        // A local copy keeps the rule's parameters in registers (see UnaryRun).
        const Rule r = rule;
        const double* __restrict x = p[0];
        const double* __restrict y = p[1];
        double* __restrict o = p[2];
        if (st[0] == 1 && st[1] == 1 && st[2] == 1) {
            for (std::size_t i = 0; i < n; ++i) o[i] = r.apply(x[i], y[i]);
        } else if (st[0] == 0 && st[1] == 1 && st[2] == 1) {
            const double s = *x;
            for (std::size_t i = 0; i < n; ++i) o[i] = r.apply(s, y[i]);
        } else if (st[0] == 1 && st[1] == 0 && st[2] == 1) {
            const double s = *y;
            for (std::size_t i = 0; i < n; ++i) o[i] = r.apply(x[i], s);
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const auto k = static_cast<std::int64_t>(i);
                o[k * st[2]] = r.apply(x[k * st[0]], y[k * st[1]]);
            }
        }
    }
};

// One array against a fixed value, which keeps its side of the operation:
// a one-array map of the array.
template <class Rule, bool ScalarLeft>
struct BoundScalar {
    Rule rule;
    double s;
    double apply(double x) const {
        if constexpr (ScalarLeft)
            return rule.apply(s, x);
        else
            return rule.apply(x, s);
    }
};

inline bool use_pool(std::size_t n) { return goes_parallel(WorkClass::cheap, n); }

// Two views of one shape into a new array allocated in `order`.
template <class Rule>
Float64Array map_pair(const View& a, const View& b, Order order, const Rule& rule) {
    const PairRun<Rule> run{rule};
    const std::size_t n = a.size();
    const bool parallel = use_pool(n);
    // One result variable on every path, so it is built in place and never
    // moved: a move right after the strides were written stalls the copy.
    Float64Array out = alloc_in_order(a.dim, order);
    if (a.ndim() <= 1 && !parallel) {
        // Rank 0 and 1 always prefer row-major; one strided run does it.
        const bool nd = a.ndim() == 1;
        run({a.ptr, b.ptr, out.ptr}, {nd ? a.strides[0] : 1, nd ? b.strides[0] : 1, 1}, n);
        return out;
    }
    TraversalLayout walk;
    walk.add(a);
    walk.add(b);
    walk.add(out);
    if (parallel) {
        parallel_lockstep<3>({a, b, out}, walk, order, run);
    } else {
        walk_lockstep<3>({&a, &b, &out}, walk, run);
    }
    return out;
}

// One array and a scalar: on the pool in the array's preferred order,
// serially in the layout of a single-array map.
template <class Rule, bool ScalarLeft>
Float64Array map_scalar(const View& x, double s, const Rule& rule) {
    return unary_map(x, BoundScalar<Rule, ScalarLeft>{rule, s}, WorkClass::cheap);
}

[[noreturn, gnu::cold, gnu::noinline]] void throw_incompatible_shapes(const Shape& a, const Shape& b);

// The whole kernel on two real parts.
template <class Rule>
Float64Array broadcast_binary(const View& a, const View& b, const Rule& rule = Rule{}) {
    if (a.dim == b.dim) {
        if (a.ndim() <= 1) return map_pair(a, b, Order::C, rule);  // rank <= 1 always prefers row-major
        TraversalLayout pref;
        pref.add(a);
        pref.add(b);
        return map_pair(a, b, pref.preferred(), rule);
    }
    if (a.ndim() == 0) return map_scalar<Rule, true>(b, *a.ptr, rule);
    if (b.ndim() == 0) return map_scalar<Rule, false>(a, *b.ptr, rule);
    Shape result;
    if (!broadcast_shape(a.dim, b.dim, result)) throw_incompatible_shapes(a.dim, b.dim);
    check_broadcast_size(result);
    TraversalLayout pref;
    pref.add(stretched_copy_class(a.dim, result));
    pref.add(stretched_copy_class(b.dim, result));
    return map_pair(stretch_view(a, result), stretch_view(b, result), pref.preferred(), rule);
}

// A module function of the family: the real parts of both operands through
// the kernel; the result is real.
template <class Rule>
NdArray real_binary_with(const NdArray& x1, const NdArray& x2, const Rule& rule) {
    NdArray r;
    r.data = broadcast_binary(x1.data, x2.data, rule);
    return r;
}

// The same for a rule without state: usable directly as a function body.
template <class Rule>
NdArray real_binary(const NdArray& x1, const NdArray& x2) {
    return real_binary_with(x1, x2, Rule{});
}

}  // namespace tessary
