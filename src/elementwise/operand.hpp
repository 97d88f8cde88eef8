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
    // The array first: an ndarray never converts to float (its float slot
    // refuses), and asking would build and drop an exception on every call.
    // The type cannot be subclassed, so the exact test is the whole test and
    // costs a number operand next to nothing.
    if (Py_IS_TYPE(other, g_ndarray_type)) {
        const SharedBorrow borrow(as_ndarray(other)->borrow_flag);
        const ReleaseGil unlocked;
        return on_array(as_ndarray(other)->value.data);
    }
    double s;
    if (!try_float_from_object(other, s)) throw_type_error("Unsupported operand type");
    const ReleaseGil unlocked;
    return on_number(s);
}

}  // namespace tessary
