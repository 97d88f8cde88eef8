// Read-only properties of ndarray, its length, and ArrayFlags.
#include <new>

#include "buffer/interface.hpp"
#include "manipulation/transpose.hpp"
#include "object/functions.hpp"

namespace tessary {
namespace {

// ---- ArrayFlags ---------------------------------------------------------------

struct FlagsObject {
    // get_flags captures both layout values when it makes the object, so a flags object keeps
    // describing the array as it was at that moment.
    PyObject_HEAD
    bool c_contiguous;
    bool f_contiguous;
    BorrowFlag borrow_flag;
};

PyTypeObject* g_flags_type = nullptr;

// Frees the object, then drops the reference each heap-type instance holds to its type.
void flags_dealloc(PyObject* self) {
    PyTypeObject* tp = Py_TYPE(self);
    tp->tp_free(self);
    Py_DECREF(tp);
}

// One reported flag: its name and where its value comes from.
struct FlagLine {
    const char* name;
    bool FlagsObject::*member;  // nullptr: a fixed value
    // Used only when `member` is null.
    bool fixed;
};

// The order here is the order of the text lines. Getters bind to entries by index, so entry 2 is
// OWNDATA, always true. WRITEBACKIFCOPY and UPDATEIFCOPY always read false.
constexpr FlagLine kFlagLines[] = {
    {"C_CONTIGUOUS", &FlagsObject::c_contiguous, false},
    {"F_CONTIGUOUS", &FlagsObject::f_contiguous, false},
    {"OWNDATA", nullptr, true},
    {"WRITEABLE", nullptr, true},
    {"ALIGNED", nullptr, true},
    {"WRITEBACKIFCOPY", nullptr, false},
    {"UPDATEIFCOPY", nullptr, false},
};

bool flag_value(const FlagsObject* f, const FlagLine& line) { return line.member ? f->*line.member : line.fixed; }

// The index is a template argument, which gives one plain getter function per table entry with no
// closure data.
template <std::size_t I>
PyObject* flag_getter(PyObject* self, void*) {
    try {
        auto* f = reinterpret_cast<FlagsObject*>(self);
        SharedBorrow borrow(f->borrow_flag);
        return PyBool_FromLong(flag_value(f, kFlagLines[I]));
    } catch (...) {
        set_python_error_from_current();
        return nullptr;
    }
}

// Both repr and str produce one line per flag with a two-space indent and no trailing newline, for
// example "  C_CONTIGUOUS : true".
PyObject* flags_text(PyObject* self) {
    try {
        auto* f = reinterpret_cast<FlagsObject*>(self);
        SharedBorrow borrow(f->borrow_flag);
        std::string s;
        for (const FlagLine& line : kFlagLines) {
            if (!s.empty()) s += "\n";
            s += "  ";
            s += line.name;
            s += " : ";
            s += flag_value(f, line) ? "true" : "false";
        }
        return to_python(s);
    } catch (...) {
        set_python_error_from_current();
        return nullptr;
    }
}

// The type is built once and cached. Instantiation from Python is refused, so only get_flags
// creates instances and sets every field.
PyTypeObject* array_flags_type() {
    if (g_flags_type) return g_flags_type;
    // Indices 0–6 must line up with kFlagLines; a new flag line needs its own entry here.
    static PyGetSetDef getset[] = {
        {kFlagLines[0].name, flag_getter<0>, nullptr, nullptr, nullptr},
        {kFlagLines[1].name, flag_getter<1>, nullptr, nullptr, nullptr},
        {kFlagLines[2].name, flag_getter<2>, nullptr, nullptr, nullptr},
        {kFlagLines[3].name, flag_getter<3>, nullptr, nullptr, nullptr},
        {kFlagLines[4].name, flag_getter<4>, nullptr, nullptr, nullptr},
        {kFlagLines[5].name, flag_getter<5>, nullptr, nullptr, nullptr},
        {kFlagLines[6].name, flag_getter<6>, nullptr, nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    static PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>("ArrayFlags - the memory-layout information of an array.")},
        {Py_tp_dealloc, reinterpret_cast<void*>(flags_dealloc)},
        {Py_tp_repr, reinterpret_cast<void*>(flags_text)},
        {Py_tp_str, reinterpret_cast<void*>(flags_text)},
        {Py_tp_getset, getset},
        {0, nullptr},
    };
    static PyType_Spec spec = {
        "builtins.ArrayFlags", sizeof(FlagsObject), 0,
        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE, slots};
    PyObject* t = PyType_FromSpec(&spec);
    if (!t) throw PythonError();
    g_flags_type = reinterpret_cast<PyTypeObject*>(t);
    return g_flags_type;
}

// ---- ndarray properties ---------------------------------------------------------

PyObject* get_shape(const NdArray& a) { return shape_to_pytuple(a.data.dim); }
std::int64_t get_ndim(const NdArray& a) { return static_cast<std::int64_t>(a.data.ndim()); }
// A rank-0 shape gives 1, and any zero axis gives 0: shape (2, 0, 3) has size 0.
std::uint64_t get_size(const NdArray& a) {
    std::uint64_t n = 1;
    for (std::size_t d : a.data.dim) n *= d;
    return n;
}
// The name depends only on whether an imaginary part exists.
PyObject* get_dtype(const NdArray& a) { return checked(PyUnicode_FromString(a.imag ? "complex128" : "float64")); }
bool get_is_complex(const NdArray& a) { return a.is_complex(); }
// The result is a clone, never a view, so writing to it does not reach the array.
NdArray get_real(const NdArray& a) {
    NdArray r;
    r.data = a.data.clone();
    return r;
}
// A real array gets zeros of its own shape, so `imag` always has the array's shape.
NdArray get_imag(const NdArray& a) {
    NdArray r;
    r.data = a.imag ? a.imag->clone() : Float64Array::filled(a.data.dim, 0.0);
    return r;
}
NdArray get_T(const NdArray& a) { return transpose_copy(a); }
// The bool fields are assigned directly. The borrow flag is placement-constructed because tp_alloc
// memory holds no live C++ object.
PyObject* get_flags(const NdArray& a) {
    PyTypeObject* tp = array_flags_type();
    PyObject* o = tp->tp_alloc(tp, 0);
    if (!o) throw PythonError();
    auto* f = reinterpret_cast<FlagsObject*>(o);
    f->c_contiguous = a.data.is_c_contiguous();
    f->f_contiguous = a.data.is_f_contiguous();
    new (&f->borrow_flag) BorrowFlag(0);
    return o;
}

// Every ndarray property reads the value under a shared borrow and converts Fn's result with
// to_python. Any C++ exception becomes the pending Python error, and nullptr is returned.
template <auto Fn>
PyObject* getter(PyObject* self, void*) {
    try {
        auto* obj = as_ndarray(self);
        SharedBorrow borrow(obj->borrow_flag);
        return to_python(Fn(obj->value));
    } catch (...) {
        set_python_error_from_current();
        return nullptr;
    }
}

}  // namespace

// Every setter is null, so each property is read-only; the ndarray type installs this table
// through Py_tp_getset.
PyGetSetDef ndarray_getset[] = {
    {"shape", getter<get_shape>, nullptr, nullptr, nullptr},
    {"__array_interface__", getter<array_interface_property>, nullptr, nullptr, nullptr},
    {"ndim", getter<get_ndim>, nullptr, nullptr, nullptr},
    {"size", getter<get_size>, nullptr, nullptr, nullptr},
    {"dtype", getter<get_dtype>, nullptr, nullptr, nullptr},
    {"flags", getter<get_flags>, nullptr, nullptr, nullptr},
    {"T", getter<get_T>, nullptr, nullptr, nullptr},
    {"real", getter<get_real>, nullptr,
     "The real part: for a complex array its real part, for a real array a copy of itself.", nullptr},
    {"is_complex", getter<get_is_complex>, nullptr,
     "Whether the array is complex, that is, has an imaginary part.", nullptr},
    {"imag", getter<get_imag>, nullptr,
     "The imaginary part: for a complex array its imaginary part, for a real array an array of zeros.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// len() gives the first axis length. A rank-0 array raises TypeError, and -1 signals the error to
// the interpreter.
Py_ssize_t ndarray_length(PyObject* self) {
    try {
        auto* obj = as_ndarray(self);
        SharedBorrow borrow(obj->borrow_flag);
        const Shape& s = obj->value.data.dim;
        if (s.empty()) throw_type_error("len() of unsized object");
        // An axis longer than Py_ssize_t can hold raises an overflow error instead of wrapping to
        // a negative length.
        if (s[0] > static_cast<std::size_t>(PY_SSIZE_T_MAX)) throw Error(ErrorKind::Overflow, "", true);
        return static_cast<Py_ssize_t>(s[0]);
    } catch (...) {
        set_python_error_from_current();
        return -1;
    }
}

}  // namespace tessary
