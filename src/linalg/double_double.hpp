// Double-double values for the eigenvalue arithmetic: hi + lo with
// |lo| <= ulp(hi)/2, by the usual error-free steps.
//
// Each operation adds an error below 4·2^-106 of its operands' magnitudes
// (the sum of |x| and |y| for a sum, |x|·|y| for a product), as long as no
// product falls among the subnormals.
#pragma once

#include "core/error_free.hpp"

namespace tessary::linalg {

struct DD {
    double hi, lo;
};

// s + e as a double-double, for |s| >= |e| (Fast2Sum).
inline DD renormalised(double s, double e) {
    const double hi = s + e;
    return {hi, e - (hi - s)};
}

inline DD exact_sum(double a, double b) {
    DD r;
    two_sum(a, b, r.hi, r.lo);
    return r;
}

inline DD exact_product(double a, double b) {
    DD r;
    two_product(a, b, r.hi, r.lo);
    return r;
}

inline DD operator+(DD x, DD y) {
    double s, e;
    two_sum(x.hi, y.hi, s, e);
    return renormalised(s, e + (x.lo + y.lo));
}

inline DD operator-(DD x) { return {-x.hi, -x.lo}; }
inline DD operator-(DD x, DD y) { return x + (-y); }

inline DD operator*(DD x, DD y) {
    const DD p = exact_product(x.hi, y.hi);
    return renormalised(p.hi, p.lo + (x.hi * y.lo + x.lo * y.hi));
}

inline DD operator*(DD x, double y) { return x * DD{y, 0.0}; }

}  // namespace tessary::linalg
