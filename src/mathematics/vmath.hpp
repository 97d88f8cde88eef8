// Transcendental element rules on the vector maths library: accurate to one
// unit in the last place, with the C library's special values, and the same
// bits for a value wherever it stands in an array and whichever thread maps
// it. One vector width is chosen per process from the processor.
#pragma once

#include <cstddef>

#include "mathematics/vmath_kernels.hpp"

namespace tessary::vm {

// The table of the width chosen for this process.
const BatchFn* active_table() noexcept;

inline BatchFn batch_of(Fn f) noexcept { return active_table()[static_cast<std::size_t>(f)]; }

// One value through the same routine as a whole batch.
inline double scalar(Fn f, double x) noexcept {
    double r;
    batch_of(f)(&x, &r, 1);
    return r;
}

// A rule for the one-array map with a batch form: contiguous runs are handed
// over whole, strided runs gathered into a small buffer first.
template <Fn F>
struct VectorRule {
    static double apply(double x) { return scalar(F, x); }
    static void batch(const double* in, double* out, std::size_t n) { batch_of(F)(in, out, n); }
};

}  // namespace tessary::vm
