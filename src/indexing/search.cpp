// Where an array is non-zero (nonzero, nonzero_arrs, argwhere, flatnonzero,
// count_nonzero), selection by condition (where, extract) and among several
// conditions (select_rs). Only real parts are read; elements are matched by
// flat row-major position, without broadcasting.
#include <algorithm>

#include "indexing/common.hpp"
#include "indexing/search.hpp"
#include "threadpool/pool.hpp"

namespace tessary::indexing {
namespace {

// Calls f(flat position) for each non-zero element, in row-major order.
template <class F>
void for_each_nonzero(const View& v, F&& f) {
    // c advances on every element, zero or not, so across runs it stays the flat row-major
    // position; with two runs of 3 elements it goes 0 to 5 whatever the runs' steps.
    std::size_t c = 0;
    // A run of length 0 ends the walk; advance(r.len) moves past the run just read.
    for (RowRuns r(v); r.len != 0; r.advance(r.len))
        for (std::size_t i = 0; i < r.len; ++i, ++c)
            if (is_true(r.ptr[static_cast<std::int64_t>(i) * r.step])) f(c);
}

// Counts elements that compare unequal to 0.0, so a NaN counts as non-zero; the step-1 branch only
// avoids the index multiply on contiguous runs.
std::size_t count_true(const View& v) {
    std::size_t n = 0;
    for (RowRuns r(v); r.len != 0; r.advance(r.len)) {
        if (r.step == 1) {
            const double* p = r.ptr;
            for (std::size_t i = 0; i < r.len; ++i) n += p[i] != 0.0;
        } else {
            for (std::size_t i = 0; i < r.len; ++i) n += r.ptr[static_cast<std::int64_t>(i) * r.step] != 0.0;
        }
    }
    return n;
}

// One coordinate list per axis (one list for a 0-d array, holding 0 when
// its element is non-zero). The non-zero elements are counted first, so
// each list is reserved at its final length, whatever the axis count.
std::vector<std::vector<std::size_t>> coordinates(const View& v) {
    const std::size_t nd = v.ndim();
    const std::size_t count = count_true(v);
    // At least one list, so a 0-d array still gets the single list the comment above describes.
    std::vector<std::vector<std::size_t>> lists(std::max<std::size_t>(nd, 1));
    for (auto& l : lists) l.reserve(count);
    if (nd == 0) {
        if (count) lists[0].push_back(0);
        return lists;
    }
    for_each_nonzero(v, [&](std::size_t c) {
        // The flat position is split from the last axis back: with dim {2, 3} and c = 4, axis 1
        // gets 4 % 3 = 1, c becomes 1, axis 0 gets 1 % 2 = 1, giving (1, 1). The callback only
        // runs when an element exists, so no axis is 0 here and the division is defined.
        for (std::size_t d = nd; d-- > 0;) {
            lists[d].push_back(c % v.dim[d]);
            c /= v.dim[d];
        }
    });
    return lists;
}

// Positions are stored as doubles, exact up to 2^53.
Float64Array positions_array(const std::vector<std::size_t>& p) {
    Float64Array a = Float64Array::uninit(Shape{p.size()});
    for (std::size_t i = 0; i < p.size(); ++i) a.ptr[i] = static_cast<double>(p[i]);
    return a;
}

PyObject* int_lists(const std::vector<std::vector<std::size_t>>& lists) {
    PyRef out = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(lists.size())));
    if (!out) throw PythonError();
    for (std::size_t d = 0; d < lists.size(); ++d) {
        // Each inner list is stored in out before it is filled, so if a later allocation throws,
        // releasing out also releases the partly filled list (its unset slots are null, which a
        // list's deallocation skips).
        PyObject* l = PyList_New(static_cast<Py_ssize_t>(lists[d].size()));
        if (!l) throw PythonError();
        PyList_SET_ITEM(out.get(), static_cast<Py_ssize_t>(d), l);
        for (std::size_t i = 0; i < lists[d].size(); ++i) {
            PyObject* x = PyLong_FromSize_t(lists[d][i]);
            if (!x) throw PythonError();
            PyList_SET_ITEM(l, static_cast<Py_ssize_t>(i), x);
        }
    }
    return out.release();
}

// New arrays of the coordinate lists, as a list or a tuple.
PyObject* coordinate_arrays(const View& v, bool tuple) {
    const auto lists = coordinates(v);
    const auto n = static_cast<Py_ssize_t>(lists.size());
    PyRef out = PyRef::steal(tuple ? PyTuple_New(n) : PyList_New(n));
    if (!out) throw PythonError();
    for (std::size_t d = 0; d < lists.size(); ++d) {
        PyObject* arr = wrap_ndarray(real_result(positions_array(lists[d])));
        if (tuple)
            PyTuple_SET_ITEM(out.get(), static_cast<Py_ssize_t>(d), arr);
        else
            PyList_SET_ITEM(out.get(), static_cast<Py_ssize_t>(d), arr);
    }
    return out.release();
}

}  // namespace

// Unlike nonzero_arrs, the coordinates come back as Python lists of ints, not arrays.
PyObject* nonzero(const NdArray& a) {
    // The 0-d answer is one list, [[0]] or [[]].
    return int_lists(coordinates(a.data));
}

PyObject* nonzero_arrs(const NdArray& a) { return coordinate_arrays(a.data, false); }

// The result has shape (count, nd), one row of coordinates per non-zero element in row-major
// order: dim {2, 3} with non-zero flat positions 1 and 5 gives rows (0, 1) and (1, 2). For a 0-d
// input the shape is (count, 0) and no row is written.
NdArray argwhere(const NdArray& a) {
    const View& v = a.data;
    const std::size_t nd = v.ndim();
    const std::size_t count = count_true(v);
    Float64Array out = Float64Array::uninit(Shape{count, nd});
    if (nd > 0) {
        double* row = out.ptr;
        for_each_nonzero(v, [&](std::size_t c) {
            for (std::size_t d = nd; d-- > 0;) {
                row[d] = static_cast<double>(c % v.dim[d]);
                c /= v.dim[d];
            }
            // Each hit fills nd consecutive doubles, so the next hit's row starts nd further on.
            row += nd;
        });
    }
    return real_result(std::move(out));
}

NdArray flatnonzero(const NdArray& a) {
    std::vector<std::size_t> p;
    // Counting first lets the vector reserve its final length before the walk.
    p.reserve(count_true(a.data));
    for_each_nonzero(a.data, [&](std::size_t c) { p.push_back(c); });
    return real_result(positions_array(p));
}

std::uint64_t count_nonzero(const NdArray& a) { return count_true(a.data); }

// ---- where and extract -----------------------------------------------------

namespace {

// The result takes the condition's shape; x and y must hold at least as many elements as the
// condition and any extra are ignored. A condition of shape (2, 2) with an x of 6 elements uses
// x's first 4 in row-major order.
NdArray where_select(const View& cond, const View& x, const View& y) {
    const std::size_t n = cond.size();
    if (x.size() < n || y.size() < n) out_of_bounds_shape();
    const RowMajorElements c(cond), fx(x), fy(y);
    Float64Array out = Float64Array::uninit(cond.dim);
    double* o = out.ptr;
    const double *pc = c.data(), *px = fx.data(), *py = fy.data();
    auto run = [&](std::size_t lo, std::size_t hi) {
        // A zero entry picks y; any other value, NaN included, picks x.
        for (std::size_t i = lo; i < hi; ++i) o[i] = pc[i] == 0.0 ? py[i] : px[i];
    };
    // Each chunk writes only its own index range of out, so the parallel chunks of 1 << 15
    // elements do not overlap.
    if (goes_parallel(WorkClass::cheap, n))
        parallel_for(n, 1 << 15, run);
    else
        run(0, n);
    return real_result(std::move(out));
}

}  // namespace

PyObject* where(const NdArray& condition, const NdArray* x, const NdArray* y) {
    // Exactly one of x and y is refused; neither falls through to the coordinate form.
    if ((x == nullptr) != (y == nullptr)) throw_type_error("Both x and y must be provided together");
    if (x) return wrap_ndarray(where_select(condition.data, x->data, y->data));
    return coordinate_arrays(condition.data, true);
}

NdArray extract(const NdArray& condition, const NdArray& a) {
    const RowMajorElements c(condition.data), v(a.data);
    // Condition and data are paired by flat position up to the shorter of the two; the rest of the
    // longer one is ignored.
    const std::size_t m = std::min(c.size(), v.size());
    const std::size_t count = count_true(c.data(), m);
    Float64Array out = Float64Array::uninit(Shape{count});
    compact(v.data(), c.data(), m, count, out.ptr);
    return real_result(std::move(out));
}

// ---- select_rs ---------------------------------------------------------------

namespace {

// Copies of the arrays of a list, each taken under a short shared borrow.
std::vector<NdArray> copy_items(PyObject* list) {
    std::vector<NdArray> out;
    // The list's length is re-read on each pass.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
        PyObject* item = PyList_GET_ITEM(list, i);
        if (!is_ndarray(item)) throw_not_instance(item, "ndarray");
        // The shared borrow lives only for this iteration, long enough to clone the item; the
        // copies do not change if the arrays do afterwards.
        SharedBorrow b(as_ndarray(item)->borrow_flag);
        out.push_back(as_ndarray(item)->value.clone());
    }
    return out;
}

struct ListArg {
    PyObject* obj;
};

}  // namespace
}  // namespace tessary::indexing

namespace tessary {
template <>
struct Arg<indexing::ListArg> {
    indexing::ListArg v;
    explicit Arg(PyObject* o) : v{o} {
        // A non-list is refused during argument conversion, before select_rs runs.
        if (!PyList_Check(o)) throw_not_instance(o, "list");
    }
    indexing::ListArg get() const { return v; }
};
}  // namespace tessary

namespace tessary::indexing {
namespace {

// The result starts as the default value in the first condition's shape; each pair is applied in
// order, so where several conditions are true the last one's choice stays. With two conditions
// both true at i, out[i] is choices[1][i]. Positions past the shortest of condition, choice and
// result are left untouched.
NdArray select_rs(ListArg condlist, ListArg choicelist, Opt<double> default_value) {
    const double fill = default_value.value.value_or(0.0);
    if (PyList_GET_SIZE(condlist.obj) == 0) throw_value_error("condlist must not be empty");
    if (PyList_GET_SIZE(condlist.obj) != PyList_GET_SIZE(choicelist.obj))
        throw_value_error("condlist and choicelist must have the same length");
    const std::vector<NdArray> conds = copy_items(condlist.obj);
    const std::vector<NdArray> choices = copy_items(choicelist.obj);
    // Hooks cannot run between the two copies, but the lists are read apart:
    // take the shorter in case they differ.
    const std::size_t lists = std::min(conds.size(), choices.size());
    Float64Array out = Float64Array::filled(conds[0].data.dim, fill);
    const std::size_t n = out.size();
    for (std::size_t j = 0; j < lists; ++j) {
        const View& c = conds[j].data;
        const View& v = choices[j].data;
        // The elements are read through ptr[i] as flat row-major positions, which only a
        // C-contiguous array allows.
        if (!c.is_c_contiguous()) throw_value_error("Non-contiguous condition array");
        if (!v.is_c_contiguous()) throw_value_error("Non-contiguous choice array");
        const std::size_t m = std::min({c.size(), v.size(), n});
        for (std::size_t i = 0; i < m; ++i)
            if (is_true(c.ptr[i])) out.ptr[i] = v.ptr[i];
    }
    return real_result(std::move(out));
}

}  // namespace

std::span<PyMethodDef> search_functions() {
    // Rows in registration order; the empty strings register these functions without a docstring.
    static PyMethodDef rows[] = {
        def<"where(condition, x=None, y=None)",
            "With x and y: x where the condition is non-zero, else y, matched by flat position. Without: the "
            "coordinates of the condition's non-zero elements as a tuple of arrays.",
            where>(),
        def<"nonzero(a)", "", nonzero>(),
        def<"nonzero_arrs(a)",
            "The nonzero coordinates directly as arrays, one per dimension, so that the Python layer needs no "
            "loop.",
            nonzero_arrs>(),
        def<"argwhere(a)", "", argwhere>(),
        def<"flatnonzero(a)", "", flatnonzero>(),
        def<"count_nonzero(a)", "", count_nonzero>(),
        def<"extract(condition, a)", "The elements of a whose condition entry is non-zero, as a flat array.",
            extract>(),
        def<"select_rs(condlist, choicelist, default=0.0)",
            "Builds the result of several conditions and choices in one pass (later conditions win), so that "
            "the Python layer does not loop over repeated where calls.",
            select_rs>(),
    };
    return rows;
}

}  // namespace tessary::indexing
