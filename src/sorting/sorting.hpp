// Bodies of the sorting functions: sort and argsort along an axis,
// partition, lexsort, the complex sort and the sorted searches.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "binding/function.hpp"
#include "core/array.hpp"

namespace tessary::sorting {

NdArray sort(const NdArray& a, Opt<std::int64_t> axis);
NdArray argsort(const NdArray& a, Opt<std::int64_t> axis);

}  // namespace tessary::sorting
