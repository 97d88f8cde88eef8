// The arithmetic operators of ndarray. The binary ones are the engine's
// kernel (broadcast_binary, whose scalar path also serves a Python number)
// with the array whose method runs as the kernel's first operand: the
// reflected forms swap the rule, never the operands. Real work runs without
// the interpreter lock, under shared borrows that keep every operand
// unchanged meanwhile; the complex pair path, negation and abs() keep it.
#include "elementwise/operators.hpp"

#include <type_traits>

#include "binding/borrow.hpp"
#include "binding/errors.hpp"
#include "binding/gil.hpp"
#include "binding/number.hpp"
#include "elementwise/binary.hpp"
#include "elementwise/complex.hpp"
#include "elementwise/operand.hpp"
#include "elementwise/rules.hpp"
#include "elementwise/unary.hpp"
#include "object/convert.hpp"
#include "object/ndarray.hpp"

namespace tessary {
namespace {

enum class Form : bool { forward, reflected };

// Forward: self OP other. Reflected: other OP self, with self still first.
template <ArithOp Op>
struct OperatorRules;
template <>
struct OperatorRules<ArithOp::Add> {
    using Forward = rules::Add;
    using Reflected = rules::Add;
};
template <>
struct OperatorRules<ArithOp::Subtract> {
    using Forward = rules::Subtract;
    using Reflected = rules::SubtractReversed;
};
template <>
struct OperatorRules<ArithOp::Multiply> {
    using Forward = rules::Multiply;
    using Reflected = rules::Multiply;
};
template <>
struct OperatorRules<ArithOp::Divide> {
    using Forward = rules::Divide;
    using Reflected = rules::DivideReversed;
};

template <ArithOp Op, Form F>
using RuleOf = std::conditional_t<F == Form::forward, typename OperatorRules<Op>::Forward,
                                  typename OperatorRules<Op>::Reflected>;

// True for a Python complex and for an ndarray with an imaginary part.
bool operand_is_complex(PyObject* o) {
    if (PyComplex_Check(o)) return true;
    if (!is_ndarray(o)) return false;
    const SharedBorrow borrow(as_ndarray(o)->borrow_flag);
    return as_ndarray(o)->value.imag.has_value();
}

// The other operand as the complex pair path reads it: a borrowed array's
// own parts, or parts made from a number or from Python data. An absent
// imaginary part reads as zeros.
class ComplexOperand {
public:
    explicit ComplexOperand(PyObject* o) {
        double s;
        if (PyComplex_Check(o)) {
            owned_.data = Float64Array::scalar(PyComplex_RealAsDouble(o));
            owned_.imag = Float64Array::scalar(PyComplex_ImagAsDouble(o));
        } else if (Py_IS_TYPE(o, g_ndarray_type)) {
            // Before the float test, which an array always fails (the type
            // cannot be subclassed, so this is the whole array test).
            borrow_ = SharedBorrow(as_ndarray(o)->borrow_flag);
            value_ = &as_ndarray(o)->value;
        } else if (try_float_from_object(o, s)) {
            owned_.data = Float64Array::scalar(s);
        } else {
            owned_ = ndarray_from_python(o);
        }
    }
    ComplexOperand(const ComplexOperand&) = delete;
    ComplexOperand& operator=(const ComplexOperand&) = delete;

    const View& re() const { return value_->data; }
    const View* im() const { return value_->imag ? &*value_->imag : nullptr; }

private:
    NdArray owned_;
    const NdArray* value_ = &owned_;
    SharedBorrow borrow_;
};

template <Form F>
NdArray complex_operator(const NdArray& self, PyObject* other, ArithOp op) {
    const ComplexOperand o(other);
    const View* self_im = self.imag ? &*self.imag : nullptr;
    if constexpr (F == Form::forward)
        return complex_broadcast_binary(self.data, self_im, o.re(), o.im(), op);
    else
        return complex_broadcast_binary(o.re(), o.im(), self.data, self_im, op);
}

template <ArithOp Op, Form F>
NdArray scalar_operator(const NdArray& self, double s) {
    using Rule = RuleOf<Op, F>;
    // The number is the rule's second operand in both forms: the reflected
    // rules already compute s - x and s / x from (x, s).
    NdArray result;
    const ReleaseGil unlocked;
    result.data = map_scalar<Rule, false>(self.data, s, Rule{});
    return result;
}

// The caller holds a shared borrow of other's object until after the lock is
// back.
template <ArithOp Op, Form F>
NdArray array_operator(const NdArray& self, const NdArray& other) {
    NdArray result;
    const ReleaseGil unlocked;
    result.data = broadcast_binary<RuleOf<Op, F>>(self.data, other.data);
    return result;
}

// self OP other (forward) or other OP self (reflected); the slot holds a
// shared borrow of self's object for the whole call. Routes, first fit: the
// complex pair path when either operand is complex, the scalar path for
// anything that converts to float, the kernel for another array. A real
// array operand never reaches the float test: the first type test below
// takes it (an array's float conversion always refuses).
template <ArithOp Op, Form F>
NdArray operator_body(const NdArray& self, PyObject* other) {
    if (!self.imag) {
        // The common operands first, each decided by one type test with the
        // outcome that the full order below would reach.
        if (PyFloat_CheckExact(other)) return scalar_operator<Op, F>(self, PyFloat_AS_DOUBLE(other));
        if (Py_IS_TYPE(other, g_ndarray_type)) {
            const SharedBorrow borrow(as_ndarray(other)->borrow_flag);
            const NdArray& o = as_ndarray(other)->value;
            if (!o.imag) return array_operator<Op, F>(self, o);
        }
    }
    if (self.imag || operand_is_complex(other)) return complex_operator<F>(self, other, Op);
    double s;
    if (try_float_from_object(other, s)) return scalar_operator<Op, F>(self, s);
    if (!is_ndarray(other)) throw_type_error("Unsupported operand type");
    const SharedBorrow borrow(as_ndarray(other)->borrow_flag);
    return array_operator<Op, F>(self, as_ndarray(other)->value);
}

// An array on the left runs the forward body, else an array on the right the
// reflected one. An array under an exclusive borrow counts as no array, so
// the interpreter's own refusal follows when neither side qualifies.
template <ArithOp Op>
PyObject* binary_slot(PyObject* left, PyObject* right) noexcept {
    try {
        if (is_ndarray(left)) {
            const SharedBorrow self(as_ndarray(left)->borrow_flag, std::nothrow);
            if (self) return wrap_ndarray(operator_body<Op, Form::forward>(as_ndarray(left)->value, right));
        }
        if (is_ndarray(right)) {
            const SharedBorrow self(as_ndarray(right)->borrow_flag, std::nothrow);
            if (self) return wrap_ndarray(operator_body<Op, Form::reflected>(as_ndarray(right)->value, left));
        }
        Py_RETURN_NOTIMPLEMENTED;
    } catch (...) {
        set_python_error_from_current();
        return nullptr;
    }
}

// The magnitude of each (re, im) pair, on the calling thread, in the order
// that the two parts prefer.
Float64Array magnitude(const View& re, const View& im) {
    TraversalLayout walk;
    walk.add(re);
    walk.add(im);
    Float64Array out = alloc_in_order(re.dim, walk.preferred());
    walk.add(out);
    walk_lockstep<3>({&re, &im, &out}, walk, PairRun<rules::Hypot>{});
    return out;
}

}  // namespace

PyObject* ndarray_add(PyObject* left, PyObject* right) noexcept {
    return binary_slot<ArithOp::Add>(left, right);
}
PyObject* ndarray_subtract(PyObject* left, PyObject* right) noexcept {
    return binary_slot<ArithOp::Subtract>(left, right);
}
PyObject* ndarray_multiply(PyObject* left, PyObject* right) noexcept {
    return binary_slot<ArithOp::Multiply>(left, right);
}
PyObject* ndarray_true_divide(PyObject* left, PyObject* right) noexcept {
    return binary_slot<ArithOp::Divide>(left, right);
}

// Only real parts take part, and only with the array as the base: number **
// array is left to the interpreter's refusal.
PyObject* ndarray_power(PyObject* base, PyObject* exponent, PyObject*) noexcept {
    try {
        if (!is_ndarray(base)) Py_RETURN_NOTIMPLEMENTED;
        const SharedBorrow self(as_ndarray(base)->borrow_flag, std::nothrow);
        if (!self) Py_RETURN_NOTIMPLEMENTED;
        const View& x = as_ndarray(base)->value.data;
        NdArray result;
        result.data = real_operand_road(
            exponent, [&](double e) { return map_scalar<rules::Power, false>(x, e, rules::Power{}); },
            [&](const View& y) { return broadcast_binary<rules::Power>(x, y); });
        return wrap_ndarray(std::move(result));
    } catch (...) {
        set_python_error_from_current();
        return nullptr;
    }
}

// Negation and abs() are single-array maps on the calling thread, whatever
// the size: each result part keeps its source's layout when that is one block.
PyObject* ndarray_negative(PyObject* self) noexcept {
    try {
        const SharedBorrow borrow(as_ndarray(self)->borrow_flag);
        const NdArray& v = as_ndarray(self)->value;
        NdArray result;
        result.data = unary_map(v.data, rules::Negate{}, std::nullopt);
        if (v.imag) result.imag = unary_map(*v.imag, rules::Negate{}, std::nullopt);
        return wrap_ndarray(std::move(result));
    } catch (...) {
        set_python_error_from_current();
        return nullptr;
    }
}

PyObject* ndarray_absolute(PyObject* self) noexcept {
    try {
        const SharedBorrow borrow(as_ndarray(self)->borrow_flag);
        const NdArray& v = as_ndarray(self)->value;
        NdArray result;
        result.data = v.imag ? magnitude(v.data, *v.imag) : unary_map(v.data, rules::Absolute{}, std::nullopt);
        return wrap_ndarray(std::move(result));
    } catch (...) {
        set_python_error_from_current();
        return nullptr;
    }
}

}  // namespace tessary
