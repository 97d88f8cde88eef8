// Bodies of the linalg submodule and of the ndarray diagonal methods.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <optional>

#include "binding/function.hpp"
#include "core/array.hpp"

namespace tessary::linalg {

// Products (the interpreter lock is released while they compute).
NdArray dot(const NdArray& a, const NdArray& b);
double vdot(const NdArray& a, const NdArray& b);
NdArray inner(const NdArray& a, const NdArray& b);
NdArray matmul(const NdArray& a, const NdArray& b);
// ord defaults to 2. With an axis, which counts from the end when negative, only orders 1, 2 and
// infinity are accepted. The interpreter lock is released while it computes.
NdArray norm(const NdArray& x, std::optional<double> ord, std::optional<std::int64_t> axis);

// Closed-form small-matrix routines.
NdArray inv(const NdArray& a);
double det(const NdArray& a);
NdArray solve(const NdArray& a, const NdArray& b);
NdArray solve_banded(std::uint64_t lower, std::uint64_t upper, const NdArray& ab, const NdArray& b);
NdArray matrix_power(const NdArray& a, std::int32_t n);
NdArray pinv(const NdArray& a);
// Takes only 2x2 and 3x3 matrices and throws for complex eigenvalues.
PyObject* eig(const NdArray& a);
// Takes the same path as eig, so the input is not assumed symmetric.
PyObject* eigh(const NdArray& a);
NdArray eigvals(const NdArray& a);
// Takes only 2x2 matrices. The singular values come back as a 2x2 diagonal matrix, the middle of
// three results.
PyObject* svd(const NdArray& a);
NdArray svdvals(const NdArray& a);
PyObject* qr(const NdArray& a);
// Reads only the diagonal and the lower triangle.
NdArray cholesky(const NdArray& a);

// Diagonals.
double trace(const NdArray& a);
NdArray diagonal(const NdArray& a);
NdArray ndarray_diagonal(const NdArray& self, Opt<std::int64_t> offset, Opt<std::uint64_t> axis1,
                         Opt<std::uint64_t> axis2);
double ndarray_trace(const NdArray& self, Opt<std::int64_t> offset, Opt<std::uint64_t> axis1,
                     Opt<std::uint64_t> axis2);

}  // namespace tessary::linalg
