// The shape argument shared by the functions that take a shape, and the
// size limit of new arrays.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <span>

#include "core/array.hpp"

namespace tessary {

// A Python int, a tuple of ints or a list of ints. A top-level value that is
// none of these (or a negative or too large int) raises TypeError "Shape must
// be a tuple or integer"; a failing item of a tuple or list raises the
// interpreter's own conversion error.
Shape parse_shape_arg(PyObject* obj);

// Element count of a new array of this shape. A count of 2^60 or more (a
// buffer of 2^63 bytes or more) or a product that overflows is refused with
// ShapeError/Overflow; smaller impossible sizes fail in the allocator with
// MemoryError.
std::size_t new_array_count(std::span<const std::size_t> shape);

// A new real row-major array of `shape`, every element `value` bit for bit.
NdArray filled_array(Shape shape, double value);

}  // namespace tessary
