// Bodies of the shape-manipulation functions and methods, and the argument
// forms they share.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "binding/function.hpp"
#include "core/array.hpp"

namespace tessary {
namespace manip {

// A Python list (or list subclass), checked by the binding so a wrong type
// carries the parameter's note; its items are read by the body.
struct PyListArg {
    PyObject* list;
};

// A sequence (not a str) of ndarray objects, each held under a shared borrow
// for the whole call.
struct ArraySeq {
    std::span<const NdArray* const> arrays;
};

}  // namespace manip

template <>
struct Arg<manip::PyListArg> {
    manip::PyListArg v;
    explicit Arg(PyObject* o) : v{o} {
        if (!PyList_Check(o)) throw_not_instance(o, "list");
    }
    manip::PyListArg get() const { return v; }
};

template <>
struct Arg<manip::ArraySeq> {
    std::vector<const NdArray*> arrays;
    // Own references to the items: converting a later argument may run
    // Python code that empties the sequence, which must not free an array
    // (and its borrow flag) that this call still reads. Declared before the
    // borrows, so the borrows are given back before the items are released.
    std::vector<PyRef> items;
    std::vector<SharedBorrow> borrows;
    explicit Arg(PyObject* o);
    manip::ArraySeq get() const { return {arrays}; }
};

}  // namespace tessary

// The area's own names live in a namespace of their own, so that helpers
// with common names (flatten, diag, normalise_axis, ...) never meet those of
// another area at link time.
namespace tessary::manip {

// The items of a list of arrays, type-checked and borrowed in list order.
// Wrong items are reported without a parameter note.
struct Members {
    std::vector<const NdArray*> arrays;
    std::vector<SharedBorrow> borrows;
    explicit Members(PyObject* list);
    bool any_complex() const noexcept;
};

// Moves each value into a new ndarray object of a new Python list.
PyObject* ndarray_list(std::vector<NdArray>&& values);

// reshape.cpp
NdArray reshape(const NdArray& a, PyObject* shape);
NdArray flatten(const NdArray& a);
NdArray flatten_full(const NdArray& a, Opt<std::string_view> order);
NdArray squeeze(const NdArray& a);
NdArray expand_dims(const NdArray& a, std::int64_t axis);
NdArray broadcast_to(const NdArray& a, PyObject* shape);
NdArray resize_rs(const NdArray& a, std::span<const std::uint64_t> new_shape);
void ndarray_resize(PyObject* self, PyObject* new_shape);
NdArray ndarray_repeat(const NdArray& self, std::uint64_t repeats, std::optional<std::int64_t> axis);
NdArray atleast_1d(const NdArray& a);
NdArray atleast_2d(const NdArray& a);
NdArray atleast_3d(const NdArray& a);

// transpose.cpp
NdArray transpose(const NdArray& a);
NdArray transpose_axes(const NdArray& a, std::optional<std::span<const std::int64_t>> axes);
NdArray moveaxis(const NdArray& a, std::span<const std::int64_t> source, std::span<const std::int64_t> destination);
NdArray swapaxes(const NdArray& a, std::uint64_t axis1, std::uint64_t axis2);

// join.cpp
NdArray concatenate(PyObject* arrays, std::uint64_t axis);
NdArray stack(PyObject* arrays, std::uint64_t axis);
NdArray vstack(PyObject* arrays);
NdArray hstack(PyObject* arrays);
NdArray column_stack(PyObject* arrays);
PyObject* split_rs(const NdArray& a, PyObject* indices_or_sections, Opt<std::int64_t> axis);
NdArray tile(const NdArray& a, std::span<const std::uint64_t> reps);

// reorder.cpp
NdArray roll(const NdArray& a, std::int64_t shift, std::optional<std::int64_t> axis);
NdArray flip(const NdArray& a, std::optional<std::int64_t> axis);
NdArray rot90(const NdArray& a, Opt<std::int64_t> k, Opt<std::uint64_t> axis1, Opt<std::uint64_t> axis2);
NdArray delete_rs(const NdArray& a, std::span<const std::int64_t> indices, std::optional<std::int64_t> axis);
NdArray insert_rs(const NdArray& a, std::span<const std::int64_t> indices, std::span<const double> values,
                  std::optional<std::int64_t> axis);

// diagonal.cpp
NdArray diag(const NdArray& v, Opt<std::int64_t> k);
NdArray diagonal_ext(const NdArray& a, Opt<std::int64_t> offset, Opt<std::int64_t> axis1,
                     Opt<std::int64_t> axis2);
PyObject* tril_indices(std::uint64_t n, Opt<std::int64_t> k, std::optional<std::uint64_t> m);
PyObject* triu_indices(std::uint64_t n, Opt<std::int64_t> k, std::optional<std::uint64_t> m);

// gather.cpp
NdArray take_along_axis(const NdArray& arr, const NdArray& indices, std::int64_t axis);
void put_along_axis(NdArray& arr, const NdArray& indices, const NdArray& values, std::int64_t axis);
NdArray choose(const NdArray& a, PyListArg choices);
NdArray compress(const NdArray& condition, const NdArray& a, std::optional<std::int64_t> axis);

// writes.cpp
void place(NdArray& arr, const NdArray& mask, const NdArray& vals);
void putmask(NdArray& arr, const NdArray& mask, const NdArray& vals);
void fill_diagonal(NdArray& arr, const NdArray& vals, Opt<bool> wrap);
void copyto(NdArray& dst, const NdArray& src);
NdArray ravel_multi_index(ArraySeq multi_index, std::span<const std::uint64_t> dims, Opt<std::string_view> mode,
                          Opt<std::string_view> order);
PyObject* unravel_index(const NdArray& indices, std::span<const std::uint64_t> shape,
                        Opt<std::string_view> order);

}  // namespace tessary::manip
