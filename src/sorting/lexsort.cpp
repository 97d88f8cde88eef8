// lexsort: positions ordered by the last key, ties broken by the keys
// before it, remaining ties in position order.
#include <algorithm>
#include <numeric>

#include "sorting/kernels.hpp"
#include "sorting/order.hpp"
#include "sorting/sorting.hpp"

namespace tessary::sorting {

// Every key is read as a 1-D array of at least n values; anything else is
// refused before sorting, even when n is too small for any comparison.
NdArray lexsort(const ArrayList& keys) {
    NdArray r;
    if (keys.arrays.empty()) {
        r.data = Float64Array::uninit(Shape{0});
        return r;
    }
    const std::size_t n = keys.arrays.front().data.size();
    for (const NdArray& k : keys.arrays) {
        if (k.data.ndim() != 1) throw_value_error("lexsort keys must be 1-D arrays");
        if (k.data.dim[0] < n) throw_value_error("lexsort keys must not be shorter than the first key");
    }
    r.data = Float64Array::uninit(Shape{n});
    double* out = r.data.ptr;
    if (keys.arrays.size() == 1) {
        Scratch scratch;
        const View& v = keys.arrays.front().data;
        const KeyPos* p = order_positions(v.ptr, n, v.strides[0], scratch);
        for (std::size_t j = 0; j < n; ++j) out[j] = static_cast<double>(p[j].lo);
        return r;
    }
    // Integer keys make the comparison an order: -0.0 equals 0.0, and a NaN
    // sorts after every number (a pair with NaN has no order of its own).
    const std::size_t m = keys.arrays.size();
    std::vector<std::uint64_t> key(m * n);
    for (std::size_t k = 0; k < m; ++k) {
        const View& v = keys.arrays[k].data;
        for (std::size_t p = 0; p < n; ++p)
            key[k * n + p] = order::sort_key(v.ptr[static_cast<std::int64_t>(p) * v.strides[0]]);
    }
    std::vector<std::uint64_t> index(n);
    std::iota(index.begin(), index.end(), std::uint64_t(0));
    std::stable_sort(index.begin(), index.end(), [&](std::uint64_t p, std::uint64_t q) {
        for (std::size_t k = m; k-- > 0;) {
            const std::uint64_t x = key[k * n + p], y = key[k * n + q];
            if (x != y) return x < y;
        }
        return false;
    });
    for (std::size_t j = 0; j < n; ++j) out[j] = static_cast<double>(index[j]);
    return r;
}

}  // namespace tessary::sorting
