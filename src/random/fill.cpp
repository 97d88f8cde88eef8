// The chunked parallel fill.
#include "random/fill.hpp"

#include <cmath>

#include "core/errors.hpp"
#include "threadpool/pool.hpp"

namespace tessary::random {
namespace {

// Blocks computed per batch when every element takes exactly one draw: 64
// blocks are 512 draws, 4 KiB of words that stay in the first-level cache.
constexpr std::size_t kBatchBlocks = 64;

// Element p of a fresh generator's one-draw-per-element stream is draw p,
// words 2p and 2p + 1: whole batches of blocks are computed at once by the
// vector kernel and turned into values, the same words the generator would
// hand out one by one.
template <class F>
void one_draw_each(ChaCha12Bulk& g, double* out, std::size_t len, F f) noexcept {
    alignas(64) std::uint32_t words[kBatchBlocks * 16];
    std::size_t done = 0;
    while (len - done >= kBatchBlocks * 8) {
        chacha12_blocks(g.key(), g.next_block(), kBatchBlocks, words);
        g.skip_blocks(kBatchBlocks);
        for (std::size_t i = 0; i < kBatchBlocks * 8; ++i)
            out[done + i] = f(std::uint64_t{words[2 * i]} | (std::uint64_t{words[2 * i + 1]} << 32));
        done += kBatchBlocks * 8;
    }
    for (; done < len; ++done) out[done] = f(g.next_u64());
}

template <class S>
void each_sample(ChaCha12Bulk& g, double* out, std::size_t len, S sample) noexcept {
    for (std::size_t i = 0; i < len; ++i) out[i] = sample(g);
}

struct ChunkRange {
    std::size_t lo = 0, hi = 0;
};

}  // namespace

std::size_t checked_sample_count(std::span<const std::size_t> shape) {
    const std::size_t n = checked_size(shape);
    if (n >= (std::size_t{1} << 60)) throw_memory_error();
    return n;
}

void fill_chunk(std::size_t k, std::size_t n, std::uint64_t seed, const FillSpec& spec, double* out) noexcept {
    const std::size_t lo = k * kChunkLen;
    const std::size_t len = std::min(kChunkLen, n - lo);
    out += lo;
    ChaCha12Bulk g(derive_chunk_seed(seed, k));
    const double a = spec.p0, b = spec.p1;
    switch (spec.kind) {
        case FillSpec::Kind::uniform: {
            const UniformSampler u = *spec.uniform;
            one_draw_each(g, out, len, [u](std::uint64_t x) { return u.value(x); });
            break;
        }
        case FillSpec::Kind::cauchy:
            one_draw_each(g, out, len,
                          [a, b](std::uint64_t x) { return a + b * std::tan(u53(x) * 3.141592653589793); });
            break;
        case FillSpec::Kind::weibull:
            one_draw_each(g, out, len, [a, b](std::uint64_t x) { return b * std::pow(-std::log(u53o(x)), a); });
            break;
        case FillSpec::Kind::normal:
            each_sample(g, out, len, [a, b](auto& r) { return standard_normal(r) * b + a; });
            break;
        case FillSpec::Kind::exponential:
            each_sample(g, out, len, [a](auto& r) { return a * standard_exponential(r); });
            break;
        case FillSpec::Kind::gamma:
            each_sample(g, out, len, *spec.gamma);
            break;
        case FillSpec::Kind::beta:
            each_sample(g, out, len, *spec.beta);
            break;
    }
}

Float64Array fill(const Shape& shape, std::uint64_t seed, const FillSpec& spec) {
    const std::size_t n = checked_sample_count(shape);
    Float64Array out = Float64Array::uninit(shape);
    const std::size_t chunks = n / kChunkLen + (n % kChunkLen != 0);
    double* p = out.ptr;
    if (chunks <= 1) {
        if (n) fill_chunk(0, n, seed, spec, p);
        return out;
    }
    // Each chunk is written whole by the thread that computes it, which also
    // first-touches its pages.
    const PoolHandle pool = default_pool();
    split_by_halving(
        *pool, ChunkRange{0, chunks},
        [](const ChunkRange& r, ChunkRange& first, ChunkRange& second) {
            if (r.hi - r.lo < 2) return false;
            const std::size_t mid = r.lo + (r.hi - r.lo) / 2;
            first = {r.lo, mid};
            second = {mid, r.hi};
            return true;
        },
        [&](ChunkRange& r) {
            for (std::size_t k = r.lo; k < r.hi; ++k) fill_chunk(k, n, seed, spec, p);
        });
    return out;
}

}  // namespace tessary::random
