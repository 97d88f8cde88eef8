// Array contents back to Python values: tolist and item.
#include "binding/function.hpp"
#include "object/convert.hpp"
#include "object/functions.hpp"

namespace tessary {
namespace {

PyObject* complex_value(double re, double im) { return checked(PyComplex_FromDoubles(re, im)); }

template <class Elem>
PyObject* to_pylist(const View& re, const View* im, Elem&& elem) {
    const std::size_t nd = re.ndim();
    if (nd == 0) return elem(re.ptr, im ? im->ptr : nullptr);
    const std::size_t n = re.dim[0];
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(n)));
    if (!list) throw PythonError();
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* item;
        if (nd == 1) {
            const double* pi = im ? im->ptr + static_cast<std::int64_t>(i) * im->strides[0] : nullptr;
            item = elem(re.ptr + static_cast<std::int64_t>(i) * re.strides[0], pi);
        } else {
            View sub_re = re.axis0_slice(i);
            if (im) {
                View sub_im = im->axis0_slice(i);
                item = to_pylist(sub_re, &sub_im, elem);
            } else {
                item = to_pylist(sub_re, nullptr, elem);
            }
        }
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return list.release();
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

}  // namespace tessary
