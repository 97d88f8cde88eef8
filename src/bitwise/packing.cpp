// packbits and unpackbits (elements to bits and back, in logical row-major
// order, on the calling thread) and binary_repr (an integer as binary text).
#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

#include "bitwise/bitwise.hpp"
#include "bitwise/int_view.hpp"
#include "core/errors.hpp"

namespace tessary::bitwise {
namespace {

// Big order (the first bit of each group of eight is the most significant)
// when the argument is omitted or exactly "big"; any other text, whatever its
// case, means little order.
bool big_order(const Opt<std::string_view>& bitorder) {
    return !bitorder.value || *bitorder.value == "big";
}

// NaN gives 0; anything else is clamped to 0..255 before the truncation, so
// the conversion only sees values in range.
inline unsigned byte_of(double v) {
    if (!(v > 0.0)) return 0;  // NaN, zeros and negatives
    if (v >= 255.0) return 255;
    return static_cast<unsigned>(v);
}

// Longest binary text we produce: a wider request is refused rather than
// allowed to ask for arbitrary amounts of memory.
constexpr std::uint64_t kMaxDigits = 65535;

// Digits of v, most significant first, "0" for zero.
std::string binary_digits(std::uint64_t v) {
    if (v == 0) return "0";
    const int len = 64 - std::countl_zero(v);
    std::string s(static_cast<std::size_t>(len), '0');
    for (int i = 0; i < len; ++i)
        if ((v >> (len - 1 - i)) & 1u) s[static_cast<std::size_t>(i)] = '1';
    return s;
}

// All 64 digits of a two's-complement pattern.
std::string pattern64(std::uint64_t v) {
    std::string s(64, '0');
    for (int i = 0; i < 64; ++i)
        if ((v >> (63 - i)) & 1u) s[static_cast<std::size_t>(i)] = '1';
    return s;
}

}  // namespace

NdArray packbits(const NdArray& a, Opt<std::string_view> bitorder) {
    const bool big = big_order(bitorder);
    const std::size_t n = a.data.size();
    NdArray r;
    r.data = Float64Array::uninit(Shape(1, n / 8 + (n % 8 != 0)));
    double* out = r.data.ptr;
    std::size_t i = 0;
    unsigned byte = 0;
    for_each_element(a.data, [&](double v) {
        const unsigned pos = big ? 7u - static_cast<unsigned>(i & 7) : static_cast<unsigned>(i & 7);
        byte |= static_cast<unsigned>(v != 0.0) << pos;  // NaN counts as set
        if ((++i & 7) == 0) {
            *out++ = byte;
            byte = 0;
        }
    });
    if ((i & 7) != 0) *out = byte;  // the unused positions of the last byte stay 0
    return r;
}

NdArray unpackbits(const NdArray& a, std::optional<std::uint64_t> count, Opt<std::string_view> bitorder) {
    const bool big = big_order(bitorder);
    const std::size_t n = a.data.size();
    // 8 bits per element, saturated: a count beyond what exists adds nothing,
    // and a size that cannot exist fails in the allocator.
    const std::size_t all = n > std::numeric_limits<std::size_t>::max() / 8 ? std::numeric_limits<std::size_t>::max()
                                                                             : 8 * n;
    const std::size_t kept = count ? static_cast<std::size_t>(std::min<std::uint64_t>(*count, all)) : all;
    NdArray r;
    r.data = Float64Array::uninit(Shape(1, kept));
    double* out = r.data.ptr;
    std::size_t written = 0;
    for_each_element(a.data, [&](double v) {
        const unsigned byte = byte_of(v);
        for (unsigned j = 0; j < 8 && written < kept; ++j, ++written) {
            const unsigned bit = big ? 7 - j : j;
            out[written] = (byte >> bit) & 1u ? 1.0 : 0.0;
        }
    });
    return r;
}

std::string binary_repr(std::int64_t num, std::optional<std::uint64_t> width) {
    if (width && *width > kMaxDigits) throw_value_error("Formatting argument out of range");
    const std::uint64_t mag = magnitude(num);
    // Without a width: the bit length of |num| (64 for -2^63), 1 for zero.
    const std::uint64_t w = width ? *width : (mag == 0 ? 1 : static_cast<std::uint64_t>(64 - std::countl_zero(mag)));
    std::string digits;
    if (num >= 0) {
        digits = binary_digits(static_cast<std::uint64_t>(num));
    } else if (w >= 64) {
        // num + 2^w has w digits: w - 64 ones, then the 64-bit pattern of num.
        digits = std::string(static_cast<std::size_t>(w - 64), '1') + pattern64(static_cast<std::uint64_t>(num));
    } else {
        // num + 2^w, whose low 64 bits the unsigned sum gives exactly. It is
        // negative when |num| > 2^w (the width is too small); then the text
        // is its whole 64-digit two's-complement pattern.
        const std::uint64_t power = std::uint64_t(1) << w;
        const std::uint64_t v = static_cast<std::uint64_t>(num) + power;
        digits = mag > power ? pattern64(v) : binary_digits(v);
    }
    if (digits.size() < w) digits.insert(0, static_cast<std::size_t>(w) - digits.size(), '0');
    return digits;
}

}  // namespace tessary::bitwise
