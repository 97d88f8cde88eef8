// The sorting group and the sort methods of ndarray.
#include "module.hpp"
#include "object/functions.hpp"
#include "sorting/sorting.hpp"

namespace tessary {

void register_sorting_functions(PyObject* module) {
    static PyMethodDef rows[] = {
        def<"sort(a, axis=...)",
            "Every lane along axis (default the last) in ascending order; equal values keep their order and "
            "NaNs come last.",
            sorting::sort>(),
        def<"argsort(a, axis=...)",
            "The positions within each lane along axis that put the lane in ascending order; ties in position "
            "order, NaNs last.",
            sorting::argsort>(),
    };
    add_functions(module, rows);
}

std::span<const PyMethodDef> sorting_methods() {
    static const PyMethodDef table[] = {
        method<"ndarray", "sort($self, axis=...)", "A sorted copy along axis (default the last).", sorting::sort>(),
        method<"ndarray", "argsort($self, axis=...)", "The sorting positions along axis (default the last).",
               sorting::argsort>(),
    };
    return table;
}

}  // namespace tessary
