// The one strided lockstep walk that every elementwise kernel uses, serial or
// split across GLOBAL_POOL. A kernel supplies only an inner-run functor; the
// walk decides between one flat pass and an index walk with the inner run
// along the last or first axis.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/array.hpp"
#include "core/layout.hpp"
#include "threadpool/pool.hpp"

namespace tessary {

template <std::size_t N>
struct Lockstep {
    std::array<const View*, N> views;
};

// run(ptrs, steps, len): process `len` elements, view k starting at ptrs[k]
// and stepping steps[k] elements. Called with all steps 1 for flat runs, so
// the functor's unit-stride branch is the one the compiler vectorises.
template <std::size_t N, class Run>
void walk_lockstep(const std::array<const View*, N>& views, const TraversalLayout& layout, Run&& run) {
    const View& first = *views[0];
    const std::size_t nd = first.ndim();
    std::array<double*, N> p;
    std::array<std::int64_t, N> st;
    if (nd == 0) {
        for (std::size_t k = 0; k < N; ++k) {
            p[k] = views[k]->ptr;
            st[k] = 1;
        }
        run(p, st, std::size_t(1));
        return;
    }
    std::size_t total = 1;
    for (std::size_t a = 0; a < nd; ++a) total *= first.dim[a];
    if (total == 0) return;
    if (layout.flat()) {
        // Every view is one block in the same order and, being classed
        // row- or column-major, has no negative step: start at ptr.
        for (std::size_t k = 0; k < N; ++k) {
            p[k] = views[k]->ptr;
            st[k] = 1;
        }
        run(p, st, total);
        return;
    }
    const bool inner_last = nd == 1 || layout.lean >= 0;
    const std::size_t inner = inner_last ? nd - 1 : 0;
    const std::size_t len = first.dim[inner];
    for (std::size_t k = 0; k < N; ++k) st[k] = views[k]->strides[inner];
    // Odometer over the other axes, the one next to the inner axis fastest,
    // so that a walk along the first axis keeps to column-major memory order
    // as a walk along the last one keeps to row-major order.
    SmallVec<std::size_t> idx(nd, 0);
    for (std::size_t k = 0; k < N; ++k) p[k] = views[k]->ptr;
    for (;;) {
        run(p, st, len);
        std::size_t j = 1;
        for (;; ++j) {
            if (j == nd) return;
            const std::size_t a = inner_last ? nd - 1 - j : j;
            if (++idx[a] < first.dim[a]) {
                for (std::size_t k = 0; k < N; ++k) p[k] += views[k]->strides[a];
                break;
            }
            for (std::size_t k = 0; k < N; ++k)
                p[k] -= static_cast<std::int64_t>(first.dim[a] - 1) * views[k]->strides[a];
            idx[a] = 0;
        }
    }
}

// Cuts a lockstep piece in two at floor(len / 2) of one axis: the first axis
// longer than 1 for row-major preference, else the last. False for a piece
// of one element.
template <std::size_t N>
struct LockstepPiece {
    std::array<View, N> views;
};

template <std::size_t N>
bool cut_piece(const LockstepPiece<N>& piece, Order order, LockstepPiece<N>& lo, LockstepPiece<N>& hi) {
    const View& v = piece.views[0];
    const std::size_t nd = v.ndim();
    std::size_t axis = nd;
    if (order == Order::C) {
        for (std::size_t a = 0; a < nd; ++a)
            if (v.dim[a] > 1) {
                axis = a;
                break;
            }
    } else {
        for (std::size_t a = nd; a-- > 0;)
            if (v.dim[a] > 1) {
                axis = a;
                break;
            }
    }
    if (axis == nd) return false;
    const std::size_t half = v.dim[axis] / 2;
    for (std::size_t k = 0; k < N; ++k) {
        lo.views[k] = piece.views[k];
        hi.views[k] = piece.views[k];
        lo.views[k].dim[axis] = half;
        hi.views[k].dim[axis] = piece.views[k].dim[axis] - half;
        hi.views[k].ptr += static_cast<std::int64_t>(half) * piece.views[k].strides[axis];
    }
    return true;
}

// Runs `run` over the lockstep views on GLOBAL_POOL, halving the traversal
// into pieces (at most 1024) along the axis its preferred order dictates.
template <std::size_t N, class Run>
void parallel_lockstep(const std::array<View, N>& views, const TraversalLayout& walk_layout, Order order,
                       const Run& run) {
    const PoolHandle pool = get_global_pool();
    LockstepPiece<N> whole{views};
    split_by_halving(
        *pool, std::move(whole),
        [order](const LockstepPiece<N>& piece, LockstepPiece<N>& lo, LockstepPiece<N>& hi) {
            return cut_piece(piece, order, lo, hi);
        },
        [&](LockstepPiece<N>& piece) {
            std::array<const View*, N> vs;
            for (std::size_t k = 0; k < N; ++k) vs[k] = &piece.views[k];
            walk_lockstep<N>(vs, walk_layout, run);
        });
}

}  // namespace tessary
