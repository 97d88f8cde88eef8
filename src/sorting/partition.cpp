// partition and argpartition: every lane regrouped around the order
// statistic at each kth position, serially on the calling thread.
#include <algorithm>

#include "sorting/lanes.hpp"
#include "sorting/order.hpp"
#include "sorting/sorting.hpp"

namespace tessary::sorting {
namespace {

using order::is_nan;

// Less-than with NaN after every number: a strict weak order, so the
// selection stays in bounds whatever the lane holds.
bool nan_last_less(double a, double b) { return a < b || (is_nan(b) && !is_nan(a)); }
bool same_value(double a, double b) { return a == b || (is_nan(a) && is_nan(b)); }

// The kth entries made positions in [0, n), ascending and without repeats.
std::vector<std::size_t> prepared_kth(const IntList& kth, std::size_t n) {
    std::vector<std::size_t> out;
    const auto len = static_cast<std::int64_t>(n);
    for (std::int64_t k : kth.values) {
        if (k < 0) k += len;
        if (k < 0 || k >= len) throw_value_error("kth out of bounds");
        out.push_back(static_cast<std::size_t>(k));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Each entry selects R, the value a full sort would put at k, then rebuilds
// the lane as [values < R][values == R][the rest], each group in the order
// it was read. The selection works on a copy, so the rebuild reads the lane
// as the previous entry left it; and it covers only the part right of the
// previous entry, whose positions already hold their order statistics.
void partition_lane(std::vector<double>& v, const std::vector<std::size_t>& kth, std::vector<double>& tmp,
                    std::vector<double>& rebuilt) {
    std::size_t start = 0;
    for (std::size_t k : kth) {
        tmp.assign(v.begin() + static_cast<std::ptrdiff_t>(start), v.end());
        auto nth = tmp.begin() + static_cast<std::ptrdiff_t>(k - start);
        std::nth_element(tmp.begin(), nth, tmp.end(), nan_last_less);
        const double r = *nth;
        rebuilt.clear();
        for (std::size_t j = start; j < v.size(); ++j)
            if (nan_last_less(v[j], r)) rebuilt.push_back(v[j]);
        for (std::size_t j = start; j < v.size(); ++j)
            if (same_value(v[j], r)) rebuilt.push_back(v[j]);
        for (std::size_t j = start; j < v.size(); ++j)
            if (!nan_last_less(v[j], r) && !same_value(v[j], r)) rebuilt.push_back(v[j]);
        std::copy(rebuilt.begin(), rebuilt.end(), v.begin() + static_cast<std::ptrdiff_t>(start));
        start = k + 1;
    }
}

struct Pair {
    double value;
    std::uint64_t position;
};

// Lomuto quickselect over (value, position) pairs, restarted from the whole
// lane for each entry. When the pivot lands left of k, the pairs equal to it
// are gathered right after it first, so a lane of equal values ends in one
// pass instead of n.
void argpartition_lane(std::vector<Pair>& p, const std::vector<std::size_t>& kth) {
    const std::size_t n = p.size();
    if (kth.empty() || n == 1) return;
    for (std::size_t k : kth) {
        std::size_t lo = 0, hi = n - 1;
        while (lo < hi) {
            std::swap(p[(lo + hi) / 2], p[hi]);
            const double pivot = p[hi].value;
            std::size_t j = lo;
            for (std::size_t q = lo; q < hi; ++q)
                if (pivot > p[q].value) std::swap(p[j++], p[q]);
            std::swap(p[j], p[hi]);
            if (j == k) break;
            if (j > k) {
                hi = j - 1;
                continue;
            }
            std::size_t end = j + 1;
            for (std::size_t q = j + 1; q <= hi; ++q)
                if (same_value(p[q].value, pivot)) std::swap(p[end++], p[q]);
            if (k < end) break;
            lo = end;
        }
    }
}

// Shared argument handling; calls lane_fn(gathered lane F-base, ...) per lane.
template <class LaneFn>
Float64Array per_lane(const NdArray& a, const IntList& kth, Opt<std::int64_t> axis_arg, LaneFn&& lane_fn) {
    const View& v = a.data;
    const std::size_t axis = normalize_axis(axis_arg.value.value_or(-1), v.ndim(), kAxisOutOfBounds);
    const Lanes l = lanes_of(v.dim, axis);
    const std::vector<std::size_t> ks = prepared_kth(kth, l.n);
    Float64Array out = Float64Array::uninit(v.dim);
    const Buffer f = row_major_copy(v);
    for (std::size_t lane = 0; lane < l.count(); ++lane)
        lane_fn(f.data() + l.base(lane), out.ptr + l.base(lane), l.n, l.inner, ks);
    return out;
}

}  // namespace

NdArray partition(const NdArray& a, const IntList& kth, Opt<std::int64_t> axis) {
    NdArray r;
    if (a.data.ndim() == 0) {
        r.data = a.data.clone();
        return r;
    }
    std::vector<double> v, tmp, rebuilt;
    r.data = per_lane(a, kth, axis,
                      [&](const double* in, double* out, std::size_t n, std::size_t inner,
                          const std::vector<std::size_t>& ks) {
                          v.resize(n);
                          for (std::size_t j = 0; j < n; ++j) v[j] = in[j * inner];
                          partition_lane(v, ks, tmp, rebuilt);
                          for (std::size_t j = 0; j < n; ++j) out[j * inner] = v[j];
                      });
    return r;
}

// A 0-d input is one lane of one element: position 0.
NdArray argpartition(const NdArray& a, const IntList& kth, Opt<std::int64_t> axis) {
    NdArray r;
    if (a.data.ndim() == 0) {
        r.data = Float64Array::scalar(0.0);
        return r;
    }
    std::vector<Pair> p;
    r.data = per_lane(a, kth, axis,
                      [&](const double* in, double* out, std::size_t n, std::size_t inner,
                          const std::vector<std::size_t>& ks) {
                          p.resize(n);
                          for (std::size_t j = 0; j < n; ++j) p[j] = Pair{in[j * inner], j};
                          argpartition_lane(p, ks);
                          for (std::size_t j = 0; j < n; ++j) out[j * inner] = static_cast<double>(p[j].position);
                      });
    return r;
}

}  // namespace tessary::sorting
