// add, subtract, multiply, divide, power and mod_.
#include "elementwise/binary.hpp"
#include "elementwise/complex.hpp"
#include "elementwise/rules.hpp"
#include "module.hpp"

namespace tessary {

void throw_incompatible_shapes(const Shape& a, const Shape& b) {
    throw_value_error("Incompatible shapes for broadcasting: " + shape_text(a) + " and " + shape_text(b));
}

namespace {

// Functions with a complex path hand over as soon as either operand has an
// imaginary part, even one of zeros.
template <class Rule, ArithOp Op>
NdArray arithmetic(const NdArray& x1, const NdArray& x2) {
    if (x1.imag || x2.imag) return complex_binary_op(x1, x2, Op);
    return real_binary<Rule>(x1, x2);
}

}  // namespace

void register_arithmetic_functions(PyObject* module) {
    static PyMethodDef rows[] = {
        def<"add(x1, x2)", "", arithmetic<rules::Add, ArithOp::Add>>(),
        def<"subtract(x1, x2)", "", arithmetic<rules::Subtract, ArithOp::Subtract>>(),
        def<"multiply(x1, x2)", "", arithmetic<rules::Multiply, ArithOp::Multiply>>(),
        def<"divide(x1, x2)", "", arithmetic<rules::Divide, ArithOp::Divide>>(),
        // power and mod_ read the real parts only.
        def<"power(x1, x2)", "", real_binary<rules::Power>>(),
        def<"mod_(x1, x2)", "", real_binary<rules::Mod>>(),
    };
    add_functions(module, rows);
}

}  // namespace tessary
