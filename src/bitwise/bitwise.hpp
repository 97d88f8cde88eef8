// Bodies of the integer and bitwise module functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "binding/function.hpp"
#include "core/array.hpp"

namespace tessary::bitwise {

// Two arrays, broadcast, on the integer views of their real parts.
NdArray bitwise_and(const NdArray& x1, const NdArray& x2);
NdArray bitwise_or(const NdArray& x1, const NdArray& x2);
NdArray bitwise_xor(const NdArray& x1, const NdArray& x2);
NdArray left_shift(const NdArray& x1, const NdArray& x2);
NdArray right_shift(const NdArray& x1, const NdArray& x2);
NdArray gcd(const NdArray& x1, const NdArray& x2);
NdArray lcm(const NdArray& x1, const NdArray& x2);

// One array, always on the calling thread.
NdArray bitwise_not(const NdArray& x);
NdArray invert(const NdArray& x);
NdArray bitwise_count(const NdArray& x);

// Bits in and out of arrays, and binary text.
NdArray packbits(const NdArray& a, Opt<std::string_view> bitorder);
NdArray unpackbits(const NdArray& a, std::optional<std::uint64_t> count, Opt<std::string_view> bitorder);
std::string binary_repr(std::int64_t num, std::optional<std::uint64_t> width);

}  // namespace tessary::bitwise
