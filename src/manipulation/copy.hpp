// The one copy kernel of the shape functions: every function that moves
// elements without computing them (reshape, transposes, joins, tiling,
// rolling, flipping, ...) describes its result as a strided source view and a
// strided destination view of one shape and hands both to copy_view.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/array.hpp"

namespace tessary::manip {

// Writes every element of `src` to the element of `dst` at the same logical
// position. Shapes must be equal; strides are arbitrary on both sides (a
// zero source stride repeats a value). Runs that are contiguous on both
// sides become memcpy; when the two sides are stored in different axis
// orders the copy walks cache-sized tiles so neither side is read or written
// with a large stride for long.
void copy_view(const View& src, const View& dst);

// A row-major copy of a view, whatever its layout.
Float64Array copy_c_order(const View& src);
// A copy that keeps the layout of a source stored as one block (any axis
// order); any other source is copied in row-major order.
Float64Array copy_as_is(const View& src);

// The position of one axis inside a row-major sequence: `outer` blocks of
// `n` rows of `inner` consecutive values.
struct AxisSplit {
    std::size_t outer = 1;
    std::size_t n = 1;
    std::size_t inner = 1;
};
AxisSplit split_at(const Shape& shape, std::size_t axis) noexcept;

// The view of a row-major buffer of `shape`.
View c_view(double* ptr, const Shape& shape);

// Normalises a signed axis against `ndim` (adding ndim once when negative);
// false when it stays outside [0, ndim).
bool normalise_axis(std::int64_t axis, std::size_t ndim, std::size_t& out) noexcept;

}  // namespace tessary::manip
