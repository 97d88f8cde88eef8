// Axis order: transposes, permutations, moved and swapped axes. No element
// is computed; a source stored as one block is copied as it lies and only the
// length and stride lists are permuted.
#include "manipulation/transpose.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "manipulation/copy.hpp"
#include "manipulation/manipulation.hpp"

namespace tessary {
namespace {

// Builds a view on the same storage whose axis j has the length and stride of input axis perm[j],
// so nothing is read or moved. Each entry of perm must index v.dim; the callers below check or
// build perm to ensure it.
View permuted(const View& v, std::span<const std::size_t> perm) {
    View p;
    p.ptr = v.ptr;
    for (std::size_t a : perm) {
        p.dim.push_back(v.dim[a]);
        p.strides.push_back(v.strides[a]);
    }
    return p;
}

}  // namespace

NdArray permute_copy(const NdArray& a, std::span<const std::size_t> perm) {
    NdArray r;
    r.data = manip::copy_as_is(permuted(a.data, perm));
    // The imaginary part is permuted with the same perm, so both parts keep one shape.
    if (a.imag) r.imag = manip::copy_as_is(permuted(*a.imag, perm));
    return r;
}

NdArray transpose_copy(const NdArray& a) {
    std::vector<std::size_t> perm(a.data.ndim());
    // Reversal: for three axes perm is {2, 1, 0}. A 0-d array gets an empty perm and a plain copy
    // of its one value.
    for (std::size_t j = 0; j < perm.size(); ++j) perm[j] = perm.size() - 1 - j;
    return permute_copy(a, perm);
}

}  // namespace tessary

namespace tessary::manip {

NdArray transpose(const NdArray& a) { return transpose_copy(a); }

NdArray transpose_axes(const NdArray& a, std::optional<std::span<const std::int64_t>> axes) {
    if (!axes) return transpose_copy(a);
    const auto n = static_cast<std::int64_t>(a.data.ndim());
    // One entry per axis is required before any entry is checked.
    if (static_cast<std::int64_t>(axes->size()) != n) throw_value_error("axes don't match array dimensions");
    std::vector<std::size_t> perm;
    std::vector<bool> seen(static_cast<std::size_t>(n), false);
    for (std::int64_t v : *axes) {
        // A negative axis counts from the end once: with n = 3, -1 becomes 2, while -4 becomes -1
        // and is refused on the next line.
        if (v < 0) v += n;
        if (v < 0 || v >= n) throw_value_error("axis out of bounds");
        perm.push_back(static_cast<std::size_t>(v));
    }
    // A repeated entry leaves some axis out: no permutation to apply.
    for (std::size_t p : perm) {
        if (seen[p]) throw_value_error("repeated axis in transpose");
        seen[p] = true;
    }
    return permute_copy(a, perm);
}

NdArray moveaxis(const NdArray& a, std::span<const std::int64_t> source, std::span<const std::int64_t> destination) {
    const auto n = static_cast<std::int64_t>(a.data.ndim());
    auto norm = [n](std::int64_t v) { return v < 0 ? v + n : v; };
    if (source.size() != destination.size())
        throw_value_error("source and destination arguments must have the same number of elements");
    std::vector<std::size_t> order(static_cast<std::size_t>(n));
    for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
    std::vector<std::size_t> moved;
    // Sources are taken from last to first, each as a position in order as it stands after the
    // later ones were erased. For n = 3 and source {0, 2}, axis 2 is removed first, then axis 0,
    // leaving order {1}.
    for (std::size_t i = source.size(); i-- > 0;) {
        const std::int64_t s = norm(source[i]);
        if (s < 0 || static_cast<std::size_t>(s) >= order.size()) throw_value_error("axis out of bounds");
        moved.push_back(order[static_cast<std::size_t>(s)]);
        order.erase(order.begin() + s);
    }
    // Reversing makes moved[i] the axis named by source[i], to pair with destination[i].
    std::reverse(moved.begin(), moved.end());
    for (std::size_t i = 0; i < destination.size(); ++i) {
        const std::int64_t d = norm(destination[i]);
        // A destination may equal the current length, which inserts at the end: with n = 3, source
        // {0} and destination {-1}, order {1, 2} becomes {1, 2, 0}.
        if (d < 0 || static_cast<std::size_t>(d) > order.size()) throw_value_error("axis out of bounds");
        order.insert(order.begin() + d, moved[i]);
    }
    return permute_copy(a, order);
}

NdArray swapaxes(const NdArray& a, std::uint64_t axis1, std::uint64_t axis2) {
    const std::size_t n = a.data.ndim();
    if (axis1 >= n || axis2 >= n)
        throw_value_error("axis out of bounds: arr.ndim=" + std::to_string(n) + ", axis1=" + std::to_string(axis1) +
                          ", axis2=" + std::to_string(axis2));
    std::vector<std::size_t> perm(n);
    for (std::size_t j = 0; j < n; ++j) perm[j] = j;
    // Equal axes leave the identity permutation, which still yields a fresh copy.
    std::swap(perm[axis1], perm[axis2]);
    return permute_copy(a, perm);
}

}  // namespace tessary::manip
