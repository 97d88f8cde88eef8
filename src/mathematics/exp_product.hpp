// The exponential at its edges, as a product rounded once: e^x * m * 2^e.
// Where e^x alone would overflow or land among the subnormals, a product
// with a small factor (or half of it, for sinh and cosh) can still be an
// ordinary double, and rounding e^x first and the product afterwards costs
// up to a unit in the last place more than the product's own rounding.
//
// Built once with the baseline instruction set and shared by every vector
// width and by the complex element functions, so a repaired value has the
// same bits wherever it is computed.
#pragma once

namespace tessary::vm {

// e^x * m * 2^e (e a small adjustment, such as -1 for sinh and cosh), within
// about 0.51 units in the last place of the exact product, subnormal results
// included. The result is infinite exactly where the rounded product exceeds
// the largest double. Infinite, zero and NaN operands give the product's IEEE
// values (e^x is +0 at x = -inf).
double exp_product(double x, double m, int e) noexcept;

// sinh x and cosh x where e^|x| overflows or nearly does (|x| > 709): both
// are e^|x| / 2 there to far below the last place (e^-|x| < 2^-1022).
double sinh_large(double x) noexcept;
double cosh_large(double x) noexcept;

}  // namespace tessary::vm
