// Bodies of the searching functions.
#pragma once

#include <cstdint>
#include <span>

#include "binding/function.hpp"

namespace tessary::indexing {

PyObject* nonzero(const NdArray& a);
PyObject* nonzero_arrs(const NdArray& a);
NdArray argwhere(const NdArray& a);
NdArray flatnonzero(const NdArray& a);
std::uint64_t count_nonzero(const NdArray& a);
PyObject* where(const NdArray& condition, const NdArray* x, const NdArray* y);
NdArray extract(const NdArray& condition, const NdArray& a);
double getitem_scalar(const NdArray& a, std::span<const std::int64_t> indices);

// Rows in registration order. The searching group is search_functions then
// positional_functions; tuple_getitem closes the buffer group; the module's
// late run is multikey_functions then late_functions.
std::span<PyMethodDef> search_functions();
std::span<PyMethodDef> positional_functions();
std::span<PyMethodDef> tuple_getitem_functions();
std::span<PyMethodDef> multikey_functions();
std::span<PyMethodDef> late_functions();

}  // namespace tessary::indexing
