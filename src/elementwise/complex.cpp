#include "elementwise/complex.hpp"

#include <cmath>

#include "core/errors.hpp"
#include "elementwise/broadcast.hpp"
#include "elementwise/walk.hpp"

namespace tessary {

void complex_divide(double a, double b, double c, double d, double& re, double& im) {
    const double m = std::fmax(std::fabs(c), std::fabs(d));
    const double n = std::fmax(std::fabs(a), std::fabs(b));
    // Within [2^-450, 2^450] no product, sum or quotient of the formula can
    // overflow or go subnormal, and a zero dividend stays exact: there the
    // formula is taken as it stands. A zero or non-finite divisor also keeps
    // the formula (0/0 and inf/inf give NaN as IEEE arithmetic has it).
    const auto ordinary = [](double x) { return x >= 0x1p-450 && x <= 0x1p450; };
    if (!(std::isfinite(m) && m != 0.0) || (ordinary(m) && (n == 0.0 || ordinary(n)))) {
        const double q = c * c + d * d;
        re = (a * c + b * d) / q;
        im = (b * c - a * d) / q;
        return;
    }
    // Otherwise bring divisor and dividend near 1 by powers of two (exact),
    // apply the formula there and scale the quotient back: no intermediate
    // overflows or underflows, and where the plain formula would not have
    // either, the bits are the same as its.
    const int kc = std::ilogb(m);
    const double cs = std::scalbn(c, -kc), ds = std::scalbn(d, -kc);
    int ka = 0;
    double as = a, bs = b;
    if (std::isfinite(n) && n != 0.0) {
        ka = std::ilogb(n);
        as = std::scalbn(a, -ka);
        bs = std::scalbn(b, -ka);
    }
    const double q = cs * cs + ds * ds;
    re = std::scalbn((as * cs + bs * ds) / q, ka - kc);
    im = std::scalbn((bs * cs - as * ds) / q, ka - kc);
}

namespace {

// Zero imaginary part of a real operand, without allocating: a stride-0 view
// of one shared zero.
View zero_view(const Shape& shape) {
    static double zero = 0.0;
    View v;
    v.ptr = &zero;
    v.dim = shape;
    v.strides = Strides(shape.size(), 0);
    return v;
}

template <ArithOp Op>
struct ComplexRun {
    void operator()(const std::array<double*, 6>& p, const std::array<std::int64_t, 6>& st, std::size_t n) const {
        for (std::size_t i = 0; i < n; ++i) {
            const auto k = static_cast<std::int64_t>(i);
            const double a = p[0][k * st[0]], b = p[1][k * st[1]];
            const double c = p[2][k * st[2]], d = p[3][k * st[3]];
            double re, im;
            if constexpr (Op == ArithOp::Add) {
                re = a + c;
                im = b + d;
            } else if constexpr (Op == ArithOp::Subtract) {
                re = a - c;
                im = b - d;
            } else if constexpr (Op == ArithOp::Multiply) {
                re = a * c - b * d;
                im = a * d + b * c;
            } else {
                complex_divide(a, b, c, d, re, im);
            }
            p[4][k * st[4]] = re;
            p[5][k * st[5]] = im;
        }
    }
};

}  // namespace

NdArray complex_broadcast_binary(const View& left_re, const View* left_im, const View& right_re,
                                 const View* right_im, ArithOp op) {
    Shape result;
    if (!broadcast_shape(left_re.dim, right_re.dim, result))
        throw_value_error("operands could not be broadcast together with shapes " + shape_text(left_re.dim) + " " +
                          shape_text(right_re.dim));
    check_broadcast_size(result);
    const View lr = stretch_view(left_re, result);
    const View li = left_im ? stretch_view(*left_im, result) : zero_view(result);
    const View rr = stretch_view(right_re, result);
    const View ri = right_im ? stretch_view(*right_im, result) : zero_view(result);

    // The order is defined on row-major copies of the operands, each counted
    // once per part.
    TraversalLayout pref;
    const LayoutClass lc = stretched_copy_class(left_re.dim, result);
    const LayoutClass rc = stretched_copy_class(right_re.dim, result);
    pref.add(lc);
    pref.add(lc);
    pref.add(rc);
    pref.add(rc);
    const Order order = pref.preferred();

    NdArray out;
    out.data = alloc_in_order(result, order);
    out.imag = alloc_in_order(result, order);
    TraversalLayout walk;
    for (const View* v : {&lr, &li, &rr, &ri, static_cast<const View*>(&out.data),
                          static_cast<const View*>(&*out.imag)})
        walk.add(*v);
    const std::array<const View*, 6> views{&lr, &li, &rr, &ri, &out.data, &*out.imag};
    switch (op) {
        case ArithOp::Add: walk_lockstep<6>(views, walk, ComplexRun<ArithOp::Add>{}); break;
        case ArithOp::Subtract: walk_lockstep<6>(views, walk, ComplexRun<ArithOp::Subtract>{}); break;
        case ArithOp::Multiply: walk_lockstep<6>(views, walk, ComplexRun<ArithOp::Multiply>{}); break;
        case ArithOp::Divide: walk_lockstep<6>(views, walk, ComplexRun<ArithOp::Divide>{}); break;
    }
    return out;
}

NdArray complex_binary_op(const NdArray& x1, const NdArray& x2, ArithOp op) {
    return complex_broadcast_binary(x1.data, x1.imag ? &*x1.imag : nullptr, x2.data, x2.imag ? &*x2.imag : nullptr,
                                    op);
}

}  // namespace tessary
