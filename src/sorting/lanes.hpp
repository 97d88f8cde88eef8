// Lanes along one axis of a row-major copy: lane (o, i) is the n elements
// F[o*n*inner + i + j*inner], j = 0 .. n-1, numbered o*inner + i.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/array.hpp"

namespace tessary::sorting {

struct Lanes {
    std::size_t n = 0, outer = 1, inner = 1;

    std::size_t count() const noexcept { return n == 0 ? 0 : outer * inner; }
    // F-index of element 0 of lane L.
    std::size_t base(std::size_t lane) const noexcept { return (lane / inner) * n * inner + lane % inner; }
};

Lanes lanes_of(const Shape& shape, std::size_t axis);

// axis + ndim when negative; throws ValueError `message` unless the result
// lies in [0, ndim). A 0-d array therefore always fails.
std::size_t normalize_axis(std::int64_t axis, std::size_t ndim, const char* message);

inline constexpr const char* kAxisOutOfBounds = "Axis out of bounds";

// The real part in logical row-major order, in new storage.
Buffer row_major_copy(const View& v);

}  // namespace tessary::sorting
