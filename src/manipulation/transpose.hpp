#pragma once

#include <span>

#include "core/array.hpp"

namespace tessary {

// The axes in reverse order, as new owned storage. A source stored as one
// block keeps its layout (so the transpose of a row-major array is stored
// column-major); any other is gathered in row-major order of the result.
NdArray transpose_copy(const NdArray& a);

// Result axis j is input axis perm[j]; storage as for transpose_copy.
NdArray permute_copy(const NdArray& a, std::span<const std::size_t> perm);

}  // namespace tessary
