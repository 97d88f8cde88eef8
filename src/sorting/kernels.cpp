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

// What decides the road of a sort: NaNs and zeros of both signs need the
// careful road, infinities the integer keys.
struct Census {
    std::uint64_t nans = 0, zeros = 0, negative_zeros = 0, infinities = 0;
};

// The passes around the sorts work on integer bits so that they vectorise;
// each width gives the same bits.
#define TESSARY_CENSUS_STEP(b)                                  \
    nans += ((b) & ~order::kSignBit) > 0x7FF0000000000000u;     \
    infinities += ((b) & ~order::kSignBit) == 0x7FF0000000000000u; \
    zeros += ((b) << 1) == 0;                                   \
    negative_zeros += (b) == order::kSignBit

[[gnu::target_clones("default", "avx2", "avx512f")]]
Census census(const double* v, std::size_t n) {
    std::uint64_t nans = 0, zeros = 0, negative_zeros = 0, infinities = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t b;
        std::memcpy(&b, v + i, sizeof b);
        TESSARY_CENSUS_STEP(b);
    }
    return Census{nans, zeros, negative_zeros, infinities};
}

[[gnu::target_clones("default", "avx2", "avx512f")]]
Census census_copy(const double* __restrict src, std::size_t n, double* __restrict dst) {
    std::uint64_t nans = 0, zeros = 0, negative_zeros = 0, infinities = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t b;
        std::memcpy(&b, src + i, sizeof b);
        TESSARY_CENSUS_STEP(b);
        std::memcpy(dst + i, &b, sizeof b);
    }
    return Census{nans, zeros, negative_zeros, infinities};
}

#undef TESSARY_CENSUS_STEP

// The signed total-order keys, stored unsigned, and back.
[[gnu::target_clones("default", "avx2", "avx512f")]]
void keys_from_values(const double* __restrict src, std::size_t n, std::uint64_t* __restrict keys) {
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t b;
        std::memcpy(&b, src + i, sizeof b);
        keys[i] = b ^ (static_cast<std::uint64_t>(static_cast<std::int64_t>(b) >> 63) >> 1);
    }
}

[[gnu::target_clones("default", "avx2", "avx512f")]]
void values_from_keys(const std::uint64_t* __restrict keys, std::size_t n, double* __restrict dst) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t k = keys[i];
        const std::uint64_t b = k ^ (static_cast<std::uint64_t>(static_cast<std::int64_t>(k) >> 63) >> 1);
        std::memcpy(dst + i, &b, sizeof b);
    }
}

// Ascending by less-than, v free of NaN; -0.0 and +0.0 may end in any
// order. The library's own float64 sort is the fastest, but this version
// of it turns infinities into the largest finite value on some lengths, so
// arrays holding infinities are sorted as total-order integer keys instead.
void sort_numbers(double* v, std::size_t n, bool infinities, Scratch& scratch) {
    if (n <= kSmall) return insertion_sort(v, n, [](double a, double b) { return a < b; });
    if (!infinities) return sorter()(v, n, hwy::SortAscending());
    std::uint64_t* keys = scratch.keys(n);
    keys_from_values(v, n, keys);
    sorter()(reinterpret_cast<int64_t*>(keys), n, hwy::SortAscending());
    values_from_keys(keys, n, v);
}

// sort_values once the census is known.
void sort_counted(double* v, std::size_t n, const Census& c, Scratch& scratch) {
    // The vectorised sort is not stable. Values that compare equal have
    // equal bits except the two zeros (NaNs are taken out first), so the
    // zeros' signs are noted in input order and written back over the run
    // of zeros afterwards.
    const bool mixed_zeros = c.negative_zeros != 0 && c.negative_zeros != c.zeros;
    const std::size_t nans = c.nans, zeros = c.zeros;
    if (nans == 0 && !mixed_zeros) return sort_numbers(v, n, c.infinities != 0, scratch);
    const std::size_t m = n - nans;
    double* saved = scratch.doubles(nans + (mixed_zeros ? zeros : 0));
    double* nan_out = saved;
    double* zero_out = saved + nans;
    std::size_t w = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = v[i];
        if (order::is_nan(x)) {
            *nan_out++ = x;
            continue;
        }
        if (mixed_zeros && x == 0.0) {
            // One zero for the sort: the library's float64 sort slows
            // down badly on runs of equal values with different bits.
            *zero_out++ = x;
            v[w++] = 0.0;
            continue;
        }
        v[w++] = x;
    }
    if (nans) std::memcpy(v + m, saved, nans * sizeof(double));
    sort_numbers(v, m, c.infinities != 0, scratch);
    if (mixed_zeros) {
        double* first_zero = std::lower_bound(v, v + m, 0.0);
        std::memcpy(first_zero, saved + nans, zeros * sizeof(double));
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

void sort_values(double* v, std::size_t n, Scratch& scratch) { sort_counted(v, n, census(v, n), scratch); }

void sort_values_into(const double* src, std::int64_t stride, std::size_t n, double* dst, Scratch& scratch) {
    if (stride != 1) {
        for (std::size_t i = 0; i < n; ++i) dst[i] = src[static_cast<std::int64_t>(i) * stride];
        return sort_values(dst, n, scratch);
    }
    // The copy and the census share one pass.
    sort_counted(dst, n, dst == src ? census(dst, n) : census_copy(src, n, dst), scratch);
}

KeyPos* order_positions(const double* v, std::size_t n, std::int64_t stride, Scratch& scratch) {
    KeyPos* p = scratch.pairs(n);
    for (std::size_t j = 0; j < n; ++j) p[j] = KeyPos{j, order::sort_key(v[static_cast<std::int64_t>(j) * stride])};
    vq_sort(p, n);
    return p;
}

}  // namespace tessary::sorting
