// dot, vdot, inner and matmul: shape rules, then the kernel products.
#include <string>

#include "binding/gil.hpp"
#include "core/errors.hpp"
#include "elementwise/broadcast.hpp"
#include "linalg/gemm.hpp"
#include "linalg/linalg.hpp"

namespace tessary::linalg {
namespace {

[[noreturn, gnu::cold]] void shape_pair_error(const char* what, const Shape& a, const Shape& b) {
    throw_value_error(std::string(what) + shape_text(a) + " and " + shape_text(b));
}

View transposed(const View& v) { return v.reversed_axes(); }

// The product of two arrays of rank 1 or 2 whose inner lengths agree, with
// the shape rules of dot.
Float64Array plain_product(const View& a, const View& b) {
    if (a.ndim() == 1 && b.ndim() == 1) return Float64Array::scalar(vector_dot(a, b));
    if (a.ndim() == 2 && b.ndim() == 1) return matrix_vector(a, b);
    if (a.ndim() == 1) return matrix_vector(transposed(b), a);
    return matrix_product(a, b);
}

// re·0.0 element by element, row-major: the imaginary part an operand
// without one takes in a complex product (NaN where re is not finite).
Float64Array implied_imag(const Float64Array& re) {
    Float64Array out = Float64Array::c_copy_of(re);
    const std::size_t n = out.size();
    for (std::size_t i = 0; i < n; ++i) out.ptr[i] *= 0.0;
    return out;
}

// x + y (add) or x − y into x; both row-major of one shape.
// Products from the kernel are row-major, so positions pair up directly.
void combine(Float64Array& x, const Float64Array& y, bool add) {
    const std::size_t n = x.size();
    if (add)
        for (std::size_t i = 0; i < n; ++i) x.ptr[i] = x.ptr[i] + y.ptr[i];
    else
        for (std::size_t i = 0; i < n; ++i) x.ptr[i] = x.ptr[i] - y.ptr[i];
}

// rr − ii and ri + ir, products formed in that order.
template <class Product>
NdArray complex_product(const View& ar, const View& ai, const View& br, const View& bi, Product&& p) {
    NdArray r;
    r.data = p(ar, br);
    combine(r.data, p(ai, bi), false);
    Float64Array im = p(ar, bi);
    combine(im, p(ai, br), true);
    r.imag = std::move(im);
    return r;
}

// The leading axes of `v` merged into one: a (rows, k) view of the same
// storage when the strides allow it, else a row-major copy (kept in `hold`).
View as_rows(const View& v, std::size_t rows, std::optional<Float64Array>& hold) {
    const std::size_t nd = v.ndim();
    const std::size_t k = v.dim[nd - 1];
    std::int64_t step = 0;
    bool have = false, mergeable = true;
    // Walk the leading axes from the innermost out: each must be exactly as
    // far apart as the whole block of the axes inside it.
    std::int64_t inner_len = 1;
    for (std::size_t a = nd - 1; a-- > 0;) {
        if (v.dim[a] == 1) continue;
        if (!have) {
            step = v.strides[a];
            have = true;
        } else if (v.strides[a] != step * inner_len) {
            mergeable = false;
            break;
        }
        inner_len *= static_cast<std::int64_t>(v.dim[a]);
    }
    View out;
    if (mergeable) {
        out.ptr = v.ptr;
        out.strides = Strides{step, v.strides[nd - 1]};
    } else {
        hold = Float64Array::c_copy_of(v);
        out.ptr = hold->ptr;
        out.strides = Strides{static_cast<std::int64_t>(k), 1};
    }
    out.dim = Shape{rows, k};
    return out;
}

}  // namespace

NdArray dot(const NdArray& a, const NdArray& b) {
    NdArray r;
    {
        ReleaseGil unlocked;
        const std::size_t ra = a.data.ndim(), rb = b.data.ndim();
        if (ra < 1 || ra > 2 || rb < 1 || rb > 2)
            shape_pair_error("Unsupported shapes for dot product: ", a.shape(), b.shape());
        if (a.shape()[ra - 1] != b.shape()[0])
            shape_pair_error("Incompatible shapes for dot product: ", a.shape(), b.shape());
        r.data = plain_product(a.data, b.data);
    }
    return r;
}

double vdot(const NdArray& a, const NdArray& b) {
    ReleaseGil unlocked;
    const std::size_t na = a.data.size(), nb = b.data.size();
    if (na != nb)
        throw_value_error("vdot requires same number of elements: " + std::to_string(na) + " vs " +
                          std::to_string(nb));
    // Row-major element sequences, read in place when already laid out so.
    std::optional<Float64Array> ca, cb;
    const double* pa = a.data.ptr;
    const double* pb = b.data.ptr;
    if (!a.data.is_c_contiguous()) pa = (ca = Float64Array::c_copy_of(a.data))->ptr;
    if (!b.data.is_c_contiguous()) pb = (cb = Float64Array::c_copy_of(b.data))->ptr;
    // Strictly one product after another, from negative zero.
    double sum = -0.0;
    for (std::size_t i = 0; i < na; ++i) sum += pa[i] * pb[i];
    return sum;
}

NdArray inner(const NdArray& a, const NdArray& b) {
    NdArray r;
    {
        ReleaseGil unlocked;
        const std::size_t ra = a.data.ndim(), rb = b.data.ndim();
        if (ra == 1 && rb == 1) {
            if (a.shape()[0] != b.shape()[0])
                shape_pair_error("Incompatible shapes for inner product: ", a.shape(), b.shape());
            double sum = -0.0;
            for_each_element2(a.data, b.data, [&](double x, double y) { sum += x * y; });
            r.data = Float64Array::scalar(sum);
        } else if (ra == 2 && rb == 2) {
            if (a.shape()[1] != b.shape()[1])
                shape_pair_error("Incompatible shapes for inner product: ", a.shape(), b.shape());
            r.data = matrix_product(a.data, transposed(b.data));
        } else {
            shape_pair_error("Unsupported shapes for inner product: ", a.shape(), b.shape());
        }
    }
    return r;
}

NdArray matmul(const NdArray& a, const NdArray& b) {
    NdArray r;
    {
        ReleaseGil unlocked;
        const std::size_t ra = a.data.ndim(), rb = b.data.ndim();
        const bool plain = ra >= 1 && ra <= 2 && rb >= 1 && rb <= 2;
        const bool stacked = ra >= 3 && rb == 2;
        if (!plain && !stacked) shape_pair_error("Unsupported shapes for matmul: ", a.shape(), b.shape());
        if (a.shape()[ra - 1] != b.shape()[0])
            shape_pair_error("Incompatible shapes for matmul: ", a.shape(), b.shape());
        const bool complex = a.is_complex() || b.is_complex();
        std::optional<Float64Array> ai_hold, bi_hold;
        const View* ai = nullptr;
        const View* bi = nullptr;
        if (complex) {
            ai = a.imag ? &a.imag->view() : &(ai_hold = implied_imag(a.data))->view();
            bi = b.imag ? &b.imag->view() : &(bi_hold = implied_imag(b.data))->view();
        }
        if (plain) {
            if (!complex)
                r.data = plain_product(a.data, b.data);
            else
                r = complex_product(a.data, *ai, b.data, *bi, plain_product);
        } else {
            // The whole stack as one (rows, k) matrix: one kernel call per
            // product instead of one per matrix.
            Shape out_shape = a.shape();
            out_shape[ra - 1] = b.shape()[1];
            std::size_t rows = 1;
            for (std::size_t d = 0; d + 1 < ra; ++d) rows *= a.shape()[d];
            checked_size(out_shape);
            std::optional<Float64Array> h1, h2;
            const View ar = as_rows(a.data, rows, h1);
            if (!complex) {
                r.data = matrix_product(ar, b.data);
            } else {
                const View air = as_rows(*ai, rows, h2);
                r = complex_product(ar, air, b.data, *bi, matrix_product);
            }
            // Row-major (rows, n) is already the result's row-major order.
            r.data.strides = c_strides(out_shape);
            r.data.dim = out_shape;
            if (r.imag) {
                r.imag->strides = r.data.strides;
                r.imag->dim = out_shape;
            }
        }
    }
    return r;
}

}  // namespace tessary::linalg
