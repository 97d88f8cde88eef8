// Bodies of the set functions: the set operations of two arrays, the
// membership test, unique values with indices, inverse and counts, and
// unique sub-arrays along an axis.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <vector>

#include "binding/function.hpp"
#include "core/array.hpp"

namespace tessary::setops {

// The sorted distinct values of v[0 .. n): ascending in total order, every
// zero stored as +0.0, values merged when they compare equal, NaNs merged
// only with NaNs of the same sign (so at most one at each end).
std::vector<double> sorted_unique_values(const double* v, std::size_t n);

// A new Python list of new ndarray objects, in order.
PyObject* arrays_to_list(std::vector<NdArray>&& arrays);

NdArray intersect1d(const NdArray& ar1, const NdArray& ar2);
NdArray union1d(const NdArray& ar1, const NdArray& ar2);
NdArray setdiff1d(const NdArray& ar1, const NdArray& ar2);
NdArray setxor1d(const NdArray& ar1, const NdArray& ar2);

NdArray isin(const NdArray& element, const NdArray& test, Opt<bool> invert);

NdArray unique(const NdArray& a);
PyObject* unique_full(const NdArray& a, Opt<bool> return_index, Opt<bool> return_inverse, Opt<bool> return_counts);
PyObject* unique_all_rs(const NdArray& x);
PyObject* unique_axis(const NdArray& a, std::int64_t axis, Opt<bool> return_index, Opt<bool> return_inverse,
                      Opt<bool> return_counts, Opt<bool> sorted);

}  // namespace tessary::setops
