// The shape-manipulation group and its ndarray methods.
#include "manipulation/manipulation.hpp"
#include "manipulation/register.hpp"

namespace tessary {

// Builds the module-level functions of the manipulation area from one table and hands it to
// add_functions. The table is static, so its rows stay alive after this call for anything that
// keeps pointers into them.
void register_manipulation_functions(PyObject* module) {
    // Each row pairs a signature text, a docstring and a body from manip. The defaults written in
    // a signature match the bodies' own fallbacks: rot90's k=1, axis1=0 and axis2=1 are also its
    // value_or values, and split_rs's axis=0 is the axis it uses when none is given. A changed
    // default must therefore be changed in both places.
    static PyMethodDef rows[] = {
        def<"concatenate(arrays, axis)", "", manip::concatenate>(),
        def<"stack(arrays, axis)", "", manip::stack>(),
        def<"transpose(a)", "A copy of a with its axes reversed.", manip::transpose>(),
        def<"transpose_axes(a, axes=None)", "A copy of a with its axes permuted (reversed when axes is None).",
            manip::transpose_axes>(),
        def<"moveaxis(a, source, destination)", "A copy of a with the source axes moved to the destinations.",
            manip::moveaxis>(),
        def<"swapaxes(a, axis1, axis2)", "A copy of a with two axes exchanged.", manip::swapaxes>(),
        def<"vstack(arrays)", "", manip::vstack>(),
        def<"hstack(arrays)", "", manip::hstack>(),
        def<"column_stack(arrays)", "", manip::column_stack>(),
        def<"tile(a, reps)", "", manip::tile>(),
        def<"squeeze(a)", "A copy of a without its axes of length 1.", manip::squeeze>(),
        def<"flatten(a)", "A 1-D copy of a in row-major order.", manip::flatten>(),
        def<"flatten_full(a, order=\"C\")", "A 1-D copy of a, in column-major order when order is \"F\".",
            manip::flatten_full>(),
        def<"reshape(a, shape)", "A copy of a under a new shape; one length may be -1 (inferred).", manip::reshape>(),
        def<"expand_dims(a, axis)", "A real copy of a with a new axis of length 1 at position axis.", manip::expand_dims>(),
        def<"broadcast_to(a, shape)", "A real array of the given shape repeating a along stretched and new axes.",
            manip::broadcast_to>(),
        def<"roll(a, shift, axis)", "", manip::roll>(),
        def<"rot90(a, k=1, axis1=0, axis2=1)", "", manip::rot90>(),
        def<"flip(a, axis=None)", "", manip::flip>(),
        def<"resize_rs(a, new_shape)", "A real array of the new shape filled with the values of a, repeated "
                                       "cyclically.",
            manip::resize_rs>(),
        def<"delete_rs(a, indices, axis=None)", "", manip::delete_rs>(),
        def<"insert_rs(a, indices, values, axis=None)", "", manip::insert_rs>(),
        def<"split_rs(a, indices_or_sections, axis=0)", "", manip::split_rs>(),
        def<"diag(v, k=0)", "", manip::diag>(),
        def<"tril_indices(n, k=0, m=None)", "", manip::tril_indices>(),
        def<"triu_indices(n, k=0, m=None)", "", manip::triu_indices>(),
        def<"atleast_1d(a)", "", manip::atleast_1d>(),
        def<"atleast_2d(a)", "", manip::atleast_2d>(),
        def<"atleast_3d(a)", "", manip::atleast_3d>(),
        def<"ravel_multi_index(multi_index, dims, mode=\"raise\", order=\"C\")",
            "Multi-dimensional coordinates to flat indices.", manip::ravel_multi_index>(),
        def<"unravel_index(indices, shape, order=\"C\")", "Flat indices to multi-dimensional coordinates.",
            manip::unravel_index>(),
        def<"place(arr, mask, vals)", "Write vals cyclically where the boolean mask is true, in place.", manip::place>(),
        def<"fill_diagonal(arr, vals, wrap=False)",
            "Fill the main diagonal in place, cycling vals. A 2-D array of n x m steps by m + 1 and stops after "
            "its first m rows unless wrap is true; an array of more dimensions with equal lengths d steps by "
            "1 + d + d^2 + ... over the whole array.",
            manip::fill_diagonal>(),
        def<"putmask(arr, mask, vals)",
            "Write element by element where the boolean mask is true, in place (a[i] = v[i] where mask[i]); vals "
            "are not cycled but taken at the corresponding index.",
            manip::putmask>(),
        def<"take_along_axis(arr, indices, axis)", "Gather values along an axis by an index array.",
            manip::take_along_axis>(),
        def<"put_along_axis(arr, indices, values, axis)",
            "Write values along an axis by an index array, in place, pairing indices and values element by "
            "element.",
            manip::put_along_axis>(),
        def<"diagonal_ext(a, offset=0, axis1=0, axis2=1)",
            "Extract a diagonal in the plane of axis1 and axis2; it becomes the last axis.", manip::diagonal_ext>(),
        def<"choose(a, choices)",
            "a holds numbers 0..n-1; each choice is a single value or an array broadcast along the shape of a.",
            manip::choose>(),
        def<"compress(condition, a, axis=None)", "Select elements along an axis by a boolean condition.",
            manip::compress>(),
        def<"copyto(dst, src)", "Copy the values of src into dst, in place.", manip::copyto>(),
    };
    // The rows carry no terminating empty row, so the whole array is passed as it stands.
    add_functions(module, rows);
}

// Returns the ndarray methods of this area as a span over a table that lives for the whole
// program, so callers may keep the span.
std::span<const PyMethodDef> manipulation_methods() {
    // Each row names the ndarray type and a "$self" signature. ravel and flatten share
    // manip::flatten, so ravel always returns a row-major copy, never a view. resize goes to
    // ndarray_resize, which takes the object itself because it changes the array in place; the
    // other rows take an array and return a new one.
    static const PyMethodDef table[] = {
        method<"ndarray", "reshape($self, shape)", "A copy under a new shape; one length may be -1 (inferred).",
               manip::reshape>(),
        method<"ndarray", "flatten($self)", "A 1-D copy in row-major order.", manip::flatten>(),
        method<"ndarray", "ravel($self)", "A 1-D copy in row-major order (always a copy).", manip::flatten>(),
        method<"ndarray", "squeeze($self)", "A copy without the axes of length 1.", manip::squeeze>(),
        method<"ndarray", "resize($self, new_shape)",
               "Give the array a new shape in place, filled with its values repeated cyclically.", manip::ndarray_resize>(),
        method<"ndarray", "repeat($self, repeats, axis=None)",
               "Repeat each value (no axis) or the whole run along an axis, as a new real array.", manip::ndarray_repeat>(),
    };
    // The six-row array converts to the returned span; being static const, the rows outlive the
    // return.
    return table;
}

}  // namespace tessary
