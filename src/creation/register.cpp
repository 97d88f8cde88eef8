// The creation group: the first functions of the module.
#include "creation/creation.hpp"
#include "module.hpp"
#include "object/functions.hpp"

namespace tessary {

// Registers every entry of the table below on the module through add_functions.
void register_creation_functions(PyObject* module) {
    // The table is static because CPython function objects built from a PyMethodDef keep pointing
    // into it, so it must outlive this call. Each entry pairs a signature string and a docstring
    // with the C++ body that def wraps.
    static PyMethodDef rows[] = {
        def<"array(data)", "Build an array from a number, a complex number, nested lists and tuples, or any "
                           "object with a tolist() method.",
            array_from_data>(),
        def<"build_array(data)", "Build a real array from nested bools, ints and floats; returns (array, kind) "
                                 "with kind 0 for float data, 2 for boolean data and 1 otherwise.",
            build_array>(),
        def<"zeros(shape)", "A new array of the given shape (an int, or a tuple or list of ints) filled with 0.0.",
            zeros>(),
        def<"ones(shape)", "A new array of the given shape filled with 1.0.", ones>(),
        def<"eye(n, m=None, k=0)",
            "An n x m matrix (m defaults to n) with ones on diagonal k (above the main one for k > 0, below it "
            "for k < 0) and zeros elsewhere.",
            eye>(),
        def<"arange(start, stop, step=1.0)",
            "Values start + i * step for i = 0, 1, ... while they lie before stop.", arange>(),
        def<"linspace(start, stop, num=50, endpoint=True)",
            "num evenly spaced values from start to stop (stop itself excluded when endpoint is False).",
            linspace>(),
        def<"full(shape, fill_value)", "A new array of the given shape with every element fill_value.", full>(),
        def<"empty(shape)", "A new array of the given shape; its elements are 0.0.", empty>(),
        def<"zeros_like(a)", "A new real array of the shape of a filled with 0.0.", zeros_like>(),
        def<"ones_like(a)", "A new real array of the shape of a filled with 1.0.", ones_like>(),
        def<"empty_like(a)", "A new real array of the shape of a; its elements are 0.0.", empty_like>(),
        def<"full_like(a, fill_value)", "A new real array of the shape of a with every element fill_value.",
            full_like>(),
        def<"logspace(start, stop, num, base)",
            "base raised to num evenly spaced exponents from start to stop.", logspace>(),
        def<"geomspace(start, stop, num)", "num values from start to stop spaced evenly on a log scale.",
            geomspace>(),
        def<"meshgrid(*args, indexing=\"xy\")",
            "Coordinate grids from one-dimensional arrays; indexing \"xy\" (Cartesian, the default) or \"ij\" "
            "(matrix).",
            meshgrid>(),
    };
    // The docstrings restate defaults that the bodies apply themselves: step 1.0 in arange, num 50
    // and endpoint True in linspace, m equal to n and k 0 in eye. Changing a default means editing
    // both places. They also promise behaviour the bodies keep: empty and empty_like return zeros,
    // and the _like forms give real arrays.
    add_functions(module, rows);
}

}  // namespace tessary
