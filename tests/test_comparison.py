"""The six comparisons: module functions and the ndarray comparison
operators, their element rules, broadcasting, result memory order, the pool
paths and the refusals."""
import itertools
import math
import operator

import pytest

import tessary_native as tn
from helpers import flat, raised, run_in_threads, while_exclusively_borrowed

NAN = float("nan")
INF = float("inf")
NAMES = ["equal", "not_equal", "less", "less_equal", "greater", "greater_equal"]
OPERATORS = {
    "equal": operator.eq,
    "not_equal": operator.ne,
    "less": operator.lt,
    "less_equal": operator.le,
    "greater": operator.gt,
    "greater_equal": operator.ge,
}
NOTE = "while processing '{}'"


def truth_bits(result):
    """The elements of a result as 1/0, after checking that each one is
    exactly 1.0 or +0.0 and that the result is a plain real array."""
    assert type(result) is tn.ndarray
    assert not result.is_complex
    out = []
    for v in flat(result.tolist()):
        assert v in (0.0, 1.0), v
        assert math.copysign(1.0, v) == 1.0, "false results are +0.0"
        out.append(int(v))
    return out


def reference_rule(name, x1, x2):
    """The rules written out in Python, for checking whole arrays."""
    same = x1 == x2 or abs(x1 - x2) < 1e-12
    return int({
        "equal": same,
        "not_equal": not same,
        "less": x1 < x2,
        "less_equal": x1 <= x2,
        "greater": x1 > x2,
        "greater_equal": x1 >= x2,
    }[name])


# ---- element rules ---------------------------------------------------------------------------------

# x1, x2, then equal, not_equal, less, less_equal, greater, greater_equal.
ELEMENT_CASES = [
    ("one and one", 1.0, 1.0, (1, 0, 0, 1, 0, 1)),
    ("zero against negative zero", 0.0, -0.0, (1, 0, 0, 1, 0, 1)),
    ("negative zero against zero", -0.0, 0.0, (1, 0, 0, 1, 0, 1)),
    ("NaN left", NAN, 1.0, (0, 1, 0, 0, 0, 0)),
    ("NaN right", 1.0, NAN, (0, 1, 0, 0, 0, 0)),
    ("NaN both", NAN, NAN, (0, 1, 0, 0, 0, 0)),
    ("infinity against itself", INF, INF, (1, 0, 0, 1, 0, 1)),
    ("negative infinity against itself", -INF, -INF, (1, 0, 0, 1, 0, 1)),
    ("opposite infinities", INF, -INF, (0, 1, 0, 0, 1, 1)),
    ("infinity against one", INF, 1.0, (0, 1, 0, 0, 1, 1)),
    ("half the tolerance", 0.0, 5e-13, (1, 0, 1, 1, 0, 0)),
    ("just below the tolerance", math.nextafter(1e-12, 0.0), 0.0, (1, 0, 0, 0, 1, 1)),
    ("difference equal to the tolerance", 1e-12, 0.0, (0, 1, 0, 0, 1, 1)),
    ("tolerance on the right", 0.0, 1e-12, (0, 1, 1, 1, 0, 0)),
    ("just above the tolerance", 1.0, 1.000000000001, (0, 1, 1, 1, 0, 0)),
    ("0.1 + 0.2 against 0.3", 0.1 + 0.2, 0.3, (1, 0, 0, 0, 1, 1)),
    ("tolerance is absolute", 1e16, 1e16 + 2, (0, 1, 1, 1, 0, 0)),
    ("difference overflows", 1e308, -1e308, (0, 1, 0, 0, 1, 1)),
    ("smallest subnormal against zero", 5e-324, 0.0, (1, 0, 0, 0, 1, 1)),
    ("neighbours at 4096", 4096.0, math.nextafter(4096.0, INF), (1, 0, 1, 1, 0, 0)),
    ("neighbours just below 8192", math.nextafter(8192.0, 0.0), 8192.0, (1, 0, 1, 1, 0, 0)),
    ("neighbours at 8192", 8192.0, math.nextafter(8192.0, INF), (0, 1, 1, 1, 0, 0)),
    ("neighbours at -8192", -8192.0, math.nextafter(-8192.0, -INF), (0, 1, 0, 0, 1, 1)),
]

# Every road by which one pair of values reaches an element rule, x1 always on
# the left of the rule.
ROADS = {
    "function, same shape": lambda name, x1, x2: getattr(tn, name)(tn.array([x1]), tn.array([x2])),
    "function, two 0-d": lambda name, x1, x2: getattr(tn, name)(tn.array(x1), tn.array(x2)),
    "function, 0-d left": lambda name, x1, x2: getattr(tn, name)(tn.array(x1), tn.array([x2])),
    "function, 0-d right": lambda name, x1, x2: getattr(tn, name)(tn.array([x1]), tn.array(x2)),
    "function, broadcast": lambda name, x1, x2: getattr(tn, name)(tn.array([[x1]]), tn.array([x2, x2])),
    "operator, 0-d array": lambda name, x1, x2: OPERATORS[name](tn.array([x1]), tn.array(x2)),
    "operator, same shape": lambda name, x1, x2: OPERATORS[name](tn.array([x1, x1]), tn.array([x2, x2])),
    "operator, float": lambda name, x1, x2: OPERATORS[name](tn.array([x1]), x2),
    "operator, float on the left": lambda name, x1, x2: OPERATORS[name](x1, tn.array([x2])),
}


@pytest.mark.parametrize("cheap", [None, 1], ids=["serial", "cheap=1"])
@pytest.mark.parametrize("road", list(ROADS))
@pytest.mark.parametrize("x1,x2,expected", [c[1:] for c in ELEMENT_CASES], ids=[c[0] for c in ELEMENT_CASES])
def test_element_rules(x1, x2, expected, road, cheap, thresholds):
    if cheap is not None:
        thresholds(cheap=cheap)
    for name, want in zip(NAMES, expected):
        bits = truth_bits(ROADS[road](name, x1, x2))
        assert set(bits) == {want}, name


@pytest.mark.parametrize("cheap", [None, 1, 457, 458], ids=["serial", "cheap=1", "cheap=n", "cheap=n+1"])
def test_element_rules_in_long_runs(cheap, thresholds):
    """All the cases in one array of odd length, long enough for the vector
    loops and for several chunks on the pool; a result of exactly `cheap`
    elements goes to the pool, one of `cheap` - 1 stays serial."""
    if cheap is not None:
        thresholds(cheap=cheap)
    reps = 457 // len(ELEMENT_CASES) + 1
    cases = (ELEMENT_CASES * reps)[:457]
    a = tn.array([c[1] for c in cases])
    b = tn.array([c[2] for c in cases])
    for k, name in enumerate(NAMES):
        want = [c[3][k] for c in cases]
        assert truth_bits(getattr(tn, name)(a, b)) == want, name
        assert truth_bits(OPERATORS[name](a, b)) == want, name
    # x2 = 1.0 for the whole array: the number road and the 0-d road.
    for k, name in enumerate(NAMES):
        x1s = [c[1] for c in cases]
        want = [reference_rule(name, x, 1.0) for x in x1s]
        assert truth_bits(OPERATORS[name](a, 1.0)) == want, name
        assert truth_bits(getattr(tn, name)(a, tn.array(1.0))) == want, name
        assert truth_bits(getattr(tn, name)(tn.array(1.0), a)) == [reference_rule(name, 1.0, x) for x in x1s]


def test_one_array_on_both_sides():
    a = tn.array([1.0, NAN, INF, -INF, -0.0])
    assert truth_bits(a == a) == [1, 0, 1, 1, 1]
    assert truth_bits(a != a) == [0, 1, 0, 0, 0]
    assert truth_bits(tn.equal(a, a)) == [1, 0, 1, 1, 1]
    assert truth_bits(tn.less_equal(a, a)) == [1, 0, 1, 1, 1]
    # Both borrows were given back.
    a.fill(2.0)
    assert a.tolist() == [2.0] * 5


def test_only_real_parts_are_compared():
    a = tn.array([1 + 2j, 3 + 0j])
    b = tn.array([1 + 3j, 3 - 1j])
    assert truth_bits(tn.equal(a, b)) == [1, 1]
    assert truth_bits(tn.not_equal(a, b)) == [0, 0]
    assert truth_bits(a == b) == [1, 1]
    assert truth_bits(a < tn.array([2.0, 2.0])) == [1, 0]
    assert truth_bits(a >= 1.0) == [1, 1]


# ---- operands of the operators ------------------------------------------------------------------------

class Floaty:
    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


class Indexy:
    def __index__(self):
        return 3


class BadFloat:
    def __float__(self):
        raise ZeroDivisionError("no float here")


NUMBERS = [
    ("True", [0.0, 1.0, 2.0], True, [0, 1, 0]),
    ("False", [0.0, 1.0, 2.0], False, [1, 0, 0]),
    ("int", [0.0, 1.0, 2.0], 2, [0, 0, 1]),
    ("int rounded to the nearest float64", [2.0**53, 2.0**53 + 2, 1.0], 2**53 + 1, [1, 0, 0]),
    ("float subclass", [0.0, 1.0, 2.0], type("F", (float,), {})(2.0), [0, 0, 1]),
    ("__float__", [0.0, 1.0, 2.0], Floaty(0.0), [1, 0, 0]),
    ("__index__", [0.0, 3.0, 2.0], Indexy(), [0, 1, 0]),
]


@pytest.mark.parametrize("values,other,expected", [n[1:] for n in NUMBERS], ids=[n[0] for n in NUMBERS])
def test_numbers_accepted_by_the_operators(values, other, expected):
    a = tn.array(values)
    assert truth_bits(a == other) == expected
    assert truth_bits(other == a) == expected
    assert truth_bits(a != other) == [1 - e for e in expected]


UNSUPPORTED = [
    ("None", None),
    ("str", "1"),
    ("list", [1.0, 2.0]),
    ("tuple", (1.0, 2.0)),
    ("dict", {}),
    ("complex", 1 + 0j),
    ("int too large for a float", 10**400),
    ("raising __float__", BadFloat()),
]


@pytest.mark.parametrize("side", ["array left", "array right"])
@pytest.mark.parametrize("op", list(OPERATORS.values()), ids=list(OPERATORS))
@pytest.mark.parametrize("other", [u[1] for u in UNSUPPORTED], ids=[u[0] for u in UNSUPPORTED])
def test_unsupported_operand(other, op, side):
    a = tn.array([1.0, 2.0])
    exc = raised(lambda: op(a, other) if side == "array left" else op(other, a))
    assert type(exc) is TypeError
    assert str(exc) == "Unsupported operand type"
    # The failed conversion's own exception is dropped, not chained.
    assert exc.__context__ is None
    assert exc.__cause__ is None
    a.fill(0.0)


def test_number_on_the_left_swaps_the_operator():
    a = tn.array([1.0, 2.0, 3.0])
    assert truth_bits(2 < a) == truth_bits(a > 2) == [0, 0, 1]
    assert truth_bits(2 <= a) == [0, 1, 1]
    assert truth_bits(2 > a) == [1, 0, 0]
    assert truth_bits(2 >= a) == [1, 1, 0]
    assert truth_bits(2 == a) == [0, 1, 0]
    assert truth_bits(2 != a) == [1, 0, 1]


def test_nan_number_gives_zero_except_for_not_equal():
    a = tn.array([1.0, NAN, INF])
    for name, op in OPERATORS.items():
        assert truth_bits(op(a, NAN)) == ([1, 1, 1] if name == "not_equal" else [0, 0, 0]), name


# ---- shapes -------------------------------------------------------------------------------------

def build(shape, start):
    """An array of the shape holding 0.0, 1.0 and 2.0 in turn from `start`."""
    counter = itertools.count(start)

    def nest(dims):
        if not dims:
            return float(next(counter) % 3)
        return [nest(dims[1:]) for _ in range(dims[0])]

    if not shape:
        return tn.array(nest([]))
    if 0 in shape:
        return tn.zeros(shape)
    return tn.array(nest(list(shape)))


def broadcast_reference(name, a, b, shape):
    """The expected result in logical row-major order, read through
    broadcast indices of the operands' nested lists."""
    la, lb = a.tolist(), b.tolist()

    def element(nested, dims, index):
        index = index[len(index) - len(dims):]
        for d, i in zip(dims, index):
            nested = nested[0 if d == 1 else i]
        return nested

    return [
        reference_rule(name, element(la, a.shape, idx), element(lb, b.shape, idx))
        for idx in itertools.product(*[range(d) for d in shape])
    ]


BROADCASTS = [
    ((2, 3), (3,), (2, 3)),
    ((2, 3), (2, 1), (2, 3)),
    ((2, 3), (1, 3), (2, 3)),
    ((2, 1), (3,), (2, 3)),
    ((3,), (1, 3), (1, 3)),
    ((1,), (5,), (5,)),
    ((1,), (1,), (1,)),
    ((3, 1), (1, 4), (3, 4)),
    ((3, 1, 1), (1, 4, 1), (3, 4, 1)),
    ((2, 1, 3, 1, 2), (4, 1, 2, 1), (2, 4, 3, 2, 2)),
    ((), (), ()),
    ((), (3,), (3,)),
    ((2, 2), (), (2, 2)),
    ((), (0,), (0,)),
    ((1,), (), (1,)),
    ((0,), (0,), (0,)),
    ((0, 3), (0, 1), (0, 3)),
    # An axis of 0 against an axis of 1 gives 0.
    ((1,), (0,), (0,)),
    ((0,), (1,), (0,)),
    ((0, 3), (3,), (0, 3)),
    ((0, 3), (1, 3), (0, 3)),
    ((3, 1), (1, 0), (3, 0)),
]


@pytest.mark.parametrize("cheap", [None, 1], ids=["serial", "cheap=1"])
@pytest.mark.parametrize("road", ["function", "operator"])
@pytest.mark.parametrize("s1,s2,shape", BROADCASTS, ids=[f"{b[0]} with {b[1]}" for b in BROADCASTS])
def test_broadcast_shapes(s1, s2, shape, road, cheap, thresholds):
    if cheap is not None:
        thresholds(cheap=cheap)
    a, b = build(s1, 0), build(s2, 1)
    for name in NAMES:
        r = getattr(tn, name)(a, b) if road == "function" else OPERATORS[name](a, b)
        assert r.shape == shape, name
        assert truth_bits(r) == broadcast_reference(name, a, b, shape), name


INCOMPATIBLE = [
    ((2, 3), (4,), "Incompatible shapes for broadcasting: [2, 3] and [4]"),
    ((2, 3), (2,), "Incompatible shapes for broadcasting: [2, 3] and [2]"),
    ((4,), (2, 3), "Incompatible shapes for broadcasting: [4] and [2, 3]"),
    ((0,), (2,), "Incompatible shapes for broadcasting: [0] and [2]"),
    ((2, 3, 4), (5, 1, 4), "Incompatible shapes for broadcasting: [2, 3, 4] and [5, 1, 4]"),
    # The result's lengths beyond 0 multiply past 2**63 - 1, though it is empty.
    ((0, 1, 2**40), (0, 2**40, 1), "Broadcasting failed"),
]


@pytest.mark.parametrize("road", ["function", "operator"])
@pytest.mark.parametrize("s1,s2,text", INCOMPATIBLE, ids=[f"{i[0]} with {i[1]}" for i in INCOMPATIBLE])
def test_shapes_that_do_not_broadcast(s1, s2, text, road):
    a, b = tn.zeros(s1), tn.zeros(s2)
    for name in NAMES:
        exc = raised(lambda: getattr(tn, name)(a, b) if road == "function" else OPERATORS[name](a, b))
        assert type(exc) is ValueError
        assert str(exc) == text
        assert getattr(exc, "__notes__", None) is None
    # No borrow is left behind.
    a.fill(1.0)
    b.fill(1.0)


# ---- memory order ---------------------------------------------------------------------------------

def c_2x3():
    return tn.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])


def f_2x3():
    return tn.array([[1.0, 4.0], [2.0, 5.0], [3.0, 6.0]]).T


def f_2x3x4():
    return tn.array([[[float(i + j + k) for k in range(2)] for j in range(3)] for i in range(4)]).T


ORDERS = [
    ("same shape, C with C", lambda: (c_2x3(), c_2x3()), (24, 8)),
    ("same shape, F with F", lambda: (f_2x3(), f_2x3()), (8, 16)),
    ("same shape, C with F: a tie gives C", lambda: (c_2x3(), f_2x3()), (24, 8)),
    ("same shape, F with F of rank 3", lambda: (f_2x3x4(), f_2x3x4()), (8, 16, 48)),
    ("0-d left of F", lambda: (tn.array(2.0), f_2x3()), (8, 16)),
    ("0-d right of F", lambda: (f_2x3(), tn.array(2.0)), (8, 16)),
    ("0-d right of C", lambda: (c_2x3(), tn.array(2.0)), (24, 8)),
    ("broadcast [3, 1, 1] with [1, 4, 1] leans F", lambda: (build((3, 1, 1), 0), build((1, 4, 1), 1)),
     (8, 24, 96)),
    ("broadcast [3, 1, 1] with [1, 2, 1] leans F", lambda: (build((3, 1, 1), 0), build((1, 2, 1), 1)),
     (8, 24, 48)),
    ("broadcast [3, 1] with [1, 4]: the leans cancel", lambda: (build((3, 1), 0), build((1, 4), 1)), (32, 8)),
    ("broadcast [2, 3] with [3]", lambda: (c_2x3(), build((3,), 1)), (24, 8)),
    ("broadcast of an F operand reads it as a row-major copy", lambda: (f_2x3(), build((1, 2, 3), 1)),
     (48, 24, 8)),
    ("two 0-d", lambda: (tn.array(1.0), tn.array(2.0)), ()),
]


@pytest.mark.parametrize("cheap", [None, 1], ids=["serial", "cheap=1"])
@pytest.mark.parametrize("road", ["function", "operator"])
@pytest.mark.parametrize("operands,strides", [o[1:] for o in ORDERS], ids=[o[0] for o in ORDERS])
def test_result_memory_order(operands, strides, road, cheap, thresholds):
    if cheap is not None:
        thresholds(cheap=cheap)
    a, b = operands()
    for name in NAMES:
        r = getattr(tn, name)(a, b) if road == "function" else OPERATORS[name](a, b)
        assert memoryview(r).strides == strides, name
        # Values are read in logical order whatever the layout.
        assert truth_bits(r) == broadcast_reference(name, a, b, r.shape), name


def test_large_broadcast_on_the_pool_is_column_major_and_equals_the_serial_run(thresholds):
    a, b = build((512, 1, 1), 0), build((1, 512, 1), 1)
    pooled = tn.greater_equal(a, b)  # 262144 elements: the default threshold
    assert memoryview(pooled).strides == (8, 4096, 2097152)
    thresholds(cheap=262145)
    serial = tn.greater_equal(a, b)
    assert memoryview(serial).strides == (8, 4096, 2097152)
    assert pooled.tolist() == serial.tolist()
    assert flat(serial.tolist()) == [float((i % 3) >= ((j + 1) % 3)) for i in range(512) for j in range(512)]


@pytest.mark.parametrize("cheap", [None, 1], ids=["serial", "cheap=1"])
def test_number_road_keeps_the_operand_order(cheap, thresholds):
    if cheap is not None:
        thresholds(cheap=cheap)
    r = f_2x3() >= 3.0
    assert memoryview(r).strides == (8, 16)
    assert r.tolist() == [[0.0, 0.0, 1.0], [1.0, 1.0, 1.0]]
    r = c_2x3() < 3.0
    assert memoryview(r).strides == (24, 8)
    assert r.tolist() == [[1.0, 1.0, 0.0], [0.0, 0.0, 0.0]]


def test_empty_and_0d_operands_against_numbers(thresholds):
    thresholds(cheap=1)
    assert (tn.array(3.0) == 3).shape == ()
    assert (tn.array(3.0) == 3).tolist() == 1.0
    assert (tn.zeros((0, 2)) < 1.0).shape == (0, 2)


# ---- module functions: registration and arguments ------------------------------------------------------

def test_registered_in_order_after_arithmetic():
    names = list(tn.__all__)
    start = names.index("mod_") + 1
    assert names[start:start + 6] == ["greater", "less", "equal", "not_equal", "greater_equal", "less_equal"]


@pytest.mark.parametrize("name", NAMES)
def test_signature_and_keywords(name):
    f = getattr(tn, name)
    assert f.__text_signature__ == "(x1, x2)"
    assert f.__doc__ is None
    a, b = tn.array([1.0, 2.0, 3.0]), tn.array([3.0, 2.0, 1.0])
    assert f(x2=b, x1=a).tolist() == f(a, b).tolist()
    assert f(a, x2=b).tolist() == f(a, b).tolist()


ARGUMENT_ERRORS = [
    ("list as x1", lambda a: tn.less([1.0], a), TypeError, "'list' object is not an instance of 'ndarray'", "x1"),
    ("number as x2", lambda a: tn.less(a, 1.0), TypeError, "'float' object is not an instance of 'ndarray'", "x2"),
    ("tuple as x2 by keyword", lambda a: tn.less(x1=a, x2=(1.0,)), TypeError,
     "'tuple' object is not an instance of 'ndarray'", "x2"),
    ("missing x2", lambda a: tn.less(a), TypeError, None, None),
    ("unexpected keyword", lambda a: tn.less(a, a, out=a), TypeError, None, None),
]


@pytest.mark.parametrize("call,exc_type,text,param", [e[1:] for e in ARGUMENT_ERRORS],
                         ids=[e[0] for e in ARGUMENT_ERRORS])
def test_argument_errors(call, exc_type, text, param):
    a = tn.array([1.0])
    exc = raised(lambda: call(a))
    assert type(exc) is exc_type
    if text is not None:
        assert str(exc) == text
        assert exc.__notes__ == [NOTE.format(param)]
    # x1's borrow was given back.
    a.fill(2.0)
    assert a.tolist() == [2.0]


BORROW_CONFLICTS = [
    ("function, x1 borrowed", lambda a, b: tn.equal(a, b), ["while processing 'x1'"]),
    ("function, x2 borrowed", lambda a, b: tn.equal(b, a), ["while processing 'x2'"]),
    ("operator, self borrowed, number", lambda a, b: a == 1.0, None),
    ("operator, self borrowed, array", lambda a, b: a < b, None),
    ("operator, other borrowed", lambda a, b: b < a, None),
    ("operator, number on the left", lambda a, b: 1.0 >= a, None),
]


@pytest.mark.parametrize("action,notes", [c[1:] for c in BORROW_CONFLICTS], ids=[c[0] for c in BORROW_CONFLICTS])
def test_exclusively_borrowed_operand(action, notes):
    a, b = tn.array([1.0, 2.0]), tn.array([1.0, 5.0])
    box = while_exclusively_borrowed(a, lambda: action(a, b))
    exc = box["exc"]
    assert (type(exc), str(exc)) == (RuntimeError, "Already mutably borrowed")
    assert getattr(exc, "__notes__", None) == notes
    # Every borrow was given back.
    b.fill(0.0)
    a.fill(1.0)
    assert truth_bits(a == b) == [0, 0]


# ---- threads ----------------------------------------------------------------------------------

@pytest.mark.parametrize("cheap", [None, 1000], ids=["serial", "pool"])
def test_operators_from_several_threads(cheap, thresholds):
    if cheap is not None:
        thresholds(cheap=cheap)
    n = 5000
    a = tn.array([float(i % 7) for i in range(n)])
    b = tn.array([float(i % 5) for i in range(n)])
    want = {
        "lt": [float(i % 7 < i % 5) for i in range(n)],
        "eq3": [float(i % 7 == 3) for i in range(n)],
        "ge": [float(i % 7 >= i % 5) for i in range(n)],
    }

    def work(seed):
        for k in range(40):
            which = (seed + k) % 3
            if which == 0:
                assert (a < b).tolist() == want["lt"]
            elif which == 1:
                assert (a == 3.0).tolist() == want["eq3"]
            else:
                assert tn.greater_equal(a, b).tolist() == want["ge"]

    run_in_threads(work, 6)
