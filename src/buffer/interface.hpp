// Arrays as raw bytes and back: the array-interface dictionary, typed
// decoding of bytes, and the shape tuple of the shape property.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <span>
#include <string_view>

#include "core/array.hpp"

namespace tessary {

// A new tuple of Python ints, one per axis; () for a 0-d shape.
PyObject* shape_to_pytuple(std::span<const std::size_t> shape);

// The version-3 interface dictionary ("shape", "typestr", "data",
// "version", in that order) of the real part, its elements converted to
// the item type of `typestr`.
PyObject* build_array_interface(const View& data, std::string_view typestr);

// The body of ndarray.__array_interface__: the dictionary for "<f8".
PyObject* array_interface_property(const NdArray& a);

}  // namespace tessary
