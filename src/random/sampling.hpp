// What the module functions, RandomState and Generator share: parameter
// checks with their messages, one-value results and the fill call.
#pragma once

#include <cstdint>

#include "core/array.hpp"
#include "random/fill.hpp"
#include "random/samplers.hpp"

namespace tessary::random {

// Raises the uniform range messages unless low < high with a finite
// difference.
UniformSampler make_uniform(double low, double high);
// Raises the variation message for an infinite or NaN scale.
void check_normal_scale(double scale);
BetaSampler make_beta(double a, double b);
GammaSampler make_gamma(double shape_param, double scale);
// m = 1 / (1 / scale); raises the lambda message.
double exponential_multiplier(double scale);

// A 0-d result.
NdArray scalar_result(double v);
// The element count of a result of `shape`, checked before anything is
// drawn (see checked_sample_count).
inline std::size_t result_count(const Shape& shape) { return checked_sample_count(shape); }
// Runs the fill without the interpreter lock.
NdArray fill_result(const Shape& shape, std::uint64_t seed, const FillSpec& spec);

// Whole numbers in [lo, hi) by widening multiplication with rejection, one
// per element in row-major order (one for the empty shape), drawn from `g`.
// The caller checked lo < hi and the count.
NdArray bounded_integers(ChaCha12& g, std::int64_t lo, std::uint64_t range, const Shape& shape);

}  // namespace tessary::random
