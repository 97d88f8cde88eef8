// UTF-8 as the file readers meet it: strict validation, lossy decoding and
// the Unicode White_Space set that trimming and splitting use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessary::io {

// The characters with the Unicode White_Space property.
constexpr bool is_white_space(char32_t c) noexcept {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    if (c < 0x85) return false;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the well-formed sequence at s[i], or 0 when it is ill-formed
// (overlong forms, surrogates and values above U+10FFFF included); the
// code point goes to `out`.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& out) noexcept;

bool is_valid_utf8(std::string_view s) noexcept;

// Code points of `s`, each ill-formed sequence replaced by U+FFFD.
std::u32string decode_lossy(std::string_view s);

// Appends the UTF-8 form of `c`.
void append_utf8(std::string& out, char32_t c);

// For well-formed UTF-8: the length of the white space at the start of
// s, and the length of s without its trailing white space.
std::size_t leading_space(std::string_view s) noexcept;
std::size_t trimmed_end(std::string_view s) noexcept;
// s without white space at either end.
std::string_view trim(std::string_view s) noexcept;

}  // namespace tessary::io
