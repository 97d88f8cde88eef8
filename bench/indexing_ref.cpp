// Reference loops for bench/indexing.py: plain single-threaded C++ loops
// doing the selections the module's indexing paths do, built with the
// system compiler and loaded through ctypes.
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" {

// Elements whose mask entry is non-zero, packed; returns their count.
std::size_t ref_mask_select(const double* src, const double* mask, std::size_t n, double* out) {
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (mask[i] != 0.0) out[k++] = src[i];
    return k;
}

// Gather by positions held as float64, as the module receives them.
void ref_gather(const double* src, const double* idx, std::size_t n, double* out) {
    for (std::size_t i = 0; i < n; ++i) out[i] = src[static_cast<std::int64_t>(idx[i])];
}

void ref_copy(const double* src, double* dst, std::size_t n) { std::memcpy(dst, src, n * sizeof(double)); }

}
