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

namespace tessary {
namespace sorting {

// A sequence of ints (kth).
struct IntList {
    std::vector<std::int64_t> values;
};

// A sequence of arrays (lexsort keys), each copied while it is borrowed.
struct ArrayList {
    std::vector<NdArray> arrays;
};

}  // namespace sorting

template <>
struct Arg<const sorting::IntList&> {
    sorting::IntList v;
    explicit Arg(PyObject* o);
    const sorting::IntList& get() const { return v; }
};

template <>
struct Arg<const sorting::ArrayList&> {
    sorting::ArrayList v;
    explicit Arg(PyObject* o);
    const sorting::ArrayList& get() const { return v; }
};

namespace sorting {

NdArray sort(const NdArray& a, Opt<std::int64_t> axis);
NdArray argsort(const NdArray& a, Opt<std::int64_t> axis);
NdArray partition(const NdArray& a, const IntList& kth, Opt<std::int64_t> axis);
NdArray argpartition(const NdArray& a, const IntList& kth, Opt<std::int64_t> axis);
NdArray lexsort(const ArrayList& keys);
NdArray sort_complex(const NdArray& a, Opt<std::int64_t> axis);
std::uint64_t searchsorted(const NdArray& a, double v, Opt<std::string_view> side);
NdArray searchsorted_axis(const NdArray& a, PyObject* v, Opt<std::string_view> side,
                          std::optional<std::int64_t> axis);

}  // namespace sorting
}  // namespace tessary
