// Every vector width of the block kernel gives the scalar definition's words,
// for batch sizes that leave remainders at each width and for block counters
// whose low word wraps inside a batch.
#include <cstdio>
#include <cstdint>
#include <vector>

#include "random/chacha.hpp"

using namespace tessary::random;

int main() {
    int failures = 0;
    const std::uint64_t counters[] = {0, 5, 0xFFFFFFF0ull, 0xFFFFFFFFFFFFFFF8ull};
    const std::size_t sizes[] = {1, 3, 4, 7, 8, 15, 16, 17, 33, 64, 100};
    const BlockWidth widths[] = {BlockWidth::sse2, BlockWidth::avx2, BlockWidth::avx512};
    int tested = 0;
    for (BlockWidth w : widths) {
        if (!block_width_supported(w)) {
            std::printf("width %d not supported here\n", static_cast<int>(w));
            continue;
        }
        ++tested;
        for (std::uint64_t seed : {0ull, 1ull, 0x0123456789ABCDEFull}) {
            std::uint32_t key[8];
            expand_seed(seed, key);
            for (std::uint64_t c : counters) {
                for (std::size_t n : sizes) {
                    std::vector<std::uint32_t> got(n * 16 + 16, 0xDEADBEEF), want(n * 16);
                    chacha12_blocks_at(w, key, c, n, got.data());
                    for (std::size_t b = 0; b < n; ++b) chacha12_block_scalar(key, c + b, want.data() + b * 16);
                    bool ok = true;
                    for (std::size_t i = 0; i < n * 16; ++i) ok &= got[i] == want[i];
                    for (std::size_t i = n * 16; i < got.size(); ++i) ok &= got[i] == 0xDEADBEEF;
                    if (!ok) {
                        std::printf("FAIL width %d seed %llu counter %llu blocks %zu\n", static_cast<int>(w),
                                    static_cast<unsigned long long>(seed), static_cast<unsigned long long>(c), n);
                        ++failures;
                    }
                }
            }
        }
    }
    // The dispatched kernel and a generator's word stream agree with it too.
    std::uint32_t key[8];
    expand_seed(42, key);
    std::vector<std::uint32_t> bulk(40 * 16);
    chacha12_blocks(key, 0, 40, bulk.data());
    ChaCha12 g(42);
    for (std::size_t i = 0; i < bulk.size(); ++i)
        if (g.next_u32() != bulk[i]) {
            std::printf("FAIL generator word %zu\n", i);
            ++failures;
            break;
        }
    std::printf("%d widths tested, %d failures\n", tested, failures);
    return failures != 0;
}
