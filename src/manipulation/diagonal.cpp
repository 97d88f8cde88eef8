// Diagonals and triangle indices.
#include <algorithm>

#include "manipulation/copy.hpp"
#include "manipulation/manipulation.hpp"
#include "object/ndarray.hpp"

namespace tessary::manip {
namespace {

// |k| without signed overflow (the most negative offset has no positive twin).
std::uint64_t magnitude(std::int64_t k) {
    return k < 0 ? static_cast<std::uint64_t>(-(k + 1)) + 1 : static_cast<std::uint64_t>(k);
}

}  // namespace

NdArray diag(const NdArray& v, Opt<std::int64_t> k_arg) {
    const std::int64_t k = k_arg.value.value_or(0);
    const View& in = v.data;
    const std::uint64_t r0 = k < 0 ? magnitude(k) : 0, c0 = k > 0 ? magnitude(k) : 0;
    NdArray r;
    if (in.ndim() == 2) {
        const std::size_t rows = in.dim[0], cols = in.dim[1];
        if (r0 >= rows || c0 >= cols) {
            r.data = Float64Array::uninit(Shape{0});
            return r;
        }
        View line;
        line.ptr = in.ptr + static_cast<std::int64_t>(r0) * in.strides[0] + static_cast<std::int64_t>(c0) * in.strides[1];
        line.dim = Shape{std::min(rows - r0, cols - c0)};
        line.strides = Strides{in.strides[0] + in.strides[1]};
        r.data = copy_c_order(line);
        return r;
    }
    // Building: the side is counted and refused before anything is filled.
    const std::size_t n = in.size();
    std::size_t m;
    if (__builtin_add_overflow(n, magnitude(k), &m)) throw_shape_error(ShapeErrorKind::Overflow);
    r.data = Float64Array::filled(Shape{m, m}, 0.0);
    View line;
    line.ptr = r.data.ptr + r0 * m + c0;
    line.dim = in.dim;
    line.strides = c_strides(in.dim);
    for (std::int64_t& s : line.strides) s *= static_cast<std::int64_t>(m + 1);
    copy_view(in, line);
    return r;
}

NdArray diagonal_ext(const NdArray& a, Opt<std::int64_t> offset_arg, Opt<std::int64_t> axis1_arg,
                     Opt<std::int64_t> axis2_arg) {
    const std::int64_t offset = offset_arg.value.value_or(0);
    const View& in = a.data;
    const auto d = static_cast<std::int64_t>(in.ndim());
    if (d < 2) throw_value_error("diagonal_ext: requires at least 2D array");
    std::int64_t a1 = axis1_arg.value.value_or(0), a2 = axis2_arg.value.value_or(1);
    if (a1 < 0) a1 += d;
    if (a2 < 0) a2 += d;
    if (a1 == a2) throw_value_error("diagonal_ext: axis1 and axis2 cannot be equal");
    if (a1 < 0 || a1 >= d || a2 < 0 || a2 >= d) throw_value_error("diagonal_ext: axis out of bounds");
    const auto ax1 = static_cast<std::size_t>(a1), ax2 = static_cast<std::size_t>(a2);
    const auto l1 = static_cast<std::int64_t>(in.dim[ax1]), l2 = static_cast<std::int64_t>(in.dim[ax2]);
    std::int64_t len = offset >= 0 ? std::min(l1, l2 - offset) : std::min(l2, l1 + offset);
    if (len < 0) len = 0;
    View diag;
    diag.ptr = in.ptr;
    for (std::size_t x = 0; x < in.ndim(); ++x)
        if (x != ax1 && x != ax2) {
            diag.dim.push_back(in.dim[x]);
            diag.strides.push_back(in.strides[x]);
        }
    diag.dim.push_back(static_cast<std::size_t>(len));
    diag.strides.push_back(in.strides[ax1] + in.strides[ax2]);
    NdArray r;
    if (len == 0) {
        r.data = Float64Array::uninit(diag.dim);
        return r;
    }
    if (!in.is_c_contiguous()) throw_value_error("diagonal_ext requires contiguous array");
    const std::uint64_t skip1 = offset < 0 ? magnitude(offset) : 0, skip2 = offset > 0 ? magnitude(offset) : 0;
    // Only reached with len > 0, so both starting coordinates lie inside.
    diag.ptr += static_cast<std::int64_t>(skip1) * in.strides[ax1] + static_cast<std::int64_t>(skip2) * in.strides[ax2];
    r.data = copy_c_order(diag);
    return r;
}

// ---- triangle indices ---------------------------------------------------------------

namespace {

using i128 = __int128;
using u128 = unsigned __int128;

// Sum of the arithmetic run first, first + step, ... over `count` terms
// (step +1 or -1), or false when it does not fit 63 bits.
bool run_sum(i128 first, i128 last, i128 count, i128& out) {
    if (count <= 0) {
        out = 0;
        return true;
    }
    u128 product;
    if (__builtin_mul_overflow(static_cast<u128>(first + last), static_cast<u128>(count), &product)) return false;
    product /= 2;
    if (product > static_cast<u128>(INT64_MAX)) return false;
    out = static_cast<i128>(product);
    return true;
}

bool add_count(i128& total, i128 part) {
    total += part;
    return total <= INT64_MAX;
}

// The two coordinate arrays of `count` pairs; rows run from `first_row` and
// each row i covers the columns [lo(i), hi(i)].
template <class Lo, class Hi>
PyObject* triangle(i128 count, std::uint64_t first_row, std::uint64_t end_row, Lo&& lo, Hi&& hi) {
    NdArray rows, cols;
    const auto n = static_cast<std::size_t>(count);
    rows.data = Float64Array::uninit(Shape{n});
    cols.data = Float64Array::uninit(Shape{n});
    std::size_t t = 0;
    for (std::uint64_t i = first_row; i < end_row && t < n; ++i) {
        const std::uint64_t a = lo(i), b = hi(i);
        for (std::uint64_t j = a; j <= b && t < n; ++j, ++t) {
            rows.data.ptr[t] = static_cast<double>(i);
            cols.data.ptr[t] = static_cast<double>(j);
        }
    }
    return wrap_ndarray_pair(std::move(rows), std::move(cols));
}

[[noreturn]] void too_many() { throw_memory_error(); }

}  // namespace

// Counts are computed per run of rows, in 128-bit arithmetic with the
// column count at its true value, so rows that contribute nothing cost
// nothing and an impossible count is refused before any allocation.
PyObject* tril_indices(std::uint64_t n, Opt<std::int64_t> k_arg, std::optional<std::uint64_t> m_arg) {
    const i128 k = k_arg.value.value_or(0), m = m_arg.value_or(n), rows = n;
    // Row i covers columns 0 .. min(i + k, m - 1) when that is >= 0.
    const i128 first = std::max<i128>(0, -k);
    if (m == 0 || first >= rows) return triangle(0, 0, 0, [](std::uint64_t) { return 1; }, [](std::uint64_t) { return 0; });
    const i128 split = std::clamp<i128>(m - k, first, rows);  // rows below it grow, rows from it are full
    i128 total = 0, part;
    if (!run_sum(first + k + 1, split - 1 + k + 1, split - first, part) || !add_count(total, part)) too_many();
    u128 full;
    if (__builtin_mul_overflow(static_cast<u128>(rows - split), static_cast<u128>(m), &full) ||
        full > static_cast<u128>(INT64_MAX) || !add_count(total, static_cast<i128>(full)))
        too_many();
    return triangle(
        total, static_cast<std::uint64_t>(first), n, [](std::uint64_t) { return std::uint64_t(0); },
        [&](std::uint64_t i) { return static_cast<std::uint64_t>(std::min<i128>(i128(i) + k, m - 1)); });
}

PyObject* triu_indices(std::uint64_t n, Opt<std::int64_t> k_arg, std::optional<std::uint64_t> m_arg) {
    const i128 k = k_arg.value.value_or(0), m = m_arg.value_or(n), rows = n;
    // Row i covers columns max(i + k, 0) .. m - 1 when i + k < m.
    const i128 end = std::clamp<i128>(m - k, 0, rows);
    if (m == 0 || end == 0) return triangle(0, 0, 0, [](std::uint64_t) { return 1; }, [](std::uint64_t) { return 0; });
    const i128 split = std::clamp<i128>(1 - k, 0, end);  // rows below it are full
    i128 total = 0, part;
    u128 full;
    if (__builtin_mul_overflow(static_cast<u128>(split), static_cast<u128>(m), &full) ||
        full > static_cast<u128>(INT64_MAX) || !add_count(total, static_cast<i128>(full)))
        too_many();
    if (!run_sum(m - split - k, m - (end - 1) - k, end - split, part) || !add_count(total, part)) too_many();
    return triangle(
        total, 0, static_cast<std::uint64_t>(end),
        [&](std::uint64_t i) { return static_cast<std::uint64_t>(std::max<i128>(i128(i) + k, 0)); },
        [&](std::uint64_t) { return static_cast<std::uint64_t>(m - 1); });
}

}  // namespace tessary::manip
