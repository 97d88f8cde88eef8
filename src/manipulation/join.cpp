// Joining and splitting: the shared join along an axis, concatenate, the
// stacking functions, tile and split_rs.
#include <algorithm>
#include <string>

#include "manipulation/copy.hpp"
#include "manipulation/manipulation.hpp"
#include "object/ndarray.hpp"

namespace tessary::manip {

Members::Members(PyObject* list) {
    if (!PyList_Check(list)) throw_not_instance(list, "list");
    // No Python code runs while the items are read, so the list cannot
    // change under us; each item is borrowed for the whole call (shared
    // borrows stack, so an array may appear more than once).
    const Py_ssize_t n = PyList_GET_SIZE(list);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PyList_GET_ITEM(list, i);
        if (!is_ndarray(item)) throw_not_instance(item, "ndarray");
        borrows.emplace_back(as_ndarray(item)->borrow_flag);
        arrays.push_back(&as_ndarray(item)->value);
    }
}

bool Members::any_complex() const noexcept {
    for (const NdArray* a : arrays)
        if (a->imag) return true;
    return false;
}

PyObject* ndarray_list(std::vector<NdArray>&& values) {
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
    if (!list) throw PythonError();
    for (std::size_t i = 0; i < values.size(); ++i)
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), wrap_ndarray(std::move(values[i])));
    return list.release();
}

namespace {

// One member of a join: a view, or (view.ptr null) zeros of view.dim.
struct JoinPart {
    View view;
};

// Storage of a join along axis k: k outermost; the other axes row-major
// among themselves, or column-major when k is the last of two or more axes.
// Every append then only extends the buffer.
Strides join_strides(const Shape& shape, std::size_t k) {
    const std::size_t n = shape.size();
    Strides s(n, 0);
    std::int64_t step = 1;
    if (k == n - 1 && n >= 2) {
        for (std::size_t a = 0; a < n; ++a)
            if (a != k) {
                s[a] = step;
                step *= static_cast<std::int64_t>(shape[a]);
            }
    } else {
        for (std::size_t a = n; a-- > 0;)
            if (a != k) {
                s[a] = step;
                step *= static_cast<std::int64_t>(shape[a]);
            }
    }
    s[k] = step;
    return s;
}

Float64Array alloc_joined(const Shape& shape, std::size_t k) {
    const std::size_t count = checked_size(shape);
    if (count == 0) return Float64Array::uninit(shape);
    return Float64Array::uninit_strided(shape, join_strides(shape, k));
}

Float64Array append_along_axis(std::size_t k, std::span<const JoinPart> parts) {
    if (parts.empty()) throw_shape_error(ShapeErrorKind::Unsupported);
    const Shape& first = parts[0].view.dim;
    if (k >= first.size()) throw_shape_error(ShapeErrorKind::OutOfBounds);
    std::size_t total = 0;
    for (const JoinPart& p : parts) {
        const Shape& s = p.view.dim;
        if (s.size() != first.size()) throw_shape_error(ShapeErrorKind::IncompatibleShape);
        for (std::size_t a = 0; a < s.size(); ++a)
            if (a != k && s[a] != first[a]) throw_shape_error(ShapeErrorKind::IncompatibleShape);
        if (__builtin_add_overflow(total, s[k], &total)) throw_shape_error(ShapeErrorKind::Overflow);
    }
    Shape shape = first;
    shape[k] = total;
    Float64Array r = alloc_joined(shape, k);
    if (r.size() == 0) return r;
    std::size_t at = 0;
    for (const JoinPart& p : parts) {
        View dst;
        dst.ptr = r.ptr + static_cast<std::int64_t>(at) * r.strides[k];
        dst.dim = p.view.dim;
        dst.strides = r.strides;
        if (p.view.ptr)
            copy_view(p.view, dst);
        else
            fill_view(dst, 0.0);
        at += p.view.dim[k];
    }
    return r;
}

JoinPart zeros_like_part(const View& v) {
    JoinPart p;
    p.view.dim = v.dim;
    p.view.strides = Strides(v.ndim(), 0);
    return p;
}

// The real parts (and, when any member is complex, the imaginary parts with
// zeros for real members) of the members, each with `shape_of` applied.
template <class Prepare>
NdArray join_members(const Members& m, std::size_t k, bool carry_imag, Prepare&& prepare) {
    std::vector<JoinPart> parts;
    for (const NdArray* a : m.arrays) parts.push_back({prepare(a->data)});
    NdArray r;
    r.data = append_along_axis(k, parts);
    if (carry_imag && m.any_complex()) {
        parts.clear();
        for (const NdArray* a : m.arrays)
            parts.push_back(a->imag ? JoinPart{prepare(*a->imag)} : zeros_like_part(prepare(a->data)));
        r.imag = append_along_axis(k, parts);
    }
    return r;
}

const View& as_is(const View& v) { return v; }

// The member under its shape with a length-1 axis inserted at `pos`; like
// the container's owned-array reshape it needs row-major storage.
View with_unit_axis(const View& v, std::size_t pos) {
    if (!v.is_c_contiguous()) throw_shape_error(ShapeErrorKind::IncompatibleLayout);
    View r = v;
    r.dim.insert(pos, 1);
    r.strides.insert(pos, 0);
    return r;
}

void need_members(const Members& m) {
    if (m.arrays.empty()) throw_value_error("Need at least one array");
}

}  // namespace

NdArray concatenate(PyObject* arrays, std::uint64_t axis) {
    Members m(arrays);
    need_members(m);
    return join_members(m, axis, true, as_is);
}

NdArray stack(PyObject* arrays, std::uint64_t axis) {
    Members m(arrays);
    need_members(m);
    const Shape& first = m.arrays[0]->shape();
    for (const NdArray* a : m.arrays)
        if (a->shape() != first) throw_value_error("All arrays must have the same shape");
    if (axis > first.size()) throw_shape_error(ShapeErrorKind::OutOfBounds);
    const std::size_t k = axis;
    // Every real part is checked before any imaginary part, as each is
    // reshaped in that order.
    return join_members(m, k, true, [k](const View& v) { return with_unit_axis(v, k); });
}

NdArray vstack(PyObject* arrays) {
    Members m(arrays);
    need_members(m);
    bool all_1d = true;
    for (const NdArray* a : m.arrays) all_1d = all_1d && a->data.ndim() == 1;
    NdArray r;
    if (all_1d) {
        const std::size_t n = m.arrays[0]->data.dim[0];
        for (const NdArray* a : m.arrays)
            if (a->data.dim[0] != n) throw_value_error("All arrays must have the same length");
        const Shape shape{m.arrays.size(), n};
        checked_size(shape);
        r.data = Float64Array::uninit(shape);
        for (std::size_t i = 0; i < m.arrays.size(); ++i)
            copy_view(m.arrays[i]->data, c_view(r.data.ptr + i * n, m.arrays[i]->data.dim));
        return r;
    }
    auto columns = [](const View& v) { return v.ndim() == 0 ? std::size_t(1) : v.dim[v.ndim() - 1]; };
    const std::size_t cols = columns(m.arrays[0]->data);
    for (const NdArray* a : m.arrays)
        if (columns(a->data) != cols) throw_value_error("All arrays must have the same number of columns");
    return join_members(m, 0, false, as_is);
}

NdArray hstack(PyObject* arrays) {
    Members m(arrays);
    need_members(m);
    const std::size_t k = m.arrays[0]->data.ndim() >= 2 ? 1 : 0;
    return join_members(m, k, false, as_is);
}

NdArray column_stack(PyObject* arrays) {
    Members m(arrays);
    need_members(m);
    return join_members(m, 1, false, [](const View& v) { return v.ndim() == 1 ? with_unit_axis(v, 1) : v; });
}

// ---- splitting ----------------------------------------------------------------

namespace {

// Cut positions from a sequence of ints, or nullopt when the argument is no
// such sequence (it then makes no cuts).
std::optional<std::vector<std::int64_t>> cut_positions(PyObject* obj) {
    if (PyUnicode_Check(obj) || !PySequence_Check(obj)) return std::nullopt;
    PyRef fast = PyRef::steal(PySequence_Fast(obj, ""));
    if (!fast) {
        PyErr_Clear();
        return std::nullopt;
    }
    std::vector<std::int64_t> out;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(fast.get()); ++i) {
        PyRef item = PyRef::borrow(PySequence_Fast_GET_ITEM(fast.get(), i));
        if (!PyLong_Check(item.get())) return std::nullopt;
        long long v = PyLong_AsLongLong(item.get());
        if (v == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            return std::nullopt;
        }
        out.push_back(v);
    }
    return out;
}

}  // namespace

PyObject* split_rs(const NdArray& a, PyObject* indices_or_sections, Opt<std::int64_t> axis_arg) {
    const std::int64_t axis = axis_arg.value.value_or(0);
    std::size_t ax;
    if (!normalise_axis(axis, a.data.ndim(), ax)) throw_value_error("axis " + std::to_string(axis) + " out of bounds");
    const std::size_t n = a.data.dim[ax];
    std::vector<std::size_t> bounds{0};
    auto add = [&](std::size_t b) {
        if (bounds.back() != b) bounds.push_back(b);
    };
    bool sections = false;
    if (PyLong_Check(indices_or_sections)) {
        unsigned long long s = PyLong_AsUnsignedLongLong(indices_or_sections);
        if (s == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
            PyErr_Clear();
        } else {
            sections = true;
            // With at least as many sections as positions every position is
            // a cut, so a huge count costs no more than n. The boundaries
            // are reserved first: a count of pieces that no memory can hold
            // (an empty array's long axis, say) fails before the loop.
            if (s >= 2) bounds.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(s, n)) + 1);
            if (s >= 2 && s >= n) {
                for (std::size_t c = 1; c < n; ++c) add(c);
            } else if (s >= 2) {
                for (std::uint64_t k = 1; k < s; ++k)
                    add(static_cast<std::size_t>(static_cast<unsigned __int128>(k) * n / s));
            }
        }
    }
    if (!sections) {
        if (auto cuts = cut_positions(indices_or_sections)) {
            for (std::int64_t v : *cuts) {
                if (v < 0) v += static_cast<std::int64_t>(n);
                if (v >= 0 && static_cast<std::size_t>(v) <= n) add(static_cast<std::size_t>(v));
            }
        }
    }
    add(n);
    std::vector<NdArray> pieces;
    pieces.reserve(bounds.size() - 1);
    // Pieces of an array without elements read nothing: their start is not
    // stepped to, as a long axis's offset may lie far outside any storage.
    const bool empty = a.data.size() == 0;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const std::size_t s = bounds[i], e = bounds[i + 1];
        View piece = a.data;
        if (!empty) piece.ptr += static_cast<std::int64_t>(s) * a.data.strides[ax];
        piece.dim[ax] = s < e ? e - s : 0;
        NdArray p;
        p.data = copy_c_order(piece);
        pieces.push_back(std::move(p));
    }
    return ndarray_list(std::move(pieces));
}

// ---- tiling ---------------------------------------------------------------------

NdArray tile(const NdArray& a, std::span<const std::uint64_t> reps) {
    NdArray r;
    const std::size_t m = reps.size(), d = a.data.ndim();
    if (m == 0) {
        r.data = copy_as_is(a.data);
        return r;
    }
    View src = a.data;
    if (m > d) {
        if (!src.is_c_contiguous()) throw_shape_error(ShapeErrorKind::IncompatibleLayout);
        for (std::size_t i = 0; i < m - d; ++i) {
            src.dim.insert(0, 1);
            src.strides.insert(0, 0);
        }
    }
    // The final shape is counted (and refused) before anything is copied.
    Shape shape = src.dim;
    std::optional<std::size_t> last_join;
    for (std::size_t i = 0; i < m; ++i) {
        if (reps[i] < 2) continue;
        if (__builtin_mul_overflow(shape[i], reps[i], &shape[i])) throw_shape_error(ShapeErrorKind::Overflow);
        last_join = i;
    }
    checked_size(shape);
    if (!last_join) {
        r.data = m > d ? copy_c_order(src) : copy_as_is(src);
        return r;
    }
    // The storage of the last join made; the values are written in one pass:
    // each repeated axis splits into (copy, position) with the copy axis a
    // zero stride on the source side.
    Float64Array out = alloc_joined(shape, *last_join);
    View from, to;
    from.ptr = src.ptr;
    to.ptr = out.ptr;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const std::size_t len = src.dim[i];
        if (i < m && reps[i] >= 2) {
            from.dim.push_back(reps[i]);
            from.strides.push_back(0);
            to.dim.push_back(reps[i]);
            to.strides.push_back(out.strides[i] * static_cast<std::int64_t>(len));
        }
        from.dim.push_back(len);
        from.strides.push_back(src.strides[i]);
        to.dim.push_back(len);
        to.strides.push_back(out.strides[i]);
    }
    copy_view(from, to);
    r.data = std::move(out);
    return r;
}

}  // namespace tessary::manip
