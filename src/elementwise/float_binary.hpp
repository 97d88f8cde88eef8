// Bodies of the two-argument floating-point functions and the Heaviside
// step. The module lists them among the mathematics functions, so the
// mathematics run registers them at their places.
#pragma once

#include "core/array.hpp"

namespace tessary::fbin {

NdArray fmax(const NdArray& x1, const NdArray& x2);
NdArray fmin(const NdArray& x1, const NdArray& x2);
NdArray hypot(const NdArray& x1, const NdArray& x2);
NdArray nextafter(const NdArray& x1, const NdArray& x2);
NdArray arctan2(const NdArray& y, const NdArray& x);
NdArray copysign(const NdArray& x1, const NdArray& x2);
NdArray ldexp(const NdArray& x1, const NdArray& x2);
NdArray heaviside(const NdArray& x, double h0);

}  // namespace tessary::fbin
