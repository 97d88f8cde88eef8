// sort and argsort along an axis. A 1-D input is sorted on the calling
// thread; every lane of a larger input is one item of a parallel map on the
// pool, whatever the sizes, with the interpreter lock released throughout.
#include "sorting/sorting.hpp"

#include "binding/gil.hpp"
#include "sorting/kernels.hpp"
#include "sorting/lanes.hpp"
#include "threadpool/pool.hpp"

namespace tessary::sorting {
namespace {

// Runs lane(L, scratch) for every lane number on the pool, each lane one
// item; every chunk of lanes reuses one scratch.
template <class F>
void map_lanes(const Lanes& l, F&& lane) {
    parallel_for(l.count(), 1, [&](std::size_t lo, std::size_t hi) {
        Scratch scratch;
        for (std::size_t k = lo; k < hi; ++k) lane(k, scratch);
    });
}

Float64Array sorted_copy(const View& v, std::size_t axis) {
    Float64Array out = Float64Array::uninit(v.dim);
    const Lanes l = lanes_of(v.dim, axis);
    if (v.ndim() == 1) {
        Scratch scratch;
        sort_values_into(v.ptr, v.strides[0], l.n, out.ptr, scratch);
        return out;
    }
    const Buffer f = row_major_copy(v);
    map_lanes(l, [&](std::size_t k, Scratch& s) {
        const std::size_t base = l.base(k);
        if (l.inner == 1) return sort_values_into(f.data() + base, 1, l.n, out.ptr + base, s);
        double* lane = s.lane(l.n);
        for (std::size_t j = 0; j < l.n; ++j) lane[j] = f.data()[base + j * l.inner];
        sort_values_into(lane, 1, l.n, lane, s);
        for (std::size_t j = 0; j < l.n; ++j) out.ptr[base + j * l.inner] = lane[j];
    });
    return out;
}

Float64Array argsorted_positions(const View& v, std::size_t axis) {
    Float64Array out = Float64Array::uninit(v.dim);
    const Lanes l = lanes_of(v.dim, axis);
    if (v.ndim() == 1) {
        Scratch scratch;
        const KeyPos* p = order_positions(v.ptr, l.n, v.strides[0], scratch);
        for (std::size_t j = 0; j < l.n; ++j) out.ptr[j] = static_cast<double>(p[j].lo);
        return out;
    }
    const Buffer f = row_major_copy(v);
    map_lanes(l, [&](std::size_t k, Scratch& s) {
        const std::size_t base = l.base(k);
        const KeyPos* p = order_positions(f.data() + base, l.n, static_cast<std::int64_t>(l.inner), s);
        for (std::size_t j = 0; j < l.n; ++j)
            out.ptr[base + j * l.inner] = static_cast<double>(p[j].lo);
    });
    return out;
}

template <Float64Array (*Kernel)(const View&, std::size_t)>
NdArray along_axis(const NdArray& a, Opt<std::int64_t> axis) {
    const std::size_t k = normalize_axis(axis.value.value_or(-1), a.data.ndim(), kAxisOutOfBounds);
    NdArray r;
    ReleaseGil nogil;
    r.data = Kernel(a.data, k);
    return r;
}

}  // namespace

NdArray sort(const NdArray& a, Opt<std::int64_t> axis) { return along_axis<sorted_copy>(a, axis); }
NdArray argsort(const NdArray& a, Opt<std::int64_t> axis) { return along_axis<argsorted_positions>(a, axis); }

}  // namespace tessary::sorting
