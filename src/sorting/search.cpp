// Sorted search: searchsorted (binary search over the flattened array) and
// searchsorted_axis (a linear scan of every lane). Neither checks that the
// data is sorted.
#include "sorting/lanes.hpp"
#include "sorting/sorting.hpp"

namespace tessary::sorting {
namespace {

// true for "right", false for "left".
bool right_side(Opt<std::string_view> side) {
    const std::string_view s = side.value.value_or("left");
    if (s == "left") return false;
    if (s == "right") return true;
    throw_value_error("side must be 'left' or 'right'");
}

// n - 1 probes at most; `at(i)` reads flat element i.
template <class At>
std::uint64_t binary_search(std::size_t n, double v, bool right, At&& at) {
    auto pred = [&](double e) { return right ? v >= e : v > e; };
    if (n == 0) return 0;
    std::size_t base = 0, size = n;
    while (size > 1) {
        const std::size_t half = size / 2;
        if (pred(at(base + half))) base += half;
        size -= half;
    }
    return base + (pred(at(base)) ? 1 : 0);
}

// First l with lane[l] >= q ("left") or > q ("right"); n when none. NaN
// never qualifies on either side.
std::size_t scan(const double* lane, std::size_t n, std::size_t stride, double q, bool right) {
    for (std::size_t l = 0; l < n; ++l) {
        const double e = lane[l * stride];
        if (right ? e > q : e >= q) return l;
    }
    return n;
}

}  // namespace

// The flattened array is read in place when its layout allows, so one search
// costs O(log n) whatever the size.
std::uint64_t searchsorted(const NdArray& a, double v, Opt<std::string_view> side) {
    const View& x = a.data;
    const bool right = right_side(side);
    const std::size_t n = x.size();
    if (x.is_c_contiguous()) return binary_search(n, v, right, [&](std::size_t i) { return x.ptr[i]; });
    if (x.ndim() == 1) {
        const std::int64_t s = x.strides[0];
        return binary_search(n, v, right, [&](std::size_t i) { return x.ptr[static_cast<std::int64_t>(i) * s]; });
    }
    const Buffer f = row_major_copy(x);
    return binary_search(n, v, right, [&](std::size_t i) { return f.data()[i]; });
}

NdArray searchsorted_axis(const NdArray& a, PyObject* v, Opt<std::string_view> side,
                          std::optional<std::int64_t> axis_arg) {
    const View& x = a.data;
    const std::size_t r = x.ndim();
    constexpr const char* kOut = "axis out of bounds";
    if (!axis_arg && r == 0) throw_value_error(kOut);
    const std::size_t axis = axis_arg ? normalize_axis(*axis_arg, r, kOut) : r - 1;
    const bool right = right_side(side);
    const Lanes l = lanes_of(x.dim, axis);
    const Buffer f = row_major_copy(x);

    // A number is one query; anything else must be an array of queries
    // (reported without an argument note).
    double scalar = 0.0;
    bool is_scalar = true;
    try {
        scalar = float_from_object(v);
    } catch (const PythonError&) {
        PyErr_Clear();
        is_scalar = false;
    }
    NdArray out;
    if (is_scalar) {
        Shape shape;
        for (std::size_t k = 0; k < r; ++k)
            if (k != axis) shape.push_back(x.dim[k]);
        out.data = Float64Array::uninit(shape);
        const std::size_t lanes = l.n == 0 ? l.outer * l.inner : l.count();
        for (std::size_t k = 0; k < lanes; ++k)
            out.data.ptr[k] =
                static_cast<double>(l.n == 0 ? 0 : scan(f.data() + l.base(k), l.n, l.inner, scalar, right));
        return out;
    }
    Arg<const NdArray&> queries(v);
    const Buffer q = row_major_copy(queries.get().data);
    const std::size_t m = q.size();
    Shape shape = x.dim;
    shape[axis] = m;
    out.data = Float64Array::uninit(shape);
    if (l.n == 0) {
        std::fill_n(out.data.ptr, out.data.size(), 0.0);
        return out;
    }
    for (std::size_t k = 0; k < l.count(); ++k) {
        const std::size_t o = k / l.inner, i = k % l.inner;
        for (std::size_t j = 0; j < m; ++j)
            out.data.ptr[o * m * l.inner + j * l.inner + i] =
                static_cast<double>(scan(f.data() + l.base(k), l.n, l.inner, q.data()[j], right));
    }
    return out;
}

}  // namespace tessary::sorting
