// The subscript and item-assignment slots of ndarray, the conversion of
// assigned values, and the first-axis slice methods.
//
// Every slot takes its borrow before any Python code of the key or value
// runs, so hooks (__index__, __float__, tolist) cannot change the array
// under us: the borrow refuses them.
#include <algorithm>
#include <cstring>

#include "indexing/common.hpp"
#include "indexing/indexing.hpp"
#include "indexing/slices.hpp"
#include "object/convert.hpp"

namespace tessary {


namespace {

PyObject* element_object(const NdArray& a, std::int64_t offset_re, std::int64_t offset_im) {
    if (a.imag) return checked(PyComplex_FromDoubles(a.data.ptr[offset_re], a.imag->ptr[offset_im]));
    return checked(PyFloat_FromDouble(a.data.ptr[offset_re]));
}

PyObject* subscript_integer(const NdArray& a, long long k) {
    const View& d = a.data;
    if (d.ndim() == 0) return element_object(a, 0, 0);
    const auto n = static_cast<long long>(d.dim[0]);
    if (k < 0) k += n;
    if (k < 0 || k >= n) indexing::index_out_of_bounds();
    if (d.ndim() == 1) return element_object(a, k * d.strides[0], a.imag ? k * a.imag->strides[0] : 0);
    NdArray r;
    r.data = Float64Array::c_copy_of(d.axis0_slice(static_cast<std::size_t>(k)));
    if (a.imag) r.imag = Float64Array::c_copy_of(a.imag->axis0_slice(static_cast<std::size_t>(k)));
    return wrap_ndarray(std::move(r));
}

// The flat elements at `positions` (ascending, all below the size), as a
// 1-D array, imaginary part included.
NdArray select_flat(const NdArray& a, const std::vector<std::size_t>& positions) {
    NdArray r;
    RowMajorElements re(a.data);
    r.data = Float64Array::uninit(Shape{positions.size()});
    for (std::size_t k = 0; k < positions.size(); ++k) r.data.ptr[k] = re[positions[k]];
    if (a.imag) {
        RowMajorElements im(*a.imag);
        r.imag = Float64Array::uninit(Shape{positions.size()});
        for (std::size_t k = 0; k < positions.size(); ++k) r.imag->ptr[k] = im[positions[k]];
    }
    return r;
}

PyObject* subscript_bool_list(const NdArray& a, PyObject* list) {
    const std::size_t size = a.data.size();
    std::vector<std::size_t> positions;
    // Items are checked before anything is selected; no Python code runs
    // here, so the list cannot change under the walk.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
        PyObject* item = PyList_GET_ITEM(list, i);
        if (item != Py_True && item != Py_False) throw_type_error("Boolean index list must contain only booleans");
        if (item == Py_True && static_cast<std::size_t>(i) < size) positions.push_back(static_cast<std::size_t>(i));
    }
    return wrap_ndarray(select_flat(a, positions));
}

// Selection by the flat positions of a mask's non-zero entries: counted
// first, so the result is allocated once at its exact size.
PyObject* subscript_mask(const NdArray& a, const NdArray& mask) {
    RowMajorElements mk(mask.data);
    const std::size_t m = std::min(mk.size(), a.data.size());
    const std::size_t count = indexing::count_true(mk.data(), m);
    NdArray r;
    r.data = Float64Array::uninit(Shape{count});
    indexing::compact(RowMajorElements(a.data).data(), mk.data(), m, count, r.data.ptr);
    if (a.imag) {
        r.imag = Float64Array::uninit(Shape{count});
        indexing::compact(RowMajorElements(*a.imag).data(), mk.data(), m, count, r.imag->ptr);
    }
    return wrap_ndarray(std::move(r));
}

[[noreturn]] void not_contiguous() { throw_value_error("Non-contiguous array"); }

}  // namespace

PyObject* ndarray_subscript(PyObject* self, PyObject* key) {
    try {
        auto* obj = as_ndarray(self);
        SharedBorrow borrow(obj->borrow_flag);
        const NdArray& a = obj->value;
        // Integer keys: int, bool and anything with __index__; a failed
        // conversion only means "not an integer key".
        long long k;
        if (indexing::try_index(key, k)) return subscript_integer(a, k);
        if (PyList_Check(key)) return subscript_bool_list(a, key);
        if (is_ndarray(key)) {
            SharedBorrow mb(as_ndarray(key)->borrow_flag, std::nothrow);
            if (mb) return subscript_mask(a, as_ndarray(key)->value);
        }
        throw_type_error("Unsupported index type");
    } catch (...) {
        set_python_error_from_current();
        return nullptr;
    }
}

int ndarray_ass_subscript(PyObject* self, PyObject* key, PyObject* value) {
    try {
        if (!value) throw_error(ErrorKind::NotImplemented, "can't delete item");
        auto* obj = as_ndarray(self);
        ExclusiveBorrow borrow(obj->borrow_flag);
        NdArray& a = obj->value;
        std::int64_t index = convert_argument<std::int64_t>(key, "index").get();
        if (a.data.ndim() == 0) throw_index_error("Scalar array does not support item assignment");
        // A plain number needs no array: it sets the first element of the
        // run and clears the run's imaginary part.
        double x;
        const bool number = indexing::try_float_value(value, x);
        NdArray v;
        if (!number) v = value_to_ndarray(value);
        const auto n = static_cast<std::int64_t>(a.data.dim[0]);
        if (index < 0) index += n;
        if (index < 0 || index >= n) indexing::index_out_of_bounds();
        // Every check before the first write: a refused assignment leaves
        // the array exactly as it was, imaginary part included.
        if (!a.data.is_c_contiguous()) not_contiguous();
        if (a.imag && !a.imag->is_c_contiguous()) not_contiguous();
        const std::size_t size = a.data.size();
        const std::size_t row = size / static_cast<std::size_t>(n);
        const std::size_t start = static_cast<std::size_t>(index) * row;
        if (number) {
            if (row == 0) return 0;
            a.data.ptr[start] = x;
            if (a.imag) std::fill_n(a.imag->ptr + start, row, 0.0);
            return 0;
        }
        if (v.imag && !a.imag) a.imag = Float64Array::filled(a.data.dim, 0.0);
        copy_into_flat_range(a.data.ptr, size, start, row, v.data);
        if (a.imag) {
            if (v.imag)
                copy_into_flat_range(a.imag->ptr, size, start, row, *v.imag);
            else
                std::fill_n(a.imag->ptr + start, row, 0.0);
        }
        return 0;
    } catch (...) {
        set_python_error_from_current();
        return -1;
    }
}

NdArray value_to_ndarray(PyObject* value) {
    double x;
    if (indexing::try_float_value(value, x)) return indexing::real_result(Float64Array::scalar(x));
    if (PyComplex_Check(value)) {
        Py_complex c = PyComplex_AsCComplex(value);
        if (c.real == -1.0 && PyErr_Occurred()) throw PythonError();
        NdArray r = indexing::real_result(Float64Array::scalar(c.real));
        r.imag = Float64Array::scalar(c.imag);
        return r;
    }
    if (is_ndarray(value)) {
        SharedBorrow b(as_ndarray(value)->borrow_flag, std::nothrow);
        if (b) return as_ndarray(value)->value.clone();
        // Held exclusively, by this very assignment when it is the target
        // (a[0] = a): a value the slot cannot take, refused as such.
        throw_type_error("Unsupported data type");
    }
    ComplexData c = flatten_complex_data(value);
    std::size_t n;
    if (!try_checked_size(c.shape, n) || n != c.real.size() || n != c.imag.size())
        throw_shape_error(ShapeErrorKind::IncompatibleShape);
    NdArray r = indexing::real_result(Float64Array::from_values(c.shape, c.real.data()));
    if (c.is_complex) r.imag = Float64Array::from_values(std::move(c.shape), c.imag.data());
    return r;
}

void copy_into_flat_range(double* dst, std::size_t dst_len, std::size_t start, std::size_t count,
                          const View& src) {
    const std::size_t n = std::min(count, src.size());
    check_invariant(start <= dst_len && n <= dst_len - start, "flat range past the destination");
    if (src.ndim() == 0 || src.is_c_contiguous()) {
        if (n) std::memcpy(dst + start, src.ptr, n * sizeof(double));
        return;
    }
    indexing::copy_c_prefix(src, dst + start, n);
}

// ---- first-axis slices -----------------------------------------------------

namespace indexing {

std::size_t slice_count(std::int64_t start, std::int64_t stop, std::int64_t step) noexcept {
    // Unsigned differences: the bounds may be 2^63 apart and the step near
    // either limit, where the signed formula would overflow.
    if (step > 0) {
        if (start >= stop) return 0;
        const std::uint64_t d = static_cast<std::uint64_t>(stop) - static_cast<std::uint64_t>(start);
        return static_cast<std::size_t>((d - 1) / static_cast<std::uint64_t>(step) + 1);
    }
    if (start <= stop) return 0;
    const std::uint64_t d = static_cast<std::uint64_t>(start) - static_cast<std::uint64_t>(stop);
    const std::uint64_t s = std::uint64_t(0) - static_cast<std::uint64_t>(step);
    return static_cast<std::size_t>((d - 1) / s + 1);
}

View slice_rows_view(const View& v, const RowSelection& rows) {
    View s;
    s.dim = v.dim;
    s.strides = v.strides;
    s.dim[0] = rows.count;
    s.ptr = v.ptr;
    // A selection of at most one row needs no step: the product of stride
    // and a huge step could overflow, and is never used.
    if (rows.count > 0) s.ptr = v.ptr + rows.start * v.strides[0];
    if (rows.count > 1) s.strides[0] = v.strides[0] * rows.step;
    return s;
}

}  // namespace indexing

namespace {

using indexing::RowSelection;

void require_slice(PyObject* py_slice) {
    if (PySlice_Check(py_slice)) return;
    try {
        throw_not_instance(py_slice, "slice");
    } catch (...) {
        set_python_error_from_current();
        add_argument_note("py_slice");
        throw PythonError();
    }
}

// slice.indices(n), read as three signed 64-bit values.
RowSelection slice_indices_call(PyObject* py_slice, std::size_t n) {
    static PyObject* name = PyUnicode_InternFromString("indices");
    if (!name) throw PythonError();
    PyRef len = PyRef::steal(PyLong_FromSize_t(n));
    if (!len) throw PythonError();
    PyRef t = PyRef::steal(PyObject_CallMethodOneArg(py_slice, name, len.get()));
    if (!t) throw PythonError();
    if (!PyTuple_Check(t.get()) || PyTuple_GET_SIZE(t.get()) != 3) throw_type_error("slice.indices() must give 3 integers");
    RowSelection r;
    r.start = int64_from_object(PyTuple_GET_ITEM(t.get(), 0));
    const std::int64_t stop = int64_from_object(PyTuple_GET_ITEM(t.get(), 1));
    r.step = int64_from_object(PyTuple_GET_ITEM(t.get(), 2));
    check_invariant(r.step != 0, "slice.indices() gave a zero step");
    r.count = indexing::slice_count(r.start, stop, r.step);
    return r;
}

// The interpreter's own normalisation without the method call: the same
// bounds as slice.indices(n) for every length an array can have. Only a
// step at or beyond the limits of Py_ssize_t, which the unpacking clamps, is
// left to indices() itself (it reports a step beyond 64 bits as overflow).
RowSelection slice_bounds_for_length(PyObject* py_slice, std::size_t n) {
    Py_ssize_t start, stop, step;
    if (PySlice_Unpack(py_slice, &start, &stop, &step) < 0) throw PythonError();
    if (step == PY_SSIZE_T_MAX || step == -PY_SSIZE_T_MAX) return slice_indices_call(py_slice, n);
    PySlice_AdjustIndices(static_cast<Py_ssize_t>(n), &start, &stop, step);
    RowSelection r;
    r.start = start;
    r.step = step;
    r.count = indexing::slice_count(start, stop, step);
    return r;
}

// An array without dimensions has no first axis to slice.
void require_first_axis(const NdArray& a) {
    if (a.data.ndim() == 0) indexing::index_out_of_bounds();
}

NdArray getitem_slice(const NdArray& self, PyObject* py_slice) {
    require_slice(py_slice);
    require_first_axis(self);
    const RowSelection rows = slice_bounds_for_length(py_slice, self.data.dim[0]);
    NdArray r;
    r.data = Float64Array::c_copy_of(indexing::slice_rows_view(self.data, rows));
    if (self.imag) r.imag = Float64Array::c_copy_of(indexing::slice_rows_view(*self.imag, rows));
    return r;
}

// The value stretched over the selection (missing leading axes and axes of
// length 1 repeat); false when the shapes do not fit.
bool broadcast_to_selection(const View& value, const View& sel, View& out) {
    const std::size_t rv = value.ndim(), rs = sel.ndim();
    if (rv > rs) return false;
    out.ptr = value.ptr;
    out.dim = sel.dim;
    out.strides.resize(rs, 0);
    for (std::size_t k = 0; k < rv; ++k) {
        const std::size_t vd = value.dim[k], a = rs - rv + k;
        if (vd == sel.dim[a])
            out.strides[a] = vd == 1 ? 0 : value.strides[k];
        else if (vd != 1)
            return false;
    }
    return true;
}

void setitem_slice(NdArray& self, PyObject* py_slice, PyObject* value) {
    require_slice(py_slice);
    NdArray v = value_to_ndarray(value);
    require_first_axis(self);
    const RowSelection rows = slice_bounds_for_length(py_slice, self.data.dim[0]);
    const View sel = indexing::slice_rows_view(self.data, rows);
    View re, im;
    if (!broadcast_to_selection(v.data, sel, re) || (v.imag && !broadcast_to_selection(*v.imag, sel, im)))
        throw_value_error("Cannot broadcast value to slice shape");
    if (v.imag && !self.imag) self.imag = Float64Array::filled(self.data.dim, 0.0);
    // The value is a private copy, so no element is read after it was
    // overwritten.
    for_each_element2(sel, re, [](double& d, double s) { d = s; });
    if (self.imag) {
        const View isel = indexing::slice_rows_view(*self.imag, rows);
        if (v.imag)
            for_each_element2(isel, im, [](double& d, double s) { d = s; });
        else
            fill_view(isel, 0.0);
    }
}

}  // namespace

namespace indexing {

std::span<const PyMethodDef> slice_methods() {
    static const PyMethodDef rows[] = {
        method<"ndarray", "__getitem_slice__($self, py_slice)",
               "Copy of the rows of the first axis that a slice selects.", getitem_slice>(),
        method<"ndarray", "__setitem_slice__($self, py_slice, value)",
               "Assign a value, broadcast, to the rows of the first axis that a slice selects.",
               setitem_slice>(),
    };
    return rows;
}

}  // namespace indexing
}  // namespace tessary
