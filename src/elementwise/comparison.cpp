// equal, not_equal, less, less_equal, greater and greater_equal, and the
// kernels of the comparison operators: the engine instantiated once per
// comparison rule. Real parts only: an imaginary part never takes part.
#include "elementwise/comparison.hpp"

#include "elementwise/binary.hpp"

namespace tessary {
namespace {

using Kernel = Float64Array (*)(const View&, const View&);

template <class Rule>
Float64Array kernel(const View& x1, const View& x2) {
    return broadcast_binary<Rule>(x1, x2);
}

// Indexed by CompareKind.
constexpr Kernel kKernels[] = {
    &kernel<rules::Less>,     &kernel<rules::LessEqual>, &kernel<rules::Equal>,
    &kernel<rules::NotEqual>, &kernel<rules::Greater>,   &kernel<rules::GreaterEqual>,
};

}  // namespace

Float64Array compare_arrays(CompareKind kind, const View& x1, const View& x2) {
    return kKernels[static_cast<unsigned>(kind)](x1, x2);
}

// The number is a 0-d right operand: the engine's scalar-right path (or, for
// a 0-d x, its same-shape path, which gives the same 0-d result).
Float64Array compare_with_number(CompareKind kind, const View& x, double s) {
    View number;
    number.ptr = &s;
    return kKernels[static_cast<unsigned>(kind)](x, number);
}

NdArray compare_equal(const NdArray& x1, const NdArray& x2) { return real_binary<rules::Equal>(x1, x2); }
NdArray compare_not_equal(const NdArray& x1, const NdArray& x2) { return real_binary<rules::NotEqual>(x1, x2); }
NdArray compare_less(const NdArray& x1, const NdArray& x2) { return real_binary<rules::Less>(x1, x2); }
NdArray compare_less_equal(const NdArray& x1, const NdArray& x2) { return real_binary<rules::LessEqual>(x1, x2); }
NdArray compare_greater(const NdArray& x1, const NdArray& x2) { return real_binary<rules::Greater>(x1, x2); }
NdArray compare_greater_equal(const NdArray& x1, const NdArray& x2) {
    return real_binary<rules::GreaterEqual>(x1, x2);
}

}  // namespace tessary
