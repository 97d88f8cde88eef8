// Median, percentile and the (weighted) average.
//
// The median and percentile read values of a lane's ascending stable order:
// NaN values last, equal values (+0.0 and -0.0 among them) in input order.
// They select the few positions they need instead of sorting the lane, and
// then recover which zero the stable order puts there.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/errors.hpp"
#include "statistics/functions.hpp"
#include "statistics/reduce.hpp"

namespace tessary::stats {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

NdArray real(Float64Array a) { return NdArray{std::move(a), std::nullopt}; }

// One lane's values, with selection of positions of its stable order.
class Selector {
public:
    // The lane is read in place (the n values at p[0], p[step], ...) and must
    // outlive the selector.
    Selector(const double* p, std::int64_t step, std::size_t n)
        : p_(p), step_(step), n_(n), buffer_(n), work_(buffer_.data()) {
        // Numbers first (their order is irrelevant to the selection), NaN after.
        std::size_t m = 0;
        for (std::size_t t = 0; t < n; ++t)
            if (const double v = value(t); v == v) work_[m++] = v;
        numbers_ = m;
        for (std::size_t t = 0; t < n; ++t)
            if (const double v = value(t); v != v) work_[m++] = v;
    }

    // Value at position k (< n) of the stable ascending order.
    double at(std::size_t k) { return select(k, false).first; }

    // Values at positions k and k + 1 (k + 1 < n): one selection, then the
    // smallest number after position k, which is the next one in order.
    std::pair<double, double> pair(std::size_t k) { return select(k, true); }

private:
    std::pair<double, double> select(std::size_t k, bool next) {
        if (k >= numbers_) return {nan_at(k), next ? nan_at(k + 1) : 0.0};
        std::nth_element(work_, work_ + k, work_ + numbers_);
        const double v = stable_value(k, work_[k]);
        if (!next) return {v, 0.0};
        if (k + 1 >= numbers_) return {v, nan_at(k + 1)};
        const double w = *std::min_element(work_ + k + 1, work_ + numbers_);
        return {v, stable_value(k + 1, w)};
    }

    double nan_at(std::size_t k) const {
        return nth_of(k - numbers_, [](double v) { return v != v; });
    }

    // Zeros compare equal: the stable order keeps them in input order after
    // every negative number, so the zero at position k is found in the input.
    double stable_value(std::size_t k, double v) const {
        if (v != 0.0) return v;
        std::size_t negatives = 0;
        for (std::size_t t = 0; t < numbers_; ++t) negatives += work_[t] < 0.0;
        return nth_of(k - negatives, [](double e) { return e == 0.0; });
    }

    double value(std::size_t t) const { return p_[static_cast<std::int64_t>(t) * step_]; }

    // The r-th element of the input (in order) for which pred holds.
    template <class Pred>
    double nth_of(std::size_t r, Pred pred) const {
        for (std::size_t t = 0; t < n_; ++t)
            if (const double e = value(t); pred(e) && r-- == 0) return e;
        return kNaN;  // unreachable: r counts matching elements
    }

    const double* p_;
    std::int64_t step_;
    std::size_t n_;
    // The working copy comes from the array allocator, whose cached buffers
    // spare a large selection the first touch of fresh pages.
    Buffer buffer_;
    double* work_;
    std::size_t numbers_ = 0;
};

double median_of(Selector& s, std::size_t n) {
    if (n % 2 == 1) return s.at(n / 2);
    const auto [a, b] = s.pair(n / 2 - 1);
    return (a + b) * 0.5;
}

std::uint64_t to_index(double t) {
    if (!(t > 0.0)) return 0;
    if (t >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(t);
}

double percentile_of(Selector& s, std::size_t n, double q) {
    const double pos = static_cast<double>(n - 1) * (q / 100.0);
    const std::uint64_t lo = to_index(std::floor(pos)), hi = to_index(std::ceil(pos));
    if (lo == hi || hi >= n) return s.at(std::min<std::uint64_t>(lo, n - 1));
    // Here hi = lo + 1.
    const auto [at_lo, at_hi] = s.pair(lo);
    const double f = pos - static_cast<double>(lo);
    const double upper = f * at_hi;
    const double lower = (1.0 - f) * at_lo;
    return upper + lower;
}

// One value per lane of a 2-D array: per column for axis 0, per row for
// axis 1 (negative axes counted from the end once).
template <class Stat>
Float64Array per_lane_2d(const View& x, std::int64_t axis, const char* empty_message, Stat stat) {
    if (x.ndim() != 2) throw_value_error("an axis is only supported for 2-D arrays");
    const std::size_t a = checked_axis(axis, 2, kAxisOutOfBounds);
    const std::size_t lanes = x.dim[1 - a], n = x.dim[a];
    Float64Array out = Float64Array::uninit(Shape{lanes});
    if (lanes == 0) return out;
    if (n == 0) throw_value_error(empty_message);
    for (std::size_t k = 0; k < lanes; ++k) {
        const double* first = x.ptr + static_cast<std::int64_t>(k) * x.strides[1 - a];
        Selector s(first, x.strides[a], n);
        out.ptr[k] = stat(s, n);
    }
    return out;
}

template <class Stat>
double whole(const View& x, const char* empty_message, Stat stat) {
    const RowMajorElements elements(x);
    const double* v = elements.data();
    const std::size_t n = x.size();
    if (n == 0) throw_value_error(empty_message);
    Selector s(v, 1, n);
    return stat(s, n);
}

constexpr const char* kMedianEmpty = "Cannot compute median of empty array";
constexpr const char* kPercentileEmpty = "Cannot compute percentile of empty array";

}  // namespace

NdArray median(const NdArray& x, std::optional<std::int64_t> axis) {
    if (!axis) return real(Float64Array::scalar(whole(x.data, kMedianEmpty, median_of)));
    return real(per_lane_2d(x.data, *axis, kMedianEmpty, median_of));
}

NdArray percentile(const NdArray& x, double q, std::optional<std::int64_t> axis, Opt<bool> keepdims) {
    if (!(q >= 0.0 && q <= 100.0)) throw_value_error("Percentile must be between 0 and 100");
    auto stat = [q](Selector& s, std::size_t n) { return percentile_of(s, n, q); };
    if (!axis) return real(Float64Array::scalar(whole(x.data, kPercentileEmpty, stat)));
    Float64Array r = per_lane_2d(x.data, *axis, kPercentileEmpty, stat);
    if (keepdims.value.value_or(false)) {
        const bool columns = normalize_axis(*axis, 2) == 0u;
        r.dim = columns ? Shape{1, r.dim[0]} : Shape{r.dim[0], 1};
        r.strides = c_strides(r.dim);
    }
    return real(std::move(r));
}

namespace {

constexpr const char* kZeroWeights = "sum of weights must not be zero";

struct Weighted {
    double average, weight_sum;
};

// Sums run left to right from -0.0.
Weighted lane_average(const double* v, std::size_t step, std::size_t n, const double* w) {
    double s = -0.0;
    if (!w) {
        for (std::size_t j = 0; j < n; ++j) s = s + v[j * step];
        const double d = static_cast<double>(n);
        return {s / d, d};
    }
    double ws = -0.0;
    for (std::size_t j = 0; j < n; ++j) {
        s = s + v[j * step] * w[j];
        ws = ws + w[j];
    }
    if (ws == 0.0) throw_value_error(kZeroWeights);
    return {s / ws, ws};
}

}  // namespace

NdArray average(const NdArray& a, std::optional<std::int64_t> axis, const NdArray* weights, Opt<bool> returned) {
    const bool both = returned.value.value_or(false);
    const RowMajorElements a_elements(a.data);
    const std::optional<RowMajorElements> w_elements =
        weights ? std::optional<RowMajorElements>(std::in_place, weights->data) : std::nullopt;
    const double* v = a_elements.data();
    const double* w = w_elements ? w_elements->data() : nullptr;
    const std::size_t wn = weights ? weights->data.size() : 0;
    if (!axis) {
        const std::size_t n = a.data.size();
        if (w && wn != n) throw_value_error("weights must have the same length as data");
        if (w && n == 0) throw_value_error(kZeroWeights);
        const Weighted r = lane_average(v, 1, n, w);
        if (!both) return real(Float64Array::scalar(r.average));
        const double pair[2] = {r.average, r.weight_sum};
        return real(Float64Array::from_values(Shape{2}, pair));
    }
    const std::size_t ax = checked_axis(*axis, a.data.ndim(), kAxisOutOfBounds);
    const auto [outer, n, inner] = split_at_axis(a.data.dim, ax);
    Shape shape = axis_shape(a.data.dim, ax, false);
    if (both) shape.push_back(2);
    Float64Array out = Float64Array::uninit(std::move(shape));
    const std::size_t lanes = outer * inner;
    if (lanes != 0 && w) {
        if (wn != n) throw_value_error("weights must have the same length as the axis dimension");
        if (n == 0) throw_value_error(kZeroWeights);
    }
    for (std::size_t k = 0; k < lanes; ++k) {
        const std::size_t o = k / inner, i = k % inner;
        const Weighted r = lane_average(v + o * n * inner + i, inner, n, w);
        if (both) {
            out.ptr[2 * k] = r.average;
            out.ptr[2 * k + 1] = r.weight_sum;
        } else {
            out.ptr[k] = r.average;
        }
    }
    return real(std::move(out));
}

}  // namespace tessary::stats
