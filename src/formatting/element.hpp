// Texts of single elements and the field formatters that pad them to the
// widths measured once for a whole array.
//
// Every function appends to a caller's string, so a walk over a large array
// reuses one scratch buffer instead of allocating a text per element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessary::fmt {

// The repr text: integral values below 1e16 as integers, others in fixed
// notation with 8 decimals, trailing zeros and point dropped.
void append_element_repr(std::string& out, double x);
// The str text: rounded to 8 decimals half away from zero, always with a
// point, exponent form below 1e-10 and from 1e10 (non-integral) on.
void append_element_str(std::string& out, double x);
// A complex element: the real part, "+" or "-", the magnitude of the
// imaginary part, "j"; each part on its own (1.+nanj, nan+2.j).
void append_complex_element(std::string& out, double re, double im);
// A real element written as a complex one: x with "+0.j", and "nan+nanj"
// for NaN.
void append_real_as_complex(std::string& out, double x);
// The shortest digits that read back as x, written positionally (no
// exponent): 1e20 gives a 1 and twenty zeros, 1e-7 gives 0.0000001, -0.0
// gives -0. x must be finite.
void append_shortest_positional(std::string& out, double x);
// A float as text files hold it and messages quote it: "NaN", "inf",
// "-inf", else the shortest positional digits above (3.0 gives "3", 1e23
// a 1 and 23 zeros).
void append_float_text(std::string& out, double x);
std::string float_text(double x);
// 64-bit integer text of the element's bit pattern (not of its value).
void append_bits_as_int(std::string& out, double x);

// "nan", "inf" or "-inf" right-aligned in int_width + rest_width + 1.
void append_nonfinite(std::string& out, std::size_t int_width, std::size_t rest_width, double x);

// Split of the shortest exponent text of a finite x: "-1.5e-7" gives
// int_part "-1", frac "5", exp -7.
struct ScientificParts {
    std::string int_part;
    std::string frac;
    std::int32_t exp = 0;
};
ScientificParts scientific_parts(double x);

// Length of `s` without its trailing "0" characters.
std::size_t trim_trailing_zeros(std::string_view s);

// Number of decimal digits of |e|.
std::size_t exponent_digits(std::int32_t e);

// ---- field formatters --------------------------------------------------------
// Each appends the field of one element. Right alignment pads with spaces
// on the left and never cuts a longer text.

struct PadReprField {
    std::size_t width;
    void operator()(std::string& out, double x) const;
};

struct PadIntField {
    std::size_t width;
    void operator()(std::string& out, double x) const;
};

struct PadComplexField {
    std::size_t width;
    void operator()(std::string& out, double re, double im) const;
    // A real element, as append_real_as_complex writes it.
    void operator()(std::string& out, double x) const;
};

struct PositionalWidths {
    std::size_t int_width = 0;   // characters before the point
    std::size_t frac_width = 0;  // characters after the point
};

struct FloatPositionalField {
    PositionalWidths w;
    void operator()(std::string& out, double x) const;
};

struct ScientificWidths {
    std::size_t int_width = 0;
    std::size_t frac_width = 0;  // mantissa digits after the point
    std::size_t exp_width = 0;   // exponent digits
};

struct FloatScientificField {
    ScientificWidths w;
    void operator()(std::string& out, double x) const;
};

}  // namespace tessary::fmt
