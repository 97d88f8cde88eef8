// Evenly stepped one-dimensional arrays: arange, linspace, logspace and
// geomspace. Element i is always float(i) * step + start with both
// operations rounded (no fused multiply-add), never an accumulated sum, so
// linspace(0, 1, 11)[3] is 3 * 0.1, not 0.1 + 0.1 + 0.1.
#include <cmath>

#include "creation/creation.hpp"
#include "creation/shape_arg.hpp"

namespace tessary {
namespace {

constexpr const char* kNoSamples = "Number of samples must be positive";

// ceil(q) as a count: NaN and negatives give 0 and large values saturate,
// with no undefined float-to-integer conversion on the way.
std::uint64_t saturating_count(double q) {
    const double c = std::ceil(q);
    if (!(c > 0)) return 0;
    if (c >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(c);
}

NdArray vector_of(std::uint64_t n) {
    new_array_count(std::span<const std::size_t>(&n, 1));
    NdArray r;
    r.data = Float64Array::uninit(Shape{n});
    return r;
}

}  // namespace

NdArray arange(double start, double stop, Opt<double> step_arg) {
    if (step_arg.value && *step_arg.value == 0.0) throw_value_error("Step cannot be zero");
    const double step = step_arg.value.value_or(1.0);
    // A NaN step takes the descending branch; its count is 0 either way.
    const bool ascending = step > 0;
    const double q = ascending ? (stop - start) / step : (start - stop) / (-step);
    const std::uint64_t n = saturating_count(q);
    NdArray r = vector_of(n);
    double* out = r.data.ptr;
    std::uint64_t kept = 0;
    // The count from q can be one too many after rounding
    // (arange(1, 1.3, 0.1) has q = 3.0000000000000004), so the first value
    // that is not before the stop ends the array early; a NaN value too.
    for (; kept < n; ++kept) {
        const double v = static_cast<double>(kept) * step + start;
        if (ascending ? !(stop > v) : !(v > stop)) break;
        out[kept] = v;
    }
    // Every array owns exactly its elements; an early stop drops at most a
    // few values, so the copy is rare and short.
    if (kept != n) r.data = Float64Array::from_values(Shape{kept}, out);
    return r;
}

// `num` samples: none is an error, one is `start` alone, and more are
// written by fill(out) into a fresh vector.
template <class Fill>
static NdArray samples(std::uint64_t num, double start, Fill&& fill) {
    if (num == 0) throw_value_error(kNoSamples);
    NdArray r = vector_of(num);
    if (num == 1)
        r.data.ptr[0] = start;
    else
        fill(r.data.ptr);
    return r;
}

NdArray linspace_values(std::uint64_t num, bool endpoint, double start, double stop) {
    return samples(num, start, [&](double* out) {
        const double step = (stop - start) / static_cast<double>(endpoint ? num - 1 : num);
        for (std::uint64_t i = 0; i < num; ++i) out[i] = static_cast<double>(i) * step + start;
    });
}

NdArray linspace(double start, double stop, Opt<std::uint64_t> num, Opt<bool> endpoint) {
    return linspace_values(num.value.value_or(50), endpoint.value.value_or(true), start, stop);
}

NdArray logspace(double start, double stop, std::uint64_t num, double base) {
    NdArray r = linspace_values(num, true, start, stop);
    double* p = r.data.ptr;
    for (std::uint64_t i = 0; i < num; ++i) p[i] = std::pow(base, p[i]);
    return r;
}

NdArray geomspace(double start, double stop, std::uint64_t num) {
    // Neither end is corrected: geomspace(1, 1000, 4) ends in
    // 999.9999999999998, and negative ends give NaN.
    return samples(num, start, [&](double* out) {
        const double ls = std::log(start);
        const double step = (std::log(stop) - ls) / static_cast<double>(num - 1);
        for (std::uint64_t i = 0; i < num; ++i) out[i] = std::exp(static_cast<double>(i) * step + ls);
    });
}

}  // namespace tessary
