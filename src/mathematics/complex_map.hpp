// The complex element map: every (re, im) element of an array through one
// complex element function, serially on the calling thread.
#pragma once

#include "core/array.hpp"

namespace tessary::math {

struct Complex {
    double re, im;
};
using ComplexElementFn = Complex (*)(double re, double im);

// The element functions of the seven functions with a complex path.
Complex complex_sin(double re, double im);
Complex complex_cos(double re, double im);
Complex complex_tan(double re, double im);
Complex complex_exp(double re, double im);
Complex complex_log(double re, double im);
Complex complex_log10(double re, double im);
Complex complex_sqrt(double re, double im);
Complex complex_sinh(double re, double im);
Complex complex_cosh(double re, double im);
Complex complex_tanh(double re, double im);

// A complex result of x's shape (imaginary part always present). Releases
// the interpreter lock around the element loop.
NdArray complex_unary_map(const NdArray& x, ComplexElementFn f);

// |re + i im| of every element as a real array, serially, lock released.
NdArray magnitude_map(const NdArray& x);

}  // namespace tessary::math
