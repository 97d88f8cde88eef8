// Sum, mean, variance and product: the cores whose rounding is fixed by their
// order of operations.
#include <cmath>
#include <limits>

#include "core/errors.hpp"
#include "core/row_runs.hpp"
#include "elementwise/walk.hpp"
#include "statistics/lanes.hpp"
#include "statistics/reduce.hpp"

namespace tessary::stats {

std::optional<std::size_t> normalize_axis(std::int64_t axis, std::size_t ndim) noexcept {
    const auto nd = static_cast<std::int64_t>(ndim);
    if (axis < 0) axis += nd;
    if (axis < 0 || axis >= nd) return std::nullopt;
    return static_cast<std::size_t>(axis);
}

std::size_t checked_axis(std::int64_t axis, std::size_t ndim, const char* message) {
    const auto a = normalize_axis(axis, ndim);
    if (!a) throw_value_error(message);
    return *a;
}

Shape whole_shape(std::size_t ndim, bool keepdims) { return keepdims ? Shape(ndim, 1) : Shape{}; }

Shape axis_shape(const Shape& shape, std::size_t axis, bool keepdims) {
    Shape out = shape;
    if (keepdims)
        out[axis] = 1;
    else
        out.erase(axis);
    return out;
}

double eight_lane_sum(const double* p, std::size_t n) noexcept { return eight_lane(p, n, Identity{}); }

namespace {

// A row whose elements are not adjacent is added strictly left to right.
template <class F>
double strided_sum(const double* p, std::int64_t step, std::size_t n, F f) noexcept {
    double t = 0.0;
    for (std::size_t i = 0; i < n; ++i) t = t + f(p[static_cast<std::int64_t>(i) * step]);
    return t;
}

template <class F>
double row_sum(const double* p, std::int64_t step, std::size_t n, F f) noexcept {
    if (step == 1 || n < 2) return eight_lane(p, n, f);
    return strided_sum(p, step, n, f);
}

template <class F>
double whole_sum_mapped(const View& v, F f) {
    if (v.ndim() == 0) return 0.0 + f(*v.ptr);
    // Row-major first: the common case, and cheaper to recognise.
    if (v.is_c_contiguous()) return eight_lane(v.ptr, v.size(), f);
    double* low;
    if (v.is_block(&low)) return eight_lane(low, v.size(), f);
    // Not one block: row sums along the last axis, added in row-major order.
    double t = 0.0;
    for (RowRuns r(v); r.len != 0; r.advance(r.len)) t = t + row_sum(r.ptr, r.step, r.len, f);
    return t;
}

// The axis with the smallest absolute stride; the later one on a tie.
std::size_t innermost_axis(const View& x) {
    std::size_t best = 0;
    std::int64_t best_mag = std::numeric_limits<std::int64_t>::max();
    for (std::size_t a = 0; a < x.ndim(); ++a) {
        const std::int64_t s = x.strides[a], mag = s < 0 ? -s : s;
        if (mag <= best_mag) {
            best = a;
            best_mag = mag;
        }
    }
    return best;
}

struct AddRun {
    void operator()(const std::array<double*, 2>& p, const std::array<std::int64_t, 2>& st, std::size_t n) const {
        const double* __restrict x = p[0];
        double* __restrict acc = p[1];
        if (st[0] == 1 && st[1] == 1) {
            for (std::size_t i = 0; i < n; ++i) acc[i] = acc[i] + x[i];
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const auto k = static_cast<std::int64_t>(i);
                acc[k * st[1]] = acc[k * st[1]] + x[k * st[0]];
            }
        }
    }
};

// Sums of every lane along `axis` (checked), in the reduced shape.
Float64Array axis_sums(const View& x, std::size_t axis) {
    Shape reduced = axis_shape(x.dim, axis, false);
    const std::size_t n = x.dim[axis];
    if (axis == innermost_axis(x)) {
        // Lanes lie along the storage: each one is summed like a 1-D array,
        // so a lane of adjacent elements (either direction) is one block
        // taken in storage order.
        Float64Array out = Float64Array::uninit(std::move(reduced));
        double* o = out.ptr;
        const std::int64_t step = x.strides[axis];
        const std::int64_t back = step == -1 && n > 0 ? -static_cast<std::int64_t>(n - 1) : 0;
        const std::int64_t s = step == -1 ? 1 : step;
        for_each_element(drop_axis(x, axis, 0),
                         [&](double& first) { *o++ = row_sum(&first + back, s, n, Identity{}); });
        return out;
    }
    // Whole sub-arrays added left to right, each walked in storage order.
    Float64Array acc = Float64Array::filled(std::move(reduced), 0.0);
    for_each_slice(x, axis, [&](const View& sub) {
        TraversalLayout layout;
        layout.add(sub);
        layout.add(acc.view());
        walk_lockstep<2>({&sub, &acc.view()}, layout, AddRun{});
    });
    return acc;
}

Float64Array reshaped(Float64Array a, Shape shape) {
    a.strides = c_strides(shape);
    a.dim = std::move(shape);
    return a;
}

double divisor_of(std::size_t n, std::uint64_t ddof) {
    return ddof < n ? static_cast<double>(n - ddof) : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

double whole_sum(const View& v) { return whole_sum_mapped(v, Identity{}); }

Float64Array sum_reduce(const View& x, std::optional<std::int64_t> axis, bool keepdims) {
    if (!axis) return Float64Array::filled(whole_shape(x.ndim(), keepdims), whole_sum(x));
    const std::size_t a = checked_axis(*axis, x.ndim(), kAxisOutOfBounds);
    return reshaped(axis_sums(x, a), axis_shape(x.dim, a, keepdims));
}

namespace {

// The mean of every element; 0 for an empty array.
double whole_mean(const View& x) {
    const std::size_t n = x.size();
    return n == 0 ? 0.0 : whole_sum(x) / static_cast<double>(n);
}

// The means along axis a (the reduced shape, row-major); an empty axis is refused.
Float64Array axis_means(const View& x, std::size_t a) {
    const std::size_t n = x.dim[a];
    if (n == 0) throw_value_error(kInvalidAxis);
    Float64Array s = axis_sums(x, a);
    const double d = static_cast<double>(n);
    for (std::size_t k = 0, m = s.buffer.size(); k < m; ++k) s.ptr[k] = s.ptr[k] / d;
    return s;
}

}  // namespace

Float64Array mean_reduce(const View& x, std::optional<std::int64_t> axis, bool keepdims) {
    if (!axis) return Float64Array::filled(whole_shape(x.ndim(), keepdims), whole_mean(x));
    const std::size_t a = checked_axis(*axis, x.ndim(), kInvalidAxis);
    return reshaped(axis_means(x, a), axis_shape(x.dim, a, keepdims));
}

Float64Array var_reduce(const View& x, std::optional<std::int64_t> axis, std::uint64_t ddof, bool keepdims,
                        bool root) {
    if (!axis) {
        const std::size_t n = x.size();
        const double mean = whole_mean(x);
        const double divisor = divisor_of(n, ddof);
        auto square_dev = [mean](auto e) {
            auto d = e - mean;
            return d * d;
        };
        double s;
        double* low;
        if (x.ndim() == 0 || x.is_c_contiguous() || x.is_block(&low)) {
            // The deviations' array would be a block in the same order:
            // summed in storage order without being stored.
            s = whole_sum_mapped(x, square_dev);
        } else {
            // It would be a new row-major array: eight lanes over that order.
            Float64Array dev = Float64Array::c_copy_of(x);
            s = eight_lane(dev.ptr, n, square_dev);
        }
        const double v = s / divisor;
        return Float64Array::filled(whole_shape(x.ndim(), keepdims), root ? std::sqrt(v) : v);
    }
    const std::size_t a = checked_axis(*axis, x.ndim(), kInvalidAxis);
    const auto [outer, n, inner] = split_at_axis(x.dim, a);
    const Float64Array means = axis_means(x, a);
    const RowMajorElements elements(x);
    const double* values = elements.data();
    Float64Array out = Float64Array::uninit(axis_shape(x.dim, a, keepdims));
    const double divisor = divisor_of(n, ddof);
    const double* m = means.ptr;
    // Per-axis variances always run on the pool, whatever their size.
    lanes_apply(
        true, values, outer, n, inner, out.ptr, [](std::size_t) { return 0.0; },
        [m](double acc, double v, std::size_t k) {
            const double d = v - m[k];
            return acc + d * d;
        },
        [divisor, root](double acc, std::size_t) {
            const double q = acc / divisor;
            return root ? std::sqrt(q) : q;
        });
    return out;
}

Float64Array prod_reduce(const View& x, std::optional<std::int64_t> axis, bool keepdims) {
    if (!axis) {
        double p = 1.0;
        for (RowRuns r(x); r.len != 0; r.advance(r.len)) {
            const double* q = r.ptr;
            if (r.step == 1) {
                for (std::size_t i = 0; i < r.len; ++i) p = p * q[i];
            } else {
                for (std::size_t i = 0; i < r.len; ++i) p = p * q[static_cast<std::int64_t>(i) * r.step];
            }
        }
        return Float64Array::filled(whole_shape(x.ndim(), keepdims), p);
    }
    const std::size_t a = checked_axis(*axis, x.ndim(), kAxisOutOfBounds);
    const auto [outer, n, inner] = split_at_axis(x.dim, a);
    const RowMajorElements elements(x);
    const double* values = elements.data();
    Float64Array out = Float64Array::uninit(axis_shape(x.dim, a, keepdims));
    lanes_apply(
        true, values, outer, n, inner, out.ptr, [](std::size_t) { return 1.0; },
        [](double p, double v, std::size_t) { return p * v; }, [](double p, std::size_t) { return p; });
    return out;
}

}  // namespace tessary::stats
