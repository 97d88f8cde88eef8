#include "manipulation/transpose.hpp"

namespace tessary {

NdArray transpose_copy(const NdArray& a) {
    NdArray r;
    if (a.data.ndim() < 2) return a.clone();
    r.data = Float64Array::copy_of(a.data.reversed_axes());
    if (a.imag) r.imag = Float64Array::copy_of(a.imag->reversed_axes());
    return r;
}

}  // namespace tessary
