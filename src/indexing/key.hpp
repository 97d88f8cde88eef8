// Tuple keys converted into index items, one per key item.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <span>
#include <vector>

#include "core/array.hpp"

namespace tessary::indexing {

struct IndexItem {
    enum class Kind : unsigned char { Slice, Int, IntList, IntArray, WholeMask };
    Kind kind = Kind::Slice;
    // Slice: normalised against the axis length; step is never 0.
    std::int64_t start = 0, stop = 0, step = 1;
    // Int: one position (a negative one had the axis length added once).
    std::int64_t index = 0;
    // IntList, IntArray: positions along one axis, row-major; WholeMask:
    // flat row-major positions of the whole array.
    std::vector<std::int64_t> positions;
    // IntArray: the index array's shape (two or more axes).
    Shape shape;

    bool advanced() const noexcept { return kind != Kind::Slice && kind != Kind::Int; }
};

// The items of a tuple key against `shape` (item i uses shape[i], 0 past its
// end). Entries of `shape` must fit in a signed 64-bit value.
std::vector<IndexItem> parse_index_key(PyObject* key, std::span<const std::size_t> shape);

}  // namespace tessary::indexing
