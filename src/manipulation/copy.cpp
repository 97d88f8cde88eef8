#include "manipulation/copy.hpp"

#include <algorithm>
#include <cstring>

namespace tessary {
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

// Two axes stored in opposite orders: `r` is the axis the source walks
// fastest, `c` the axis the destination walks fastest. Tiles keep both walks
// inside the cache.
void copy_tiles(const Axis& r, const Axis& c, const double* s, double* d) {
    for (std::size_t i0 = 0; i0 < r.len; i0 += kTile) {
        const std::size_t i1 = std::min(r.len, i0 + kTile);
        for (std::size_t j0 = 0; j0 < c.len; j0 += kTile) {
            const std::size_t j1 = std::min(c.len, j0 + kTile);
            for (std::size_t i = i0; i < i1; ++i) {
                const double* sp = s + static_cast<std::int64_t>(i) * r.s;
                double* dp = d + static_cast<std::int64_t>(i) * r.d;
                for (std::size_t j = j0; j < j1; ++j) {
                    const auto k = static_cast<std::int64_t>(j);
                    dp[k * c.d] = sp[k * c.s];
                }
            }
        }
    }
}

}  // namespace

void copy_view(const View& src, const View& dst) {
    for (std::size_t a = 0; a < src.ndim(); ++a)
        if (src.dim[a] == 0) return;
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
                 [&](const double* s, double* d) { copy_tiles(r, inner, s, d); });
        return;
    }
    odometer(plan.axes, k - 1, src.ptr, dst.ptr,
             [&](const double* s, double* d) { copy_line(s, inner.s, d, inner.d, inner.len); });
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

}  // namespace tessary
