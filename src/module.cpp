// Module initialisation: multi-phase, with all work in the execution step.
#include "module.hpp"

#include "object/functions.hpp"

namespace tessary {
namespace {

// The top-level groups in registration order: the first run of 96
// functions (creation, mathematics, arithmetic, comparison and logic), the
// eleven groups, then the nine further functions (multi-key indexing and the
// Fourier transforms).
constexpr RegisterGroup kTopLevelGroups[] = {
    register_creation_functions,
    register_mathematics_functions,
    register_arithmetic_functions,
    register_compare_logic_functions,
    register_bitwise_functions,
    register_statistics_functions,
    register_sorting_functions,
    register_searching_functions,
    register_setops_functions,
    register_manipulation_functions,
    register_poly_functions,
    register_io_functions,
    register_buffer_functions,
    register_format_functions,
    register_threadpool_functions,
    register_multikey_functions,
    register_fft_functions,
};

// Groups that fill a submodule, in order.
struct Submodule {
    const char* name;
    std::span<const RegisterGroup> groups;
};

void add_class(PyObject* module, const char* name, PyTypeObject* type) {
    add_to_module(module, name, reinterpret_cast<PyObject*>(type));
}

void add_submodule(PyObject* parent, const Submodule& sub) {
    PyRef m = PyRef::steal(PyModule_New(sub.name));
    if (!m) throw PythonError();
    PyRef all = PyRef::steal(PyList_New(0));
    if (!all || PyObject_SetAttrString(m.get(), "__all__", all.get()) < 0) throw PythonError();
    for (RegisterGroup g : sub.groups) g(m.get());
    add_to_module(parent, sub.name, m.get());
}

void init_module(PyObject* module) {
    PyRef all = PyRef::steal(PyList_New(0));
    if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) throw PythonError();
    add_class(module, "ndarray", ndarray_type());
    add_class(module, "ndarray_iter", ndarray_iter_type());
    for (RegisterGroup g : kTopLevelGroups) g(module);
    static constexpr RegisterGroup kRandomGroups[] = {register_random_functions};
    add_submodule(module, {"random", kRandomGroups});
    static constexpr RegisterGroup kLinalgGroups[] = {register_linalg_functions};
    add_submodule(module, {"linalg", kLinalgGroups});
}

int exec_module(PyObject* module) {
    try {
        if (!module) throw PythonError();
        if (!PyModule_Check(module)) throw_not_instance(module, "module");
        init_module(module);
        return 0;
    } catch (...) {
        set_python_error_from_current();
        return -1;
    }
}

PyModuleDef_Slot g_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
#if PY_VERSION_HEX >= 0x030C0000
    // Our type objects are process-wide, so one interpreter only.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
#if PY_VERSION_HEX >= 0x030D0000
    // Borrow flags are updated without read-modify-write instructions, which
    // is sound only under the interpreter lock.
    {Py_mod_gil, Py_MOD_GIL_USED},
#endif
#if PY_VERSION_HEX >= 0x030F0000 && defined(Py_mod_name)
    {Py_mod_name, const_cast<char*>("tessary_native")},
    {Py_mod_doc, const_cast<char*>("")},
#endif
    {0, nullptr},
};

PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT, "tessary_native", "", 0, nullptr, g_slots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace tessary

extern "C" {

PyMODINIT_FUNC PyInit_tessary_native(void) { return PyModuleDef_Init(&tessary::g_module_def); }

#if PY_VERSION_HEX >= 0x030F0000 && defined(PyMODEXPORT_FUNC)
PyMODEXPORT_FUNC PyModExport_tessary_native(void) { return tessary::g_slots; }
#endif
}
