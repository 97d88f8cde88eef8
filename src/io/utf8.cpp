/*
 * Validates, decodes, encodes and trims UTF-8 around one strict decoder, decode_one, which returns
 * a sequence's length or 0 for an ill-formed one. is_valid_utf8, decode_lossy, leading_space and
 * trimmed_end all step through text by the length it returns, and each treats 0 in its own way:
 * rejection, a U+FFFD replacement, or the end of trimming. append_utf8 goes the other way and
 * encodes one code point.
 */
#include "io/utf8.hpp"

namespace tessary::io {

// Requires i < s.size(), since s[i] is read first. Example: E2 82 AC gives len 3 and c = 2, then
// 0x82 adds 0x02 (c = 0x82) and 0xAC adds 0x2C, giving U+20AC.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& out) noexcept {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    std::size_t len;
    char32_t c;
    // Bounds of the second byte; they exclude overlong forms, surrogates
    // and code points above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    // Lead bytes 0xC0, 0xC1 and those from 0xF5 up fall to the final branch and give 0, as they
    // would only begin overlong forms or values above U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        c = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        c = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // The length is checked before any continuation byte is read, so a sequence cut off at the end
    // of s gives 0 instead of a read past it.
    if (s.size() - i < len) return 0;
    const unsigned char b1 = byte(i + 1);
    if (b1 < lo || b1 > hi) return 0;
    c = (c << 6) | (b1 & 0x3F);
    for (std::size_t k = 2; k < len; ++k) {
        const unsigned char b = byte(i + k);
        if (b < 0x80 || b > 0xBF) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    out = c;
    return len;
}

bool is_valid_utf8(std::string_view s) noexcept {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        // Runs of ASCII, eight bytes at a time: most text files are ASCII.
        while (i + 8 <= n) {
            unsigned long long w;
            __builtin_memcpy(&w, s.data() + i, 8);
            // A word with no high bit set is eight ASCII bytes; the copy avoids an unaligned load.
            if (w & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= n) break;
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t c;
        const std::size_t len = decode_one(s, i, c);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::u32string decode_lossy(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t c;
        const std::size_t len = decode_one(s, i, c);
        // An ill-formed sequence costs exactly one byte, so "\xE2\x82A" gives U+FFFD, U+FFFD, 'A':
        // E2 82 fails on 'A', then 0x82 alone fails as a lead byte.
        if (len == 0) {
            out.push_back(U'\uFFFD');
            ++i;
        } else {
            out.push_back(c);
            i += len;
        }
    }
    return out;
}

// The branch follows the code point's size; U+00E9 becomes C3 A9 (0xE9 >> 6 = 3, 0xE9 & 0x3F =
// 0x29).
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::size_t leading_space(std::string_view s) noexcept {
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t c;
        const std::size_t len = decode_one(s, i, c);
        // Stops at the first character that is not white space or at an ill-formed sequence, so
        // the count always ends on a character boundary.
        if (len == 0 || !is_white_space(c)) break;
        i += len;
    }
    return i;
}

std::size_t trimmed_end(std::string_view s) noexcept {
    std::size_t end = s.size();
    while (end > 0) {
        // Step back to the start of the last character: continuation bytes
        // are 10xxxxxx, and a character has at most four bytes.
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        char32_t c;
        // The step back must land on a well-formed sequence that ends exactly at end; anything
        // else stops the trim and leaves those bytes in place.
        if (decode_one(s, start, c) != end - start || !is_white_space(c)) break;
        end = start;
    }
    return end;
}

std::string_view trim(std::string_view s) noexcept {
    const std::size_t b = leading_space(s);
    s.remove_prefix(b);
    // trimmed_end is measured on the view after its prefix is removed, so it is a length from the
    // new start.
    return s.substr(0, trimmed_end(s));
}

}  // namespace tessary::io
