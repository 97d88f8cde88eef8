// The creation group: the first functions of the module.
#include "module.hpp"
#include "object/functions.hpp"

namespace tessary {

void register_creation_functions(PyObject* module) {
    static PyMethodDef rows[] = {
        def<"array(data)", "Build an array from a number, a complex number, nested lists and tuples, or any "
                           "object with a tolist() method.",
            array_from_data>(),
        def<"build_array(data)", "Build a real array from nested bools, ints and floats; returns (array, kind) "
                                 "with kind 0 for float data, 2 for boolean data and 1 otherwise.",
            build_array>(),
    };
    add_functions(module, rows);
}

}  // namespace tessary
