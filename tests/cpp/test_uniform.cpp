// The uniform sampler on [low, high) for the draws that matter, over many
// ranges: the top of U52's grid (a draw whose 52 kept bits are all ones,
// which no seed can be made to give), the bottom, and random draws. No
// value reaches high or falls below low, and every value below high has the
// bits of low + scale * u.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#include "random/samplers.hpp"

using namespace tessary::random;

namespace {

int failures = 0;

std::uint64_t bits(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, 8);
    return b;
}

// Checks every draw of `draws` on [low, high); returns whether the top of
// the grid rounds onto high before the replacement.
template <std::size_t N>
bool check_range(double low, double high, const std::uint64_t (&draws)[N]) {
    const UniformSampler u(low, high);
    for (const std::uint64_t x : draws) {
        const double plain = low + u.scale * u52(x);
        const double v = u.value(x);
        const bool ok = v >= low && v < high &&
                        (plain < high ? bits(v) == bits(plain) : v == std::nextafter(high, low));
        if (!ok) {
            std::printf("FAIL [%.17g, %.17g) draw %016llx: %.17g (plain %.17g)\n", low, high,
                        static_cast<unsigned long long>(x), v, plain);
            ++failures;
        }
    }
    return low + u.scale * u52(~std::uint64_t{0}) == high;
}

}  // namespace

int main() {
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    const int ranges = 300000;
    int onto_high = 0;
    for (int i = 0; i < ranges; ++i) {
        // Ordinary ranges: both ends of any sign and magnitude, widths from a
        // few units in the last place to many binades.
        const double low = std::copysign(std::pow(10.0, -300.0 + 600.0 * u01(rng)), u01(rng) - 0.5);
        const double width = std::fabs(low) * std::pow(10.0, -15.5 + 18.0 * u01(rng));
        const double high = low + width;
        if (!(low < high) || !std::isfinite(high - low)) continue;
        const std::uint64_t draws[] = {~std::uint64_t{0}, 0, ~std::uint64_t{0} << 12, (~std::uint64_t{0} >> 1) | 0xFFF,
                                       rng(), rng(), rng(), rng()};
        onto_high += check_range(low, high, draws);
    }
    std::printf("top of the grid onto high in %d of %d ranges\n", onto_high, ranges);
    if (onto_high == 0) {
        std::printf("FAIL no range put the top of the grid onto high\n");
        ++failures;
    }
    // Ranges where half the grid rounds onto high, and the ones at the ends
    // of the doubles.
    const std::uint64_t every_kind[] = {~std::uint64_t{0}, 0, std::uint64_t{1} << 63, (std::uint64_t{1} << 63) - 1,
                                        0xC000000000000000ull, 0x3FFFFFFFFFFFFFFFull};
    const double narrow[][2] = {
        {1.0, std::nextafter(1.0, 2.0)}, {1e16, 1e16 + 2}, {1e16, 1e16 + 4}, {-1.0, std::nextafter(-1.0, 0.0)},
        {-0x1p-1074, 0.0}, {0.0, 0x1p-1074}, {std::nextafter(1e308, 0.0), 1e308}, {-1e308, -1e308 + 1e292},
        {0.0, 1.0}, {-2.0, 6.0},
    };
    for (const auto& r : narrow) check_range(r[0], r[1], every_kind);
    if (failures == 0) std::printf("all passed\n");
    return failures == 0 ? 0 : 1;
}
