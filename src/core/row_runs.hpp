// Early-stopping walks in logical row-major order, for the whole-array tests
// that answer as soon as one element decides: a view stored row-major is one
// flat run, any other is walked line by line along its last axis.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/array.hpp"

namespace tessary {

// The elements of a view as successive runs: `len` elements from `ptr`,
// `step` apart. `len` is 0 once the view is exhausted. The view must outlive
// the cursor.
class RowRuns {
public:
    double* ptr = nullptr;
    std::int64_t step = 1;
    std::size_t len = 0;

    explicit RowRuns(const View& v) : v_(v), idx_(v.ndim() > 0 ? v.ndim() - 1 : 0, 0) {
        const std::size_t n = v.size();
        if (n == 0) return;
        ptr = row_ = v.ptr;
        if (v.ndim() == 0 || v.is_c_contiguous()) {
            len = n;
            lines_ = false;
            return;
        }
        step = v.strides[v.ndim() - 1];
        len = v.dim[v.ndim() - 1];
    }

    // Consumes k <= len elements of the current run, moving on to the next
    // run when this one is used up.
    void advance(std::size_t k) {
        ptr += static_cast<std::int64_t>(k) * step;
        len -= k;
        if (len == 0 && lines_) next_line();
    }

private:
    void next_line() {
        // Odometer over every axis but the last.
        for (std::size_t a = idx_.size(); a-- > 0;) {
            if (++idx_[a] < v_.dim[a]) {
                row_ += v_.strides[a];
                ptr = row_;
                len = v_.dim[v_.ndim() - 1];
                return;
            }
            row_ -= static_cast<std::int64_t>(v_.dim[a] - 1) * v_.strides[a];
            idx_[a] = 0;
        }
    }

    const View& v_;
    SmallVec<std::size_t> idx_;
    double* row_ = nullptr;
    bool lines_ = true;
};

// True when pred holds for every element; stops at the first that fails.
template <class Pred>
bool all_elements(const View& v, Pred&& pred) {
    for (RowRuns r(v); r.len != 0; r.advance(r.len))
        for (std::size_t i = 0; i < r.len; ++i)
            if (!pred(r.ptr[static_cast<std::int64_t>(i) * r.step])) return false;
    return true;
}

// True when pred holds for every pair of the k-th elements of `a` and `b`,
// each in its own row-major order, so the shapes may differ; the element
// counts must be equal. Stops at the first pair that fails.
template <class Pred>
bool all_pairs(const View& a, const View& b, Pred&& pred) {
    RowRuns ra(a), rb(b);
    while (ra.len != 0) {
        const std::size_t k = std::min(ra.len, rb.len);
        for (std::size_t i = 0; i < k; ++i) {
            const auto j = static_cast<std::int64_t>(i);
            if (!pred(ra.ptr[j * ra.step], rb.ptr[j * rb.step])) return false;
        }
        ra.advance(k);
        rb.advance(k);
    }
    return true;
}

}  // namespace tessary
