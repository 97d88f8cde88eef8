// The per-call floor for bench/run.py: a module with one fast-call function
// that does nothing, called from Python exactly as tessary_native.add is.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

static PyObject* empty(PyObject*, PyObject* const*, Py_ssize_t) { Py_RETURN_NONE; }

static PyMethodDef methods[] = {
    {"empty", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(empty)), METH_FASTCALL, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

static PyModuleDef module = {PyModuleDef_HEAD_INIT, "bench_empty", nullptr, -1, methods};

PyMODINIT_FUNC PyInit_bench_empty() { return PyModule_Create(&module); }
