// The total-order reduction to sorted distinct values and the four set
// operations of two flattened arrays, merged by total-order key.
#include <cmath>

#include "setops/setops.hpp"
#include "sorting/kernels.hpp"
#include "sorting/lanes.hpp"
#include "sorting/order.hpp"

namespace tessary::setops {

using order::total_order_key;

std::vector<double> sorted_unique_values(const double* v, std::size_t n) {
    // Sorting keys is exact: equal keys are equal bits, and the zeros were
    // folded, so no stable sort is needed to pick a run's first value.
    sorting::Words<std::int64_t> keys(n);
    for (std::size_t i = 0; i < n; ++i) keys[i] = total_order_key(order::fold_zero(v[i]));
    sorting::vq_sort(keys.data(), n);
    std::vector<double> out;
    for (std::int64_t k : keys) {
        const double x = order::from_total_order_key(k);
        if (!out.empty()) {
            const double last = out.back();
            if (x == last) continue;
            if (order::is_nan(x) && order::is_nan(last) && std::signbit(x) == std::signbit(last)) continue;
        }
        out.push_back(x);
    }
    return out;
}

namespace {

std::vector<double> unique_of(const NdArray& a) {
    const Buffer f = sorting::row_major_copy(a.data);
    return sorted_unique_values(f.data(), f.size());
}

NdArray vector_array(const std::vector<double>& v) {
    NdArray r;
    r.data = Float64Array::from_values(Shape{v.size()}, v.data());
    return r;
}

enum class Keep { Both, First, Either };

// One linear merge of two sorted-distinct vectors by key. Values present in
// both are kept for Both (intersection); values of only the first for First
// (difference); values of only one for Either (symmetric difference).
NdArray merge(const NdArray& ar1, const NdArray& ar2, Keep keep) {
    const std::vector<double> u1 = unique_of(ar1), u2 = unique_of(ar2);
    std::vector<double> out;
    std::size_t i = 0, j = 0;
    while (i < u1.size() && j < u2.size()) {
        const std::int64_t k1 = total_order_key(u1[i]), k2 = total_order_key(u2[j]);
        if (k1 == k2) {
            if (keep == Keep::Both) out.push_back(u1[i]);
            ++i;
            ++j;
        } else if (k1 > k2) {
            if (keep == Keep::Either) out.push_back(u2[j]);
            ++j;
        } else {
            if (keep != Keep::Both) out.push_back(u1[i]);
            ++i;
        }
    }
    if (keep != Keep::Both) out.insert(out.end(), u1.begin() + static_cast<std::ptrdiff_t>(i), u1.end());
    if (keep == Keep::Either) out.insert(out.end(), u2.begin() + static_cast<std::ptrdiff_t>(j), u2.end());
    return vector_array(out);
}

}  // namespace

NdArray intersect1d(const NdArray& ar1, const NdArray& ar2) { return merge(ar1, ar2, Keep::Both); }
NdArray setdiff1d(const NdArray& ar1, const NdArray& ar2) { return merge(ar1, ar2, Keep::First); }
NdArray setxor1d(const NdArray& ar1, const NdArray& ar2) { return merge(ar1, ar2, Keep::Either); }

NdArray union1d(const NdArray& ar1, const NdArray& ar2) {
    const std::size_t n1 = ar1.data.size(), n2 = ar2.data.size();
    Buffer both(n1 + n2);
    gather_c(ar1.data, both.data());
    gather_c(ar2.data, both.data() + n1);
    return vector_array(sorted_unique_values(both.data(), both.size()));
}

PyObject* arrays_to_list(std::vector<NdArray>&& arrays) {
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(arrays.size())));
    if (!list) throw PythonError();
    for (std::size_t i = 0; i < arrays.size(); ++i)
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), wrap_ndarray(std::move(arrays[i])));
    return list.release();
}

}  // namespace tessary::setops
