#include "sorting/kernels.hpp"

#include <hwy/contrib/sort/vqsort.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sorting/order.hpp"

namespace tessary::sorting {
namespace {

static_assert(sizeof(KeyPos) == sizeof(hwy::uint128_t) && alignof(KeyPos) <= alignof(hwy::uint128_t));

// Below this length an insertion sort beats the vectorised sort's set-up.
constexpr std::size_t kSmall = 16;

// The sorter keeps a little working memory; one per thread, since lanes of
// one call are sorted on several workers at once.
const hwy::Sorter& sorter() {
    thread_local const hwy::Sorter s;
    return s;
}

template <class T, class Less>
void insertion_sort(T* v, std::size_t n, Less less) {
    for (std::size_t i = 1; i < n; ++i) {
        T x = v[i];
        std::size_t j = i;
        while (j > 0 && less(x, v[j - 1])) {
            v[j] = v[j - 1];
            --j;
        }
        v[j] = x;
    }
}

struct Census {
    std::uint64_t nans = 0, zeros = 0, negative_zeros = 0;
};

// The two passes around a key sort, on integer bits so that they
// vectorise; each width gives the same bits. The keys are the signed
// total-order keys, stored unsigned.
[[gnu::target_clones("default", "avx2", "avx512f")]]
Census keys_from_values(const double* __restrict src, std::size_t n, std::uint64_t* __restrict keys) {
    std::uint64_t nans = 0, zeros = 0, negative_zeros = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t b;
        std::memcpy(&b, src + i, sizeof b);
        nans += (b & ~order::kSignBit) > 0x7FF0000000000000u;
        zeros += (b << 1) == 0;
        negative_zeros += b == order::kSignBit;
        keys[i] = b ^ (static_cast<std::uint64_t>(static_cast<std::int64_t>(b) >> 63) >> 1);
    }
    return Census{nans, zeros, negative_zeros};
}

[[gnu::target_clones("default", "avx2", "avx512f")]]
void values_from_keys(const std::uint64_t* __restrict keys, std::size_t n, double* __restrict dst) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t k = keys[i];
        const std::uint64_t b = k ^ (static_cast<std::uint64_t>(static_cast<std::int64_t>(k) >> 63) >> 1);
        std::memcpy(dst + i, &b, sizeof b);
    }
}

}  // namespace

void vq_sort(std::uint64_t* v, std::size_t n) {
    if (n <= kSmall) return insertion_sort(v, n, [](std::uint64_t a, std::uint64_t b) { return a < b; });
    sorter()(reinterpret_cast<uint64_t*>(v), n, hwy::SortAscending());
}
void vq_sort(std::int64_t* v, std::size_t n) {
    if (n <= kSmall) return insertion_sort(v, n, [](std::int64_t a, std::int64_t b) { return a < b; });
    sorter()(reinterpret_cast<int64_t*>(v), n, hwy::SortAscending());
}
void vq_sort(KeyPos* v, std::size_t n) {
    if (n <= kSmall)
        return insertion_sort(v, n, [](KeyPos a, KeyPos b) { return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo); });
    sorter()(reinterpret_cast<hwy::uint128_t*>(v), n, hwy::SortAscending());
}

// Sorted as total-order integer keys: this version of the library's own
// float64 sort turns infinities into the largest finite value on some
// lengths. With NaN absent the key order is less-than, except that -0.0
// comes before +0.0 (callers that care rewrite the zeros).
static void sort_by_keys(double* v, std::size_t n, Scratch& scratch) {
    if (n <= kSmall) return insertion_sort(v, n, [](double a, double b) { return a < b; });
    std::uint64_t* keys = scratch.keys(n);
    keys_from_values(v, n, keys);
    sorter()(reinterpret_cast<int64_t*>(keys), n, hwy::SortAscending());
    values_from_keys(keys, n, v);
}

void sort_values(double* v, std::size_t n, Scratch& scratch) {
    std::size_t nans = 0, zeros = 0, negative_zeros = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = v[i];
        nans += order::is_nan(x);
        zeros += (x == 0.0);
        negative_zeros += (x == 0.0) & std::signbit(x);
    }
    // The vectorised sort is not stable. Values that compare equal have
    // equal bits except the two zeros (NaNs are taken out first), so the
    // zeros' signs are noted in input order and written back over the run
    // of zeros afterwards.
    const bool mixed_zeros = negative_zeros != 0 && negative_zeros != zeros;
    const std::size_t m = n - nans;
    double* saved = nullptr;
    if (nans != 0 || mixed_zeros) {
        saved = scratch.doubles(nans + (mixed_zeros ? zeros : 0));
        double* nan_out = saved;
        double* zero_out = saved + nans;
        std::size_t w = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = v[i];
            if (order::is_nan(x)) {
                *nan_out++ = x;
                continue;
            }
            if (mixed_zeros && x == 0.0) *zero_out++ = x;
            v[w++] = x;
        }
        if (nans) std::memcpy(v + m, saved, nans * sizeof(double));
    }
    sort_by_keys(v, m, scratch);
    if (mixed_zeros) {
        double* first_zero = std::lower_bound(v, v + m, 0.0);
        std::memcpy(first_zero, saved + nans, zeros * sizeof(double));
    }
}

void sort_values_into(const double* src, std::int64_t stride, std::size_t n, double* dst, Scratch& scratch) {
    if (n <= kSmall || stride != 1) {
        for (std::size_t i = 0; i < n; ++i) dst[i] = src[static_cast<std::int64_t>(i) * stride];
        return sort_values(dst, n, scratch);
    }
    // dst may be src itself: keys go to scratch, so each pass reads one
    // array and writes another.
    // One pass reads the values, writes their total-order keys and counts
    // what would need the careful path; most inputs then take one key sort
    // and one pass back.
    std::uint64_t* keys = scratch.keys(n);
    const Census c = keys_from_values(src, n, keys);
    const bool careful = c.nans != 0 || (c.negative_zeros != 0 && c.negative_zeros != c.zeros);
    if (careful) {
        if (dst != src) std::memcpy(dst, src, n * sizeof(double));
        return sort_values(dst, n, scratch);
    }
    sorter()(reinterpret_cast<int64_t*>(keys), n, hwy::SortAscending());
    values_from_keys(keys, n, dst);
}

KeyPos* order_positions(const double* v, std::size_t n, std::int64_t stride, Scratch& scratch) {
    KeyPos* p = scratch.pairs(n);
    for (std::size_t j = 0; j < n; ++j) p[j] = KeyPos{j, order::sort_key(v[static_cast<std::int64_t>(j) * stride])};
    vq_sort(p, n);
    return p;
}

}  // namespace tessary::sorting
