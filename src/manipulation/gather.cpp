// Gathers and scatters driven by index values: take_along_axis,
// put_along_axis, choose and compress.
#include <algorithm>
#include <array>
#include <string>

#include "manipulation/copy.hpp"
#include "manipulation/manipulation.hpp"

namespace tessary::manip {
namespace {

// An index value as an unsigned position: NaN and negatives give 0 (never
// counted from the end), the rest truncate and saturate.
std::uint64_t position(double x) noexcept {
    if (!(x > 0.0)) return 0;
    if (x >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(x);
}

// Calls body(p) for every position of `dims` on all axes but `axis`, in
// row-major order, with p[i] advanced through strides[i]; every strides[i]
// holds one step per axis of `dims`, whatever the rank of the array it walks.
// The body handles `line` elements per position: with none there is nothing
// to visit, so the walk ends at once however long the other axes are.
template <std::size_t N, class Body>
void for_each_outer(const Shape& dims, std::size_t axis, std::size_t line, std::array<double*, N> p,
                    std::array<const Strides*, N> strides, Body&& body) {
    if (line == 0) return;
    SmallVec<std::size_t, 8> axes;
    for (std::size_t a = 0; a < dims.size(); ++a) {
        if (a == axis) continue;
        if (dims[a] == 0) return;
        axes.push_back(a);
    }
    SmallVec<std::size_t, 8> idx(axes.size(), 0);
    for (;;) {
        body(p);
        std::size_t j = axes.size();
        for (;;) {
            if (j == 0) return;
            --j;
            const std::size_t a = axes[j];
            if (++idx[j] < dims[a]) {
                for (std::size_t i = 0; i < N; ++i) p[i] += (*strides[i])[a];
                break;
            }
            for (std::size_t i = 0; i < N; ++i) p[i] -= static_cast<std::int64_t>(dims[a] - 1) * (*strides[i])[a];
            idx[j] = 0;
        }
    }
}

// `other` can be read at every (outer position of arr, k < m) coordinate.
bool covers(const View& other, const View& arr, std::size_t axis, std::size_t m) {
    if (other.ndim() != arr.ndim()) return false;
    for (std::size_t a = 0; a < arr.ndim(); ++a)
        if (a == axis ? other.dim[a] < m : other.dim[a] < arr.dim[a]) return false;
    return true;
}

}  // namespace

NdArray take_along_axis(const NdArray& arr, const NdArray& indices, std::int64_t axis_arg) {
    const View& a = arr.data;
    const View& ind = indices.data;
    if (a.ndim() == 0) throw_value_error("take_along_axis: 0-d array not supported");
    std::size_t axis;
    if (!normalise_axis(axis_arg, a.ndim(), axis)) throw_value_error("take_along_axis: axis out of bounds");
    if (!a.is_c_contiguous()) throw_value_error("take_along_axis requires contiguous arr");
    if (!ind.is_c_contiguous()) throw_value_error("take_along_axis requires contiguous indices");
    const std::size_t m = ind.ndim() == a.ndim() ? ind.dim[axis] : 0;
    if (!covers(ind, a, axis, m)) throw_value_error("take_along_axis: indices do not match the shape of arr");
    Shape shape = a.dim;
    shape[axis] = m;
    NdArray r;
    r.data = Float64Array::uninit(shape);
    const std::size_t len = a.dim[axis];
    const std::int64_t sa = a.strides[axis], si = ind.strides[axis], sr = r.data.strides[axis];
    for_each_outer<3>(a.dim, axis, m, {a.ptr, ind.ptr, r.data.ptr}, {&a.strides, &ind.strides, &r.data.strides},
                      [&](const std::array<double*, 3>& p) {
                          double* out = p[2];
                          for (std::size_t k = 0; k < m; ++k) {
                              const auto kk = static_cast<std::int64_t>(k);
                              const std::uint64_t at = position(p[1][kk * si]);
                              if (at >= len) throw_value_error("take_along_index: index out of bounds");
                              out[kk * sr] = p[0][static_cast<std::int64_t>(at) * sa];
                          }
                      });
    return r;
}

void put_along_axis(NdArray& arr, const NdArray& indices, const NdArray& values, std::int64_t axis_arg) {
    const View& a = arr.data;
    const View& ind = indices.data;
    const View& val = values.data;
    if (a.ndim() == 0) throw_value_error("put_along_axis: 0-d array not supported");
    std::size_t axis;
    if (!normalise_axis(axis_arg, a.ndim(), axis)) throw_value_error("put_along_axis: axis out of bounds");
    if (val.ndim() != 0 && val.ndim() != a.ndim())
        throw_value_error("put_along_axis: values ndim " + std::to_string(val.ndim()) + " not aligned with arr ndim " +
                          std::to_string(a.ndim()));
    if (!a.is_c_contiguous()) throw_value_error("put_along_axis requires contiguous arr");
    if (!ind.is_c_contiguous()) throw_value_error("put_along_axis requires contiguous indices");
    if (!val.is_c_contiguous()) throw_value_error("put_along_axis requires contiguous values");
    const std::size_t m = ind.ndim() == a.ndim() ? ind.dim[axis] : 0;
    if (!covers(ind, a, axis, m)) throw_value_error("put_along_axis: indices do not match the shape of arr");
    const bool single = val.size() == 1;
    if (!single && !covers(val, a, axis, m)) throw_value_error("put_along_axis: values do not match the shape of indices");
    const std::size_t len = a.dim[axis];
    const std::int64_t sa = a.strides[axis], si = ind.strides[axis];
    // Every index is checked before the first write, so a refused call
    // leaves the target as it was.
    for_each_outer<1>(a.dim, axis, m, {ind.ptr}, {&ind.strides}, [&](const std::array<double*, 1>& p) {
        for (std::size_t k = 0; k < m; ++k)
            if (position(p[0][static_cast<std::int64_t>(k) * si]) >= len)
                throw_value_error("put_along_axis: index out of bounds");
    });
    // A single value is read at every (o, k) through steps of 0, one per
    // axis of arr: a 0-d value has no strides of its own to walk with.
    const Strides zero(a.ndim(), 0);
    const Strides& sv = single ? zero : val.strides;
    const std::int64_t svk = single ? 0 : val.strides[axis];
    for_each_outer<3>(a.dim, axis, m, {a.ptr, ind.ptr, val.ptr}, {&a.strides, &ind.strides, &sv},
                      [&](const std::array<double*, 3>& p) {
                          double* out = p[0];
                          for (std::size_t k = 0; k < m; ++k) {
                              const auto kk = static_cast<std::int64_t>(k);
                              const std::uint64_t at = position(p[1][kk * si]);
                              out[static_cast<std::int64_t>(at) * sa] = p[2][kk * svk];
                          }
                      });
}

NdArray choose(const NdArray& a, PyListArg choices) {
    const Py_ssize_t count = PyList_GET_SIZE(choices.list);
    if (count == 0) throw_value_error("choose: need at least one choice");
    Members members(choices.list);
    std::vector<Float64Array> cand;
    for (const NdArray* c : members.arrays) cand.push_back(copy_c_order(c->data));
    const View& in = a.data;
    if (!in.is_c_contiguous()) throw_value_error("choose requires contiguous a");
    const std::size_t n = cand.size(), nd = in.ndim(), size = in.size();
    NdArray r;
    r.data = Float64Array::uninit(in.dim);
    SmallVec<std::size_t, 8> coord(nd, 0);
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint64_t k = position(in.ptr[i]);
        if (k >= n)
            throw_value_error("choose: index " + std::to_string(k) + " out of range [0, " + std::to_string(n) + ")");
        const Float64Array& c = cand[k];
        double value;
        if (c.size() == 1) {
            value = c.ptr[0];
        } else if (c.dim == in.dim) {
            value = c.ptr[i];
        } else if (c.size() == 0) {
            value = 0.0;
        } else {
            // Broadcast from the right: a length 1 reads position 0, another
            // length repeats its last position; extra leading axes read 0.
            std::size_t flat = 0;
            const std::size_t cn = c.ndim();
            for (std::size_t j = 0; j < cn; ++j) {
                std::size_t at = 0;
                if (cn - j <= nd) {
                    const std::size_t aj = nd - (cn - j);
                    at = c.dim[j] == 1 ? 0 : std::min(coord[aj], c.dim[j] - 1);
                }
                flat += at * static_cast<std::size_t>(c.strides[j]);
            }
            value = c.ptr[flat];
        }
        r.data.ptr[i] = value;
        for (std::size_t j = nd; j-- > 0;) {
            if (++coord[j] < in.dim[j]) break;
            coord[j] = 0;
        }
    }
    return r;
}

NdArray compress(const NdArray& condition, const NdArray& a, std::optional<std::int64_t> axis_arg) {
    const Float64Array cond = copy_c_order(condition.data);
    const std::size_t c = cond.size();
    auto truth = [&](std::size_t i) { return i < c && cond.ptr[i] != 0.0; };
    const View& in = a.data;
    NdArray r;
    if (!axis_arg) {
        const Float64Array all = copy_c_order(in);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < all.size(); ++i) kept += truth(i);
        r.data = Float64Array::uninit(Shape{kept});
        std::size_t t = 0;
        for (std::size_t i = 0; i < all.size(); ++i)
            if (truth(i)) r.data.ptr[t++] = all.ptr[i];
        return r;
    }
    std::size_t axis;
    if (!normalise_axis(*axis_arg, in.ndim(), axis)) throw_value_error("axis out of bounds");
    std::vector<std::size_t> keep;
    for (std::size_t j = 0; j < in.dim[axis] && j < c; ++j)
        if (truth(j)) keep.push_back(j);
    Shape shape = in.dim;
    shape[axis] = keep.size();
    r.data = Float64Array::uninit(shape);
    if (keep.empty()) return r;
    if (!in.is_c_contiguous()) throw_value_error("compress requires contiguous array");
    const View dst = c_view(r.data.ptr, shape);
    // Consecutive kept positions are copied as one run of rows.
    for (std::size_t i = 0; i < keep.size();) {
        std::size_t e = i + 1;
        while (e < keep.size() && keep[e] == keep[e - 1] + 1) ++e;
        View from = in, to = dst;
        from.ptr += static_cast<std::int64_t>(keep[i]) * in.strides[axis];
        from.dim[axis] = e - i;
        to.ptr += static_cast<std::int64_t>(i) * dst.strides[axis];
        to.dim[axis] = e - i;
        copy_view(from, to);
        i = e;
    }
    return r;
}

}  // namespace tessary::manip
