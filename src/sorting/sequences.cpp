// The sequence arguments of the sorting functions: kth lists and key lists.
#include "sorting/sorting.hpp"

namespace tessary {
namespace {

// A str passes the sequence test but its characters are no values.
PyRef sequence_items(PyObject* o) {
    if (PyUnicode_Check(o)) throw_type_error("Can't extract `str` to `Vec`");
    if (!PySequence_Check(o)) throw_not_instance(o, "Sequence");
    PyRef seq = PyRef::steal(PySequence_Fast(o, ""));
    if (!seq) throw PythonError();
    return seq;
}

}  // namespace

// Items are read one at a time: a conversion hook may change a list under
// us, so the size is read again on every step.
Arg<const sorting::IntList&>::Arg(PyObject* o) {
    PyRef seq = sequence_items(o);
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq.get()); ++i) {
        PyRef item = PyRef::borrow(PySequence_Fast_GET_ITEM(seq.get(), i));
        v.values.push_back(int64_from_object(item.get()));
    }
}

Arg<const sorting::ArrayList&>::Arg(PyObject* o) {
    PyRef seq = sequence_items(o);
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq.get()); ++i) {
        PyRef item = PyRef::borrow(PySequence_Fast_GET_ITEM(seq.get(), i));
        Arg<const NdArray&> key(item.get());
        v.arrays.push_back(key.get().clone());
    }
}

}  // namespace tessary
