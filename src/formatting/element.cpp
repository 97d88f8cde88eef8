// Element texts. All float-to-text work goes through std::to_chars, which is
// correctly rounded (ties to even) in every mode; the only rounding done by
// hand is the str form's half-away-from-zero step, which is part of its
// contract and differs from the library's on exact ties (1/512 gives
// 0.00195312 in repr but 0.00195313 in str).
#include "formatting/element.hpp"

#include <bit>
#include <charconv>
#include <cmath>

#include "core/errors.hpp"

namespace tessary::fmt {
namespace {

// Longest text we ask for: fixed notation of the largest double with 8
// decimals (309 integer digits, sign, point, 8 digits), or the shortest
// fixed text of the smallest subnormal (a point and 324 digits).
constexpr std::size_t kTextRoom = 400;

template <class... A>
void append_chars(std::string& out, A... args) {
    char buf[kTextRoom];
    auto r = std::to_chars(buf, buf + sizeof buf, args...);
    check_invariant(r.ec == std::errc(), "element text longer than its buffer");
    out.append(buf, r.ptr);
}

void append_int(std::string& out, std::int64_t v) { append_chars(out, v); }

// The library writes exponents as "e+05"; ours carry no "+" and no leading
// zeros ("e5", "e-11", "e0").
void append_exponent_form(std::string& out, const char* first, const char* last) {
    const char* e = first;
    while (e != last && *e != 'e') ++e;
    out.append(first, e);
    if (e == last) return;
    out.push_back('e');
    const char* p = e + 1;
    if (p != last && (*p == '+' || *p == '-')) {
        if (*p == '-') out.push_back('-');
        ++p;
    }
    while (p + 1 < last && *p == '0') ++p;
    out.append(p, last);
}

// Exponent notation with 10 decimals: 1.0000000000e-11, 1.5000000000e20.
void append_exp10(std::string& out, double x) {
    char buf[kTextRoom];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 10);
    check_invariant(r.ec == std::errc(), "element text longer than its buffer");
    append_exponent_form(out, buf, r.ptr);
}

bool is_small_integral(double x) { return std::floor(x) == x && std::fabs(x) < 1e16; }

// A word for NaN and the infinities, or nullptr for finite values.
const char* nonfinite_word(double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    return nullptr;
}

// Half away from zero: adding 0.5 would round 0.49999999999999994 up to 1
// (the sum is 1 in float64), so the largest double below one half is added.
double round_half_away(double v) { return std::trunc(v + std::copysign(0.49999999999999994, v)); }

}  // namespace

// The shortest round-trip digits written positionally: 1e305 is a 1 and 305
// zeros, 1e-7 is 0.0000001. The library's own shortest fixed form is not
// this: for large values every candidate has the same length, and it then
// prints the exact binary value (99999999999999993925... for 1e305).
void append_shortest_positional(std::string& out, double x) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    check_invariant(r.ec == std::errc(), "element text longer than its buffer");
    const char* p = buf;
    if (*p == '-') out.push_back(*p++);
    // At most 17 significant digits: a local array, so that no text of a
    // large array costs a heap allocation per element.
    char digits[24];
    std::size_t nd = 0;
    for (; p != r.ptr && *p != 'e'; ++p)
        if (*p != '.') digits[nd++] = *p;
    int exp = 0;
    if (p != r.ptr) {
        ++p;
        if (*p == '+') ++p;
        std::from_chars(p, r.ptr, exp);
    }
    // The point goes after digit number exp + 1.
    const long point = static_cast<long>(exp) + 1;
    const long n = static_cast<long>(nd);
    if (point >= n) {
        out.append(digits, nd);
        out.append(static_cast<std::size_t>(point - n), '0');
    } else if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out.append(digits, nd);
    } else {
        out.append(digits, static_cast<std::size_t>(point));
        out.push_back('.');
        out.append(digits + point, nd - static_cast<std::size_t>(point));
    }
}

void append_float_text(std::string& out, double x) {
    if (std::isnan(x))
        out += "NaN";
    else if (std::isinf(x))
        out += x > 0 ? "inf" : "-inf";
    else
        append_shortest_positional(out, x);
}

std::string float_text(double x) {
    std::string s;
    append_float_text(s, x);
    return s;
}

namespace {

// One part of a complex element: its word, "N." for integral values below
// 1e16, otherwise the shortest positional text.
void append_complex_part(std::string& out, double x) {
    if (const char* w = nonfinite_word(x)) {
        out += w;
    } else if (is_small_integral(x)) {
        append_int(out, static_cast<std::int64_t>(x));
        out.push_back('.');
    } else {
        append_shortest_positional(out, x);
    }
}

void pad_left(std::string& out, std::size_t len, std::size_t width) {
    if (len < width) out.append(width - len, ' ');
}

// Appends whatever `write` appends, right-aligned in `width`.
template <class W>
void right_aligned(std::string& out, std::size_t width, W&& write) {
    const std::size_t start = out.size();
    write(out);
    const std::size_t len = out.size() - start;
    if (len < width) out.insert(start, width - len, ' ');
}

}  // namespace

void append_element_repr(std::string& out, double x) {
    if (const char* w = nonfinite_word(x)) {
        out += w;
        return;
    }
    if (is_small_integral(x)) {
        append_int(out, static_cast<std::int64_t>(x));  // -0.0 gives "0"
        return;
    }
    const std::size_t start = out.size();
    append_chars(out, x, std::chars_format::fixed, 8);
    // Trailing zeros of the fraction, then the bare point.
    std::size_t end = out.size();
    while (end > start && out[end - 1] == '0') --end;
    while (end > start && out[end - 1] == '.') --end;
    out.resize(end);
}

void append_element_str(std::string& out, double x) {
    if (const char* w = nonfinite_word(x)) {
        out += w;
        return;
    }
    if (x == 0.0) {
        out += std::signbit(x) ? "-0." : "0.";
        return;
    }
    if (std::fabs(x) < 1e-10) {
        append_exp10(out, x);
        return;
    }
    const double scaled = x * 1e8;
    const double y = std::isfinite(scaled) ? round_half_away(scaled) / 1e8 : x;
    if (is_small_integral(y)) {
        append_int(out, static_cast<std::int64_t>(y));  // a rounded -0.0 loses its sign
        out.push_back('.');
        return;
    }
    if (std::fabs(y) >= 1e10) {
        append_exp10(out, y);
        return;
    }
    const std::size_t start = out.size();
    append_chars(out, y, std::chars_format::fixed, 8);
    const std::size_t point = out.find('.', start);
    if (point == std::string::npos) return;
    const std::size_t frac = point + 1;
    out.resize(frac + trim_trailing_zeros(std::string_view(out).substr(frac)));
}

void append_complex_element(std::string& out, double re, double im) {
    // Each part is written on its own, so a NaN in one part never hides the
    // other: 1.+nanj, nan+2.j. A NaN imaginary part shows as "+nanj"
    // whatever its sign bit.
    append_complex_part(out, re);
    // A negative zero imaginary part prints as "+0.j", as a negative zero
    // real part prints as "0.".
    out.push_back(im < 0 ? '-' : '+');
    append_complex_part(out, std::fabs(im));
    out.push_back('j');
}

void append_real_as_complex(std::string& out, double x) {
    if (std::isnan(x)) {
        out += "nan+nanj";  // the documented text of a NaN real element
        return;
    }
    append_complex_element(out, x, 0.0);
}

void append_bits_as_int(std::string& out, double x) { append_int(out, std::bit_cast<std::int64_t>(x)); }

void append_nonfinite(std::string& out, std::size_t int_width, std::size_t rest_width, double x) {
    const char* w = nonfinite_word(x);
    check_invariant(w != nullptr, "non-finite field given a finite value");
    const std::string_view word(w);
    pad_left(out, word.size(), int_width + rest_width + 1);
    out += word;
}

ScientificParts scientific_parts(double x) {
    char buf[kTextRoom];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    check_invariant(r.ec == std::errc(), "element text longer than its buffer");
    const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    ScientificParts parts;
    const std::size_t e = text.find('e');
    const std::string_view mantissa = text.substr(0, e);
    if (e != std::string_view::npos) {
        std::string_view exp = text.substr(e + 1);
        if (!exp.empty() && exp.front() == '+') exp.remove_prefix(1);
        std::int32_t v = 0;
        auto [p, ec] = std::from_chars(exp.data(), exp.data() + exp.size(), v);
        parts.exp = (ec == std::errc() && p == exp.data() + exp.size()) ? v : 0;
    }
    const std::size_t point = mantissa.find('.');
    parts.int_part = std::string(mantissa.substr(0, point));
    if (point != std::string_view::npos) parts.frac = std::string(mantissa.substr(point + 1));
    return parts;
}

std::size_t trim_trailing_zeros(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && s[n - 1] == '0') --n;
    return n;
}

std::size_t exponent_digits(std::int32_t e) {
    // Widened first: the magnitude of INT32_MIN does not fit 32 bits.
    std::int64_t m = e < 0 ? -static_cast<std::int64_t>(e) : e;
    std::size_t n = 1;
    while (m >= 10) {
        m /= 10;
        ++n;
    }
    return n;
}

// ---- field formatters ----------------------------------------------------------

void PadReprField::operator()(std::string& out, double x) const {
    right_aligned(out, width, [&](std::string& o) { append_element_repr(o, x); });
}

void PadIntField::operator()(std::string& out, double x) const {
    right_aligned(out, width, [&](std::string& o) { append_bits_as_int(o, x); });
}

void PadComplexField::operator()(std::string& out, double re, double im) const {
    right_aligned(out, width, [&](std::string& o) { append_complex_element(o, re, im); });
}

void PadComplexField::operator()(std::string& out, double x) const {
    right_aligned(out, width, [&](std::string& o) { append_real_as_complex(o, x); });
}

void FloatPositionalField::operator()(std::string& out, double x) const {
    if (!std::isfinite(x)) {
        append_nonfinite(out, w.int_width, w.frac_width, x);
        return;
    }
    std::string t;
    append_element_str(t, x);
    const std::size_t point = t.find('.');
    const std::string_view whole = std::string_view(t).substr(0, point);
    pad_left(out, whole.size(), w.int_width);
    out += whole;
    out.push_back('.');
    const std::string_view frac =
        point == std::string::npos ? std::string_view() : std::string_view(t).substr(point + 1);
    out += frac;
    if (frac.size() < w.frac_width) out.append(w.frac_width - frac.size(), ' ');
}

void FloatScientificField::operator()(std::string& out, double x) const {
    if (!std::isfinite(x)) {
        append_nonfinite(out, w.int_width, w.frac_width + w.exp_width + 2, x);
        return;
    }
    const ScientificParts p = scientific_parts(x);
    pad_left(out, p.int_part.size(), w.int_width);
    out += p.int_part;
    out.push_back('.');
    out += p.frac;
    if (p.frac.size() < w.frac_width) out.append(w.frac_width - p.frac.size(), '0');
    out.push_back('e');
    out.push_back(p.exp < 0 ? '-' : '+');
    const std::size_t digits = exponent_digits(p.exp);
    if (digits < w.exp_width) out.append(w.exp_width - digits, '0');
    const std::int64_t magnitude = p.exp < 0 ? -static_cast<std::int64_t>(p.exp) : p.exp;
    append_int(out, magnitude);
}

}  // namespace tessary::fmt
