// The number slots of ndarray.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace tessary {

// + - * / with the operands in expression order, serving both the forward
// and the reflected form; NotImplemented when neither operand is an array
// that can be borrowed.
PyObject* ndarray_add(PyObject* left, PyObject* right) noexcept;
PyObject* ndarray_subtract(PyObject* left, PyObject* right) noexcept;
PyObject* ndarray_multiply(PyObject* left, PyObject* right) noexcept;
PyObject* ndarray_true_divide(PyObject* left, PyObject* right) noexcept;
// base ** exponent (pow(base, exponent, modulo) ignores modulo).
PyObject* ndarray_power(PyObject* base, PyObject* exponent, PyObject* modulo) noexcept;
PyObject* ndarray_negative(PyObject* self) noexcept;
PyObject* ndarray_absolute(PyObject* self) noexcept;

}  // namespace tessary
