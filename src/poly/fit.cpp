// Least-squares fitting through the normal equations, solved by
// Gauss-Jordan elimination with partial pivoting. The order of every sum
// and the pivot rules are part of the result's bits.
#include <cmath>

#include "core/errors.hpp"
#include "poly/poly.hpp"

namespace tessary::poly {
namespace {

// rows * cols doubles, refused with MemoryError before anything is built
// when the count does not fit or cannot be allocated.
Buffer matrix_storage(std::size_t rows, std::size_t cols) {
    if (cols != 0 && rows > ~std::size_t(0) / cols) throw_memory_error();
    return Buffer(rows * cols);
}

}  // namespace

NdArray polyfit(const NdArray& x_arr, const NdArray& y_arr, std::uint64_t deg) {
    const std::vector<double> x = coefficients(x_arr);
    const std::vector<double> y = coefficients(y_arr);
    // Pairs without a partner would fit a different problem than asked.
    if (x.size() != y.size()) throw_value_error("x and y must have the same length");
    if (deg >= ~std::size_t(0) - 1) throw_memory_error();
    const std::size_t D = static_cast<std::size_t>(deg) + 1;
    const std::size_t p = x.size();
    // The augmented matrix first: a degree too large for it fails here.
    Buffer mbuf = matrix_storage(D, D + 1);
    Buffer vbuf = matrix_storage(p, D);
    double* M = mbuf.data();
    double* V = vbuf.data();
    const std::size_t W = D + 1;  // row length of M

    for (std::size_t i = 0; i < p; ++i)
        for (std::size_t j = 0; j < D; ++j) V[i * D + j] = int_power(x[i], deg - j);
    for (std::size_t k = 0; k < D; ++k) {
        for (std::size_t l = 0; l < D; ++l) {
            double s = 0.0;
            for (std::size_t i = 0; i < p; ++i) s += V[i * D + k] * V[i * D + l];
            M[k * W + l] = s;
        }
    }
    for (std::size_t l = 0; l < D; ++l) {
        double s = 0.0;
        for (std::size_t i = 0; i < p; ++i) s += V[i * D + l] * y[i];
        M[l * W + D] = s;
    }

    for (std::size_t m = 0; m < D; ++m) {
        std::size_t g = m;
        for (std::size_t r = m + 1; r < D; ++r)
            if (std::fabs(M[r * W + m]) > std::fabs(M[g * W + m])) g = r;
        if (g != m)
            for (std::size_t u = 0; u < W; ++u) std::swap(M[m * W + u], M[g * W + u]);
        const double Y = M[m * W + m];
        if (std::fabs(Y) < 1e-15) continue;  // a NaN pivot is not skipped
        for (std::size_t i = 0; i < D; ++i) {
            if (i == m) continue;
            const double f = M[i * W + m];
            if (f == 0.0) continue;
            const double t = f / Y;
            for (std::size_t u = m; u < W; ++u) M[i * W + u] = M[i * W + u] - M[m * W + u] * t;
        }
    }

    std::vector<double> coef(D);
    for (std::size_t R = D; R-- > 0;) {
        double s = M[R * W + D];
        for (std::size_t u = R + 1; u < D; ++u) s = s - M[R * W + u] * coef[u];
        const double diag = M[R * W + R];
        coef[R] = std::fabs(diag) > 1e-15 ? s / diag : 0.0;
    }
    return vector_result(coef);
}

}  // namespace tessary::poly
