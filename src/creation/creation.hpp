// Bodies of the creation functions.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "binding/function.hpp"
#include "core/array.hpp"

namespace tessary {

// The shape-taking creators receive the raw Python shape object and parse it themselves.
NdArray zeros(PyObject* shape);
NdArray ones(PyObject* shape);
NdArray full(PyObject* shape, double fill_value);
NdArray empty(PyObject* shape);
// The _like forms read only the argument's shape, so their result is always real.
NdArray zeros_like(const NdArray& a);
NdArray ones_like(const NdArray& a);
NdArray empty_like(const NdArray& a);
NdArray full_like(const NdArray& a, double fill_value);
// m defaults to n. k selects the diagonal, positive above the main one and negative below it.
NdArray eye(std::uint64_t n, std::optional<std::uint64_t> m, Opt<std::int32_t> k);

// An Opt argument that is not passed falls back to a default: step 1.0, num 50, endpoint true.
NdArray arange(double start, double stop, Opt<double> step);
NdArray linspace(double start, double stop, Opt<std::uint64_t> num, Opt<bool> endpoint);
NdArray logspace(double start, double stop, std::uint64_t num, double base);
NdArray geomspace(double start, double stop, std::uint64_t num);
// num values from start towards stop (reaching it when endpoint is set).
NdArray linspace_values(std::uint64_t num, bool endpoint, double start, double stop);

// Returns a new tuple of arrays. Only "ij" selects matrix indexing.
PyObject* meshgrid(VarArgs args, Opt<std::string_view> indexing);

}  // namespace tessary
