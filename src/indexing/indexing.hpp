// Indexing and searching: the subscript slots of ndarray, tuple keys, the
// nonzero family, where, take and put, and the positional helpers.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <span>

#include "binding/function.hpp"
#include "core/array.hpp"

namespace tessary {

// The mapping slots of ndarray.
PyObject* ndarray_subscript(PyObject* self, PyObject* key);
int ndarray_ass_subscript(PyObject* self, PyObject* key, PyObject* value);

// The ndarray methods of this area (a MethodGroup).
std::span<const PyMethodDef> indexing_methods();

// An assigned Python value as an array: a number, a complex number, an
// ndarray that can be borrowed shared (copied), or nested data.
NdArray value_to_ndarray(PyObject* value);

// Writes the first min(count, source size) elements of `src`, in row-major
// order, to dst[start], dst[start + 1], ...; the caller guarantees they fit
// in `dst_len`.
void copy_into_flat_range(double* dst, std::size_t dst_len, std::size_t start, std::size_t count,
                          const View& src);

}  // namespace tessary
