// The ndarray Python object: one NdArray value and its borrow flag.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <cstdint>

#include "binding/borrow.hpp"
#include "core/array.hpp"

namespace tessary {

struct NdArrayObject {
    PyObject_HEAD
    NdArray value;
    // Live buffer exports. While any is alive the storage must not move, so
    // operations that would replace it (resize in place) refuse.
    std::atomic<std::int64_t> exports;
    BorrowFlag borrow_flag;
};

extern PyTypeObject* g_ndarray_type;

// The ndarray type, created on first use. Throws PythonError on failure.
PyTypeObject* ndarray_type();

inline bool is_ndarray(PyObject* o) {
    PyTypeObject* t = g_ndarray_type ? g_ndarray_type : ndarray_type();
    return Py_TYPE(o) == t || PyType_IsSubtype(Py_TYPE(o), t);
}

inline NdArrayObject* as_ndarray(PyObject* o) { return reinterpret_cast<NdArrayObject*>(o); }

// Moves the value into a new ndarray object (new reference). Throws
// PythonError when the object cannot be made; the value is released then.
PyObject* wrap_ndarray(NdArray&& value);
// A 2-tuple of two new arrays.
PyObject* wrap_ndarray_pair(NdArray&& first, NdArray&& second);

}  // namespace tessary
