// Dense matrix products on the BLAS kernel, for any strides.
#pragma once

#include "core/array.hpp"

namespace tessary::linalg {

// Caps the kernel's own worker threads at four. Called once, at import.
void init_kernel_threads() noexcept;

// a (m, k) times b (k, n) as a new row-major (m, n) array. An inner length of
// 0 gives zeros. Operands whose strides the kernel cannot take directly are
// copied first; nothing else is.
Float64Array matrix_product(const View& a, const View& b);

// a (m, k) times the vector x (k) as a new (m,) array.
Float64Array matrix_vector(const View& a, const View& x);

// Sum of x[i]·y[i] over two equal-length vectors (0.0 when empty).
double vector_dot(const View& x, const View& y) noexcept;

}  // namespace tessary::linalg
