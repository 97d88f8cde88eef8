/*
 * Classifies a view's memory order and allocates results in a chosen order. classify scores one
 * view, TraversalLayout sums those scores over several operands, and its preferred order then goes
 * to alloc_in_order. A single-array map instead reuses the source's strides through
 * alloc_single_map.
 */
#include "core/layout.hpp"

namespace tessary {

LayoutClass classify(const View& v) noexcept {
    LayoutClass c;
    const std::size_t n = v.ndim();
    bool has_zero = false;
    std::size_t longer = 0;
    for (std::size_t a = 0; a < n; ++a) {
        if (v.dim[a] == 0) has_zero = true;
        if (v.dim[a] > 1) ++longer;
    }
    // A rank-0 or empty view counts as row-major, since it has no element order to violate.
    if (n == 0 || has_zero) {
        c.row_major = true;
    } else {
        // Signed comparison: a negative stride never qualifies.
        std::int64_t expected = 1;
        bool ok = true;
        // Length-1 axes are skipped because their stride is never used. For example, dims (2,3)
        // with strides (3,1) pass: axis 1 expects 1, then axis 0 expects 3.
        for (std::size_t a = n; a-- > 0;) {
            if (v.dim[a] == 1) continue;
            if (v.strides[a] != expected) {
                ok = false;
                break;
            }
            expected *= static_cast<std::int64_t>(v.dim[a]);
        }
        c.row_major = ok;
    }
    if (c.row_major) {
        // A row-major view with at most one axis longer than 1 is also column-major, such as dims
        // (1,5).
        c.col_major = longer <= 1;
    } else if (n >= 2) {
        std::int64_t expected = 1;
        bool ok = true;
        for (std::size_t a = 0; a < n; ++a) {
            if (v.dim[a] == 1) continue;
            if (v.strides[a] != expected) {
                ok = false;
                break;
            }
            expected *= static_cast<std::int64_t>(v.dim[a]);
        }
        c.col_major = ok;
    }
    bool leans_col = c.col_major;
    bool leans_row = c.row_major;
    // When a view is neither contiguous, it leans by which end axis has unit stride, and the first
    // axis wins a tie.
    if (n >= 2 && !c.row_major && !c.col_major) {
        leans_col = v.dim[0] > 1 && v.strides[0] == 1;
        leans_row = !leans_col && v.dim[n - 1] > 1 && v.strides[n - 1] == 1;
    }
    // Plain row-major scores +2, plain column-major -2, and a view that is both scores 0.
    c.score = (c.row_major ? 1 : 0) + (leans_row ? 1 : 0) - (c.col_major ? 1 : 0) - (leans_col ? 1 : 0);
    return c;
}

Float64Array alloc_in_order(const Shape& shape, Order order) {
    if (order == Order::C) return Float64Array::uninit(shape);
    return Float64Array::uninit_strided(shape, f_strides(shape));
}

Float64Array alloc_single_map(const View& src, bool& block, double*& src_low) {
    block = src.is_block(&src_low);
    // A non-block source gets a fresh row-major array; a block source keeps its strides, signs
    // included.
    if (!block) return Float64Array::uninit(src.dim);
    return Float64Array::uninit_strided(src.dim, src.strides);
}

}  // namespace tessary
