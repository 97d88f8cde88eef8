// Iteration over the first axis, from a snapshot taken by iter(a): later
// writes to the array do not reach items still to come.
#include <new>
#include <vector>

#include "object/functions.hpp"

namespace tessary {
namespace {

// Each iterator holds its own snapshot of items, the index of the next item to hand out, and a
// borrow flag. The vector and the flag are built in place by ndarray_iter, because the memory from
// tp_alloc holds no constructed C++ objects.
struct IterObject {
    PyObject_HEAD
    std::vector<NdArray> items;
    std::size_t pos;
    BorrowFlag borrow_flag;
};

PyTypeObject* g_iter_type = nullptr;

// The type is read before the memory is freed. The reference that each heap-type instance holds to
// its type is dropped only after that. The vector is destroyed by hand because it was
// placement-constructed.
void iter_dealloc(PyObject* self) {
    PyTypeObject* tp = Py_TYPE(self);
    reinterpret_cast<IterObject*>(self)->items.~vector();
    tp->tp_free(self);
    Py_DECREF(tp);
}

PyObject* iter_self(PyObject* self) {
    Py_INCREF(self);
    return self;
}

// The iterator's flag is held exclusively while pos is read and advanced, so overlapping calls
// cannot hand out the same item.
PyObject* iter_next(PyObject* self) {
    try {
        auto* it = reinterpret_cast<IterObject*>(self);
        ExclusiveBorrow borrow(it->borrow_flag);
        if (it->pos >= it->items.size()) return nullptr;  // exhausted: StopIteration
        // The item is cloned before pos moves, so a failed clone leaves the iterator at the same
        // item for the next call.
        NdArray item = it->items[it->pos].clone();
        ++it->pos;
        return wrap_ndarray(std::move(item));
    } catch (...) {
        set_python_error_from_current();
        return nullptr;
    }
}

// For rank 0 or 1, every element becomes its own scalar array; a 0-d array yields its one element.
// For higher ranks there is one copy per first-axis slice, so shape (3, 4) gives three arrays of
// shape (4).
std::vector<NdArray> snapshot_items(const NdArray& a) {
    std::vector<NdArray> items;
    const View& d = a.data;
    if (d.ndim() <= 1) {
        items.reserve(d.size());
        // `im` is null for a real source, so an item gets an imaginary part only when the array
        // has one.
        auto push = [&](double re, const double* im) {
            NdArray v;
            v.data = Float64Array::scalar(re);
            if (im) v.imag = Float64Array::scalar(*im);
            items.push_back(std::move(v));
        };
        if (a.imag)
            for_each_element2(d, *a.imag, [&](double re, double im) { push(re, &im); });
        else
            for_each_element(d, [&](double re) { push(re, nullptr); });
        return items;
    }
    items.reserve(d.dim[0]);
    for (std::size_t i = 0; i < d.dim[0]; ++i) {
        NdArray v;
        v.data = Float64Array::copy_of(d.axis0_slice(i));
        if (a.imag) v.imag = Float64Array::copy_of(a.imag->axis0_slice(i));
        items.push_back(std::move(v));
    }
    return items;
}

}  // namespace

// The type is built once and cached. It cannot be instantiated from Python, so ndarray_iter is the
// only place that makes iterators and fills their fields.
PyTypeObject* ndarray_iter_type() {
    if (g_iter_type) return g_iter_type;
    static PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>("The iterator of ndarray: yields the items along the first axis.")},
        {Py_tp_dealloc, reinterpret_cast<void*>(iter_dealloc)},
        {Py_tp_iter, reinterpret_cast<void*>(iter_self)},
        {Py_tp_iternext, reinterpret_cast<void*>(iter_next)},
        {0, nullptr},
    };
    static PyType_Spec spec = {
        "builtins.ndarray_iter", sizeof(IterObject), 0,
        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE, slots};
    PyObject* t = PyType_FromSpec(&spec);
    if (!t) throw PythonError();
    g_iter_type = reinterpret_cast<PyTypeObject*>(t);
    return g_iter_type;
}

PyObject* ndarray_iter(PyObject* self) {
    try {
        auto* obj = as_ndarray(self);
        std::vector<NdArray> items;
        {
            SharedBorrow borrow(obj->borrow_flag);
            // The snapshot is taken inside this block, so the shared borrow ends before the
            // iterator is allocated. If the snapshot throws, nothing has been allocated yet.
            items = snapshot_items(obj->value);
        }
        PyTypeObject* tp = ndarray_iter_type();
        PyObject* it = tp->tp_alloc(tp, 0);
        if (!it) throw PythonError();
        auto* io = reinterpret_cast<IterObject*>(it);
        new (&io->items) std::vector<NdArray>(std::move(items));
        io->pos = 0;
        new (&io->borrow_flag) BorrowFlag(0);
        return it;
    } catch (...) {
        set_python_error_from_current();
        return nullptr;
    }
}

}  // namespace tessary
