// Reference loops for bench/reductions.py: single-thread C++ loops in the
// same order of operations as the reduction cores, built by the benchmark
// with the system compiler and loaded through ctypes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {

// The eight-lane sum written plainly: eight partial sums, combined in pairs.
double ref_sum8(const double* a, std::size_t n) {
    const std::size_t m = n - n % 8;
    double p[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (std::size_t k = 0; k < m; k += 8)
        for (std::size_t j = 0; j < 8; ++j) p[j] += a[k + j];
    double t = 0.0 + (p[0] + p[4]);
    t = t + (p[1] + p[5]);
    t = t + (p[2] + p[6]);
    t = t + (p[3] + p[7]);
    for (std::size_t k = m; k < n; ++k) t = t + a[k];
    return t;
}

// Column sums of a row-major r x c matrix: rows added left to right.
void ref_sum_axis0(const double* a, std::size_t r, std::size_t c, double* out) {
    for (std::size_t j = 0; j < c; ++j) out[j] = 0.0;
    for (std::size_t i = 0; i < r; ++i)
        for (std::size_t j = 0; j < c; ++j) out[j] += a[i * c + j];
}

// Row sums, each in eight lanes.
void ref_sum_axis1(const double* a, std::size_t r, std::size_t c, double* out) {
    for (std::size_t i = 0; i < r; ++i) out[i] = ref_sum8(a + i * c, c);
}

double ref_max(const double* a, std::size_t n) {
    double v = -__builtin_inf();
    for (std::size_t i = 0; i < n; ++i) v = a[i] > v ? a[i] : v;
    return v;
}

std::size_t ref_argmax(const double* a, std::size_t n) {
    double best = a[0];
    std::size_t pos = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (!(best > a[i])) {
            best = a[i];
            pos = i;
        }
    return pos;
}

// Two passes: the mean, then the squared deviations, both in eight lanes.
double ref_var(const double* a, std::size_t n) {
    const double mean = ref_sum8(a, n) / static_cast<double>(n);
    const std::size_t m = n - n % 8;
    double p[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (std::size_t k = 0; k < m; k += 8)
        for (std::size_t j = 0; j < 8; ++j) {
            const double d = a[k + j] - mean;
            p[j] += d * d;
        }
    double t = 0.0 + (p[0] + p[4]);
    t = t + (p[1] + p[5]);
    t = t + (p[2] + p[6]);
    t = t + (p[3] + p[7]);
    for (std::size_t k = m; k < n; ++k) t = t + (a[k] - mean) * (a[k] - mean);
    return t / static_cast<double>(n);
}

double ref_prod(const double* a, std::size_t n) {
    double p = 1.0;
    for (std::size_t i = 0; i < n; ++i) p = p * a[i];
    return p;
}

// The k-th smallest of a copy of the values.
double ref_nth(const double* a, std::size_t n, std::size_t k) {
    std::vector<double> w(a, a + n);
    std::nth_element(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(k), w.end());
    return w[k];
}

void ref_histogram(const double* a, std::size_t n, std::size_t bins, double* counts) {
    double lo = __builtin_inf(), hi = -__builtin_inf();
    for (std::size_t i = 0; i < n; ++i) {
        lo = a[i] < lo ? a[i] : lo;
        hi = a[i] > hi ? a[i] : hi;
    }
    const double width = (hi - lo) / static_cast<double>(bins);
    std::memset(counts, 0, bins * sizeof(double));
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] > hi || a[i] < lo) continue;
        std::size_t k = static_cast<std::size_t>((a[i] - lo) / width);
        counts[k < bins ? k : bins - 1] += 1.0;
    }
}

std::size_t ref_bincount(const double* a, std::size_t n, double* counts, std::size_t room) {
    std::int64_t m = -1;
    for (std::size_t i = 0; i < n; ++i) m = std::max(m, static_cast<std::int64_t>(a[i]));
    const std::size_t len = static_cast<std::size_t>(m + 1);
    if (len > room) return 0;
    std::memset(counts, 0, len * sizeof(double));
    for (std::size_t i = 0; i < n; ++i) counts[static_cast<std::int64_t>(a[i])] += 1.0;
    return len;
}

}
