"""The integer and bitwise functions: the integer view of float64 (NaN,
infinities, values beyond 2^63, fractions), bitwise logic, shifts, gcd, lcm,
the one-array integer maps, bit packing and binary text. Values are checked
against tables worked out by hand and against a reference written with
Python's unbounded integers, serially and on the pool."""
import math
import random
import struct

import pytest

import tessary_native as tn
from helpers import (assert_pool_matches_serial, assert_raises, bit_list, bits, column_major, filled, flat, raised,
                     while_exclusively_borrowed)

NAN = float("nan")
INF = float("inf")
NOTE = "while processing '{}'"
P63 = 2.0 ** 63  # 9223372036854775808.0
BELOW_P63 = 9223372036854774784.0  # the largest float64 below 2^63
BEYOND_M63 = -9223372036854777856.0  # the next float64 below -2^63
NEG_NAN = struct.unpack("<d", struct.pack("<Q", 0xFFF8_0000_0000_0001))[0]


# ---- a reference in Python integers -------------------------------------------------------------

def view(x):
    """Truncation toward zero, saturating at the 64-bit limits, NaN giving 0."""
    if x != x:
        return 0
    if x >= 2.0 ** 63:
        return 2 ** 63 - 1
    if x < -(2.0 ** 63):
        return -(2 ** 63)
    return int(x)


def wrap(v):
    """The signed 64-bit value of the low 64 bits of v."""
    v &= (1 << 64) - 1
    return v - (1 << 64) if v >> 63 else v


def ref_lcm(i1, i2):
    if i1 == 0 or i2 == 0:
        return 0
    g = math.gcd(i1, i2)
    return wrap(abs(wrap(i1 // g * i2)))


REFERENCE = {
    "bitwise_and": lambda a, b: view(a) & view(b),
    "bitwise_or": lambda a, b: view(a) | view(b),
    "bitwise_xor": lambda a, b: view(a) ^ view(b),
    "left_shift": lambda a, b: wrap(view(a) << (view(b) & 63)),
    "right_shift": lambda a, b: view(a) >> (view(b) & 63),
    "gcd": lambda a, b: math.gcd(view(a), view(b)),
    "lcm": lambda a, b: ref_lcm(view(a), view(b)),
}
BINARY = list(REFERENCE)


def interesting_values():
    """Fractions, signed zeros, NaNs, infinities, the 2^53 and 2^63 edges."""
    out = [0.0, -0.0, 0.5, -0.5, 0.9, -0.9, 1.0, -1.0, 1.5, -1.5, 2.9, -2.9, 3.0, 6.0, -6.0, 7.0, 12.0, 18.0,
           49.0, 63.0, 64.0, 65.0, -63.0, -64.0, -65.0, 255.0, 1e-310, NAN, NEG_NAN, INF, -INF, 1e19, -1e19,
           1e300, -1e300, P63, -P63, BELOW_P63, -BELOW_P63, BEYOND_M63, 2.0 ** 53, 2.0 ** 53 + 2, -(2.0 ** 53),
           2.0 ** 62, -(2.0 ** 62), 2.0 ** 60, 3 * 2.0 ** 58, 4294967297.0, 4294967295.0, 1e10, 1e10 + 1,
           3002399751580331.0, 1e18, 1e17, 3e9, 4e9]
    rng = random.Random(7)
    out += [rng.choice((-1, 1)) * float(rng.getrandbits(rng.randint(1, 62))) for _ in range(60)]
    out += [rng.uniform(-1e6, 1e6) for _ in range(20)]
    return out


VALUES = interesting_values()
PAIRS_X1 = [a for a in VALUES for _ in VALUES]
PAIRS_X2 = [b for _ in VALUES for b in VALUES]


@pytest.mark.parametrize("name", BINARY)
def test_every_pair_of_interesting_values_matches_the_reference(mode, name):
    """All pairs through the same-shape path; the results are the reference
    integers rounded to float64, +0.0 for zero."""
    got = bit_list(getattr(tn, name)(tn.array(PAIRS_X1), tn.array(PAIRS_X2)))
    want = [bits(float(REFERENCE[name](a, b))) for a, b in zip(PAIRS_X1, PAIRS_X2)]
    assert got == want


# ---- the integer view, through bitwise_or with 0 and bitwise_not ---------------------------------

# x, integer view
VIEW = [
    (2.9, 2), (-2.9, -2), (0.5, 0), (-0.5, 0), (-0.0, 0), (1e-310, 0), (-1e-310, 0),
    (BELOW_P63, 9223372036854774784), (-BELOW_P63, -9223372036854774784),
    (P63, 2 ** 63 - 1), (1e19, 2 ** 63 - 1), (INF, 2 ** 63 - 1), (1e300, 2 ** 63 - 1),
    (-P63, -(2 ** 63)), (BEYOND_M63, -(2 ** 63)), (-1e19, -(2 ** 63)), (-INF, -(2 ** 63)),
    (NAN, 0), (NEG_NAN, 0), (9007199254740993.0, 9007199254740992),
]


@pytest.mark.parametrize("x,v", VIEW, ids=[repr(x) for x, _ in VIEW])
def test_integer_view(x, v):
    a = tn.array([x])
    # Through OR with 0 the view comes back as the nearest float64 (+0.0 for 0).
    assert bit_list(tn.bitwise_or(a, tn.array([0.0]))) == [bits(float(v))]
    # The low bit and the complement tell 2^63 - 1 from 2^63 and -2^63.
    assert tn.bitwise_and(a, tn.array([1.0])).tolist() == [float(v & 1)]
    assert bit_list(tn.bitwise_not(a)) == [bits(float(~v))]


def test_conversion_back_rounds_to_nearest_even():
    got = tn.bitwise_or(tn.array([9007199254740992.0, 9007199254740992.0, -P63, 9223372036854774784.0]),
                        tn.array([1.0, 3.0, 1.0, 1023.0]))
    # 2^53 + 1 ties to 2^53, 2^53 + 3 to 2^53 + 4; -2^63 + 1 rounds to -2^63.
    assert got.tolist() == [9007199254740992.0, 9007199254740996.0, -P63, P63]


# ---- bitwise logic ----------------------------------------------------------------------------

# x1, x2, and, or, xor
LOGIC = [
    (12.0, 10.0, 8.0, 14.0, 6.0), (5.0, 3.0, 1.0, 7.0, 6.0), (-1.0, 255.0, 255.0, -1.0, -256.0),
    (-6.0, 7.0, 2.0, -1.0, -3.0), (-8.0, 3.0, 0.0, -5.0, -5.0), (6.0, -1.0, 6.0, -1.0, -7.0),
    (5.9, 3.2, 1.0, 7.0, 6.0), (-5.9, 7.0, 3.0, -1.0, -4.0), (-1.5, 1.0, 1.0, -1.0, -2.0),
    (-2.5, 2.5, 2.0, -2.0, -4.0), (0.5, -0.5, 0.0, 0.0, 0.0), (-0.0, 0.0, 0.0, 0.0, 0.0),
    (NAN, -1.0, 0.0, -1.0, -1.0), (NAN, NAN, 0.0, 0.0, 0.0), (INF, INF, P63, P63, 0.0),
    (INF, 0.0, 0.0, P63, P63), (INF, -1.0, P63, -1.0, -P63), (INF, -3.0, P63, -1.0, -P63),
    (INF, 4.0, 4.0, P63, P63), (INF, -INF, 0.0, -1.0, -1.0), (-INF, -1.0, -P63, -1.0, P63),
    (P63, 1.0, 1.0, P63, P63), (1e300, 3.0, 3.0, P63, P63), (-1e300, 3.0, 0.0, -P63, -P63),
    (BELOW_P63, -1.0, BELOW_P63, -1.0, -BELOW_P63), (9007199254740992.0, 1.0, 0.0, 9007199254740992.0,
                                                     9007199254740992.0),
    (9007199254740994.0, 1.0, 0.0, 9007199254740996.0, 9007199254740996.0),
    (-1.0, 1152921504606846976.0, 1152921504606846976.0, -1.0, -1152921504606846976.0),
]


@pytest.mark.parametrize("x1,x2,r_and,r_or,r_xor", LOGIC, ids=[f"{c[0]!r},{c[1]!r}" for c in LOGIC])
def test_bitwise_logic_table(mode, x1, x2, r_and, r_or, r_xor):
    for name, want in (("bitwise_and", r_and), ("bitwise_or", r_or), ("bitwise_xor", r_xor)):
        f = getattr(tn, name)
        for a, b in ((tn.array([x1, x1]), tn.array([x2, x2])), (tn.array(x1), tn.array([x2])),
                     (tn.array([x1]), tn.array(x2))):
            # Every zero result is +0.0.
            assert bit_list(f(a, b)) == [bits(want)] * len(flat(f(a, b).tolist())), name


# ---- shifts -----------------------------------------------------------------------------------

M63 = -P63
SHIFTS = [
    ("left_shift", 1, 3, 8.0), ("left_shift", 3, 2.5, 12.0), ("left_shift", 5.9, 1.9, 10.0),
    ("left_shift", -5.9, 1, -10.0), ("left_shift", -1, 1, -2.0), ("left_shift", 1, 63, M63),
    ("left_shift", 3, 62, -4611686018427387904.0), ("left_shift", 4611686018427387904.0, 2, 0.0),
    ("left_shift", 9007199254740994.0, 10, -9223372036854773760.0), ("left_shift", 1, 64, 1.0),
    ("left_shift", 1, 65, 2.0), ("left_shift", 1, -64, 1.0), ("left_shift", 1, -1, M63),
    ("left_shift", 1, -0.5, 1.0), ("left_shift", 1, -1.5, M63), ("left_shift", NAN, 3, 0.0),
    ("left_shift", 3, NAN, 3.0), ("left_shift", INF, 0, P63), ("left_shift", INF, 1, -2.0),
    ("left_shift", 1e300, 1, -2.0), ("left_shift", -INF, 0, M63), ("left_shift", -INF, 1, 0.0),
    ("left_shift", 1, INF, M63), ("left_shift", 1, 1e20, M63), ("left_shift", 1, -INF, 1.0),
    ("left_shift", -0.0, 5, 0.0), ("left_shift", 1, -63, 2.0), ("left_shift", 1, 2.0 ** 64 + 3, M63),
    ("right_shift", 8, 1, 4.0), ("right_shift", 7, 1, 3.0), ("right_shift", -7, 1, -4.0),
    ("right_shift", -5, 1, -3.0), ("right_shift", -3, 2, -1.0), ("right_shift", -1, 5, -1.0),
    ("right_shift", -1, 63, -1.0), ("right_shift", 1, 63, 0.0), ("right_shift", 2.9, 0, 2.0),
    ("right_shift", -2.9, 0, -2.0), ("right_shift", -0.5, 0, 0.0), ("right_shift", 16, 1.9, 8.0),
    ("right_shift", 16, -0.5, 16.0), ("right_shift", 16, 64, 16.0), ("right_shift", 16, 65, 8.0),
    ("right_shift", 16, -63, 8.0), ("right_shift", 16, -1, 0.0), ("right_shift", -16, -1, -1.0),
    ("right_shift", NAN, 1, 0.0), ("right_shift", 16, NAN, 16.0), ("right_shift", INF, 0, P63),
    ("right_shift", INF, 1, 4611686018427387904.0), ("right_shift", INF, 10, 9007199254740991.0),
    ("right_shift", INF, 62, 1.0), ("right_shift", INF, 63, 0.0), ("right_shift", 1e300, 3, 1152921504606846976.0),
    ("right_shift", -INF, 0, M63), ("right_shift", -INF, 1, -4611686018427387904.0), ("right_shift", -INF, 63, -1.0),
    ("right_shift", 16, INF, 0.0), ("right_shift", 16, -INF, 16.0), ("right_shift", -0.0, 3, 0.0),
]


@pytest.mark.parametrize("name,a,b,want", SHIFTS, ids=[f"{c[0]}({c[1]!r}, {c[2]!r})" for c in SHIFTS])
def test_shift_table(mode, name, a, b, want):
    f = getattr(tn, name)
    a, b = float(a), float(b)
    assert bit_list(f(tn.array([a]), tn.array([b]))) == [bits(want)]
    assert bit_list(f(tn.array(a), tn.array([b, b]))) == [bits(want)] * 2
    assert bit_list(f(tn.array([a, a]), tn.array(b))) == [bits(want)] * 2


def test_shift_operand_order_and_broadcasting(mode):
    assert tn.left_shift(tn.array(1.0), tn.array([1.0, 2.0, 3.0])).tolist() == [2.0, 4.0, 8.0]
    assert tn.left_shift(tn.array([1.0, 2.0, 3.0]), tn.array(1.0)).tolist() == [2.0, 4.0, 6.0]
    assert tn.left_shift(tn.array([[1.0], [2.0]]), tn.array([0.0, 1.0, 2.0])).tolist() == [
        [1.0, 2.0, 4.0], [2.0, 4.0, 8.0]]
    assert tn.right_shift(tn.array([-8.0, 8.0]), tn.array([[1.0], [2.0]])).tolist() == [[-4.0, 4.0], [-2.0, 2.0]]


# ---- gcd and lcm ------------------------------------------------------------------------------

GCD = [
    (12, 18, 6.0), (-12, 18, 6.0), (12, -18, 6.0), (-12, -18, 6.0), (5, 0, 5.0), (0, -5, 5.0), (-7, 0, 7.0),
    (0, 0, 0.0), (4.7, 2, 2.0), (-4.7, 2, 2.0), (0.9, 6, 6.0), (2.5, 7.9, 1.0), (NAN, 6, 6.0), (6, NAN, 6.0),
    (NAN, NAN, 0.0), (INF, 0, P63), (INF, 6, 1.0), (INF, 7, 7.0), (INF, 49, 49.0), (1e19, 3, 1.0),
    (INF, INF, P63), (-INF, 0, P63), (-INF, 6, 2.0), (-INF, 7, 1.0), (-1e300, 6, 2.0), (INF, -INF, 1.0),
    (-P63, 2.0 ** 62, 2.0 ** 62), (P63, 2.0 ** 62, 1.0), (-P63, -P63, P63), (1e18, 1e17, 1e17),
    (2.0 ** 60, 3 * 2.0 ** 58, 288230376151711744.0), (-0.0, -0.0, 0.0), (-0.0, 5, 5.0),
]

LCM = [
    (4, 6, 12.0), (-4, 6, 12.0), (6, -4, 12.0), (-6, -4, 12.0), (12, 18, 36.0), (7, 7, 7.0), (-7.5, -7.5, 7.0),
    (0, 5, 0.0), (5, 0, 0.0), (0, 0, 0.0), (-0.0, 3, 0.0), (NAN, 5, 0.0), (5, NAN, 0.0), (NAN, NAN, 0.0),
    (2.9, 3.7, 6.0), (-2.9, 3, 6.0), (0.5, 3, 0.0), (12.5, 0.9, 0.0), (3e9, 4e9, 12000000000.0),
    (1e18, 1e17, 1e18), (2.0 ** 60, 3 * 2.0 ** 58, 3458764513820540928.0), (2.0 ** 62, 2, 2.0 ** 62),
    # wrapped products
    (4294967297, 4294967295, 1.0), (1e10, 1e10 + 1, 7766279641452241920.0), (2.0 ** 32, 2.0 ** 32 + 1, 2.0 ** 32),
    (2.0 ** 62, 3, 2.0 ** 62), (P63, 2.0 ** 62, 2.0 ** 62),
    # saturated operands
    (INF, 1, P63), (INF, 3, P63), (INF, INF, P63), (1e19, 1e19, P63), (INF, 2, 2.0), (1e19, 2, 2.0),
    (-INF, 1, M63), (-INF, 2, M63), (-INF, 7, M63), (7, -INF, M63), (-1e19, 5, M63), (-INF, -INF, M63),
    (INF, -INF, M63), (-INF, INF, M63), (-P63, 2.0 ** 62, M63), (2.0 ** 62, -P63, M63),
    (3, 3002399751580331, 9007199254740992.0),
]


@pytest.mark.parametrize("name,a,b,want", [("gcd",) + c for c in GCD] + [("lcm",) + c for c in LCM],
                         ids=[f"gcd({a!r}, {b!r})" for a, b, _ in GCD] + [f"lcm({a!r}, {b!r})" for a, b, _ in LCM])
def test_gcd_lcm_table(mode, name, a, b, want):
    f = getattr(tn, name)
    a, b = float(a), float(b)
    # Both operand orders: the results are symmetric.
    for x, y in ((a, b), (b, a)):
        assert bit_list(f(tn.array(x), tn.array(y))) == [bits(want)]
        assert bit_list(f(tn.array([x, x]), tn.array([y, y]))) == [bits(want)] * 2


def test_gcd_lcm_shapes_and_paths(mode):
    g = tn.gcd(tn.array([[12.0, 18.0, 27.0], [8.0, 9.0, 10.0]]), tn.array(6.0))
    assert (g.shape, g.tolist()) == ((2, 3), [[6.0, 6.0, 3.0], [2.0, 3.0, 2.0]])
    assert tn.gcd(tn.array(12.0), tn.array([8.0, 9.0, 10.0])).tolist() == [4.0, 3.0, 2.0]
    assert tn.gcd(tn.array([[12.0], [9.0]]), tn.array([8.0, 6.0, 3.0])).tolist() == [[4.0, 6.0, 3.0], [1.0, 3.0, 3.0]]
    l = tn.lcm(tn.array([[4.0, 6.0, 9.0], [8.0, 10.0, 0.0]]), tn.array(6.0))
    assert l.tolist() == [[12.0, 6.0, 18.0], [24.0, 30.0, 0.0]]
    assert tn.lcm(tn.array(4.0), tn.array([6.0, 10.0, -3.0])).tolist() == [12.0, 20.0, 12.0]
    assert tn.lcm(tn.array([[4.0], [3.0]]), tn.array([6.0, 5.0, 2.0])).tolist() == [[12.0, 20.0, 4.0], [6.0, 15.0, 6.0]]


# ---- every path of the two-operand functions, serially and on the pool --------------------------

A = [[12.0, -7.5, INF, NAN], [-INF, 2.0 ** 62, -0.0, 255.0]]
B = [[18.0, 3.0, -1.0, 5.0], [65.0, -63.0, NAN, 4294967295.0]]


PATHS = [
    ("same shape", lambda: tn.array(A), lambda: tn.array(B), A, B),
    ("same shape, column-major", lambda: column_major(A), lambda: column_major(B), A, B),
    ("0-d left", lambda: tn.array(-12.0), lambda: tn.array(B), filled(-12.0), B),
    ("0-d left, column-major", lambda: tn.array(INF), lambda: column_major(B), filled(INF), B),
    ("0-d right", lambda: tn.array(A), lambda: tn.array(-3.0), A, filled(-3.0)),
    ("both 0-d", lambda: tn.array(-INF), lambda: tn.array(6.0), -INF, 6.0),
    ("broadcast", lambda: tn.array([[12.0], [-INF]]), lambda: tn.array(B[1]),
     [[12.0] * 4, [-INF] * 4], [B[1], B[1]]),
    ("broadcast, (1,) against (4,)", lambda: tn.array([-9.0]), lambda: tn.array(B[0]), [[-9.0] * 4], [B[0]]),
]


@pytest.mark.parametrize("pool", [False, True], ids=["serial", "pool"])
@pytest.mark.parametrize("x1,x2,full1,full2", [p[1:] for p in PATHS], ids=[p[0] for p in PATHS])
@pytest.mark.parametrize("name", BINARY)
def test_every_path_matches_the_reference(name, x1, x2, full1, full2, pool, thresholds):
    if pool:
        thresholds(cheap=1)
    got = getattr(tn, name)(x1(), x2())
    want = [bits(float(REFERENCE[name](a, b))) for a, b in zip(flat(full1), flat(full2))]
    assert bit_list(got) == want


def test_large_inputs_bit_identical_serial_and_on_the_pool(thresholds):
    rng = random.Random(11)
    n = 270_000
    pool = VALUES + [float(rng.getrandbits(40)) for _ in range(50)]
    a = tn.array([rng.choice(pool) for _ in range(n)])
    b = tn.array([rng.choice(pool) for _ in range(n)])
    col = tn.array([[v] for v in pool[:300]])
    row = tn.array(pool[:900])
    s = tn.array(-48.0)
    cases = [(a, b), (s, b), (a, s), (col, row)]

    def run():
        return [bit_list(getattr(tn, f)(x, y)) for f in BINARY for x, y in cases]

    assert_pool_matches_serial(run, thresholds)


SHAPES = [
    ((), (), ()), ((), (3,), (3,)), ((2, 3), (), (2, 3)), ((1,), (3,), (3,)), ((3,), (2, 3), (2, 3)),
    ((), (0,), (0,)), ((2, 0), (1, 0), (2, 0)), ((0,), (1,), (0,)), ((2, 1), (1, 3), (2, 3)),
]


@pytest.mark.parametrize("name", BINARY)
@pytest.mark.parametrize("shape1,shape2,shape", SHAPES, ids=[f"{a}-{b}" for a, b, _ in SHAPES])
def test_result_shapes(name, shape1, shape2, shape):
    got = getattr(tn, name)(tn.full(shape1, 12.0), tn.full(shape2, 2.0))
    assert got.shape == shape
    assert set(flat(got.tolist())) <= {float(REFERENCE[name](12.0, 2.0))}


INCOMPATIBLE = [
    ((2, 3), (4,), "Incompatible shapes for broadcasting: [2, 3] and [4]"),
    # Empty, but the result's lengths beyond 0 multiply past 2**63 - 1.
    ((0, 1, 2**40), (0, 2**40, 1), "Broadcasting failed"),
    ((2**62, 0), (4, 1, 1), "Broadcasting failed"),
]


@pytest.mark.parametrize("name", BINARY)
@pytest.mark.parametrize("shape1,shape2,text", INCOMPATIBLE, ids=[f"{a} and {b}" for a, b, _ in INCOMPATIBLE])
def test_incompatible_shapes(name, shape1, shape2, text):
    exc = raised(lambda: getattr(tn, name)(tn.ones(shape1), tn.ones(shape2)))
    assert (type(exc), str(exc)) == (ValueError, text)


def test_memory_order_of_two_operand_results(mode):
    fm = column_major([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])
    c = tn.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])
    for name in BINARY:
        f = getattr(tn, name)
        assert memoryview(f(c, c)).strides == (24, 8), name
        assert memoryview(f(fm, fm)).strides == (8, 16), name
        assert memoryview(f(tn.ones((3, 1, 1)), tn.ones((1, 4, 1)))).strides == (8, 24, 96), name


def test_imaginary_parts_are_ignored():
    z = tn.add(tn.array([12.0, 4.0]), tn.array(5j))
    six = tn.array([18.0, 6.0])
    assert tn.gcd(z, six).tolist() == [6.0, 2.0]
    assert tn.lcm(z, six).tolist() == [36.0, 12.0]
    for name in BINARY + ["bitwise_not", "invert", "bitwise_count"]:
        f = getattr(tn, name)
        args = (z,) if name in ("bitwise_not", "invert", "bitwise_count") else (z, six)
        plain = (tn.array([12.0, 4.0]),) + args[1:]
        got = f(*args)
        assert not got.is_complex and got.tolist() == f(*plain).tolist(), name


# ---- one-array integer functions ----------------------------------------------------------------

# x, bitwise_not, invert, bitwise_count
UNARY = [
    (0.0, -1.0, 1.0, 0.0), (-0.0, -1.0, 1.0, 0.0), (1.0, -2.0, 0.0, 1.0), (-1.0, 0.0, 0.0, 1.0),
    (5.0, -6.0, 0.0, 2.0), (5.7, -6.0, 0.0, 2.0), (-5.7, 4.0, 0.0, 2.0), (0.5, -1.0, 0.0, 0.0),
    (-0.5, -1.0, 0.0, 0.0), (255.0, -256.0, 0.0, 8.0), (NAN, -1.0, 0.0, 0.0), (NEG_NAN, -1.0, 0.0, 0.0),
    (INF, M63, 0.0, 63.0), (-INF, P63, 0.0, 63.0), (1e300, M63, 0.0, 63.0), (-P63, P63, 0.0, 63.0),
    (BELOW_P63, -BELOW_P63, 0.0, 53.0), (9007199254740994.0, -9007199254740996.0, 0.0, 2.0),
    (-1e300, P63, 0.0, 63.0), (1e-310, -1.0, 0.0, 0.0),
]


@pytest.mark.parametrize("x,r_not,r_invert,r_count", UNARY, ids=[repr(c[0]) for c in UNARY])
def test_unary_table(x, r_not, r_invert, r_count):
    a = tn.array([x])
    assert bit_list(tn.bitwise_not(a)) == [bits(r_not)]
    assert bit_list(tn.invert(a)) == [bits(r_invert)]
    assert bit_list(tn.bitwise_count(a)) == [bits(r_count)]


UNARY_FUNCS = ["bitwise_not", "invert", "bitwise_count"]


@pytest.mark.parametrize("name", UNARY_FUNCS)
def test_unary_shapes_and_layouts(name, thresholds):
    thresholds(cheap=1, medium=1, expensive=1)  # never parallel: nothing changes
    f = getattr(tn, name)
    rows = [[1.0, -6.0, 0.0], [NAN, 255.0, -0.0]]
    want = {"bitwise_not": [[-2.0, 5.0, -1.0], [-1.0, -256.0, -1.0]],
            "invert": [[0.0, 0.0, 1.0], [0.0, 0.0, 1.0]],
            "bitwise_count": [[1.0, 2.0, 0.0], [0.0, 8.0, 0.0]]}[name]
    c, fm = tn.array(rows), column_major(rows)
    assert f(c).tolist() == want and memoryview(f(c)).strides == (24, 8)
    assert f(fm).tolist() == want and memoryview(f(fm)).strides == (8, 16)
    assert f(tn.array(5.0)).shape == ()
    assert f(tn.ones((2, 0))).shape == (2, 0)
    assert f(x=c).tolist() == want


# ---- registration, signatures, argument refusals -----------------------------------------------

def test_registration_order_and_signatures():
    group = ["invert", "bitwise_and", "bitwise_or", "bitwise_xor", "bitwise_not", "left_shift", "right_shift",
             "binary_repr", "packbits", "unpackbits", "bitwise_count"]
    names = [n for n in tn.__all__ if n in group]
    assert names == group
    sigs = {n: getattr(tn, n).__text_signature__ for n in group + ["gcd", "lcm"]}
    assert sigs == {
        "invert": "(x)", "bitwise_and": "(x1, x2)", "bitwise_or": "(x1, x2)", "bitwise_xor": "(x1, x2)",
        "bitwise_not": "(x)", "left_shift": "(x1, x2)", "right_shift": "(x1, x2)",
        "binary_repr": "(num, width)", "packbits": "(a, bitorder=\"big\")",
        "unpackbits": "(a, count=None, bitorder=\"big\")", "bitwise_count": "(x)",
        "gcd": "(x1, x2)", "lcm": "(x1, x2)"}
    for n in ("invert", "bitwise_and", "bitwise_not", "left_shift", "binary_repr", "gcd", "lcm"):
        assert not getattr(tn, n).__doc__, n
    assert tn.packbits.__doc__ == "将布尔/整数数组按比特打包为 uint8"
    assert tn.unpackbits.__doc__ == "将 uint8 数组展开为比特"


def ones():
    return tn.array([1.0, 2.0])


# call, exception type, text (None: the interpreter's own), parameter named by the note
ARGUMENT_ERRORS = [
    ("gcd: list x1", lambda: tn.gcd([1.0], ones()), TypeError, "'list' object is not an instance of 'ndarray'", "x1"),
    ("lcm: float x2", lambda: tn.lcm(ones(), 2.0), TypeError, "'float' object is not an instance of 'ndarray'", "x2"),
    ("bitwise_or: x1 before x2", lambda: tn.bitwise_or(3, None), TypeError,
     "'int' object is not an instance of 'ndarray'", "x1"),
    ("right_shift: None x2", lambda: tn.right_shift(ones(), None), TypeError,
     "'None' is not an instance of 'ndarray'", "x2"),
    ("invert: list", lambda: tn.invert([0.0]), TypeError, "'list' object is not an instance of 'ndarray'", "x"),
    ("bitwise_count: int", lambda: tn.bitwise_count(5), TypeError, "'int' object is not an instance of 'ndarray'", "x"),
    ("packbits: list a", lambda: tn.packbits([1.0]), TypeError, "'list' object is not an instance of 'ndarray'", "a"),
    ("packbits: None bitorder", lambda: tn.packbits(ones(), None), TypeError,
     "'None' is not an instance of 'str'", "bitorder"),
    ("packbits: bytes bitorder", lambda: tn.packbits(ones(), b"big"), TypeError,
     "'bytes' object is not an instance of 'str'", "bitorder"),
    ("packbits: a before bitorder", lambda: tn.packbits(1.0, None), TypeError,
     "'float' object is not an instance of 'ndarray'", "a"),
    ("unpackbits: count -1", lambda: tn.unpackbits(ones(), -1), OverflowError, None, "count"),
    ("unpackbits: count 2^64", lambda: tn.unpackbits(ones(), 2 ** 64), OverflowError, None, "count"),
    ("unpackbits: float count", lambda: tn.unpackbits(ones(), 3.0), TypeError, None, "count"),
    ("unpackbits: count before bitorder", lambda: tn.unpackbits(ones(), -1, None), OverflowError, None, "count"),
    ("unpackbits: None bitorder", lambda: tn.unpackbits(ones(), None, None), TypeError,
     "'None' is not an instance of 'str'", "bitorder"),
    ("unpackbits: lone surrogate", lambda: tn.unpackbits(ones(), None, "\ud800"), UnicodeEncodeError, None,
     "bitorder"),
    ("binary_repr: float num", lambda: tn.binary_repr(5.0, None), TypeError, None, "num"),
    ("binary_repr: 2^63", lambda: tn.binary_repr(2 ** 63, None), OverflowError, None, "num"),
    ("binary_repr: num before width", lambda: tn.binary_repr(2 ** 63, -1), OverflowError, None, "num"),
    ("binary_repr: negative width", lambda: tn.binary_repr(5, -1), OverflowError, None, "width"),
    ("binary_repr: float width", lambda: tn.binary_repr(5, 8.0), TypeError, None, "width"),
]


@pytest.mark.parametrize("call,kind,text,param", [c[1:] for c in ARGUMENT_ERRORS], ids=[c[0] for c in ARGUMENT_ERRORS])
def test_argument_errors_carry_the_parameter_note(call, kind, text, param):
    assert_raises(call, kind, text, param)


PARSE_ERRORS = [
    (lambda: tn.bitwise_or(ones(), ones(), ones()), "bitwise_or() takes 2 positional arguments but 3 were given"),
    (lambda: tn.bitwise_or(ones()), "bitwise_or() missing 1 required positional argument: 'x2'"),
    (lambda: tn.unpackbits(ones(), None, "big", 1), "unpackbits() takes from 1 to 3 positional arguments but 4 were given"),
    (lambda: tn.binary_repr(5), "binary_repr() missing 1 required positional argument: 'width'"),
    (lambda: tn.gcd(ones(), x3=ones()), "gcd() got an unexpected keyword argument 'x3'"),
    (lambda: tn.invert(ones(), x=ones()), "invert() got multiple values for argument 'x'"),
]


@pytest.mark.parametrize("call,text", PARSE_ERRORS, ids=[t for _, t in PARSE_ERRORS])
def test_parse_errors(call, text):
    exc = raised(call)
    assert (type(exc), str(exc)) == (TypeError, text)


BORROW_CONFLICTS = [
    ("gcd x1", lambda a, b: tn.gcd(a, b), "x1"),
    ("left_shift x2", lambda a, b: tn.left_shift(b, a), "x2"),
    ("bitwise_not", lambda a, b: tn.bitwise_not(a), "x"),
    ("packbits", lambda a, b: tn.packbits(a), "a"),
    ("unpackbits", lambda a, b: tn.unpackbits(a, 3), "a"),
]


@pytest.mark.parametrize("action,param", [c[1:] for c in BORROW_CONFLICTS], ids=[c[0] for c in BORROW_CONFLICTS])
def test_exclusively_borrowed_argument(action, param):
    a, b = tn.array([1.0, 2.0]), tn.array([3.0, 4.0])
    exc = while_exclusively_borrowed(a, lambda: action(a, b))["exc"]
    assert (type(exc), str(exc)) == (RuntimeError, "Already mutably borrowed")
    assert exc.__notes__ == [NOTE.format(param)]
    a.fill(1.0)
    b.fill(1.0)


# ---- packbits and unpackbits --------------------------------------------------------------------

PACK = [
    ("nine elements", tn.array, [1, 0, 1, 1, 0, 0, 0, 1, 1], [177.0, 128.0], [141.0, 1.0]),
    ("2x2 walked row-major", tn.array, [[1, 0], [0, 1]], [144.0], [9.0]),
    ("2x2 column-major storage", column_major, [[1, 0], [0, 1]], [144.0], [9.0]),
    ("NaN set, zeros clear", tn.array, [NAN, -0.0, 0.5, -3.0], [176.0], [13.0]),
    ("0-d", tn.array, 5.0, [128.0], [1.0]),
    ("full bytes", tn.array, [1] * 16, [255.0, 255.0], [255.0, 255.0]),
    ("empty", tn.array, [], [], []),
]


@pytest.mark.parametrize("make,a,big,little", [c[1:] for c in PACK], ids=[c[0] for c in PACK])
def test_packbits(make, a, big, little):
    x = make(a)
    for got in (tn.packbits(x), tn.packbits(x, "big"), tn.packbits(a=x, bitorder="big")):
        assert type(got) is tn.ndarray and got.shape == (len(big),) and got.tolist() == big
    for order in ("little", "BIG", "", "xyz"):
        assert tn.packbits(x, order).tolist() == little


def test_packbits_of_empty_two_dimensional_and_complex():
    assert tn.packbits(tn.ones((2, 0))).shape == (0,)
    z = tn.add(tn.array([1.0, 0.0]), tn.array(1j))
    assert tn.packbits(z).tolist() == [128.0]


UNPACK = [
    ([5.0], None, [0, 0, 0, 0, 0, 1, 0, 1], [1, 0, 1, 0, 0, 0, 0, 0]),
    ([5.0], 3, [0, 0, 0], [1, 0, 1]),
    ([5.0], 20, [0, 0, 0, 0, 0, 1, 0, 1], [1, 0, 1, 0, 0, 0, 0, 0]),
    ([5.0], 0, [], []),
    ([2.0, 128.0], 10, [0, 0, 0, 0, 0, 0, 1, 0, 1, 0], [0, 1, 0, 0, 0, 0, 0, 0, 0, 0]),
    ([], None, [], []),
]


@pytest.mark.parametrize("a,count,big,little", UNPACK)
def test_unpackbits(a, count, big, little):
    x = tn.array(a)
    assert tn.unpackbits(x, count).tolist() == big
    assert tn.unpackbits(x, count, "big").tolist() == big
    assert tn.unpackbits(x, count=count, bitorder="little").tolist() == little
    if count is None:
        assert tn.unpackbits(x).tolist() == big
        assert tn.unpackbits(x, bitorder="Big").tolist() == little


def test_unpackbits_saturates_each_element_to_a_byte():
    values = [255.0, 300.0, -2.0, NAN, 3.9, -0.5, INF, -INF, 1e300, 128.5]
    got = tn.unpackbits(tn.array(values))
    assert got.shape == (80,)
    bytes_ = [int("".join(str(int(b)) for b in got.tolist()[8 * i:8 * i + 8]), 2) for i in range(len(values))]
    assert bytes_ == [255, 255, 0, 0, 3, 0, 255, 0, 255, 128]


def test_unpack_of_pack_gives_back_the_bits():
    bits_in = [1, 0, 1, 1, 0, 0, 0, 1, 1]
    packed = tn.packbits(tn.array(bits_in))
    assert tn.unpackbits(packed, 9).tolist() == bits_in
    assert tn.unpackbits(tn.packbits(tn.array(bits_in), "little"), 9, "little").tolist() == bits_in
    # A 2-D argument is walked in row-major order whatever its storage.
    assert tn.unpackbits(column_major([[1.0, 2.0], [3.0, 4.0]]), count=32).tolist() == flat(
        [[int(c) for c in format(v, "08b")] for v in (1, 2, 3, 4)])


# ---- binary_repr -----------------------------------------------------------------------------

BINARY_REPR = [
    (0, None, "0"), (5, None, "101"), (2 ** 63 - 1, None, "1" * 63), (-1, None, "1"), (-2, None, "10"),
    (-3, None, "01"), (-4, None, "100"), (-5, None, "011"), (-(2 ** 63), None, "1" + "0" * 63),
    (5, 8, "00000101"), (5, 2, "101"), (0, 0, "0"), (0, 4, "0000"), (-5, 8, "11111011"), (-3, 4, "1101"),
    (-1, 0, "0"), (-5, 2, "1" * 64), (-1, 63, "1" * 63), (-1, 64, "1" * 64), (-1, 70, "1" * 70),
    (-(2 ** 63), 64, "1" + "0" * 63), (-(2 ** 63), 66, "111" + "0" * 63), (-(2 ** 63), 63, "0" * 63),
    (-(2 ** 63), 62, "11" + "0" * 62), (-5, 100, "1" * 97 + "011"), (7, 65535, "0" * 65532 + "111"),
    (True, None, "1"), (2 ** 63 - 1, 70, "0000000" + "1" * 63),
]


@pytest.mark.parametrize("num,width,want", BINARY_REPR, ids=[f"{n},{w}" for n, w, _ in BINARY_REPR])
def test_binary_repr(num, width, want):
    got = tn.binary_repr(num, width)
    assert type(got) is str and got == want
    if width is not None and num < 0 and -num <= 2 ** width:
        # A wide enough width gives the width-digit two's complement.
        assert int(got, 2) == num + 2 ** width


def test_binary_repr_keywords_and_index_objects():
    class Index:
        def __index__(self):
            return 6

    assert tn.binary_repr(width=4, num=Index()) == "0110"
    assert tn.binary_repr(-5, Index()) == "111011"


@pytest.mark.parametrize("num", [0, 7, -1])
def test_binary_repr_refuses_widths_beyond_its_limit(num):
    for width in (65536, 2 ** 64 - 1):
        exc = raised(lambda: tn.binary_repr(num, width))
        assert (type(exc), str(exc)) == (ValueError, "Formatting argument out of range")
