// Rows of the first axis chosen by a slice.
#pragma once

#include <cstdint>
#include <span>

#include "binding/function.hpp"
#include "core/array.hpp"

namespace tessary::indexing {

// Normalised slice of one axis: `count` positions start, start + step, ...
struct RowSelection {
    std::int64_t start = 0;
    std::int64_t step = 1;
    std::size_t count = 0;
};

// Positions of a normalised slice (bounds from slice.indices or the key
// model), without signed overflow for any bounds and step.
std::size_t slice_count(std::int64_t start, std::int64_t stop, std::int64_t step) noexcept;

// View of the selected rows of an array (at least one dimension).
View slice_rows_view(const View& v, const RowSelection& rows);

std::span<const PyMethodDef> slice_methods();

}  // namespace tessary::indexing
