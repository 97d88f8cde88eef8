// Registration of the comparison and logic functions as one ordered block:
// the six comparisons, then the logic functions.
#include "elementwise/comparison.hpp"
#include "elementwise/logic.hpp"
#include "module.hpp"

namespace tessary {

// Nineteen rows: the six comparisons, then thirteen logic functions. Each row binds a Python
// signature text to its C++ body.
void register_compare_logic_functions(PyObject* module) {
    // Static storage keeps the rows alive after this call returns, since CPython keeps pointers to
    // the PyMethodDef entries it builds functions from.
    static PyMethodDef rows[] = {
        def<"greater(x1, x2)", "", compare_greater>(),
        def<"less(x1, x2)", "", compare_less>(),
        def<"equal(x1, x2)", "", compare_equal>(),
        def<"not_equal(x1, x2)", "", compare_not_equal>(),
        def<"greater_equal(x1, x2)", "", compare_greater_equal>(),
        def<"less_equal(x1, x2)", "", compare_less_equal>(),
        def<"logical_and(x1, x2)", "", logic::logical_and>(),
        def<"logical_or(x1, x2)", "", logic::logical_or>(),
        def<"logical_xor(x1, x2)", "", logic::logical_xor>(),
        def<"isclose(a, b, rtol=1e-05, atol=1e-08)", "", logic::isclose>(),
        def<"allclose(a, b, rtol, atol)", "", logic::allclose>(),
        def<"array_equal(a, b)", "", logic::array_equal>(),
        def<"all(a)", "", logic::all>(),
        def<"any(a)", "", logic::any>(),
        def<"isnan(x)", "", logic::is_nan>(),
        def<"isinf(x)", "", logic::is_inf>(),
        def<"isfinite(x)", "", logic::is_finite>(),
        def<"maximum(x1, x2)", "", logic::maximum>(),
        def<"minimum(x1, x2)", "", logic::minimum>(),
    };
    // The functions are added in row order. The comparison rows follow their own listing order,
    // not the numbering of CompareKind.
    add_functions(module, rows);
}

}  // namespace tessary
