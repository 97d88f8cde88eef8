// The shape-manipulation group and its ndarray methods, for the module's
// registration lists.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <span>

namespace tessary {

void register_manipulation_functions(PyObject* module);
std::span<const PyMethodDef> manipulation_methods();

}  // namespace tessary
