// Rearranging along an axis: roll, flip, rot90, delete_rs and insert_rs.
// Each describes its result as runs of whole rows (sub-views along the axis)
// and hands them to the copy kernel.
#include <algorithm>
#include <cstring>

#include "manipulation/copy.hpp"
#include "manipulation/manipulation.hpp"

namespace tessary::manip {
namespace {

// Rows [from, from + count) of `v` along `axis`.
View rows(const View& v, std::size_t axis, std::size_t from, std::size_t count) {
    View r = v;
    r.ptr += static_cast<std::int64_t>(from) * v.strides[axis];
    r.dim[axis] = count;
    return r;
}

// The view with `axis` walked backwards.
View reversed(const View& v, std::size_t axis) {
    View r = v;
    if (v.dim[axis] > 0) r.ptr += static_cast<std::int64_t>(v.dim[axis] - 1) * v.strides[axis];
    r.strides[axis] = -v.strides[axis];
    return r;
}

Float64Array rolled(const View& v, std::size_t axis, std::size_t s) {
    Float64Array out = Float64Array::uninit(v.dim);
    const std::size_t n = v.dim[axis];
    // Output row j holds input row (j - s) mod n: two runs of whole rows.
    copy_view(rows(v, axis, 0, n - s), rows(out, axis, s, n - s));
    copy_view(rows(v, axis, n - s, s), rows(out, axis, 0, s));
    return out;
}

}  // namespace

NdArray roll(const NdArray& a, std::int64_t shift, std::optional<std::int64_t> axis_arg) {
    NdArray r;
    const std::size_t d = a.data.ndim();
    if (d == 0) {
        r.data = copy_as_is(a.data);
        if (a.imag) r.imag = copy_as_is(*a.imag);
        return r;
    }
    std::size_t axis;
    if (!normalise_axis(axis_arg.value_or(0), d, axis)) throw_value_error("axis out of bounds");
    const std::size_t n = a.data.dim[axis];
    if (n == 0) {
        r.data = Float64Array::uninit(a.data.dim);
        if (a.imag) r.imag = Float64Array::uninit(a.data.dim);
        return r;
    }
    std::int64_t rem = shift % static_cast<std::int64_t>(n);
    if (rem < 0) rem += static_cast<std::int64_t>(n);
    const auto s = static_cast<std::size_t>(rem);
    r.data = rolled(a.data, axis, s);
    if (a.imag) r.imag = rolled(*a.imag, axis, s);
    return r;
}

namespace {

// The flipped part as a view; no axis reverses every axis at once, which is
// the whole row-major sequence backwards.
View flipped(const View& v, std::optional<std::size_t> axis) {
    if (axis) return reversed(v, *axis);
    // Reversed in place: one view copy, not one per axis (a copy per axis
    // is quadratic in the rank).
    View r = v;
    for (std::size_t a = 0; a < r.ndim(); ++a) {
        if (r.dim[a] > 0) r.ptr += static_cast<std::int64_t>(r.dim[a] - 1) * r.strides[a];
        r.strides[a] = -r.strides[a];
    }
    return r;
}

}  // namespace

NdArray flip(const NdArray& a, std::optional<std::int64_t> axis_arg) {
    std::optional<std::size_t> axis;
    if (axis_arg) {
        std::size_t ax;
        // An axis outside the array flips nothing.
        if (normalise_axis(*axis_arg, a.data.ndim(), ax))
            axis = ax;
        else
            return NdArray{copy_c_order(a.data), a.imag ? std::optional(copy_c_order(*a.imag)) : std::nullopt};
    }
    NdArray r;
    r.data = copy_c_order(flipped(a.data, axis));
    if (a.imag) r.imag = copy_c_order(flipped(*a.imag, axis));
    return r;
}

NdArray rot90(const NdArray& a, Opt<std::int64_t> k_arg, Opt<std::uint64_t> axis1_arg, Opt<std::uint64_t> axis2_arg) {
    const std::int64_t k = k_arg.value.value_or(1);
    const std::uint64_t ax1 = axis1_arg.value.value_or(0), ax2 = axis2_arg.value.value_or(1);
    const std::size_t d = a.data.ndim();
    if (d < 2) throw_value_error("rot90 requires at least 2D array");
    if (ax1 >= d || ax2 >= d) throw_value_error("axis out of bounds");
    if (ax1 == ax2) throw_value_error("axes must be different");
    // The two lowest bits of k: its non-negative remainder by 4.
    const unsigned q = static_cast<unsigned>(static_cast<std::uint64_t>(k) & 3u);
    if (q == 0) {
        NdArray r;
        r.data = copy_as_is(a.data);
        if (a.imag) r.imag = copy_as_is(*a.imag);
        return r;
    }
    auto turn = [&](const View& v) {
        View t = v;
        if (q == 2) return copy_c_order(reversed(reversed(t, ax1), ax2));
        std::swap(t.dim[ax1], t.dim[ax2]);
        std::swap(t.strides[ax1], t.strides[ax2]);
        return copy_c_order(reversed(t, q == 1 ? ax2 : ax1));
    };
    NdArray r;
    r.data = turn(a.data);
    if (a.imag) r.imag = turn(*a.imag);
    return r;
}

// ---- deleting ---------------------------------------------------------------------

namespace {

// Positions normalised against an extent L: negatives count from the end,
// anything past the last position (as an unsigned value) becomes the last.
std::vector<std::size_t> removal_set(std::span<const std::int64_t> indices, std::size_t extent) {
    std::vector<std::size_t> set;
    for (std::int64_t p : indices) {
        if (p < 0) p += static_cast<std::int64_t>(extent);
        auto u = static_cast<std::uint64_t>(p);
        if (extent > 0 && u > extent - 1) u = extent - 1;
        if (u < extent) set.push_back(u);
    }
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    return set;
}

// Copies the rows of `src` along `axis` that are not in the sorted set into
// consecutive rows of `dst`, run by run.
void copy_kept_rows(const View& src, const View& dst, std::size_t axis, std::span<const std::size_t> removed) {
    std::size_t from = 0, to = 0;
    auto run = [&](std::size_t end) {
        if (end > from) {
            copy_view(rows(src, axis, from, end - from), rows(dst, axis, to, end - from));
            to += end - from;
        }
    };
    for (std::size_t r : removed) {
        run(r);
        from = r + 1;
    }
    run(src.dim[axis]);
}

}  // namespace

NdArray delete_rs(const NdArray& a, std::span<const std::int64_t> indices, std::optional<std::int64_t> axis_arg) {
    const View& v = a.data;
    NdArray r;
    if (!axis_arg) {
        const std::size_t extent = v.size();
        const std::vector<std::size_t> removed = removal_set(indices, extent);
        r.data = Float64Array::uninit(Shape{extent - removed.size()});
        // The flattened source as one axis: the part's own view when it is
        // row-major, else a row-major copy of it.
        Float64Array tmp;
        View line;
        if (v.is_c_contiguous()) {
            line.ptr = v.ptr;
        } else {
            tmp = copy_c_order(v);
            line.ptr = tmp.ptr;
        }
        line.dim = Shape{extent};
        line.strides = Strides{1};
        copy_kept_rows(line, r.data, 0, removed);
        return r;
    }
    std::size_t axis;
    if (!normalise_axis(*axis_arg, v.ndim(), axis)) throw_value_error("axis out of bounds");
    const std::vector<std::size_t> removed = removal_set(indices, v.dim[axis]);
    Shape shape = v.dim;
    shape[axis] -= removed.size();
    r.data = Float64Array::uninit(shape);
    copy_kept_rows(v, c_view(r.data.ptr, shape), axis, removed);
    return r;
}

// ---- inserting ----------------------------------------------------------------------

namespace {

// Without an axis: the whole value list goes in at each position, taken in
// ascending signed order, each position measured against the list as it has
// grown so far.
Float64Array insert_flat(const View& part, std::vector<std::int64_t> positions, std::span<const double> values) {
    const std::size_t l0 = part.size(), m = values.size();
    const std::size_t count = (positions.empty() || m == 0) ? 0 : positions.size();
    std::size_t total;
    if (__builtin_mul_overflow(count, m, &total) || __builtin_add_overflow(total, l0, &total))
        throw_shape_error(ShapeErrorKind::Overflow);
    Float64Array out = Float64Array::uninit(Shape{total});
    copy_view(part, c_view(out.ptr, part.dim));
    if (count == 0) return out;
    std::sort(positions.begin(), positions.end());
    std::size_t len = l0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::int64_t p = positions[k];
        // Wrapping unsigned arithmetic, then a clamp to the current length.
        std::uint64_t t = static_cast<std::uint64_t>(p) + k * m;
        if (p < 0) t += len;
        if (t > len) t = len;
        std::memmove(out.ptr + t + m, out.ptr + t, (len - t) * sizeof(double));
        std::memcpy(out.ptr + t, values.data(), m * sizeof(double));
        len += m;
    }
    return out;
}

// Along an axis: one slice per distinct position, each position naming the
// output row the slice lands on; the slices are filled from the values
// taken cyclically over one outer block's worth of entries.
Float64Array insert_rows(const View& part, std::size_t axis, std::span<const std::int64_t> positions,
                         std::span<const double> values) {
    const std::size_t n = part.dim[axis];
    const AxisSplit split = split_at(part.dim, axis);
    std::vector<std::size_t> set;
    for (std::int64_t p : positions) {
        if (p < 0) p += static_cast<std::int64_t>(n);
        auto u = static_cast<std::uint64_t>(p);
        set.push_back(u > n ? n : u);
    }
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    const std::size_t fill_count = split.outer * split.inner;
    // No value to repeat: nothing can be inserted, the part is copied as is.
    if (values.empty() && fill_count != 0) set.clear();
    Shape shape = part.dim;
    shape[axis] = n + set.size();
    Float64Array out = Float64Array::uninit(shape);
    const View dst = c_view(out.ptr, shape);
    // One slice of fill per outer block, shared by every inserted row.
    Shape fill_shape = shape;
    fill_shape[axis] = 1;
    Float64Array fill = Float64Array::uninit(set.empty() ? Shape{0} : fill_shape);
    if (!set.empty())
        for (std::size_t i = 0; i < fill_count; ++i) fill.ptr[i] = values[i % values.size()];
    const View fill_rows = c_view(fill.ptr, fill_shape);
    std::size_t out_row = 0, in_row = 0;
    for (std::size_t s : set) {
        const std::size_t run = s - out_row;
        copy_view(rows(part, axis, in_row, run), rows(dst, axis, out_row, run));
        in_row += run;
        copy_view(fill_rows, rows(dst, axis, s, 1));
        out_row = s + 1;
    }
    copy_view(rows(part, axis, in_row, n - in_row), rows(dst, axis, out_row, n - in_row));
    return out;
}

Float64Array insert_values(const View& part, std::span<const std::int64_t> positions, std::span<const double> values,
                           std::optional<std::int64_t> axis_arg) {
    if (!axis_arg) return insert_flat(part, {positions.begin(), positions.end()}, values);
    std::size_t axis;
    if (!normalise_axis(*axis_arg, part.ndim(), axis)) throw_value_error("axis out of bounds");
    return insert_rows(part, axis, positions, values);
}

}  // namespace

NdArray insert_rs(const NdArray& a, std::span<const std::int64_t> indices, std::span<const double> values,
                  std::optional<std::int64_t> axis) {
    NdArray r;
    if (!a.imag) {
        r.data = insert_values(a.data, indices, values, axis);
        return r;
    }
    // Complex: the values interleave real and imaginary parts; an odd count
    // leaves the last imaginary part 0.
    std::vector<double> re, im;
    for (std::size_t i = 0; i < values.size(); i += 2) {
        re.push_back(values[i]);
        im.push_back(i + 1 < values.size() ? values[i + 1] : 0.0);
    }
    r.data = insert_values(a.data, indices, re, axis);
    r.imag = insert_values(*a.imag, indices, im, axis);
    return r;
}

}  // namespace tessary::manip
