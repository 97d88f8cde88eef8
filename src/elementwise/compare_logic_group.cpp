// Registration of the comparison and logic functions as one ordered block:
// the six comparisons, then the logic functions.
#include "elementwise/comparison.hpp"
#include "module.hpp"

namespace tessary {

void register_compare_logic_functions(PyObject* module) {
    static PyMethodDef rows[] = {
        def<"greater(x1, x2)", "", compare_greater>(),
        def<"less(x1, x2)", "", compare_less>(),
        def<"equal(x1, x2)", "", compare_equal>(),
        def<"not_equal(x1, x2)", "", compare_not_equal>(),
        def<"greater_equal(x1, x2)", "", compare_greater_equal>(),
        def<"less_equal(x1, x2)", "", compare_less_equal>(),
        // ---- logic rows (bodies in elementwise/logic.hpp) go here, in order:
        // logical_and, logical_or, logical_xor, isclose, allclose,
        // array_equal, all, any, isnan, isinf, isfinite, maximum, minimum.
    };
    add_functions(module, rows);
}

}  // namespace tessary
