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
    explicit TestSet(const View& test) : keys_(test.size()) {
        std::size_t s = 0;
        for_each_element(test, [&](double x) {
            if (!order::is_nan(x)) keys_[s++] = total_order_key(order::fold_zero(x));
        });
        // Without NaN and -0.0, equal keys are exactly equal values.
        sorting::vq_sort(keys_.data(), s);
        size_ = static_cast<std::size_t>(std::unique(keys_.data(), keys_.data() + s) - keys_.data());
        binary_ = size_ >= kBinaryFrom;
        if (!binary_)
            for (std::size_t i = 0; i < size_; ++i) values_.push_back(order::from_total_order_key(keys_[i]));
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
        std::size_t base = 0, size = size_;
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

    sorting::Words<std::int64_t> keys_;
    std::size_t size_ = 0;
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
