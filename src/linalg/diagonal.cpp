// Main and offset diagonals, and their sums.
#include <algorithm>

#include "core/errors.hpp"
#include "linalg/linalg.hpp"

namespace tessary::linalg {
namespace {

// The elements of the diagonal as (first element, step between elements,
// count); nothing is read here.
struct Diagonal {
    // Left at the view's base pointer when count is 0, so it is read only when there are elements.
    const double* first;
    // Counted in elements, this is the sum of both axes' strides, so one step moves one index
    // along each axis; it may be negative.
    std::int64_t step;
    std::size_t count;
};

// Throws before reading anything when the axes repeat or fall outside the array. Only index 0 of
// every other axis is taken, so a 3-D array yields a single 1-D diagonal, not a stack of them.
Diagonal offset_diagonal(const View& v, std::int64_t offset, std::uint64_t axis1, std::uint64_t axis2) {
    const std::size_t nd = v.ndim();
    if (nd < 2) throw_value_error("diagonal requires at least 2-D array");
    if (axis1 >= nd) throw_value_error("axis1 out of bounds");
    if (axis2 >= nd) throw_value_error("axis2 out of bounds");
    if (axis1 == axis2) throw_value_error("axis1 and axis2 cannot be the same");
    const std::size_t d1 = v.dim[axis1], d2 = v.dim[axis2];
    // Shift along axis2 for offset >= 0, along axis1 below; computed without
    // negating the offset, which could be the most negative value.
    const std::uint64_t shift = offset >= 0 ? static_cast<std::uint64_t>(offset)
                                            : static_cast<std::uint64_t>(-(offset + 1)) + 1;
    std::size_t count;
    // For a 3x4 matrix, offset 2 gives min(3, 4 − 2) = 2 elements starting at column 2. Offset −1
    // gives min(3 − 1, 4) = 2 elements starting at row 1. Offset 4 gives 0.
    if (offset >= 0)
        count = shift >= d2 ? 0 : std::min<std::size_t>(d1, d2 - shift);
    else
        count = shift >= d1 ? 0 : std::min<std::size_t>(d1 - shift, d2);
    // A zero-length other axis has no element at index 0 to take.
    for (std::size_t a = 0; a < nd; ++a)
        if (v.dim[a] == 0) count = 0;
    Diagonal d{v.ptr, v.strides[axis1] + v.strides[axis2], count};
    // The start moves only when elements exist. Then shift is below that axis' length, so the
    // product stays inside the array. A huge offset with count 0 could overflow the
    // multiplication.
    if (count > 0)
        d.first += static_cast<std::int64_t>(shift) * (offset >= 0 ? v.strides[axis2] : v.strides[axis1]);
    return d;
}

}  // namespace

// Unlike ndarray_trace, the sum starts at 0.0, so a 0x0 matrix gives 0.0.
double trace(const NdArray& a) {
    const Shape& s = a.shape();
    if (s.size() != 2 || s[0] != s[1]) throw_value_error("trace requires a square matrix");
    const std::int64_t step = a.data.strides[0] + a.data.strides[1];
    double sum = 0.0;
    for (std::size_t i = 0; i < s[0]; ++i) sum = sum + a.data.ptr[static_cast<std::int64_t>(i) * step];
    return sum;
}

NdArray diagonal(const NdArray& a) {
    const Shape& s = a.shape();
    if (s.size() != 2) throw_value_error("diagonal requires a 2D array");
    // Any 2-D shape is taken: a 2x5 matrix gives its 2 elements [0][0] and [1][1].
    const std::size_t m = std::min(s[0], s[1]);
    const std::int64_t step = a.data.strides[0] + a.data.strides[1];
    NdArray r;
    r.data = Float64Array::uninit(Shape{m});
    for (std::size_t i = 0; i < m; ++i) r.data.ptr[i] = a.data.ptr[static_cast<std::int64_t>(i) * step];
    return r;
}

NdArray ndarray_diagonal(const NdArray& self, Opt<std::int64_t> offset, Opt<std::uint64_t> axis1,
                         Opt<std::uint64_t> axis2) {
    const Diagonal d =
        offset_diagonal(self.data, offset.value.value_or(0), axis1.value.value_or(0), axis2.value.value_or(1));
    NdArray r;
    r.data = Float64Array::uninit(Shape{d.count});
    for (std::size_t i = 0; i < d.count; ++i) r.data.ptr[i] = d.first[static_cast<std::int64_t>(i) * d.step];
    return r;
}

double ndarray_trace(const NdArray& self, Opt<std::int64_t> offset, Opt<std::uint64_t> axis1,
                     Opt<std::uint64_t> axis2) {
    const Diagonal d =
        offset_diagonal(self.data, offset.value.value_or(0), axis1.value.value_or(0), axis2.value.value_or(1));
    // Starting at -0.0 leaves an empty diagonal, or one made only of negative zeros, at -0.0. Any
    // other addend gives the usual sum.
    double sum = -0.0;
    for (std::size_t i = 0; i < d.count; ++i) sum = sum + d.first[static_cast<std::int64_t>(i) * d.step];
    return sum;
}

}  // namespace tessary::linalg
