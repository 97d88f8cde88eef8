// Registration groups, called by the module's execution step in order.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "binding/function.hpp"

namespace tessary {

// Each adds its functions (and classes) to the module in its own order and
// throws on the first failure.
using RegisterGroup = void (*)(PyObject* module);

void register_creation_functions(PyObject* module);
void register_mathematics_functions(PyObject* module);
void register_arithmetic_functions(PyObject* module);
void register_compare_logic_functions(PyObject* module);
void register_buffer_functions(PyObject* module);
void register_format_functions(PyObject* module);
void register_manipulation_functions(PyObject* module);
void register_threadpool_functions(PyObject* module);
void register_bitwise_functions(PyObject* module);
void register_sorting_functions(PyObject* module);
void register_searching_functions(PyObject* module);
void register_multikey_functions(PyObject* module);
void register_statistics_functions(PyObject* module);
void register_linalg_functions(PyObject* module);
void register_setops_functions(PyObject* module);
void register_random_functions(PyObject* module);
void register_io_functions(PyObject* module);
void register_fft_functions(PyObject* module);
void register_poly_functions(PyObject* module);

}  // namespace tessary
