// Filling a random array in chunks of kChunkLen row-major elements, each from
// its own generator seeded by derive_chunk_seed(seed, k): the values depend
// only on (shape, seed, parameters), never on the threads that ran them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/array.hpp"
#include "random/chacha.hpp"
#include "random/samplers.hpp"

namespace tessary::random {

inline constexpr std::size_t kChunkLen = 65536;

// Element count of a fill or sampling result. A product that does not fit a
// signed 64-bit value is the container's shape error; 2^60 elements or more
// cannot be stored (8 bytes each) and is a MemoryError. Both are raised
// before anything is drawn or allocated.
std::size_t checked_sample_count(std::span<const std::size_t> shape);

// The distribution of one fill, read-only for every chunk.
struct FillSpec {
    enum class Kind : std::uint8_t { uniform, normal, exponential, gamma, beta, cauchy, weibull } kind;
    double p0 = 0.0, p1 = 0.0;  // (loc, scale), (m, -), (inverse shape, scale)
    const UniformSampler* uniform = nullptr;
    const GammaSampler* gamma = nullptr;
    const BetaSampler* beta = nullptr;
};

// [0, 1): U52 itself, which never reaches 1.
inline const UniformSampler kUnitUniform(0.0, 1.0);

inline FillSpec uniform_fill(const UniformSampler& u) {
    FillSpec spec{FillSpec::Kind::uniform};
    spec.uniform = &u;
    return spec;
}

// Runs without the interpreter lock: the caller releases it around the call.
// Chunks of a fill of two chunks or more run on the default pool.
Float64Array fill(const Shape& shape, std::uint64_t seed, const FillSpec& spec);

// The chunk loop alone, for the fill and for the tests of its boundaries:
// chunk k of n elements written into out + k * kChunkLen.
void fill_chunk(std::size_t k, std::size_t n, std::uint64_t seed, const FillSpec& spec, double* out) noexcept;

}  // namespace tessary::random
