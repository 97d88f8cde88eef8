// Logical combinations, elementwise extrema, closeness, whole-array tests and
// the NaN/infinity tests: bodies of the module functions (and of the ndarray
// methods all and any). Every one reads the real parts only.
#pragma once

#include "binding/function.hpp"
#include "core/array.hpp"

namespace tessary::logic {

// Two arrays, broadcast, into 1.0/0.0 (or, for the extrema, operand values).
NdArray logical_and(const NdArray& x1, const NdArray& x2);
NdArray logical_or(const NdArray& x1, const NdArray& x2);
NdArray logical_xor(const NdArray& x1, const NdArray& x2);
NdArray maximum(const NdArray& x1, const NdArray& x2);
NdArray minimum(const NdArray& x1, const NdArray& x2);
NdArray isclose(const NdArray& a, const NdArray& b, Opt<double> rtol, Opt<double> atol);

// Whole arrays into one answer, serially, stopping at the deciding element.
bool allclose(const NdArray& a, const NdArray& b, double rtol, double atol);
bool array_equal(const NdArray& a, const NdArray& b);
bool all(const NdArray& a);
bool any(const NdArray& a);

// One array into 1.0/0.0 of its shape, always on the calling thread.
NdArray is_nan(const NdArray& x);
NdArray is_inf(const NdArray& x);
NdArray is_finite(const NdArray& x);

}  // namespace tessary::logic
