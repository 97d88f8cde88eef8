// The copy kernel of the shape functions: the plan of a copy, its line and
// tile walks, and the split of large copies across the pool.
#include "manipulation/copy.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "threadpool/pool.hpp"

namespace tessary::manip {
namespace {

struct Axis {
    std::size_t len;
    std::int64_t s;  // source stride
    std::int64_t d;  // destination stride
};

std::int64_t mag(std::int64_t x) noexcept { return x < 0 ? -x : x; }

// Side of a transpose tile: 32 x 32 doubles is 8 KiB per side, so a tile of
// the source and one of the destination sit in L1 together.
constexpr std::size_t kTile = 32;

// The plan of one copy: the axes that remain after dropping length-1 axes and
// merging neighbours contiguous on both sides, ordered so that the last one
// has the smallest destination stride (writes run forward through memory).
struct Plan {
    SmallVec<Axis, 8> axes;

    explicit Plan(const View& src, const View& dst) {
        for (std::size_t a = 0; a < src.ndim(); ++a)
            if (src.dim[a] != 1) axes.push_back({src.dim[a], src.strides[a], dst.strides[a]});
        // Stable: axes of equal destination stride (only possible with zero
        // strides) keep their logical order.
        std::stable_sort(axes.begin(), axes.end(), [](const Axis& x, const Axis& y) { return mag(x.d) > mag(y.d); });
        SmallVec<Axis, 8> merged;
        for (const Axis& ax : axes) {
            if (!merged.empty()) {
                Axis& last = merged.back();
                const auto len = static_cast<std::int64_t>(ax.len);
                if (last.s == ax.s * len && last.d == ax.d * len) {
                    last = {last.len * ax.len, ax.s, ax.d};
                    continue;
                }
            }
            merged.push_back(ax);
        }
        axes = merged;
    }
};

// Calls body(src, dst) for every combination of the first `count` plan axes,
// in order, with the pointers advanced to it.
template <class Body>
void odometer(const SmallVec<Axis, 8>& axes, std::size_t count, const double* s, double* d, Body&& body) {
    if (count == 0) {
        body(s, d);
        return;
    }
    SmallVec<std::size_t, 8> idx(count, 0);
    for (;;) {
        body(s, d);
        std::size_t a = count;
        for (;;) {
            if (a == 0) return;
            --a;
            if (++idx[a] < axes[a].len) {
                s += axes[a].s;
                d += axes[a].d;
                break;
            }
            const auto back = static_cast<std::int64_t>(axes[a].len - 1);
            s -= back * axes[a].s;
            d -= back * axes[a].d;
            idx[a] = 0;
        }
    }
}

void copy_line(const double* s, std::int64_t ss, double* d, std::int64_t ds, std::size_t n) {
    if (ss == 1 && ds == 1) {
        std::memcpy(d, s, n * sizeof(double));
    } else if (ds == 1) {
        if (ss == 0) {
            std::fill_n(d, n, *s);
        } else {
            for (std::size_t i = 0; i < n; ++i) d[i] = s[static_cast<std::int64_t>(i) * ss];
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const auto k = static_cast<std::int64_t>(i);
            d[k * ds] = s[k * ss];
        }
    }
}

// One 4 x 4 block through registers: four source rows (step `ss`) in, four
// destination rows (step `ds`) out, with plain or streaming stores.
template <bool Stream>
__attribute__((target("avx2"))) inline void transpose_block4(const double* sp, std::int64_t ss, double* dp,
                                                              std::int64_t ds) {
    const __m256d r0 = _mm256_loadu_pd(sp), r1 = _mm256_loadu_pd(sp + ss);
    const __m256d r2 = _mm256_loadu_pd(sp + 2 * ss), r3 = _mm256_loadu_pd(sp + 3 * ss);
    const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
    const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
    const __m256d out[4] = {_mm256_permute2f128_pd(t0, t2, 0x20), _mm256_permute2f128_pd(t1, t3, 0x20),
                            _mm256_permute2f128_pd(t0, t2, 0x31), _mm256_permute2f128_pd(t1, t3, 0x31)};
    for (int k = 0; k < 4; ++k) {
        if constexpr (Stream)
            _mm256_stream_pd(dp + k * ds, out[k]);
        else
            _mm256_storeu_pd(dp + k * ds, out[k]);
    }
}

// 4 x 4 blocks of a plain transpose (the source walks `r` with step 1, the
// destination walks `c` with step 1). AVX2 where the processor has it; the
// result is the same bits.
__attribute__((target("avx2"))) void transpose_blocks_avx2(const double* s, std::int64_t ss, double* d,
                                                           std::int64_t ds, std::size_t rn, std::size_t cn) {
    for (std::size_t j = 0; j + 4 <= cn; j += 4)
        for (std::size_t i = 0; i + 4 <= rn; i += 4)
            transpose_block4<false>(s + static_cast<std::int64_t>(j) * ss + static_cast<std::int64_t>(i), ss,
                                    d + static_cast<std::int64_t>(i) * ds + static_cast<std::int64_t>(j), ds);
}

void transpose_blocks_sse2(const double* s, std::int64_t ss, double* d, std::int64_t ds, std::size_t rn,
                           std::size_t cn) {
    for (std::size_t j = 0; j + 2 <= cn; j += 2)
        for (std::size_t i = 0; i + 2 <= rn; i += 2) {
            const double* sp = s + static_cast<std::int64_t>(j) * ss + static_cast<std::int64_t>(i);
            double* dp = d + static_cast<std::int64_t>(i) * ds + static_cast<std::int64_t>(j);
            const __m128d r0 = _mm_loadu_pd(sp), r1 = _mm_loadu_pd(sp + ss);
            _mm_storeu_pd(dp, _mm_unpacklo_pd(r0, r1));
            _mm_storeu_pd(dp + ds, _mm_unpackhi_pd(r0, r1));
        }
}

// 8 x 8 blocks written with streaming stores, whole cache lines at a time,
// walking the source rows in order: for results far larger than the cache
// the destination lines are never read first, which is most of the cost of a
// transpose. `d` and `ds` must keep every block 32-byte aligned.
__attribute__((target("avx2"))) void transpose_stream_avx2(const double* s, std::int64_t ss, double* d,
                                                           std::int64_t ds, std::size_t rn, std::size_t cn) {
    for (std::size_t j = 0; j + 8 <= cn; j += 8)
        for (std::size_t i = 0; i + 8 <= rn; i += 8) {
            const double* sp = s + static_cast<std::int64_t>(j) * ss + static_cast<std::int64_t>(i);
            double* dp = d + static_cast<std::int64_t>(i) * ds + static_cast<std::int64_t>(j);
            transpose_block4<true>(sp, ss, dp, ds);
            transpose_block4<true>(sp + 4 * ss, ss, dp + 4, ds);
            transpose_block4<true>(sp + 4, ss, dp + 4 * ds, ds);
            transpose_block4<true>(sp + 4 * ss + 4, ss, dp + 4 * ds + 4, ds);
        }
    _mm_sfence();
}

// Read once at load; the explicit init keeps the answer right even when this
// initialiser runs before the runtime's own.
const bool kHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

// Copies at least this large bypass the cache when they transpose.
constexpr std::size_t kStreamElements = std::size_t(1) << 20;

// The leftover rows and columns of a transpose whose blocks covered rows
// [i0, ri) and columns [j0, cj).
void copy_edges(const Axis& r, const Axis& c, const double* s, double* d, std::size_t i0, std::size_t i1,
                std::size_t j0, std::size_t j1, std::size_t ri, std::size_t cj) {
    for (std::size_t i = i0; i < i1; ++i) {
        const double* sp = s + static_cast<std::int64_t>(i) * r.s;
        double* dp = d + static_cast<std::int64_t>(i) * r.d;
        for (std::size_t j = i < ri ? cj : j0; j < j1; ++j) {
            const auto k = static_cast<std::int64_t>(j);
            dp[k * c.d] = sp[k * c.s];
        }
    }
}

// Two axes stored in opposite orders: `r` is the axis the source walks
// fastest, `c` the axis the destination walks fastest. Tiles keep both walks
// inside the cache; a plain transpose (unit steps) goes through registers.
void copy_tiles(const Axis& r, const Axis& c, const double* s, double* d, bool stream) {
    const bool plain = r.s == 1 && c.d == 1;
    if (plain && stream && kHasAvx2 && reinterpret_cast<std::uintptr_t>(d) % 32 == 0 && r.d % 4 == 0) {
        transpose_stream_avx2(s, c.s, d, r.d, r.len, c.len);
        copy_edges(r, c, s, d, 0, r.len, 0, c.len, r.len / 8 * 8, c.len / 8 * 8);
        return;
    }
    const std::size_t block = kHasAvx2 ? 4 : 2;
    for (std::size_t i0 = 0; i0 < r.len; i0 += kTile) {
        const std::size_t i1 = std::min(r.len, i0 + kTile);
        for (std::size_t j0 = 0; j0 < c.len; j0 += kTile) {
            const std::size_t j1 = std::min(c.len, j0 + kTile);
            std::size_t ri = i0, cj = j0;  // the part the blocks leave to the scalar loop
            if (plain) {
                const double* sp = s + static_cast<std::int64_t>(i0) + static_cast<std::int64_t>(j0) * c.s;
                double* dp = d + static_cast<std::int64_t>(i0) * r.d + static_cast<std::int64_t>(j0);
                if (kHasAvx2)
                    transpose_blocks_avx2(sp, c.s, dp, r.d, i1 - i0, j1 - j0);
                else
                    transpose_blocks_sse2(sp, c.s, dp, r.d, i1 - i0, j1 - j0);
                ri = i0 + (i1 - i0) / block * block;
                cj = j0 + (j1 - j0) / block * block;
            }
            copy_edges(r, c, s, d, i0, i1, j0, j1, ri, cj);
        }
    }
}

void copy_serial(const View& src, const View& dst, bool stream) {
    Plan plan(src, dst);
    const std::size_t k = plan.axes.size();
    if (k == 0) {
        *dst.ptr = *src.ptr;
        return;
    }
    const Axis inner = plan.axes[k - 1];
    // The axis the source walks fastest; when it is not the destination's
    // and is long enough to matter, the copy goes tile by tile.
    std::size_t fast = k - 1;
    for (std::size_t a = 0; a < k; ++a)
        if (plan.axes[a].s != 0 && (plan.axes[fast].s == 0 || mag(plan.axes[a].s) < mag(plan.axes[fast].s)))
            fast = a;
    if (fast != k - 1 && mag(inner.s) > 1 && plan.axes[fast].len >= 8 && inner.len >= 8) {
        // Move the source's fast axis next to the inner one; the rest is the odometer.
        SmallVec<Axis, 8> outer;
        for (std::size_t a = 0; a + 1 < k; ++a)
            if (a != fast) outer.push_back(plan.axes[a]);
        const Axis r = plan.axes[fast];
        odometer(outer, outer.size(), src.ptr, dst.ptr,
                 [&](const double* s, double* d) { copy_tiles(r, inner, s, d, stream); });
        return;
    }
    odometer(plan.axes, k - 1, src.ptr, dst.ptr,
             [&](const double* s, double* d) { copy_line(s, inner.s, d, inner.d, inner.len); });
}

// Large copies are memory-bound and split across the pool, by the axis the
// source walks slowest: each worker then reads long runs of its own part of
// the source, which matters most for transposes, where reading is the hard
// side (the destination is written a whole line at a time). A source that
// repeats along that axis (stride 0) is split by the destination's slowest
// axis instead. Every element is still written once with the same value, so
// serial and parallel results are identical.
constexpr std::size_t kChunkElements = std::size_t(1) << 16;

}  // namespace

void copy_view(const View& src, const View& dst) {
    const std::size_t nd = src.ndim();
    std::size_t count = 1;
    for (std::size_t a = 0; a < nd; ++a) count *= src.dim[a];
    if (count == 0) return;
    std::size_t split = nd;
    for (std::size_t a = 0; a < nd; ++a)
        if (src.dim[a] > 1 && (split == nd || mag(src.strides[a]) > mag(src.strides[split]))) split = a;
    if (split != nd && src.strides[split] == 0)
        for (std::size_t a = 0; a < nd; ++a)
            if (src.dim[a] > 1 && mag(dst.strides[a]) > mag(dst.strides[split])) split = a;
    const bool stream = count >= kStreamElements;
    if (split == nd || !goes_parallel(WorkClass::cheap, count)) {
        copy_serial(src, dst, stream);
        return;
    }
    const std::size_t len = src.dim[split];
    const std::size_t per_row = count / len;
    const std::size_t grain = std::max<std::size_t>(1, kChunkElements / per_row);
    parallel_for(len, grain, [&](std::size_t lo, std::size_t hi) {
        View s = src, d = dst;
        s.ptr += static_cast<std::int64_t>(lo) * src.strides[split];
        d.ptr += static_cast<std::int64_t>(lo) * dst.strides[split];
        s.dim[split] = d.dim[split] = hi - lo;
        copy_serial(s, d, stream);
    });
}

Float64Array copy_c_order(const View& src) {
    Float64Array r = Float64Array::uninit(src.dim);
    copy_view(src, r);
    return r;
}

Float64Array copy_as_is(const View& src) {
    if (!src.is_block()) return copy_c_order(src);
    Float64Array r = Float64Array::uninit_strided(src.dim, src.strides);
    copy_view(src, r);
    return r;
}

AxisSplit split_at(const Shape& shape, std::size_t axis) noexcept {
    AxisSplit s;
    for (std::size_t a = 0; a < axis; ++a) s.outer *= shape[a];
    s.n = shape[axis];
    for (std::size_t a = axis + 1; a < shape.size(); ++a) s.inner *= shape[a];
    return s;
}

View c_view(double* ptr, const Shape& shape) {
    View v;
    v.ptr = ptr;
    v.dim = shape;
    v.strides = c_strides(shape);
    return v;
}

bool normalise_axis(std::int64_t axis, std::size_t ndim, std::size_t& out) noexcept {
    const auto n = static_cast<std::int64_t>(ndim);
    if (axis < 0) axis += n;
    if (axis < 0 || axis >= n) return false;
    out = static_cast<std::size_t>(axis);
    return true;
}

}  // namespace tessary::manip
