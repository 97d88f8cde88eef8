// The mathematics group: the one-array maps, the specials and the ndarray
// methods clip, conj, conjugate and __round__.
#include "bitwise/bitwise.hpp"
#include "elementwise/float_binary.hpp"
#include "mathematics/mathematics.hpp"
#include "module.hpp"
#include "poly/poly.hpp"

namespace tessary {

namespace math {

std::span<const PyMethodDef> ndarray_methods() {
    static const PyMethodDef table[] = {
        method<"ndarray", "clip($self, a_min, a_max)", "", clip>(),
        method<"ndarray", "conj($self)", "共轭（复数取反虚部；实数返回自身副本）。", conj>(),
        method<"ndarray", "conjugate($self)", "", conj>(),
        method<"ndarray", "__round__($self, ndigits)", "", round>(),
    };
    return table;
}

}  // namespace math

// The mathematics block of the module's first run, in the module's order.
// The two-argument floating-point functions, gcd and lcm, and a first
// polymul sit among the maps there, so their rows are here although their
// bodies live with their own areas. The polynomial group registers polymul
// again later, under its own parameter names, and that attribute stays.
void register_mathematics_functions(PyObject* module) {
    using namespace math;
    static PyMethodDef rows[] = {
        def<"sin(x)", "", sin>(),
        def<"cos(x)", "", cos>(),
        def<"tan(x)", "", tan>(),
        def<"sqrt(x)", "", sqrt>(),
        def<"exp(x)", "", exp>(),
        def<"log(x)", "", log>(),
        def<"log10(x)", "", log10>(),
        def<"log2(x)", "", log2>(),
        def<"log1p(x)", "", log1p>(),
        def<"abs(x)", "", abs>(),
        def<"cosh(x)", "", cosh>(),
        def<"sinh(x)", "", sinh>(),
        def<"tanh(x)", "", tanh>(),
        def<"acosh(x)", "", acosh>(),
        def<"asinh(x)", "", asinh>(),
        def<"atanh(x)", "", atanh>(),
        def<"asin(x)", "", asin>(),
        def<"acos(x)", "", acos>(),
        def<"atan(x)", "", atan>(),
        def<"expm1(x)", "", expm1>(),
        def<"trunc(x)", "", trunc>(),
        def<"fix(x)", "", fix>(),
        def<"square(x)", "", square>(),
        def<"cbrt(x)", "", cbrt>(),
        def<"sign(x)", "", sign>(),
        def<"reciprocal(x)", "", reciprocal>(),
        def<"floor(x)", "", floor>(),
        def<"ceil(x)", "", ceil>(),
        def<"round(x, ndigits)", "", round>(),
        def<"arctan2(y, x)", "", fbin::arctan2>(),
        def<"deg2rad(x)", "", deg2rad>(),
        def<"rad2deg(x)", "", rad2deg>(),
        def<"hypot(x1, x2)", "", fbin::hypot>(),
        def<"gcd(x1, x2)", "", bitwise::gcd>(),
        def<"lcm(x1, x2)", "", bitwise::lcm>(),
        def<"nextafter(x1, x2)", "", fbin::nextafter>(),
        def<"copysign(x1, x2)", "", fbin::copysign>(),
        def<"ldexp(x1, x2)", "", fbin::ldexp>(),
        def<"signbit(x)", "", signbit>(),
        def<"rint(x)", "", rint>(),
        def<"spacing(x)", "", spacing>(),
        def<"sinc(x)", "", sinc>(),
        def<"heaviside(x, h0)", "", fbin::heaviside>(),
        def<"clip(a, a_min, a_max)", "", clip>(),
        def<"cross(a, b)", "", cross>(),
        def<"frexp(x)", "逐元素返回 (尾数, 指数)；指数以 float64 承载（由 Python 包转换为 64 位整数），两者都保持输入的形状。",
            frexp>(),
        def<"i0(x)", "", i0>(),
        def<"interp(x, xp, fp, left=None, right=None)", "", interp>(),
        def<"convolve(a, v, mode=\"full\")", "", convolve>(),
        def<"correlate(a, v, mode=\"valid\")", "", correlate>(),
        def<"unwrap(p, discont=None, axis=..., period=6.283185307179587)", "相位解卷绕，沿指定轴", unwrap>(),
        def<"base_repr(number, base=2, padding=0)", "将整数转换为给定进制的字符串", base_repr>(),
        def<"fmax(x1, x2)", "Elementwise larger value; NaN counts as missing, so NaN only where both are NaN.",
            fbin::fmax>(),
        def<"fmin(x1, x2)", "Elementwise smaller value; NaN counts as missing, so NaN only where both are NaN.",
            fbin::fmin>(),
        def<"polymul(a1, a2)", "", poly::polymul>(),
    };
    add_functions(module, rows);
}

}  // namespace tessary
