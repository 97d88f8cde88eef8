// Read-only buffer export of the real part, without a copy.
#include <cstring>

#include "object/functions.hpp"

namespace tessary {
namespace {

// Shape and byte strides of one view, owned by the view until release.
struct ExportRecord {
    Py_ssize_t* shape;
    Py_ssize_t* strides;
    Py_ssize_t storage[1];  // 2 * ndim entries follow
};

[[noreturn]] void buffer_error(const char* text) { throw_error(ErrorKind::Buffer, text); }

}  // namespace

int ndarray_getbuffer(PyObject* self, Py_buffer* view, int flags) {
    try {
        if (!view) buffer_error("View is null");
        if ((flags & PyBUF_WRITABLE) == PyBUF_WRITABLE) buffer_error("Object is not writable");
        auto* obj = as_ndarray(self);
        SharedBorrow borrow(obj->borrow_flag);
        const View& d = obj->value.data;
        const std::size_t nd = d.ndim();

        // A consumer that cannot take strides, or that asks for a layout,
        // must get exactly that layout or nothing.
        const bool takes_strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES;
        if ((!takes_strides || (flags & PyBUF_C_CONTIGUOUS) == PyBUF_C_CONTIGUOUS) && !d.is_c_contiguous())
            buffer_error("underlying buffer is not C-contiguous");
        if ((flags & PyBUF_F_CONTIGUOUS) == PyBUF_F_CONTIGUOUS && !d.is_f_contiguous())
            buffer_error("underlying buffer is not Fortran contiguous");
        if ((flags & PyBUF_ANY_CONTIGUOUS) == PyBUF_ANY_CONTIGUOUS && !d.is_c_contiguous() && !d.is_f_contiguous())
            buffer_error("underlying buffer is not contiguous");

        std::size_t bytes = sizeof(ExportRecord) + sizeof(Py_ssize_t) * (2 * nd);
        auto* rec = static_cast<ExportRecord*>(PyMem_Malloc(bytes));
        if (!rec) throw_memory_error();
        rec->shape = rec->storage;
        rec->strides = rec->storage + nd;
        // The elements are in storage, so their bytes are countable. An array
        // without elements addresses nothing through its strides: a step
        // whose bytes do not fit (beside a long axis) is given as 0.
        const auto len = static_cast<Py_ssize_t>(d.size() * sizeof(double));
        for (std::size_t a = 0; a < nd; ++a) {
            rec->shape[a] = static_cast<Py_ssize_t>(d.dim[a]);
            std::int64_t step;
            if (__builtin_mul_overflow(d.strides[a], static_cast<std::int64_t>(sizeof(double)), &step)) step = 0;
            rec->strides[a] = static_cast<Py_ssize_t>(step);
        }

        view->obj = Py_NewRef(self);
        view->buf = d.ptr;
        view->len = len;
        view->readonly = 1;
        view->itemsize = sizeof(double);
        view->format = (flags & PyBUF_FORMAT) ? const_cast<char*>("d") : nullptr;
        view->ndim = static_cast<int>(nd);
        view->shape = (flags & PyBUF_ND) == PyBUF_ND ? rec->shape : nullptr;
        view->strides = takes_strides ? rec->strides : nullptr;
        view->suboffsets = nullptr;
        view->internal = rec;
        obj->exports.fetch_add(1, std::memory_order_relaxed);
        return 0;
    } catch (...) {
        if (view) view->obj = nullptr;
        set_python_error_from_current();
        return -1;
    }
}

void ndarray_releasebuffer(PyObject* self, Py_buffer* view) {
    auto* obj = as_ndarray(self);
    if (try_borrow_shared(obj->borrow_flag)) {
        release_shared(obj->borrow_flag);
    } else {
        PyErr_SetString(PyExc_RuntimeError, kAlreadyMutablyBorrowed);
        PyErr_WriteUnraisable(self);
    }
    // The record is ours whatever the borrow state: free it regardless so a
    // view released during an in-place operation does not leak.
    if (view->internal) {
        PyMem_Free(view->internal);
        view->internal = nullptr;
    }
    obj->exports.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace tessary
