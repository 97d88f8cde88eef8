// Bodies of the mathematics functions and methods: the one-array maps, the
// complex element map, and the specials of one or two arrays.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "binding/function.hpp"
#include "core/array.hpp"

namespace tessary::math {

// Maps whose values come from the vector maths library (real input) or the
// complex element map (complex input, where the function has one).
NdArray sin(const NdArray& x);
NdArray cos(const NdArray& x);
NdArray tan(const NdArray& x);
NdArray exp(const NdArray& x);
NdArray log(const NdArray& x);
NdArray log10(const NdArray& x);
NdArray log2(const NdArray& x);
NdArray sqrt(const NdArray& x);
NdArray sinh(const NdArray& x);
NdArray cosh(const NdArray& x);
NdArray tanh(const NdArray& x);
NdArray asin(const NdArray& x);
NdArray acos(const NdArray& x);
NdArray atan(const NdArray& x);
NdArray abs(const NdArray& x);
NdArray log1p(const NdArray& x);
NdArray acosh(const NdArray& x);
NdArray asinh(const NdArray& x);
NdArray atanh(const NdArray& x);
NdArray expm1(const NdArray& x);
NdArray cbrt(const NdArray& x);
NdArray sign(const NdArray& x);
NdArray floor(const NdArray& x);
NdArray ceil(const NdArray& x);
NdArray trunc(const NdArray& x);
NdArray fix(const NdArray& x);
NdArray square(const NdArray& x);
NdArray reciprocal(const NdArray& x);
NdArray deg2rad(const NdArray& x);
NdArray rad2deg(const NdArray& x);

// Serial specials.
NdArray clip(const NdArray& a, double a_min, double a_max);
NdArray conj(const NdArray& a);
NdArray signbit(const NdArray& x);
NdArray rint(const NdArray& x);
NdArray spacing(const NdArray& x);
NdArray sinc(const NdArray& x);
PyObject* frexp(const NdArray& x);
NdArray round(const NdArray& x, std::optional<std::int32_t> ndigits);
NdArray i0(const NdArray& x);

// Functions of sequences.
NdArray interp(const NdArray& x, const NdArray& xp, const NdArray& fp, std::optional<double> left,
               std::optional<double> right);
NdArray convolve(const NdArray& a, const NdArray& v, Opt<std::string_view> mode);
NdArray correlate(const NdArray& a, const NdArray& v, Opt<std::string_view> mode);
NdArray unwrap(const NdArray& p, std::optional<double> discont, Opt<std::int64_t> axis, Opt<double> period);
NdArray cross(const NdArray& a, const NdArray& b);
PyObject* base_repr(std::int64_t number, Opt<std::uint32_t> base, Opt<std::uint64_t> padding);

// The ndarray methods of the area.
std::span<const PyMethodDef> ndarray_methods();

}  // namespace tessary::math
