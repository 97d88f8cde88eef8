// unique_axis: the distinct sub-arrays along one axis, sorted or in order of
// first occurrence, with first indices, inverse and counts on request.
#include <algorithm>
#include <numeric>
#include <string>

#include "setops/setops.hpp"
#include "sorting/lanes.hpp"
#include "sorting/order.hpp"

namespace tessary::setops {
namespace {

using order::is_nan;

// Row i before row j: first differing position decides; NaN after every
// number and equal to NaN; -0.0 equal to 0.0.
bool row_is_less(const double* x, const double* y, std::size_t m) {
    for (std::size_t c = 0; c < m; ++c) {
        const bool xn = is_nan(x[c]), yn = is_nan(y[c]);
        if (xn && yn) continue;
        if (xn) return false;
        if (yn) return true;
        if (x[c] < y[c]) return true;
        if (x[c] > y[c]) return false;
    }
    return false;
}

// Plain == everywhere: a row holding NaN never equals its neighbour.
bool rows_equal(const double* x, const double* y, std::size_t m) {
    for (std::size_t c = 0; c < m; ++c)
        if (!(x[c] == y[c])) return false;
    return true;
}

NdArray positions_array(const std::vector<double>& v) {
    NdArray r;
    r.data = Float64Array::from_values(Shape{v.size()}, v.data());
    return r;
}

// The sub-arrays as rows: axis ax moved first, the other axes in their
// order, copied row-major. Row r is the n-th sub-array, m values long.
struct Rows {
    std::vector<std::size_t> perm;  // axis order of the moved view
    Shape shape;                    // the moved view's shape
    Buffer values;
    std::size_t n = 0, m = 1;

    Rows(const View& v, std::size_t ax) : perm{ax} {
        for (std::size_t k = 0; k < v.ndim(); ++k)
            if (k != ax) perm.push_back(k);
        View moved;
        moved.ptr = v.ptr;
        for (std::size_t k : perm) {
            moved.dim.push_back(v.dim[k]);
            moved.strides.push_back(v.strides[k]);
        }
        values = sorting::row_major_copy(moved);
        shape = moved.dim;
        n = shape[0];
        for (std::size_t k = 1; k < shape.size(); ++k) m *= shape[k];
    }
    const double* row(std::size_t r) const { return values.data() + r * m; }
};

// The distinct rows in sorted row order: each group's smallest row index,
// its size, and every row's group.
struct Groups {
    std::vector<std::size_t> first, count, group_of;
};

Groups group_rows(const Rows& rows) {
    const std::size_t m = rows.m;
    // Empty rows can be counted past any buffer size (shape (2**62, 0)); the
    // row order and the group of every row must fit in memory.
    if (rows.n > std::vector<std::size_t>().max_size()) throw_memory_error();
    std::vector<std::size_t> order(rows.n);
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t i, std::size_t j) { return row_is_less(rows.row(i), rows.row(j), m); });
    Groups g;
    g.group_of.resize(rows.n);
    for (std::size_t s = 0; s < rows.n; ++s) {
        const std::size_t r = order[s];
        if (s == 0 || !rows_equal(rows.row(order[s - 1]), rows.row(r), m)) {
            g.first.push_back(r);
            g.count.push_back(0);
        }
        ++g.count.back();
        g.first.back() = std::min(g.first.back(), r);
        g.group_of[r] = g.first.size() - 1;
    }
    return g;
}

// The unique rows in output order, shaped like the argument with k along
// axis ax, row-major.
Float64Array unique_subarrays(const Rows& rows, const Groups& g, const std::vector<std::size_t>& out_order) {
    Shape moved = rows.shape;
    moved[0] = out_order.size();
    Float64Array unique_rows = Float64Array::uninit(moved);
    for (std::size_t p = 0; p < out_order.size(); ++p)
        std::copy_n(rows.row(g.first[out_order[p]]), rows.m, unique_rows.ptr + p * rows.m);
    View back;
    back.ptr = unique_rows.ptr;
    back.dim.resize(moved.size());
    back.strides.resize(moved.size());
    for (std::size_t q = 0; q < moved.size(); ++q) {
        back.dim[rows.perm[q]] = unique_rows.dim[q];
        back.strides[rows.perm[q]] = unique_rows.strides[q];
    }
    return Float64Array::c_copy_of(back);
}

}  // namespace

PyObject* unique_axis(const NdArray& a, std::int64_t axis_arg, Opt<bool> return_index, Opt<bool> return_inverse,
                      Opt<bool> return_counts, Opt<bool> sorted_arg) {
    const View& v = a.data;
    const std::size_t nd = v.ndim();
    if (nd == 0) throw_value_error("axis argument to unique is not supported for 0-d arrays");
    const std::int64_t shifted = axis_arg < 0 ? axis_arg + static_cast<std::int64_t>(nd) : axis_arg;
    if (shifted < 0 || static_cast<std::uint64_t>(shifted) >= nd)
        throw_value_error("axis " + std::to_string(axis_arg) + " is out of bounds for array of dimension " +
                          std::to_string(nd));

    const Rows rows(v, static_cast<std::size_t>(shifted));
    if (rows.m == 0 && rows.n != 0) {
        // Empty rows are all equal: one group, found without ordering n
        // row indices (zeros((2**31, 0)) would need gigabytes and minutes).
        std::vector<NdArray> out(1);
        Shape shape = v.dim;
        shape[static_cast<std::size_t>(shifted)] = 1;
        out[0].data = Float64Array::uninit(shape);
        if (return_index.value.value_or(false)) out.push_back(positions_array({0.0}));
        if (return_inverse.value.value_or(false)) {
            NdArray inverse;
            inverse.data = Float64Array::filled(Shape{rows.n}, 0.0);
            out.push_back(std::move(inverse));
        }
        if (return_counts.value.value_or(false)) out.push_back(positions_array({static_cast<double>(rows.n)}));
        return arrays_to_list(std::move(out));
    }
    const Groups g = group_rows(rows);
    // Output order: sorted row order, or first occurrence (first indices
    // are distinct, so the order is unique).
    const std::size_t k = g.first.size();
    std::vector<std::size_t> out_order(k), rank(k);
    std::iota(out_order.begin(), out_order.end(), std::size_t(0));
    if (!sorted_arg.value.value_or(true))
        std::sort(out_order.begin(), out_order.end(),
                  [&](std::size_t x, std::size_t y) { return g.first[x] < g.first[y]; });
    for (std::size_t p = 0; p < k; ++p) rank[out_order[p]] = p;

    std::vector<NdArray> out(1);
    out[0].data = unique_subarrays(rows, g, out_order);
    std::vector<double> firsts, counts, inverse;
    for (std::size_t gi : out_order) {
        firsts.push_back(static_cast<double>(g.first[gi]));
        counts.push_back(static_cast<double>(g.count[gi]));
    }
    for (std::size_t r = 0; r < rows.n; ++r) inverse.push_back(static_cast<double>(rank[g.group_of[r]]));
    if (return_index.value.value_or(false)) out.push_back(positions_array(firsts));
    if (return_inverse.value.value_or(false)) out.push_back(positions_array(inverse));
    if (return_counts.value.value_or(false)) out.push_back(positions_array(counts));
    return arrays_to_list(std::move(out));
}

}  // namespace tessary::setops
