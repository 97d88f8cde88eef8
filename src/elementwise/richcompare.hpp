// The comparison slot of ndarray.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace tessary {

// a OP other for the six comparison operators: against a number or another
// ndarray, always a new ndarray of 1.0/0.0; never NotImplemented.
PyObject* ndarray_richcompare(PyObject* self, PyObject* other, int op) noexcept;

}  // namespace tessary
