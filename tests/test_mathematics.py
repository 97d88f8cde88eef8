"""The one-array maps: transcendental accuracy against references, special
values, the exactly rounded rules, complex paths, the magnitude of complex
arrays, serial against pool bits, memory order of results, and the
argument errors."""
import decimal
import math
import cmath
import random
import struct

import pytest

import tessary_native as tn
from helpers import bits, flat, notes, raised, run_in_threads, same, same_bits, while_exclusively_borrowed

NAN = float("nan")
INF = float("inf")
TINY = 5e-324
BIG = 1.7976931348623157e308


def ordered(x):
    b = bits(x)
    return -(b & (2**63 - 1)) if b >> 63 else b


def ulps(a, b):
    if math.isnan(a) or math.isnan(b):
        return 0 if math.isnan(a) and math.isnan(b) else math.inf
    return abs(ordered(a) - ordered(b))


def values(result):
    assert type(result) is tn.ndarray
    return flat(result.tolist())


# ---- accuracy of the transcendental rules ------------------------------------------------

D = decimal.Decimal


def _ctx():
    return decimal.Context(prec=50, Emax=10**6, Emin=-(10**6))


def _exp(x):
    return D(x).exp(_ctx())


def _ln(x):
    return D(x).ln(_ctx())


# The value rounded from 50 digits, for the rules Python's own math module
# computes less accurately than one unit in the last place (cbrt and tanh
# among them). Evaluated only where the fast comparison with math fails.
EXACT = {
    "exp": _exp,
    "expm1": lambda x: _ctx().subtract(_exp(x), 1),
    "log": _ln,
    "log10": lambda x: D(x).log10(_ctx()),
    "log2": lambda x: _ctx().divide(_ln(x), D(2).ln(_ctx())),
    "log1p": lambda x: _ctx().add(D(x), 1).ln(_ctx()),
    "cbrt": lambda x: (1 if x > 0 else -1) * _ctx().power(abs(D(x)), _ctx().divide(1, 3)),
    "sinh": lambda x: _ctx().divide(_ctx().subtract(_exp(x), _exp(-x)), 2),
    "cosh": lambda x: _ctx().divide(_ctx().add(_exp(x), _exp(-x)), 2),
    "tanh": lambda x: _ctx().divide(_ctx().subtract(_exp(2 * x), 1), _ctx().add(_exp(2 * x), 1)),
    "asinh": lambda x: (1 if x > 0 else -1) * _ctx().add(abs(D(x)), _ctx().add(_ctx().multiply(D(x), D(x)), 1).sqrt(_ctx())).ln(_ctx()),
    "acosh": lambda x: _ctx().add(D(x), _ctx().subtract(_ctx().multiply(D(x), D(x)), 1).sqrt(_ctx())).ln(_ctx()),
    "atanh": lambda x: _ctx().divide(_ctx().divide(_ctx().add(1, D(x)), _ctx().subtract(1, D(x))).ln(_ctx()), 2),
}

_rng = random.Random(20261212)


def _log_uniform(lo, hi, n, signs=True):
    out = []
    for _ in range(n):
        v = 10 ** _rng.uniform(lo, hi)
        out.append(-v if signs and _rng.random() < 0.5 else v)
    return out


def _uniform(lo, hi, n):
    return [_rng.uniform(lo, hi) for _ in range(n)]


N = 3000
SAMPLES = {
    "sin": _log_uniform(-300, 300, N) + _uniform(-10, 10, N),
    "cos": _log_uniform(-300, 300, N) + _uniform(-10, 10, N),
    "tan": _log_uniform(-300, 300, N) + _uniform(-10, 10, N),
    "exp": _uniform(-745, 709.78, N) + _uniform(709, 709.782712893384, 300),
    "expm1": _uniform(-50, 709.78, N) + _log_uniform(-300, 0, N) + _uniform(709, 709.782712893384, 300),
    "log": _log_uniform(-323, 308.25, N, signs=False),
    "log10": _log_uniform(-323, 308.25, N, signs=False),
    "log2": _log_uniform(-323, 308.25, N, signs=False),
    "log1p": _log_uniform(-300, 308.25, N, signs=False) + _uniform(-1, 1, N) + _uniform(1e307, BIG, 300),
    "cbrt": _log_uniform(-323, 308, N),
    "sinh": _uniform(-710.47, 710.47, N) + _log_uniform(-300, 0, N) + _uniform(709, 710.475, 300),
    "cosh": _uniform(-710.47, 710.47, N) + _uniform(-710.475, -709, 300),
    "tanh": _uniform(-30, 30, N) + _log_uniform(-300, 0, N),
    "asin": _uniform(-1, 1, N) + _log_uniform(-300, 0, N),
    "acos": _uniform(-1, 1, N),
    "atan": _log_uniform(-300, 300, N),
    "asinh": _log_uniform(-300, 308, N) + _log_uniform(154, 308.25, 300),
    "acosh": _log_uniform(0, 308.25, N, signs=False) + _log_uniform(154, 308.25, 300, signs=False),
    "atanh": _uniform(-1, 1, N) + _log_uniform(-300, -1, N)
    + [s * (1 - 2.0**-k) for k in range(1, 54) for s in (1, -1)],
}


@pytest.mark.parametrize("name", SAMPLES)
def test_transcendental_rules_are_within_one_unit_in_the_last_place(name):
    xs = SAMPLES[name]
    got = values(getattr(tn, name)(tn.array(xs)))
    reference = getattr(math, name)
    worst = 0
    for x, g in zip(xs, got):
        d = ulps(g, reference(x))
        if d > 1 and name in EXACT:
            d = ulps(g, float(EXACT[name](x)))
        worst = max(worst, d)
        assert d <= 1, (name, x, g)
    assert worst <= 1


# atanh is odd over its whole domain, near -1 included.
def test_atanh_is_odd_and_accurate_near_minus_one():
    xs = [1 - 2.0**-k for k in range(1, 54)] + _uniform(0, 1, 500)
    pos = values(tn.atanh(tn.array(xs)))
    neg = values(tn.atanh(tn.array([-x for x in xs])))
    assert [-v for v in pos] == neg
    assert ulps(neg[52], -18.714973875118524) <= 1  # -0.9999999999999999


# Functions that behave like x near 0 give a subnormal argument back exactly,
# with its sign.
# So do arguments of the lowest normal binade, odd last bits included.
@pytest.mark.parametrize("name", ["sin", "tan", "asin", "atan", "sinh", "tanh", "asinh", "atanh", "expm1", "log1p"])
def test_subnormal_arguments_come_back_unchanged(name):
    xs = [TINY, -TINY, 1e-310, -1e-310, 1.5e-308, -1.5e-308, 2.2250738585072019e-308, -2.2250738585072019e-308,
          3.3e-308, -4.4501477170144023e-308, 4.4501477170144023e-308]
    assert same_bits(values(getattr(tn, name)(tn.array(xs))), xs)


# ---- near overflow ----------------------------------------------------------------------------------

# Exact values from here on round to infinity (2^1024 less half a unit).
ROUNDS_TO_INFINITY = D(2**1024 - 2**970)


def ulp_error(got, exact):
    """|got - exact| in units in the last place of exact rounded to a double
    (subnormals in units of the smallest one). Where exact rounds to infinity
    only that infinity has no error; an infinity anywhere else has an
    infinite one."""
    c = _ctx()
    if abs(exact) >= ROUNDS_TO_INFINITY:
        return 0.0 if math.isinf(got) and (got > 0) == (exact > 0) else math.inf
    if math.isinf(got) or math.isnan(got):
        return math.inf
    rounded = abs(float(exact))
    e = max(math.frexp(rounded)[1] - 53, -1074) if rounded else -1074
    return float(c.multiply(c.abs(c.subtract(D(got), exact)), c.power(D(2), -e)))


def _steps(x, n):
    """x and its n nearest doubles on either side."""
    out, lo, hi = [x], x, x
    for _ in range(n):
        lo, hi = math.nextafter(lo, -INF), math.nextafter(hi, INF)
        out += [lo, hi]
    return out


# sinh x and cosh x past 709 are e^|x| / 2, with the halving folded into the
# exponent instead of squaring a rounded e^(|x| / 2); exp and expm1 up to
# their own edge. Both signs, dense over the range, and every double near
# the argument where the value starts to round to infinity.
_edges = random.Random(7091)
_SINH_COSH_EDGE = ([_edges.uniform(709, 710.4758600739439) for _ in range(1500)] + _steps(710.4758600739439, 100)
                   + _steps(709.0, 3))
_EXP_EDGE = [_edges.uniform(709, 709.782712893384) for _ in range(1000)] + _steps(709.782712893384, 100)
NEAR_OVERFLOW = {
    "sinh": _SINH_COSH_EDGE + [-x for x in _SINH_COSH_EDGE],
    "cosh": _SINH_COSH_EDGE + [-x for x in _SINH_COSH_EDGE],
    "exp": _EXP_EDGE,
    "expm1": _EXP_EDGE,
}


@pytest.mark.parametrize("name", NEAR_OVERFLOW)
def test_near_overflow_within_one_unit_and_infinite_exactly_past_the_largest_double(name):
    xs = NEAR_OVERFLOW[name]
    got = values(getattr(tn, name)(tn.array(xs)))
    bad = [(x, g) for x, g in zip(xs, got) if ulp_error(g, EXACT[name](x)) >= 1]
    assert not bad, bad[:5]
    assert any(math.isinf(g) for g in got) and not all(math.isinf(g) for g in got)


# A value of the repaired range has the same bits alone, in a long array
# written with streaming stores, and on the pool.
@pytest.mark.parametrize("name", ["sinh", "cosh"])
@pytest.mark.parametrize("pooled", [False, True])
def test_near_overflow_values_keep_their_bits_in_long_arrays_and_on_the_pool(name, pooled, thresholds):
    f = getattr(tn, name)
    xs = NEAR_OVERFLOW[name][::7] + MIXED[:50]
    alone = [values(f(tn.array([x])))[0] for x in xs]
    repeats = (1 << 18) // len(xs) + 2
    thresholds(expensive=1 if pooled else len(xs) * repeats + 1)
    assert same_bits(values(f(tn.array(xs * repeats))), alone * repeats)


# ---- special values ---------------------------------------------------------------------------

SPECIAL = [
    ("sin", [0.0, -0.0, INF, -INF, NAN, TINY, -TINY], [0.0, -0.0, NAN, NAN, NAN, TINY, -TINY]),
    ("cos", [0.0, -0.0, INF, NAN], [1.0, 1.0, NAN, NAN]),
    ("tan", [0.0, -0.0, INF, NAN, TINY], [0.0, -0.0, NAN, NAN, TINY]),
    ("exp", [0.0, -0.0, INF, -INF, NAN, 1000.0, -1000.0, -745.0, 709.782712893384],
     [1.0, 1.0, INF, 0.0, NAN, INF, 0.0, TINY, 1.7976931348622732e308]),
    ("log", [0.0, -0.0, -1.0, INF, -INF, NAN, 1.0, TINY], [-INF, -INF, NAN, INF, NAN, NAN, 0.0, -744.4400719213812]),
    ("log10", [0.0, -0.0, -1.0, INF, NAN, 1.0, 1000.0], [-INF, -INF, NAN, INF, NAN, 0.0, 3.0]),
    ("log2", [0.0, -0.0, -1.0, INF, NAN, 1.0, 1024.0, TINY], [-INF, -INF, NAN, INF, NAN, 0.0, 10.0, -1074.0]),
    ("expm1", [0.0, -0.0, INF, -INF, NAN, 1000.0, TINY], [0.0, -0.0, INF, -1.0, NAN, INF, TINY]),
    ("log1p", [0.0, -0.0, -1.0, -2.0, INF, NAN, TINY, BIG], [0.0, -0.0, -INF, NAN, INF, NAN, TINY, 709.782712893384]),
    ("cbrt", [0.0, -0.0, INF, -INF, NAN, 27.0, -8.0], [0.0, -0.0, INF, -INF, NAN, 3.0, -2.0]),
    ("sinh", [0.0, -0.0, INF, -INF, NAN, 711.0, -711.0], [0.0, -0.0, INF, -INF, NAN, INF, -INF]),
    ("cosh", [0.0, -0.0, INF, -INF, NAN, -711.0, 710.4692356724064],
     [1.0, 1.0, INF, INF, NAN, INF, 1.7858238505529672e308]),
    ("tanh", [0.0, -0.0, INF, -INF, NAN, 30.0], [0.0, -0.0, 1.0, -1.0, NAN, 1.0]),
    ("asin", [0.0, -0.0, 1.0, -1.0, 2.0, INF, NAN], [0.0, -0.0, 1.5707963267948966, -1.5707963267948966, NAN, NAN, NAN]),
    ("acos", [-0.0, 1.0, -1.0, -1.5, NAN], [1.5707963267948966, 0.0, 3.141592653589793, NAN, NAN]),
    ("atan", [0.0, -0.0, INF, -INF, NAN], [0.0, -0.0, 1.5707963267948966, -1.5707963267948966, NAN]),
    ("asinh", [0.0, -0.0, INF, -INF, NAN, BIG], [0.0, -0.0, INF, -INF, NAN, 710.4758600739439]),
    ("acosh", [1.0, 0.5, INF, NAN, BIG], [0.0, NAN, INF, NAN, 710.4758600739439]),
    ("atanh", [0.0, -0.0, 1.0, -1.0, 1.5, INF, -INF, NAN], [0.0, -0.0, INF, -INF, NAN, NAN, NAN, NAN]),
    ("sqrt", [0.0, -0.0, -1.0, INF, -INF, NAN, 4.0, TINY], [0.0, -0.0, NAN, INF, NAN, NAN, 2.0, 2.2227587494850775e-162]),
]


@pytest.mark.parametrize("name, xs, expected", SPECIAL, ids=[row[0] for row in SPECIAL])
def test_special_values(name, xs, expected):
    got = values(getattr(tn, name)(tn.array(xs)))
    for x, g, e in zip(xs, got, expected):
        assert same(g, e), (x, g, e)


# ---- exactly rounded rules ------------------------------------------------------------------------

ROUNDING_INPUT = [-1.5, -0.5, -0.0, 0.0, 0.5, 1.5, NAN, INF, -INF, 1e300, TINY, -TINY, 4503599627370497.0]
EXACT_ROWS = [
    ("floor", ROUNDING_INPUT, [-2.0, -1.0, -0.0, 0.0, 0.0, 1.0, NAN, INF, -INF, 1e300, 0.0, -1.0, 4503599627370497.0]),
    ("ceil", ROUNDING_INPUT, [-1.0, -0.0, -0.0, 0.0, 1.0, 2.0, NAN, INF, -INF, 1e300, 1.0, -0.0, 4503599627370497.0]),
    ("trunc", ROUNDING_INPUT, [-1.0, -0.0, -0.0, 0.0, 0.0, 1.0, NAN, INF, -INF, 1e300, 0.0, -0.0, 4503599627370497.0]),
    ("fix", ROUNDING_INPUT, [-1.0, -0.0, -0.0, 0.0, 0.0, 1.0, NAN, INF, -INF, 1e300, 0.0, -0.0, 4503599627370497.0]),
    ("reciprocal", [0.0, -0.0, INF, -INF, 2.0, NAN], [INF, -INF, 0.0, -0.0, 0.5, NAN]),
    ("square", [-3.0, -0.0, 1e200, NAN, 1.5e-200], [9.0, 0.0, INF, NAN, 0.0]),
    ("deg2rad", [180.0, 90.0, -0.0, INF], [3.141592653589793, 1.5707963267948966, -0.0, INF]),
    ("rad2deg", [3.141592653589793, 1.0, -0.0], [180.0, 57.29577951308232, -0.0]),
    ("abs", [-0.0, -INF, -2.5, 3.0, NAN], [0.0, INF, 2.5, 3.0, NAN]),
    ("sign", [NAN, -0.0, 0.0, INF, -INF, -TINY, 2.0], [0.0, 0.0, 0.0, 1.0, -1.0, -1.0, 1.0]),
]


@pytest.mark.parametrize("name, xs, expected", EXACT_ROWS, ids=[row[0] for row in EXACT_ROWS])
def test_exact_rules(name, xs, expected):
    got = values(getattr(tn, name)(tn.array(xs)))
    for x, g, e in zip(xs, got, expected):
        assert same(g, e), (x, g, e)


def test_exact_rules_agree_with_python_on_a_wide_sample():
    xs = _log_uniform(-320, 308, 4000) + _uniform(-1e6, 1e6, 2000)
    for name, ref in [("sqrt", math.sqrt), ("floor", math.floor), ("ceil", math.ceil), ("trunc", math.trunc),
                      ("square", lambda v: v * v), ("reciprocal", lambda v: 1.0 / v),
                      ("deg2rad", lambda v: v * 0.017453292519943295), ("rad2deg", lambda v: v * 57.29577951308232)]:
        arg = [abs(v) for v in xs] if name == "sqrt" else xs
        got = values(getattr(tn, name)(tn.array(arg)))
        # math's floor, ceil and trunc return ints: a zero result takes the
        # sign of the argument, as the float rounding keeps it.
        expected = [float(ref(v)) for v in arg]
        if name in ("floor", "ceil", "trunc"):
            expected = [e or math.copysign(0.0, v) for e, v in zip(expected, arg)]
        assert same_bits(got, expected), name


def test_abs_keeps_the_nan_payload_and_clears_the_sign():
    neg_nan = struct.unpack("<d", struct.pack("<Q", 0xFFF8_0000_0000_00AB))[0]
    assert bits(values(tn.abs(tn.array([neg_nan])))[0]) == 0x7FF8_0000_0000_00AB


# ---- the complex paths ------------------------------------------------------------------------------

COMPLEX_FUNCS = ["sin", "cos", "tan", "exp", "log", "log10", "sqrt", "sinh", "cosh", "tanh"]
COMPLEX_SAMPLE = [complex(_uniform(-5, 5, 1)[0], _uniform(-5, 5, 1)[0]) for _ in range(300)] + [
    1 + 2j, -3 - 0.5j, 0.25 - 4j, -1e-3 + 1e-3j, 2 + 0j, -2 + 0j
]


def parts(result):
    assert type(result) is tn.ndarray and result.is_complex
    return list(zip(flat(result.real.tolist()), flat(result.imag.tolist())))


@pytest.mark.parametrize("name", COMPLEX_FUNCS)
def test_complex_paths_agree_with_cmath(name):
    got = parts(getattr(tn, name)(tn.array(COMPLEX_SAMPLE)))
    ref = getattr(cmath, name)
    for z, (re, im) in zip(COMPLEX_SAMPLE, got):
        w = ref(z)
        scale = max(abs(w), 1e-300)
        assert abs(complex(re, im) - w) <= 4e-15 * scale, (name, z, (re, im), w)


COMPLEX_EDGES = [
    ("sqrt", -4 + 0j, (0.0, 2.0)),
    ("sqrt", complex(-4, -0.0), (0.0, 2.0)),
    ("log", 0j, (-INF, 0.0)),
    ("log", -1 + 0j, (0.0, math.pi)),
    ("log", complex(-1, -0.0), (0.0, -math.pi)),
    ("log10", -1 + 0j, (0.0, 1.3643763538418412)),
    ("exp", complex(0, math.pi), (-1.0, 1.2246467991473532e-16)),
    ("exp", 1000 + 0j, (INF, 0.0)),
    ("sinh", 1000 + 0j, (INF, 0.0)),
    ("cosh", -1000 + 0j, (INF, -0.0)),
    ("tan", 0.5 + 1000j, (0.0, 1.0)),
    ("tan", 0.5 - 1000j, (0.0, -1.0)),
    ("tanh", 1000 + 0.5j, (1.0, 0.0)),
    ("tanh", -1000 + 0.5j, (-1.0, 0.0)),
    ("sin", 1000j, (0.0, INF)),
    ("cos", 1000j, (INF, -0.0)),
    ("cos", complex(-0.0, 1000), (INF, 0.0)),
    ("exp", complex(INF, 0.0), (INF, 0.0)),
]


@pytest.mark.parametrize("name, z, expected", COMPLEX_EDGES)
def test_complex_edge_values(name, z, expected):
    [(re, im)] = parts(getattr(tn, name)(tn.array([z])))
    assert (re, im) == pytest.approx(expected, abs=1e-300)
    assert math.copysign(1, im) == math.copysign(1, expected[1])


# No spurious overflow, underflow or cancellation: each within a few units of
# the exact answer.
SCALED = [
    ("sqrt", 1e200 + 1e200j), ("sqrt", 1e-200 + 1e-200j), ("sqrt", 1 + 1e-8j), ("sqrt", -1e300 + 1e-300j),
    ("log", 1 + 1e-9j), ("log", 1e300 + 1e300j), ("log", 1e-300 + 1e-300j), ("log10", 0.6 + 0.8000000001j),
]


def log_modulus(z, base_e=True):
    """ln|z| (or log10|z|) from 50 digits: the C library's complex logarithm is
    itself a few units off near |z| = 1."""
    c = _ctx()
    s = c.add(c.multiply(D(z.real), D(z.real)), c.multiply(D(z.imag), D(z.imag)))
    value = _ctx().divide(s.ln(_ctx()), 2)
    return float(value if base_e else _ctx().divide(value, D(10).ln(_ctx())))


@pytest.mark.parametrize("name, z", SCALED)
def test_complex_functions_keep_their_accuracy_at_extremes(name, z):
    [(re, im)] = parts(getattr(tn, name)(tn.array([z])))
    w = getattr(cmath, name)(z)
    want_re = log_modulus(z, name == "log") if name.startswith("log") else w.real
    assert ulps(re, want_re) <= 2 and ulps(im, w.imag) <= 2, ((re, im), w)


def exact_log_modulus(z, name):
    """ln|z| (or log10|z|) as a 50-digit decimal, from the exact squares."""
    c = _ctx()
    s = c.add(c.multiply(D(z.real), D(z.real)), c.multiply(D(z.imag), D(z.imag)))
    value = c.divide(s.ln(c), 2)
    return value if name == "log" else c.divide(value, D(10).ln(c))


# Where re^2 + im^2 leaves the normal range (subnormal, zero or overflowing
# squares), the real part is still within a unit of log|z| rounded; log10
# divides that rounded logarithm by the rounded ln 10, which may cost one more.
BEYOND_THE_SQUARES = [
    complex(TINY, TINY), complex(2.0**-1064, 2.0**-1064), complex(-1e-310, -2.5e-315), complex(3e-320, -7e-322),
    complex(TINY, 0.0), complex(0.0, -TINY), complex(-3e-310, 0.0), complex(-0.0, 2.0**-1040),
    complex(1e-170, TINY), complex(-(2.0**-1000), 1e-320), complex(1e-155, 1e-160), complex(2.0**-600, 2.0**-1074),
    complex(2.0**-1022, 2.0**-1022), complex(math.nextafter(2.0**-1022, 0.0), -(2.0**-1022)),
    complex(2.0**-1022, TINY), complex(1e-150, 0.0), complex(7e-151, -7e-151),
    complex(1e308, 1e308), complex(BIG, BIG), complex(-BIG, 1.0), complex(1.5e154, -1.5e154),
    complex(1e200, -1e300), complex(-TINY, BIG),
]
_tiny_rng = random.Random(1064)
TINY_SWEEP = [complex(_tiny_rng.choice((-1, 1)) * 2.0 ** _tiny_rng.uniform(-1074, -498),
                      _tiny_rng.choice((-1, 1)) * 2.0 ** _tiny_rng.uniform(-1074, -498)) for _ in range(1500)]


@pytest.mark.parametrize("name, bound", [("log", 1), ("log10", 2)])
@pytest.mark.parametrize("zs", [BEYOND_THE_SQUARES, TINY_SWEEP], ids=["edges", "sweep"])
def test_complex_log_where_the_squares_leave_the_normal_range(name, bound, zs):
    got = parts(getattr(tn, name)(tn.array(zs)))
    bad = [(z, re) for z, (re, _) in zip(zs, got) if ulps(re, float(exact_log_modulus(z, name))) > bound]
    assert not bad, bad[:5]
    if name == "log":
        assert all(im == cmath.phase(z) for z, (_, im) in zip(zs, got))


def exp_family_exact(name, z):
    """Both parts to 50 digits, from exact exponentials and the float sine and
    cosine taken as exact factors; tan and tanh by their limit forms for a
    large imaginary (real) part, with the factor 4 sin cos as the doubles
    give it."""
    c = _ctx()

    def ch(t):
        return c.divide(c.add(_exp(t), _exp(-t)), 2)

    def sh(t):
        return c.divide(c.subtract(_exp(t), _exp(-t)), 2)

    x, y = z.real, z.imag
    sx, cx, sy, cy = (D(f(v)) for f, v in ((math.sin, x), (math.cos, x), (math.sin, y), (math.cos, y)))
    if name == "tan":
        return c.multiply(D(4.0 * math.sin(x) * math.cos(x)), _exp(-2 * abs(y))), D(math.copysign(1.0, y))
    if name == "tanh":
        return D(math.copysign(1.0, x)), c.multiply(D(4.0 * math.sin(y) * math.cos(y)), _exp(-2 * abs(x)))
    return {
        "exp": (c.multiply(_exp(x), cy), c.multiply(_exp(x), sy)),
        "sin": (c.multiply(sx, ch(y)), c.multiply(cx, sh(y))),
        "cos": (c.multiply(cx, ch(y)), c.minus(c.multiply(sh(y), sx))),
        "sinh": (c.multiply(sh(x), cy), c.multiply(ch(x), sy)),
        "cosh": (c.multiply(ch(x), cy), c.multiply(sh(x), sy)),
    }[name]


def exp_family_reference(name, z):
    """exp_family_exact rounded to doubles."""
    return tuple(float(v) for v in exp_family_exact(name, z))


# Where e^x overflows, a product with a small factor may still be finite.
@pytest.mark.parametrize("name, z", [
    ("exp", 710 + 1e-300j), ("exp", 1000 - 1e-300j), ("sinh", 710.5 + 0.5j), ("cosh", -710.5 + 1.5j),
    ("sin", 1.5 + 710.5j), ("cos", 3.0 - 710.5j), ("exp", 700 + 2j), ("sinh", -3 + 2j),
])
def test_exponential_family_has_no_spurious_overflow(name, z):
    [(re, im)] = parts(getattr(tn, name)(tn.array([z])))
    for got, want in zip((re, im), exp_family_reference(name, z)):
        assert got == want if math.isinf(want) else ulps(got, want) <= 3, (name, z, (re, im))


# Where e^x, sinh x or cosh x alone would overflow or fall among the
# subnormals, the product with its sine or cosine factor is rounded once:
# within one unit of the product, infinite exactly where it rounds to
# infinity. The real part runs past the edges for exp, sinh, cosh and tanh,
# the imaginary part for sin, cos and tan.
def _past_the_edges(name, lo, hi, n=150):
    points = []
    for sign in (1, -1):
        for _ in range(n):
            big, other = sign * _edges.uniform(lo, hi), _edges.uniform(-3, 3)
            points.append(complex(other, big) if name in ("sin", "cos", "tan") else complex(big, other))
    return points


EDGE_RANGES = {"exp": (708, 745.2), "sinh": (709, 745), "cosh": (709, 745), "sin": (709, 745), "cos": (709, 745),
               "tan": (354, 375), "tanh": (354, 375)}


@pytest.mark.parametrize("name", EDGE_RANGES)
def test_exponential_factor_past_its_edges_is_rounded_once_with_its_product(name):
    zs = _past_the_edges(name, *EDGE_RANGES[name])
    got = parts(getattr(tn, name)(tn.array(zs)))
    bad = [(z, g) for z, g in zip(zs, got)
           if max(ulp_error(part, want) for part, want in zip(g, exp_family_exact(name, z))) >= 1]
    assert not bad, bad[:5]


def test_complex_log_on_the_unit_circle():
    zs = [complex(math.cos(t), math.sin(t)) for t in _uniform(-3, 3, 2000)] + [0.6 + 0.8j, 0.7 + 0.71414284285428j]
    got = parts(tn.log(tn.array(zs)))
    for z, (re, im) in zip(zs, got):
        assert ulps(re, log_modulus(z)) <= 2 and ulps(im, cmath.phase(z)) <= 1, (z, re)


def test_a_complex_input_with_zero_imaginary_parts_gives_a_complex_result():
    a = tn.array([1 + 0j, 4 + 0j])
    for name in COMPLEX_FUNCS:
        assert getattr(tn, name)(a).is_complex, name


@pytest.mark.parametrize("name", ["log2", "asin", "acos", "atan", "log1p", "acosh", "asinh", "atanh", "expm1",
                                  "cbrt", "sign", "floor", "ceil", "trunc", "fix", "square", "reciprocal",
                                  "deg2rad", "rad2deg"])
def test_functions_without_a_complex_path_map_the_real_part(name):
    c = tn.array([0.5 + 3j, -0.25 - 1j])
    r = getattr(tn, name)(c)
    assert not r.is_complex and r.dtype == "float64"
    assert same_bits(values(r), values(getattr(tn, name)(tn.array([0.5, -0.25]))))


def test_complex_zero_d_and_empty_inputs():
    z = tn.array(1 + 1j)
    r = tn.exp(z)
    assert r.shape == () and r.is_complex
    e = tn.sqrt(tn.array([1j, 2j]).T)  # 1-d: .T is itself
    assert e.shape == (2,)
    empty = tn.sin(tn.array([[1j, 2j]]) * tn.zeros((0, 2)))
    assert empty.shape == (0, 2)


def test_complex_results_keep_a_column_major_order_of_both_parts():
    rows = [[1 + 2j, 3 + 4j, 5j], [6 + 0j, 7j, 8 + 1j]]
    c, f = tn.array(rows), tn.array([list(col) for col in zip(*rows)]).T
    for name in ("exp", "sqrt", "log", "tanh"):
        rc, rf = getattr(tn, name)(c), getattr(tn, name)(f)
        assert memoryview(rc).strides == memoryview(rc.imag).strides == (24, 8)
        assert memoryview(rf).strides == memoryview(rf.imag).strides == (8, 16)
        assert rc.tolist() == rf.tolist()
    assert memoryview(tn.abs(f)).strides == (8, 16)
    assert tn.abs(f).tolist() == tn.abs(c).tolist()


def test_abs_of_complex_values_is_the_magnitude():
    zs = [3 + 4j, 1e300 + 1e300j, complex(INF, NAN), complex(NAN, 1.0), complex(-0.0, -0.0), 2 + 0j, -2 + 0j]
    got = values(tn.abs(tn.array(zs)))
    assert got[0] == 5.0
    assert got[1] == 1.4142135623730952e300
    assert got[2] == INF
    assert math.isnan(got[3])
    assert bits(got[4]) == bits(0.0)
    assert got[5:] == [2.0, 2.0]
    assert not tn.abs(tn.array(zs)).is_complex


# ---- serial and pool give the same bits; position does not matter --------------------------------

MAP_FUNCS = ["sin", "cos", "tan", "exp", "log", "log10", "log2", "sqrt", "sinh", "cosh", "tanh", "asin", "acos",
             "atan", "abs", "log1p", "acosh", "asinh", "atanh", "expm1", "cbrt", "sign", "floor", "ceil", "trunc",
             "fix", "square", "reciprocal", "deg2rad", "rad2deg", "i0"]
MIXED = (_uniform(-3, 3, 700) + _log_uniform(-300, 300, 300) + [0.0, -0.0, INF, -INF, NAN, TINY, 709.9, -710.2, 1e155])


@pytest.mark.parametrize("name", MAP_FUNCS)
def test_serial_and_pool_paths_give_identical_bits(name, thresholds):
    a = tn.array(MIXED)
    serial = values(getattr(tn, name)(a))
    thresholds(cheap=1, medium=1, expensive=1)
    pooled = values(getattr(tn, name)(a))
    assert same_bits(serial, pooled)
    # every element alone gives the bits it has inside the long array
    for k in (0, 5, 13, 998, len(MIXED) - 1):
        assert same_bits(values(getattr(tn, name)(tn.array([MIXED[k]]))), [serial[k]])


# Long maps write their output with streaming stores; every element keeps the
# bits it has in a short array, serially and on the pool.
@pytest.mark.parametrize("name", ["exp", "log", "sin", "cos", "tan"])
@pytest.mark.parametrize("pooled", [False, True])
def test_a_long_map_gives_the_bits_of_a_short_one(name, pooled, thresholds):
    f = getattr(tn, name)
    short = values(f(tn.array(MIXED)))
    repeats = (1 << 18) // len(MIXED) + 2
    thresholds(expensive=1 if pooled else len(MIXED) * repeats + 1)
    assert same_bits(values(f(tn.array(MIXED * repeats))), short * repeats)


# Huge and non-finite arguments send a vector of the trigonometric routines
# down a different path; their neighbours must not feel it.
@pytest.mark.parametrize("name", ["sin", "cos", "tan"])
def test_an_element_keeps_its_bits_beside_huge_or_non_finite_neighbours(name):
    xs = _log_uniform(-9, 13.9, 3000)
    alone = values(getattr(tn, name)(tn.array(xs)))
    for neighbour in (1e14, 1e300, INF, NAN):
        for offset in (0, 1, 3):
            mixed = [neighbour] * offset
            for x in xs:
                mixed += [x, neighbour]
            got = values(getattr(tn, name)(tn.array(mixed)))[offset::2]
            assert same_bits(got, alone), (name, neighbour, offset)


# Every kind of neighbour at once: each value sits at every lane position of
# runs of 1 to 17 elements (full vectors and padded tails of every width),
# surrounded by a rotating mix of ordinary, large, huge, non-finite and
# subnormal values, and must give the bits it gives alone, serially and on
# the pool.
NEIGHBOUR_KINDS = [0.5, -3.0, 20.0, 1e13, 99999999999999.98, 1e14, -1e16, 1e300, INF, -INF, NAN, TINY, -0.0]
# Values whose last bit the slower path changes (found on the widest vectors;
# the random ones cover the others).
PATH_SENSITIVE = [-57633112.583549798, -217072861.7677235, 160260277.64749435, 16752097775.994389, -482317.00485996547,
                  -284355376697.9635, 0.2219228250431568, -15311805050.070312]


@pytest.mark.parametrize("name", ["sin", "cos", "tan"])
def test_an_element_keeps_its_bits_among_every_kind_of_neighbour(name, thresholds):
    f = getattr(tn, name)
    xs = PATH_SENSITIVE + _uniform(-20, 20, 60) + _log_uniform(-10, 13.99, 60) + NEIGHBOUR_KINDS
    alone = [values(f(tn.array([x])))[0] for x in xs]
    kinds = len(NEIGHBOUR_KINDS)
    for pooled in (False, True):
        if pooled:
            thresholds(cheap=1, medium=1, expensive=1)
        for run in range(1, 18):
            for shift in range(kinds):
                mixed, where = [], []
                for i, x in enumerate(xs):
                    block = [NEIGHBOUR_KINDS[(shift + i + k) % kinds] for k in range(run)]
                    block[i % run] = x
                    where.append(len(mixed) + i % run)
                    mixed += block
                got = values(f(tn.array(mixed)))
                assert same_bits([got[w] for w in where], alone), (name, pooled, run, shift)


@pytest.mark.parametrize("name", ["sin", "exp", "sqrt", "abs", "floor", "atanh"])
@pytest.mark.parametrize("mode", ["serial", "pool"], indirect=True)
def test_transposed_input_gives_the_transposed_bits_and_keeps_its_order(name, mode):
    rows = [MIXED[i * 37:(i + 1) * 37] for i in range(13)]
    a = tn.array(rows)
    t = tn.array([list(c) for c in zip(*rows)]).T  # same values, stored column-major
    if mode == "pool":
        tn.set_parallel_thresholds(medium=1, expensive=1)
    f = getattr(tn, name)
    r_c, r_f = f(a), f(t)
    assert same_bits(values(r_c), values(r_f))
    assert memoryview(r_c).strides == (37 * 8, 8)
    assert memoryview(r_f).strides == (8, 13 * 8)


@pytest.mark.parametrize("mode", ["serial", "pool"], indirect=True)
def test_three_dimensional_transposed_input(mode):
    cube = [[[MIXED[(i * 5 + j) * 7 + k] for k in range(7)] for j in range(5)] for i in range(4)]
    t = tn.array(cube).T  # shape (7, 5, 4), column-major
    logical = tn.array([[[cube[i][j][k] for i in range(4)] for j in range(5)] for k in range(7)])
    if mode == "pool":
        tn.set_parallel_thresholds(medium=1, expensive=1)
    for name in ("cos", "log1p", "sqrt", "sign", "i0"):
        r = getattr(tn, name)(t)
        assert memoryview(r).strides == (8, 56, 280)
        assert same_bits(values(r), values(getattr(tn, name)(logical)))


def test_serial_map_keeps_a_reversed_or_strided_layout():
    a = tn.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])
    r = tn.exp(a.T)
    assert memoryview(r).strides == (8, 24)
    assert values(r) == [math.exp(v) for v in [1.0, 4.0, 2.0, 5.0, 3.0, 6.0]]


def test_threshold_boundary_runs_both_paths_with_the_same_values(thresholds):
    xs = _uniform(-100, 100, 32768)
    a_small, a_big = tn.array(xs[:32767]), tn.array(xs)
    small, big = values(tn.sin(a_small)), values(tn.sin(a_big))
    assert same_bits(small, big[:32767])


def test_empty_and_zero_d_inputs(thresholds):
    thresholds(cheap=1, medium=1, expensive=1)
    for name in MAP_FUNCS:
        f = getattr(tn, name)
        e = f(tn.zeros((0, 3)))
        assert e.shape == (0, 3) and not e.is_complex
        z = f(tn.array(0.5))
        assert z.shape == ()


def test_results_are_new_arrays_and_the_input_is_unchanged():
    s = tn.array([1.0, 4.0])
    r = tn.sqrt(s)
    assert type(r) is tn.ndarray
    assert values(r) == [1.0, 2.0] and values(s) == [1.0, 4.0]


def test_maps_release_the_interpreter_lock_and_run_from_many_threads(thresholds):
    a = tn.array(_uniform(-5, 5, 40000))
    c = tn.array([complex(v, -v) for v in _uniform(-5, 5, 5000)])

    def run():
        return values(tn.exp(a)), parts(tn.sqrt(c)), values(tn.abs(c)), values(tn.floor(a))

    expected = run()
    results = []

    def work(_thread):
        for _ in range(5):
            results.append(run() == expected)

    run_in_threads(work)
    assert len(results) == 20 and all(results)


# ---- argument errors ----------------------------------------------------------------------------------

@pytest.mark.parametrize("name", MAP_FUNCS + ["signbit", "rint", "spacing", "sinc", "frexp"])
def test_non_arrays_are_refused(name):
    f = getattr(tn, name)
    exc = raised(lambda: f([1.0]))
    assert (type(exc), str(exc)) == (TypeError, "'list' object is not an instance of 'ndarray'")
    assert notes(exc) == ["while processing 'x'"]
    exc = raised(lambda: f())
    assert (type(exc), str(exc)) == (TypeError, f"{name}() missing 1 required positional argument: 'x'")
    assert f(x=tn.array([0.0])) is not None


@pytest.mark.parametrize("name", ["sin", "sqrt", "abs", "floor", "sign"])
def test_exclusively_borrowed_argument(name):
    a = tn.array([1.0, 2.0])
    box = while_exclusively_borrowed(a, lambda: getattr(tn, name)(a))
    exc = box["exc"]
    assert (type(exc), str(exc)) == (RuntimeError, "Already mutably borrowed")


def test_docstrings_are_the_bare_signatures():
    for name in MAP_FUNCS:
        assert getattr(tn, name).__text_signature__ == "(x)"
        assert getattr(tn, name).__doc__ is None  # no description after the signature
