// The broadcasting rule shared by every two-operand elementwise operation.
#pragma once

#include <string>

#include "core/array.hpp"
#include "core/layout.hpp"

namespace tessary {

// Shapes aligned from the right, the shorter padded with leading 1s; each
// axis pair must be equal or hold a 1, and the result takes the length that
// is not 1 (so 1 against 0 gives 0). False when some pair clashes.
bool broadcast_shape(const Shape& a, const Shape& b, Shape& result);

// A broadcast result whose non-zero lengths multiply beyond the largest
// signed 64-bit count cannot be addressed with element strides, even when it
// is empty: ValueError "Broadcasting failed".
void check_broadcast_size(const Shape& result);

// "[2, 3]": a shape as messages print it.
std::string shape_text(const Shape& s);

// A view of `v` at `result` (which `v` broadcasts to): missing leading axes
// and stretched axes get stride 0. No data is copied.
View stretch_view(const View& v, const Shape& result);

// The layout class of `v` as if it had first been copied row-major and then
// stretched to `result`: the result order of broadcasts is defined on such
// copies, while the kernels read the operands in place.
LayoutClass stretched_copy_class(const Shape& shape, const Shape& result);

}  // namespace tessary
