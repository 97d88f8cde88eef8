// Conversion of nested Python data into arrays: `array`, the ndarray
// constructor and `build_array`.
//
// Hooks of the data (__float__, __index__, tolist) may raise; their
// exceptions never leak out: the step fails and the conversion reports its
// own TypeError. Only the recursion guard's RecursionError passes through,
// so absurdly deep data cannot exhaust the native stack.
//
// An ndarray, at the top or nested, is read directly under its shared borrow
// (a conflict raises as it does for any other function): a tolist round trip
// would lose the axes after an empty one and spend memory on the lengths of
// an array that holds no elements.
#include <cmath>
#include <cstring>

#include "binding/borrow.hpp"
#include "binding/function.hpp"
#include "binding/recursion.hpp"
#include "object/convert.hpp"
#include "object/functions.hpp"
#include "object/ndarray.hpp"

namespace tessary {
namespace {

constexpr const char* kUnsupported = "Unsupported data type";
constexpr const char* kRagged = "All sub-arrays must have the same shape";

// True when the pending exception is the recursion guard's; such errors must
// propagate instead of being swallowed as a failed step.
bool recursion_pending() { return PyErr_ExceptionMatches(PyExc_RecursionError); }

// The float conversion the data rules use. Returns false (exception cleared)
// when the object is not a number.
bool try_float(PyObject* o, double& out) {
    if (PyFloat_CheckExact(o)) {
        out = PyFloat_AS_DOUBLE(o);
        return true;
    }
    double v = PyFloat_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) {
        if (recursion_pending()) throw PythonError();
        PyErr_Clear();
        return false;
    }
    out = v;
    return true;
}

// Calls obj.tolist(); nullptr (exception discarded) when that fails.
PyRef call_tolist(PyObject* obj) {
    PyRef r = PyRef::steal(PyObject_CallMethod(obj, "tolist", nullptr));
    if (!r) {
        if (recursion_pending()) throw PythonError();
        PyErr_Clear();
    }
    return r;
}

void check_same_shape(const Shape& first, const Shape& other) {
    if (!(first == other)) throw_value_error(kRagged);
}

Shape prepend(std::size_t n, const Shape& item) {
    Shape s;
    s.reserve(item.size() + 1);
    s.push_back(n);
    for (std::size_t d : item) s.push_back(d);
    return s;
}

// A borrowed ndarray's value, held for as long as the conversion reads it.
class ArrayRead {
public:
    explicit ArrayRead(PyObject* o)
        : borrow_(as_ndarray(o)->borrow_flag), value_(as_ndarray(o)->value) {}
    const NdArray* operator->() const noexcept { return &value_; }

private:
    SharedBorrow borrow_;
    const NdArray& value_;
};

// Appends the elements of `v` in logical row-major order.
void append_elements(const View& v, std::vector<double>& out) {
    const std::size_t start = out.size();
    out.resize(start + v.size());
    if (v.size()) gather_c(v, out.data() + start);
}

// A snapshot of the items of a list or tuple (strong references), so that
// hooks that mutate the container cannot make us read past its end.
std::vector<PyRef> snapshot(PyObject* seq) {
    std::vector<PyRef> items;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
    items.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq) && i < n; ++i)
        items.push_back(PyRef::borrow(PySequence_Fast_GET_ITEM(seq, i)));
    return items;
}

}  // namespace

RealData flatten_real_data(PyObject* obj) {
    RecursionGuard depth(" while converting data to an array");
    RealData out;
    if (is_ndarray(obj)) {
        const ArrayRead a(obj);
        if (a->is_complex()) throw_type_error(kUnsupported);  // for the complex pass
        out.shape = a->shape();
        append_elements(a->data, out.values);
        return out;
    }
    double x;
    if (try_float(obj, x)) {
        out.values.push_back(x);
        return out;
    }
    if (PyList_Check(obj)) {
        const Py_ssize_t n = PyList_GET_SIZE(obj);
        if (n == 0) {
            out.shape.push_back(0);
            return out;
        }
        // Fast path: a flat list of numbers. The length is re-read at each
        // step because a hook may shrink the list while we walk it.
        out.values.reserve(static_cast<std::size_t>(n));
        bool flat = true;
        for (Py_ssize_t i = 0; i < n && i < PyList_GET_SIZE(obj); ++i) {
            PyRef item = PyRef::borrow(PyList_GET_ITEM(obj, i));
            // An array item is no number (its float conversion only raises).
            if (is_ndarray(item.get()) || !try_float(item.get(), x)) {
                flat = false;
                break;
            }
            out.values.push_back(x);
        }
        if (flat) {
            out.shape.push_back(out.values.size());
            return out;
        }
        out.values.clear();
        Shape item_shape;
        std::size_t count = 0;
        for (Py_ssize_t i = 0; i < n && i < PyList_GET_SIZE(obj); ++i) {
            PyRef item = PyRef::borrow(PyList_GET_ITEM(obj, i));
            RealData sub = flatten_real_data(item.get());
            if (count == 0)
                item_shape = sub.shape;
            else
                check_same_shape(item_shape, sub.shape);
            out.values.insert(out.values.end(), sub.values.begin(), sub.values.end());
            ++count;
        }
        out.shape = prepend(count, item_shape);
        return out;
    }
    if (!PyTuple_Check(obj)) {
        // Objects whose float conversion fails but whose index conversion
        // gives a 32-bit integer.
        long v = PyLong_AsLong(obj);
        if (v == -1 && PyErr_Occurred()) {
            if (recursion_pending()) throw PythonError();
            PyErr_Clear();
        } else if (v >= INT32_MIN && v <= INT32_MAX) {
            out.values.push_back(static_cast<double>(v));
            return out;
        }
    } else {
        throw_type_error(kUnsupported);  // tuples belong to the complex pass
    }
    PyRef listed = call_tolist(obj);
    if (!listed) throw_type_error(kUnsupported);
    return flatten_real_data(listed.get());
}

ComplexData flatten_complex_data(PyObject* obj) {
    RecursionGuard depth(" while converting data to an array");
    ComplexData out;
    if (is_ndarray(obj)) {
        const ArrayRead a(obj);
        out.shape = a->shape();
        append_elements(a->data, out.real);
        if (a->is_complex())
            append_elements(*a->imag, out.imag);
        else
            out.imag.resize(out.real.size(), 0.0);
        out.is_complex = a->is_complex();
        return out;
    }
    double x;
    if (try_float(obj, x)) {
        out.real.push_back(x);
        out.imag.push_back(0.0);
        return out;
    }
    if (PyComplex_Check(obj)) {
        out.real.push_back(PyComplex_RealAsDouble(obj));
        out.imag.push_back(PyComplex_ImagAsDouble(obj));
        out.is_complex = true;
        return out;
    }
    if (PyList_Check(obj) || PyTuple_Check(obj)) {
        PyRef fast = PyRef::borrow(obj);
        std::vector<PyRef> items = snapshot(obj);
        if (items.empty()) {
            out.shape.push_back(0);
            return out;
        }
        out.real.reserve(items.size());
        out.imag.reserve(items.size());
        Shape item_shape;
        for (std::size_t i = 0; i < items.size(); ++i) {
            ComplexData sub = flatten_complex_data(items[i].get());
            if (i == 0)
                item_shape = sub.shape;
            else
                check_same_shape(item_shape, sub.shape);
            out.real.insert(out.real.end(), sub.real.begin(), sub.real.end());
            out.imag.insert(out.imag.end(), sub.imag.begin(), sub.imag.end());
            out.is_complex |= sub.is_complex;
        }
        out.shape = prepend(items.size(), item_shape);
        return out;
    }
    PyRef listed = call_tolist(obj);
    if (!listed) throw_type_error(kUnsupported);
    return flatten_complex_data(listed.get());
}

NdArray ndarray_from_python(PyObject* obj) {
    NdArray result;
    if (is_ndarray(obj)) {
        // A copy of its own, row-major whatever the source's strides.
        const ArrayRead a(obj);
        result.data = Float64Array::c_copy_of(a->data);
        if (a->is_complex()) result.imag = Float64Array::c_copy_of(*a->imag);
        return result;
    }
    try {
        RealData r = flatten_real_data(obj);
        result.data = Float64Array::from_values(std::move(r.shape), r.values.data());
        return result;
    } catch (const Error&) {
        // Fall through to the complex pass, which starts again from scratch.
    } catch (const PythonError&) {
        if (recursion_pending()) throw;
        PyErr_Clear();
    }
    ComplexData c = flatten_complex_data(obj);
    result.data = Float64Array::from_values(c.shape, c.real.data());
    if (c.is_complex) result.imag = Float64Array::from_values(std::move(c.shape), c.imag.data());
    return result;
}

// ---- build_array -----------------------------------------------------------

namespace {

constexpr const char* kNonNumeric = "non-numeric element";

struct BuildData {
    std::vector<double> values;
    Shape shape;
    bool float_seen = false, int_seen = false, bool_seen = false;
};

// Converts a plain bool/int/float; false when `o` is none of them.
bool build_scalar(PyObject* o, BuildData& out) {
    if (PyBool_Check(o)) {
        out.values.push_back(o == Py_True ? 1.0 : 0.0);
        out.bool_seen = true;
        return true;
    }
    if (PyLong_Check(o)) {
        double v = PyFloat_AsDouble(o);
        if (v == -1.0 && PyErr_Occurred()) throw PythonError();
        out.values.push_back(v);
        out.int_seen = true;
        return true;
    }
    if (PyFloat_Check(o)) {
        out.values.push_back(PyFloat_AS_DOUBLE(o));
        out.float_seen = true;
        return true;
    }
    return false;
}

BuildData flatten_for_build_array(PyObject* obj) {
    RecursionGuard depth(" while converting data to an array");
    BuildData out;
    if (build_scalar(obj, out)) return out;
    if (is_ndarray(obj)) {
        // Floats, as its elements would be one by one: a complex element is
        // refused, and an empty array adds no kind of its own.
        const ArrayRead a(obj);
        const std::size_t n = a->data.size();
        if (a->is_complex() && n) throw_type_error(kNonNumeric);
        out.shape = a->shape();
        append_elements(a->data, out.values);
        out.float_seen = n != 0;
        return out;
    }
    if (PyList_Check(obj) || PyTuple_Check(obj)) {
        std::vector<PyRef> items = snapshot(obj);
        if (items.empty()) {
            out.shape.push_back(0);
            return out;
        }
        out.values.reserve(items.size());
        bool flat = true;
        for (const PyRef& item : items) {
            if (!build_scalar(item.get(), out)) {
                flat = false;
                break;
            }
        }
        if (flat) {
            out.shape.push_back(items.size());
            return out;
        }
        out = BuildData{};
        out.values.reserve(items.size());
        Shape item_shape;
        for (std::size_t i = 0; i < items.size(); ++i) {
            BuildData sub = flatten_for_build_array(items[i].get());
            if (i == 0)
                item_shape = sub.shape;
            else
                check_same_shape(item_shape, sub.shape);
            out.values.insert(out.values.end(), sub.values.begin(), sub.values.end());
            out.float_seen |= sub.float_seen;
            out.int_seen |= sub.int_seen;
            out.bool_seen |= sub.bool_seen;
        }
        out.shape = prepend(items.size(), item_shape);
        return out;
    }
    PyRef listed = call_tolist(obj);
    if (!listed) throw_type_error(kNonNumeric);
    return flatten_for_build_array(listed.get());
}

}  // namespace

NdArray array_from_data(PyObject* data) { return ndarray_from_python(data); }

PyObject* build_array(PyObject* data) {
    BuildData b = flatten_for_build_array(data);
    NdArray value;
    value.data = Float64Array::from_values(std::move(b.shape), b.values.data());
    long kind = b.float_seen ? 0 : (b.bool_seen && !b.int_seen ? 2 : 1);
    PyRef arr = PyRef::steal(wrap_ndarray(std::move(value)));
    PyRef code = PyRef::steal(PyLong_FromLong(kind));
    if (!code) throw PythonError();
    PyObject* t = PyTuple_Pack(2, arr.get(), code.get());
    if (!t) throw PythonError();
    return t;
}

}  // namespace tessary
