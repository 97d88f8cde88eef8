// Histograms, integer counts and bin positions. Every array argument is read
// as one flat sequence in row-major order; counts are float64.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "binding/pyref.hpp"
#include "core/errors.hpp"
#include "statistics/functions.hpp"
#include "statistics/lanes.hpp"
#include "statistics/reduce.hpp"

namespace tessary::stats {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

NdArray real(Float64Array a) { return NdArray{std::move(a), std::nullopt}; }

// Truncation toward zero with saturation; NaN gives 0.
std::uint64_t saturate_u64(double t) noexcept {
    if (!(t > 0.0)) return 0;
    // Below 2^63 the signed conversion is one instruction; the unsigned one
    // is a branch and two.
    if (t < kTwo63) [[likely]]
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(t));
    if (t >= kTwo64) return UINT64_MAX;
    return static_cast<std::uint64_t>(t);
}
std::int64_t saturate_i64(double t) noexcept {
    if (t >= 0.0 && t < kTwo63) [[likely]]
        return static_cast<std::int64_t>(t);
    if (t != t) return 0;
    if (t <= -kTwo63) return INT64_MIN;
    if (t >= kTwo63) return INT64_MAX;
    return static_cast<std::int64_t>(t);
}

std::uint64_t bin_count_arg(Opt<std::uint64_t> bins) {
    const std::uint64_t b = bins.value.value_or(10);
    if (b == 0) throw_value_error("bins must be at least 1");
    return b;
}

// A count of elements to allocate, refused before any allocation when it
// cannot be addressed at all.
std::size_t addressable(std::uint64_t count, bool overflow) {
    if (overflow || count > static_cast<std::uint64_t>(INT64_MAX)) throw_memory_error();
    return static_cast<std::size_t>(count);
}

}  // namespace

PyObject* histogram(const NdArray& a, Opt<std::uint64_t> bins_arg, PyObject* range) {
    const std::uint64_t bins = bin_count_arg(bins_arg);
    const RowMajorElements v(a.data);
    if (v.size() == 0) throw_value_error(kEmptyArray);
    double lo = kInf, hi = -kInf;
    if (range && range != Py_None) {
        if (!PyTuple_Check(range)) throw_type_error("Range must be a tuple");
        if (PyTuple_GET_SIZE(range) != 2) throw_value_error("Range must have exactly 2 elements");
        lo = PyFloat_AsDouble(PyTuple_GET_ITEM(range, 0));
        if (lo == -1.0 && PyErr_Occurred()) throw PythonError();
        hi = PyFloat_AsDouble(PyTuple_GET_ITEM(range, 1));
        if (hi == -1.0 && PyErr_Occurred()) throw PythonError();
    } else {
        for (std::size_t k = 0; k < v.size(); ++k) {
            const double e = v[k];
            lo = e < lo ? e : lo;
            hi = e > hi ? e : hi;
        }
    }
    auto inside = [lo, hi](double e) { return !(e > hi || e < lo); };  // NaN is inside
    const double width = (hi - lo) / static_cast<double>(bins);
    if (width == 0.0) {
        // One bin holding what lies in [lo, hi] (NaN by the bin-0 rule).
        double count = 0.0;
        for (std::size_t k = 0; k < v.size(); ++k) count += inside(v[k]) ? 1.0 : 0.0;
        const double edges[2] = {lo, hi};
        return wrap_ndarray_pair(real(Float64Array::filled(Shape{1}, count)),
                                 real(Float64Array::from_values(Shape{2}, edges)));
    }
    std::uint64_t edge_count;
    const bool overflow = __builtin_add_overflow(bins, std::uint64_t(1), &edge_count);
    const std::size_t nb = addressable(bins, false), ne = addressable(edge_count, overflow);
    Float64Array counts = Float64Array::filled(Shape{nb}, 0.0);
    Float64Array edges = Float64Array::uninit(Shape{ne});
    for (std::size_t j = 0; j < nb; ++j) edges.ptr[j] = static_cast<double>(j) * width + lo;
    edges.ptr[nb] = static_cast<double>(bins) * width + lo;
    for (std::size_t k = 0; k < v.size(); ++k) {
        const double e = v[k];
        if (!inside(e)) continue;
        const std::uint64_t index = std::min<std::uint64_t>(saturate_u64((e - lo) / width), bins - 1);
        counts.ptr[index] += 1.0;
    }
    return wrap_ndarray_pair(real(std::move(counts)), real(std::move(edges)));
}

namespace {

struct Bounds {
    double lo = kInf, hi = -kInf;
};

// Bounds over the non-NaN values.
Bounds bounds_of(const RowMajorElements& v) {
    Bounds b;
    for (std::size_t k = 0; k < v.size(); ++k) {
        const double e = v[k];
        if (e != e) continue;
        if (!(b.lo < e)) b.lo = e;
        if (!(b.hi > e)) b.hi = e;
    }
    return b;
}

std::uint64_t cell(double e, double lo, double span, std::uint64_t bins) {
    if (span == 0.0) return 0;
    return std::min<std::uint64_t>(saturate_u64(((e - lo) / span) * static_cast<double>(bins)), bins - 1);
}

PyRef edge_list(const Bounds& b, std::uint64_t bins) {
    const double span = b.hi - b.lo, nb = static_cast<double>(bins);
    PyRef list = PyRef::steal(PyList_New(0));
    if (!list) throw PythonError();
    auto append = [&](double x) {
        PyRef f = PyRef::steal(PyFloat_FromDouble(x));
        if (!f || PyList_Append(list.get(), f.get()) < 0) throw PythonError();
    };
    for (std::uint64_t k = 0; k < bins; ++k) append((static_cast<double>(k) * span) / nb + b.lo);
    append(b.lo + (span * nb) / nb);
    return list;
}

}  // namespace

PyObject* histogram2d_rs(const NdArray& x, const NdArray& y, Opt<std::uint64_t> bins_arg) {
    const std::uint64_t bins = bin_count_arg(bins_arg);
    std::uint64_t cells;
    const bool overflow = __builtin_mul_overflow(bins, bins, &cells);
    const std::size_t nb = addressable(bins, false);
    addressable(cells, overflow);
    // The edge lists have bins + 1 entries each.
    std::uint64_t edge_count;
    addressable(edge_count, __builtin_add_overflow(bins, std::uint64_t(1), &edge_count));
    const RowMajorElements vx(x.data), vy(y.data);
    const Bounds bx = bounds_of(vx), by = bounds_of(vy);
    Float64Array counts = Float64Array::filled(Shape{nb, nb}, 0.0);
    const std::size_t pairs = std::min(vx.size(), vy.size());
    const double dx = bx.hi - bx.lo, dy = by.hi - by.lo;
    for (std::size_t m = 0; m < pairs; ++m) {
        const std::uint64_t i = cell(vx[m], bx.lo, dx, bins), j = cell(vy[m], by.lo, dy, bins);
        counts.ptr[i * nb + j] += 1.0;
    }
    PyRef ex = edge_list(bx, bins), ey = edge_list(by, bins);
    PyRef c = PyRef::steal(wrap_ndarray(real(std::move(counts))));
    PyRef edges = PyRef::steal(PyTuple_Pack(2, ex.get(), ey.get()));
    if (!edges) throw PythonError();
    PyObject* t = PyTuple_Pack(2, c.get(), edges.get());
    if (!t) throw PythonError();
    return t;
}

namespace {

// Integer values at or above 2^63 (+inf included) have no count slot that
// could ever be allocated.
void check_count_value(double e) {
    if (e >= kTwo63) throw_value_error("bincount: value too large for a count array");
}

// A result length whose bytes cannot even be addressed is refused as a bad
// value; one that merely does not fit in memory fails its allocation.
std::size_t count_length(std::uint64_t length) {
    if (length > static_cast<std::uint64_t>(INT64_MAX) / sizeof(double))
        throw_value_error("bincount: result length too large");
    return static_cast<std::size_t>(length);
}

}  // namespace

namespace {

// The largest element (NaN counting as 0, the value it converts to) as a
// saturated integer, -1 for no elements; refuses values at or above 2^63.
// Truncation is monotonic, so the largest truncation is that of the largest
// value, found with a plain (vectorisable) maximum.
std::int64_t largest_count_value(const double* p, std::size_t n) {
    double top = -kInf;
    bool nan = false;
    for (std::size_t k = 0; k < n; ++k) {
        const double e = p[k];
        top = e > top ? e : top;
        nan |= e != e;
    }
    check_count_value(top);
    if (n == 0) return -1;
    return std::max<std::int64_t>(saturate_i64(top), nan ? 0 : -1);
}

}  // namespace

NdArray bincount(const NdArray& x, Opt<std::uint64_t> minlength) {
    const RowMajorElements v(x.data);
    const std::int64_t m = largest_count_value(v.data(), v.size());
    const std::uint64_t length =
        std::max<std::uint64_t>(static_cast<std::uint64_t>(m + 1), minlength.value.value_or(0));
    Float64Array counts = Float64Array::filled(Shape{count_length(length)}, 0.0);
    double* c = counts.ptr;
    for (std::size_t k = 0; k < v.size(); ++k) {
        const std::int64_t i = saturate_i64(v[k]);
        if (static_cast<std::uint64_t>(i) < length) c[i] += 1.0;  // negatives wrap far above
    }
    return real(std::move(counts));
}

NdArray bincount_weighted(const NdArray& x, const NdArray& weights, Opt<std::uint64_t> minlength) {
    const RowMajorElements v(x.data), w(weights.data);
    if (w.size() < v.size()) throw_value_error("weights must have at least as many elements as x");
    // Negative values and NaN all go to index 0.
    const std::int64_t m = largest_count_value(v.data(), v.size());
    const std::uint64_t top = m < 0 ? 0 : static_cast<std::uint64_t>(m);
    // top < 2^63, so top + 1 cannot overflow.
    const std::uint64_t length = std::max<std::uint64_t>({top + 1, minlength.value.value_or(0), 1});
    Float64Array sums = Float64Array::filled(Shape{count_length(length)}, 0.0);
    for (std::size_t k = 0; k < v.size(); ++k) {
        const std::uint64_t i = saturate_u64(v[k]);
        sums.ptr[i] = w[k] + sums.ptr[i];
    }
    return real(std::move(sums));
}

namespace {

// Number of edges at or below x by a halving search without early exit; NaN
// compares false everywhere and gets 0.
double bin_position(double x, const double* e, std::size_t m) noexcept {
    if (m == 0) return 0.0;
    std::size_t base = 0, size = m;
    while (size > 1) {
        const std::size_t half = size / 2;
        // A select, not a branch: the outcome is unpredictable by nature.
        base = x >= e[base + half] ? base + half : base;
        size -= half;
    }
    return static_cast<double>(x >= e[base] ? base + 1 : base);
}

}  // namespace

void digitize_values(std::span<const double> values, std::span<const double> edges, double* out) {
    const bool parallel = values.size() >= parallel_threshold(WorkClass::expensive);
    // Each value is one lane of length 1: the same per-item rule serially and
    // on the pool.
    lanes_apply(
        parallel, values.data(), values.size(), 1, 1, out, [](std::size_t) { return 0.0; },
        [&](double, double x, std::size_t) { return bin_position(x, edges.data(), edges.size()); },
        [](double r, std::size_t) { return r; });
}

NdArray digitize(const NdArray& x, const NdArray& bins) {
    const RowMajorElements v(x.data), b(bins.data);
    // Ascending with NaN edges last: a total order, so the sort never reads
    // out of range whatever the edges hold.
    std::vector<double> edges(b.data(), b.data() + b.size());
    std::stable_sort(edges.begin(), edges.end(), [](double p, double q) { return p < q || (q != q && p == p); });
    Float64Array out = Float64Array::uninit(Shape{v.size()});
    digitize_values({v.data(), v.size()}, edges, out.ptr);
    return real(std::move(out));
}

}  // namespace tessary::stats
