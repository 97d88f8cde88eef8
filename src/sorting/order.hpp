// Orders of float64 values as integer keys, shared by the sorts, the set
// operations and the membership test. Integer keys let the vectorised sort
// and plain integer comparisons stand in for float comparisons, which are no
// order at all once NaN is present.
#pragma once

#include <bit>
#include <cstdint>

namespace tessary::order {

inline constexpr std::uint64_t kSignBit = std::uint64_t(1) << 63;

inline std::uint64_t bits_of(double x) noexcept { return std::bit_cast<std::uint64_t>(x); }
inline double from_bits(std::uint64_t b) noexcept { return std::bit_cast<double>(b); }
inline bool is_nan(double x) noexcept { return x != x; }

// IEEE totalOrder as a signed key: -NaN, -inf, ..., -0.0, +0.0, ..., +inf,
// +NaN. Equal keys mean equal bit patterns. Applying it twice gives the bits
// back, so a key array can be turned back into values in place.
inline std::int64_t total_order_key(double x) noexcept {
    const auto b = static_cast<std::int64_t>(bits_of(x));
    return b ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(b >> 63) >> 1);
}
inline double from_total_order_key(std::int64_t k) noexcept {
    return from_bits(static_cast<std::uint64_t>(total_order_key(from_bits(static_cast<std::uint64_t>(k)))));
}

// The ascending order of plain less-than made total: -0.0 and +0.0 share a
// key (they compare equal) and every NaN takes the largest key, after +inf.
// Sorting (key, position) pairs by this key is therefore a stable sort by
// less-than with NaN moved to the end in input order.
inline std::uint64_t sort_key(double x) noexcept {
    if (is_nan(x)) return ~std::uint64_t(0);
    const std::uint64_t b = bits_of(x == 0.0 ? 0.0 : x);
    return (b & kSignBit) ? ~b : (b | kSignBit);
}

// Stores every zero as +0.0.
inline double fold_zero(double x) noexcept { return x == 0.0 ? 0.0 : x; }

}  // namespace tessary::order
