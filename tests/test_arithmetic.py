"""add, subtract, multiply, divide, power and mod_: the four evaluation paths
with broadcasting, the memory order of results, IEEE element semantics, the
complex pair path, and bit-identical serial and parallel results.

Every case runs twice where the path can go either way: on the calling thread
(default thresholds, small arrays) and on the pool (`cheap` set to 1).
"""
import itertools
import math
import random
import struct

import pytest

import tessary_native as tn
from helpers import flat, raised, same

NAN = float("nan")
INF = float("inf")

FUNCS = ["add", "subtract", "multiply", "divide", "power", "mod_"]
# Independent reference for each element rule: Python floats are IEEE doubles
# without fused multiply-add, and math.pow / math.fmod are the C functions.
REF = {
    "add": lambda a, b: a + b,
    "subtract": lambda a, b: a - b,
    "multiply": lambda a, b: a * b,
    "divide": lambda a, b: a / b,
    "power": math.pow,
    "mod_": math.fmod,
}


def size(shape):
    return math.prod(shape)


def nested(shape, values):
    """Row-major nested lists of `shape` from a flat list."""
    if not shape:
        return values[0]
    step = size(shape[1:])
    return [nested(shape[1:], values[i * step:(i + 1) * step]) for i in range(shape[0])]


def make(shape, start):
    """A row-major array of `shape` with distinct positive values."""
    values = [start + 0.25 * k for k in range(size(shape))]
    if size(shape) == 0:
        return tn.zeros(shape), values
    return tn.array(nested(shape, values)), values


def broadcast_reference(shape1, vals1, shape2, vals2, rule):
    """The broadcast result computed index by index: flat values and shape."""
    r = max(len(shape1), len(shape2))
    p1 = (1,) * (r - len(shape1)) + tuple(shape1)
    p2 = (1,) * (r - len(shape2)) + tuple(shape2)
    shape = tuple(b if a == 1 else a for a, b in zip(p1, p2))

    def offset(index, padded):
        off = 0
        for i, d in zip(index, padded):
            off = off * d + (0 if d == 1 else i)
        return off

    out = [rule(vals1[offset(ix, p1)], vals2[offset(ix, p2)]) for ix in itertools.product(*map(range, shape))]
    return shape, out


def element_strides(arr):
    return tuple(s // 8 for s in memoryview(arr).strides)


# ---- shapes through the four paths --------------------------------------------------------------

SHAPE_PAIRS = [
    # same-shape path
    ((2, 3), (2, 3), (2, 3)),
    ((), (), ()),
    ((0,), (0,), (0,)),
    ((2, 0, 3), (2, 0, 3), (2, 0, 3)),
    # x1 is 0-d
    ((), (3,), (3,)),
    ((), (2, 3, 2), (2, 3, 2)),
    ((), (0,), (0,)),
    # x2 is 0-d
    ((2, 2), (), (2, 2)),
    ((0, 4), (), (0, 4)),
    # broadcast path; one element of rank 1 is not a scalar
    ((1,), (2, 3), (2, 3)),
    ((1,), (3,), (3,)),
    ((3, 1), (1, 4), (3, 4)),
    ((2, 3), (3,), (2, 3)),
    ((2, 1), (3,), (2, 3)),
    ((4, 1, 5), (3, 1), (4, 3, 5)),
    ((3, 1, 1), (1, 4, 1), (3, 4, 1)),
    ((1, 2, 1, 3), (5, 1, 4, 1), (5, 2, 4, 3)),
    # an axis of 0 against 1 gives 0
    ((0, 1), (1, 3), (0, 3)),
    ((1,), (0,), (0,)),
    ((0,), (1,), (0,)),
    ((2, 0), (2, 1), (2, 0)),
    ((0, 3), (3,), (0, 3)),
    ((0, 1), (0, 3), (0, 3)),
]


@pytest.mark.parametrize("func", FUNCS)
@pytest.mark.parametrize("shape1,shape2,expected", SHAPE_PAIRS, ids=[f"{a}-{b}" for a, b, _ in SHAPE_PAIRS])
def test_shapes_and_values_on_every_path(mode, func, shape1, shape2, expected):
    x1, v1 = make(shape1, 1.5)
    x2, v2 = make(shape2, 0.5)
    shape, want = broadcast_reference(shape1, v1, shape2, v2, REF[func])
    assert shape == expected
    got = getattr(tn, func)(x1, x2)
    assert got.shape == expected
    assert got.dtype == "float64"
    assert flat(got.tolist()) == want
    # Operands are only read.
    assert flat(x1.tolist()) == v1[: size(shape1)] and flat(x2.tolist()) == v2[: size(shape2)]


INCOMPATIBLE = [
    ((2, 3), (4,), "[2, 3] and [4]"),
    ((3,), (2, 1, 4), "[3] and [2, 1, 4]"),
    ((0,), (2,), "[0] and [2]"),
    ((2, 1, 3), (5,), "[2, 1, 3] and [5]"),
]


@pytest.mark.parametrize("func", FUNCS)
@pytest.mark.parametrize("shape1,shape2,text", INCOMPATIBLE, ids=[t for _, _, t in INCOMPATIBLE])
def test_incompatible_real_shapes(mode, func, shape1, shape2, text):
    exc = raised(lambda: getattr(tn, func)(make(shape1, 1.0)[0], make(shape2, 1.0)[0]))
    assert type(exc) is ValueError
    assert str(exc) == "Incompatible shapes for broadcasting: " + text


TOO_LARGE = [((2**32, 0, 1), (1, 0, 2**32)), ((0, 1, 2**40), (0, 2**40, 1))]


@pytest.mark.parametrize("complex_side", [None, "x1", "x2"])
@pytest.mark.parametrize("func", FUNCS)
@pytest.mark.parametrize("shape1,shape2", TOO_LARGE, ids=["2^64", "2^80"])
def test_empty_broadcast_too_large_to_address(func, complex_side, shape1, shape2):
    """Empty, but its non-zero lengths multiply beyond 2^63: no strides can
    address it, on the real path and the complex one alike."""
    x1, x2 = tn.zeros(shape1), tn.zeros(shape2)
    if complex_side == "x1":
        x1 = tn.add(x1, tn.array(0j))
    elif complex_side == "x2":
        x2 = tn.add(x2, tn.array(0j))
    exc = raised(lambda: getattr(tn, func)(x1, x2))
    assert type(exc) is ValueError
    assert str(exc) == "Broadcasting failed"


@pytest.mark.parametrize("func", FUNCS)
def test_arguments_must_be_ndarrays(func):
    a = tn.array([1.0, 2.0])
    for call, param, kind in [
        (lambda: getattr(tn, func)([1.0, 2.0], a), "x1", "'list' object"),
        (lambda: getattr(tn, func)(a, 2.0), "x2", "'float' object"),
        (lambda: getattr(tn, func)(a, 2j), "x2", "'complex' object"),
    ]:
        exc = raised(call)
        assert type(exc) is TypeError
        assert str(exc) == kind + " is not an instance of 'ndarray'"
        assert exc.__notes__ == [f"while processing '{param}'"]


def test_same_object_as_both_operands(mode):
    a = tn.array([[1.5, -2.0], [3.0, 0.5]])
    assert tn.multiply(a, a).tolist() == [[2.25, 4.0], [9.0, 0.25]]
    assert tn.subtract(a, a).tolist() == [[0.0, 0.0], [0.0, 0.0]]


def test_scalar_paths_keep_operand_order(mode):
    s, v = tn.array(2.0), tn.array([1.0, 4.0])
    assert tn.divide(s, v).tolist() == [2.0, 0.5]
    assert tn.subtract(s, v).tolist() == [1.0, -2.0]
    assert tn.divide(v, s).tolist() == [0.5, 2.0]
    assert tn.subtract(v, s).tolist() == [-1.0, 2.0]
    assert tn.power(s, tn.array([0.0, 1.0, 2.0, -1.0])).tolist() == [1.0, 2.0, 4.0, 0.5]
    assert tn.power(tn.array([4.0, 9.0]), tn.array(0.5)).tolist() == [2.0, 3.0]
    assert tn.mod_(tn.array(7.0), tn.array([2.0, 3.0, 4.0])).tolist() == [1.0, 1.0, 3.0]
    assert tn.mod_(tn.array([7.0, 8.0, 9.0]), tn.array(4.0)).tolist() == [3.0, 0.0, 1.0]
    # The same values through the broadcast path with a one-element array.
    assert tn.divide(tn.array([2.0]), v).tolist() == [2.0, 0.5]
    assert tn.subtract(v, tn.array([2.0])).tolist() == [-1.0, 2.0]


# ---- memory order of results -------------------------------------------------------------------

def row_major(shape, start=1.0):
    return make(shape, start)[0]


def col_major(shape, start=1.0):
    """Stored column-major: the transpose of a row-major array is."""
    arr = make(tuple(reversed(shape)), start)[0].T
    assert element_strides(arr) == tuple(itertools.accumulate((1,) + shape[:-1], lambda acc, d: acc * d))
    return arr


ORDERS = [
    # (x1, x2, result element strides)
    ("two row-major", lambda: (row_major((2, 3)), row_major((2, 3))), (3, 1)),
    ("two column-major", lambda: (col_major((2, 3)), col_major((2, 3))), (1, 2)),
    ("column-major 3-d", lambda: (col_major((2, 3, 4)), col_major((2, 3, 4))), (1, 2, 6)),
    ("row- and column-major: scores cancel", lambda: (row_major((2, 3)), col_major((2, 3))), (3, 1)),
    ("column- and row-major", lambda: (col_major((2, 3)), row_major((2, 3))), (3, 1)),
    ("0-d and column-major", lambda: (tn.array(2.0), col_major((2, 3))), (1, 2)),
    ("column-major and 0-d", lambda: (col_major((3, 2)), tn.array(2.0)), (1, 3)),
    ("0-d and row-major", lambda: (tn.array(2.0), row_major((2, 3))), (3, 1)),
    ("broadcast (3,1,1) (1,4,1)", lambda: (row_major((3, 1, 1)), row_major((1, 4, 1))), (1, 3, 12)),
    ("broadcast (3,1) (2,1,1)", lambda: (row_major((3, 1)), row_major((2, 1, 1))), (1, 2, 6)),
    ("broadcast (3,1) (1,4)", lambda: (row_major((3, 1)), row_major((1, 4))), (4, 1)),
    ("broadcast (2,3) (3,)", lambda: (row_major((2, 3)), row_major((3,))), (3, 1)),
    # The copies of broadcast operands are row-major whatever the operands'
    # own order, so a column-major operand does not pull the result over.
    ("broadcast column-major (2,3) (3,)", lambda: (col_major((2, 3)), row_major((3,))), (3, 1)),
]


@pytest.mark.parametrize("func", ["add", "divide", "power"])
@pytest.mark.parametrize("operands,strides", [o[1:] for o in ORDERS], ids=[o[0] for o in ORDERS])
def test_memory_order_of_real_results(mode, func, operands, strides):
    x1, x2 = operands()
    got = getattr(tn, func)(x1, x2)
    assert element_strides(got) == strides
    shape, want = broadcast_reference(x1.shape, flat(x1.tolist()), x2.shape, flat(x2.tolist()), REF[func])
    assert got.shape == shape and flat(got.tolist()) == want


COMPLEX_ORDERS = [
    ("(3,1,1) (4,1)", (3, 1, 1), (4, 1), (1, 3, 12)),
    ("(3,1) (1,4)", (3, 1), (1, 4), (4, 1)),
    # each operand counts once per part: +1 twice and -1 twice cancel
    ("(1,4) (3,1)", (1, 4), (3, 1), (4, 1)),
    ("(2,3) (2,3)", (2, 3), (2, 3), (3, 1)),
]


@pytest.mark.parametrize("shape1,shape2,strides", [o[1:] for o in COMPLEX_ORDERS], ids=[o[0] for o in COMPLEX_ORDERS])
def test_memory_order_of_complex_results(shape1, shape2, strides):
    x1 = tn.add(row_major(shape1), tn.array(1j))
    got = tn.multiply(x1, row_major(shape2))
    assert got.dtype == "complex128"
    assert element_strides(got) == strides
    assert element_strides(got.imag) == strides


def test_complex_results_follow_row_major_copies():
    """The complex path copies each operand row-major before broadcasting, so
    two column-major operands give a row-major result there."""
    x1 = tn.array([[1 + 1j, 2, 3j], [4, 5j, 6]]).T
    x2 = tn.array([[-1j, 0.5, 7], [8 + 2j, 9, 1]]).T
    assert element_strides(x1) == (1, 3) and element_strides(x2.imag) == (1, 3)
    got = tn.add(x1, x2)
    assert element_strides(got) == (2, 1) and element_strides(got.imag) == (2, 1)
    assert got.tolist() == [[a + b for a, b in zip(r1, r2)] for r1, r2 in zip(x1.tolist(), x2.tolist())]


# ---- IEEE cases of each operation ---------------------------------------------------------------

IEEE = {
    "add": [
        (-0.0, -0.0, -0.0), (-0.0, 0.0, 0.0), (0.0, -0.0, 0.0), (INF, -INF, NAN), (INF, INF, INF),
        (-INF, 1.0, -INF), (NAN, 1.0, NAN), (1.0, NAN, NAN), (1e308, 1e308, INF), (0.1, 0.2, 0.30000000000000004),
    ],
    "subtract": [
        (0.0, 0.0, 0.0), (-0.0, 0.0, -0.0), (0.0, -0.0, 0.0), (-0.0, -0.0, 0.0), (INF, INF, NAN),
        (-INF, INF, -INF), (NAN, 0.0, NAN), (-1e308, 1e308, -INF), (1.0, 3.0, -2.0),
    ],
    "multiply": [
        (0.0, INF, NAN), (-INF, 0.0, NAN), (-0.0, 2.0, -0.0), (-0.0, -3.0, 0.0), (INF, -2.0, -INF),
        (1e200, 1e200, INF), (1e-200, 1e-200, 0.0), (-1e-200, 1e-200, -0.0), (NAN, 0.0, NAN), (1.5, -4.0, -6.0),
    ],
    "divide": [
        (1.0, 0.0, INF), (1.0, -0.0, -INF), (-1.0, 0.0, -INF), (-1.0, -0.0, INF), (0.0, 0.0, NAN),
        (-0.0, 0.0, NAN), (INF, INF, NAN), (0.0, -5.0, -0.0), (1.0, INF, 0.0), (-1.0, INF, -0.0),
        (NAN, 1.0, NAN), (1.0, NAN, NAN), (1.0, 3.0, 1 / 3), (1e308, 1e-308, INF), (1e-308, 1e308, 0.0),
    ],
    "power": [
        (NAN, 0.0, 1.0), (NAN, -0.0, 1.0), (1.0, NAN, 1.0), (-1.0, INF, 1.0), (-1.0, -INF, 1.0),
        (-8.0, 1 / 3, NAN), (0.0, -1.0, INF), (-0.0, -1.0, -INF), (-0.0, -2.0, INF), (-0.0, 3.0, -0.0),
        (0.0, -INF, INF), (-2.0, 3.0, -8.0), (-INF, 3.0, -INF), (-INF, -3.0, -0.0), (-INF, 2.0, INF),
        (2.0, 2000.0, INF), (10.0, -400.0, 0.0), (0.5, INF, 0.0), (2.0, -INF, 0.0), (NAN, 1.0, NAN),
        (2.0, NAN, NAN), (2.0, 0.5, math.sqrt(2.0)), (4.0, 0.5, 2.0), (2.0, -1.0, 0.5),
    ],
    "mod_": [
        (-7.0, 3.0, -1.0), (7.0, -3.0, 1.0), (-7.0, -3.0, -1.0), (5.5, 2.0, 1.5), (-6.0, 3.0, -0.0),
        (6.0, -3.0, 0.0), (-1e-300, 1.0, -1e-300), (0.1, 0.01, 3.469446951953614e-18), (5.0, 0.0, NAN),
        (5.0, -0.0, NAN), (INF, 2.0, NAN), (-INF, 2.0, NAN), (NAN, 2.0, NAN), (2.0, NAN, NAN), (3.0, INF, 3.0),
        (3.0, -INF, 3.0), (-0.0, 5.0, -0.0), (1e300, 3.0, math.fmod(1e300, 3.0)), (8.0, 4.0, 0.0),
    ],
}


def run_rows(func, rows, path):
    """The rows' results through one evaluation path."""
    f = getattr(tn, func)
    a = [r[0] for r in rows]
    b = [r[1] for r in rows]
    if path == "same shape":
        return f(tn.array(a), tn.array(b)).tolist()
    if path == "same shape, mixed order":
        # A row-major and a column-major operand: the strided walk.
        got = f(tn.array([a, a]), tn.array([[x, x] for x in b]).T).tolist()
        assert got[0] == got[1] or all(same(x, y) for x, y in zip(got[0], got[1]))
        return got[1]
    if path == "broadcast":
        got = f(tn.array([a]), tn.array([b, b, b])).tolist()
        assert all(same(x, y) for row in got for x, y in zip(row, got[0]))
        return got[2]
    if path == "0-d both":
        return [f(tn.array(x), tn.array(y)).item() for x, y in zip(a, b)]
    if path == "0-d x1":
        return [f(tn.array(x), tn.array([y, y]).T).tolist()[1] for x, y in zip(a, b)]
    if path == "0-d x2":
        return [f(tn.array([[x], [x]]), tn.array(y)).tolist()[1][0] for x, y in zip(a, b)]
    raise AssertionError(path)


PATHS = ["same shape", "same shape, mixed order", "broadcast", "0-d both", "0-d x1", "0-d x2"]


@pytest.mark.parametrize("path", PATHS)
@pytest.mark.parametrize("func", FUNCS)
def test_ieee_cases(mode, func, path):
    rows = IEEE[func]
    got = run_rows(func, rows, path)
    for (a, b, want), value in zip(rows, got):
        assert same(value, want), f"{func}({a!r}, {b!r}) gave {value!r}, expected {want!r}"


# ---- complex operands --------------------------------------------------------------------------

def parts(arr):
    """(real, imaginary) element lists of a complex result, signs intact."""
    return flat(arr.real.tolist()), flat(arr.imag.tolist())


def formula(op, a, b, c, d):
    if op == "add":
        return a + c, b + d
    if op == "subtract":
        return a - c, b - d
    if op == "multiply":
        return a * c - b * d, a * d + b * c
    q = c * c + d * d
    return (a * c + b * d) / q, (b * c - a * d) / q


COMPLEX_SHAPES = [
    ((), (), ()),
    ((), (2, 3), (2, 3)),
    ((2, 3), (), (2, 3)),
    ((3, 1), (1, 4), (3, 4)),
    ((2, 3), (3,), (2, 3)),
    ((1,), (3,), (3,)),
    ((0,), (0,), (0,)),
    # 0 against 1, or against a missing axis, gives 0 here too
    ((0,), (), (0,)),
    ((0,), (1,), (0,)),
    ((2, 0), (2, 1), (2, 0)),
]


def complex_array(shape, re, im):
    if size(shape) == 0:
        return tn.add(tn.zeros(shape), tn.array(0j))
    return tn.array(nested(shape, [complex(x, y) for x, y in zip(re, im)]))


@pytest.mark.parametrize("op", ["add", "subtract", "multiply", "divide"])
@pytest.mark.parametrize("complex_side", ["x1", "x2", "both"])
@pytest.mark.parametrize("shape1,shape2,expected", COMPLEX_SHAPES, ids=[f"{a}-{b}" for a, b, _ in COMPLEX_SHAPES])
def test_complex_path_values_and_shapes(mode, op, complex_side, shape1, shape2, expected):
    x1, v1 = make(shape1, 1.5)
    x2, v2 = make(shape2, -0.7)
    im1 = [0.5 - 0.25 * k for k in range(len(v1))]
    im2 = [2.0 + 0.5 * k for k in range(len(v2))]
    if complex_side in ("x1", "both"):
        x1 = complex_array(shape1, v1, im1)
    else:
        im1 = [0.0] * len(v1)
    if complex_side in ("x2", "both"):
        x2 = complex_array(shape2, v2, im2)
    else:
        im2 = [0.0] * len(v2)
    shape, want = broadcast_reference(
        shape1, list(zip(v1, im1)), shape2, list(zip(v2, im2)), lambda p, q: formula(op, *p, *q))
    got = getattr(tn, op)(x1, x2)
    assert got.shape == expected == shape
    assert got.dtype == "complex128"
    re, im = parts(got)
    assert list(zip(re, im)) == want


def test_complex_zero_imaginary_parts_still_complex():
    z = tn.array([1 + 0j, 2])
    r = tn.array([3.0, 4.0])
    for op in ("add", "subtract", "multiply", "divide"):
        assert getattr(tn, op)(z, r).dtype == "complex128"
        assert getattr(tn, op)(r, z).dtype == "complex128"
    d = tn.subtract(z, z)
    assert d.dtype == "complex128" and d.tolist() == [0j, 0j]
    mixed = tn.add(tn.array([1.0, 2.0, 3.0]), tn.array([1j, -2j, 3 + 3j]))
    assert mixed.tolist() == [1 + 1j, 2 - 2j, 6 + 3j]


COMPLEX_CASES = [
    # (op, left, right, (real, imaginary))
    ("add", 1 + 2j, 3 + 4j, (4.0, 6.0)),
    ("subtract", 1 + 2j, 3 + 4j, (-2.0, -2.0)),
    ("multiply", 1 + 2j, 3 + 4j, (-5.0, 10.0)),
    ("divide", 1 + 2j, 3 + 4j, (0.44, 0.08)),
    # a real operand counts with a +0.0 imaginary part
    ("multiply", INF + 0j, 1.0, (INF, NAN)),
    ("divide", 1 + 0j, 0.0, (NAN, NAN)),
    ("divide", INF + 1j, 0j, (NAN, NAN)),
    ("divide", -0.0 + 0j, -0.0, (NAN, NAN)),
    ("subtract", complex(-0.0, 0.0), 0.0, (-0.0, 0.0)),
    ("add", complex(-0.0, -0.0), -0.0, (-0.0, 0.0)),
    ("multiply", complex(2.0, -0.0), -1.0, (-2.0, 0.0)),
    # scaled quotient: extreme divisors and dividends neither overflow nor underflow
    ("divide", 1 + 0j, 1e200 + 0j, (1e-200, 0.0)),
    ("divide", 1 + 0j, 1e200, (1e-200, 0.0)),
    ("divide", 1e-200 + 0j, 1e-200 + 0j, (1.0, 0.0)),
    ("divide", 1 + 0j, 1e-200, (1e200, 0.0)),
    ("divide", 1e300 + 1e300j, 1e300 + 1e300j, (1.0, 0.0)),
    ("divide", 1e300 + 0j, 2.0 ** 40, (1e300 / 2.0 ** 40, 0.0)),
    ("divide", 1e-300 + 0j, 2.0 ** -40 + 0j, (1e-300 * 2.0 ** 40, 0.0)),
    ("divide", 3 + 0j, INF + 0j, (NAN, NAN)),
    # ordinary values give the textbook formula bit for bit
    ("divide", 0.1 + 0.7j, 0.3 - 0.9j, formula("divide", 0.1, 0.7, 0.3, -0.9)),
    ("divide", 5e-3 + 1j, 7e3 + 2e2j, formula("divide", 5e-3, 1.0, 7e3, 2e2)),
]


@pytest.mark.parametrize("op,left,right,want", COMPLEX_CASES, ids=[f"{c[0]} {c[1]!r} {c[2]!r}" for c in COMPLEX_CASES])
def test_complex_elements(op, left, right, want):
    got = getattr(tn, op)(tn.array(left), tn.array(right))
    assert got.shape == () and got.dtype == "complex128"
    re, im = parts(got)
    assert same(re[0], want[0]) and same(im[0], want[1]), (re, im)


def test_complex_and_real_division_by_zero_differ():
    assert tn.divide(tn.array([1.0]), tn.array([0.0])).tolist() == [INF]
    re, im = parts(tn.divide(tn.array([1 + 0j]), tn.array([0.0])))
    assert math.isnan(re[0]) and math.isnan(im[0])


COMPLEX_INCOMPATIBLE = [
    ((2, 3), (4,), "[2, 3] [4]"),
    ((5,), (2, 1, 3), "[5] [2, 1, 3]"),
    ((0,), (2,), "[0] [2]"),
]


@pytest.mark.parametrize("op", ["add", "subtract", "multiply", "divide"])
@pytest.mark.parametrize("which", ["x1", "x2"])
@pytest.mark.parametrize("shape1,shape2,text", COMPLEX_INCOMPATIBLE, ids=[t for _, _, t in COMPLEX_INCOMPATIBLE])
def test_incompatible_complex_shapes(mode, op, which, shape1, shape2, text):
    x1, x2 = make(shape1, 1.0)[0], make(shape2, 1.0)[0]
    if which == "x1":
        x1 = tn.add(x1, tn.array(1j))
    else:
        x2 = tn.add(x2, tn.array(1j))
    exc = raised(lambda: getattr(tn, op)(x1, x2))
    assert type(exc) is ValueError
    assert str(exc) == "operands could not be broadcast together with shapes " + text


def test_power_and_mod_read_real_parts_only(mode):
    got = tn.power(tn.array([1 + 2j, 3 + 0j]), tn.array([2.0, 2.0]))
    assert got.dtype == "float64" and got.tolist() == [1.0, 9.0]
    got = tn.mod_(tn.array(5 + 1j), tn.array(3.0))
    assert got.dtype == "float64" and got.tolist() == 2.0
    got = tn.power(tn.array([2.0, 3.0]), tn.array([3 + 5j, 1 - 1j]))
    assert got.dtype == "float64" and got.tolist() == [8.0, 3.0]
    exc = raised(lambda: tn.mod_(tn.array([[1j, 2, 3], [4, 5, 6]]), tn.array([1.0, 2.0, 3.0, 4.0])))
    assert type(exc) is ValueError
    assert str(exc) == "Incompatible shapes for broadcasting: [2, 3] and [4]"


# ---- serial and parallel give the same bits ----------------------------------------------------

SPECIALS = [0.0, -0.0, INF, -INF, NAN, 5e-324, -2.5e-310, 1e308, -1e-300, 1.0, -1.0, 0.5, 3.0, -7.25]


def mixed_values(n, seed):
    rng = random.Random(seed)
    out = []
    for k in range(n):
        if k % 7 == 3:
            out.append(rng.choice(SPECIALS))
        else:
            out.append(rng.uniform(-4.0, 4.0) * 10.0 ** rng.randint(-5, 5))
    return out


def canonical_bits(arr):
    """Packed element bytes; every NaN packs alike (payload and sign are free)."""
    if arr.dtype == "complex128":
        return canonical_bits(arr.real) + canonical_bits(arr.imag)
    values = [NAN if math.isnan(x) else x for x in flat(arr.tolist())]
    return struct.pack(f"<{len(values)}d", *values), arr.shape, element_strides(arr)


def operand_sets():
    """Operand pairs that reach every path, in several memory orders."""
    v = mixed_values(2 * 33 * 17, 5)
    w = mixed_values(2 * 33 * 17, 6)
    a3 = tn.array(nested((2, 33, 17), v))
    b3 = tn.array(nested((2, 33, 17), w))
    f3 = tn.array(nested((17, 33, 2), w)).T
    col = tn.array(nested((33, 2), w[:66])).T
    return {
        "same shape": (a3, b3),
        "same shape column-major": (f3, tn.array(nested((17, 33, 2), v)).T),
        "same shape mixed": (a3, f3),
        "0-d x1": (tn.array(-1.75), b3),
        "0-d x2": (f3, tn.array(3.0)),
        "broadcast": (tn.array(nested((2, 1, 17), v[:34])), tn.array(nested((33, 1), w[:33]))),
        "broadcast column order": (tn.array(nested((33, 1, 1), v[:33])), tn.array(nested((1, 17, 1), w[:17]))),
        "broadcast rank 1": (tn.array([v[7]]), tn.array(w[:1000])),
        "broadcast mixed order": (col, tn.array(nested((5, 1, 1), v[:5]))),
    }


def results_under(settings):
    out = {}
    sets = operand_sets()
    for func in FUNCS:
        for name, (x1, x2) in sets.items():
            out[func, name] = canonical_bits(getattr(tn, func)(x1, x2))
    for op in ("add", "subtract", "multiply", "divide"):
        x1, x2 = sets["broadcast"]
        out[op, "complex"] = canonical_bits(getattr(tn, op)(tn.add(x1, tn.array(0.5j)), x2))
    return out


def test_bit_identical_serial_and_parallel(thresholds):
    tn.set_parallel_thresholds(cheap=10**9)
    serial = results_under("serial")
    runs = []
    for threads in sorted({1, 2, 3, tn.get_num_cpus()}):
        tn.set_num_threads(threads)
        tn.set_parallel_thresholds(cheap=1)
        runs.append((threads, results_under("pool")))
    tn.set_parallel_thresholds(cheap=262144)
    runs.append(("defaults", results_under("defaults")))
    for label, got in runs:
        for key, value in serial.items():
            assert got[key] == value, (label, key)


def test_threshold_edge_gives_identical_bits(thresholds):
    """262143 elements run on the calling thread and 262144 on the pool with the
    default threshold; neither differs from a forced serial run."""
    tn.set_parallel_thresholds(cheap=262144)
    for n in (262143, 262144):
        a = tn.array(mixed_values(n, n))
        b = tn.array(mixed_values(n, n + 1))
        s = tn.array(1.25)
        for func in FUNCS:
            f = getattr(tn, func)
            tn.set_parallel_thresholds(cheap=262144)
            default = [canonical_bits(f(a, b)), canonical_bits(f(s, a)), canonical_bits(f(b, s))]
            tn.set_parallel_thresholds(cheap=n + 1)
            serial = [canonical_bits(f(a, b)), canonical_bits(f(s, a)), canonical_bits(f(b, s))]
            assert default == serial, (func, n)
