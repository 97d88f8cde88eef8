// norm: vector and matrix norms of a whole array or along one axis.
//
// Sums run strictly in row-major order (that order is part of the result's
// bits). A sum of squares that overflows or underflows is computed again on
// elements scaled by a power of two, which changes nothing for results in
// the normal range.
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "binding/gil.hpp"
#include "core/errors.hpp"
#include "formatting/element.hpp"
#include "linalg/linalg.hpp"

namespace tessary::linalg {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Every element in row-major order: a straight loop over contiguous storage.
template <class F>
void walk(const View& v, F&& f) {
    if (v.is_c_contiguous()) {
        const std::size_t n = v.size();
        const double* p = v.ptr;
        for (std::size_t i = 0; i < n; ++i) f(p[i]);
        return;
    }
    for_each_element(v, [&](double x) { f(x); });
}

double sum_abs(const View& v) {
    double s = -0.0;
    walk(v, [&](double x) { s += std::fabs(x); });
    return s;
}

// Largest |x|, NaN when any element is NaN, 0.0 when there are none.
double max_abs(const View& v) {
    double m = 0.0;
    bool nan = false;
    walk(v, [&](double x) {
        const double a = std::fabs(x);
        if (a > m) m = a;
        nan |= a != a;
    });
    return nan ? kNaN : m;
}

// The square root of `s`, the in-order sum of squares of the elements that
// `each` visits; when the squares overflowed or underflowed, the sum is
// taken again over the elements scaled by a power of two.
template <class Each>
double root_of_squares(double s, Each&& each) {
    if (!(s == kInf || s < DBL_MIN)) return std::sqrt(s);
    double m = 0.0;
    bool nan = false;
    each([&](double x) {
        const double a = std::fabs(x);
        if (a > m) m = a;
        nan |= a != a;
    });
    if (nan) return kNaN;
    if (m == 0.0 || m == kInf) return std::sqrt(s);
    const int e = std::ilogb(m);
    double t = 0.0;
    each([&](double x) {
        const double y = std::ldexp(x, -e);
        t += y * y;
    });
    return std::ldexp(std::sqrt(t), e);
}

double two_norm(const View& v) {
    double s = -0.0;
    walk(v, [&](double x) { s += x * x; });
    return root_of_squares(s, [&](auto&& f) { walk(v, f); });
}

// Norms of other orders over all elements, as for a vector.
double p_norm(const View& v, double p) {
    if (p != p) return kNaN;
    if (p == -kInf) {
        double m = kInf;
        bool nan = false;
        walk(v, [&](double x) {
            const double a = std::fabs(x);
            if (a < m) m = a;
            nan |= a != a;
        });
        return nan ? kNaN : m;
    }
    if (p == 0.0) {
        double count = 0.0;
        walk(v, [&](double x) { count += x != 0.0 ? 1.0 : 0.0; });
        return count;
    }
    const double m = max_abs(v);
    if (m != m) return kNaN;
    if (p > 0.0) {
        if (m == 0.0 || m == kInf) return m;
        double s = 0.0;
        walk(v, [&](double x) { s += std::pow(std::fabs(x) / m, p); });
        return m * std::pow(s, 1.0 / p);
    }
    double s = 0.0;
    walk(v, [&](double x) { s += std::pow(std::fabs(x), p); });
    return std::pow(s, 1.0 / p);
}

// Largest of the per-line sums of |x| along `along` (0: down the columns,
// 1: along the rows); NaN when any line sum is NaN, 0.0 when there is no line.
double max_line_sum(const View& v, std::size_t along) {
    const std::size_t lines = v.dim[1 - along], len = v.dim[along];
    const std::int64_t line_step = v.strides[1 - along], step = v.strides[along];
    // Empty lines all sum to -0.0, below the starting 0.0: without this a
    // matrix of shape (2^62, 0) would walk 2^62 empty lines.
    if (len == 0) return 0.0;
    double m = 0.0;
    bool nan = false;
    for (std::size_t l = 0; l < lines; ++l) {
        const double* p = v.ptr + static_cast<std::int64_t>(l) * line_step;
        double s = -0.0;
        for (std::size_t i = 0; i < len; ++i) s += std::fabs(p[static_cast<std::int64_t>(i) * step]);
        if (s > m) m = s;
        nan |= s != s;
    }
    return nan ? kNaN : m;
}

double whole_norm(const View& v, double p) {
    switch (v.ndim()) {
        case 1:
            if (p == 1.0) return sum_abs(v);
            if (p == 2.0) return two_norm(v);
            if (p == kInf) return max_abs(v);
            throw_value_error("Unsupported norm order for 1D array: " + fmt::float_text(p));
        case 2:
            if (p == 1.0) return max_line_sum(v, 0);
            if (p == 2.0) return two_norm(v);
            if (p == kInf) return max_line_sum(v, 1);
            throw_value_error("Unsupported norm order for matrix: " + fmt::float_text(p));
        case 0:
            return p == 2.0 ? two_norm(v) : std::fabs(*v.ptr);
        default:
            if (p == 1.0) return sum_abs(v);
            if (p == 2.0) return two_norm(v);
            if (p == kInf) return max_abs(v);
            return p_norm(v, p);
    }
}

Float64Array axis_norm(const View& v, std::int64_t axis_arg, double p) {
    const auto nd = static_cast<std::int64_t>(v.ndim());
    const std::int64_t axis = axis_arg < 0 ? axis_arg + nd : axis_arg;
    if (axis < 0 || axis >= nd) throw_value_error("axis out of bounds");
    if (p != 1.0 && p != 2.0 && p != kInf) throw_value_error("Unsupported norm order: " + fmt::float_text(p));
    const auto ax = static_cast<std::size_t>(axis);
    // The lanes: the array with the axis taken out, each position the start
    // of one lane.
    View lanes;
    lanes.ptr = v.ptr;
    for (std::size_t a = 0; a < v.ndim(); ++a) {
        if (a == ax) continue;
        lanes.dim.push_back(v.dim[a]);
        lanes.strides.push_back(v.strides[a]);
    }
    const std::size_t len = v.dim[ax];
    const std::int64_t step = v.strides[ax];
    Float64Array out = Float64Array::uninit(lanes.dim);
    double* o = out.ptr;
    for_each_element(lanes, [&](double& first) {
        const double* q = &first;
        auto each = [&](auto&& f) {
            for (std::size_t k = 0; k < len; ++k) f(q[static_cast<std::int64_t>(k) * step]);
        };
        double s = 0.0;
        if (p == 1.0) {
            each([&](double x) { s += std::fabs(x); });
        } else if (p == 2.0) {
            each([&](double x) { s += x * x; });
            s = root_of_squares(s, each);
        } else {
            bool nan = false;
            each([&](double x) {
                const double a = std::fabs(x);
                if (a > s) s = a;
                nan |= a != a;
            });
            if (nan) s = kNaN;
        }
        *o++ = s;
    });
    return out;
}

}  // namespace

NdArray norm(const NdArray& x, std::optional<double> ord, std::optional<std::int64_t> axis) {
    const double p = ord.value_or(2.0);
    NdArray r;
    {
        ReleaseGil unlocked;
        if (axis)
            r.data = axis_norm(x.data, *axis, p);
        else
            r.data = Float64Array::scalar(whole_norm(x.data, p));
    }
    return r;
}

}  // namespace tessary::linalg
