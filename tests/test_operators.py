"""The number protocol of ndarray: + - * / against numbers, complex values and
arrays in both operand orders, **, unary minus and abs(); which operand the
interpreter's refusal is left to; the borrows that the operators hold; and the
interpreter lock released around the real work, and only there.

Value tables run twice: on the calling thread (default thresholds) and on the
pool (`cheap` set to 1).
"""
import itertools
import math
import operator
import sys
import threading

import pytest

import tessary_native as tn
from helpers import bits, flat, from_bits, raised, run_in_threads, same

NAN = float("nan")
INF = float("inf")
ARRAY_TYPE = f"{tn.ndarray.__module__}.{tn.ndarray.__qualname__}"


def all_same(got, want):
    got = flat(got)
    return len(got) == len(want) and all(same(g, w) for g, w in zip(got, want))


def element_strides(arr):
    return tuple(s // 8 for s in memoryview(arr).strides)


def ieee_divide(x, y):
    if y == 0.0:
        if x == 0.0 or math.isnan(x):
            return NAN
        return math.copysign(INF, x) * math.copysign(1.0, y)
    return x / y


# Reference element rules: Python floats are IEEE doubles.
OPS = {
    "+": (operator.add, lambda x, y: x + y),
    "-": (operator.sub, lambda x, y: x - y),
    "*": (operator.mul, lambda x, y: x * y),
    "/": (operator.truediv, ieee_divide),
}


class FloatLike:
    def __float__(self):
        return 0.5


class IndexLike:
    def __index__(self):
        return -4


# Every element class that the signs and IEEE special cases hinge on.
VALUES = [-0.0, 0.0, 1.5, -2.0, INF, -INF, NAN]

NUMBERS = [
    ("float", 2.5, 2.5),
    ("float 0.0", 0.0, 0.0),
    ("float -0.0", -0.0, -0.0),
    ("int", 3, 3.0),
    ("int above 2**53", 2**53 + 1, 9007199254740992.0),
    ("True", True, 1.0),
    ("False", False, 0.0),
    ("float subclass", type("F", (float,), {})(-1.25), -1.25),
    ("__float__", FloatLike(), 0.5),
    ("__index__", IndexLike(), -4.0),
    ("nan", NAN, NAN),
    ("inf", INF, INF),
]


@pytest.mark.parametrize("symbol", OPS)
@pytest.mark.parametrize("number,s", [n[1:] for n in NUMBERS], ids=[n[0] for n in NUMBERS])
def test_array_and_number_in_both_orders(mode, symbol, number, s):
    op, rule = OPS[symbol]
    a = tn.array([VALUES, VALUES[::-1]])
    forward, reflected = op(a, number), op(number, a)
    for got in (forward, reflected):
        assert type(got) is tn.ndarray and got.dtype == "float64" and got.shape == (2, 7)
    rows = VALUES + VALUES[::-1]
    assert all_same(forward.tolist(), [rule(x, s) for x in rows])
    assert all_same(reflected.tolist(), [rule(s, x) for x in rows])


@pytest.mark.parametrize("symbol", OPS)
def test_zero_dimensional_operands(mode, symbol):
    op, rule = OPS[symbol]
    v = [4.0, -0.0, 0.5]
    s, a = tn.array(2.0), tn.array(v)
    assert all_same(op(a, s).tolist(), [rule(x, 2.0) for x in v])
    assert all_same(op(s, a).tolist(), [rule(2.0, x) for x in v])
    assert op(a, s).shape == op(s, a).shape == (3,)
    both = op(tn.array(-0.0), tn.array(0.0))
    assert both.shape == () and same(both.tolist(), rule(-0.0, 0.0))
    number = op(tn.array(-0.0), 0.0)
    assert number.shape == () and same(number.tolist(), rule(-0.0, 0.0))
    # A one-element array of rank 1 is not a scalar: it broadcasts.
    assert all_same(op(tn.array([2.0]), a).tolist(), [rule(2.0, x) for x in v])


BROADCASTS = [
    ((2, 1), (3,), (2, 3)),
    ((3,), (2, 1), (2, 3)),
    ((2, 1), (1, 3), (2, 3)),
    ((1,), (3,), (3,)),
    ((2, 3, 1), (4,), (2, 3, 4)),
    ((0,), (1,), (0,)),
    ((1,), (0,), (0,)),
    ((0, 3), (3,), (0, 3)),
    ((0, 3), (1, 3), (0, 3)),
    ((0,), (0,), (0,)),
]


def nest(shape, values):
    """Row-major nested lists of `shape` from a flat list."""
    if not shape:
        return values[0]
    step = math.prod(shape[1:])
    return [nest(shape[1:], values[i * step:(i + 1) * step]) for i in range(shape[0])]


def counting(shape, start):
    values = [start - 0.5 * k for k in range(math.prod(shape))]
    return (tn.array(nest(shape, values)) if values else tn.zeros(shape)), values


def broadcast_values(shape1, vals1, shape2, vals2, result, rule):
    """The broadcast result worked out index by index, flat."""
    def at(shape, vals, index):
        off = 0
        for i, d in zip(index[len(index) - len(shape):], shape):
            off = off * d + (0 if d == 1 else i)
        return vals[off]
    return [rule(at(shape1, vals1, ix), at(shape2, vals2, ix)) for ix in itertools.product(*map(range, result))]


@pytest.mark.parametrize("symbol", OPS)
@pytest.mark.parametrize("shape1,shape2,result", BROADCASTS, ids=[f"{a}{b}" for a, b, _ in BROADCASTS])
def test_arrays_of_other_shapes(mode, symbol, shape1, shape2, result):
    op, rule = OPS[symbol]
    a, va = counting(shape1, 3.0)
    b, vb = counting(shape2, -1.0)
    got = op(a, b)
    assert type(got) is tn.ndarray and got.shape == result
    assert all_same(got.tolist(), broadcast_values(shape1, va, shape2, vb, result, rule))


INCOMPATIBLE = [
    ((2, 3), (4,), "Incompatible shapes for broadcasting: [2, 3] and [4]"),
    ((4,), (2, 3), "Incompatible shapes for broadcasting: [4] and [2, 3]"),
    ((2, 3, 4), (5, 4), "Incompatible shapes for broadcasting: [2, 3, 4] and [5, 4]"),
    # Non-zero lengths that multiply beyond 2**63 - 1, although empty.
    ((2**40, 1, 0), (1, 2**40, 0), "Broadcasting failed"),
]


@pytest.mark.parametrize("symbol", OPS)
@pytest.mark.parametrize("shape1,shape2,text", INCOMPATIBLE, ids=[t[-24:] for _, _, t in INCOMPATIBLE])
def test_incompatible_shapes(symbol, shape1, shape2, text):
    a, b = tn.zeros(shape1), tn.zeros(shape2)
    exc = raised(lambda: OPS[symbol][0](a, b))
    assert type(exc) is ValueError and str(exc) == text
    assert a.shape == shape1 and b.shape == shape2


UNSUPPORTED = [None, "x", [1.0, 2.0], (1.0,), 10**400, object(), b"ab"]


@pytest.mark.parametrize("symbol", OPS)
@pytest.mark.parametrize("other", UNSUPPORTED, ids=repr)
def test_unsupported_operands_of_a_real_array(symbol, other):
    op = OPS[symbol][0]
    a = tn.array([1.0, 2.0])
    for call in (lambda: op(a, other), lambda: op(other, a)):
        exc = raised(call)
        assert type(exc) is TypeError and str(exc) == "Unsupported operand type"
    assert a.tolist() == [1.0, 2.0]


def test_failed_float_conversion_is_not_reported():
    class Broken:
        def __float__(self):
            raise KeyError("not shown")

    exc = raised(lambda: tn.array([1.0]) - Broken())
    assert type(exc) is TypeError and str(exc) == "Unsupported operand type"


# ---- the complex pair path ---------------------------------------------------------------------

COMPLEX_OTHERS = [
    ("complex", lambda: 2 - 1j),
    ("complex subclass", lambda: type("C", (complex,), {})(1 + 2j)),
    ("complex 0-d array", lambda: tn.array(1 + 1j)),
    ("complex array", lambda: tn.array([1 + 1j, 2 - 1j, -1j])),
    ("complex array (2, 1)", lambda: tn.array([[1 + 1j], [2 + 0j]])),
]


def broadcast_pairs(a, other):
    """Broadcast a flat list of 3 against a complex, a 0-d, a [3] or a [[x], [y]]."""
    if not isinstance(other, list):
        return a, [other] * 3
    if isinstance(other[0], list):
        return a * len(other), [row[0] for row in other for _ in a]
    return a, other


def as_complex_list(value):
    return [complex(v) for v in flat(value)]


@pytest.mark.parametrize("symbol", OPS)
@pytest.mark.parametrize("make_other", [c[1] for c in COMPLEX_OTHERS], ids=[c[0] for c in COMPLEX_OTHERS])
def test_complex_other_operand(symbol, make_other):
    op = OPS[symbol][0]
    other = make_other()
    # Values for which the quotient formula gives what Python's complex
    # division gives, bit for bit.
    a = tn.array([1.0, -2.0, 0.5])
    forward, reflected = op(a, other), op(other, a)
    assert forward.dtype == reflected.dtype == "complex128"
    py_other = other.tolist() if isinstance(other, tn.ndarray) else other
    want_f = [op(x, y) for x, y in zip(*broadcast_pairs(a.tolist(), py_other))]
    want_r = [op(y, x) for x, y in zip(*broadcast_pairs(a.tolist(), py_other))]
    assert all_same(as_complex_list(forward.tolist()), [complex(w) for w in want_f])
    assert all_same(as_complex_list(reflected.tolist()), [complex(w) for w in want_r])


def test_complex_self():
    z = tn.array([1 + 1j, 2 - 1j])
    assert (z + 1.0).tolist() == [2 + 1j, 3 - 1j]
    assert (1.0 - z).tolist() == [-1j, -1 + 1j]
    assert (z * tn.array([2.0, -1.0])).tolist() == [2 + 2j, -2 + 1j]
    assert ((1 + 2j) / z).tolist() == [1.5 + 0.5j, 1j]
    # A complex array converts Python data that a real array refuses.
    assert (z + [1, 2j]).tolist() == [2 + 1j, 2 + 1j]
    assert ([1, 2j] - z).tolist() == [-1j, -2 + 3j]
    exc = raised(lambda: z + None)
    assert type(exc) is TypeError and str(exc) == "Unsupported data type"
    exc = raised(lambda: z * [[1], [2, 3]])
    assert type(exc) is ValueError and str(exc) == "All sub-arrays must have the same shape"


def test_complex_results_keep_zero_imaginary_parts():
    a = tn.array([-0.0, 2.0])
    got = a + 0j
    assert got.dtype == "complex128"
    assert all_same(as_complex_list(got.tolist()), [complex(0.0, 0.0), complex(2.0, 0.0)])
    z = tn.array([1 + 1j])
    assert (z - z).dtype == "complex128" and (z - z).tolist() == [0j]


def test_complex_incompatible_shapes_name_left_operand_first():
    z = tn.array([[1j, 2, 3], [4, 5, 6]])
    exc = raised(lambda: z + tn.zeros((4,)))
    assert type(exc) is ValueError
    assert str(exc) == "operands could not be broadcast together with shapes [2, 3] [4]"
    exc = raised(lambda: [1.0, 2.0, 3.0, 4.0] + z)
    assert str(exc) == "operands could not be broadcast together with shapes [4] [2, 3]"


def test_complex_broadcasts_of_empty_axes():
    for got in (tn.zeros((0,)) + 1j, 1j * tn.zeros((0,)), tn.zeros((0,)) - tn.array([1j]),
                tn.array([1j]) / tn.zeros((0,))):
        assert got.shape == (0,) and got.dtype == "complex128"


# ---- memory order --------------------------------------------------------------------------------

def col_major(rows):
    """Column-major storage of `rows`: the transpose of a row-major array."""
    return tn.array([list(c) for c in zip(*rows)]).T


def test_results_follow_the_operands_memory_order(mode):
    x = col_major([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])
    y = col_major([[0.5, -1.0, 2.0], [8.0, 0.25, -4.0]])
    assert element_strides(x) == (1, 2)
    for got in (x + y, x - 2.0, 2.0 / x, x ** 2.0, x ** y):
        assert element_strides(got) == (1, 2)
    assert element_strides(x + tn.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])) == (3, 1)
    assert (2.0 - x).tolist() == [[1.0, 0.0, -1.0], [-2.0, -3.0, -4.0]]
    assert (x / y).tolist() == [[2.0, -2.0, 1.5], [0.5, 20.0, -1.5]]
    col = tn.zeros((3, 1, 1)) + tn.zeros((1, 4, 1))
    assert col.shape == (3, 4, 1) and element_strides(col) == (1, 3, 12)


# ---- power ---------------------------------------------------------------------------------------

POWERS = [
    # (base, exponent, result)
    (4.0, 0.5, 2.0), (-8.0, 1.0 / 3.0, NAN), (NAN, 0.0, 1.0), (1.0, NAN, 1.0), (0.0, -1.0, INF),
    (-0.0, -1.0, -INF), (-0.0, 3.0, -0.0), (-2.0, 3.0, -8.0), (2.0, -1.0, 0.5), (10.0, 400.0, INF),
    (-INF, 3.0, -INF), (0.5, INF, 0.0),
]


@pytest.mark.parametrize("base,exponent,want", POWERS, ids=[f"{b}**{e}" for b, e, _ in POWERS])
def test_power_elements(mode, base, exponent, want):
    a = tn.array([base, base])
    for got in (a ** exponent, pow(a, exponent), a ** tn.array([exponent, exponent]),
                a ** tn.array(exponent), tn.array(base) ** tn.array([exponent, exponent])):
        assert all_same(got.tolist(), [want, want])


def test_power_number_exponents(mode):
    a = tn.array([[1.0, 2.0], [-3.0, 0.5]])
    assert (a ** 3).tolist() == [[1.0, 8.0], [-27.0, 0.125]]
    assert (a ** True).tolist() == a.tolist()
    assert (a ** False).tolist() == [[1.0, 1.0], [1.0, 1.0]]
    assert (a ** IndexLike()).tolist() == [[1.0, 0.0625], [1 / 81, 16.0]]
    assert pow(a, 2, 5).tolist() == (a ** 2).tolist() == [[1.0, 4.0], [9.0, 0.25]]
    zero_d = tn.array(3.0) ** 2
    assert zero_d.shape == () and zero_d.tolist() == 9.0
    assert (tn.zeros((2, 0)) ** 2.0).shape == (2, 0)


def test_power_operand_order_on_the_scalar_paths(mode):
    assert (tn.array(2.0) ** tn.array([1.0, 2.0, 3.0])).tolist() == [2.0, 4.0, 8.0]
    assert (tn.array([1.0, 2.0, 3.0]) ** tn.array(2.0)).tolist() == [1.0, 4.0, 9.0]
    got = tn.array([[2.0], [3.0]]) ** tn.array([0.0, 1.0, 2.0])
    assert got.tolist() == [[1.0, 2.0, 4.0], [1.0, 3.0, 9.0]]


def test_power_reads_real_parts_only(mode):
    z = tn.array([1 + 5j, -2 + 1j])
    got = z ** 2
    assert got.dtype == "float64" and got.tolist() == [1.0, 4.0]
    assert (tn.array([2.0, 3.0]) ** tn.array([2 + 9j, 1j])).tolist() == [4.0, 1.0]


@pytest.mark.parametrize("exponent", [1j, 1 + 0j, None, "2", [2.0], 10**400, object()], ids=repr)
def test_power_unsupported_exponents(exponent):
    exc = raised(lambda: tn.array([1.0]) ** exponent)
    assert type(exc) is TypeError and str(exc) == "Unsupported operand type"


@pytest.mark.parametrize("base", [2, 2.0, True, 1j, None], ids=repr)
def test_power_with_a_number_base_is_refused_by_the_interpreter(base):
    exc = raised(lambda: base ** tn.array([1.0]))
    name = type(base).__name__ if base is not None else "NoneType"
    assert type(exc) is TypeError
    assert str(exc) == f"unsupported operand type(s) for ** or pow(): '{name}' and '{ARRAY_TYPE}'"


def test_power_incompatible_shapes():
    exc = raised(lambda: tn.zeros((2, 3)) ** tn.zeros((4,)))
    assert type(exc) is ValueError and str(exc) == "Incompatible shapes for broadcasting: [2, 3] and [4]"


# ---- negation and abs() --------------------------------------------------------------------------

NAN_PAYLOAD = from_bits(0x7FF8000000000123)


def test_negation_flips_the_sign_bit_only():
    values = [0.0, -0.0, INF, -INF, 1.5, -5e-324, NAN_PAYLOAD]
    got = -tn.array(values)
    assert type(got) is tn.ndarray and got.dtype == "float64"
    assert [bits(x) for x in got.tolist()] == [bits(v) ^ (1 << 63) for v in values]
    assert [bits(x) for x in (-got).tolist()] == [bits(v) for v in values]


def test_negation_shapes_and_complex_parts():
    zero_d = -tn.array(3.0)
    assert zero_d.shape == () and zero_d.tolist() == -3.0
    assert (-tn.zeros((2, 0, 3))).shape == (2, 0, 3)
    z = -tn.array([1 + 2j, 3 + 0j])
    assert z.dtype == "complex128"
    assert all_same(as_complex_list(z.tolist()), [complex(-1.0, -2.0), complex(-3.0, -0.0)])


def test_abs_of_real_arrays():
    got = abs(tn.array([-1.5, -0.0, 0.0, 2.0, -INF, -NAN_PAYLOAD]))
    assert got.dtype == "float64"
    assert [bits(x) for x in got.tolist()] == [bits(1.5), 0, 0, bits(2.0), bits(INF), bits(NAN_PAYLOAD)]
    # Large and tiny reals are returned as they are.
    assert abs(tn.array([-1e155, 1e-200])).tolist() == [1e155, 1e-200]


MAGNITUDES = [
    (complex(3, 4), 5.0),
    (complex(-0.0, -0.0), 0.0),
    (complex(1e155, 0), 1e155),
    (complex(1e-200, 0), 1e-200),
    (complex(1e154, 1e154), math.hypot(1e154, 1e154)),
    (complex(3e-160, 4e-160), math.hypot(3e-160, 4e-160)),
    (complex(INF, 1.0), INF),
    (complex(-INF, -1.0), INF),
    (complex(NAN, 1.0), NAN),
    (complex(INF, NAN), INF),
    (complex(NAN, -INF), INF),
    (complex(5e-324, 0), 5e-324),
]


def test_abs_of_complex_arrays_is_the_magnitude():
    got = abs(tn.array([z for z, _ in MAGNITUDES]))
    assert got.dtype == "float64" and got.shape == (len(MAGNITUDES),)
    assert all_same(got.tolist(), [m for _, m in MAGNITUDES])
    assert math.hypot(1e154, 1e154) != INF and math.hypot(3e-160, 4e-160) == 5e-160
    zero_d = abs(tn.array(3 + 4j))
    assert zero_d.shape == () and zero_d.dtype == "float64" and zero_d.tolist() == 5.0
    empty = abs(tn.add(tn.zeros((2, 0)), tn.array(1j)))
    assert empty.shape == (2, 0) and empty.dtype == "float64"


def test_negation_and_abs_keep_the_operands_memory_order():
    x = col_major([[1.0, -2.0, 3.0], [-4.0, 5.0, -6.0]])
    z = tn.array([[1 + 1j, 2, -3j], [4, -5j, 6]]).T
    assert element_strides(z) == (1, 3) and element_strides(z.imag) == (1, 3)
    for got in (-x, abs(x), -z, abs(z)):
        assert element_strides(got) == element_strides(got.imag if got.is_complex else got)
    assert element_strides(-x) == element_strides(abs(x)) == (1, 2)
    assert element_strides(-z) == element_strides((-z).imag) == element_strides(abs(z)) == (1, 3)
    assert (-x).tolist() == [[-1.0, 2.0, -3.0], [4.0, -5.0, 6.0]]
    assert abs(z).tolist() == [[math.hypot(1, 1), 4.0], [2.0, 5.0], [3.0, 6.0]]


def test_negation_and_abs_ignore_the_thresholds(thresholds):
    tn.set_parallel_thresholds(cheap=1, medium=1, expensive=1)
    values = [float(k) - 2.5 for k in range(300)]
    assert (-tn.array(values)).tolist() == [-v for v in values]
    assert abs(tn.array(values)).tolist() == [abs(v) for v in values]


# ---- the interpreter's side: slots that do not exist, in-place forms ------------------------------

@pytest.mark.parametrize("expression,text", [
    (lambda a: a // 2, f"unsupported operand type(s) for //: '{ARRAY_TYPE}' and 'int'"),
    (lambda a: a % 2, f"unsupported operand type(s) for %: '{ARRAY_TYPE}' and 'int'"),
    (lambda a: a @ a, f"unsupported operand type(s) for @: '{ARRAY_TYPE}' and '{ARRAY_TYPE}'"),
    (lambda a: +a, f"bad operand type for unary +: '{ARRAY_TYPE}'"),
    (lambda a: ~a, f"bad operand type for unary ~: '{ARRAY_TYPE}'"),
], ids=["//", "%", "@", "unary +", "~"])
def test_operators_without_a_slot(expression, text):
    exc = raised(lambda: expression(tn.array([1.0])))
    assert type(exc) is TypeError and str(exc) == text


def test_in_place_forms_bind_a_new_array():
    a = tn.array([1.0, 2.0])
    b = a
    a += 1
    a *= tn.array([2.0, 3.0])
    a **= 2
    assert a is not b and b.tolist() == [1.0, 2.0] and a.tolist() == [16.0, 81.0]


def test_same_object_on_both_sides(mode):
    a = tn.array([[1.5, -2.0], [0.0, 4.0]])
    assert (a * a).tolist() == [[2.25, 4.0], [0.0, 16.0]]
    assert all_same((a - a).tolist(), [0.0, 0.0, 0.0, 0.0])
    assert (a ** a).tolist() == [[1.5 ** 1.5, 0.25], [1.0, 256.0]]


# ---- borrows -------------------------------------------------------------------------------------

def during_fill(array, probe):
    """Runs `probe` while `array` is exclusively borrowed by fill(): its value
    is converted after the borrow is taken."""
    out = []

    class Value:
        def __float__(self):
            out.append(probe())
            return 0.0

    array.fill(Value())
    return out[0]


def outcome(call):
    try:
        return call().tolist()
    except BaseException as exc:
        return type(exc), str(exc)


def test_an_exclusively_borrowed_operand():
    a, b = tn.array([1.0, 2.0]), tn.array([10.0, 20.0])
    z = tn.array([1j, 2j])
    probes = {
        # The array counts as no array: the interpreter refuses.
        "a + 1": lambda: a + 1,
        "1 - a": lambda: 1 - a,
        "a ** 2": lambda: a ** 2,
        # The other operand's borrow fails: a RuntimeError, never the panic exception.
        "b + a": lambda: b + a,
        "a - b": lambda: a - b,
        "z * a": lambda: z * a,
        "b ** a": lambda: b ** a,
        "-a": lambda: -a,
        "abs(a)": lambda: abs(a),
    }
    got = during_fill(a, lambda: {name: outcome(p) for name, p in probes.items()})
    busy = (RuntimeError, "Already mutably borrowed")
    assert got == {
        "a + 1": (TypeError, f"unsupported operand type(s) for +: '{ARRAY_TYPE}' and 'int'"),
        "1 - a": (TypeError, f"unsupported operand type(s) for -: 'int' and '{ARRAY_TYPE}'"),
        "a ** 2": (TypeError, f"unsupported operand type(s) for ** or pow(): '{ARRAY_TYPE}' and 'int'"),
        "b + a": busy, "a - b": busy, "z * a": busy, "b ** a": busy, "-a": busy, "abs(a)": busy,
    }
    assert a.tolist() == [0.0, 0.0] and b.tolist() == [10.0, 20.0]


def test_operands_stay_borrowed_for_the_whole_operation():
    """Code that the operators run on the operands' behalf (number conversion,
    Python data conversion) cannot write into them meanwhile."""
    a = tn.array([1.0, 2.0])
    z = tn.array([1j, 2j])
    seen = []

    class Number:
        def __float__(self):
            seen.append(outcome(lambda: a.fill(9.0)))
            return 1.0

    class Data:
        def tolist(self):
            seen.append(outcome(lambda: z.fill(9.0)))
            return [1.0, 2.0]

    assert (a + Number()).tolist() == [2.0, 3.0]
    assert (Data() - z).tolist() == [1 - 1j, 2 - 2j]
    assert (a ** Number()).tolist() == [1.0, 2.0]
    assert seen == [(RuntimeError, "Already borrowed")] * 3
    assert a.tolist() == [1.0, 2.0] and z.tolist() == [1j, 2j]
    a.fill(3.0)  # every borrow was given back
    assert a.tolist() == [3.0, 3.0]


# ---- the interpreter lock ------------------------------------------------------------------------

N_LARGE = 300_000  # above the default `cheap` threshold


def large(seed):
    return tn.array([((k * 7919 + seed) % 1000) / 8.0 - 60.0 for k in range(N_LARGE)])


def test_two_threads_computing_large_products_at_once(thresholds):
    tn.set_parallel_thresholds(cheap=262144)
    shared = large(1)
    inputs = [(large(2), large(3)), (large(4), large(5))]
    expected = [
        [tn.multiply(a, b).tolist(), tn.multiply(a, shared).tolist(), tn.multiply(a, tn.array(-0.5)).tolist(),
         tn.subtract(tn.array(2.0), b).tolist(), tn.power(a, tn.array(2.0)).tolist()]
        for a, b in inputs
    ]
    start = threading.Barrier(2)
    results = [[], []]

    def work(i):
        a, b = inputs[i]
        start.wait()
        for _ in range(5):
            results[i].append([(a * b).tolist(), (shared * a).tolist(), (a * -0.5).tolist(), (2.0 - b).tolist(),
                               (a ** 2.0).tolist()])

    run_in_threads(work, 2)
    for i in range(2):
        assert len(results[i]) == 5
        for got in results[i]:
            assert got == expected[i]


@pytest.fixture
def no_forced_switches():
    """With a switch interval of 1000 s, a thread waiting for the interpreter
    lock gets it only when the holder releases it."""
    old = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    yield
    sys.setswitchinterval(old)


def runs_while(operation, repeats):
    """Whether another Python thread gets to run while `operation` is
    repeated, without the repeating thread ever blocking."""
    go = threading.Event()
    ran = []
    waiter = threading.Thread(target=lambda: (go.wait(), ran.append(True)))
    waiter.start()
    go.set()
    for _ in range(repeats):
        operation()
        if ran:
            break
    result = bool(ran)
    waiter.join()
    return result


@pytest.mark.parametrize("operation", [
    lambda a, b: a * b,
    lambda a, b: a * 3.0,
    lambda a, b: 3.0 / a,
    lambda a, b: a ** 2.0,
    lambda a, b: a ** b,
    lambda a, b: a - tn.array(1.0),
], ids=["array", "number", "reflected number", "power number", "power array", "0-d array"])
def test_real_work_releases_the_lock(no_forced_switches, operation):
    a, b = large(6), large(7)
    assert runs_while(lambda: operation(a, b), 200)


@pytest.mark.parametrize("operation", [
    lambda a, z: -a,
    lambda a, z: abs(a),
    lambda a, z: a + z,
], ids=["negation", "abs", "complex pair path"])
def test_negation_abs_and_the_complex_path_keep_the_lock(no_forced_switches, operation):
    a, z = large(8), tn.array(1j)
    assert not runs_while(lambda: operation(a, z), 50)
