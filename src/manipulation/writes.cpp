// In-place writers (place, putmask, fill_diagonal, copyto) and index
// raveling. Every writer checks every shape, layout and count before its
// first write, so a refused call leaves the target as it was.
#include <algorithm>
#include <cmath>
#include <string>

#include "manipulation/copy.hpp"
#include "manipulation/manipulation.hpp"
#include "object/ndarray.hpp"

namespace tessary {

// Rejects a str, which would otherwise pass as a sequence, then requires every item to be an
// ndarray. For each item, in order, it keeps a reference, a borrow taken on its flag and a pointer
// to its value; a non-array item stops the build with those taken so far.
Arg<manip::ArraySeq>::Arg(PyObject* o) {
    if (PyUnicode_Check(o)) throw_type_error("a str cannot be taken as a sequence of values");
    if (!PySequence_Check(o)) throw_not_instance(o, "Sequence");
    PyRef seq = PyRef::steal(PySequence_Fast(o, ""));
    if (!seq) throw PythonError();
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(seq.get(), i);
        if (!is_ndarray(item)) throw_not_instance(item, "ndarray");
        items.push_back(PyRef::borrow(item));
        borrows.emplace_back(as_ndarray(item)->borrow_flag);
        arrays.push_back(&as_ndarray(item)->value);
    }
}

}  // namespace tessary

namespace tessary::manip {
namespace {

// Any nonzero value counts as set; NaN compares unequal to 0.0, so it is set as well.
bool truthy(double x) noexcept { return x != 0.0; }

}  // namespace

void place(NdArray& arr, const NdArray& mask, const NdArray& vals) {
    const Float64Array v = copy_c_order(vals.data);
    // An empty vals writes nothing and returns before any shape or layout check.
    if (v.size() == 0) return;
    const View& a = arr.data;
    const View& m = mask.data;
    if (a.dim != m.dim) throw_value_error("place: mask and arr must have the same shape");
    if (!a.is_c_contiguous()) throw_value_error("place requires contiguous array");
    if (!m.is_c_contiguous()) throw_value_error("place requires contiguous mask");
    const std::size_t n = a.size(), len = v.size();
    std::size_t k = 0;
    // Both are row-major with one shape, so flat index i names the same element in each. Values
    // are used in turn and restart when used up: five set entries and two values write v0, v1, v0,
    // v1, v0.
    for (std::size_t i = 0; i < n; ++i)
        if (truthy(m.ptr[i])) {
            a.ptr[i] = v.ptr[k];
            if (++k == len) k = 0;
        }
}

void putmask(NdArray& arr, const NdArray& mask, const NdArray& vals) {
    const View& a = arr.data;
    const View& m = mask.data;
    const std::size_t n = a.size();
    // Only counts are compared: a 2x3 array with a mask of shape (6,) passes.
    if (m.size() != n) throw_value_error("putmask: mask and arr must have the same shape");
    if (!a.is_c_contiguous()) throw_value_error("putmask requires contiguous array");
    if (!m.is_c_contiguous()) throw_value_error("putmask requires contiguous mask");
    const Float64Array v = copy_c_order(vals.data);
    const std::size_t len = v.size();
    if (len == 0) return;
    // Unlike place, values pair with positions: one value goes to every set position, or value i
    // goes to position i, so values at unset positions are skipped.
    if (len != 1 && len != n)
        throw_value_error("putmask: cannot broadcast " + std::to_string(len) + " values to " + std::to_string(n) +
                          " positions");
    for (std::size_t i = 0; i < n; ++i)
        if (truthy(m.ptr[i])) a.ptr[i] = v.ptr[len == 1 ? 0 : i];
}

void fill_diagonal(NdArray& arr, const NdArray& vals, Opt<bool> wrap) {
    const View& a = arr.data;
    const std::size_t nd = a.ndim();
    if (nd < 2) throw_value_error("fill_diagonal requires at least 2D array");
    const Float64Array v = copy_c_order(vals.data);
    if (v.size() == 0) return;
    const std::size_t total = a.size();
    if (total == 0) return;
    std::size_t step, end;
    if (nd == 2) {
        const std::size_t cols = a.dim[1];
        // A step of cols + 1 moves one row down and one column right. For a 3x4 array: step 5,
        // square 16, end 12, so positions 0, 5 and 10 are written.
        step = cols + 1;
        // m * m saturates: a short wide matrix may have m >= 2^32 columns.
        std::size_t square;
        if (__builtin_mul_overflow(cols, cols, &square)) square = SIZE_MAX;
        // Without wrap the walk stops after the top square block; with wrap it continues into
        // lower rows. For 5x3: step 4; without wrap end is 9 (positions 0, 4, 8), with wrap end is
        // 15 and position 12, row 4 column 0, is written too.
        end = wrap.value.value_or(false) ? total : std::min(total, square);
    } else {
        const std::size_t d = a.dim[0];
        for (std::size_t x : a.dim)
            if (x != d) throw_value_error("All dimensions of input must be of equal length");
        // 1 + d + d^2 + ... + d^(nd-1); every term is below d^nd = total.
        step = 1;
        std::size_t power = 1;
        for (std::size_t i = 1; i < nd; ++i) {
            power *= d;
            step += power;
        }
        end = total;
    }
    // The layout check follows the shape checks and still comes before the first write.
    if (!a.is_c_contiguous()) throw_value_error("fill_diagonal requires contiguous array");
    const std::size_t len = v.size();
    std::size_t k = 0;
    for (std::size_t p = 0; p < end; p += step) {
        // Values cycle as in place.
        a.ptr[p] = v.ptr[k];
        if (++k == len) k = 0;
        // Breaking here also means p + step is never formed past the end, where it could overflow.
        if (end - p <= step) break;  // the next step would pass the end
    }
}

void copyto(NdArray& dst, const NdArray& src) {
    const View& d = dst.data;
    const View& s = src.data;
    if (d.dim == s.dim) {
        // With no axes each side holds one element, copied directly without a layout check.
        if (d.ndim() == 0) {
            *d.ptr = *s.ptr;
            return;
        }
        if (!d.is_c_contiguous()) throw_value_error("copyto requires contiguous dst");
        if (!s.is_c_contiguous()) throw_value_error("copyto requires contiguous src");
        copy_view(s, d);
        return;
    }
    // From here the shapes differ; a 0-d dst is one element and needs no layout check.
    if (d.ndim() >= 1 && !d.is_c_contiguous()) throw_value_error("copyto requires contiguous dst");
    const std::size_t n = d.size();
    // A one-element src fills every element of dst whatever the shapes, e.g. shape (1, 1) into (2,
    // 3).
    if (s.size() == 1) {
        std::fill_n(d.ptr, n, *s.ptr);
        return;
    }
    // Equal counts under different shapes copy in flat row-major order: a (2, 3) src fills a (3,
    // 2) dst element by element.
    if (s.size() == n) {
        if (!s.is_c_contiguous()) throw_value_error("copyto requires contiguous src");
        copy_view(c_view(s.ptr, Shape{n}), c_view(d.ptr, Shape{n}));
        return;
    }
    // Broadcast of src to the shape of dst, in one direction only.
    bool ok = s.ndim() <= d.ndim();
    View from;
    from.ptr = s.ptr;
    from.dim = d.dim;
    from.strides = Strides(d.ndim(), 0);
    // Trailing axes are aligned. A matching length keeps the stride of src; a length-1 src axis
    // and every added leading axis keep stride 0 and so repeat. Example: src (3,) into dst (2, 3)
    // gives strides {0, s.strides[0]}.
    for (std::size_t j = 0; ok && j < s.ndim(); ++j) {
        const std::size_t at = d.ndim() - s.ndim() + j;
        if (s.dim[j] == d.dim[at])
            from.strides[at] = s.strides[j];
        else if (s.dim[j] != 1)
            ok = false;
    }
    if (!ok) throw_value_error("copyto: cannot broadcast src to dst shape");
    copy_view(from, c_view(d.ptr, d.dim));
}

// ---- index raveling -------------------------------------------------------------------

namespace {

// Truncation toward zero, saturating, NaN giving 0.
std::int64_t coordinate(double x) noexcept {
    if (std::isnan(x)) return 0;
    // Values at or beyond plus or minus 2^63 saturate; inside that range the cast truncates, so
    // -2.7 becomes -2.
    if (x >= 9223372036854775808.0) return INT64_MAX;
    if (x <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(x);
}

// Only an absent order or "C" is row-major; any other string, "F" included, selects column-major.
bool column_major(Opt<std::string_view> order) { return !(!order.value || *order.value == "C"); }

}  // namespace

NdArray ravel_multi_index(ArraySeq multi_index, std::span<const std::uint64_t> dims, Opt<std::string_view> mode_arg,
                          Opt<std::string_view> order) {
    // A mode other than "wrap" or "clip" takes the range-checking path, as "raise" does.
    const std::string_view mode = mode_arg.value.value_or("raise");
    const bool wrap = mode == "wrap", clip = mode == "clip";
    const auto& arrays = multi_index.arrays;
    if (arrays.empty()) throw_value_error("ravel_multi_index: need at least one coordinate array");
    // Fewer arrays than dims is allowed; the trailing coordinates then count as 0.
    if (arrays.size() > dims.size())
        throw_value_error("ravel_multi_index: more coordinate arrays than dimensions");
    std::vector<Float64Array> coords;
    for (const NdArray* a : arrays) coords.push_back(copy_c_order(a->data));
    const std::size_t positions = coords[0].size();
    // The first array sets the count; longer ones have their extra entries ignored.
    for (const Float64Array& c : coords)
        if (c.size() < positions) throw_value_error("ravel_multi_index: coordinate arrays differ in length");
    // The flat positions must be countable: the product of dims fits 63 bits.
    std::size_t product = 1;
    bool empty_axis = false;
    for (std::uint64_t n : dims) {
        if (n == 0) empty_axis = true;
        // Every flat position is below this product, so the later sums of coordinate times stride
        // stay within the signed 64-bit range.
        if (__builtin_mul_overflow(product, n, &product) || product > static_cast<std::size_t>(INT64_MAX))
            throw_value_error("ravel_multi_index: dims are too large");
    }
    // Reached only with at least one position; with none, an empty axis passes and the result is
    // empty.
    if (empty_axis && positions > 0) {
        // No coordinate exists on an empty axis: every position is invalid.
        if (!wrap && !clip) throw_value_error("invalid entry in coordinates array");
        throw_value_error("ravel_multi_index: cannot wrap or clip into an axis of length 0");
    }
    std::vector<std::uint64_t> strides(dims.size(), 1);
    if (column_major(order)) {
        // Column-major strides grow from the first axis: dims (3, 4, 5) give (1, 3, 12), where the
        // row-major branch gives (20, 5, 1).
        for (std::size_t d = 1; d < dims.size(); ++d) strides[d] = strides[d - 1] * dims[d - 1];
    } else {
        for (std::size_t d = dims.size() - 1; d-- > 0;) strides[d] = strides[d + 1] * dims[d + 1];
    }
    bool any_axis = false;
    for (const NdArray* a : arrays) any_axis = any_axis || a->data.ndim() > 0;
    NdArray r;
    // The result is 0-d only when every coordinate array is 0-d, each then holding one position.
    r.data = any_axis ? Float64Array::uninit(Shape{positions}) : Float64Array::uninit(Shape{});
    for (std::size_t p = 0; p < positions; ++p) {
        std::uint64_t flat = 0;
        for (std::size_t d = 0; d < dims.size(); ++d) {
            // Missing coordinate arrays count as 0.
            std::int64_t c = d < coords.size() ? coordinate(coords[d].ptr[p]) : 0;
            const auto n = static_cast<std::int64_t>(dims[d]);
            if (wrap) {
                // The C++ remainder keeps the sign of c, so -1 % 4 is -1 and the fix-up makes it
                // 3.
                c %= n;
                if (c < 0) c += n;
            } else if (clip) {
                // n is at least 1 here, since an empty axis with positions was refused above.
                c = std::clamp<std::int64_t>(c, 0, n - 1);
            } else if (c < 0 || c >= n) {
                throw_value_error("invalid entry in coordinates array");
            }
            // c is now in [0, n), so flat stays below the product of dims.
            flat += static_cast<std::uint64_t>(c) * strides[d];
        }
        r.data.ptr[p] = static_cast<double>(flat);
    }
    return r;
}

PyObject* unravel_index(const NdArray& indices, std::span<const std::uint64_t> shape, Opt<std::string_view> order) {
    const Float64Array flat = copy_c_order(indices.data);
    const std::size_t m = flat.size();
    // An empty axis is refused only when there is something to unravel.
    for (std::uint64_t n : shape)
        if (n == 0 && m > 0) throw_value_error("unravel_index: cannot unravel into an axis of length 0");
    const bool zero_d = indices.data.ndim() == 0;
    std::vector<NdArray> out(shape.size());
    // One output per axis, each 0-d for a 0-d input and otherwise holding m entries.
    for (NdArray& o : out) o.data = zero_d ? Float64Array::uninit(Shape{}) : Float64Array::uninit(Shape{m});
    const bool c_order = !column_major(order);
    for (std::size_t i = 0; i < m; ++i) {
        std::int64_t x = coordinate(flat.ptr[i]);
        for (std::size_t step = 0; step < shape.size(); ++step) {
            // Row-major takes the last axis first: index 7 in shape (3, 4) gives 7 % 4 = 3, then 1
            // % 3 = 1, so (1, 3). The quotient left after the final axis is dropped, and
            // remainders keep the sign of x.
            const std::size_t d = c_order ? shape.size() - 1 - step : step;
            const std::uint64_t n = shape[d];
            std::int64_t coord;
            if (n > static_cast<std::uint64_t>(INT64_MAX)) {
                // |x| <= 2^63 <= n, so the truncated quotient is 0, except
                // for -2^63 on an axis of exactly 2^63, which it fills once.
                const bool whole = x == INT64_MIN && n == std::uint64_t(1) << 63;
                coord = whole ? 0 : x;
                x = whole ? -1 : 0;
            } else {
                const auto sn = static_cast<std::int64_t>(n);
                coord = x % sn;
                x /= sn;
            }
            out[d].data.ptr[i] = static_cast<double>(coord);
        }
    }
    return ndarray_list(std::move(out));
}

}  // namespace tessary::manip
