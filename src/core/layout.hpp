// Memory order of results: how a computed array chooses its strides from its
// operands. Element values never depend on it, but strides are visible
// through the buffer export, so the rules are exact.
#pragma once

#include <span>

#include "core/array.hpp"

namespace tessary {

enum class Order : unsigned char { C, F };

// The four layout properties of one view and its score.
struct LayoutClass {
    bool row_major = false;
    bool col_major = false;
    int score = 0;  // +1 row-major, +1 leans row-major, -1 col-major, -1 leans col-major
};

LayoutClass classify(const View& v) noexcept;

// Summary of a lockstep traversal of several views of one shape.
struct TraversalLayout {
    bool all_row = true;
    bool all_col = true;
    int lean = 0;

    void add(const LayoutClass& c) noexcept {
        all_row = all_row && c.row_major;
        all_col = all_col && c.col_major;
        lean += c.score;
    }
    void add(const View& v) noexcept { add(classify(v)); }
    Order preferred() const noexcept {
        if (all_row) return Order::C;
        if (all_col || lean < 0) return Order::F;
        return Order::C;
    }
    // Every view contiguous in one common order: one flat pass serves.
    bool flat() const noexcept { return all_row || all_col; }
};

// Uninitialised array of the shape in the given order.
Float64Array alloc_in_order(const Shape& shape, Order order);

// Output of a single-array map: the source's strides (signs included) over a
// new block when the source is one block, else row-major. `block` receives
// whether the source is a block, `src_low` its lowest address.
Float64Array alloc_single_map(const View& src, bool& block, double*& src_low);

}  // namespace tessary
