// The take and put methods: positions held as float64 in an index array,
// read in row-major order. Positions out of range never raise: take fills
// or clamps, put skips.
#include <algorithm>

#include "indexing/common.hpp"
#include "indexing/takeput.hpp"

namespace tessary::indexing {
namespace {

// Each index is read as float64 and saturated to an unsigned position; a position at or past the
// flat size gives 0.0. With 5 elements, indices [1, 7] give [src[1], 0.0].
NdArray take_flat(const NdArray& self, const RowMajorElements& idx) {
    const RowMajorElements src(self.data);
    const std::size_t size = src.size();
    Float64Array out = Float64Array::uninit(Shape{idx.size()});
    for (std::size_t k = 0; k < idx.size(); ++k) {
        const std::uint64_t p = saturating_u64(idx[k]);
        out.ptr[k] = p < size ? src[p] : 0.0;
    }
    return real_result(std::move(out));
}

// The array is viewed as outer × len × inner blocks, and each chosen position copies one run of
// inner elements. Shape (2,3,4) on axis 1 gives outer 2, len 3, inner 4, and two indices give the
// result shape (2,2,4).
NdArray take_axis(const NdArray& self, const RowMajorElements& idx, std::int64_t axis) {
    const View& d = self.data;
    const auto nd = static_cast<std::int64_t>(d.ndim());
    // A negative axis counts from the end: -1 on three axes becomes 2.
    if (axis < 0) axis += nd;
    if (axis < 0 || axis >= nd) throw_value_error("Axis out of bounds");
    const auto ax = static_cast<std::size_t>(axis);
    const std::size_t len = d.dim[ax];
    std::size_t outer = 1, inner = 1;
    for (std::size_t k = 0; k < ax; ++k) outer *= d.dim[k];
    for (std::size_t k = ax + 1; k < d.ndim(); ++k) inner *= d.dim[k];
    Shape shape = d.dim;
    shape[ax] = idx.size();
    std::size_t count;
    // The result's element count is checked before anything is allocated.
    if (!try_checked_size(shape, count)) throw_memory_error();
    // An empty axis has no last position to clamp to: a result that would
    // hold elements cannot be filled.
    if (len == 0 && idx.size() > 0 && outer > 0 && inner > 0) index_out_of_bounds();
    Float64Array out = Float64Array::uninit(shape);
    // An empty result returns here, so the clamping below, which uses len - 1, only runs with len
    // > 0.
    if (out.size() == 0) return real_result(std::move(out));
    std::vector<std::size_t> pos(idx.size());
    const auto n = static_cast<std::int64_t>(len);
    for (std::size_t k = 0; k < idx.size(); ++k) {
        std::int64_t p = saturating_i64(idx[k]);
        // A negative position counts from the end, and one still out of range takes the last
        // position. With len 4, -1 gives 3, 9 gives 3, and -6 gives 3.
        if (p < 0) p += n;
        pos[k] = p < 0 || p >= n ? len - 1 : static_cast<std::size_t>(p);
    }
    const RowMajorElements src(d);
    double* o = out.ptr;
    for (std::size_t b = 0; b < outer; ++b)
        for (std::size_t p : pos) {
            // The source offset is block b, then position p, then the run width. With b = 1, len
            // 3, p = 2 and inner 4, it is (3 + 2) * 4 = 20.
            const double* s = src.data() + (b * len + p) * inner;
            // The output pointer advances to the end of each copied run. The order, block then
            // position, matches the result shape in row-major order.
            o = std::copy_n(s, inner, o);
        }
    return real_result(std::move(out));
}

NdArray take(const NdArray& self, const NdArray& indices, std::optional<std::int64_t> axis) {
    const RowMajorElements idx(indices.data);
    if (!axis) return take_flat(self, idx);
    return take_axis(self, idx, *axis);
}

[[noreturn]] void put_not_contiguous() { throw_value_error("put requires contiguous array"); }

// Values cycle by k % nv, and empty values write nothing. When positions repeat, the later write
// wins.
void put_part(double* dst, std::size_t size, const std::vector<std::int64_t>& pos, const RowMajorElements& values) {
    const std::size_t nv = values.size();
    if (nv == 0) return;
    for (std::size_t k = 0; k < pos.size(); ++k) {
        const std::int64_t p = pos[k];
        if (p >= 0 && static_cast<std::size_t>(p) < size) dst[p] = values[k % nv];
    }
}

void put(NdArray& self, const NdArray& indices, const NdArray& values) {
    const std::size_t size = self.data.size();
    const auto n = static_cast<std::int64_t>(size);
    const RowMajorElements idx(indices.data);
    std::vector<std::int64_t> pos(idx.size());
    for (std::size_t k = 0; k < idx.size(); ++k) {
        std::int64_t p = saturating_i64(idx[k]);
        // A negative position is shifted once by the size. One still negative is skipped in
        // put_part: with size 5, -2 gives 3, and -7 gives -2.
        pos[k] = p < 0 ? p + n : p;
    }
    const RowMajorElements re(values.data);
    // Both layouts are checked before the first write, so a refused call
    // changes nothing.
    if (!self.data.is_c_contiguous()) put_not_contiguous();
    if (values.imag && self.imag && !self.imag->is_c_contiguous()) put_not_contiguous();
    put_part(self.data.ptr, size, pos, re);
    // Values without an imaginary part leave any existing imaginary part of self unchanged.
    if (values.imag) {
        if (!self.imag) self.imag = Float64Array::filled(self.data.dim, 0.0);
        put_part(self.imag->ptr, size, pos, RowMajorElements(*values.imag));
    }
}

}  // namespace

std::span<const PyMethodDef> take_put_methods() {
    // The table is static, so the returned span stays valid after the call.
    static const PyMethodDef rows[] = {
        method<"ndarray", "take($self, indices, axis)",
               "Elements at the positions of an index array: of the flattened array (positions past the end "
               "give 0.0) when axis is None, else along that axis (out-of-range positions take the last one).",
               take>(),
        method<"ndarray", "put($self, indices, values)",
               "Write values, cycled, at flat positions of the array in place; out-of-range positions are "
               "skipped.",
               put>(),
    };
    return rows;
}

}  // namespace tessary::indexing
