// Bodies of the module functions and methods that live in src/object.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <span>
#include <string_view>

#include "binding/function.hpp"
#include "core/array.hpp"

namespace tessary {

// Module functions.
NdArray array_from_data(PyObject* data);
PyObject* build_array(PyObject* data);

// Methods of ndarray.
PyObject* ndarray_tolist(const NdArray& self);
PyObject* ndarray_item(const NdArray& self, VarArgs args);
void ndarray_fill(NdArray& self, double value);
NdArray ndarray_astype(const NdArray& self, std::string_view dtype);
NdArray ndarray_copy(const NdArray& self);

// A group of ndarray methods contributed by one area (see kMethodGroups in
// ndarray.cpp). The span must live as long as the process.
using MethodGroup = std::span<const PyMethodDef> (*)();
std::span<const PyMethodDef> sorting_methods();
std::span<const PyMethodDef> statistics_methods();
std::span<const PyMethodDef> linalg_methods();

// Slots and properties.
PyObject* ndarray_iter(PyObject* self);
PyTypeObject* ndarray_iter_type();
int ndarray_getbuffer(PyObject* self, Py_buffer* view, int flags);
void ndarray_releasebuffer(PyObject* self, Py_buffer* view);
extern PyGetSetDef ndarray_getset[];
Py_ssize_t ndarray_length(PyObject* self);
// float(a), int(a) and complex(a): always TypeError, whatever the shape.
PyObject* ndarray_to_number(PyObject* self);

}  // namespace tessary
