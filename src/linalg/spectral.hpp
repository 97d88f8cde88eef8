// Eigenvalue and singular value arithmetic of 2x2 and 3x3 matrices: the
// characteristic cubic with its trigonometric roots, and the forms without
// cancellation that take over where two values nearly coincide.
//
// The forms of the second kind expect finite matrices prescaled so that the
// largest entry lies in [1, 2); their results are within a few units in the
// last place of that scale.
#pragma once

#include <cstddef>

#include "linalg/small.hpp"

namespace tessary::linalg {

// ---- 3-vectors ---------------------------------------------------------------

inline double length(const double* x, std::size_t n) {
    double s = x[0] * x[0] + x[1] * x[1];
    if (n == 3) s = s + x[2] * x[2];
    return std::sqrt(s);
}

inline void cross(const double* x, const double* y, double* out) {
    out[0] = x[1] * y[2] - x[2] * y[1];
    out[1] = x[2] * y[0] - x[0] * y[2];
    out[2] = x[0] * y[1] - x[1] * y[0];
}

using Vec3 = double[3];

// x divided by its length, after an exact power-of-two scaling that keeps the
// squares of tiny or huge components (subnormal ones included) in range, so
// the result has unit length to rounding whatever x's scale; false, with x
// untouched, when x is zero.
bool make_unit(double* x, std::size_t n);

// The rows of A − λI and, in the closed form's order of candidates, their
// cross products r0 × r1, r0 × r2 and r1 × r2: each is orthogonal to two
// rows, so a null vector when A − λI is singular of rank two.
struct RowProducts {
    Vec3 rows[3];
    Vec3 cand[3];
};
// The rows whose cross product is each candidate, in that order.
inline constexpr std::size_t kCandidateRows[3][2] = {{0, 1}, {0, 2}, {1, 2}};
RowProducts row_products(const Sq<double>& m, double lam);

// A unit null vector of a matrix of rank at most one with these rows: across
// the longest row, and across `previous` too when that is given; the
// coordinate axis `column` when every row is (nearly) zero.
void null_vector(const Vec3 (&rows)[3], std::size_t column, const double* previous, double* out);

// ---- the characteristic cubic --------------------------------------------------

// λ³ − t·λ² + c1·λ − det of a 3x3 matrix as its depressed cubic x³ + p·x + q
// (λ = x + t/3), in the closed form's order of evaluation.
struct Cubic {
    double t, p, q;
};
Cubic characteristic(const Sq<double>& m);

// The closed form's test for roots that are not all real; its tolerance is
// absolute.
bool has_complex_roots(const Cubic& c);

// The trigonometric roots as the formulas give them, NaN included; p = 0
// (a multiple of the identity), where they would divide by zero, gives the
// triple root t/3.
void cubic_roots(const Cubic& c, double (&w)[3]);

// ---- real or complex -------------------------------------------------------------

// Whether the finite 2x2 [[a, b], [c, d]] has real eigenvalues: the sign of
// its discriminant (a − d)² + 4·b·c, decided exactly at any scale.
bool real_eigenvalues2(double a, double b, double c, double d);

// Whether the finite 3x3 matrix, prescaled so that its largest entry lies
// in [1, 2), has a complex pair: the cubic's discriminant in double-double
// arithmetic, positive beyond a bound on its own rounding. A matrix whose
// eigenvalues are exactly real (symmetric, a Jordan form) never passes; a
// pair whose imaginary part exceeds about 1e-8 of the largest entry always
// does, however close the three eigenvalues lie.
bool complex_pair3(const Sq<double>& m);

// Moves each eigenvalue of a finite 3x3 matrix that the cubic's test
// accepted (w, descending, from the deflation of eigen3) to the root of the
// characteristic polynomial in double-double arithmetic that matches it,
// unless it already lies within that arithmetic's reach of the exact root.
// Then a simple root is within a unit or two in its last place, a double
// root within about 2^-50 and a triple one within about 2^-32 of the scale
// (of the matrix less the mean of its diagonal, for roots close together),
// however far the deflation strayed. A pair of roots that are complex
// beyond doubt (only below the cubic test's resolution) gives its real
// part twice.
void refine_eigenvalues(const Sq<double>& m, double (&w)[3]);

// ---- orientation -------------------------------------------------------------

// Turns the unit eigenvector v (n components) of the finite matrix m for its
// eigenvalue λ to the side of the closed form's candidate at λ: (b, λ − a),
// or (λ − d, c) when both entries of that are at most 1e-12, for order 2;
// the first of the rows' cross products longer than 1e-12 (else the last)
// for order 3. Where their inner product is lost in the candidate's own
// rounding (nearly equal eigenvalues), the largest component is made
// positive instead.
void orient_eigenvector(const Sq<double>& m, double lam, double* v);

// ---- forms without cancellation --------------------------------------------------

// Eigenpairs of a 2x2 matrix: vec[k] is the unit vector of w[k], w[0] >= w[1].
struct Pairs2 {
    double w[2];
    double vec[2][2];
};

// [[a, b], [b, d]]: the eigenvalues without a discriminant that cancels, and
// orthogonal unit vectors, also where b or a − d is subnormal. A diagonal
// matrix gives its diagonal and the coordinate axes (up to sign).
Pairs2 symmetric_eigen2(double a, double b, double d);

// (a − d)² + 4·b·c, the discriminant of [[a, b], [c, d]], to the accuracy of
// double-double arithmetic: its sign is right even when the two terms cancel.
double discriminant2(double a, double b, double c, double d);

// A unit eigenvector of [[a, b], [c, d]] for its eigenvalue λ (the
// coordinate axis `k` when A = λI).
void eigenvector2(double a, double b, double c, double d, double lam, std::size_t k, double* out);

// A finite diagonal matrix of order 2 or 3 is its own decomposition: the
// diagonal in descending order (ties in index order) and the coordinate
// axes. False for any other.
bool diagonal_eigen(const Sq<double>& m, double (&w)[3], double (&v)[3][3]);

// Eigenvalues (descending) and unit eigenvectors (columns of *v, unless v
// is null) of a finite 3x3 matrix that the cubic's test accepted. A
// symmetric matrix gets orthonormal vectors; a diagonal one its diagonal
// and the axes. The eigenvalues are the same bits with or without v.
void eigen3(const Sq<double>& m, double (&w)[3], double (*v)[3][3]);

// Singular values (σ[0] >= σ[1]) and vectors: u[k] and v[k] are the left and
// right vectors of σ[k], with A = Σ σ[k]·u[k]·v[k]ᵀ.
struct Svd2 {
    double sigma[2];
    double u[2][2];
    double v[2][2];
};

// The singular value decomposition of a finite 2x2 matrix by two rotations.
// Each pair of vectors is oriented like the Gram form's (g01, μ − g00): the
// first component of v[k] takes the sign of g01 (the columns' inner
// product), or the larger component is positive when either is zero.
Svd2 rotation_svd2(const Sq<double>& m, double g01);

}  // namespace tessary::linalg
