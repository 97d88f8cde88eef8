"""The two-argument floating-point functions (fmax, fmin, hypot, nextafter,
arctan2, copysign, ldexp) and the Heaviside step: element rules bit for bit,
the C library rules against this process's own C library, every evaluation
path serially and on the pool, result layouts, and the refusals."""
import ctypes
import ctypes.util
import math
import random

import pytest

import tessary_native as tn
from helpers import (assert_matches_written_out, assert_pool_matches_serial, bit_list, bits, column_major, filled, flat,
                     from_bits, raised, while_exclusively_borrowed)

NAN = float("nan")
INF = float("inf")
PI = math.pi
NOTE = "while processing '{}'"


NEG_NAN = from_bits(0xFFF8_0000_0000_0000)
PAYLOAD_NAN = from_bits(0x7FF8_0000_0000_00AB)
NEG_PAYLOAD_NAN = from_bits(0xFFF4_0000_0000_0001)
CANONICAL_NAN = 0x7FF8_0000_0000_0000
TINY = 5e-324
BIG = 1.7976931348623157e308

FUNCS = ["fmax", "fmin", "hypot", "nextafter", "arctan2", "copysign", "ldexp"]


def pairs_call(name, pairs):
    """The function on two 1-D arrays built from (a, b) pairs."""
    return getattr(tn, name)(tn.array([a for a, _ in pairs]), tn.array([b for _, b in pairs]))


# ---- element rules, bit for bit -----------------------------------------------------------------

# function, a, b, expected (compared bit for bit: signs of zeros and NaN payloads count)
ELEMENTS = [
    # NaN counts as missing; two NaNs give x2's, payload and sign included; ties give a.
    ("fmax", 1.0, NAN, 1.0), ("fmax", NAN, 2.0, 2.0), ("fmax", 3.0, 1.0, 3.0), ("fmax", 1.0, 3.0, 3.0),
    ("fmax", PAYLOAD_NAN, NEG_NAN, NEG_NAN), ("fmax", NEG_NAN, PAYLOAD_NAN, PAYLOAD_NAN),
    ("fmax", 0.0, -0.0, 0.0), ("fmax", -0.0, 0.0, -0.0), ("fmax", -INF, NAN, -INF), ("fmax", INF, -INF, INF),
    ("fmin", 1.0, NAN, 1.0), ("fmin", NAN, 2.0, 2.0), ("fmin", 3.0, 1.0, 1.0), ("fmin", 1.0, 3.0, 1.0),
    ("fmin", PAYLOAD_NAN, NEG_NAN, NEG_NAN), ("fmin", 0.0, -0.0, 0.0), ("fmin", -0.0, 0.0, -0.0),
    ("fmin", NAN, INF, INF), ("fmin", -TINY, TINY, -TINY),
    # Annex F values of the C library's hypot.
    ("hypot", 3.0, 4.0, 5.0), ("hypot", 5.0, 12.0, 13.0), ("hypot", INF, NAN, INF), ("hypot", NAN, -INF, INF),
    ("hypot", -3.0, -0.0, 3.0), ("hypot", -0.0, -0.0, 0.0), ("hypot", 1e308, 1e308, math.hypot(1e308, 1e308)),
    ("hypot", TINY, TINY, math.hypot(TINY, TINY)),
    # Steps on the bit pattern; any NaN gives the canonical quiet NaN.
    ("nextafter", 1.0, 2.0, 1.0000000000000002), ("nextafter", 1.0, 0.0, 0.9999999999999999),
    ("nextafter", -1.0, 0.0, -0.9999999999999999), ("nextafter", -1.0, -2.0, -1.0000000000000002),
    ("nextafter", 0.0, 1.0, TINY), ("nextafter", -0.0, 1.0, TINY), ("nextafter", 0.0, -1.0, -TINY),
    ("nextafter", -0.0, -1.0, -TINY),
    ("nextafter", 0.0, -0.0, -0.0), ("nextafter", -0.0, 0.0, 0.0), ("nextafter", 2.0, 2.0, 2.0),
    ("nextafter", INF, INF, INF), ("nextafter", TINY, 0.0, 0.0), ("nextafter", -TINY, 1.0, -0.0),
    ("nextafter", BIG, INF, INF), ("nextafter", INF, 0.0, BIG), ("nextafter", -INF, 0.0, -BIG),
    ("nextafter", -BIG, -INF, -INF), ("nextafter", 2.2250738585072014e-308, 0.0, 2.225073858507201e-308),
    ("nextafter", NEG_NAN, 1.0, from_bits(CANONICAL_NAN)), ("nextafter", 1.0, NEG_PAYLOAD_NAN, from_bits(CANONICAL_NAN)),
    ("nextafter", PAYLOAD_NAN, PAYLOAD_NAN, from_bits(CANONICAL_NAN)),
    # atan2(y, x): the quadrant from both signs; signed zeros and infinities.
    ("arctan2", 1.0, 1.0, PI / 4), ("arctan2", -1.0, 1.0, -PI / 4), ("arctan2", -1.0, -1.0, -3 * PI / 4),
    ("arctan2", 1.0, -1.0, 3 * PI / 4), ("arctan2", 1.0, 0.0, PI / 2), ("arctan2", 0.0, 1.0, 0.0),
    ("arctan2", 0.0, -0.0, PI), ("arctan2", -0.0, -0.0, -PI), ("arctan2", -0.0, 0.0, -0.0),
    ("arctan2", 0.0, 0.0, 0.0), ("arctan2", -0.0, -1.0, -PI), ("arctan2", 1.0, -0.0, PI / 2),
    ("arctan2", -1.0, 0.0, -PI / 2), ("arctan2", INF, INF, PI / 4), ("arctan2", INF, -INF, 3 * PI / 4),
    ("arctan2", -INF, 1.0, -PI / 2), ("arctan2", 1.0, INF, 0.0), ("arctan2", -1.0, INF, -0.0),
    ("arctan2", 1.0, -INF, PI), ("arctan2", -1.0, -INF, -PI), ("arctan2", -INF, -INF, -3 * PI / 4),
    # Magnitude bits of a, sign bit of b; a NaN b lends only its sign.
    ("copysign", 1.0, -0.0, -1.0), ("copysign", -2.0, 0.0, 2.0), ("copysign", 3.0, -1.0, -3.0),
    ("copysign", 0.0, -1.0, -0.0), ("copysign", -0.0, 5.0, 0.0), ("copysign", -INF, 1.0, INF),
    ("copysign", PAYLOAD_NAN, -1.0, from_bits(0xFFF8_0000_0000_00AB)), ("copysign", NEG_NAN, 1.0, from_bits(CANONICAL_NAN)),
    ("copysign", 2.0, NAN, 2.0), ("copysign", 2.0, NEG_NAN, -2.0), ("copysign", -TINY, 1.0, TINY),
    # The exponent truncated toward zero and clamped to 32 bits (NaN is 0),
    # then the exact C ldexp.
    ("ldexp", 3.0, 2.0, 12.0), ("ldexp", 3.0, 2.9, 12.0), ("ldexp", 5.0, -2.9, 1.25), ("ldexp", 3.0, -0.5, 3.0),
    ("ldexp", 3.0, NAN, 3.0), ("ldexp", -0.0, NAN, -0.0), ("ldexp", NAN, 0.0, NAN), ("ldexp", 1.0, -0.0, 1.0),
    ("ldexp", 1.0, 1023.0, 2.0 ** 1023), ("ldexp", 1.0, -1023.0, 2.0 ** -1023), ("ldexp", TINY, 1023.0, 2.0 ** -51),
    ("ldexp", 0.0, 1024.0, 0.0), ("ldexp", -0.0, INF, -0.0), ("ldexp", 0.5, 1024.0, 2.0 ** 1023),
    ("ldexp", 1.0, -1074.0, TINY), ("ldexp", 2.0, -1024.0, 2.0 ** -1023), ("ldexp", 1.0, -1075.0, 0.0),
    ("ldexp", TINY, 1100.0, 2.0 ** 26), ("ldexp", INF, -1024.0, INF), ("ldexp", -INF, -INF, -INF),
    ("ldexp", INF, -1023.0, INF), ("ldexp", 1.0, 1024.0, INF), ("ldexp", -1.0, 1024.0, -INF),
    ("ldexp", 1.0, INF, INF), ("ldexp", 1.0, 3e9, INF), ("ldexp", 3.0, 1023.0, INF),
    ("ldexp", -3.0, -INF, -0.0), ("ldexp", 1.0, -3e9, 0.0),
    # Clamped, not wrapped: 2^32 + 5 is far above the 32-bit range, not 5.
    ("ldexp", 1.0, 4294967301.0, INF), ("ldexp", 1.0, -4294967291.0, 0.0),
    ("ldexp", TINY, 2147483647.5, INF), ("ldexp", BIG, -2147483648.9, 0.0),
    # One rounding in the subnormal range, ties to even.
    ("ldexp", 1.0 + 2.0 ** -52, -1023.0, 2.0 ** -1023),
    ("ldexp", 1.0 + 3 * 2.0 ** -52, -1023.0, 2.0 ** -1023 + 2 * TINY),
]


@pytest.mark.parametrize("name,a,b,want", ELEMENTS, ids=[f"{c[0]}({c[1]!r}, {c[2]!r})" for c in ELEMENTS])
def test_element_rule(mode, name, a, b, want):
    """Through the same-shape path and both scalar paths."""
    f = getattr(tn, name)
    got = [bit_list(f(tn.array([a, a]), tn.array([b, b]))),
           bit_list(f(tn.array(a), tn.array([b]))),
           bit_list(f(tn.array([a]), tn.array(b)))]
    expected = bits(want)
    if want != want and name in ("hypot", "ldexp"):
        # The C library chooses the NaN it returns.
        assert all(math.isnan(from_bits(v)) for g in got for v in g)
    else:
        assert got == [[expected, expected], [expected], [expected]]


# ---- hypot and arctan2 are this process's C library, bit for bit ---------------------------------

LIBM = ctypes.CDLL(ctypes.util.find_library("m"))
for _fn in (LIBM.hypot, LIBM.atan2):
    _fn.argtypes = [ctypes.c_double, ctypes.c_double]
    _fn.restype = ctypes.c_double


def wide_values(n, seed):
    """Signed values over the whole exponent range, with the special values."""
    rng = random.Random(seed)
    special = [0.0, -0.0, INF, -INF, NAN, TINY, -TINY, BIG, -BIG, 1.0, -1.0]
    out = []
    for i in range(n):
        if i % 7 == 0:
            out.append(special[rng.randrange(len(special))])
        else:
            out.append(rng.choice((-1, 1)) * rng.random() * 2.0 ** rng.randint(-1074, 1023))
    return out


@pytest.mark.parametrize("name,c_function", [("hypot", LIBM.hypot), ("arctan2", LIBM.atan2)])
def test_c_library_rules_match_the_c_library(mode, name, c_function):
    a, b = wide_values(3000, 1), wide_values(3000, 2)
    want = [bits(c_function(x, y)) for x, y in zip(a, b)]
    f = getattr(tn, name)
    assert bit_list(f(tn.array(a), tn.array(b))) == want
    # The 0-d operand keeps its role on both scalar paths.
    assert bit_list(f(tn.array(a[1]), tn.array(b))) == [bits(c_function(a[1], y)) for y in b]
    assert bit_list(f(tn.array(a), tn.array(b[1]))) == [bits(c_function(x, b[1])) for x in a]


# ---- every path, serially and on the pool ------------------------------------------------------

A = [[NAN, 3.0, NEG_NAN, 0.0], [-0.0, 1.0, INF, 1500.5]]
B = [[2.0, NAN, PAYLOAD_NAN, -0.0], [0.0, -2.0, INF, -1030.0]]


# x1, x2 (builders), then the same operands written out at the result shape.
PATHS = [
    ("same shape", lambda: tn.array(A), lambda: tn.array(B), A, B),
    ("same shape, x1 column-major", lambda: column_major(A), lambda: tn.array(B), A, B),
    ("same shape, both column-major", lambda: column_major(A), lambda: column_major(B), A, B),
    ("0-d left", lambda: tn.array(-3.0), lambda: tn.array(B), filled(-3.0), B),
    ("0-d left NaN", lambda: tn.array(NEG_NAN), lambda: column_major(B), filled(NEG_NAN), B),
    ("0-d right", lambda: tn.array(A), lambda: tn.array(-0.0), A, filled(-0.0)),
    ("0-d right, x1 column-major", lambda: column_major(A), lambda: tn.array(1100.7), A, filled(1100.7)),
    ("both 0-d", lambda: tn.array(-0.0), lambda: tn.array(0.0), -0.0, 0.0),
    ("broadcast column against row", lambda: tn.array([[NAN], [-2.5]]),
     lambda: tn.array([2.0, NAN, 0.0, -INF]), [[NAN] * 4, [-2.5] * 4], [[2.0, NAN, 0.0, -INF]] * 2),
    ("broadcast row against column", lambda: tn.array(A[1]), lambda: tn.array([[PAYLOAD_NAN], [3.0]]),
     [A[1], A[1]], filled(PAYLOAD_NAN, 1) + filled(3.0, 1)),
]


@pytest.mark.parametrize("pool", [False, True], ids=["serial", "pool"])
@pytest.mark.parametrize("x1,x2,full1,full2", [p[1:] for p in PATHS], ids=[p[0] for p in PATHS])
@pytest.mark.parametrize("name", FUNCS)
def test_every_path_gives_the_values_of_the_same_shape_path(name, x1, x2, full1, full2, pool, thresholds):
    """x1 stays the first operand and x2 the second on every path, and the
    pool's pieces change no bit."""
    assert_matches_written_out(getattr(tn, name), x1, x2, full1, full2, pool, thresholds)


def test_large_inputs_bit_identical_serial_and_on_the_pool(thresholds):
    """Enough elements for many pieces, on every path, with several thread
    counts and the default threshold."""
    n = 300_000
    a = tn.array(wide_values(n, 3))
    b = tn.array(wide_values(n, 4))
    col = tn.array([[v] for v in wide_values(600, 5)])
    row = tn.array(wide_values(500, 6))
    s = tn.array(-1.25)
    cases = [(a, b), (s, b), (a, s), (col, row)]

    def run():
        return [bit_list(getattr(tn, f)(x, y)) for f in FUNCS for x, y in cases]

    assert_pool_matches_serial(run, thresholds)


# ---- shapes, layouts ---------------------------------------------------------------------------

SHAPES = [
    ((2, 3), (3,), (2, 3)), ((2, 1), (1, 3), (2, 3)), ((), (), ()), ((), (0,), (0,)),
    ((3,), (1,), (3,)), ((2, 0), (0,), (2, 0)), ((0,), (0,), (0,)),
    # an axis of length 0 against one of length 1 gives length 0
    ((0, 3), (3,), (0, 3)), ((0, 3), (1, 3), (0, 3)), ((2, 0), (1,), (2, 0)),
]


@pytest.mark.parametrize("name", FUNCS)
@pytest.mark.parametrize("shape1,shape2,shape", SHAPES, ids=[f"{a}-{b}" for a, b, _ in SHAPES])
def test_result_shapes(mode, name, shape1, shape2, shape):
    got = getattr(tn, name)(tn.full(shape1, 2.0), tn.full(shape2, 3.0))
    assert got.shape == shape
    want = getattr(tn, name)(tn.array([2.0]), tn.array([3.0])).tolist()[0]
    assert set(flat(got.tolist())) <= {want}


@pytest.mark.parametrize("name", FUNCS)
@pytest.mark.parametrize("pool", [False, True], ids=["serial", "pool"])
def test_memory_order_of_results(name, pool, thresholds):
    if pool:
        thresholds(cheap=1)
    f = getattr(tn, name)
    c = tn.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])
    fm = column_major([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])
    assert memoryview(f(c, c)).strides == (24, 8)
    assert memoryview(f(fm, fm)).strides == (8, 16)
    # The broadcast views of (3, 1, 1) and (1, 4, 1) lean column-major.
    r = f(tn.ones((3, 1, 1)), tn.ones((1, 4, 1)))
    assert r.shape == (3, 4, 1) and memoryview(r).strides == (8, 24, 96)
    # (2, 1) against (2, 1, 1): the view of x2 has a unit step on its first axis.
    assert memoryview(f(tn.ones((2, 1)), tn.ones((2, 1, 1)))).strides == (8, 16, 32)
    # The scalar paths: a column-major array operand keeps its layout.
    assert memoryview(f(fm, tn.array(2.0))).strides == (8, 16)
    assert memoryview(f(tn.array(2.0), fm)).strides == (8, 16)


def test_imaginary_parts_are_ignored(mode):
    z = tn.add(tn.array([3.0, -1.0]), tn.array(4j))
    for name in FUNCS:
        f = getattr(tn, name)
        want = f(tn.array([3.0, -1.0]), tn.array([2.0, 5.0]))
        got = f(z, tn.array([2.0, 5.0]))
        assert bit_list(got) == bit_list(want), name
        assert bit_list(f(tn.array([2.0, 5.0]), z)) == bit_list(f(tn.array([2.0, 5.0]), tn.array([3.0, -1.0])))


def test_arctan2_binds_y_and_x_by_name():
    q, p = tn.array([1.0, 0.0]), tn.array([0.0, 1.0])
    assert bit_list(tn.arctan2(x=p, y=q)) == bit_list(tn.arctan2(q, p)) == [bits(PI / 2), bits(0.0)]
    assert bit_list(tn.ldexp(x2=tn.array([3.0]), x1=tn.array([1.0]))) == [bits(8.0)]


def test_same_object_for_both_operands(mode):
    a = tn.array([3.0, -0.0, NAN])
    assert bit_list(tn.copysign(a, a)) == bit_list(a)
    assert bit_list(tn.nextafter(a, a)) == [bits(3.0), bits(-0.0), CANONICAL_NAN]


# ---- refusals ----------------------------------------------------------------------------------

INCOMPATIBLE = [
    ((2, 3), (4,), "Incompatible shapes for broadcasting: [2, 3] and [4]"),
    ((4,), (2, 3), "Incompatible shapes for broadcasting: [4] and [2, 3]"),
    ((0,), (2,), "Incompatible shapes for broadcasting: [0] and [2]"),
    # Empty, but the result's lengths beyond 0 multiply past 2**63 - 1.
    ((0, 1, 2**40), (0, 2**40, 1), "Broadcasting failed"),
    ((2**62, 0), (4, 1, 1), "Broadcasting failed"),
]


@pytest.mark.parametrize("name", FUNCS)
@pytest.mark.parametrize("shape1,shape2,text", INCOMPATIBLE, ids=[f"{a} and {b}" for a, b, _ in INCOMPATIBLE])
def test_incompatible_shapes(name, shape1, shape2, text):
    exc = raised(lambda: getattr(tn, name)(tn.ones(shape1), tn.ones(shape2)))
    assert (type(exc), str(exc)) == (ValueError, text)


def ones():
    return tn.array([1.0, 2.0])


# call, exception type, text, parameter named by the note
ARGUMENT_ERRORS = [
    ("fmax: list x1", lambda: tn.fmax([1.0], ones()), "'list' object is not an instance of 'ndarray'", "x1"),
    ("fmin: float x2", lambda: tn.fmin(ones(), 1.0), "'float' object is not an instance of 'ndarray'", "x2"),
    ("hypot: x1 reported before x2", lambda: tn.hypot(1.0, [2.0]),
     "'float' object is not an instance of 'ndarray'", "x1"),
    ("arctan2: list y", lambda: tn.arctan2([1.0], ones()), "'list' object is not an instance of 'ndarray'", "y"),
    ("arctan2: None x", lambda: tn.arctan2(ones(), None), "'None' is not an instance of 'ndarray'", "x"),
    ("ldexp: int x2", lambda: tn.ldexp(ones(), 3), "'int' object is not an instance of 'ndarray'", "x2"),
]


@pytest.mark.parametrize("call,text,param", [c[1:] for c in ARGUMENT_ERRORS], ids=[c[0] for c in ARGUMENT_ERRORS])
def test_arguments_must_be_ndarrays(call, text, param):
    exc = raised(call)
    assert (type(exc), str(exc)) == (TypeError, text)
    assert exc.__notes__ == [NOTE.format(param)]


PARSE_ERRORS = [
    (lambda: tn.nextafter(ones()), "nextafter() missing 1 required positional argument: 'x2'"),
    (lambda: tn.copysign(ones(), ones(), ones()), "copysign() takes 2 positional arguments but 3 were given"),
    (lambda: tn.arctan2(ones(), x1=ones()), "arctan2() got an unexpected keyword argument 'x1'"),
    (lambda: tn.fmax(ones(), x1=ones()), "fmax() got multiple values for argument 'x1'"),
    (lambda: tn.heaviside(ones()), "heaviside() missing 1 required positional argument: 'h0'"),
]


@pytest.mark.parametrize("call,text", PARSE_ERRORS, ids=[t for _, t in PARSE_ERRORS])
def test_parse_errors(call, text):
    exc = raised(call)
    assert (type(exc), str(exc)) == (TypeError, text)


@pytest.mark.parametrize("name,param", [("fmax", "x1"), ("arctan2", "y"), ("ldexp", "x2"), ("heaviside", "x")])
def test_exclusively_borrowed_argument(name, param):
    a, b = tn.array([1.0, 2.0]), tn.array([3.0, 4.0])
    f = getattr(tn, name)
    if name == "heaviside":
        action = lambda: f(a, 0.5)  # noqa: E731
    elif param == "x2":
        action = lambda: f(b, a)  # noqa: E731
    else:
        action = lambda: f(a, b)  # noqa: E731
    exc = while_exclusively_borrowed(a, action)["exc"]
    assert (type(exc), str(exc)) == (RuntimeError, "Already mutably borrowed")
    assert exc.__notes__ == [NOTE.format(param)]
    # Every borrow was given back.
    a.fill(1.0)
    b.fill(1.0)


def test_signatures_and_docstrings():
    sigs = {n: getattr(tn, n).__text_signature__ for n in FUNCS + ["heaviside"]}
    assert sigs == {"fmax": "(x1, x2)", "fmin": "(x1, x2)", "hypot": "(x1, x2)", "nextafter": "(x1, x2)",
                    "arctan2": "(y, x)", "copysign": "(x1, x2)", "ldexp": "(x1, x2)", "heaviside": "(x, h0)"}
    for name in ("hypot", "nextafter", "arctan2", "copysign", "ldexp", "heaviside"):
        assert not getattr(tn, name).__doc__, name
    assert tn.fmax.__doc__ and tn.fmin.__doc__


# ---- heaviside ---------------------------------------------------------------------------------

HEAVISIDE = [
    ("signs and zeros", [-2.0, -0.0, 0.0, 3.5], 0.5, [0.0, 0.5, 0.5, 1.0]),
    ("NaN takes h0", [NAN, NEG_NAN, 1.0], 0.5, [0.5, 0.5, 1.0]),
    ("NaN h0 at zeros and NaNs", [0.0, NAN, -1.0], NAN, [NAN, NAN, 0.0]),
    ("infinities and subnormals", [INF, -INF, TINY, -TINY], 0.5, [1.0, 0.0, 1.0, 0.0]),
    ("negative zero h0", [0.0, -0.0, 2.0], -0.0, [-0.0, -0.0, 1.0]),
    ("NaN payload h0 kept", [0.0], NEG_PAYLOAD_NAN, [NEG_PAYLOAD_NAN]),
    ("int h0", [0.0, 5.0], 1, [1.0, 1.0]),
    ("bool h0", [-0.0], True, [1.0]),
]


@pytest.mark.parametrize("x,h0,want", [c[1:] for c in HEAVISIDE], ids=[c[0] for c in HEAVISIDE])
def test_heaviside_values(x, h0, want):
    assert bit_list(tn.heaviside(tn.array(x), h0)) == [bits(v) for v in want]


def test_heaviside_shapes_layouts_and_keywords(thresholds):
    thresholds(cheap=1, medium=1, expensive=1)  # never parallel: nothing changes
    c = tn.array([[1.0, -1.0, 0.0], [NAN, 2.0, -0.0]])
    fm = column_major([[1.0, -1.0, 0.0], [NAN, 2.0, -0.0]])
    want = [[1.0, 0.0, 7.0], [7.0, 1.0, 7.0]]
    assert tn.heaviside(c, 7.0).tolist() == want
    r = tn.heaviside(fm, 7.0)
    assert r.tolist() == want and memoryview(r).strides == (8, 16)
    assert memoryview(tn.heaviside(c, 7.0)).strides == (24, 8)
    assert tn.heaviside(x=c, h0=7.0).tolist() == want
    assert tn.heaviside(h0=7.0, x=c).tolist() == want
    assert tn.heaviside(tn.array(0.0), 2.0).shape == ()
    assert tn.heaviside(tn.array(0.0), 2.0).tolist() == 2.0
    for shape in ((0,), (2, 0)):
        assert tn.heaviside(tn.ones(shape), 1.0).shape == shape
    z = tn.add(tn.array([-1.0, 0.0, 1.0]), tn.array(3j))
    got = tn.heaviside(z, 0.5)
    assert got.dtype == "float64" and got.tolist() == [0.0, 0.5, 1.0]


class FloatLike:
    def __float__(self):
        return 0.25


@pytest.mark.parametrize("h0,kind", [(tn.array(0.5), TypeError), (tn.array([0.5]), TypeError), ("0.5", TypeError),
                                     (None, TypeError), (10**400, OverflowError)],
                         ids=["0-d ndarray", "ndarray", "str", "None", "huge int"])
def test_heaviside_h0_refusals(h0, kind):
    x = tn.array([0.0])
    exc = raised(lambda: tn.heaviside(x, h0))
    assert type(exc) is kind
    assert exc.__notes__ == [NOTE.format("h0")]
    x.fill(1.0)  # the borrow of x was given back
    assert tn.heaviside(x, FloatLike()).tolist() == [1.0]
    assert tn.heaviside(tn.array([0.0]), FloatLike()).tolist() == [0.25]


def test_heaviside_checks_x_before_h0():
    exc = raised(lambda: tn.heaviside([0.0], "bad"))
    assert (type(exc), str(exc)) == (TypeError, "'list' object is not an instance of 'ndarray'")
    assert exc.__notes__ == [NOTE.format("x")]
