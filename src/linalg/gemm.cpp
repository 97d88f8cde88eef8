// The BLAS calls behind dot, inner and matmul.
#include "linalg/gemm.hpp"

#include <cblas.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/errors.hpp"

namespace tessary::linalg {

void init_kernel_threads() noexcept {
    const int current = openblas_get_num_threads();
    openblas_set_num_threads(std::clamp(current, 1, 4));
}

namespace {

// A matrix as the kernel takes it: a base pointer, whether it is stored
// transposed (column-major), and its leading dimension. `copy` owns the
// storage when the view had to be gathered.
struct KernelMatrix {
    const double* ptr;
    CBLAS_TRANSPOSE trans;
    int ld;
    std::optional<Float64Array> copy;
};

constexpr std::int64_t kIntMax = 2147483647;

KernelMatrix kernel_matrix(const View& v) {
    const std::size_t rows = v.dim[0], cols = v.dim[1];
    const std::int64_t s0 = v.strides[0], s1 = v.strides[1];
    const auto r = static_cast<std::int64_t>(rows), c = static_cast<std::int64_t>(cols);
    // Row-major: unit step along a row, rows at least a row apart (a single
    // row may carry any row stride).
    if ((s1 == 1 || cols <= 1) && (rows <= 1 || (s0 >= std::max<std::int64_t>(c, 1) && s0 <= kIntMax)))
        return {v.ptr, CblasNoTrans, static_cast<int>(rows <= 1 ? std::max<std::int64_t>(c, 1) : s0), {}};
    if ((s0 == 1 || rows <= 1) && (cols <= 1 || (s1 >= std::max<std::int64_t>(r, 1) && s1 <= kIntMax)))
        return {v.ptr, CblasTrans, static_cast<int>(cols <= 1 ? std::max<std::int64_t>(r, 1) : s1), {}};
    KernelMatrix m{nullptr, CblasNoTrans, static_cast<int>(std::max<std::int64_t>(c, 1)),
                   Float64Array::c_copy_of(v)};
    m.ptr = m.copy->ptr;
    return m;
}

// The kernel counts in int: larger operands are refused as too large to
// address rather than passed truncated.
void check_kernel_size(std::size_t n) {
    if (n > static_cast<std::size_t>(kIntMax)) throw_memory_error();
}

}  // namespace

Float64Array matrix_product(const View& a, const View& b) {
    const std::size_t m = a.dim[0], k = a.dim[1], n = b.dim[1];
    Float64Array out = Float64Array::uninit(Shape{m, n});
    if (m == 0 || n == 0) return out;
    if (k == 0) {
        std::fill_n(out.ptr, m * n, 0.0);
        return out;
    }
    check_kernel_size(m);
    check_kernel_size(n);
    check_kernel_size(k);
    KernelMatrix ka = kernel_matrix(a), kb = kernel_matrix(b);
    cblas_dgemm(CblasRowMajor, ka.trans, kb.trans, static_cast<int>(m), static_cast<int>(n), static_cast<int>(k),
                1.0, ka.ptr, ka.ld, kb.ptr, kb.ld, 0.0, out.ptr, static_cast<int>(n));
    return out;
}

Float64Array matrix_vector(const View& a, const View& x) {
    const std::size_t m = a.dim[0], k = a.dim[1];
    Float64Array out = Float64Array::uninit(Shape{m});
    if (m == 0) return out;
    if (k == 0) {
        std::fill_n(out.ptr, m, 0.0);
        return out;
    }
    check_kernel_size(m);
    check_kernel_size(k);
    KernelMatrix ka = kernel_matrix(a);
    // The kernel walks a negative increment from the other end; a plain
    // copy keeps the element order obvious.
    std::optional<Float64Array> xcopy;
    const double* xp = x.ptr;
    std::int64_t inc = x.strides[0];
    if (inc <= 0 || inc > kIntMax) {
        xcopy = Float64Array::c_copy_of(x);
        xp = xcopy->ptr;
        inc = 1;
    }
    const int rows = static_cast<int>(ka.trans == CblasNoTrans ? m : k);
    const int cols = static_cast<int>(ka.trans == CblasNoTrans ? k : m);
    cblas_dgemv(CblasRowMajor, ka.trans, rows, cols, 1.0, ka.ptr, ka.ld, xp, static_cast<int>(inc), 0.0, out.ptr,
                1);
    return out;
}

double vector_dot(const View& x, const View& y) noexcept {
    const std::size_t n = x.dim[0];
    const std::int64_t sx = x.strides[0], sy = y.strides[0];
    // Four running sums, so the additions do not wait on each other.
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (std::size_t l = 0; l < 4; ++l) {
            auto k = static_cast<std::int64_t>(i + l);
            s[l] += x.ptr[k * sx] * y.ptr[k * sy];
        }
    for (; i < n; ++i) {
        auto k = static_cast<std::int64_t>(i);
        s[0] += x.ptr[k * sx] * y.ptr[k * sy];
    }
    return (s[0] + s[1]) + (s[2] + s[3]);
}

}  // namespace tessary::linalg
