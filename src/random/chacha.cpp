// The ChaCha12 block function, scalar and vectorised, and the seed expansion.
#include "random/chacha.hpp"

#include <cstring>

namespace tessary::random {
namespace {

// Words 0 to 3 of every block's input, shared by the scalar and lane kernels so both start from
// the same state.
constexpr std::uint32_t kSigma[4] = {0x61707865u, 0x3320646eu, 0x79622d32u, 0x6b206574u};

// Every call passes n as 16, 12, 8 or 7, so the shift by 32 - n stays within 1 to 31.
inline std::uint32_t rotl(std::uint32_t v, int n) noexcept { return (v << n) | (v >> (32 - n)); }

// TN_QR calls ROT without defining it: each user defines ROT just before expanding TN_ROUNDS (rotl
// for single words, shift-or on whole vectors) and undefines it after, so one macro body serves
// both widths.
#define TN_QR(a, b, c, d)    \
    a += b;                  \
    d = ROT(d ^ a, 16);      \
    c += d;                  \
    b = ROT(b ^ c, 12);      \
    a += b;                  \
    d = ROT(d ^ a, 8);       \
    c += d;                  \
    b = ROT(b ^ c, 7)

// Six double rounds: a column round then a diagonal round each.
#define TN_ROUNDS(x)                           \
    for (int r = 0; r < 6; ++r) {              \
        TN_QR(x[0], x[4], x[8], x[12]);        \
        TN_QR(x[1], x[5], x[9], x[13]);        \
        TN_QR(x[2], x[6], x[10], x[14]);       \
        TN_QR(x[3], x[7], x[11], x[15]);       \
        TN_QR(x[0], x[5], x[10], x[15]);       \
        TN_QR(x[1], x[6], x[11], x[12]);       \
        TN_QR(x[2], x[7], x[8], x[13]);        \
        TN_QR(x[3], x[4], x[9], x[14]);        \
    }

// L blocks side by side: lane j of every word vector belongs to block
// counter + j, so the rounds are the scalar ones on whole vectors.
typedef std::uint32_t V8 __attribute__((vector_size(32)));
typedef std::uint32_t V4 __attribute__((vector_size(16)));

// Each of the `groups` passes computes L blocks, writes 16 * L words and advances counter by L.
// The counter is split per lane only after the 64-bit sum is formed, so carries cross correctly:
// with counter 0xFFFFFFFF and L = 4, the low words are FFFFFFFF, 0, 1, 2 and the high words are 0,
// 1, 1, 1.
template <class V, int L>
[[gnu::always_inline]] inline void blocks_lanes(const std::uint32_t key[8], std::uint64_t counter,
                                                std::size_t groups, std::uint32_t* out) noexcept {
    for (std::size_t g = 0; g < groups; ++g, counter += L, out += 16 * L) {
        V in[16];
        // Adding a scalar to a zero vector broadcasts it into every lane.
        for (int w = 0; w < 4; ++w) in[w] = V{} + kSigma[w];
        for (int w = 0; w < 8; ++w) in[4 + w] = V{} + key[w];
        std::uint32_t lo[L], hi[L];
        for (int j = 0; j < L; ++j) {
            const std::uint64_t c = counter + static_cast<std::uint64_t>(j);
            lo[j] = static_cast<std::uint32_t>(c);
            hi[j] = static_cast<std::uint32_t>(c >> 32);
        }
        // Copying the lane arrays puts element j of words 12 and 13 in lane j; words 14 and 15
        // stay zero, for stream 0.
        std::memcpy(&in[12], lo, sizeof lo);
        std::memcpy(&in[13], hi, sizeof hi);
        in[14] = V{};
        in[15] = V{};
        // `in` is kept unchanged for the feed-forward addition after the rounds.
        V x[16];
        for (int w = 0; w < 16; ++w) x[w] = in[w];
// Vector shifts act on each lane separately, so this ROT rotates all L words at once.
#define ROT(v, n) (((v) << (n)) | ((v) >> (32 - (n))))
        TN_ROUNDS(x)
#undef ROT
        for (int w = 0; w < 16; ++w) x[w] += in[w];
        // Block-major output: block j's sixteen words, then block j + 1's.
        for (int j = 0; j < L; ++j)
            for (int w = 0; w < 16; ++w) out[j * 16 + w] = x[w][j];
    }
}

typedef std::uint32_t V16 __attribute__((vector_size(64)));

// One instantiation per instruction set; each is the same lane-wise code.
[[gnu::target("avx512f")]] void blocks16_avx512(const std::uint32_t key[8], std::uint64_t counter,
                                                 std::size_t groups, std::uint32_t* out) noexcept {
    blocks_lanes<V16, 16>(key, counter, groups, out);
}

[[gnu::target("avx2")]] void blocks8_avx2(const std::uint32_t key[8], std::uint64_t counter, std::size_t groups,
                                           std::uint32_t* out) noexcept {
    blocks_lanes<V8, 8>(key, counter, groups, out);
}

// Four blocks in the 128-bit registers every x86-64 has (also one buffer
// refill of a generator).
void blocks4_sse2(const std::uint32_t key[8], std::uint64_t counter, std::size_t groups,
                  std::uint32_t* out) noexcept {
    blocks_lanes<V4, 4>(key, counter, groups, out);
}

using BlocksFn = void (*)(const std::uint32_t*, std::uint64_t, std::size_t, std::uint32_t*) noexcept;

// The lane count tells blocks_with how many blocks one group of `fn` covers.
struct Kernel {
    BlocksFn fn;
    std::size_t lanes;
};

// The default branch serves both sse2 and scalar; chacha12_blocks_at handles scalar itself before
// it gets here.
Kernel kernel_of(BlockWidth w) noexcept {
    switch (w) {
        case BlockWidth::avx512: return {blocks16_avx512, 16};
        case BlockWidth::avx2: return {blocks8_avx2, 8};
        default: return {blocks4_sse2, 4};
    }
}

// Tests from the widest width down and falls back to sse2, so the result is never scalar.
BlockWidth widest_supported() noexcept {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return BlockWidth::avx512;
    if (__builtin_cpu_supports("avx2")) return BlockWidth::avx2;
    return BlockWidth::sse2;
}

// Chosen once per process.
const Kernel g_best = kernel_of(widest_supported());

void blocks_with(const Kernel& k, const std::uint32_t key[8], std::uint64_t counter, std::size_t blocks,
                 std::uint32_t* out) noexcept {
    std::size_t done = 0;
    // Kernels wider than 4 take the whole groups first, and the rest is split into groups of 4 and
    // single blocks. For example, avx2 with 21 blocks runs 2 groups of 8 (done = 16), then 1 group
    // of 4 (done = 20), then one scalar block at counter + 20 writing out + 320.
    if (k.lanes > 4 && blocks >= k.lanes) {
        k.fn(key, counter, blocks / k.lanes, out);
        done = blocks / k.lanes * k.lanes;
    }
    if (blocks - done >= 4) {
        const std::size_t groups = (blocks - done) / 4;
        blocks4_sse2(key, counter + done, groups, out + done * 16);
        done += groups * 4;
    }
    // Each block writes at out + b * 16 with counter + b, so the words match a run of single
    // blocks.
    for (std::size_t b = done; b < blocks; ++b) chacha12_block_scalar(key, counter + b, out + b * 16);
}

}  // namespace

void chacha12_block_scalar(const std::uint32_t key[8], std::uint64_t counter, std::uint32_t out[16]) noexcept {
    std::uint32_t in[16], x[16];
    for (int w = 0; w < 4; ++w) in[w] = kSigma[w];
    for (int w = 0; w < 8; ++w) in[4 + w] = key[w];
    in[12] = static_cast<std::uint32_t>(counter);
    in[13] = static_cast<std::uint32_t>(counter >> 32);
    in[14] = 0;
    in[15] = 0;
    std::memcpy(x, in, sizeof x);
#define ROT(v, n) rotl(v, n)
    TN_ROUNDS(x)
#undef ROT
    for (int w = 0; w < 16; ++w) out[w] = x[w] + in[w];
}

void chacha12_blocks(const std::uint32_t key[8], std::uint64_t counter, std::size_t blocks,
                     std::uint32_t* out) noexcept {
    blocks_with(g_best, key, counter, blocks, out);
}

bool block_width_supported(BlockWidth w) noexcept {
    // Relies on the enum order scalar < sse2 < avx2 < avx512, so scalar and sse2 always count as
    // supported.
    return static_cast<int>(w) <= static_cast<int>(widest_supported());
}

void chacha12_blocks_at(BlockWidth w, const std::uint32_t key[8], std::uint64_t counter, std::size_t blocks,
                        std::uint32_t* out) noexcept {
    // Scalar width skips every vector kernel, so it can serve as the reference the other widths
    // are tested against.
    if (w == BlockWidth::scalar) {
        for (std::size_t b = 0; b < blocks; ++b) chacha12_block_scalar(key, counter + b, out + b * 16);
        return;
    }
    blocks_with(kernel_of(w), key, counter, blocks, out);
}

void expand_seed(std::uint64_t s, std::uint32_t key[8]) noexcept {
    for (int i = 0; i < 8; ++i) {
        s = s * 0x5851F42D4C957F2Dull + 0xA17654E46FBE17F3ull;
        const auto xorshifted = static_cast<std::uint32_t>(((s >> 18) ^ s) >> 27);
        // The top five bits give a rotation from 0 to 31; masking 32 - rot with 31 turns rot = 0
        // into a shift by 0 rather than 32.
        const auto rot = static_cast<int>(s >> 59);
        key[i] = (xorshifted >> rot) | (xorshifted << ((32 - rot) & 31));
    }
}

}  // namespace tessary::random
