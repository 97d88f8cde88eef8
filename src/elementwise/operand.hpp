// The real roads of a two-operand slot of ndarray: the other operand is a
// number (anything the float conversion takes) or another array; both
// roads run their kernel without the interpreter lock, the array road under
// a shared borrow of the other object. Anything else is refused.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "binding/borrow.hpp"
#include "binding/gil.hpp"
#include "binding/number.hpp"
#include "core/array.hpp"
#include "core/errors.hpp"
#include "object/ndarray.hpp"

namespace tessary {

// on_number(double s) and on_array(const View& other) return the result.
template <class OnNumber, class OnArray>
Float64Array real_operand_road(PyObject* other, OnNumber&& on_number, OnArray&& on_array) {
    double s;
    // A number first: an object that converts to float counts as one even
    // when it is also an array.
    if (try_float_from_object(other, s)) {
        const ReleaseGil unlocked;
        return on_number(s);
    }
    if (!is_ndarray(other)) throw_type_error("Unsupported operand type");
    const SharedBorrow borrow(as_ndarray(other)->borrow_flag);
    const ReleaseGil unlocked;
    return on_array(as_ndarray(other)->value.data);
}

}  // namespace tessary
