// The six comparison operators of ndarray. `self` is always the left operand
// of the rule (the interpreter swaps the operator when it calls reflected).
// Element work runs without the interpreter lock; the shared borrows keep
// both operands unchanged meanwhile.
#include "elementwise/richcompare.hpp"

#include "binding/borrow.hpp"
#include "binding/errors.hpp"
#include "elementwise/comparison.hpp"
#include "elementwise/operand.hpp"
#include "object/ndarray.hpp"

namespace tessary {

static_assert(static_cast<int>(CompareKind::Less) == Py_LT && static_cast<int>(CompareKind::LessEqual) == Py_LE &&
                  static_cast<int>(CompareKind::Equal) == Py_EQ && static_cast<int>(CompareKind::NotEqual) == Py_NE &&
                  static_cast<int>(CompareKind::Greater) == Py_GT &&
                  static_cast<int>(CompareKind::GreaterEqual) == Py_GE,
              "Comparison kinds are numbered as the interpreter's comparison codes.");

PyObject* ndarray_richcompare(PyObject* self, PyObject* other, int op) noexcept {
    try {
        check_invariant(op >= Py_LT && op <= Py_GE, "invalid compareop");
        const auto kind = static_cast<CompareKind>(op);
        const SharedBorrow self_borrow(as_ndarray(self)->borrow_flag);
        const View& x1 = as_ndarray(self)->value.data;
        NdArray result;
        result.data = real_operand_road(
            other, [&](double s) { return compare_with_number(kind, x1, s); },
            [&](const View& x2) { return compare_arrays(kind, x1, x2); });
        return wrap_ndarray(std::move(result));
    } catch (...) {
        set_python_error_from_current();
        return nullptr;
    }
}

}  // namespace tessary
