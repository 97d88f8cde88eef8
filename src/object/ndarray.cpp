// The ndarray type: slots, method table and the wrapping of results.
#include <new>
#include <span>
#include <vector>

#include "formatting/format.hpp"
#include "elementwise/logic.hpp"
#include "elementwise/operators.hpp"
#include "elementwise/richcompare.hpp"
#include "mathematics/mathematics.hpp"
#include "manipulation/register.hpp"
#include "object/functions.hpp"
#include "indexing/indexing.hpp"

namespace tessary {

PyTypeObject* g_ndarray_type = nullptr;

namespace {

// Freed array objects kept for reuse: tiny arrays are made and dropped in
// hot loops, and the object allocator costs more than their arithmetic. Only
// touched with the interpreter lock held. Sanitizer builds keep none, so
// every use after free is caught.
#ifdef TESSARY_SANITIZE
constexpr int kKeepObjects = 0;
#else
constexpr int kKeepObjects = 128;
#endif
PyObject* g_spare[kKeepObjects > 0 ? kKeepObjects : 1];
int g_spare_count = 0;

void ndarray_dealloc(PyObject* self) {
    PyTypeObject* tp = Py_TYPE(self);
    as_ndarray(self)->value.~NdArray();
    if constexpr (kKeepObjects > 0) {
        if (g_spare_count < kKeepObjects && tp == g_ndarray_type) {
            g_spare[g_spare_count++] = self;
            Py_DECREF(tp);
            return;
        }
    }
    tp->tp_free(self);
    Py_DECREF(tp);
}

PyObject* construct(PyObject* data) { return wrap_ndarray(array_from_data(data)); }

PyObject* ndarray_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return Callable<"ndarray", "__new__(data)", construct>::construct(reinterpret_cast<PyObject*>(type), args,
                                                                      kwargs);
}

// The object's own methods. Other areas contribute theirs through
// kMethodGroups below, so each area keeps its methods beside its functions.
std::span<const PyMethodDef> object_methods() {
    static const PyMethodDef table[] = {
        method<"ndarray", "copy($self)", "Return an independent copy of the array.", ndarray_copy>(),
        method<"ndarray", "tolist($self)", "Return the array as nested lists of Python numbers.",
               ndarray_tolist>(),
        method<"ndarray", "fill($self, value)", "Write one value into every element (real part only).",
               ndarray_fill>(),
        method<"ndarray", "astype($self, dtype)", "Return a copy adapted to the named element type.",
               ndarray_astype>(),
        method<"ndarray", "item($self, *args)", "Return one element as a Python number.", ndarray_item>(),
        method<"ndarray", "all($self)", "", logic::all>(),
        method<"ndarray", "any($self)", "", logic::any>(),
    };
    return table;
}

// Method groups of ndarray, in table order.
constexpr MethodGroup kMethodGroups[] = {
    object_methods,
    sorting_methods,
    indexing_methods,
    statistics_methods,
    math::ndarray_methods,
    linalg_methods,
    manipulation_methods,
};

// The type keeps a pointer to its method table for its whole life, so the
// joined table is built once and never freed.
PyMethodDef* method_table() {
    static std::vector<PyMethodDef> table = [] {
        std::vector<PyMethodDef> t;
        for (MethodGroup g : kMethodGroups) {
            std::span<const PyMethodDef> part = g();
            t.insert(t.end(), part.begin(), part.end());
        }
        t.push_back({nullptr, nullptr, 0, nullptr});
        return t;
    }();
    return table.data();
}

}  // namespace

PyTypeObject* ndarray_type() {
    if (g_ndarray_type) return g_ndarray_type;
    static PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>("ndarray(data)\n--\n\n"
                                      "A multi-dimensional array of float64 values. `data` is always the real "
                                      "part and carries the shape; a complex array also holds an imaginary part "
                                      "of the same shape.")},
        {Py_tp_new, reinterpret_cast<void*>(ndarray_new)},
        {Py_tp_dealloc, reinterpret_cast<void*>(ndarray_dealloc)},
        {Py_tp_repr, reinterpret_cast<void*>(ndarray_repr)},
        {Py_tp_str, reinterpret_cast<void*>(ndarray_str)},
        {Py_tp_iter, reinterpret_cast<void*>(ndarray_iter)},
        {Py_tp_richcompare, reinterpret_cast<void*>(ndarray_richcompare)},
        {Py_nb_add, reinterpret_cast<void*>(ndarray_add)},
        {Py_nb_subtract, reinterpret_cast<void*>(ndarray_subtract)},
        {Py_nb_multiply, reinterpret_cast<void*>(ndarray_multiply)},
        {Py_nb_true_divide, reinterpret_cast<void*>(ndarray_true_divide)},
        {Py_nb_power, reinterpret_cast<void*>(ndarray_power)},
        {Py_nb_negative, reinterpret_cast<void*>(ndarray_negative)},
        {Py_nb_absolute, reinterpret_cast<void*>(ndarray_absolute)},
        {Py_nb_float, reinterpret_cast<void*>(ndarray_to_number)},
        {Py_nb_int, reinterpret_cast<void*>(ndarray_to_number)},
        {Py_mp_length, reinterpret_cast<void*>(ndarray_length)},
        {Py_mp_subscript, reinterpret_cast<void*>(ndarray_subscript)},
        {Py_mp_ass_subscript, reinterpret_cast<void*>(ndarray_ass_subscript)},
        {Py_bf_getbuffer, reinterpret_cast<void*>(ndarray_getbuffer)},
        {Py_bf_releasebuffer, reinterpret_cast<void*>(ndarray_releasebuffer)},
        {Py_tp_getset, ndarray_getset},
        {Py_tp_methods, nullptr},
        {0, nullptr},
    };
    for (PyType_Slot& s : slots)
        if (s.slot == Py_tp_methods) s.pfunc = method_table();
    static PyType_Spec spec = {"builtins.ndarray", sizeof(NdArrayObject), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};
    PyObject* t = PyType_FromSpec(&spec);
    if (!t) throw PythonError();
    g_ndarray_type = reinterpret_cast<PyTypeObject*>(t);
    return g_ndarray_type;
}

PyObject* wrap_ndarray(NdArray&& value) {
    PyTypeObject* tp = g_ndarray_type ? g_ndarray_type : ndarray_type();
    PyObject* o;
    if (g_spare_count > 0) {
        o = PyObject_Init(g_spare[--g_spare_count], tp);  // takes a reference to the type, as tp_alloc does
    } else {
        o = tp->tp_alloc(tp, 0);
        if (!o) throw PythonError();  // `value` is released by its owner
    }
    auto* obj = as_ndarray(o);
    new (&obj->value) NdArray(std::move(value));
    new (&obj->exports) std::atomic<std::int64_t>(0);
    new (&obj->borrow_flag) BorrowFlag(0);
    return o;
}

PyObject* wrap_ndarray_pair(NdArray&& first, NdArray&& second) {
    PyRef a = PyRef::steal(wrap_ndarray(std::move(first)));
    PyRef b = PyRef::steal(wrap_ndarray(std::move(second)));
    PyObject* t = PyTuple_Pack(2, a.get(), b.get());
    if (!t) throw PythonError();
    return t;
}

}  // namespace tessary
