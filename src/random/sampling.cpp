// Parameter checks and result building shared by every sampling entry.
#include "random/sampling.hpp"

#include <cmath>
#include <cstring>

#include "binding/gil.hpp"
#include "core/errors.hpp"

namespace tessary::random {

UniformSampler make_uniform(double low, double high) {
    // The negated test also rejects NaN in either bound, and low == high: uniform(1, 1) fails
    // here.
    if (!(low < high)) throw_value_error("low > high (or equal if exclusive) in uniform distribution");
    // Finite bounds can still overflow the difference: low = -1e308, high = 1e308 gives an
    // infinite high - low.
    if (!std::isfinite(high - low)) throw_value_error("Non-finite range in uniform distribution");
    return UniformSampler(low, high);
}

void check_normal_scale(double scale) {
    // Only finiteness is checked here, so a negative scale passes.
    if (!std::isfinite(scale)) throw_value_error("variation parameter is non-finite in (log)normal distribution");
}

BetaSampler make_beta(double a, double b) {
    // The negated test rejects zero, negatives and NaN alike.
    if (!(a > 0.0)) throw_value_error("alpha is not positive in beta distribution");
    if (!(b > 0.0)) throw_value_error("beta is not positive in beta distribution");
    return BetaSampler(a, b);
}

GammaSampler make_gamma(double shape_param, double scale) {
    if (!(shape_param > 0.0)) throw_value_error("shape is not positive in gamma distribution");
    if (!(scale > 0.0)) throw_value_error("scale is not positive in gamma distribution");
    return GammaSampler(shape_param, scale);
}

double exponential_multiplier(double scale) {
    // Traced: scale = 0 gives lambda = +inf and a multiplier of 0; scale = +inf gives lambda = +0,
    // which passes; scale = -0.0 gives lambda = -inf, whose sign bit raises.
    const double lambda = 1.0 / scale;
    if (std::isnan(lambda) || std::signbit(lambda))
        throw_value_error("lambda is negative (including -0.0) or NaN in exponential distribution");
    return 1.0 / lambda;
}

NdArray scalar_result(double v) {
    NdArray r;
    r.data = Float64Array::scalar(v);
    return r;
}

NdArray fill_result(const Shape& shape, std::uint64_t seed, const FillSpec& spec) {
    NdArray r;
    // The lock comes back when nogil goes out of scope, before r is returned, so fill must not
    // touch Python objects.
    ReleaseGil nogil;
    r.data = fill(shape, seed, spec);
    return r;
}

NdArray bounded_integers(ChaCha12& g, std::int64_t lo, std::uint64_t range, const Shape& shape) {
    NdArray r;
    r.data = Float64Array::uninit(shape);
    // An empty shape is a 0-d result holding one value; a zero dimension gives zero elements and
    // no draws.
    const std::size_t n = shape.empty() ? 1 : r.data.buffer.size();
    double* out = r.data.ptr;
    const Bounded64 bound(range);
    for (std::size_t i = 0; i < n; ++i) {
        // Two's-complement addition: lo + offset is in range by construction.
        const std::uint64_t v = static_cast<std::uint64_t>(lo) + bound(g);
        // Example: lo = -5 and an offset of 3 wrap to 2^64 - 2, which reads back as -2. Magnitudes
        // beyond 2^53 round in the double.
        out[i] = static_cast<double>(static_cast<std::int64_t>(v));
    }
    return r;
}

}  // namespace tessary::random
