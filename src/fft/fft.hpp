// The Fourier transforms of whole flattened arrays, as module functions.
#pragma once

#include <cstdint>
#include <optional>

#include "core/array.hpp"

namespace tessary::fft {

NdArray fft_flat(const NdArray& a);
NdArray ifft_flat(const NdArray& a);
NdArray rfft_flat(const NdArray& a);
NdArray irfft_flat(const NdArray& a, std::optional<std::uint64_t> n);

}  // namespace tessary::fft
