// The sorting group and the sort methods of ndarray.
#include "module.hpp"
#include "object/functions.hpp"
#include "sorting/sorting.hpp"

namespace tessary {

// Adds the module-level functions; sort and argsort appear again in sorting_methods, bound to the
// same bodies with the array as $self.
void register_sorting_functions(PyObject* module) {
    // Static, since a PyMethodDef must outlive every function object built from it; each row joins
    // a text signature, a docstring (empty for the last three) and the body it calls.
    static PyMethodDef rows[] = {
        def<"sort(a, axis=...)",
            "Every lane along axis (default the last) in ascending order; equal values keep their order and "
            "NaNs come last.",
            sorting::sort>(),
        def<"argsort(a, axis=...)",
            "The positions within each lane along axis that put the lane in ascending order; ties in position "
            "order, NaNs last.",
            sorting::argsort>(),
        def<"partition(a, kth, axis=...)",
            "Each lane along axis regrouped, kth position by kth position, into the values below the one a full "
            "sort puts there, the values equal to it and the rest.",
            sorting::partition>(),
        def<"argpartition(a, kth, axis=...)",
            "The positions within each lane along axis in the order a quickselect for each kth position leaves "
            "them.",
            sorting::argpartition>(),
        def<"lexsort(keys)",
            "The positions 0 .. n-1 ordered by the last key, ties broken by the keys before it, remaining ties "
            "in position order.",
            sorting::lexsort>(),
        def<"sort_complex(a, axis=...)", "", sorting::sort_complex>(),
        def<"searchsorted(a, v, side=\"left\")", "", sorting::searchsorted>(),
        def<"searchsorted_axis(a, v, side=\"left\", axis=None)", "", sorting::searchsorted_axis>(),
    };
    add_functions(module, rows);
}

// Only returns the ndarray method rows; adding them to the type is left to the caller.
std::span<const PyMethodDef> sorting_methods() {
    static const PyMethodDef table[] = {
        method<"ndarray", "sort($self, axis=...)", "A sorted copy along axis (default the last).", sorting::sort>(),
        method<"ndarray", "argsort($self, axis=...)", "The sorting positions along axis (default the last).",
               sorting::argsort>(),
    };
    // The span refers to the static table, so it stays valid after the return.
    return table;
}

}  // namespace tessary
