// lexsort: positions ordered by the last key, ties broken by the keys
// before it, remaining ties in position order.
#include <utility>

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
    // Least significant key first: each pass is a stable sort of the
    // current order by one key, through (key, current position) pairs.
    // Integer keys make each pass an order: -0.0 equals 0.0, and a NaN sorts
    // after every number (a pair with NaN has no order of its own).
    Words<std::uint64_t> index(n), next(n);
    for (std::size_t j = 0; j < n; ++j) index[j] = j;
    Scratch scratch;
    KeyPos* p = scratch.pairs(n);
    for (const NdArray& key : keys.arrays) {
        const View& v = key.data;
        for (std::size_t j = 0; j < n; ++j)
            p[j] = KeyPos{j, order::sort_key(v.ptr[static_cast<std::int64_t>(index[j]) * v.strides[0]])};
        vq_sort(p, n);
        for (std::size_t j = 0; j < n; ++j) next[j] = index[p[j].lo];
        std::swap(index, next);
    }
    for (std::size_t j = 0; j < n; ++j) out[j] = static_cast<double>(index[j]);
    return r;
}

}  // namespace tessary::sorting
