// sort_complex: lanes ordered by real part, then imaginary part, stably;
// serial on the calling thread. The result is always complex.
#include <algorithm>

#include "sorting/lanes.hpp"
#include "sorting/order.hpp"
#include "sorting/sorting.hpp"

namespace tessary::sorting {
namespace {

struct Entry {
    std::uint64_t re, im;  // sort keys
    std::size_t at;        // position within the lane
};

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
    std::vector<Entry> lane(l.n);
    for (std::size_t k = 0; k < l.count(); ++k) {
        const std::size_t base = l.base(k);
        for (std::size_t j = 0; j < l.n; ++j) {
            const double x = re.data()[base + j * l.inner], y = im.data()[base + j * l.inner];
            // A value with a NaN part goes to the end of the lane in input
            // order; the keys fold -0.0 into 0.0, as the comparison does.
            if (order::is_nan(x) || order::is_nan(y))
                lane[j] = Entry{~std::uint64_t(0), ~std::uint64_t(0), j};
            else
                lane[j] = Entry{order::sort_key(x), order::sort_key(y), j};
        }
        std::stable_sort(lane.begin(), lane.end(), [](const Entry& p, const Entry& q) {
            return p.re < q.re || (p.re == q.re && p.im < q.im);
        });
        for (std::size_t j = 0; j < l.n; ++j) {
            r.data.ptr[base + j * l.inner] = re.data()[base + lane[j].at * l.inner];
            r.imag->ptr[base + j * l.inner] = im.data()[base + lane[j].at * l.inner];
        }
    }
    return r;
}

}  // namespace tessary::sorting
