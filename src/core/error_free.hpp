// Error-free transformations without fused multiply-add (the build forbids
// contraction, and the baseline processor may have none): a product or a
// sum and its rounding error, both exact. Shared by the complex maps, the
// exponential product and the eigenvalue arithmetic.
#pragma once

namespace tessary {

// p = a * b rounded and e = a * b - p exactly (Veltkamp splitting), as long
// as neither the product nor the split of an operand (a * 2^27) overflows,
// and the product's error is not below the subnormal grid.
inline void two_product(double a, double b, double& p, double& e) {
    p = a * b;
    const double ca = 134217729.0 * a, cb = 134217729.0 * b;
    const double ah = ca - (ca - a), al = a - ah;
    const double bh = cb - (cb - b), bl = b - bh;
    e = (((ah * bh - p) + ah * bl) + al * bh) + al * bl;
}

// s = a + b rounded and e = a + b - s exactly, whatever the magnitudes.
inline void two_sum(double a, double b, double& s, double& e) {
    s = a + b;
    const double bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}

}  // namespace tessary
