// The set-operation group: set operations, membership and unique values.
#include "module.hpp"
#include "setops/setops.hpp"

namespace tessary {

// Registers nine set functions on the module: the unique variants, the four set operations of two
// arrays, and isin. Each row's string gives the Python-visible signature with its defaults; each
// docstring is empty.
void register_setops_functions(PyObject* module) {
    // Static, so the rows outlive this call; function objects built from PyMethodDef entries keep
    // pointers to them.
    static PyMethodDef rows[] = {
        def<"unique(a)", "", setops::unique>(),
        def<"unique_full(a, return_index=False, return_inverse=False, return_counts=False)", "",
            setops::unique_full>(),
        def<"unique_axis(a, axis, return_index=False, return_inverse=False, return_counts=False, sorted=True)", "",
            setops::unique_axis>(),
        def<"unique_all_rs(x)", "", setops::unique_all_rs>(),
        def<"intersect1d(ar1, ar2)", "", setops::intersect1d>(),
        def<"union1d(ar1, ar2)", "", setops::union1d>(),
        def<"setdiff1d(ar1, ar2)", "", setops::setdiff1d>(),
        def<"setxor1d(ar1, ar2)", "", setops::setxor1d>(),
        def<"isin(element, test, invert=False)", "", setops::isin>(),
    };
    add_functions(module, rows);
}

}  // namespace tessary
