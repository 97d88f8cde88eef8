// fill, astype and copy.
#include <cmath>
#include <string>

#include "object/functions.hpp"

namespace tessary {
namespace {

// Tells astype how to treat a type name.
enum class TypeGroup { Integer, Complex, Other };

// Names compare case-insensitively in ASCII; a name holding any non-ASCII
// character matches nothing (no non-ASCII character lower-cases to one of
// these letters alone).
TypeGroup type_group(std::string_view name) {
    std::string lower;
    lower.reserve(name.size());
    for (char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) return TypeGroup::Other;
        // Only A–Z are changed, so "Int64" becomes "int64" and matches.
        lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    static constexpr std::string_view integer[] = {"i",     "i8",   "int",   "i16",   "i32",  "i64",
                                                   "int8",  "intp", "int16", "int32", "int64"};
    static constexpr std::string_view complex[] = {"c8",      "c16",       "cfloat",    "complex",
                                                   "cdouble", "complex64", "complex128"};
    for (std::string_view n : integer)
        if (lower == n) return TypeGroup::Integer;
    for (std::string_view n : complex)
        if (lower == n) return TypeGroup::Complex;
    // Every unlisted name lands here, including "float64" and the empty name.
    return TypeGroup::Other;
}

}  // namespace

// Only the real part is written; an imaginary part keeps its values.
void ndarray_fill(NdArray& self, double value) { fill_view(self.data, value); }

// The result always holds float64 storage; the name only decides rounding and whether an imaginary
// part exists.
NdArray ndarray_astype(const NdArray& self, std::string_view dtype) {
    NdArray r;
    switch (type_group(dtype)) {
        case TypeGroup::Integer: {
            r.data = Float64Array::uninit(self.data.dim);
            double* out = r.data.ptr;
            // Truncation goes toward zero (-2.7 gives -2.0) and the imaginary part is dropped. The
            // output is written sequentially from its first element, in the order for_each_element
            // visits the source.
            for_each_element(self.data, [&](double x) { *out++ = std::trunc(x); });
            break;
        }
        case TypeGroup::Complex:
            // A real source gains an all-zero imaginary part of its shape, so the result reports
            // complex128.
            r.imag = self.imag ? self.imag->clone() : Float64Array::filled(self.data.dim, 0.0);
            r.data = self.data.clone();
            break;
        case TypeGroup::Other:
            // An imaginary part is dropped here.
            r.data = self.data.clone();
            break;
    }
    return r;
}

NdArray ndarray_copy(const NdArray& self) { return self.clone(); }

}  // namespace tessary
