// The one-array map: a rule applied to every element of one real view into a
// new array of its shape. The scalar paths of the two-operand engine, the
// NaN/infinity tests and the one-argument mathematics all run through it.
//
// A rule is a copyable type with `double apply(double x) const` (a static
// member function serves as well); rules with parameters carry them as data
// members.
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

// Inner run of a one-array traversal (in, out).
template <class Rule>
struct UnaryRun {
    Rule rule;
    void operator()(const std::array<double*, 2>& p, const std::array<std::int64_t, 2>& st,
                    std::size_t n) const {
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
};

// Maps `x` through `rule`. `parallel_class` names the threshold that sends
// large sources to GLOBAL_POOL; maps that always run on the calling thread
// pass std::nullopt and never read a threshold.
template <class Rule>
Float64Array unary_map(const View& x, const Rule& rule, std::optional<WorkClass> parallel_class) {
    const UnaryRun<Rule> run{rule};
    if (parallel_class && goes_parallel(*parallel_class, x.size())) {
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

}  // namespace tessary
