/*
 * Builds and inspects strided float64 arrays: size and stride arithmetic for shapes, layout tests
 * on views, and the constructors and copies of owned arrays. Views address elements through signed
 * element strides from a pointer at index zero, so the layout tests decide when a view may be
 * handled as one flat block. The owned-array builders allocate a Buffer, set strides, and then
 * point `ptr` at index zero. Copy and fill use memcpy or fill_n on a proven block and fall back to
 * for_each_element otherwise.
 */
#include "core/array.hpp"

#include <vector>

#include <algorithm>
#include <cstring>

#include "core/errors.hpp"

namespace tessary {

// The product of the non-zero lengths must fit even when an empty axis makes
// the count 0: strides are computed from those lengths.
bool try_checked_size(std::span<const std::size_t> shape, std::size_t& out) noexcept {
    std::size_t n = 1;
    bool overflow = false, empty = false;
    for (std::size_t d : shape) {
        if (d == 0) {
            empty = true;
            continue;
        }
        // A zero length is skipped above, so a shape such as (0, huge, huge) still reports
        // overflow while its count is 0.
        if (__builtin_mul_overflow(n, d, &n)) overflow = true;
    }
    out = empty ? 0 : n;
    return !overflow;
}

bool addressable(std::span<const std::size_t> shape) noexcept {
    std::size_t nonzero = 1;
    for (std::size_t d : shape)
        if (d != 0 && (__builtin_mul_overflow(nonzero, d, &nonzero) || nonzero > std::size_t(INT64_MAX)))
            return false;
    return true;
}

std::size_t checked_size(std::span<const std::size_t> shape) {
    if (!addressable(shape)) throw_shape_error(ShapeErrorKind::Overflow);
    // The plain product cannot wrap here: addressable already bounded the non-zero lengths, and
    // any zero makes the result 0.
    std::size_t n = 1;
    for (std::size_t d : shape) n *= d;
    return n;
}

Strides c_strides(std::span<const std::size_t> shape) {
    Strides s(shape.size(), 0);
    std::int64_t step = 1;
    for (std::size_t a = shape.size(); a-- > 0;) {
        s[a] = step;
        // Zero lengths count as 1, so strides stay nonzero. Example: (2, 3, 4) gives (12, 4, 1);
        // (2, 0, 4) gives (4, 4, 1).
        step *= static_cast<std::int64_t>(std::max<std::size_t>(shape[a], 1));
    }
    return s;
}

Strides f_strides(std::span<const std::size_t> shape) {
    Strides s(shape.size(), 0);
    std::int64_t step = 1;
    for (std::size_t a = 0; a < shape.size(); ++a) {
        s[a] = step;
        // Column-major mirror of c_strides: (2, 3, 4) gives (1, 2, 6).
        step *= static_cast<std::int64_t>(std::max<std::size_t>(shape[a], 1));
    }
    return s;
}

std::size_t View::size() const noexcept {
    std::size_t n = 1;
    for (std::size_t d : dim) n *= d;
    return n;
}

double& View::at(std::span<const std::size_t> index) const noexcept {
    std::int64_t off = 0;
    // No bounds check; the offset may be negative when strides are.
    for (std::size_t a = 0; a < index.size(); ++a) off += static_cast<std::int64_t>(index[a]) * strides[a];
    return ptr[off];
}

bool View::is_c_contiguous() const noexcept {
    std::int64_t expected = 1;
    for (std::size_t a = ndim(); a-- > 0;) {
        // An empty view counts as contiguous whatever its strides.
        if (dim[a] == 0) return true;
    }
    for (std::size_t a = ndim(); a-- > 0;) {
        // Length-1 axes never move the pointer, so their strides are ignored: dim (3, 1, 4) with
        // strides (4, 99, 1) passes.
        if (dim[a] == 1) continue;
        if (strides[a] != expected) return false;
        expected *= static_cast<std::int64_t>(dim[a]);
    }
    return true;
}

bool View::is_f_contiguous() const noexcept {
    std::int64_t expected = 1;
    for (std::size_t a = 0; a < ndim(); ++a) {
        if (dim[a] == 0) return true;
    }
    for (std::size_t a = 0; a < ndim(); ++a) {
        if (dim[a] == 1) continue;
        if (strides[a] != expected) return false;
        expected *= static_cast<std::int64_t>(dim[a]);
    }
    return true;
}

bool View::is_block(double** lowest) const noexcept {
    const std::size_t nd = ndim();
    double* low = ptr;
    SmallVec<std::size_t> axes;
    for (std::size_t a = 0; a < nd; ++a) {
        if (dim[a] == 0) {
            if (lowest) *lowest = ptr;
            return true;
        }
        if (dim[a] == 1) continue;
        axes.push_back(a);
        // A negative step puts the axis's last element lowest; low collects those shifts to reach
        // the block's first address.
        if (strides[a] < 0) low += static_cast<std::int64_t>(dim[a] - 1) * strides[a];
    }
    auto mag = [&](std::size_t a) { return strides[a] < 0 ? -strides[a] : strides[a]; };
    std::sort(axes.begin(), axes.end(), [&](std::size_t x, std::size_t y) { return mag(x) < mag(y); });
    std::int64_t expected = 1;
    for (std::size_t a : axes) {
        // Sorted by step size, each step must equal the product of the faster lengths. Example:
        // dim (2, 3), strides (-1, 2) sorts to steps 1 then 2, so it is a block starting at ptr -
        // 1.
        if (mag(a) != expected) return false;
        expected *= static_cast<std::int64_t>(dim[a]);
    }
    if (lowest) *lowest = low;
    return true;
}

View View::axis0_slice(std::size_t i) const {
    View v;
    // No bounds check: the view needs at least one axis and i below dim[0].
    v.ptr = ptr + static_cast<std::int64_t>(i) * strides[0];
    v.dim = Shape(dim.data() + 1, ndim() - 1);
    v.strides = Strides(strides.data() + 1, ndim() - 1);
    return v;
}

View View::reversed_axes() const {
    View v;
    v.ptr = ptr;
    v.dim = dim;
    v.strides = strides;
    std::reverse(v.dim.begin(), v.dim.end());
    std::reverse(v.strides.begin(), v.strides.end());
    return v;
}

Float64Array Float64Array::uninit(Shape shape) {
    std::size_t n = checked_size(shape);
    Float64Array a;
    a.buffer.allocate(n);
    a.ptr = a.buffer.data();
    // Strides written in place, not returned and copied: see SmallVec.
    const std::size_t nd = shape.size();
    a.strides.resize(nd);
    std::int64_t step = 1;
    for (std::size_t k = nd; k-- > 0;) {
        a.strides[k] = step;
        step *= static_cast<std::int64_t>(shape[k] > 1 ? shape[k] : 1);
    }
    // Moved only after the loop, which still reads `shape`.
    a.dim = std::move(shape);
    return a;
}

Float64Array Float64Array::uninit_strided(Shape shape, Strides strides) {
    std::size_t n = checked_size(shape);
    Float64Array a;
    a.buffer.allocate(n);
    a.dim = std::move(shape);
    a.strides = std::move(strides);
    a.ptr = a.buffer.data();
    // Point at index (0, ..., 0): negative steps start inside the block.
    if (n != 0)
        for (std::size_t k = 0; k < a.dim.size(); ++k)
            if (a.strides[k] < 0) a.ptr -= static_cast<std::int64_t>(a.dim[k] - 1) * a.strides[k];
    return a;
}

Float64Array Float64Array::filled(Shape shape, double value) {
    Float64Array a = uninit(std::move(shape));
    std::fill_n(a.ptr, a.buffer.size(), value);
    return a;
}

Float64Array Float64Array::scalar(double value) { return filled(Shape{}, value); }

Float64Array Float64Array::from_values(Shape shape, const double* values) {
    Float64Array a = uninit(std::move(shape));
    // `values` must hold size() doubles; none are read for an empty shape.
    if (a.buffer.size()) std::memcpy(a.ptr, values, a.buffer.size() * sizeof(double));
    return a;
}

Float64Array Float64Array::copy_of(const View& v) {
    double* low;
    if (v.is_block(&low)) {
        std::size_t n = v.size();
        Float64Array a;
        a.buffer.allocate(n);
        if (n) std::memcpy(a.buffer.data(), low, n * sizeof(double));
        // Keeping the offset from the block's start lets the copied strides, negative ones
        // included, reach the same logical elements.
        a.ptr = a.buffer.data() + (v.ptr - low);
        a.dim = v.dim;
        a.strides = v.strides;
        return a;
    }
    return c_copy_of(v);
}

Float64Array Float64Array::c_copy_of(const View& v) {
    Float64Array a = uninit(v.dim);
    gather_c(v, a.ptr);
    return a;
}

NdArray NdArray::clone() const {
    NdArray r;
    if (imag) r.imag = imag->clone();
    r.data = data.clone();
    return r;
}

void gather_c(const View& v, double* out) {
    if (v.is_c_contiguous()) {
        std::size_t n = v.size();
        if (n) std::memcpy(out, v.ptr, n * sizeof(double));
        return;
    }
    for_each_element(v, [&](double x) { *out++ = x; });
}

std::vector<double> c_order_vector(const View& v) {
    std::vector<double> out(v.size());
    if (!out.empty()) gather_c(v, out.data());
    return out;
}

void fill_view(const View& v, double value) {
    double* low;
    if (v.is_block(&low)) {
        // Memory order is fine here: every element gets the same value whatever the axis order.
        std::fill_n(low, v.size(), value);
        return;
    }
    for_each_element(v, [&](double& x) { x = value; });
}

}  // namespace tessary
