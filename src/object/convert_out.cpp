// Array contents back to Python values: tolist and item, and the refusal of
// float(), int() and complex().
#include "binding/function.hpp"
#include "object/convert.hpp"
#include "object/functions.hpp"

namespace tessary {
namespace {

PyObject* complex_value(double re, double im) { return checked(PyComplex_FromDoubles(re, im)); }

PyObject* new_list(std::size_t n) { return checked(PyList_New(static_cast<Py_ssize_t>(n))); }

// Fills `list` (of length n) with the values of one row of elements.
template <class Elem>
void fill_row(PyObject* list, std::size_t n, const double* re, std::int64_t re_step, const double* im,
              std::int64_t im_step, Elem& elem) {
    for (std::size_t j = 0; j < n; ++j) {
        const auto k = static_cast<std::int64_t>(j);
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(j), elem(re + k * re_step, im ? im + k * im_step : nullptr));
    }
}

// The nested lists are built with an explicit stack of positions, not by
// recursing once per axis: any rank a caller can build must convert without
// exhausting the native stack (a thread may have a small one), and the walk
// keeps one position and one pair of element addresses per axis instead of
// a copy of the sub-view's shape at every level, so its memory stays linear
// in the rank.
template <class Elem>
PyObject* to_pylist(const View& re, const View* im, Elem&& elem) {
    const std::size_t nd = re.ndim();
    if (nd == 0) return elem(re.ptr, im ? im->ptr : nullptr);
    const std::size_t last = nd - 1;
    // A zero-size array can still ask for 2^62 empty lists: count the list
    // entries first so that a result which cannot exist fails at once.
    std::size_t entries = 0, lists = 1;
    for (std::size_t a = 0; a < nd; ++a) {
        if (__builtin_mul_overflow(lists, re.dim[a], &lists) || __builtin_add_overflow(entries, lists, &entries) ||
            entries > static_cast<std::size_t>(PY_SSIZE_T_MAX) / sizeof(PyObject*))
            throw_memory_error();
    }
    const std::int64_t re_step = re.strides[last];
    const std::int64_t im_step = im ? im->strides[last] : 0;
    PyRef top = PyRef::steal(new_list(re.dim[0]));
    if (nd == 1) {
        fill_row(top.get(), re.dim[0], re.ptr, re_step, im ? im->ptr : nullptr, im_step, elem);
        return top.release();
    }
    // One entry per axis above the last: the list of that level (owned by
    // its parent list, or by `top`), the next index to fill, and the first
    // elements of the sub-array it holds. A list with unfilled entries is
    // safe to release if a later step fails.
    struct Level {
        PyObject* list;
        std::size_t next;
        const double* re;
        const double* im;
    };
    std::vector<Level> stack;
    stack.reserve(last);
    stack.push_back({top.get(), 0, re.ptr, im ? im->ptr : nullptr});
    while (!stack.empty()) {
        const std::size_t axis = stack.size() - 1;
        Level& level = stack.back();
        if (level.next == re.dim[axis]) {
            stack.pop_back();
            continue;
        }
        const auto i = static_cast<std::int64_t>(level.next++);
        const double* sub_re = level.re + i * re.strides[axis];
        const double* sub_im = im ? level.im + i * im->strides[axis] : nullptr;
        PyObject* child = new_list(re.dim[axis + 1]);
        PyList_SET_ITEM(level.list, static_cast<Py_ssize_t>(i), child);
        if (axis + 1 == last)
            fill_row(child, re.dim[last], sub_re, re_step, sub_im, im_step, elem);
        else
            stack.push_back({child, 0, sub_re, sub_im});  // `level` is not used past this point
    }
    return top.release();
}

}  // namespace

PyObject* real_to_pylist(const View& v) {
    return to_pylist(v, nullptr, [](const double* p, const double*) { return checked(PyFloat_FromDouble(*p)); });
}

PyObject* complex_to_pylist(const View& re, const View& im) {
    return to_pylist(re, &im, [](const double* p, const double* q) { return complex_value(*p, *q); });
}

PyObject* ndarray_tolist(const NdArray& self) {
    if (self.imag) return complex_to_pylist(self.data, *self.imag);
    return real_to_pylist(self.data);
}

PyObject* ndarray_item(const NdArray& self, VarArgs args) {
    const View& d = self.data;
    const std::size_t nd = d.ndim();
    Shape index(nd, 0);
    if (args.empty()) {
        if (d.size() != 1) throw_value_error("item requires exactly one element array when no indices given");
    } else {
        // Positions address axes from the first one; surplus arguments are
        // ignored without conversion and missing ones stay 0.
        for (std::size_t j = 0; j < nd && j < args.size(); ++j) {
            long long p = PyLong_AsLongLong(args[j]);
            if (p == -1 && PyErr_Occurred()) throw PythonError();
            const auto len = static_cast<long long>(d.dim[j]);
            if (p < 0) p += len;
            if (p < 0 || p >= len) throw_index_error("Index out of bounds");
            index[j] = static_cast<std::size_t>(p);
        }
        // An empty array has no element to read, even when every given
        // position was inside its axis (shape (2, 0) with item(1)).
        if (d.size() == 0) throw_index_error("Index out of bounds");
    }
    if (self.imag) return complex_value(d.at(index), self.imag->at(index));
    return checked(PyFloat_FromDouble(d.at(index)));
}

// Without these slots the interpreter would read the exported buffer's bytes
// as the text of a number (float(a) of the bytes b"12345678" gives
// 12345678.0). complex(a) reaches the float slot.
PyObject* ndarray_to_number(PyObject*) {
    PyErr_SetString(PyExc_TypeError, "an ndarray cannot be converted to a Python number; use item()");
    return nullptr;
}

}  // namespace tessary
