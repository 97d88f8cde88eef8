// meshgrid: coordinate grids from one-dimensional inputs.
#include <algorithm>
#include <vector>

#include "creation/creation.hpp"
#include "creation/shape_arg.hpp"

namespace tessary {
namespace {

// Output of one input: its values repeated along every axis but its own.
// In row-major order that is, for each combination of the axes before
// `axis`, each value repeated `inner` times (the product of the axes after).
Float64Array grid_of(const std::vector<double>& values, const Shape& grid, std::size_t axis) {
    Float64Array out = Float64Array::uninit(grid);
    // A grid with an empty axis is written by no one: the blocks before the
    // input's axis are not visited, however many there are.
    if (out.size() == 0) return out;
    std::size_t outer = 1, inner = 1;
    for (std::size_t a = 0; a < axis; ++a) outer *= grid[a];
    for (std::size_t a = axis + 1; a < grid.size(); ++a) inner *= grid[a];
    double* p = out.ptr;
    for (std::size_t o = 0; o < outer; ++o)
        for (double v : values) p = std::fill_n(p, inner, v);
    return out;
}

}  // namespace

PyObject* meshgrid(VarArgs args, Opt<std::string_view> indexing) {
    const bool ij = indexing.value && *indexing.value == "ij";
    if (args.empty()) throw_value_error("Need at least one array");
    std::vector<std::vector<double>> inputs;
    inputs.reserve(args.size());
    for (PyObject* o : args) {
        if (!is_ndarray(o)) throw_not_instance(o, "ndarray");
        SharedBorrow borrow(as_ndarray(o)->borrow_flag);
        // Only the real part takes part; the copy is read in logical order
        // whatever the input's strides.
        const Float64Array& data = as_ndarray(o)->value.data;
        if (data.ndim() != 1) throw_value_error("All inputs must be 1-D arrays");
        std::vector<double> values(data.dim[0]);
        gather_c(data, values.data());
        inputs.push_back(std::move(values));
    }
    const std::size_t n = inputs.size();
    Shape grid;
    for (const auto& v : inputs) grid.push_back(v.size());
    // Cartesian indexing puts the first input along the columns.
    const bool swap = !ij && n >= 2;
    if (swap) std::swap(grid[0], grid[1]);
    new_array_count(grid);

    PyRef result = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(n)));
    if (!result) throw PythonError();
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t axis = swap && k < 2 ? 1 - k : k;
        NdArray r;
        r.data = grid_of(inputs[k], grid, axis);
        PyTuple_SET_ITEM(result.get(), static_cast<Py_ssize_t>(k), wrap_ndarray(std::move(r)));
    }
    return result.release();
}

}  // namespace tessary
