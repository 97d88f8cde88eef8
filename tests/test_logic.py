"""Logical combinations, elementwise maximum and minimum, closeness, the
whole-array tests (allclose, array_equal, all, any) and the NaN/infinity
tests: element rules, every evaluation path serially and on the pool, result
layouts, and the refusals."""
import math

import pytest

import tessary_native as tn
from helpers import (assert_matches_written_out, assert_raises, bit_list, bits, column_major, filled, flat, from_bits,
                     raised, while_exclusively_borrowed)

NAN = float("nan")
INF = float("inf")
NOTE = "while processing '{}'"


NEG_NAN = from_bits(0xFFF8_0000_0000_0000)  # quiet NaN with the sign bit set
PAYLOAD_NAN = from_bits(0x7FF8_0000_0000_00AB)
SNAN = from_bits(0x7FF0_0000_0000_0001)  # signalling
NEG_SNAN = from_bits(0xFFF0_0000_0000_0001)
TINY = 5e-324  # smallest subnormal
BIG = 1.7976931348623157e308  # largest finite


def flags(result):
    """The elements of a result as 1/0, after checking that each one is exactly
    1.0 or +0.0 (never -0.0)."""
    out = []
    for b in bit_list(result):
        assert b in (bits(0.0), bits(1.0)), hex(b)
        out.append(int(b == bits(1.0)))
    return out


def c_2x3x4():
    return tn.array([[[100 * i + 10 * j + k for k in range(4)] for j in range(3)] for i in range(2)])


# ---- truth values through the logical combinations ------------------------------------------

# Every NaN and both infinities are true; only the zeros are false.
TRUTH = [
    (NAN, True), (NEG_NAN, True), (SNAN, True), (INF, True), (-INF, True),
    (TINY, True), (-2.5, True), (0.0, False), (-0.0, False),
]
LOGICAL = {
    "logical_and": lambda p, q: p and q,
    "logical_or": lambda p, q: p or q,
    "logical_xor": lambda p, q: p != q,
}


@pytest.mark.parametrize("name", LOGICAL)
def test_logical_combinations_of_every_pair_of_truth_values(name):
    x1 = [a for a, _ in TRUTH for _ in TRUTH]
    x2 = [b for _ in TRUTH for b, _ in TRUTH]
    want = [int(LOGICAL[name](p, q)) for _, p in TRUTH for _, q in TRUTH]
    assert flags(getattr(tn, name)(tn.array(x1), tn.array(x2))) == want


# ---- maximum and minimum element rule ----------------------------------------------------------

# x1, x2, maximum, minimum; compared bit for bit, so NaN payloads and signs count.
EXTREMA = [
    ("NaN left", NAN, 3.0, 3.0, 3.0),
    ("NaN right", 3.0, NAN, 3.0, 3.0),
    ("two NaNs give the one of x1", NEG_NAN, NAN, NEG_NAN, NEG_NAN),
    ("two NaNs the other way", PAYLOAD_NAN, NEG_NAN, PAYLOAD_NAN, PAYLOAD_NAN),
    ("signalling NaN left", SNAN, -1.0, -1.0, -1.0),
    ("signalling NaN against NaN", SNAN, NAN, SNAN, SNAN),
    ("zero then negative zero", 0.0, -0.0, -0.0, -0.0),
    ("negative zero then zero", -0.0, 0.0, 0.0, 0.0),
    ("ordered", 1.0, 2.0, 2.0, 1.0),
    ("reversed", 2.0, 1.0, 2.0, 1.0),
    ("negative infinity against NaN", -INF, NAN, -INF, -INF),
    ("infinities", INF, -INF, INF, -INF),
    ("subnormals", TINY, -TINY, TINY, -TINY),
]


@pytest.mark.parametrize("x1,x2,high,low", [c[1:] for c in EXTREMA], ids=[c[0] for c in EXTREMA])
def test_maximum_minimum_element_rule(x1, x2, high, low):
    a, b = tn.array([x1]), tn.array([x2])
    assert bit_list(tn.maximum(a, b)) == [bits(high)]
    assert bit_list(tn.minimum(a, b)) == [bits(low)]


def test_extrema_of_an_array_with_itself_copy_it_bit_for_bit():
    values = [NEG_NAN, PAYLOAD_NAN, -0.0, 0.0, TINY, -INF]
    a = tn.array(values)
    for f in (tn.maximum, tn.minimum):
        r = f(a, a)
        assert r is not a
        assert bit_list(r) == [bits(v) for v in values]


# ---- every path, serially and on the pool ------------------------------------------------------

A = [[NAN, 3.0, NEG_NAN, 0.0], [-0.0, 1.0, INF, 2.0]]
B = [[2.0, NAN, PAYLOAD_NAN, -0.0], [0.0, 2.0, INF, 1.0]]

TWO_ARRAY = {
    "logical_and": tn.logical_and,
    "logical_or": tn.logical_or,
    "logical_xor": tn.logical_xor,
    "maximum": tn.maximum,
    "minimum": tn.minimum,
    "isclose": tn.isclose,
    "isclose rtol 0.5 atol 0": lambda a, b: tn.isclose(a, b, 0.5, 0.0),
}


# x1, x2 (builders), then the same operands written out at the result shape.
PATHS = [
    ("same shape", lambda: tn.array(A), lambda: tn.array(B), A, B),
    ("same shape, x1 column-major", lambda: column_major(A), lambda: tn.array(B), A, B),
    ("same shape, both column-major", lambda: column_major(A), lambda: column_major(B), A, B),
    ("0-d left NaN", lambda: tn.array(NEG_NAN), lambda: tn.array(B), filled(NEG_NAN), B),
    ("0-d left zero", lambda: tn.array(0.0), lambda: tn.array(B), filled(0.0), B),
    ("0-d left, x2 column-major", lambda: tn.array(1.0), lambda: column_major(B), filled(1.0), B),
    ("0-d right NaN", lambda: tn.array(A), lambda: tn.array(PAYLOAD_NAN), A, filled(PAYLOAD_NAN)),
    ("0-d right negative zero", lambda: tn.array(A), lambda: tn.array(-0.0), A, filled(-0.0)),
    ("0-d right, x1 column-major", lambda: column_major(A), lambda: tn.array(2.0), A, filled(2.0)),
    ("both 0-d", lambda: tn.array(NEG_NAN), lambda: tn.array(-0.0), NEG_NAN, -0.0),
    ("broadcast column against row", lambda: tn.array([[NAN], [-0.0]]),
     lambda: tn.array([2.0, NAN, 0.0, NEG_NAN]),
     [[NAN] * 4, [-0.0] * 4], [[2.0, NAN, 0.0, NEG_NAN]] * 2),
    ("broadcast row against column", lambda: tn.array(A[1]), lambda: tn.array([[PAYLOAD_NAN], [0.0]]),
     [A[1], A[1]], filled(PAYLOAD_NAN, 1) + filled(0.0, 1)),
]


@pytest.mark.parametrize("pool", [False, True], ids=["serial", "pool"])
@pytest.mark.parametrize("x1,x2,full1,full2", [p[1:] for p in PATHS], ids=[p[0] for p in PATHS])
@pytest.mark.parametrize("name", TWO_ARRAY)
def test_every_path_gives_the_values_of_the_same_shape_path(name, x1, x2, full1, full2, pool, thresholds):
    """The 0-d and broadcast paths keep x1 first and x2 second, and the pool
    splits change nothing: each result equals the same-shape serial call on
    the operands written out in full."""
    assert_matches_written_out(TWO_ARRAY[name], x1, x2, full1, full2, pool, thresholds)


def pattern(n):
    cycle = [NAN, -0.0, 1.5, 0.0, NEG_NAN, -INF, 2.0, INF, -3.0]
    return [cycle[(7 * i) % len(cycle)] for i in range(n)]


def nest(values, shape):
    if not shape:
        return values[0]
    step = len(values) // shape[0]
    return [nest(values[i * step:(i + 1) * step], shape[1:]) for i in range(shape[0])]


LARGER = [
    ("3-d same shape, column-major against row-major",
     lambda: tn.array(nest(pattern(210), [7, 6, 5])).T, lambda: tn.array(nest(pattern(211)[1:], [5, 6, 7]))),
    ("3-d broadcast", lambda: tn.array(nest(pattern(30), [6, 1, 5])), lambda: tn.array(nest(pattern(8), [8, 1]))),
    ("0-d left, column-major", lambda: tn.array(-0.0), lambda: tn.array(nest(pattern(210), [7, 6, 5])).T),
    ("0-d right", lambda: tn.array(nest(pattern(300), [300])), lambda: tn.array(NAN)),
]


@pytest.mark.parametrize("x1,x2", [c[1:] for c in LARGER], ids=[c[0] for c in LARGER])
@pytest.mark.parametrize("name", TWO_ARRAY)
def test_pool_matches_serial_on_larger_operands(name, x1, x2, thresholds):
    f = TWO_ARRAY[name]
    a, b = x1(), x2()
    serial = f(a, b)
    thresholds(cheap=1)
    pooled = f(a, b)
    assert pooled.shape == serial.shape
    assert bit_list(pooled) == bit_list(serial)


SHAPES = [
    ((2, 3), (3,), (2, 3)),
    ((2, 1), (1, 3), (2, 3)),
    ((3,), (1,), (3,)),
    ((3, 1), (4,), (3, 4)),
    ((0,), (1,), (0,)),  # an empty axis against a length of 1 stays empty
    ((1,), (0,), (0,)),
    ((0, 3), (3,), (0, 3)),
    ((), (0,), (0,)),
    ((0,), (0,), (0,)),
    ((), (), ()),
]


@pytest.mark.parametrize("s1,s2,result", SHAPES, ids=[f"{s1} and {s2}" for s1, s2, _ in SHAPES])
def test_result_shapes(s1, s2, result):
    for f in TWO_ARRAY.values():
        assert f(tn.full(s1, 1.5), tn.full(s2, -2.0)).shape == result


@pytest.mark.parametrize("name", TWO_ARRAY)
def test_incompatible_shapes(name):
    f = TWO_ARRAY[name]
    for s1, s2, text in [((2, 3), (4,), "Incompatible shapes for broadcasting: [2, 3] and [4]"),
                         ((4,), (2, 3), "Incompatible shapes for broadcasting: [4] and [2, 3]"),
                         # Empty, but the result's lengths beyond 0 multiply past 2**63 - 1.
                         ((0, 1, 2**40), (0, 2**40, 1), "Broadcasting failed")]:
        exc = raised(lambda: f(tn.full(s1, 1.0), tn.full(s2, 1.0)))
        assert (type(exc), str(exc)) == (ValueError, text)


# ---- isclose -------------------------------------------------------------------------------------

# a, b, rtol, atol (None: left to its default), close.
ISCLOSE = [
    ("relative term from b", 1.0, 2.0, 0.5, 0.0, 1),
    ("not from a", 2.0, 1.0, 0.5, 0.0, 0),
    ("difference equal to the tolerance", 0.0, 0.5, 0.0, 0.5, 1),
    ("default atol reached", 1e-8, 0.0, None, None, 1),
    ("default atol passed", math.nextafter(1e-8, 1.0), 0.0, None, None, 0),
    ("default rtol reached", 1e10 + 1e5, 1e10, None, None, 1),
    ("default rtol passed", 1e10 + 100000.001, 1e10, None, None, 0),
    ("zeros of opposite sign", 0.0, -0.0, None, None, 1),
    ("NaN against NaN", NAN, NAN, None, None, 0),
    ("NaN against a number", NAN, 1.0, None, None, 0),
    ("a number against NaN", 1.0, NAN, None, None, 0),
    ("equal infinities", INF, INF, None, None, 1),
    ("equal negative infinities", -INF, -INF, None, None, 1),
    ("equal infinities, negative atol", INF, INF, 0.0, -1.0, 1),
    ("equal infinities, NaN rtol", -INF, -INF, NAN, None, 1),
    ("finite against infinity", 1.0, INF, None, None, 1),
    ("finite against infinity, rtol 0", 1.0, INF, 0.0, None, 0),
    ("infinity against finite", INF, 1.0, None, None, 0),
    ("opposite infinities", INF, -INF, None, None, 1),
    ("opposite infinities, rtol 0", INF, -INF, 0.0, None, 0),
    ("negative atol refuses equal values", 1.0, 1.0, 0.0, -1.0, 0),
    ("NaN rtol", 1.0, 1.0, NAN, None, 0),
    ("NaN atol", 0.0, 0.0, None, NAN, 0),
    ("infinite atol", BIG, -BIG, None, INF, 1),
    ("infinite atol, NaN difference", NAN, 1.0, None, INF, 0),
]


@pytest.mark.parametrize("a,b,rtol,atol,close", [c[1:] for c in ISCLOSE], ids=[c[0] for c in ISCLOSE])
def test_isclose_rule(a, b, rtol, atol, close):
    kwargs = {k: v for k, v in (("rtol", rtol), ("atol", atol)) if v is not None}
    assert flags(tn.isclose(tn.array([a]), tn.array([b]), **kwargs)) == [close]


def test_isclose_of_an_array_with_itself():
    a = tn.array([1.0, NAN, INF, -INF, -0.0, BIG])
    assert flags(tn.isclose(a, a)) == [1, 0, 1, 1, 1, 1]


CALL_FORMS = [
    ("keywords in either order", lambda a, b: tn.isclose(b=b, a=a), lambda a, b: tn.isclose(a, b)),
    ("third and fourth positional are rtol and atol",
     lambda a, b: tn.isclose(a, b, 0.5, 0.0), lambda a, b: tn.isclose(a, b, atol=0.0, rtol=0.5)),
    ("int rtol", lambda a, b: tn.isclose(a, b, 0), lambda a, b: tn.isclose(a, b, 0.0)),
    ("bool rtol and atol", lambda a, b: tn.isclose(a, b, True, False), lambda a, b: tn.isclose(a, b, 1.0, 0.0)),
]


@pytest.mark.parametrize("call,same_as", [c[1:] for c in CALL_FORMS], ids=[c[0] for c in CALL_FORMS])
def test_isclose_call_forms(call, same_as):
    a = tn.array([1.0, 2.0, 1.0, 0.0])
    b = tn.array([2.0, 1.0, INF, 1e-9])
    assert flags(call(a, b)) == flags(same_as(a, b))


# ---- allclose and array_equal --------------------------------------------------------------------

def arr(values):
    return lambda: tn.array(values)


# a, b, rtol, atol, answer
ALLCLOSE = [
    ("two empty arrays of other shapes", arr([]), arr([[], []]), 1e-5, 1e-8, True),
    ("empty against non-empty", arr([]), arr([1.0]), 1e-5, 1e-8, False),
    ("(2, 3) against (3, 2), same sequence", arr([[1, 2, 3], [4, 5, 6]]), arr([[1, 2], [3, 4], [5, 6]]), 0, 0, True),
    ("(2, 3) against (6,)", arr([[1, 2, 3], [4, 5, 6]]), arr([1, 2, 3, 4, 5, 6]), 0, 0, True),
    ("(2, 3) against (6,), last pair differs", arr([[1, 2, 3], [4, 5, 6]]), arr([1, 2, 3, 4, 5, 7]), 0, 0, False),
    ("column-major in logical order", lambda: tn.array([[1, 2, 3], [4, 5, 6]]).T, arr([1, 4, 2, 5, 3, 6]), 0, 0,
     True),
    ("row-major sequence against column-major", arr([1, 4, 2, 5, 3, 6]),
     lambda: tn.array([[1, 2, 3], [4, 5, 6]]).T, 0, 0, True),
    ("column-major is not its memory order", lambda: tn.array([[1, 2, 3], [4, 5, 6]]).T, arr([1, 2, 3, 4, 5, 6]),
     0, 0, False),
    ("3-d column-major against its row-major sequence", lambda: c_2x3x4().T,
     lambda: tn.array(flat(c_2x3x4().T.tolist())), 0, 0, True),
    ("0-d against one element", arr(2.0), arr([[2.0]]), 0, 0, True),
    ("0-d against one other element", arr(2.0), arr([[3.0]]), 0, 0, False),
    ("0-d against two elements", arr(2.0), arr([2.0, 2.0]), 1e-5, 1e-8, False),
    ("NaN against a number", arr([NAN]), arr([1.0]), 1e-5, 1e-8, False),
    ("NaN against NaN", arr([NAN]), arr([NAN]), 1e-5, 1e-8, False),
    ("equal infinities", arr([INF, -INF]), arr([INF, -INF]), 1e-5, 1e-8, True),
    ("equal infinities, NaN atol", arr([INF]), arr([INF]), 1e-5, NAN, True),
    ("finite against infinity", arr([1.0]), arr([INF]), 1e-5, 1e-8, True),
    ("infinity against finite", arr([INF]), arr([1.0]), 1e-5, 1e-8, False),
    ("zero tolerances, equal finite", arr([1.5, -0.0]), arr([1.5, 0.0]), 0, 0, True),
    ("negative atol, identical finite", arr([1.5, 2.0]), arr([1.5, 2.0]), 0, -1, False),
    ("NaN atol", arr([1.0, 2.0]), arr([1.0, 2.0]), 1e-5, NAN, False),
    ("relative term from b", arr([1.0]), arr([2.0]), 0.5, 0, True),
    ("not from a", arr([2.0]), arr([1.0]), 0.5, 0, False),
    ("bool rtol counts as 1", arr([1.0]), arr([2.0]), True, False, True),
    ("int tolerances", arr([1.0]), arr([2.0]), 0, 1, True),
]


@pytest.mark.parametrize("a,b,rtol,atol,answer", [c[1:] for c in ALLCLOSE], ids=[c[0] for c in ALLCLOSE])
def test_allclose(a, b, rtol, atol, answer):
    assert tn.allclose(a(), b(), rtol, atol) is answer


ARRAY_EQUAL = [
    ("(3,) against (1, 3)", arr([1, 2, 3]), arr([[1, 2, 3]]), False),
    ("(2, 0) against (0, 2)", lambda: tn.full((2, 0), 1.0), lambda: tn.full((0, 2), 1.0), False),
    ("(0,) against (0,)", arr([]), arr([]), True),
    ("0-d equal", arr(2.0), arr(2.0), True),
    ("0-d unequal", arr(2.0), arr(3.0), False),
    ("0-d against (1,)", arr(2.0), arr([2.0]), False),
    ("zeros of opposite sign", arr([-0.0]), arr([0.0]), True),
    ("NaN against NaN", arr([NAN]), arr([NAN]), False),
    ("infinities", arr([INF, -INF]), arr([INF, -INF]), True),
    ("last element differs", arr([[1, 2], [3, 4]]), arr([[1, 2], [3, 5]]), False),
    ("column-major against row-major, same content", lambda: c_2x3x4().T,
     lambda: tn.array(c_2x3x4().T.tolist()), True),
    ("column-major against row-major, other content", lambda: tn.array([[1, 2], [3, 4]]).T,
     arr([[1, 2], [3, 4]]), False),
]


@pytest.mark.parametrize("a,b,answer", [c[1:] for c in ARRAY_EQUAL], ids=[c[0] for c in ARRAY_EQUAL])
def test_array_equal(a, b, answer):
    assert tn.array_equal(a(), b()) is answer


def test_array_equal_of_an_array_holding_nan_with_itself():
    a = tn.array([1.0, NAN])
    assert tn.array_equal(a, a) is False
    b = tn.array([1.0, INF])
    assert tn.array_equal(b, b) is True


# ---- all and any --------------------------------------------------------------------------------

def single_odd_3d(odd, rest, index):
    """A 3-d column-major array of `rest` with `odd` at one logical index."""
    values = [[[rest] * 2 for _ in range(3)] for _ in range(4)]
    i, j, k = index
    values[i][j][k] = odd
    return tn.array(transposed3(values)).T


def transposed3(values):
    """Nested lists with the axes reversed, so that .T of their array has the
    logical content `values`."""
    n0, n1, n2 = len(values), len(values[0]), len(values[0][0])
    return [[[values[i][j][k] for i in range(n0)] for j in range(n1)] for k in range(n2)]


# array, all, any
ALL_ANY = [
    ("empty (0,)", arr([]), True, False),
    ("empty (3, 0)", lambda: tn.full((3, 0), 0.0), True, False),
    ("0-d zero", arr(0.0), False, False),
    ("0-d five", arr(5.0), True, True),
    ("0-d NaN", arr(NAN), True, True),
    ("negative zero", arr([-0.0]), False, False),
    ("both zeros", arr([0.0, -0.0]), False, False),
    ("NaN and zero", arr([NAN, 0.0]), False, True),
    ("NaN", arr([NEG_NAN]), True, True),
    ("infinities", arr([INF, -INF]), True, True),
    ("subnormal", arr([-TINY]), True, True),
    ("3-d column-major, one zero at the end", lambda: single_odd_3d(0.0, 1.0, (3, 2, 1)), False, True),
    ("3-d column-major, one zero inside", lambda: single_odd_3d(-0.0, NAN, (1, 2, 0)), False, True),
    ("3-d column-major, one non-zero at the end", lambda: single_odd_3d(TINY, 0.0, (3, 2, 1)), False, True),
    ("3-d column-major, all zero", lambda: single_odd_3d(0.0, -0.0, (0, 0, 0)), False, False),
]


@pytest.mark.parametrize("make,all_,any_", [c[1:] for c in ALL_ANY], ids=[c[0] for c in ALL_ANY])
def test_all_and_any_function_and_method_agree(make, all_, any_):
    a = make()
    assert tn.all(a) is all_ and a.all() is all_
    assert tn.any(a) is any_ and a.any() is any_


@pytest.mark.parametrize("call,name", [
    (lambda a: a.all(0), "all"),
    (lambda a: a.any(1), "any"),
    (lambda a: a.all(axis=0), "all"),
    (lambda a: a.any(axis=None), "any"),
], ids=["all position", "any position", "all axis", "any axis"])
def test_all_any_methods_take_no_arguments(call, name):
    exc = raised(lambda: call(tn.array([1.0])))
    assert type(exc) is TypeError
    assert str(exc).startswith(f"ndarray.{name}() takes no ")


# ---- real parts only -----------------------------------------------------------------------------

REAL_PARTS = [
    ("logical_or: imaginary one is false", lambda: tn.logical_or(tn.array([1j]), tn.array([0.0])), [0.0]),
    ("maximum", lambda: tn.maximum(tn.array([1 + 5j]), tn.array([2 + 0j])), [2.0]),
    ("isclose against the real parts", lambda: tn.isclose(tn.array([1 + 9j, -2 + 1j]), tn.array([1.0, -2.0])),
     [1.0, 1.0]),
    ("isnan", lambda: tn.isnan(tn.array([complex(1, NAN)])), [0.0]),
    ("isfinite", lambda: tn.isfinite(tn.array([complex(1, INF)])), [1.0]),
    ("allclose: imaginary parts differ", lambda: tn.allclose(tn.array([1 + 1j]), tn.array([1 + 2j]), 0, 0), True),
    ("array_equal: real against complex", lambda: tn.array_equal(tn.array([1.0]), tn.array([1 + 2j])), True),
    ("all: real parts zero", lambda: tn.all(tn.array([1j, 2j])), False),
    ("any: real parts zero", lambda: tn.array([1j, 2j]).any(), False),
]


@pytest.mark.parametrize("call,want", [c[1:] for c in REAL_PARTS], ids=[c[0] for c in REAL_PARTS])
def test_only_real_parts_are_read(call, want):
    got = call()
    if isinstance(want, bool):
        assert got is want
    else:
        assert not got.is_complex and got.dtype == "float64"
        assert got.tolist() == want


# ---- isnan, isinf, isfinite ----------------------------------------------------------------------

# value, which test holds
SPECIALS = [
    (NAN, "isnan"), (NEG_NAN, "isnan"), (PAYLOAD_NAN, "isnan"), (SNAN, "isnan"), (NEG_SNAN, "isnan"),
    (INF, "isinf"), (-INF, "isinf"),
    (0.0, "isfinite"), (-0.0, "isfinite"), (TINY, "isfinite"), (-TINY, "isfinite"),
    (2.2250738585072014e-308, "isfinite"), (BIG, "isfinite"), (-BIG, "isfinite"), (1.0, "isfinite"),
]
TESTS = ["isnan", "isinf", "isfinite"]


def test_exactly_one_classification_holds_for_every_special_value():
    a = tn.array([v for v, _ in SPECIALS])
    results = {name: flags(getattr(tn, name)(a)) for name in TESTS}
    for name in TESTS:
        assert results[name] == [int(which == name) for _, which in SPECIALS], name


ORACLE = {"isnan": math.isnan, "isinf": math.isinf, "isfinite": math.isfinite}

# argument, strides of the result in bytes
LAYOUTS = [
    ("row-major", lambda: tn.array([[NAN, 1.0, INF], [-0.0, -INF, 2.0]]), (24, 8)),
    ("column-major", lambda: tn.array([[NAN, 1.0, INF], [-0.0, -INF, 2.0]]).T, (8, 24)),
    ("3-d column-major", lambda: single_odd_3d(NAN, -INF, (2, 1, 0)), (8, 32, 96)),
    ("0-d", lambda: tn.array(-INF), ()),
    ("empty (0, 3)", lambda: tn.array([[], [], []]).T, (8, 8)),
]


@pytest.mark.parametrize("name", TESTS)
@pytest.mark.parametrize("make,strides", [c[1:] for c in LAYOUTS], ids=[c[0] for c in LAYOUTS])
def test_classification_keeps_the_layout_of_a_dense_argument(name, make, strides):
    x = make()
    assert memoryview(x).strides == strides
    r = getattr(tn, name)(x)
    assert r.shape == x.shape
    assert memoryview(r).strides == strides
    want = [float(ORACLE[name](v)) for v in flat(x.tolist())]
    assert flags(r) == want


# ---- argument refusals -------------------------------------------------------------------------

def ones():
    return tn.array([1.0, 2.0])


# call, exception type, text (None: the interpreter's own), parameter named by the note
ARGUMENT_ERRORS = [
    ("logical_and: list x1", lambda: tn.logical_and([1.0], ones()), TypeError,
     "'list' object is not an instance of 'ndarray'", "x1"),
    ("logical_xor: None x2", lambda: tn.logical_xor(ones(), None), TypeError,
     "'None' is not an instance of 'ndarray'", "x2"),
    ("maximum: number x2", lambda: tn.maximum(ones(), 1.0), TypeError,
     "'float' object is not an instance of 'ndarray'", "x2"),
    ("isclose: a is reported before rtol", lambda: tn.isclose([1.0], ones(), None), TypeError,
     "'list' object is not an instance of 'ndarray'", "a"),
    ("isclose: None rtol", lambda: tn.isclose(ones(), ones(), None), TypeError, None, "rtol"),
    ("isclose: array atol", lambda: tn.isclose(ones(), ones(), 1e-5, tn.array(1.0)), TypeError, None, "atol"),
    ("allclose: array rtol", lambda: tn.allclose(ones(), ones(), tn.array(0.0), 0.0), TypeError, None, "rtol"),
    ("allclose: huge int atol", lambda: tn.allclose(ones(), ones(), 0.0, 10**400), OverflowError, None, "atol"),
    ("array_equal: list a", lambda: tn.array_equal([1.0], ones()), TypeError,
     "'list' object is not an instance of 'ndarray'", "a"),
    ("all: list", lambda: tn.all([1.0]), TypeError, "'list' object is not an instance of 'ndarray'", "a"),
    ("any: None", lambda: tn.any(None), TypeError, "'None' is not an instance of 'ndarray'", "a"),
    ("isnan: number", lambda: tn.isnan(1.0), TypeError, "'float' object is not an instance of 'ndarray'", "x"),
    ("isinf: list", lambda: tn.isinf([INF]), TypeError, "'list' object is not an instance of 'ndarray'", "x"),
    ("isfinite: None", lambda: tn.isfinite(None), TypeError, "'None' is not an instance of 'ndarray'", "x"),
]


@pytest.mark.parametrize("call,kind,text,param", [c[1:] for c in ARGUMENT_ERRORS],
                         ids=[c[0] for c in ARGUMENT_ERRORS])
def test_argument_errors_carry_the_parameter_note(call, kind, text, param):
    assert_raises(call, kind, text, param)


PARSE_ERRORS = [
    ("isclose: five positional", lambda: tn.isclose(ones(), ones(), 1, 1, 1),
     "isclose() takes from 2 to 4 positional arguments but 5 were given"),
    ("isclose: b missing", lambda: tn.isclose(ones()), "isclose() missing 1 required positional argument: 'b'"),
    ("allclose: no default tolerances", lambda: tn.allclose(ones(), ones(), 1e-5),
     "allclose() missing 1 required positional argument: 'atol'"),
    ("logical_or: unknown keyword", lambda: tn.logical_or(ones(), x3=ones()),
     "logical_or() got an unexpected keyword argument 'x3'"),
    ("minimum: x1 twice", lambda: tn.minimum(ones(), x1=ones()), "minimum() got multiple values for argument 'x1'"),
    ("isfinite: keyword a", lambda: tn.isfinite(a=ones()), "isfinite() got an unexpected keyword argument 'a'"),
]


@pytest.mark.parametrize("call,text", [c[1:] for c in PARSE_ERRORS], ids=[c[0] for c in PARSE_ERRORS])
def test_parse_errors(call, text):
    exc = raised(call)
    assert (type(exc), str(exc)) == (TypeError, text)
    assert getattr(exc, "__notes__", None) is None


BORROW_CONFLICTS = [
    ("logical_and x1", lambda a, b: tn.logical_and(a, b), "x1"),
    ("minimum x2", lambda a, b: tn.minimum(b, a), "x2"),
    ("isclose b", lambda a, b: tn.isclose(b, a), "b"),
    ("allclose a", lambda a, b: tn.allclose(a, b, 0, 0), "a"),
    ("array_equal b", lambda a, b: tn.array_equal(b, a), "b"),
    ("all function", lambda a, b: tn.all(a), "a"),
    ("any method", lambda a, b: a.any(), None),
    ("all method", lambda a, b: a.all(), None),
    ("isinf", lambda a, b: tn.isinf(a), "x"),
]


@pytest.mark.parametrize("action,param", [c[1:] for c in BORROW_CONFLICTS], ids=[c[0] for c in BORROW_CONFLICTS])
def test_exclusively_borrowed_argument(action, param):
    a, b = tn.array([1.0, 2.0]), tn.array([1.0, 5.0])
    box = while_exclusively_borrowed(a, lambda: action(a, b))
    exc = box["exc"]
    assert (type(exc), str(exc)) == (RuntimeError, "Already mutably borrowed")
    assert getattr(exc, "__notes__", None) == (None if param is None else [NOTE.format(param)])
    # Every borrow was given back: both arrays can be written again.
    a.fill(2.0)
    b.fill(2.0)
    assert tn.array_equal(a, b) is True


def test_signatures():
    assert [getattr(tn, n).__text_signature__ for n in ("logical_and", "maximum", "isclose", "allclose", "all",
                                                         "isnan")] == [
        "(x1, x2)", "(x1, x2)", "(a, b, rtol=1e-05, atol=1e-08)", "(a, b, rtol, atol)", "(a)", "(x)"]
    assert tn.ndarray.all.__text_signature__ == "($self)"
    assert tn.ndarray.any.__text_signature__ == "($self)"
