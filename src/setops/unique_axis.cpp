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
    const auto ax = static_cast<std::size_t>(shifted);

    // The rows: axis ax first, the other axes in their order, row-major.
    std::vector<std::size_t> perm{ax};
    for (std::size_t k = 0; k < nd; ++k)
        if (k != ax) perm.push_back(k);
    View moved;
    moved.ptr = v.ptr;
    for (std::size_t k : perm) {
        moved.dim.push_back(v.dim[k]);
        moved.strides.push_back(v.strides[k]);
    }
    const Buffer rows = sorting::row_major_copy(moved);
    const std::size_t n = v.dim[ax];
    std::size_t m = 1;
    for (std::size_t k = 1; k < nd; ++k) m *= moved.dim[k];
    auto row = [&](std::size_t r) { return rows.data() + r * m; };

    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t i, std::size_t j) { return row_is_less(row(i), row(j), m); });

    // Groups in sorted row order.
    std::vector<std::size_t> first, count, group_of(n);
    for (std::size_t s = 0; s < n; ++s) {
        const std::size_t r = order[s];
        if (s == 0 || !rows_equal(row(order[s - 1]), row(r), m)) {
            first.push_back(r);
            count.push_back(0);
        }
        ++count.back();
        first.back() = std::min(first.back(), r);
        group_of[r] = first.size() - 1;
    }
    const std::size_t k = first.size();
    std::vector<std::size_t> out_order(k);
    std::iota(out_order.begin(), out_order.end(), std::size_t(0));
    if (!sorted_arg.value.value_or(true))
        std::stable_sort(out_order.begin(), out_order.end(),
                         [&](std::size_t g, std::size_t h) { return first[g] < first[h]; });
    std::vector<std::size_t> rank(k);
    for (std::size_t p = 0; p < k; ++p) rank[out_order[p]] = p;

    Shape moved_shape = moved.dim;
    moved_shape[0] = k;
    Float64Array unique_rows = Float64Array::uninit(moved_shape);
    std::vector<double> firsts, counts, inverse(n);
    for (std::size_t p = 0; p < k; ++p) {
        const std::size_t g = out_order[p];
        std::copy_n(row(first[g]), m, unique_rows.ptr + p * m);
        firsts.push_back(static_cast<double>(first[g]));
        counts.push_back(static_cast<double>(count[g]));
    }
    for (std::size_t r = 0; r < n; ++r) inverse[r] = static_cast<double>(rank[group_of[r]]);

    // Axis ax back in its place, then a row-major copy.
    View back;
    back.ptr = unique_rows.ptr;
    back.dim.resize(nd);
    back.strides.resize(nd);
    for (std::size_t q = 0; q < nd; ++q) {
        back.dim[perm[q]] = unique_rows.dim[q];
        back.strides[perm[q]] = unique_rows.strides[q];
    }
    std::vector<NdArray> out(1);
    out[0].data = Float64Array::c_copy_of(back);
    if (return_index.value.value_or(false)) out.push_back(positions_array(firsts));
    if (return_inverse.value.value_or(false)) out.push_back(positions_array(inverse));
    if (return_counts.value.value_or(false)) out.push_back(positions_array(counts));
    return arrays_to_list(std::move(out));
}

}  // namespace tessary::setops
