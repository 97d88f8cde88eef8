// The reduction cores shared by the module functions and the ndarray methods.
// Each core reads one real view (never a Python object, so callers may drop
// the interpreter lock around it) and returns a new row-major result. The
// order of every floating-point addition is part of the contract: results are
// reproducible bit for bit, serial or on the pool, whatever the layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/array.hpp"
#include "core/row_major.hpp"

namespace tessary::stats {

// The error texts differ from core to core; each names its own.
inline constexpr const char* kAxisOutOfBounds = "axis out of bounds";
inline constexpr const char* kInvalidAxis = "Invalid axis";
inline constexpr const char* kEmptyArray = "Empty array";

// axis + ndim once when negative; nullopt when still outside [0, ndim).
std::optional<std::size_t> normalize_axis(std::int64_t axis, std::size_t ndim) noexcept;
// The same, raising ValueError(message) when out of range.
std::size_t checked_axis(std::int64_t axis, std::size_t ndim, const char* message);

// Result shapes: whole array (0-d, or ndim ones with keepdims) and per axis
// (the axis removed, or kept with length 1).
Shape whole_shape(std::size_t ndim, bool keepdims);
Shape axis_shape(const Shape& shape, std::size_t axis, bool keepdims);

// The eight-lane sum of p[0..n): eight partial sums over full groups of
// eight, combined as ((((+0 + (p0+p4)) + (p1+p5)) + (p2+p6)) + (p3+p7)),
// then the tail added one at a time.
double eight_lane_sum(const double* p, std::size_t n) noexcept;
// The whole-array sum: eight lanes in storage order over a gap-free block,
// else row by row along the last axis.
double whole_sum(const View& v);

// A row-major shape seen around axis a (< shape.size()): `outer` blocks of
// `len` steps along the axis, each step `inner` elements long.
struct AxisSplit {
    std::size_t outer = 1;
    std::size_t len = 1;
    std::size_t inner = 1;
};
inline AxisSplit split_at_axis(const Shape& shape, std::size_t a) {
    AxisSplit s;
    for (std::size_t k = 0; k < a; ++k) s.outer *= shape[k];
    s.len = shape[a];
    for (std::size_t k = a + 1; k < shape.size(); ++k) s.inner *= shape[k];
    return s;
}

// The view with one axis removed (fixed at index `at`).
inline View drop_axis(const View& x, std::size_t axis, std::size_t at) {
    View v;
    v.ptr = x.ptr + static_cast<std::int64_t>(at) * x.strides[axis];
    v.dim = x.dim;
    v.strides = x.strides;
    v.dim.erase(axis);
    v.strides.erase(axis);
    return v;
}

// Calls merge(sub) with the sub-arrays of x at positions 0, 1, .., n-1 along
// `axis`, in that order: the walk of the reductions that fold whole
// sub-arrays into an accumulator of the reduced shape. When that shape holds
// no elements there is nothing to fold, and the walk ends at once however
// long the axis is.
template <class Merge>
void for_each_slice(const View& x, std::size_t axis, Merge&& merge) {
    View sub = drop_axis(x, axis, 0);
    if (sub.size() == 0) return;
    for (std::size_t j = 0; j < x.dim[axis]; ++j) {
        sub.ptr = x.ptr + static_cast<std::int64_t>(j) * x.strides[axis];
        merge(static_cast<const View&>(sub));
    }
}

Float64Array sum_reduce(const View& x, std::optional<std::int64_t> axis, bool keepdims);
Float64Array mean_reduce(const View& x, std::optional<std::int64_t> axis, bool keepdims);
Float64Array max_reduce(const View& x, std::optional<std::int64_t> axis, bool keepdims);
Float64Array min_reduce(const View& x, std::optional<std::int64_t> axis, bool keepdims);
Float64Array var_reduce(const View& x, std::optional<std::int64_t> axis, std::uint64_t ddof, bool keepdims,
                        bool root);
Float64Array prod_reduce(const View& x, std::optional<std::int64_t> axis, bool keepdims);
Float64Array ptp_reduce(const View& x, std::optional<std::int64_t> axis);

// acc = x where x > acc (x < acc); NaN never enters, ties keep acc.
void max_lanes_accumulate(const View& acc, const View& x);
void min_lanes_accumulate(const View& acc, const View& x);

// Flat positions in logical row-major order; ValueError "Empty array".
std::uint64_t argmax_flat(const View& x);
std::uint64_t argmin_flat(const View& x);

// The lanes of a NaN-skipping reduction.
struct AxisPlan {
    std::size_t outer_count = 1;
    std::size_t axis_len = 1;
    std::size_t inner_count = 1;
    Shape result_shape;
    std::size_t lanes() const noexcept { return outer_count * inner_count; }
    // Flat row-major position of element t of lane k.
    std::size_t position(std::size_t k, std::size_t t) const noexcept {
        const std::size_t o = k / inner_count, i = k % inner_count;
        return (o * axis_len + t) * inner_count + i;
    }
};

// ValueError "axis out of bounds" for a bad axis.
AxisPlan reduce_axis_plan(const Shape& shape, std::optional<std::int64_t> axis, bool keepdims);

Float64Array nanvar_reduce(const View& x, std::optional<std::int64_t> axis, std::uint64_t ddof, bool keepdims);

// Lane sums of nansum into out[0 .. lanes); on GLOBAL_POOL from `cheap` / 4
// lanes on. Results go straight into the result array: a separate list of
// fresh pages would cost more to touch than the sums themselves.
void nansum_lanes(const AxisPlan& plan, const double* values, double* out);
// Bin positions of every value against ascending edges into out; on
// GLOBAL_POOL from `expensive` values on.
void digitize_values(std::span<const double> values, std::span<const double> edges, double* out);

// The k x k sample covariance of the variables of x (rows when rowvar).
Float64Array cov_matrix(const View& x, bool rowvar);

}  // namespace tessary::stats
