// The Stockham passes of the FFT engine, built once per vector width
// (kernels.cpp is compiled for the baseline and for AVX2); engine.cpp picks
// one set per process. The widths run the same operations in the same
// order, without fused multiply-add, so they give the same bits.
#pragma once

#include <cstddef>

#include "fft/engine.hpp"

namespace tessary::fft::detail {

// One pass of radix P over a sequence of P*m*s values: reads
// x[q + s*(p + r*m)] and writes y[q + s*(P*p + k)] = (DFT_P of the r
// values)[k] * tw[p*(P-1) + k-1], for p < m, q < s, k < P.
struct PassArgs {
    const Complex* x;
    Complex* y;
    std::size_t m;
    std::size_t s;
    const Complex* tw;
    unsigned radix;
    // Generic radix only: cos and sin of 2*pi*j/P for j < P.
    const double* cos_table;
    const double* sin_table;
};

using PassFn = void (*)(const PassArgs&);

// Index [0] runs the forward direction, [1] the inverse.
struct Kernels {
    PassFn radix2[2];
    PassFn radix3[2];
    PassFn radix4[2];
    PassFn radix5[2];
    PassFn radix8[2];
    PassFn radix9[2];
    PassFn generic[2];
};

// The generic radix handles odd primes up to this bound; larger prime
// factors go through Bluestein.
inline constexpr unsigned kMaxGenericRadix = 61;

const Kernels& baseline_kernels();
const Kernels& avx2_kernels();

}  // namespace tessary::fft::detail
