// Small pieces shared by the indexing files: float-to-position conversions,
// the truth rule, row-major reads of any layout and 1-D results.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "binding/function.hpp"
#include "core/array.hpp"
#include "core/row_major.hpp"
#include "core/row_runs.hpp"

namespace tessary::indexing {

// The interpreter's conversion to a signed 64-bit integer (int, bool,
// __index__); false when it fails. Objects without the index protocol
// (lists, slices, arrays) are answered without building an exception.
inline bool try_index(PyObject* o, long long& out) {
    if (!PyLong_Check(o) && !PyIndex_Check(o)) return false;
    const long long v = PyLong_AsLongLong(o);
    if (v == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    out = v;
    return true;
}

// The interpreter's float conversion (float, __float__, __index__); false
// when it fails, again without an exception for objects that offer neither.
inline bool try_float_value(PyObject* o, double& out) {
    if (PyFloat_CheckExact(o)) {
        out = PyFloat_AS_DOUBLE(o);
        return true;
    }
    const PyNumberMethods* nb = Py_TYPE(o)->tp_as_number;
    if (!PyFloat_Check(o) && !(nb && (nb->nb_float || nb->nb_index))) return false;
    const double v = PyFloat_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    out = v;
    return true;
}

// Non-zero test of conditions and masks: NaN is unequal to 0.0 and counts.
inline bool is_true(double v) noexcept { return v != 0.0; }

// Truncation toward zero, saturating at the 64-bit limits, NaN giving 0:
// defined for every input (a plain cast is not).
inline std::int64_t saturating_i64(double x) noexcept {
    if (x != x) return 0;
    if (x >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (x <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

// The unsigned form: NaN and negatives give 0, 2^64 and above the largest.
inline std::uint64_t saturating_u64(double x) noexcept {
    if (!(x > 0.0)) return 0;
    if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(x);
}

// The first n elements of a view in row-major order into `out`.
inline void copy_c_prefix(const View& v, double* out, std::size_t n) {
    for (RowRuns r(v); r.len != 0 && n != 0;) {
        const std::size_t k = std::min(r.len, n);
        if (r.step == 1) {
            std::copy_n(r.ptr, k, out);
        } else {
            for (std::size_t i = 0; i < k; ++i) out[i] = r.ptr[static_cast<std::int64_t>(i) * r.step];
        }
        out += k;
        n -= k;
        r.advance(k);
    }
}

// Number of non-zero entries among the first n of `mask`.
inline std::size_t count_true(const double* mask, std::size_t n) noexcept {
    std::size_t count = 0;
    for (std::size_t j = 0; j < n; ++j) count += is_true(mask[j]);
    return count;
}

// Packs src[j] for every j < n with a non-zero mask[j] into `out`, which has
// room for exactly the `count` such elements. Branch-free: every element is
// stored at the next free slot and the slot advances only for a selected
// one, so a random mask costs no mispredictions. The walk stops at the last
// selected element, so the store never reaches past the count.
inline void compact(const double* src, const double* mask, std::size_t n, std::size_t count, double* out) noexcept {
    if (count == 0) return;
    std::size_t last = n;
    while (!is_true(mask[last - 1])) --last;
    std::size_t k = 0;
    for (std::size_t j = 0; j < last; ++j) {
        out[k] = src[j];
        k += is_true(mask[j]);
    }
}

inline Float64Array array_1d(const std::vector<double>& values) {
    return Float64Array::from_values(Shape{values.size()}, values.data());
}

inline NdArray real_result(Float64Array&& data) {
    NdArray r;
    r.data = std::move(data);
    return r;
}

// Raises the container's OutOfBounds shape error.
[[noreturn]] inline void out_of_bounds_shape() { throw_shape_error(ShapeErrorKind::OutOfBounds); }

[[noreturn]] inline void index_out_of_bounds() { throw_index_error("Index out of bounds"); }

}  // namespace tessary::indexing
