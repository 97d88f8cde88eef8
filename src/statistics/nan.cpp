// The NaN-skipping reductions: the axis plan, the lane walks of nansum,
// nanprod, nanmax, nanmin, nanmean, nanvar and nanstd, the positions of the
// NaN-skipping extrema and the running nancumsum and nancumprod. All read a
// row-major copy of the real part and visit each lane in axis order.
#include <cmath>
#include <limits>

#include "core/errors.hpp"
#include "statistics/functions.hpp"
#include "statistics/lanes.hpp"
#include "statistics/reduce.hpp"

namespace tessary::stats {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool is_nan(double v) noexcept { return v != v; }

}  // namespace

AxisPlan reduce_axis_plan(const Shape& shape, std::optional<std::int64_t> axis, bool keepdims) {
    AxisPlan plan;
    if (!axis) {
        std::size_t n = 1;
        for (std::size_t d : shape) n *= d;
        plan.axis_len = n;
        plan.result_shape = whole_shape(shape.size(), keepdims);
        return plan;
    }
    const std::size_t a = checked_axis(*axis, shape.size(), kAxisOutOfBounds);
    const AxisSplit s = split_at_axis(shape, a);
    plan.outer_count = s.outer;
    plan.axis_len = s.len;
    plan.inner_count = s.inner;
    plan.result_shape = axis_shape(shape, a, keepdims);
    return plan;
}

namespace {

// One value per lane of the plan, in lane order: lane(values, step, count)
// reduces the `count` values at values[0], values[step], ...
template <class Lane>
Float64Array per_lane(const View& x, const AxisPlan& plan, Lane lane) {
    const RowMajorElements elements(x);
    const double* values = elements.data();
    Float64Array out = Float64Array::uninit(plan.result_shape);
    const std::size_t lanes = plan.lanes(), n = plan.axis_len, inner = plan.inner_count;
    for (std::size_t k = 0; k < lanes; ++k) {
        const std::size_t o = k / inner, i = k % inner;
        out.ptr[k] = lane(values + o * n * inner + i, static_cast<std::int64_t>(inner), n);
    }
    return out;
}

template <class Lane>
Float64Array per_lane(const NdArray& x, std::optional<std::int64_t> axis, bool keepdims, Lane lane) {
    const AxisPlan plan = reduce_axis_plan(x.shape(), axis, keepdims);
    return per_lane(x.data, plan, lane);
}

// Sum and count of the non-NaN values of a lane, from +0.0 in axis order.
struct SumCount {
    double sum = 0.0;
    std::size_t count = 0;
};

SumCount sum_count(const double* p, std::int64_t step, std::size_t n) noexcept {
    SumCount r;
    for (std::size_t t = 0; t < n; ++t) {
        const double v = p[static_cast<std::int64_t>(t) * step];
        if (!is_nan(v)) {
            r.sum = r.sum + v;
            ++r.count;
        }
    }
    return r;
}

double lane_variance(const double* p, std::int64_t step, std::size_t n, std::uint64_t ddof) noexcept {
    const SumCount sc = sum_count(p, step, n);
    if (sc.count <= ddof) return kNaN;
    const double m = sc.sum / static_cast<double>(sc.count);
    double acc = 0.0;
    for (std::size_t t = 0; t < n; ++t) {
        const double v = p[static_cast<std::int64_t>(t) * step];
        if (!is_nan(v)) acc = acc + (v - m) * (v - m);
    }
    return acc / static_cast<double>(sc.count - ddof);
}

// The first non-NaN value, replaced only by a strictly better one.
template <class Better>
double lane_extremum(const double* p, std::int64_t step, std::size_t n, Better better) noexcept {
    double best = kNaN;
    for (std::size_t t = 0; t < n; ++t) {
        const double v = p[static_cast<std::int64_t>(t) * step];
        if (is_nan(v)) continue;
        if (is_nan(best) || better(v, best)) best = v;
    }
    return best;
}

template <class Better>
double lane_position(const double* p, std::int64_t step, std::size_t n, Better better) noexcept {
    double best = kNaN;
    std::size_t pos = 0;
    for (std::size_t t = 0; t < n; ++t) {
        const double v = p[static_cast<std::int64_t>(t) * step];
        if (is_nan(v)) continue;
        if (is_nan(best) || better(v, best)) {
            best = v;
            pos = t;
        }
    }
    return static_cast<double>(pos);
}

// Running totals along the lanes of a row-major copy, NaN skipped; the
// result has the input's shape with an axis and is 1-D without one.
template <class Op>
NdArray running(const NdArray& x, std::optional<std::int64_t> axis, double start, Op op) {
    Float64Array w = Float64Array::c_copy_of(x.data);
    const std::size_t total = w.buffer.size();
    std::size_t outer = 1, n = total, inner = 1;
    if (axis) {
        const std::size_t a = checked_axis(*axis, x.data.ndim(), kAxisOutOfBounds);
        outer = 1;
        for (std::size_t k = 0; k < a; ++k) outer *= x.data.dim[k];
        n = x.data.dim[a];
        for (std::size_t k = a + 1; k < x.data.ndim(); ++k) inner *= x.data.dim[k];
    } else {
        w.dim = Shape{total};
        w.strides = c_strides(w.dim);
    }
    for (std::size_t o = 0; o < outer && total != 0; ++o)
        for (std::size_t i = 0; i < inner; ++i) {
            double r = start;
            double* p = w.ptr + o * n * inner + i;
            for (std::size_t t = 0; t < n; ++t) {
                double& e = p[t * inner];
                if (!is_nan(e)) r = op(r, e);
                e = r;
            }
        }
    return NdArray{std::move(w), std::nullopt};
}

}  // namespace

Float64Array nanvar_reduce(const View& x, std::optional<std::int64_t> axis, std::uint64_t ddof, bool keepdims) {
    const AxisPlan plan = reduce_axis_plan(x.dim, axis, keepdims);
    return per_lane(x, plan, [ddof](const double* p, std::int64_t step, std::size_t n) {
        return lane_variance(p, step, n, ddof);
    });
}

void nansum_lanes(const AxisPlan& plan, const double* values, double* out) {
    const bool parallel = plan.lanes() >= parallel_threshold(WorkClass::cheap) / 4;
    lanes_apply(
        parallel, values, plan.outer_count, plan.axis_len, plan.inner_count, out,
        [](std::size_t) { return 0.0; }, [](double s, double v, std::size_t) { return is_nan(v) ? s : s + v; },
        [](double s, std::size_t) { return s; });
}

NdArray nansum(const NdArray& x, std::optional<std::int64_t> axis, Opt<bool> keepdims) {
    const AxisPlan plan = reduce_axis_plan(x.shape(), axis, keepdims.value.value_or(false));
    const RowMajorElements elements(x.data);
    const double* values = elements.data();
    Float64Array out = Float64Array::uninit(plan.result_shape);
    nansum_lanes(plan, values, out.ptr);
    return NdArray{std::move(out), std::nullopt};
}

NdArray nanprod(const NdArray& x, std::optional<std::int64_t> axis, Opt<bool> keepdims) {
    return {per_lane(x, axis, keepdims.value.value_or(false),
                     [](const double* p, std::int64_t step, std::size_t n) {
                         double r = 1.0;
                         for (std::size_t t = 0; t < n; ++t) {
                             const double v = p[static_cast<std::int64_t>(t) * step];
                             if (!is_nan(v)) r = r * v;
                         }
                         return r;
                     }),
            std::nullopt};
}

NdArray nanmax(const NdArray& x, std::optional<std::int64_t> axis, Opt<bool> keepdims) {
    return {per_lane(x, axis, keepdims.value.value_or(false),
                     [](const double* p, std::int64_t step, std::size_t n) {
                         return lane_extremum(p, step, n, [](double v, double b) { return v > b; });
                     }),
            std::nullopt};
}

NdArray nanmin(const NdArray& x, std::optional<std::int64_t> axis, Opt<bool> keepdims) {
    return {per_lane(x, axis, keepdims.value.value_or(false),
                     [](const double* p, std::int64_t step, std::size_t n) {
                         return lane_extremum(p, step, n, [](double v, double b) { return v < b; });
                     }),
            std::nullopt};
}

NdArray nanmean(const NdArray& x, std::optional<std::int64_t> axis, Opt<bool> keepdims) {
    return {per_lane(x, axis, keepdims.value.value_or(false),
                     [](const double* p, std::int64_t step, std::size_t n) {
                         const SumCount sc = sum_count(p, step, n);
                         return sc.count == 0 ? kNaN : sc.sum / static_cast<double>(sc.count);
                     }),
            std::nullopt};
}

NdArray nanvar(const NdArray& x, std::optional<std::int64_t> axis, Opt<std::uint64_t> ddof, Opt<bool> keepdims) {
    return {nanvar_reduce(x.data, axis, ddof.value.value_or(0), keepdims.value.value_or(false)), std::nullopt};
}

NdArray nanstd(const NdArray& x, std::optional<std::int64_t> axis, Opt<std::uint64_t> ddof, Opt<bool> keepdims) {
    Float64Array v = nanvar_reduce(x.data, axis, ddof.value.value_or(0), keepdims.value.value_or(false));
    for (std::size_t k = 0, n = v.buffer.size(); k < n; ++k) v.ptr[k] = std::sqrt(v.ptr[k]);
    return {std::move(v), std::nullopt};
}

NdArray nanargmax_axis(const NdArray& a, std::optional<std::int64_t> axis) {
    return {per_lane(a, axis, false,
                     [](const double* p, std::int64_t step, std::size_t n) {
                         return lane_position(p, step, n, [](double v, double b) { return v > b; });
                     }),
            std::nullopt};
}

NdArray nanargmin_axis(const NdArray& a, std::optional<std::int64_t> axis) {
    return {per_lane(a, axis, false,
                     [](const double* p, std::int64_t step, std::size_t n) {
                         return lane_position(p, step, n, [](double v, double b) { return v < b; });
                     }),
            std::nullopt};
}

NdArray nancumsum(const NdArray& x, std::optional<std::int64_t> axis) {
    return running(x, axis, 0.0, [](double r, double v) { return r + v; });
}

NdArray nancumprod(const NdArray& x, std::optional<std::int64_t> axis) {
    return running(x, axis, 1.0, [](double r, double v) { return r * v; });
}

}  // namespace tessary::stats
