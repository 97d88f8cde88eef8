#include "creation/shape_arg.hpp"

#include "binding/function.hpp"

namespace tessary {
namespace {

constexpr std::size_t kMaxElements = std::size_t(1) << 60;

Shape shape_from_items(PyObject* seq) {
    PyRef fast = PyRef::steal(PySequence_Fast(seq, ""));
    if (!fast) throw PythonError();
    Shape shape;
    // The size is read on every step: an item's __index__ may shrink a list.
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(fast.get()); ++i) {
        PyRef item = PyRef::borrow(PySequence_Fast_GET_ITEM(fast.get(), i));
        shape.push_back(uint64_from_object(item.get()));
    }
    return shape;
}

}  // namespace

Shape parse_shape_arg(PyObject* obj) {
    if (PyTuple_Check(obj)) return shape_from_items(obj);
    PyRef index = PyRef::steal(PyNumber_Index(obj));
    if (index) {
        unsigned long long n = PyLong_AsUnsignedLongLong(index.get());
        if (!(n == static_cast<unsigned long long>(-1) && PyErr_Occurred())) return Shape{static_cast<std::size_t>(n)};
    }
    // A failed top-level conversion is not reported as such: the value was
    // simply not a shape, unless it is a list.
    PyErr_Clear();
    if (PyList_Check(obj)) return shape_from_items(obj);
    throw_type_error("Shape must be a tuple or integer");
}

std::size_t new_array_count(std::span<const std::size_t> shape) {
    const std::size_t n = checked_size(shape);
    if (n >= kMaxElements) throw_shape_error(ShapeErrorKind::Overflow);
    return n;
}

NdArray filled_array(Shape shape, double value) {
    new_array_count(shape);
    NdArray r;
    r.data = Float64Array::filled(std::move(shape), value);
    return r;
}

}  // namespace tessary
