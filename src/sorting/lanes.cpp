/*
 * Splits a shape around one axis into outer × n × inner lanes, resolves negative axes, and makes
 * the row-major copy whose offsets Lanes::base computes.
 */
#include "sorting/lanes.hpp"

#include "core/errors.hpp"

namespace tessary::sorting {

Lanes lanes_of(const Shape& shape, std::size_t axis) {
    Lanes l;
    l.n = shape[axis];
    // Shape (2, 3, 4) on axis 1 gives outer 2, n 3, inner 4.
    for (std::size_t a = 0; a < axis; ++a) l.outer *= shape[a];
    for (std::size_t a = axis + 1; a < shape.size(); ++a) l.inner *= shape[a];
    return l;
}

std::size_t normalize_axis(std::int64_t axis, std::size_t ndim, const char* message) {
    // Compared as unsigned after the shift, so a still-negative axis fails too.
    const std::uint64_t k = static_cast<std::uint64_t>(axis < 0 ? axis + static_cast<std::int64_t>(ndim) : axis);
    if (k >= ndim) throw_value_error(message);
    return static_cast<std::size_t>(k);
}

Buffer row_major_copy(const View& v) {
    Buffer b(v.size());
    gather_c(v, b.data());
    return b;
}

}  // namespace tessary::sorting
