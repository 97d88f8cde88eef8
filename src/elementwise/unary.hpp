// The one-array map: a rule applied to every element of one real view into a
// new array of its shape. The scalar paths of the two-operand engine, the
// NaN/infinity tests and the one-argument mathematics all run through it.
//
// A rule is a copyable type with `double apply(double x) const` (a static
// member function serves as well); rules with parameters carry them as data
// members. A rule may also offer `batch(const double* in, double* out, n)`
// (same values as apply, element by element): unit-stride runs then go to it
// whole, and strided runs are gathered into a small buffer and handed to it
// in pieces, so vector routines see every element.
//
// Memory order: a serial map of a source that is one gap-free block keeps the
// source's strides (signs included) and writes the new block in address order,
// position k from position k; any other source gives a row-major result. A
// parallel map allocates in the order the source prefers. Values never depend
// on the order, only the strides that the buffer export shows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/array.hpp"
#include "core/layout.hpp"
#include "elementwise/walk.hpp"
#include "threadpool/pool.hpp"

namespace tessary {

template <class Rule>
concept BatchRule = requires(const Rule& r, const double* in, double* out, std::size_t n) {
    r.batch(in, out, n);
};

// Inner run of a one-array traversal (in, out).
template <class Rule>
struct UnaryRun {
    Rule rule;
    void operator()(const std::array<double*, 2>& p, const std::array<std::int64_t, 2>& st,
                    std::size_t n) const {
        if constexpr (BatchRule<Rule>) {
            run_batches(p, st, n);
            return;
        }
        // A local copy: the parameters stay in registers although the output
        // pointer could, as far as the compiler knows, alias this object.
        const Rule r = rule;
        const double* __restrict x = p[0];
        double* __restrict o = p[1];
        if (st[0] == 1 && st[1] == 1) {
            for (std::size_t i = 0; i < n; ++i) o[i] = r.apply(x[i]);
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const auto k = static_cast<std::int64_t>(i);
                o[k * st[1]] = r.apply(x[k * st[0]]);
            }
        }
    }

    void run_batches(const std::array<double*, 2>& p, const std::array<std::int64_t, 2>& st,
                     std::size_t n) const {
        if (st[0] == 1 && st[1] == 1) {
            rule.batch(p[0], p[1], n);
            return;
        }
        constexpr std::size_t kPiece = 256;
        double in[kPiece], out[kPiece];
        for (std::size_t i = 0; i < n; i += kPiece) {
            const std::size_t m = n - i < kPiece ? n - i : kPiece;
            const double* x = p[0] + static_cast<std::int64_t>(i) * st[0];
            double* o = p[1] + static_cast<std::int64_t>(i) * st[1];
            for (std::size_t k = 0; k < m; ++k) in[k] = x[static_cast<std::int64_t>(k) * st[0]];
            rule.batch(in, out, m);
            for (std::size_t k = 0; k < m; ++k) o[static_cast<std::int64_t>(k) * st[1]] = out[k];
        }
    }
};

// Maps `x` through `rule`, on GLOBAL_POOL when `parallel` (a decision the
// caller made from its threshold) and on the calling thread otherwise.
template <class Rule>
Float64Array unary_map_decided(const View& x, const Rule& rule, bool parallel) {
    const UnaryRun<Rule> run{rule};
    if (parallel) {
        TraversalLayout layout;
        layout.add(x);
        const Order order = layout.preferred();
        Float64Array out = alloc_in_order(x.dim, order);
        layout.add(out);
        parallel_lockstep<2>({x, out}, layout, order, run);
        return out;
    }
    bool block;
    double* low;
    Float64Array out = alloc_single_map(x, block, low);
    if (block) {
        run({low, out.buffer.data()}, {1, 1}, x.size());
        return out;
    }
    TraversalLayout layout;
    layout.add(x);
    layout.add(out);
    walk_lockstep<2>({&x, &out}, layout, run);
    return out;
}

// Maps `x` through `rule`. `parallel_class` names the threshold that sends
// large sources to GLOBAL_POOL; maps that always run on the calling thread
// pass std::nullopt and never read a threshold.
template <class Rule>
Float64Array unary_map(const View& x, const Rule& rule, std::optional<WorkClass> parallel_class) {
    return unary_map_decided(x, rule, parallel_class && goes_parallel(*parallel_class, x.size()));
}

}  // namespace tessary
