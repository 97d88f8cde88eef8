// The linalg submodule's functions and the ndarray diagonal methods.
#include "linalg/gemm.hpp"
#include "linalg/linalg.hpp"
#include "module.hpp"
#include "object/functions.hpp"

namespace tessary {

// Builds the submodule's function table and passes it to add_functions, after the kernel thread
// setup has already run. The table is static, so its entries outlive this call for anything that
// keeps pointers to them.
void register_linalg_functions(PyObject* module) {
    linalg::init_kernel_threads();
    static PyMethodDef rows[] = {
        def<"dot(a, b)", "Dot product.", linalg::dot>(),
        def<"vdot(a, b)", "Vector dot product after flattening both arrays to one dimension.", linalg::vdot>(),
        def<"inner(a, b)", "Inner product.", linalg::inner>(),
        def<"matmul(a, b)", "Matrix multiplication.", linalg::matmul>(),
        def<"inv(a)", "Matrix inverse (2x2, 3x3).", linalg::inv>(),
        def<"det(a)", "Determinant (2x2, 3x3).", linalg::det>(),
        def<"norm(x, ord=None, axis=None)", "", linalg::norm>(),
        def<"solve(a, b)", "", linalg::solve>(),
        def<"eig(a)", "", linalg::eig>(),
        def<"eigvals(a)", "", linalg::eigvals>(),
        def<"svd(a)", "", linalg::svd>(),
        def<"qr(a)", "", linalg::qr>(),
        def<"cholesky(a)", "", linalg::cholesky>(),
        def<"matrix_power(a, n)", "", linalg::matrix_power>(),
        def<"pinv(a)", "", linalg::pinv>(),
        def<"trace(a)", "", linalg::trace>(),
        def<"diagonal(a)", "", linalg::diagonal>(),
        def<"svdvals(a)", "", linalg::svdvals>(),
        def<"eigh(a)", "", linalg::eigh>(),
        def<"solve_banded(lower, upper, ab, b)", "", linalg::solve_banded>(),
    };
    add_functions(module, rows);
}

// Returns a span over a static table, so the span stays valid after the call. Both entries attach
// to ndarray and share the offset, axis1 and axis2 defaults shown in their signatures.
std::span<const PyMethodDef> linalg_methods() {
    static const PyMethodDef table[] = {
        method<"ndarray", "diagonal($self, offset=0, axis1=0, axis2=1)", "", linalg::ndarray_diagonal>(),
        method<"ndarray", "trace($self, offset=0, axis1=0, axis2=1)", "", linalg::ndarray_trace>(),
    };
    return table;
}

}  // namespace tessary
