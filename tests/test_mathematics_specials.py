"""The specials of the mathematics area: clip, conj, signbit, rint, spacing,
sinc, frexp, round to decimals, i0, interp, convolve and correlate, unwrap,
cross and base_repr. Bit-exact results are checked against the algorithms
written out in Python float arithmetic, which rounds the same way."""
import math
import random

import pytest

import tessary_native as tn
from helpers import (bits, flat, from_bits, notes, raised, run_in_threads, run_python, same_bits,
                     while_exclusively_borrowed)

NAN = float("nan")
INF = float("inf")
TINY = 5e-324
BIG = 1.7976931348623157e308


def values(result):
    assert type(result) is tn.ndarray
    assert not result.is_complex
    return flat(result.tolist())


def error(call):
    exc = raised(call)
    return type(exc), str(exc), notes(exc)


_rng = random.Random(99)
SAMPLE = ([_rng.uniform(-10, 10) for _ in range(400)] + [10 ** _rng.uniform(-300, 300) * _rng.choice((1, -1))
                                                          for _ in range(400)] + [0.5, -0.5, 2.5, -2.5, 0.0, -0.0])


# ---- clip -----------------------------------------------------------------------------------------

CLIP = [
    ([NAN], 0.0, 1.0, [0.0]),
    ([NAN, -5.0, 5.0], NAN, 1.0, [1.0, -5.0, 1.0]),
    ([NAN, -5.0, 5.0], 0.0, NAN, [0.0, 0.0, 5.0]),
    ([NAN, -5.0, 5.0], NAN, NAN, [NAN, -5.0, 5.0]),
    ([NAN, -5.0, 0.5, 5.0], 2.0, 1.0, [1.0, 1.0, 1.0, 1.0]),
    ([-0.0], 0.0, 1.0, [0.0]),
    ([0.0], -0.0, 1.0, [-0.0]),
    ([-3.0, 3.0, BIG], -INF, INF, [-3.0, 3.0, BIG]),
    ([-3.0, 0.25, 3.0], 0, 1, [0.0, 0.25, 1.0]),
]


@pytest.mark.parametrize("xs, lo, hi, expected", CLIP)
def test_clip_rules(xs, lo, hi, expected):
    a = tn.array(xs)
    for r in (tn.clip(a, lo, hi), a.clip(lo, hi), tn.clip(a=a, a_min=lo, a_max=hi)):
        got = values(r)
        assert [bits(g) if not math.isnan(g) else "nan" for g in got] == [
            bits(e) if not math.isnan(e) else "nan" for e in expected]


def test_clip_of_complex_empty_and_zero_d():
    assert values(tn.clip(tn.array([2 + 5j, -3 - 1j]), -1.0, 1.0)) == [1.0, -1.0]
    assert tn.clip(tn.zeros((0, 2)), 0, 1).shape == (0, 2)
    z = tn.clip(tn.array(7.0), 0, 1)
    assert z.shape == () and values(z) == [1.0]


def test_clip_keeps_the_layout_of_a_contiguous_input():
    a = tn.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]).T
    r = tn.clip(a, 2.0, 5.0)
    assert memoryview(r).strides == (8, 24)
    assert r.tolist() == [[2.0, 4.0], [2.0, 5.0], [3.0, 5.0]]


def test_clip_argument_errors():
    a = tn.array([1.0])
    assert error(lambda: tn.clip(a, None, 1.0))[0] is TypeError
    assert error(lambda: tn.clip(a, None, 1.0))[2] == ["while processing 'a_min'"]
    assert error(lambda: a.clip(0.0, "1"))[2] == ["while processing 'a_max'"]
    assert error(lambda: tn.clip([1.0], 0, 1))[:2] == (TypeError, "'list' object is not an instance of 'ndarray'")
    box = while_exclusively_borrowed(a, lambda: tn.clip(a, 0, 1))
    assert (type(box["exc"]), str(box["exc"])) == (RuntimeError, "Already mutably borrowed")
    assert tn.clip.__text_signature__ == "(a, a_min, a_max)"


# ---- conj -------------------------------------------------------------------------------------------

def test_conj_of_a_real_array_is_an_equal_real_copy():
    a = tn.array([1.0, -0.0, NAN])
    for r in (a.conj(), a.conjugate()):
        assert not r.is_complex
        assert same_bits(values(r), values(a))


def test_conj_flips_the_sign_bit_of_every_imaginary_element():
    neg_nan = from_bits(0xFFF8_0000_0000_0001)
    a = tn.array([complex(-0.0, 0.0), complex(NAN, -0.0), complex(1.0, neg_nan), complex(2.0, 3.0)])
    for r in (a.conj(), a.conjugate()):
        assert r.is_complex
        assert same_bits(flat(r.real.tolist()), flat(a.real.tolist()))
        assert [bits(v) for v in flat(r.imag.tolist())] == [
            bits(-0.0), bits(0.0), 0x7FF8_0000_0000_0001, bits(-3.0)]


def test_conj_of_empty_and_zero_d_and_its_errors():
    assert tn.array(1 + 2j).conj().shape == ()
    assert tn.zeros((0, 3)).conj().shape == (0, 3)
    assert error(lambda: tn.array([1.0]).conj(1))[0] is TypeError
    assert tn.ndarray.conj.__doc__ == "共轭（复数取反虚部；实数返回自身副本）。"


# ---- signbit, rint, spacing, sinc -------------------------------------------------------------------

SERIAL_SPECIALS = [
    ("signbit", [-0.0, 0.0, -INF, 1.0, from_bits(0xFFF8_0000_0000_0000), NAN], [1.0, 0.0, 1.0, 0.0, 1.0, 0.0]),
    ("rint", [0.5, 1.5, 2.5, -0.5, -1.5, -2.5, -0.0, 4503599627370497.0, INF, -0.2, 0.7],
     [0.0, 2.0, 2.0, -0.0, -2.0, -2.0, -0.0, 4503599627370497.0, INF, -0.0, 1.0]),
    ("spacing", [0.0, -0.0, -INF, BIG, -TINY, 1.0, -1.0],
     [TINY, TINY, INF, INF, TINY, 2.220446049250313e-16, 1.1102230246251565e-16]),
    ("sinc", [0.0, -0.0, 0.5, 1e308, -6e307], [1.0, 1.0, 0.6366197723675814, 0.0, 0.0]),
]


@pytest.mark.parametrize("name, xs, expected", SERIAL_SPECIALS, ids=[r[0] for r in SERIAL_SPECIALS])
def test_serial_special_values(name, xs, expected):
    assert same_bits(values(getattr(tn, name)(tn.array(xs))), expected)


@pytest.mark.parametrize("name, x", [("spacing", INF), ("spacing", NAN), ("sinc", INF), ("sinc", NAN),
                                     ("rint", NAN)])
def test_serial_specials_give_nan(name, x):
    assert math.isnan(values(getattr(tn, name)(tn.array([x])))[0])


def test_sinc_of_one_is_the_sine_of_float_pi_over_pi():
    [v] = values(tn.sinc(tn.array([1.0])))
    assert v != 0.0 and v == math.sin(math.pi) / math.pi


def test_rint_spacing_sinc_match_their_algorithms_bit_for_bit():
    def rint(v):
        if (bits(v) >> 52) & 0x7FF > 1074:
            return v
        if math.copysign(1, v) > 0:
            t = (v + 4503599627370496.0) - 4503599627370496.0
            return 0.0 if t == 0 else t
        t = (v - 4503599627370496.0) + 4503599627370496.0
        return -0.0 if t == 0 else t

    def sinc(v):
        return 1.0 if v == 0 else math.sin(v * 3.141592653589793) / (v * 3.141592653589793)

    def spacing(v):
        return math.nextafter(v, INF) - v if v >= 0 or v == -INF else from_bits(bits(v) - 1) - v

    for name, ref in (("rint", rint), ("sinc", sinc), ("spacing", spacing)):
        assert same_bits(values(getattr(tn, name)(tn.array(SAMPLE))), [ref(v) for v in SAMPLE]), name


def test_specials_read_the_real_part_and_keep_a_contiguous_layout():
    c = tn.array([1.5 + 2j, -2.5 - 1j])
    assert values(tn.rint(c)) == [2.0, -2.0]
    t = tn.array([[1.5, 2.5, 3.5], [4.5, 5.5, 6.5]]).T
    r = tn.rint(t)
    assert memoryview(r).strides == (8, 24)
    assert r.tolist() == [[2.0, 4.0], [2.0, 6.0], [4.0, 6.0]]


# ---- frexp ---------------------------------------------------------------------------------------------

def test_frexp_values():
    m, e = tn.frexp(tn.array([8.0, -3.0, TINY, 0.0, -0.0, INF, NAN, 1e-310, BIG]))
    assert same_bits(values(m)[:6], [0.5, -0.75, 0.5, 0.0, -0.0, INF])
    assert math.isnan(values(m)[6])
    assert values(e) == [4.0, 2.0, -1073.0, 0.0, 0.0, 0.0, 0.0, -1029.0, 1024.0]
    for v, mm, ee in zip(SAMPLE, values(tn.frexp(tn.array(SAMPLE))[0]), values(tn.frexp(tn.array(SAMPLE))[1])):
        assert (mm, int(ee)) == math.frexp(v)


def test_frexp_results_are_row_major_and_shaped_like_x():
    t = tn.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]).T
    m, e = tn.frexp(t)
    assert m.shape == e.shape == (3, 2)
    assert memoryview(m).strides == memoryview(e).strides == (16, 8)
    assert e.tolist() == [[1.0, 3.0], [2.0, 3.0], [2.0, 3.0]]
    z = tn.frexp(tn.array(3.0))
    assert z[0].shape == () and z[1].shape == ()
    assert tn.frexp(tn.zeros((0,)))[1].shape == (0,)


# ---- round ----------------------------------------------------------------------------------------------

def round_reference(v, n):
    def r(x):
        t = x + math.copysign(0.49999999999999994, x)
        if not math.isfinite(t) or abs(t) >= 2**52:
            return t
        return math.copysign(float(math.trunc(t)), t)

    if n is None:
        return r(v)
    b = abs(n)
    p = 10.0 if b & 1 else 1.0
    base = 10.0
    b >>= 1
    while b:
        base = base * base
        if b & 1:
            p = p * base
        b >>= 1
    p = p if n >= 0 else 1.0 / p
    if not math.isfinite(v):
        return v
    if p == 0.0:
        return math.copysign(0.0, v)
    if not math.isfinite(v * p):
        return v
    return r(v * p) / p


ROUND = [
    ([0.5, 1.5, 2.5, -0.5, -2.5, -0.3, 0.49999999999999994], None, [1.0, 2.0, 3.0, -1.0, -3.0, -0.0, 0.0]),
    ([2.675, 1.005, 0.125, 0.285], 2, [2.68, 1.0, 0.13, 0.28]),
    ([1234.5678, 1250.0, -1250.0], -2, [1200.0, 1300.0, -1300.0]),
    ([15.0, 25.0], -1, [20.0, 30.0]),
    ([1.7e308, -1.7e308, 2.5], 1, [1.7e308, -1.7e308, 2.5]),
    ([1.25, -7.0, 0.0, INF, -INF], 400, [1.25, -7.0, 0.0, INF, -INF]),
    ([1.25, -7.0, -0.0, 3e300, INF], -400, [0.0, -0.0, -0.0, 0.0, INF]),
    ([1.25, -7.0, INF], -2**31, [0.0, -0.0, INF]),
    ([1.25, -7.0, -INF], 2**31 - 1, [1.25, -7.0, -INF]),
]


@pytest.mark.parametrize("xs, n, expected", ROUND)
def test_round_values(xs, n, expected):
    a = tn.array(xs)
    for r in (tn.round(a, n), a.__round__(n), tn.round(x=a, ndigits=n)):
        assert same_bits(values(r), expected)


def test_round_nan_stays_and_zero_digits_match_none():
    a = tn.array(SAMPLE + [NAN])
    assert same_bits(values(tn.round(a, 0)), values(tn.round(a, None)))
    assert math.isnan(values(tn.round(a, 3))[-1])


@pytest.mark.parametrize("n", [None, 0, 1, 2, 3, 5, 8, 15, 22, 23, 30, 300, -1, -3, -22, -23, -40, -300])
def test_round_follows_its_algorithm_bit_for_bit(n):
    assert same_bits(values(tn.round(tn.array(SAMPLE), n)), [round_reference(v, n) for v in SAMPLE])


def test_python_round_calls_the_method():
    a = tn.array([[1.26, -2.5]])
    assert round(a, 1).tolist() == [[1.3, -2.5]]
    assert a.__round__(None).tolist() == [[1.0, -3.0]]
    for call in (lambda: round(a), lambda: round(a, None)):
        exc = raised(call)
        assert (type(exc), str(exc)) == (TypeError,
                                         "ndarray.__round__() missing 1 required positional argument: 'ndigits'")
    assert values(tn.round(tn.array([1.5 + 9j]), None)) == [2.0]
    assert tn.round(tn.array(2.5), None).shape == ()


def test_round_argument_errors():
    a = tn.array([1.0])
    assert error(lambda: tn.round(a, 2**31)) == (
        OverflowError, "out of range integral type conversion attempted", ["while processing 'ndigits'"])
    assert error(lambda: tn.round(a, 2.0))[0::2] == (TypeError, ["while processing 'ndigits'"])
    assert error(lambda: tn.round(a))[:2] == (TypeError, "round() missing 1 required positional argument: 'ndigits'")


# ---- i0 ------------------------------------------------------------------------------------------------

def i0_reference(v):
    h = v * 0.5
    s = t = 1.0
    for k in range(1, 40):
        q = h / k
        t = (q * q) * t
        s = s + t
        if t < s * 1e-18:
            break
    return s


def test_i0_values():
    got = values(tn.i0(tn.array([0.0, -0.0, 1.0, -3.0, 3.0, 100.0, 50.0, INF, -INF])))
    assert got == [1.0, 1.0, 1.2660658777520082, got[4], got[4], 1.8606225759891251e40, 2.9323925529523215e20,
                   INF, INF]
    assert math.isnan(values(tn.i0(tn.array([NAN])))[0])
    assert not tn.i0(tn.array([1 + 1j])).is_complex


def test_i0_matches_its_series_bit_for_bit_on_both_paths(thresholds):
    xs = [_rng.uniform(-120, 120) for _ in range(3000)]
    expected = [i0_reference(v) for v in xs]
    assert same_bits(values(tn.i0(tn.array(xs))), expected)
    thresholds(expensive=1)
    assert same_bits(values(tn.i0(tn.array(xs))), expected)


# ---- interp ----------------------------------------------------------------------------------------------

def interp_reference(v, xp, fp, left, right):
    n = len(xp)
    if v <= xp[0]:
        return left
    if v >= xp[n - 1]:
        return right
    base, size = 0, n
    while size > 1:
        half = size // 2
        if v >= xp[base + half]:
            base += half
        size -= half
    k = base + 1 if v >= xp[base] else base
    if k == 0:
        return NAN
    a, b, fa, fb = xp[k - 1], xp[k], fp[k - 1], fp[k]
    if a == b:
        return fa
    return fa + ((v - a) * (fb - fa)) / (b - a)


def interp(x, xp, fp, **kw):
    return values(tn.interp(tn.array(x), tn.array(xp), tn.array(fp), **kw))


INTERP = [
    ([2.5, 2.0, 0.0, 3.0, 4.0], [1, 2, 3], [3, 2, 0], {}, [1.0, 2.0, 3.0, 0.0, 0.0]),
    ([1.0, 3.0, 2.0], [1, 2, 3], [3, 2, 0], {"left": -1.0, "right": 99.0}, [-1.0, 99.0, 2.0]),
    ([0.0, 5.0, 6.0], [5], [7, 8], {}, [7.0, 7.0, 8.0]),
    ([5.0, 0.5], [0, 1], [10, 20, 30], {}, [30.0, 15.0]),
    ([1.0, 0.5, 1.5], [0, 1, 1, 2], [0, 10, 20, 30], {}, [20.0, 5.0, 25.0]),
    ([-INF, INF], [0, 1], [10, 20], {"left": 1, "right": 2}, [1.0, 2.0]),
    ([1.5], [[0, 1], [2, 3]], [[0, 10], [20, 30]], {}, [15.0]),
]


@pytest.mark.parametrize("x, xp, fp, kw, expected", INTERP)
def test_interp_values(x, xp, fp, kw, expected):
    assert interp(x, xp, fp, **kw) == expected


def test_interp_nan_points_give_nan_and_nothing_outside_the_knots_is_read():
    assert math.isnan(interp([NAN], [0, 1], [5, 6])[0])
    assert math.isnan(interp([0.5], [NAN, 1, 2], [5, 6, 7])[0])
    assert error(lambda: interp([0.5], [0, 1, 2], [5, 6])) == (ValueError, "fp has fewer elements than xp", [])


def test_interp_matches_its_algorithm_on_both_paths(thresholds):
    xp = sorted(_rng.uniform(-50, 50) for _ in range(300))
    fp = [_rng.uniform(-5, 5) for _ in range(300)]
    xs = [_rng.uniform(-60, 60) for _ in range(5000)]
    expected = [interp_reference(v, xp, fp, fp[0], fp[-1]) for v in xs]
    assert same_bits(interp(xs, xp, fp), expected)
    thresholds(expensive=1)
    assert same_bits(interp(xs, xp, fp), expected)


def test_interp_shapes_and_errors():
    r = tn.interp(tn.zeros((0, 2)), tn.array([1.0]), tn.array([2.0]))
    assert r.shape == (0, 2)
    assert tn.interp(tn.array([[0.5, 1.5]]).T, tn.array([0.0, 2.0]), tn.array([0.0, 4.0])).tolist() == [[1.0], [3.0]]
    for xp, fp in (([], [1.0]), ([1.0], [])):
        assert error(lambda: tn.interp(tn.zeros((0,)), tn.array(xp), tn.array(fp))) == (
            ValueError, "array of sample points is empty", [])
    one = tn.array([1.0])
    assert error(lambda: tn.interp(one, one, one, left="a"))[0::2] == (TypeError, ["while processing 'left'"])
    assert error(lambda: tn.interp(one, one, [1.0]))[2] == ["while processing 'fp'"]
    assert values(tn.interp(tn.array([0.5 + 1j]), tn.array([0.0, 1 + 5j]), tn.array([0.0, 2.0]))) == [1.0]
    assert tn.interp.__text_signature__ == "(x, xp, fp, left=None, right=None)"


# ---- convolve and correlate ---------------------------------------------------------------------------

def convolve_reference(a, v):
    acc = [0.0] * (len(a) + len(v) - 1)
    for i, ai in enumerate(a):
        for j, vj in enumerate(v):
            acc[i + j] = acc[i + j] + vj * ai
    return acc


CONVOLVE = [
    ([1, 2, 3], [0, 1, 0.5], "full", [0.0, 1.0, 2.5, 4.0, 1.5]),
    ([1, 2, 3], [0, 1, 0.5], "same", [1.0, 2.5, 4.0]),
    ([1, 2, 3], [0, 1, 0.5], "valid", [2.5]),
    ([1, 2], [1, 1, 1, 1, 1], "same", [3.0, 3.0]),
    ([1, 2], [1, 1, 1, 1, 1], "valid", [3.0, 3.0, 3.0, 3.0]),
    ([[1, 2], [3, 4]], [1, -1], "full", [1.0, 1.0, 1.0, 1.0, -4.0]),
]


@pytest.mark.parametrize("a, v, mode, expected", CONVOLVE)
def test_convolve_modes(a, v, mode, expected):
    assert values(tn.convolve(tn.array(a), tn.array(v), mode)) == expected


def test_convolve_default_mode_and_correlate():
    a, v = tn.array([1.0, 2.0, 3.0]), tn.array([0.0, 1.0, 0.5])
    assert values(tn.convolve(a, v)) == [0.0, 1.0, 2.5, 4.0, 1.5]
    assert values(tn.correlate(a, v)) == [3.5]
    assert values(tn.correlate(a, v, "full")) == [0.5, 2.0, 3.5, 3.0, 0.0]
    assert values(tn.convolve(tn.array([1 + 5j, 2.0]), tn.array([1.0]))) == [1.0, 2.0]


def test_convolve_matches_direct_summation_bit_for_bit():
    a = [_rng.uniform(-1, 1) for _ in range(300)]
    v = [_rng.uniform(-1, 1) for _ in range(70)]
    assert same_bits(values(tn.convolve(tn.array(a), tn.array(v))), convolve_reference(a, v))
    assert same_bits(values(tn.correlate(tn.array(a), tn.array(v), "full")), convolve_reference(a, v[::-1]))


@pytest.mark.parametrize("mode", ["full", "same", "valid", "bogus"])
def test_empty_inputs_give_an_empty_result_in_every_mode(mode):
    e, one = tn.zeros((0,)), tn.array([1.0])
    for f in (tn.convolve, tn.correlate):
        assert f(e, one, mode).shape == (0,)
        assert f(one, e, mode).shape == (0,)


def test_convolve_mode_errors():
    a = tn.array([1.0, 2.0])
    for mode in ("FULL", "full ", "Full"):
        assert error(lambda: tn.convolve(a, a, mode)) == (ValueError, f"unsupported mode: {mode}", [])
    assert error(lambda: tn.correlate(a, a, None))[0::2] == (TypeError, ["while processing 'mode'"])
    assert tn.convolve.__text_signature__ == '(a, v, mode="full")'
    assert tn.correlate.__text_signature__ == '(a, v, mode="valid")'


# ---- unwrap ------------------------------------------------------------------------------------------------

UNWRAP = [
    ([0.0, 3.5, 7.0], {}, [0.0, -2.783185307179587, -5.566370614359174]),
    ([0.0, 7.0, 0.5], {}, [0.0, 0.7168146928204129, 0.5]),
    ([0.0, 350.0, 10.0], {"period": 360.0}, [0.0, -10.0, 10.0]),
    ([0.0, 1.0, 2.0], {"discont": 1.0}, [0.0, 1.0, 2.0]),
    ([0.0, 3.141592653589793], {}, [0.0, 3.141592653589793]),
    ([0.0, 20.0], {}, [0.0, 13.716814692820414]),
    ([0.0, 0.5, 0.25], {"discont": -1.0, "period": 1.0}, [0.0, -0.5, -1.75]),
    ([5.0], {}, [5.0]),
    ([0.0, NAN, 7.0], {}, [0.0, NAN, 7.0]),
]


@pytest.mark.parametrize("p, kw, expected", UNWRAP)
def test_unwrap_values(p, kw, expected):
    got = values(tn.unwrap(tn.array(p), **kw))
    assert [g if not math.isnan(g) else "nan" for g in got] == [e if not math.isnan(e) else "nan" for e in expected]


def test_unwrap_along_each_axis():
    rows = [[0.0, 7.0, 0.5], [0.0, 3.5, 7.0]]
    a = tn.array(rows)
    by_row = tn.unwrap(a).tolist()
    assert by_row == tn.unwrap(a, axis=1).tolist() == tn.unwrap(a, axis=-1).tolist()
    assert by_row[0] == values(tn.unwrap(tn.array(rows[0])))
    by_col = tn.unwrap(tn.array([[0.0, 0.0], [7.0, 3.5], [0.5, 7.0]]), axis=0)
    assert by_col.tolist() == [list(c) for c in zip(*by_row)]
    t = tn.unwrap(tn.array([[0.0, 0.0], [7.0, 3.5], [0.5, 7.0]]).T)
    assert t.tolist() == by_row and memoryview(t).strides == (24, 8)


def test_unwrap_zero_d_empty_and_complex():
    z = tn.unwrap(tn.array(3 + 4j), axis=17)
    assert z.is_complex and z.tolist() == 3 + 4j
    assert tn.unwrap(tn.zeros((0, 4)), axis=0).shape == (0, 4)
    assert values(tn.unwrap(tn.array([0.0 + 1j, 7.0 + 2j]))) == [0.0, 0.7168146928204129]


def test_unwrap_of_a_huge_array_without_elements_returns_at_once():
    out = run_python("""
import tessary_native as tn
print(tn.unwrap(tn.zeros((2 ** 40, 3, 0)), axis=1).shape, tn.unwrap(tn.zeros((0, 3, 2 ** 40)), axis=1).shape)
""", timeout=30)
    assert out == f"({2 ** 40}, 3, 0) (0, 3, {2 ** 40})"


def test_unwrap_errors():
    a = tn.array([0.0, 1.0])
    assert error(lambda: tn.unwrap(a, axis=1)) == (ValueError, "axis out of bounds", [])
    assert error(lambda: tn.unwrap(a, axis=-2)) == (ValueError, "axis out of bounds", [])
    assert error(lambda: tn.unwrap(a, period=None))[0::2] == (TypeError, ["while processing 'period'"])
    assert error(lambda: tn.unwrap(a, axis=None))[0::2] == (TypeError, ["while processing 'axis'"])
    assert error(lambda: tn.unwrap(a, discont="x"))[0::2] == (TypeError, ["while processing 'discont'"])
    assert tn.unwrap.__text_signature__ == "(p, discont=None, axis=..., period=6.283185307179587)"
    assert tn.unwrap.__doc__ == "相位解卷绕，沿指定轴"


# ---- cross ---------------------------------------------------------------------------------------------------

CROSS = [
    ([1, 0, 0], [0, 1, 0], [0.0, 0.0, 1.0]),
    ([0, 1, 0], [1, 0, 0], [0.0, 0.0, -1.0]),
    ([1, 2, 3], [4, 5, 6], [-3.0, 6.0, -3.0]),
    ([[1], [2], [3]], [[[4, 5, 6]]], [-3.0, 6.0, -3.0]),
]


@pytest.mark.parametrize("a, b, expected", CROSS)
def test_cross_values(a, b, expected):
    r = tn.cross(tn.array(a), tn.array(b))
    assert r.shape == (3,) and values(r) == expected


def test_cross_propagates_nan_and_refuses_other_sizes():
    r = values(tn.cross(tn.array([INF, 0.0, 0.0]), tn.array([0.0, 1.0, 0.0])))
    assert r[0] == 0.0 and math.isnan(r[1]) and r[2] == INF
    for bad in ([[1, 2, 3], [4, 5, 6]], [1, 2], []):
        arr = tn.array(bad) if bad else tn.zeros((0,))
        assert error(lambda: tn.cross(arr, tn.array([1.0, 2.0, 3.0]))) == (
            ValueError, "Cross product requires 3-element vectors", [])
        assert error(lambda: tn.cross(tn.array([1.0, 2.0, 3.0]), arr))[1] == "Cross product requires 3-element vectors"


# ---- base_repr ------------------------------------------------------------------------------------------------

BASE_REPR = [
    ((5,), "101"), ((255, 16), "FF"), ((35, 36), "Z"), ((36, 36), "10"), ((0,), "0"), ((0, 10, 3), "0000"),
    ((-7, 8, 2), "-007"), ((100, 10, 2), "00100"), ((-9223372036854775808, 16), "-8" + "0" * 15),
    ((9223372036854775807, 2), "1" * 63), ((10, 1), ""), ((10, 0), ""), ((10, 37), ""), ((10, 2**32 - 1), ""),
    ((10, 37, 2**63), ""),
]


@pytest.mark.parametrize("args, expected", BASE_REPR)
def test_base_repr(args, expected):
    assert tn.base_repr(*args) == expected


def test_base_repr_errors():
    assert error(lambda: tn.base_repr(10, -2)) == (
        OverflowError, "out of range integral type conversion attempted", ["while processing 'base'"])
    assert error(lambda: tn.base_repr(10, 2**32))[:2] == (
        OverflowError, "out of range integral type conversion attempted")
    assert error(lambda: tn.base_repr(2.0))[0::2] == (TypeError, ["while processing 'number'"])
    assert error(lambda: tn.base_repr(2**63))[0::2] == (OverflowError, ["while processing 'number'"])
    assert error(lambda: tn.base_repr(1, 2, -1))[0::2] == (OverflowError, ["while processing 'padding'"])
    assert error(lambda: tn.base_repr(1, 2, 2**63))[0] is MemoryError
    assert error(lambda: tn.base_repr(1, 2, 2**64 - 1))[0] is MemoryError
    assert tn.base_repr.__doc__ == "将整数转换为给定进制的字符串"


def test_frexp_interp_and_convolve_run_from_many_threads():
    a = tn.array([_rng.uniform(-5, 5) for _ in range(20000)])
    xp, fp = tn.array([-5.0, 0.0, 5.0]), tn.array([1.0, 0.0, 1.0])
    expected = (values(tn.frexp(a)[0]), values(tn.interp(a, xp, fp)), values(tn.convolve(a, xp)))
    ok = []

    def work(_thread):
        for _ in range(3):
            ok.append((values(tn.frexp(a)[0]), values(tn.interp(a, xp, fp)), values(tn.convolve(a, xp)))
                      == expected)

    run_in_threads(work)
    assert ok == [True] * 12
