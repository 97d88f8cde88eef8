// Reference loops for bench/run.py: the plain multi-threaded C++ loops that
// the module's elementwise functions are measured against, built by run.py
// with the system compiler and loaded through ctypes. The loops hand out
// chunks of 64 Ki elements on demand, so that one thread slowed by another
// process on a shared machine does not hold the whole loop back.
#include <sys/mman.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" {

// An output buffer as a careful C++ program would hold it: 2 MiB aligned,
// backed by huge pages where the kernel allows, and first touched by the
// threads that will write each part of it.
double* ref_alloc(std::size_t n, int threads) {
    const std::size_t huge = std::size_t(1) << 21;
    const std::size_t bytes = (n * sizeof(double) + huge - 1) / huge * huge;
    void* p = std::aligned_alloc(huge, bytes);
    if (!p) return nullptr;
    madvise(p, bytes, MADV_HUGEPAGE);
    double* d = static_cast<double*>(p);
#pragma omp parallel for schedule(static) num_threads(threads)
    for (std::size_t i = 0; i < n; ++i) d[i] = 0.0;
    return d;
}

void ref_free(double* p) { std::free(p); }

constexpr std::size_t kChunk = std::size_t(1) << 16;

void ref_add(const double* a, const double* b, double* c, std::size_t n, int threads) {
#pragma omp parallel for schedule(dynamic, kChunk) num_threads(threads)
    for (std::size_t i = 0; i < n; ++i) c[i] = a[i] + b[i];
}

void ref_pow(const double* a, const double* b, double* c, std::size_t n, int threads) {
#pragma omp parallel for schedule(dynamic, kChunk / 16) num_threads(threads)
    for (std::size_t i = 0; i < n; ++i) c[i] = std::pow(a[i], b[i]);
}

void ref_fmod(const double* a, const double* b, double* c, std::size_t n, int threads) {
#pragma omp parallel for schedule(dynamic, kChunk / 16) num_threads(threads)
    for (std::size_t i = 0; i < n; ++i) c[i] = std::fmod(a[i], b[i]);
}

}
