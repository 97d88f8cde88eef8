// isin: every element tested against the distinct non-NaN values of a
// second array; -0.0 and +0.0 are one value, NaN is never found.
#include <algorithm>

#include "setops/setops.hpp"
#include "sorting/kernels.hpp"
#include "sorting/lanes.hpp"
#include "sorting/order.hpp"

namespace tessary::setops {
namespace {

using order::total_order_key;

// From this many distinct values on, a binary search over keys beats
// comparing against every value.
constexpr std::size_t kBinaryFrom = 17;

class TestSet {
public:
    explicit TestSet(const View& test) {
        const Buffer f = sorting::row_major_copy(test);
        keys_.reserve(f.size());
        for (std::size_t i = 0; i < f.size(); ++i) {
            const double x = f.data()[i];
            if (!order::is_nan(x)) keys_.push_back(total_order_key(order::fold_zero(x)));
        }
        // Without NaN and -0.0, equal keys are exactly equal values.
        sorting::vq_sort(keys_.data(), keys_.size());
        keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
        for (std::int64_t k : keys_) values_.push_back(order::from_total_order_key(k));
        binary_ = keys_.size() >= kBinaryFrom;
    }

    bool contains(double x) const {
        if (order::is_nan(x)) return false;
        x = order::fold_zero(x);
        if (!binary_) {
            for (double v : values_)
                if (v == x) return true;
            return false;
        }
        return find_key(total_order_key(x));
    }

private:
    // base moves to the last key not greater than k.
    bool find_key(std::int64_t k) const {
        const std::int64_t* keys = keys_.data();
        std::size_t base = 0, size = keys_.size();
        while (size > 1) {
            const std::size_t half = size / 2;
            // Both places the next step may read, fetched while this one
            // waits for memory: a large set misses the cache on most steps.
            __builtin_prefetch(keys + base + half / 2);
            __builtin_prefetch(keys + base + half + half / 2);
            base = keys[base + half] <= k ? base + half : base;
            size -= half;
        }
        return keys[base] == k;
    }

    std::vector<std::int64_t> keys_;
    std::vector<double> values_;
    bool binary_ = false;
};

}  // namespace

NdArray isin(const NdArray& element, const NdArray& test, Opt<bool> invert_arg) {
    const TestSet set(test.data);
    const bool invert = invert_arg.value.value_or(false);
    auto answer = [&](double x) { return set.contains(x) != invert ? 1.0 : 0.0; };
    const View& e = element.data;
    NdArray r;
    double* low;
    if (e.is_block(&low)) {
        // The result takes the element array's layout and is filled by
        // walking its block in memory order.
        r.data = Float64Array::uninit_strided(e.dim, e.strides);
        double* out = r.data.buffer.data();
        const std::size_t n = e.size();
        for (std::size_t i = 0; i < n; ++i) out[i] = answer(low[i]);
        return r;
    }
    r.data = Float64Array::uninit(e.dim);
    double* out = r.data.ptr;
    for_each_element(e, [&](double x) { *out++ = answer(x); });
    return r;
}

}  // namespace tessary::setops
