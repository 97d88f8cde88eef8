// Text forms of arrays as Python sees them: the repr and str slots of
// ndarray and the formatting functions of the module.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace tessary {

PyObject* ndarray_repr(PyObject* self);
PyObject* ndarray_str(PyObject* self);

}  // namespace tessary
