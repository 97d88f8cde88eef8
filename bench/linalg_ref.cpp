// Reference programs for bench/linalg.py: a plain triple loop, the BLAS
// kernel called directly, and plain loops for the stacked products, the
// 2x2 stack inverse and the sum of squares, built by linalg.py with the
// system compiler and loaded through ctypes.
#include <cblas.h>

#include <cmath>
#include <cstddef>

extern "C" {

int ref_blas_threads() { return openblas_get_num_threads(); }

// c = a·b, n x n row-major, in i-k-j order (unit stride innermost).
void ref_triple_loop(const double* a, const double* b, double* c, std::size_t n) {
    for (std::size_t i = 0; i < n * n; ++i) c[i] = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < n; ++k) {
            const double x = a[i * n + k];
            for (std::size_t j = 0; j < n; ++j) c[i * n + j] += x * b[k * n + j];
        }
}

void ref_dgemm(const double* a, const double* b, double* c, int n) {
    cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0, a, n, b, n, 0.0, c, n);
}

// rows x 3 times 3 x 3.
void ref_stack_matmul(const double* a, const double* b, double* c, std::size_t rows) {
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t j = 0; j < 3; ++j)
            c[r * 3 + j] = (a[r * 3] * b[j] + a[r * 3 + 1] * b[3 + j]) + a[r * 3 + 2] * b[6 + j];
}

void ref_inv2x2(const double* a, double* out, std::size_t k) {
    for (std::size_t i = 0; i < k; ++i) {
        const double* m = a + 4 * i;
        const double r = 1.0 / (m[0] * m[3] - m[1] * m[2]);
        double* o = out + 4 * i;
        o[0] = m[3] * r;
        o[1] = -m[1] * r;
        o[2] = -m[2] * r;
        o[3] = m[0] * r;
    }
}

// One running sum in element order, as the norm's definition has it.
double ref_norm(const double* a, std::size_t n) {
    double s = -0.0;
    for (std::size_t i = 0; i < n; ++i) s += a[i] * a[i];
    return std::sqrt(s);
}
}
