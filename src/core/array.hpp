// The array value: strided float64 views, owned arrays, and the real or
// complex NdArray that every ndarray object holds.
//
// Strides are counted in elements and may be negative or in any axis order:
// every reader walks elements in logical row-major order through the strides
// (or proves contiguity first), never by assuming C order.
#pragma once

#include <vector>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "core/alloc.hpp"
#include "core/smallvec.hpp"

namespace tessary {

using Shape = SmallVec<std::size_t>;
using Strides = SmallVec<std::int64_t>;

// Element count of a shape; throws ShapeError/Overflow when it does not fit.
std::size_t checked_size(std::span<const std::size_t> shape);
// Same, but reports overflow by returning false.
bool try_checked_size(std::span<const std::size_t> shape, std::size_t& out) noexcept;
// Whether the product of the non-zero lengths fits a signed 64-bit count:
// element strides are signed 64-bit and are computed from those lengths, so
// an empty shape must pass this too.
bool addressable(std::span<const std::size_t> shape) noexcept;
// Row-major strides of a shape.
Strides c_strides(std::span<const std::size_t> shape);
Strides f_strides(std::span<const std::size_t> shape);

// Non-owning strided view. `ptr` addresses the element at index (0, ..., 0).
struct View {
    double* ptr = nullptr;
    Shape dim;
    Strides strides;

    std::size_t ndim() const noexcept { return dim.size(); }
    std::size_t size() const noexcept;
    double& at(std::span<const std::size_t> index) const noexcept;

    bool is_c_contiguous() const noexcept;
    bool is_f_contiguous() const noexcept;
    // True when the elements fill one gap-free block in some axis order
    // (negative steps allowed); `lowest` receives the block's first address.
    bool is_block(double** lowest = nullptr) const noexcept;

    View axis0_slice(std::size_t i) const;  // sub-view at index i of axis 0
    View reversed_axes() const;              // all axes in reverse order
};

// An owned array: a view into its own buffer.
class Float64Array : public View {
public:
    Buffer buffer;

    Float64Array() = default;
    Float64Array(Float64Array&&) noexcept = default;
    Float64Array& operator=(Float64Array&&) noexcept = default;
    Float64Array(const Float64Array&) = delete;
    Float64Array& operator=(const Float64Array&) = delete;

    // Row-major, uninitialised (the caller writes every element).
    static Float64Array uninit(Shape shape);
    // Uninitialised with the given strides, which must describe a gap-free
    // block of the shape's size (column-major results, for instance).
    static Float64Array uninit_strided(Shape shape, Strides strides);
    static Float64Array filled(Shape shape, double value);
    static Float64Array scalar(double value);
    // Row-major copy of `count` == size values.
    static Float64Array from_values(Shape shape, const double* values);
    // Deep copy of a view: a block in some axis order is copied unchanged and
    // keeps its strides; anything else is gathered in row-major order.
    static Float64Array copy_of(const View& v);
    // Row-major copy of a view whatever its layout.
    static Float64Array c_copy_of(const View& v);

    Float64Array clone() const { return copy_of(*this); }
    const View& view() const noexcept { return *this; }
};

struct NdArray {
    Float64Array data;
    std::optional<Float64Array> imag;

    bool is_complex() const noexcept { return imag.has_value(); }
    const Shape& shape() const noexcept { return data.dim; }
    NdArray clone() const;
};

// ---- element walks -------------------------------------------------------
// Visit elements in logical row-major order. The innermost axis runs as a
// plain strided loop so the compiler can vectorise contiguous cases.

template <class F>
void for_each_element(const View& v, F&& f) {
    const std::size_t nd = v.ndim();
    if (nd == 0) {
        f(*v.ptr);
        return;
    }
    for (std::size_t a = 0; a < nd; ++a)
        if (v.dim[a] == 0) return;
    const std::size_t inner = v.dim[nd - 1];
    const std::int64_t step = v.strides[nd - 1];
    SmallVec<std::size_t> idx(nd - 1, 0);
    double* base = v.ptr;
    for (;;) {
        double* p = base;
        for (std::size_t i = 0; i < inner; ++i) f(p[static_cast<std::int64_t>(i) * step]);
        std::size_t a = nd - 1;
        for (;;) {
            if (a == 0) return;
            --a;
            if (++idx[a] < v.dim[a]) {
                base += v.strides[a];
                break;
            }
            base -= static_cast<std::int64_t>(v.dim[a] - 1) * v.strides[a];
            idx[a] = 0;
        }
    }
}

// Lockstep walk of two views of one shape.
template <class F>
void for_each_element2(const View& x, const View& y, F&& f) {
    const std::size_t nd = x.ndim();
    if (nd == 0) {
        f(*x.ptr, *y.ptr);
        return;
    }
    for (std::size_t a = 0; a < nd; ++a)
        if (x.dim[a] == 0) return;
    const std::size_t inner = x.dim[nd - 1];
    const std::int64_t sx = x.strides[nd - 1], sy = y.strides[nd - 1];
    SmallVec<std::size_t> idx(nd - 1, 0);
    double* bx = x.ptr;
    double* by = y.ptr;
    for (;;) {
        for (std::size_t i = 0; i < inner; ++i) {
            auto k = static_cast<std::int64_t>(i);
            f(bx[k * sx], by[k * sy]);
        }
        std::size_t a = nd - 1;
        for (;;) {
            if (a == 0) return;
            --a;
            if (++idx[a] < x.dim[a]) {
                bx += x.strides[a];
                by += y.strides[a];
                break;
            }
            bx -= static_cast<std::int64_t>(x.dim[a] - 1) * x.strides[a];
            by -= static_cast<std::int64_t>(x.dim[a] - 1) * y.strides[a];
            idx[a] = 0;
        }
    }
}

// Copy elements in logical row-major order into `out` (size() slots).
void gather_c(const View& v, double* out);
// The elements in logical row-major order, as a vector of their own.
std::vector<double> c_order_vector(const View& v);
// Write `value` into every element.
void fill_view(const View& v, double value);

}  // namespace tessary
