// Reference loops for bench/sampling.py: the plain multi-threaded C++ loops the
// random fills are measured against. Built together with bench/ref.cpp (for
// its touched-buffer allocator) and the module's own scalar block function.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "random/chacha.hpp"

using tessary::random::chacha12_block_scalar;
using tessary::random::derive_chunk_seed;
using tessary::random::expand_seed;

extern "C" {

// Uniform doubles from the one-block-at-a-time definition: 65536 elements per
// chunk, each chunk keyed from its own seed, one draw per element.
void ref_random_uniform(double* out, std::size_t n, int threads, std::uint64_t seed) {
    constexpr std::size_t kChunk = 65536;
    const std::size_t chunks = (n + kChunk - 1) / kChunk;
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
    for (std::size_t k = 0; k < chunks; ++k) {
        std::uint32_t key[8], words[16];
        expand_seed(derive_chunk_seed(seed, k), key);
        const std::size_t lo = k * kChunk, hi = lo + kChunk < n ? lo + kChunk : n;
        std::uint64_t counter = 0;
        for (std::size_t i = lo; i < hi; i += 8, ++counter) {
            chacha12_block_scalar(key, counter, words);
            const std::size_t m = hi - i < 8 ? hi - i : 8;
            for (std::size_t j = 0; j < m; ++j) {
                const std::uint64_t x = words[2 * j] | (std::uint64_t{words[2 * j + 1]} << 32);
                std::uint64_t bits = (x >> 12) | 0x3FF0000000000000ull;
                double d;
                std::memcpy(&d, &bits, sizeof d);
                out[i + j] = d - 1.0;
            }
        }
    }
}

// The memory write bandwidth: the same buffer written with a constant, each
// thread writing the share it first touched.
void ref_write(double* out, std::size_t n, int threads) {
#pragma omp parallel for schedule(static) num_threads(threads)
    for (std::size_t i = 0; i < n; ++i) out[i] = 0.5;
}

}
