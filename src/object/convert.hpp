// Python data in and out of arrays.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <vector>

#include "core/array.hpp"

namespace tessary {

struct RealData {
    std::vector<double> values;
    Shape shape;
};

struct ComplexData {
    std::vector<double> real;
    std::vector<double> imag;
    Shape shape;
    bool is_complex = false;
};

// Real-only pass: numbers, lists, objects with tolist(). Throws on failure.
RealData flatten_real_data(PyObject* obj);
// Pass that also takes complex numbers and tuples.
ComplexData flatten_complex_data(PyObject* obj);
// The real pass, then the complex pass when it fails.
NdArray ndarray_from_python(PyObject* obj);

// Nested lists of floats (or complex numbers); a scalar for a 0-d view.
PyObject* real_to_pylist(const View& v);
PyObject* complex_to_pylist(const View& re, const View& im);

}  // namespace tessary
