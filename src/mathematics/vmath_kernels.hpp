// Batch forms of the transcendental element rules, one set per vector width.
// Each set lives in a translation unit built for its instruction set; the
// dispatcher in vmath.cpp picks one set per process.
#pragma once

#include <cstddef>

namespace tessary::vm {

using BatchFn = void (*)(const double* in, double* out, std::size_t n);

// The rules in a fixed order; each set is a table in this order.
enum class Fn : unsigned char {
    sin, cos, tan, exp, log, log10, log2, expm1, log1p, cbrt,
    sinh, cosh, tanh, asin, acos, atan, asinh, acosh, atanh,
    count_,
};
inline constexpr std::size_t kFnCount = static_cast<std::size_t>(Fn::count_);

// Tables of the three builds (vmath_kernels.cpp with VM_AVX512, VM_AVX2, or
// neither for SSE2).
extern const BatchFn kAvx512Table[kFnCount];
extern const BatchFn kAvx2Table[kFnCount];
extern const BatchFn kSse2Table[kFnCount];

}  // namespace tessary::vm
