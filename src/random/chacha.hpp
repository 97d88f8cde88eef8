// The one generator of the random area: ChaCha with 12 rounds keyed from a
// 64-bit seed, its 64-bit draws, and the unbiased bounded integers built on
// them. A generator is a plain value: copying it copies the stream.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessary::random {

// Writes `blocks` consecutive keystream blocks (16 words each) for block
// counters counter, counter + 1, ... with stream number 0. Several blocks are
// computed at once in vector registers, at the widest width the processor
// offers (chosen once per process); every width gives the same words.
void chacha12_blocks(const std::uint32_t key[8], std::uint64_t counter, std::size_t blocks,
                     std::uint32_t* out) noexcept;

// The definition the vector kernels must match: one block at a time.
void chacha12_block_scalar(const std::uint32_t key[8], std::uint64_t counter, std::uint32_t out[16]) noexcept;

// The vector widths, for tests that hold each one to the scalar definition.
enum class BlockWidth : int { scalar, sse2, avx2, avx512 };
bool block_width_supported(BlockWidth w) noexcept;
void chacha12_blocks_at(BlockWidth w, const std::uint32_t key[8], std::uint64_t counter, std::size_t blocks,
                        std::uint32_t* out) noexcept;

// The eight key words of a 64-bit seed: eight PCG32 steps, each output
// through XSH-RR from the state just stepped.
void expand_seed(std::uint64_t seed, std::uint32_t key[8]) noexcept;

// SplitMix64's output for the state (k * golden) XOR seed: the seed of chunk
// k of a fill, so each chunk's values depend only on (seed, k).
inline std::uint64_t derive_chunk_seed(std::uint64_t seed, std::uint64_t k) noexcept {
    std::uint64_t z = (k * 0x9E3779B97F4A7C15ull) ^ seed;
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The word stream of a seed. Words are consumed in order, whatever the
// number computed per refill: the objects' generators and one-value calls
// compute four blocks at a time; long fills use the bulk form, whose larger
// refills reach the widest vector kernel. Both give the same stream.
template <std::uint32_t BufferWords>
class ChaChaStream {
public:
    static constexpr std::uint32_t kBufferWords = BufferWords;

    ChaChaStream() noexcept : ChaChaStream(0) {}
    explicit ChaChaStream(std::uint64_t seed) noexcept { expand_seed(seed, key_); }

    std::uint32_t next_u32() noexcept {
        if (pos_ >= kBufferWords) [[unlikely]] refill();
        return buf_[pos_++];
    }
    // Two consecutive words, the first as the low half; a draw may straddle
    // a refill.
    std::uint64_t next_u64() noexcept {
        if (pos_ + 2 <= kBufferWords) [[likely]] {
            const std::uint64_t lo = buf_[pos_], hi = buf_[pos_ + 1];
            pos_ += 2;
            return lo | (hi << 32);
        }
        const std::uint64_t lo = next_u32();
        return lo | (std::uint64_t{next_u32()} << 32);
    }

    const std::uint32_t* key() const noexcept { return key_; }
    // Counter of the next block to compute; with nothing buffered, the
    // stream continues with that block's first word.
    std::uint64_t next_block() const noexcept { return counter_; }
    bool buffer_empty() const noexcept { return pos_ >= kBufferWords; }
    // Skips `blocks` whole blocks (only with nothing buffered), after a
    // caller computed them itself.
    void skip_blocks(std::uint64_t blocks) noexcept { counter_ += blocks; }

private:
    void refill() noexcept {
        chacha12_blocks(key_, counter_, kBufferWords / 16, buf_);
        counter_ += kBufferWords / 16;
        pos_ = 0;
    }

    std::uint32_t key_[8];
    std::uint64_t counter_ = 0;
    std::uint32_t pos_ = kBufferWords;
    std::uint32_t buf_[kBufferWords];
};

using ChaCha12 = ChaChaStream<64>;
using ChaCha12Bulk = ChaChaStream<256>;

// Unit values from one draw, exact in float64 and without division.
inline double u52(std::uint64_t x) noexcept {  // [0, 1 - 2^-52]
    return __builtin_bit_cast(double, (x >> 12) | 0x3FF0000000000000ull) - 1.0;
}
inline double u53(std::uint64_t x) noexcept {  // [0, 1 - 2^-53]
    return static_cast<double>(x >> 11) * 0x1p-53;
}
inline double u53o(std::uint64_t x) noexcept {  // (0, 1]
    return static_cast<double>((x >> 11) + 1) * 0x1p-53;
}

// Bounded integers by widening multiplication with rejection. The threshold
// 2^64 mod range is computed once per bound.
struct Bounded64 {
    std::uint64_t range, threshold;
    explicit Bounded64(std::uint64_t r) noexcept : range(r), threshold((0 - r) % r) {}
    template <class G>
    std::uint64_t operator()(G& g) const noexcept {
        for (;;) {
            const unsigned __int128 m = static_cast<unsigned __int128>(g.next_u64()) * range;
            if (static_cast<std::uint64_t>(m) >= threshold) return static_cast<std::uint64_t>(m >> 64);
        }
    }
};

// U(m) of the index shuffles: 32-bit words for bounds up to 2^32, 64-bit
// draws above.
struct BoundedIndex {
    std::uint64_t m, threshold;
    explicit BoundedIndex(std::uint64_t bound) noexcept
        : m(bound),
          threshold(bound <= (std::uint64_t{1} << 32) ? ((std::uint64_t{1} << 32) - bound) % bound
                                                       : (0 - bound) % bound) {}
    template <class G>
    std::uint64_t operator()(G& g) const noexcept {
        if (m <= (std::uint64_t{1} << 32)) {
            for (;;) {
                const std::uint64_t p = std::uint64_t{g.next_u32()} * m;
                if ((p & 0xFFFFFFFFu) >= threshold) return p >> 32;
            }
        }
        for (;;) {
            const unsigned __int128 p = static_cast<unsigned __int128>(g.next_u64()) * m;
            if (static_cast<std::uint64_t>(p) >= threshold) return static_cast<std::uint64_t>(p >> 64);
        }
    }
};

}  // namespace tessary::random
