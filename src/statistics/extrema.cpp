// Maximum, minimum, peak to peak and the flat positions of the extrema. The
// folds skip NaN: a NaN element never wins a comparison, so it never enters.
#include <limits>

#include "core/errors.hpp"
#include "core/row_runs.hpp"
#include "elementwise/walk.hpp"
#include "statistics/lanes.hpp"
#include "statistics/reduce.hpp"

namespace tessary::stats {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Greater {
    template <class T>
    static auto wins(T x, T acc) {
        return x > acc;
    }
};
struct Less {
    template <class T>
    static auto wins(T x, T acc) {
        return x < acc;
    }
};

// The fold over one gap-free block: eight interleaved partial results, each
// step keeping the partial when the new value does not win (NaN included).
template <class Cmp>
double fold_block(const double* p, std::size_t n, double start) noexcept {
    const std::size_t m = n - n % 8;
    v2d a0 = {start, start}, a1 = a0, a2 = a0, a3 = a0;
    for (std::size_t k = 0; k < m; k += 8) {
        const v2d x0 = load2(p + k), x1 = load2(p + k + 2), x2 = load2(p + k + 4), x3 = load2(p + k + 6);
        a0 = Cmp::wins(x0, a0) ? x0 : a0;
        a1 = Cmp::wins(x1, a1) ? x1 : a1;
        a2 = Cmp::wins(x2, a2) ? x2 : a2;
        a3 = Cmp::wins(x3, a3) ? x3 : a3;
    }
    double v = start;
    const double parts[8] = {a0[0], a0[1], a1[0], a1[1], a2[0], a2[1], a3[0], a3[1]};
    for (double x : parts)
        if (Cmp::wins(x, v)) v = x;
    for (std::size_t k = m; k < n; ++k)
        if (Cmp::wins(p[k], v)) v = p[k];
    return v;
}

template <class Cmp>
double fold_whole(const View& x, double start) {
    if (x.ndim() == 0) return Cmp::wins(*x.ptr, start) ? *x.ptr : start;
    if (x.is_c_contiguous()) return fold_block<Cmp>(x.ptr, x.size(), start);
    double* low;
    if (x.is_block(&low)) return fold_block<Cmp>(low, x.size(), start);
    double v = start;
    for_each_element(x, [&](double e) {
        if (Cmp::wins(e, v)) v = e;
    });
    return v;
}

template <class Cmp>
struct MergeRun {
    void operator()(const std::array<double*, 2>& p, const std::array<std::int64_t, 2>& st, std::size_t n) const {
        double* __restrict acc = p[0];
        const double* __restrict x = p[1];
        if (st[0] == 1 && st[1] == 1) {
            for (std::size_t i = 0; i < n; ++i) acc[i] = Cmp::wins(x[i], acc[i]) ? x[i] : acc[i];
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const auto k = static_cast<std::int64_t>(i);
                const double v = x[k * st[1]];
                if (Cmp::wins(v, acc[k * st[0]])) acc[k * st[0]] = v;
            }
        }
    }
};

template <class Cmp>
void merge_lanes(const View& acc, const View& x) {
    TraversalLayout layout;
    layout.add(acc);
    layout.add(x);
    walk_lockstep<2>({&acc, &x}, layout, MergeRun<Cmp>{});
}

// Accumulator of the reduced shape merged with the sub-arrays along the axis
// one position at a time.
template <class Cmp>
Float64Array fold_axis(const View& x, std::size_t axis, double start) {
    Float64Array acc = Float64Array::filled(axis_shape(x.dim, axis, false), start);
    for_each_slice(x, axis, [&](const View& sub) { merge_lanes<Cmp>(acc.view(), sub); });
    return acc;
}

template <class Cmp>
Float64Array extremum_reduce(const View& x, std::optional<std::int64_t> axis, bool keepdims, double start) {
    if (!axis) return Float64Array::filled(whole_shape(x.ndim(), keepdims), fold_whole<Cmp>(x, start));
    const std::size_t a = checked_axis(*axis, x.ndim(), kAxisOutOfBounds);
    Float64Array r = fold_axis<Cmp>(x, a, start);
    r.dim = axis_shape(x.dim, a, keepdims);
    r.strides = c_strides(r.dim);
    return r;
}

}  // namespace

void max_lanes_accumulate(const View& acc, const View& x) { merge_lanes<Greater>(acc, x); }
void min_lanes_accumulate(const View& acc, const View& x) { merge_lanes<Less>(acc, x); }

Float64Array max_reduce(const View& x, std::optional<std::int64_t> axis, bool keepdims) {
    return extremum_reduce<Greater>(x, axis, keepdims, -kInf);
}

Float64Array min_reduce(const View& x, std::optional<std::int64_t> axis, bool keepdims) {
    return extremum_reduce<Less>(x, axis, keepdims, kInf);
}

namespace {

// Both folds of peak to peak in one pass over the storage.
struct Range {
    double hi = -kInf, lo = kInf;
};

Range range_block(const double* p, std::size_t n) noexcept {
    const std::size_t m = n - n % 4;
    v2d h0 = {-kInf, -kInf}, h1 = h0, l0 = {kInf, kInf}, l1 = l0;
    for (std::size_t k = 0; k < m; k += 4) {
        const v2d x0 = load2(p + k), x1 = load2(p + k + 2);
        h0 = x0 > h0 ? x0 : h0;
        h1 = x1 > h1 ? x1 : h1;
        l0 = x0 < l0 ? x0 : l0;
        l1 = x1 < l1 ? x1 : l1;
    }
    Range r;
    for (double v : {h0[0], h0[1], h1[0], h1[1]})
        if (v > r.hi) r.hi = v;
    for (double v : {l0[0], l0[1], l1[0], l1[1]})
        if (v < r.lo) r.lo = v;
    for (std::size_t k = m; k < n; ++k) {
        if (p[k] > r.hi) r.hi = p[k];
        if (p[k] < r.lo) r.lo = p[k];
    }
    return r;
}

Range range_whole(const View& x) {
    if (x.is_c_contiguous()) return range_block(x.ptr, x.size());
    Range r;
    for_each_element(x, [&](double e) {
        if (e > r.hi) r.hi = e;
        if (e < r.lo) r.lo = e;
    });
    return r;
}

}  // namespace

Float64Array ptp_reduce(const View& x, std::optional<std::int64_t> axis) {
    if (!axis) {
        const Range r = range_whole(x);
        return Float64Array::scalar(r.hi - r.lo);
    }
    const std::size_t a = checked_axis(*axis, x.ndim(), kAxisOutOfBounds);
    Float64Array lo = fold_axis<Less>(x, a, kInf);
    Float64Array hi = fold_axis<Greater>(x, a, -kInf);
    for (std::size_t k = 0, n = hi.buffer.size(); k < n; ++k) hi.ptr[k] = hi.ptr[k] - lo.ptr[k];
    return hi;
}

namespace {

// Walks the elements in logical row-major order; `take(best, e)` says whether
// element e replaces the running best.
template <class Take>
std::uint64_t flat_position(const View& x, Take take) {
    if (x.size() == 0) throw_value_error(kEmptyArray);
    double best = 0.0;
    std::uint64_t pos = 0, i = 0;
    for (RowRuns r(x); r.len != 0; r.advance(r.len)) {
        const double* p = r.ptr;
        for (std::size_t k = 0; k < r.len; ++k, ++i) {
            const double e = p[static_cast<std::int64_t>(k) * r.step];
            if (i == 0 || take(best, e)) {
                best = e;
                pos = i;
            }
        }
    }
    return pos;
}

}  // namespace

// Each later element that is not smaller takes over: the last of equal maxima
// wins, and a NaN takes over and is replaced by the next element.
std::uint64_t argmax_flat(const View& x) {
    return flat_position(x, [](double best, double e) { return !(best > e); });
}

// Only a strictly smaller element takes over: the first of equal minima wins
// and NaN elements are passed over.
std::uint64_t argmin_flat(const View& x) {
    return flat_position(x, [](double best, double e) { return best > e; });
}

}  // namespace tessary::stats
