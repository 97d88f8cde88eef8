// Polynomials on coefficient arrays, highest power first. Every array
// argument is read flattened (real parts in logical row-major order) and
// every result is a new real array.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <vector>

#include "binding/function.hpp"
#include "core/array.hpp"

namespace tessary::poly {

// The flattened real part of an argument.
std::vector<double> coefficients(const NdArray& a);
// A real 1-D array of the given values.
NdArray vector_result(const double* values, std::size_t n);
inline NdArray vector_result(const std::vector<double>& v) { return vector_result(v.data(), v.size()); }

// x raised to e by binary exponentiation: r = x when e is odd, else 1.0;
// then square x and multiply r by it at every further set bit, lowest first.
// That order of multiplications is what fitting and evaluation round with.
inline double int_power(double x, std::uint64_t e) {
    double r = (e & 1) ? x : 1.0;
    e >>= 1;
    while (e != 0) {
        x = x * x;
        if (e & 1) r = r * x;
        e >>= 1;
    }
    return r;
}

NdArray polyval(const NdArray& coef, const NdArray& x);
NdArray polyder(const NdArray& coef, Opt<std::uint64_t> m);
NdArray polyint(const NdArray& coef, Opt<std::uint64_t> m, Opt<double> k);
NdArray polyroots(const NdArray& coef);
NdArray polyfit(const NdArray& x, const NdArray& y, std::uint64_t deg);
NdArray polyadd(const NdArray& a, const NdArray& b);
NdArray polysub(const NdArray& a, const NdArray& b);
NdArray polymul(const NdArray& a, const NdArray& b);
PyObject* polydiv(const NdArray& u, const NdArray& v);
NdArray poly_from_roots(const NdArray& roots);

}  // namespace tessary::poly
