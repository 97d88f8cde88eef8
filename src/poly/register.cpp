// Registration of the polynomial functions. Its polymul is the one that
// stays when an earlier group registered the same name.
#include "module.hpp"
#include "poly/poly.hpp"

namespace tessary {

void register_poly_functions(PyObject* module) {
    static PyMethodDef rows[] = {
        def<"polyval_rs(coef, x)", "", poly::polyval>(),
        def<"polyder_rs(coef, m=1)", "", poly::polyder>(),
        def<"polyint_rs(coef, m=1, k=0.0)", "", poly::polyint>(),
        def<"polyroots_rs(coef)", "", poly::polyroots>(),
        def<"polyfit_rs(x, y, deg)", "", poly::polyfit>(),
        def<"polyadd(a, b)", "", poly::polyadd>(),
        def<"polysub(a, b)", "", poly::polysub>(),
        def<"polymul(a, b)", "", poly::polymul>(),
        def<"polydiv(u, v)", "Divide polynomials; returns (quotient, remainder).", poly::polydiv>(),
        def<"poly_from_roots(roots)", "Polynomial coefficients from a sequence of roots.", poly::poly_from_roots>(),
    };
    add_functions(module, rows);
}

}  // namespace tessary
