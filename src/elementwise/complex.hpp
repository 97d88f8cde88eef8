// Complex arithmetic on (real, imaginary) pairs with broadcasting.
#pragma once

#include <cstdint>

#include "core/array.hpp"

namespace tessary {

enum class ArithOp : std::uint8_t { Add = 0, Subtract = 1, Multiply = 2, Divide = 3 };

// Elementwise left OP right of two complex operands given as part views (an
// absent imaginary part is read as zeros). Always serial. Throws ValueError
// "operands could not be broadcast together with shapes ..." for shapes that
// do not broadcast.
NdArray complex_broadcast_binary(const View& left_re, const View* left_im, const View& right_re,
                                 const View* right_im, ArithOp op);

// The complex path of add, subtract, multiply and divide.
NdArray complex_binary_op(const NdArray& x1, const NdArray& x2, ArithOp op);

// (a + bi) / (c + di), scaled so that extreme divisors or dividends neither
// overflow nor underflow; ordinary values give exactly the textbook formula.
void complex_divide(double a, double b, double c, double d, double& re, double& im);

}  // namespace tessary
