// Views the Python side cannot build yet (reversed axes, steps other than 1,
// permuted axes), for the C++ tests of the walks over them.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/array.hpp"

namespace tessary::testing {

// A view into `base`'s buffer: `offset` elements from its start, with the
// given dimensions and element strides.
inline View view_of(const Float64Array& base, std::int64_t offset, std::initializer_list<std::size_t> dim,
                    std::initializer_list<std::int64_t> strides) {
    View v;
    v.ptr = base.buffer.data() + offset;
    v.dim = Shape(dim);
    v.strides = Strides(strides);
    return v;
}

}  // namespace tessary::testing
