// Arrays of one value: zeros, ones, full, empty, their like-shaped forms,
// and the identity-like eye.
#include <cstring>

#include "creation/creation.hpp"
#include "creation/shape_arg.hpp"

namespace tessary {

NdArray zeros(PyObject* shape) { return filled_array(parse_shape_arg(shape), 0.0); }
NdArray ones(PyObject* shape) { return filled_array(parse_shape_arg(shape), 1.0); }
// fill_value is converted by the binding before the shape is parsed here.
NdArray full(PyObject* shape, double fill_value) { return filled_array(parse_shape_arg(shape), fill_value); }
// Never uninitialised: stale memory must not leak into Python.
NdArray empty(PyObject* shape) { return filled_array(parse_shape_arg(shape), 0.0); }

// Only the shape of `a` is read; a complex model still gives a real result.
NdArray zeros_like(const NdArray& a) { return filled_array(a.data.dim, 0.0); }
NdArray ones_like(const NdArray& a) { return filled_array(a.data.dim, 1.0); }
NdArray empty_like(const NdArray& a) { return filled_array(a.data.dim, 0.0); }
NdArray full_like(const NdArray& a, double fill_value) { return filled_array(a.data.dim, fill_value); }

NdArray eye(std::uint64_t n, std::optional<std::uint64_t> m_arg, Opt<std::int32_t> k_arg) {
    const std::uint64_t m = m_arg.value_or(n);
    const std::int64_t k = k_arg.value.value_or(0);
    NdArray r = filled_array(Shape{n, m}, 0.0);
    double* p = r.data.ptr;
    // Row i holds its one at column i + k; only columns inside [0, m) and
    // rows inside [0, n) are written.
    if (k >= 0) {
        const auto shift = static_cast<std::uint64_t>(k);
        for (std::uint64_t i = 0; i < n && shift < m && i < m - shift; ++i) p[i * m + i + shift] = 1.0;
    } else {
        const auto shift = static_cast<std::uint64_t>(-k);
        for (std::uint64_t j = 0; j < m && shift < n && j < n - shift; ++j) p[(j + shift) * m + j] = 1.0;
    }
    return r;
}

}  // namespace tessary
