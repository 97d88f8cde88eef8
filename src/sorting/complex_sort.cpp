// sort_complex: lanes ordered by real part, then imaginary part, stably;
// serial on the calling thread. The result is always complex.
#include <algorithm>
#include <vector>

#include "sorting/kernels.hpp"
#include "sorting/lanes.hpp"
#include "sorting/order.hpp"
#include "sorting/sorting.hpp"

namespace tessary::sorting {
namespace {

// A value with a NaN part goes to the end of the lane in input order; the
// keys fold -0.0 into 0.0, as the comparison does.
std::uint64_t part_key(double x, double y, double part) {
    return order::is_nan(x) || order::is_nan(y) ? ~std::uint64_t(0) : order::sort_key(part);
}

}  // namespace

NdArray sort_complex(const NdArray& a, Opt<std::int64_t> axis_arg) {
    if (a.data.ndim() == 0) return a.clone();
    const std::size_t axis = normalize_axis(axis_arg.value.value_or(-1), a.data.ndim(), kAxisOutOfBounds);
    const Lanes l = lanes_of(a.data.dim, axis);
    const Buffer re = row_major_copy(a.data);
    Buffer im(re.size());
    if (a.imag)
        gather_c(*a.imag, im.data());
    else
        std::fill_n(im.data(), im.size(), 0.0);
    NdArray r;
    r.data = Float64Array::uninit(a.data.dim);
    r.imag = Float64Array::uninit(a.data.dim);
    Scratch scratch;
    // An empty array may still have a lane axis too long for any buffer:
    // the per-lane order is only needed when there are lanes.
    std::vector<std::size_t> by_imag(l.count() == 0 ? 0 : l.n);
    for (std::size_t k = 0; k < l.count(); ++k) {
        const std::size_t base = l.base(k);
        auto x = [&](std::size_t j) { return re.data()[base + j * l.inner]; };
        auto y = [&](std::size_t j) { return im.data()[base + j * l.inner]; };
        // Two stable passes, the minor key first: by imaginary part, then
        // by real part.
        KeyPos* p = scratch.pairs(l.n);
        for (std::size_t j = 0; j < l.n; ++j) p[j] = KeyPos{j, part_key(x(j), y(j), y(j))};
        vq_sort(p, l.n);
        for (std::size_t j = 0; j < l.n; ++j) by_imag[j] = p[j].lo;
        for (std::size_t j = 0; j < l.n; ++j) {
            const std::size_t q = by_imag[j];
            p[j] = KeyPos{j, part_key(x(q), y(q), x(q))};
        }
        vq_sort(p, l.n);
        for (std::size_t j = 0; j < l.n; ++j) {
            const std::size_t q = by_imag[p[j].lo];
            r.data.ptr[base + j * l.inner] = x(q);
            r.imag->ptr[base + j * l.inner] = y(q);
        }
    }
    return r;
}

}  // namespace tessary::sorting
