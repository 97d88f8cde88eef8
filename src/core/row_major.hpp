// The elements of a view in row-major order behind one pointer, for code that
// hands them on in one piece (a file write, a flat kernel).
#pragma once

#include <cstddef>

#include "core/alloc.hpp"
#include "core/array.hpp"

namespace tessary {

// The view's own storage when it is stored row-major, else a gathered copy
// held here. The copy is made in the constructor, so a failed allocation
// raises before the caller has started anything (created a file, say).
class RowMajorElements {
public:
    explicit RowMajorElements(const View& v) : data_(v.ptr), size_(v.size()) {
        if (v.size() != 0 && !v.is_c_contiguous()) {
            copy_.allocate(v.size());
            gather_c(v, copy_.data());
            data_ = copy_.data();
        }
    }
    const double* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    double operator[](std::size_t i) const noexcept { return data_[i]; }

private:
    Buffer copy_;
    const double* data_;
    std::size_t size_;
};

}  // namespace tessary
