// Python numbers as float64 operands: the conversion that the array
// operators try before they look at an operand as an array.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace tessary {

// The value of any object that the interpreter converts to float: a float,
// an int, a bool, or an object whose type has __float__ or __index__. False
// when the conversion fails; its exception is dropped, never reported (an
// int beyond the float range included).
inline bool try_float_from_object(PyObject* o, double& out) noexcept {
    if (PyFloat_CheckExact(o)) {
        out = PyFloat_AS_DOUBLE(o);
        return true;
    }
    if (PyLong_CheckExact(o)) {
        // What PyFloat_AsDouble would reach through int.__float__, without
        // the temporary float object.
        out = PyLong_AsDouble(o);
    } else {
        // A type with neither conversion fails inside PyFloat_AsDouble after
        // formatting a TypeError that would only be dropped: arrays, strings,
        // None and lists are refused here without building it.
        const PyNumberMethods* nb = Py_TYPE(o)->tp_as_number;
        if (!PyFloat_Check(o) && (!nb || (!nb->nb_float && !nb->nb_index))) return false;
        out = PyFloat_AsDouble(o);
    }
    if (out == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    return true;
}

}  // namespace tessary
