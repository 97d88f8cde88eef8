// The plain reductions as module functions (which release the interpreter
// lock around the core) and as ndarray methods (which keep it), the
// positions of the extrema, and the cumulative methods.
#include <cmath>
#include <limits>

#include "binding/gil.hpp"
#include "core/errors.hpp"
#include "statistics/functions.hpp"
#include "statistics/reduce.hpp"
#include "threadpool/pool.hpp"

namespace tessary::stats {

namespace {

NdArray real(Float64Array a) { return NdArray{std::move(a), std::nullopt}; }

// The core runs on the view alone, so the lock can be dropped around it.
template <class Core>
NdArray released(Core core) {
    Float64Array r;
    {
        ReleaseGil nogil;
        r = core();
    }
    return real(std::move(r));
}

}  // namespace

// ---- module functions ------------------------------------------------------

NdArray sum(const NdArray& x, std::optional<std::int64_t> axis, Opt<bool> keepdims) {
    return released([&] { return sum_reduce(x.data, axis, keepdims.value.value_or(false)); });
}
NdArray mean(const NdArray& x, std::optional<std::int64_t> axis, Opt<bool> keepdims) {
    return released([&] { return mean_reduce(x.data, axis, keepdims.value.value_or(false)); });
}
NdArray std_(const NdArray& x, std::optional<std::int64_t> axis, Opt<std::uint64_t> ddof, Opt<bool> keepdims) {
    return released(
        [&] { return var_reduce(x.data, axis, ddof.value.value_or(0), keepdims.value.value_or(false), true); });
}
NdArray var(const NdArray& x, std::optional<std::int64_t> axis, Opt<std::uint64_t> ddof, Opt<bool> keepdims) {
    return released(
        [&] { return var_reduce(x.data, axis, ddof.value.value_or(0), keepdims.value.value_or(false), false); });
}
NdArray min(const NdArray& x, std::optional<std::int64_t> axis, Opt<bool> keepdims) {
    return released([&] { return min_reduce(x.data, axis, keepdims.value.value_or(false)); });
}
NdArray max(const NdArray& x, std::optional<std::int64_t> axis, Opt<bool> keepdims) {
    return released([&] { return max_reduce(x.data, axis, keepdims.value.value_or(false)); });
}
NdArray prod(const NdArray& x, std::optional<std::int64_t> axis, Opt<bool> keepdims) {
    return released([&] { return prod_reduce(x.data, axis, keepdims.value.value_or(false)); });
}
NdArray ptp(const NdArray& x, std::optional<std::int64_t> axis) { return real(ptp_reduce(x.data, axis)); }

std::uint64_t argmax(const NdArray& x) {
    ReleaseGil nogil;
    return argmax_flat(x.data);
}
std::uint64_t argmin(const NdArray& x) {
    ReleaseGil nogil;
    return argmin_flat(x.data);
}

namespace {

// Positions along an axis given as is (no wrapping): the first strictly
// better element wins, starting from the fold's infinity, so NaN is never
// taken. A 1-D input gives shape (1,), not 0-d.
template <class Better>
NdArray position_along_axis(const NdArray& a, std::optional<std::int32_t> axis, double start, Better better,
                            std::uint64_t (*flat)(const View&)) {
    const View& x = a.data;
    if (!axis) return real(Float64Array::scalar(static_cast<double>(flat(x))));
    if (*axis < 0 || static_cast<std::size_t>(*axis) >= x.ndim()) throw_value_error(kAxisOutOfBounds);
    const auto ax = static_cast<std::size_t>(*axis);
    Shape shape = axis_shape(x.dim, ax, false);
    if (shape.size() == 0) shape = Shape{1};
    Float64Array out = Float64Array::filled(std::move(shape), 0.0);
    const auto [outer, n, inner] = split_at_axis(x.dim, ax);
    // Lanes of length 0 keep position 0; with no lanes at all the outer
    // blocks are empty however many there are, so none is visited.
    if (n == 0 || out.size() == 0) return real(std::move(out));
    const RowMajorElements elements(x);
    const double* v = elements.data();
    for (std::size_t o = 0; o < outer; ++o)
        for (std::size_t i = 0; i < inner; ++i) {
            double best = start;
            std::size_t pos = 0;
            for (std::size_t j = 0; j < n; ++j) {
                const double e = v[(o * n + j) * inner + i];
                if (better(e, best)) {
                    best = e;
                    pos = j;
                }
            }
            out.ptr[o * inner + i] = static_cast<double>(pos);
        }
    return real(std::move(out));
}

constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

NdArray argmax_axis(const NdArray& a, std::optional<std::int32_t> axis) {
    return position_along_axis(a, axis, -kInf, [](double e, double b) { return e > b; }, argmax_flat);
}
NdArray argmin_axis(const NdArray& a, std::optional<std::int32_t> axis) {
    return position_along_axis(a, axis, kInf, [](double e, double b) { return e < b; }, argmin_flat);
}

// ---- methods ---------------------------------------------------------------

NdArray method_sum(const NdArray& self, std::optional<std::int64_t> axis, Opt<bool> keepdims) {
    return real(sum_reduce(self.data, axis, keepdims.value.value_or(false)));
}
NdArray method_mean(const NdArray& self, std::optional<std::int64_t> axis, Opt<bool> keepdims) {
    return real(mean_reduce(self.data, axis, keepdims.value.value_or(false)));
}
NdArray method_std(const NdArray& self, std::optional<std::int64_t> axis, Opt<std::uint64_t> ddof,
                   Opt<bool> keepdims) {
    return real(var_reduce(self.data, axis, ddof.value.value_or(0), keepdims.value.value_or(false), true));
}
NdArray method_var(const NdArray& self, std::optional<std::int64_t> axis, Opt<std::uint64_t> ddof,
                   Opt<bool> keepdims) {
    return real(var_reduce(self.data, axis, ddof.value.value_or(0), keepdims.value.value_or(false), false));
}
NdArray method_min(const NdArray& self, std::optional<std::int64_t> axis, Opt<bool> keepdims) {
    return real(min_reduce(self.data, axis, keepdims.value.value_or(false)));
}
NdArray method_max(const NdArray& self, std::optional<std::int64_t> axis, Opt<bool> keepdims) {
    return real(max_reduce(self.data, axis, keepdims.value.value_or(false)));
}
NdArray method_prod(const NdArray& self, std::optional<std::int64_t> axis, Opt<bool> keepdims) {
    return real(prod_reduce(self.data, axis, keepdims.value.value_or(false)));
}
std::uint64_t method_argmax(const NdArray& self) { return argmax_flat(self.data); }
std::uint64_t method_argmin(const NdArray& self) { return argmin_flat(self.data); }

// ---- cumulative methods ------------------------------------------------------

namespace {

constexpr const char* kAxisOutOfBoundsCap = "Axis out of bounds";

struct BlockRange {
    std::size_t lo = 0, hi = 0;
};

// Running totals of one part (a row-major copy that becomes the result):
// strictly in order over the whole array, or along every lane of the axis.
// Blocks (the L x I elements that share the positions before the axis) are
// independent; two or more go to the default pool as ranges of whole blocks.
template <class Op>
Float64Array running_part(const View& part, std::optional<std::size_t> axis, double start, Op op) {
    Float64Array w = Float64Array::c_copy_of(part);
    const std::size_t total = w.buffer.size();
    double* p = w.ptr;
    if (!axis) {
        double r = start;
        for (std::size_t k = 0; k < total; ++k) {
            r = op(r, p[k]);
            p[k] = r;
        }
        w.dim = Shape{total};
        w.strides = c_strides(w.dim);
        return w;
    }
    const std::size_t len = part.dim[*axis];
    std::size_t inner = 1;
    for (std::size_t k = *axis + 1; k < part.ndim(); ++k) inner *= part.dim[k];
    const std::size_t block = len * inner;
    if (block == 0) return w;
    const std::size_t blocks = total / block;
    auto run_blocks = [&](std::size_t lo, std::size_t hi) {
        for (std::size_t b = lo; b < hi; ++b) {
            double* q = p + b * block;
            // Row t holds the running totals up to t of every lane at once.
            for (std::size_t i = 0; i < inner; ++i) q[i] = op(start, q[i]);
            for (std::size_t t = 1; t < len; ++t) {
                const double* prev = q + (t - 1) * inner;
                double* row = q + t * inner;
                for (std::size_t i = 0; i < inner; ++i) row[i] = op(prev[i], row[i]);
            }
        }
    };
    if (blocks < 2) {
        run_blocks(0, blocks);
        return w;
    }
    const PoolHandle pool = default_pool();
    split_by_halving(
        *pool, BlockRange{0, blocks},
        [](const BlockRange& r, BlockRange& a, BlockRange& b) {
            if (r.hi - r.lo < 2) return false;
            const std::size_t mid = r.lo + (r.hi - r.lo) / 2;
            a = {r.lo, mid};
            b = {mid, r.hi};
            return true;
        },
        [&](BlockRange& r) { run_blocks(r.lo, r.hi); });
    return w;
}

std::optional<std::size_t> cumulative_axis(const NdArray& self, std::optional<std::int64_t> axis) {
    if (!axis) return std::nullopt;
    return checked_axis(*axis, self.data.ndim(), kAxisOutOfBoundsCap);
}

double add(double r, double v) { return r + v; }
double mul(double r, double v) { return r * v; }

}  // namespace

NdArray method_cumsum(const NdArray& self, std::optional<std::int64_t> axis) {
    const std::optional<std::size_t> a = cumulative_axis(self, axis);
    NdArray r;
    {
        ReleaseGil nogil;
        r.data = running_part(self.data, a, 0.0, add);
    }
    if (self.imag) {
        ReleaseGil nogil;
        r.imag = running_part(*self.imag, a, 0.0, add);
    }
    return r;
}

NdArray method_cumprod(const NdArray& self, std::optional<std::int64_t> axis) {
    const std::optional<std::size_t> a = cumulative_axis(self, axis);
    if (!self.imag) {
        ReleaseGil nogil;
        return real(running_part(self.data, a, 1.0, mul));
    }
    // Complex running products follow the real path's axis rules; each lane
    // multiplies (pr, pi) by (a, b) from the old values, on this thread.
    Float64Array re = Float64Array::c_copy_of(self.data);
    Float64Array im = Float64Array::c_copy_of(*self.imag);
    const std::size_t total = re.buffer.size();
    std::size_t outer = 1, len = total, inner = 1;
    if (a) {
        len = self.data.dim[*a];
        for (std::size_t k = 0; k < *a; ++k) outer *= self.data.dim[k];
        for (std::size_t k = *a + 1; k < self.data.ndim(); ++k) inner *= self.data.dim[k];
    } else {
        re.dim = im.dim = Shape{total};
        re.strides = im.strides = c_strides(re.dim);
    }
    for (std::size_t o = 0; o < outer && total != 0; ++o)
        for (std::size_t i = 0; i < inner; ++i) {
            double pr = 1.0, pi = 0.0;
            for (std::size_t t = 0; t < len; ++t) {
                const std::size_t k = (o * len + t) * inner + i;
                const double x = re.ptr[k], y = im.ptr[k];
                const double nr = pr * x - pi * y;
                const double ni = pi * x + pr * y;
                pr = nr;
                pi = ni;
                re.ptr[k] = pr;
                im.ptr[k] = pi;
            }
        }
    return NdArray{std::move(re), std::move(im)};
}

}  // namespace tessary::stats
