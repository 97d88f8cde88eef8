// Reads by position without index items (getitem_scalar, tuple_getitem) and
// the loops the Python package hands over: open meshes (ix_rs), index
// ranges (_arange_arrays), masked blocks (masked_select) and the test of
// imaginary parts (iscomplex_cpx).
#include <algorithm>
#include <cmath>

#include "creation/shape_arg.hpp"
#include "indexing/common.hpp"
#include "indexing/search.hpp"
#include "object/convert.hpp"

namespace tessary::indexing {

// Elements are addressed through the strides, whatever the storage order.
double getitem_scalar(const NdArray& a, std::span<const std::int64_t> indices) {
    const View& d = a.data;
    std::int64_t off = 0;
    for (std::size_t k = 0; k < indices.size(); ++k) {
        if (k >= d.ndim()) index_out_of_bounds();
        const auto len = static_cast<std::int64_t>(d.dim[k]);
        std::int64_t i = indices[k];
        if (i < 0) i += len;
        if (i < 0 || i >= len) index_out_of_bounds();
        off += i * d.strides[k];
    }
    // Unnamed axes stay at 0, which exists only when no axis is empty.
    if (d.size() == 0) index_out_of_bounds();
    return d.ptr[off];
}

namespace {

struct Range {
    std::int64_t start, stop, step;
};

struct RangeList {
    PyObject* obj;
};

Range range_from_item(PyObject* item) {
    if (!PyTuple_Check(item)) throw_not_instance(item, "tuple");
    if (PyTuple_GET_SIZE(item) != 3)
        throw_type_error("expected a tuple of 3 items, got " + std::to_string(PyTuple_GET_SIZE(item)));
    return {int64_from_object(PyTuple_GET_ITEM(item, 0)), int64_from_object(PyTuple_GET_ITEM(item, 1)),
            int64_from_object(PyTuple_GET_ITEM(item, 2))};
}

// Coordinates need not lie inside their axes: a tuple addresses the element
// at its flat row-major offset, and only an offset outside the array (or
// one that does not fit in 64 bits) is an error.
NdArray tuple_getitem(const NdArray& a, RangeList ranges) {
    std::vector<Range> rs;
    // Item conversions may run __index__, which may change the list.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(ranges.obj); ++i) {
        PyRef item = PyRef::borrow(PyList_GET_ITEM(ranges.obj, i));
        rs.push_back(range_from_item(item.get()));
    }
    const View& d = a.data;
    const std::size_t nd = d.ndim();
    if (rs.size() != nd) throw_value_error("tuple length must match ndim");
    Shape shape(nd, 0);
    for (std::size_t k = 0; k < nd; ++k) {
        Range& r = rs[k];
        if (r.step < 1) r.step = 1;
        if (r.start < r.stop) {
            const std::uint64_t span = static_cast<std::uint64_t>(r.stop) - static_cast<std::uint64_t>(r.start);
            shape[k] = static_cast<std::size_t>((span - 1) / static_cast<std::uint64_t>(r.step) + 1);
        }
    }
    const Strides cs = c_strides(d.dim);
    const std::size_t size = d.size();
    const RowMajorElements src(d);
    std::vector<double> out;
    std::size_t total;
    if (!try_checked_size(shape, total)) out_of_bounds_shape();
    if (total != 0) {
        // Odometer over the coordinate tuples; the walk stops at the first
        // tuple outside the array, since the call fails then anyway.
        SmallVec<std::int64_t> c(nd);
        for (std::size_t k = 0; k < nd; ++k) c[k] = rs[k].start;
        for (bool done = false; !done;) {
            std::int64_t off = 0;
            bool ok = true;
            for (std::size_t k = 0; k < nd && ok; ++k) {
                std::int64_t t;
                ok = !__builtin_mul_overflow(c[k], cs[k], &t) && !__builtin_add_overflow(off, t, &off);
            }
            if (!ok || off < 0 || static_cast<std::uint64_t>(off) >= size) out_of_bounds_shape();
            out.push_back(src[static_cast<std::size_t>(off)]);
            done = true;
            for (std::size_t k = nd; k-- > 0;) {
                std::int64_t next;
                if (!__builtin_add_overflow(c[k], rs[k].step, &next) && next < rs[k].stop) {
                    c[k] = next;
                    done = false;
                    break;
                }
                c[k] = rs[k].start;
            }
        }
    }
    return real_result(Float64Array::from_values(shape, out.data()));
}

// Each item as a real array flattened onto its own axis of a k-axis mesh.
// k items make k^2 shape entries: past a sane count that alone is an
// impossible allocation.
constexpr std::size_t kMaxMeshItems = 1 << 12;

PyObject* ix_rs(PyObject* args) {
    const Py_ssize_t k = PyTuple_GET_SIZE(args);
    if (static_cast<std::size_t>(k) > kMaxMeshItems) throw_memory_error();
    std::vector<RealData> items;
    items.reserve(static_cast<std::size_t>(k));
    for (Py_ssize_t i = 0; i < k; ++i) items.push_back(flatten_real_data(PyTuple_GET_ITEM(args, i)));
    PyRef out = PyRef::steal(PyTuple_New(k));
    if (!out) throw PythonError();
    for (Py_ssize_t i = 0; i < k; ++i) {
        RealData& it = items[static_cast<std::size_t>(i)];
        Shape shape(static_cast<std::size_t>(k), 1);
        shape[static_cast<std::size_t>(i)] = it.values.size();
        PyObject* arr = wrap_ndarray(real_result(Float64Array::from_values(shape, it.values.data())));
        PyTuple_SET_ITEM(out.get(), i, arr);
    }
    return out.release();
}

PyObject* arange_arrays(PyObject* shape_obj) {
    const Shape shape = parse_shape_arg(shape_obj);
    PyRef out = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(shape.size())));
    if (!out) throw PythonError();
    for (std::size_t k = 0; k < shape.size(); ++k) {
        new_array_count(Shape{shape[k]});
        Float64Array a = Float64Array::uninit(Shape{shape[k]});
        for (std::size_t i = 0; i < shape[k]; ++i) a.ptr[i] = static_cast<double>(i);
        PyTuple_SET_ITEM(out.get(), static_cast<Py_ssize_t>(k), wrap_ndarray(real_result(std::move(a))));
    }
    return out.release();
}

// A true mask entry k stands for the block of `block` elements from flat
// position k * block. A block that would reach past the end of `a` is
// refused before anything is read.
NdArray masked_select(const NdArray& a, const NdArray& mask, std::uint64_t block) {
    const RowMajorElements src(a.data), m(mask.data);
    const std::size_t f = src.size();
    std::vector<double> out;
    if (block == 1) {
        const std::size_t n = std::min(f, m.size());
        const std::size_t count = count_true(m.data(), n);
        Float64Array r = Float64Array::uninit(Shape{count});
        compact(src.data(), m.data(), n, count, r.ptr);
        return real_result(std::move(r));
    }
    if (block == 0) return real_result(array_1d(out));
    std::size_t count = 0, last = 0;
    for (std::size_t k = 0; k < m.size(); ++k)
        if (is_true(m[k])) {
            ++count;
            last = k;
        }
    if (count == 0) return real_result(array_1d(out));
    std::uint64_t end;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(last) + 1, block, &end) || end > f)
        index_out_of_bounds();
    // count * block <= end <= f: the reservation cannot overflow.
    out.reserve(count * block);
    for (std::size_t k = 0; k <= last; ++k)
        if (is_true(m[k])) out.insert(out.end(), src.data() + k * block, src.data() + (k + 1) * block);
    return real_result(array_1d(out));
}

struct SequenceArg {
    PyObject* obj;
};

NdArray iscomplex_cpx(SequenceArg data) {
    PyRef items = PyRef::steal(PySequence_List(data.obj));
    if (!items) throw PythonError();
    const Py_ssize_t n = PyList_GET_SIZE(items.get());
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyRef im = PyRef::steal(PyObject_GetAttrString(PyList_GET_ITEM(items.get(), i), "imag"));
        if (!im) throw PythonError();
        const double v = float_from_object(im.get());
        out.push_back(std::fabs(v) > 1e-12 ? 1.0 : 0.0);
    }
    return real_result(array_1d(out));
}

}  // namespace
}  // namespace tessary::indexing

namespace tessary {

template <>
struct Arg<indexing::SequenceArg> {
    indexing::SequenceArg v;
    explicit Arg(PyObject* o) : v{o} {
        if (PyUnicode_Check(o)) throw_type_error("a str cannot be taken as a sequence of values");
        if (!PySequence_Check(o)) throw_not_instance(o, "Sequence");
    }
    indexing::SequenceArg get() const { return v; }
};

}  // namespace tessary

namespace tessary::indexing {
namespace {

// tuple_getitem reports a `ranges` that is not a list without the argument
// note: the check is the body's own.
NdArray tuple_getitem_fn(const NdArray& a, PyObject* ranges) {
    if (!PyList_Check(ranges)) throw_not_instance(ranges, "list");
    return tuple_getitem(a, RangeList{ranges});
}

PyObject* ix_rs_fn(PyObject* args) {
    if (!PyTuple_Check(args)) {
        try {
            throw_not_instance(args, "tuple");
        } catch (...) {
            set_python_error_from_current();
            add_argument_note("args");
            throw PythonError();
        }
    }
    return ix_rs(args);
}

}  // namespace

std::span<PyMethodDef> tuple_getitem_functions() {
    static PyMethodDef rows[] = {
        def<"tuple_getitem(a, ranges)",
            "The sub-array of one (start, stop, step) range per dimension, addressed by flat row-major offset.",
            tuple_getitem_fn>(),
    };
    return rows;
}

std::span<PyMethodDef> positional_functions() {
    static PyMethodDef rows[] = {
        def<"ix_rs(args)", "Builds an open mesh from several sequences so that the Python layer needs no loop.",
            ix_rs_fn>(),
        def<"_arange_arrays(shape)",
            "Creates the tuple of range arrays 0, 1, ..., d - 1 directly from a shape (for fromfunction and "
            "the like), avoiding list(range(d)) loops in Python.",
            arange_arrays>(),
    };
    return rows;
}

std::span<PyMethodDef> late_functions() {
    static PyMethodDef rows[] = {
        def<"iscomplex_cpx(data)", "", iscomplex_cpx>(),
        def<"masked_select(a, mask, block)",
            "The mask covers the leading dimensions of the data and block is the element count of the "
            "remaining ones (the trailing block size): for every true mask position the block consecutive "
            "elements are taken in row-major order and joined into a flat result. Moves an element-by-element "
            "Python loop into the module.",
            masked_select>(),
    };
    return rows;
}

}  // namespace tessary::indexing
