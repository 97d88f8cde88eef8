// Differences, the trapezoidal integral and value cleaning.
#include <cmath>
#include <limits>
#include <vector>

#include "core/errors.hpp"
#include "statistics/functions.hpp"
#include "statistics/reduce.hpp"

namespace tessary::stats {

namespace {

// Wraps a real result with no imaginary part.
NdArray real(Float64Array a) { return NdArray{std::move(a), std::nullopt}; }

constexpr const char* kDiffTooShort = "Cannot compute diff: axis has less than 2 elements";

// Central differences of the row-major flattening with unit spacing, one-sided at both ends; needs
// two or more elements, which gradient ensures. [1, 4, 9] gives [3, 4, 5].
Float64Array gradient_of(const View& part) {
    Float64Array x = Float64Array::c_copy_of(part);
    const std::size_t n = x.buffer.size();
    Float64Array g = Float64Array::uninit(Shape{n});
    const double* p = x.ptr;
    g.ptr[0] = p[1] - p[0];
    for (std::size_t i = 1; i + 1 < n; ++i) g.ptr[i] = (p[i + 1] - p[i - 1]) * 0.5;
    g.ptr[n - 1] = p[n - 1] - p[n - 2];
    return g;
}

}  // namespace

NdArray gradient(const NdArray& f) {
    const std::size_t n = f.data.size();
    if (n == 0) throw_value_error(kEmptyArray);
    // One element has no neighbour to difference against, so the result is a 0-d real zero.
    if (n == 1) return real(Float64Array::scalar(0.0));
    NdArray r{gradient_of(f.data), std::nullopt};
    // Differencing is linear, so the imaginary part is treated on its own the same way.
    if (f.imag) r.imag = gradient_of(*f.imag);
    return r;
}

NdArray diff(const NdArray& a, Opt<std::int64_t> n_arg, Opt<std::int64_t> axis_arg) {
    const std::size_t axis = checked_axis(axis_arg.value.value_or(-1), a.data.ndim(), "Axis out of bounds");
    const std::int64_t n = n_arg.value.value_or(1);
    // n = 0 returns this copy unchanged.
    Float64Array c = Float64Array::c_copy_of(a.data);
    if (c.size() == 0 && n > 0) {
        // Without elements each repetition only shortens the axis by one:
        // the last shape is reached at once, however long the axis.
        const std::size_t len = c.dim[axis];
        // Each pass needs two or more elements, so the axis must be longer than n: shape (0, 3)
        // with n = 2 on axis 1 gives (0, 1), while n = 3 is refused.
        if (len <= static_cast<std::uint64_t>(n)) throw_value_error(kDiffTooShort);
        Shape shape = c.dim;
        shape[axis] = len - static_cast<std::uint64_t>(n);
        return real(Float64Array::uninit(std::move(shape)));
    }
    for (std::int64_t rep = 0; rep < n; ++rep) {
        // Row-major element (o, k, i) sits at (o*len + k)*inner + i, so its successor along the
        // axis is inner further on; the output is written in that same order, one shorter along
        // the axis.
        const auto [outer, len, inner] = split_at_axis(c.dim, axis);
        if (len < 2) throw_value_error(kDiffTooShort);
        Shape shape = c.dim;
        shape[axis] = len - 1;
        Float64Array next = Float64Array::uninit(std::move(shape));
        double* out = next.ptr;
        for (std::size_t o = 0; o < outer; ++o)
            for (std::size_t k = 0; k + 1 < len; ++k) {
                const double* lo = c.ptr + (o * len + k) * inner;
                const double* hi = lo + inner;
                for (std::size_t i = 0; i < inner; ++i) *out++ = hi[i] - lo[i];
            }
        c = std::move(next);
    }
    return real(std::move(c));
}

NdArray ediff1d(const NdArray& ary, std::optional<std::span<const double>> to_end,
                std::optional<std::span<const double>> to_begin) {
    const RowMajorElements elements(ary.data);
    const double* x = elements.data();
    const std::size_t n = ary.data.size();
    std::vector<double> out;
    // Extras go around the differences of the flattened array: [1, 3, 6] with to_begin [0] gives
    // [0, 2, 3]; fewer than two elements leave only the extras.
    if (to_begin) out.insert(out.end(), to_begin->begin(), to_begin->end());
    for (std::size_t i = 0; i + 1 < n; ++i) out.push_back(x[i + 1] - x[i]);
    if (to_end) out.insert(out.end(), to_end->begin(), to_end->end());
    return real(Float64Array::from_values(Shape{out.size()}, out.data()));
}

NdArray trapz(const NdArray& y, Opt<double> dx_arg) {
    const double dx = dx_arg.value.value_or(1.0);
    const RowMajorElements elements(y.data);
    const double* x = elements.data();
    const std::size_t n = y.data.size();
    double s = 0.0;
    // Each interval is scaled by dx on its own; fewer than two elements give 0.0. [1, 2, 3] with
    // dx 1 gives 1.5 + 2.5 = 4.
    for (std::size_t i = 0; i + 1 < n; ++i) s = s + ((x[i] + x[i + 1]) * 0.5) * dx;
    return real(Float64Array::scalar(s));
}

NdArray nan_to_num(const NdArray& x, Opt<double> nan, std::optional<double> posinf,
                   std::optional<double> neginf) {
    const double r_nan = nan.value.value_or(0.0);
    // Infinities become the largest finite magnitudes unless given; only the real part is cleaned
    // and returned.
    const double r_pos = posinf.value_or(std::numeric_limits<double>::max());
    const double r_neg = neginf.value_or(-std::numeric_limits<double>::max());
    Float64Array out = Float64Array::c_copy_of(x.data);
    for (std::size_t k = 0, n = out.buffer.size(); k < n; ++k) {
        double& v = out.ptr[k];
        if (v != v)
            v = r_nan;
        else if (v == std::numeric_limits<double>::infinity())
            v = r_pos;
        else if (v == -std::numeric_limits<double>::infinity())
            v = r_neg;
    }
    return real(std::move(out));
}

NdArray trim_zeros(const NdArray& filt, Opt<std::string_view> trim_arg) {
    const std::string_view trim = trim_arg.value.value_or("fb");
    // Any 'f' or 'b' in the string turns on that end; other characters are ignored.
    const bool front = trim.find('f') != std::string_view::npos;
    const bool back = trim.find('b') != std::string_view::npos;
    const RowMajorElements elements(filt.data);
    const double* x = elements.data();
    const std::size_t n = filt.data.size();
    std::size_t s = 0, e = n;
    if (front)
        while (s < n && x[s] == 0.0) ++s;
    // Stopping at s means an all-zero input comes out empty, and -0.0 counts as zero; [0, 1, 0, 2,
    // 0] gives [1, 0, 2].
    if (back)
        while (e > s && x[e - 1] == 0.0) --e;
    return real(Float64Array::from_values(Shape{e - s}, x + s));
}

}  // namespace tessary::stats
