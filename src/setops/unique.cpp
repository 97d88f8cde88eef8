// unique (distinct bit patterns in unsigned order), unique_full (groups of
// values closer than 1e-15 in numeric order) and unique_all_rs (total
// order, built on sorted_unique_values).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "setops/setops.hpp"
#include "sorting/kernels.hpp"
#include "sorting/lanes.hpp"
#include "sorting/order.hpp"

namespace tessary::setops {
namespace {

NdArray array_of(const std::vector<double>& v) {
    NdArray r;
    r.data = Float64Array::from_values(Shape{v.size()}, v.data());
    return r;
}

}  // namespace

NdArray unique(const NdArray& a) {
    const std::size_t n = a.data.size();
    sorting::Words<std::uint64_t> patterns(n);
    gather_c(a.data, reinterpret_cast<double*>(patterns.data()));
    sorting::vq_sort(patterns.data(), n);
    const std::size_t k = static_cast<std::size_t>(std::unique(patterns.begin(), patterns.end()) - patterns.begin());
    NdArray r;
    r.data = Float64Array::uninit(Shape{k});
    std::memcpy(r.data.ptr, patterns.data(), k * sizeof(double));
    return r;
}

// The pairs (value, flat position) are ordered stably by value with NaN
// last. A pair joins the open group while it lies less than 1e-15 above
// the group's first value, or equals it (so equal infinities form one
// group); a NaN never joins, so each NaN is a group of its own. Every
// element's inverse entry is the group it was counted in.
PyObject* unique_full(const NdArray& a, Opt<bool> return_index, Opt<bool> return_inverse, Opt<bool> return_counts) {
    const Buffer f = sorting::row_major_copy(a.data);
    const std::size_t n = f.size();
    const double* v = f.data();
    sorting::Scratch scratch;
    const sorting::KeyPos* p = sorting::order_positions(v, n, 1, scratch);
    std::vector<double> values, first, counts;
    std::vector<double> inverse(return_inverse.value.value_or(false) ? n : 0);
    double ref = 0.0;
    for (std::size_t s = 0; s < n; ++s) {
        const std::size_t at = p[s].lo;
        const double x = v[at];
        if (s == 0 || !(std::fabs(x - ref) < 1e-15 || x == ref)) {
            ref = x;
            values.push_back(x);
            first.push_back(static_cast<double>(at));
            counts.push_back(0.0);
        }
        counts.back() += 1.0;
        if (!inverse.empty()) inverse[at] = static_cast<double>(values.size() - 1);
    }
    std::vector<NdArray> out;
    out.push_back(array_of(values));
    if (return_index.value.value_or(false)) out.push_back(array_of(first));
    if (return_inverse.value.value_or(false)) out.push_back(array_of(inverse));
    if (return_counts.value.value_or(false)) out.push_back(array_of(counts));
    return arrays_to_list(std::move(out));
}

// Every element maps to the entry of equal key; a NaN maps to the NaN kept
// for its sign, which sorted_unique_values puts first (sign set) or last.
PyObject* unique_all_rs(const NdArray& x) {
    const Buffer f = sorting::row_major_copy(x.data);
    const std::size_t n = f.size();
    double* v = f.data();
    for (std::size_t i = 0; i < n; ++i) v[i] = order::fold_zero(v[i]);
    const std::vector<double> u = sorted_unique_values(v, n);
    const std::size_t k = u.size();
    std::vector<std::int64_t> keys(k);
    for (std::size_t j = 0; j < k; ++j) keys[j] = order::total_order_key(u[j]);
    std::vector<double> first(k, -1.0), inverse(n), counts(k, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t c;
        if (order::is_nan(v[i]))
            c = std::signbit(v[i]) ? 0 : k - 1;
        else
            c = static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), order::total_order_key(v[i])) -
                                         keys.begin());
        inverse[i] = static_cast<double>(c);
        counts[c] += 1.0;
        if (first[c] < 0.0) first[c] = static_cast<double>(i);
    }
    std::vector<NdArray> out;
    out.push_back(array_of(u));
    out.push_back(array_of(first));
    out.push_back(array_of(inverse));
    out.push_back(array_of(counts));
    return arrays_to_list(std::move(out));
}

}  // namespace tessary::setops
