"""Polynomial functions on coefficient arrays (highest power first):
evaluation and calculus, roots and fitting, arithmetic."""

import math
import random
import time

import pytest

import tessary_native as tn
from helpers import notes, raised, run_python, same, while_exclusively_borrowed

A = tn.array
INF = math.inf
NAN = math.nan


def floats(xs):
    return A([float(v) for v in xs])


def assert_same(got, want):
    """Lists equal element by element, NaN matching NaN and zeros by sign."""
    assert same(got, want), (got, want)


def int_power(x, e):
    r = x if e & 1 else 1.0
    e >>= 1
    while e:
        x = x * x
        if e & 1:
            r = r * x
        e >>= 1
    return r


# ---- evaluation --------------------------------------------------------------

def power_sum(c, v):
    h = 0.0
    for j, cj in enumerate(c):
        h = int_power(v, len(c) - 1 - j) * cj + h
    return h


def horner(c, v):
    h = 0.0
    for cj in c:
        h = h * v + cj
    return h


def test_polyval_sums_powers_in_the_stated_order():
    rng = random.Random(5)
    c = [rng.uniform(-3, 3) for _ in range(13)]
    # More points than one block, odd counts, and special values.
    xs = [rng.uniform(-2, 2) for _ in range(700)] + [0.0, -0.0, 1.0, -1.0, INF, -INF, NAN, 1e200, -1e-200]
    got = tn.polyval_rs(A(c), A(xs)).tolist()
    assert_same(got, [power_sum(c, v) for v in xs])
    # The order shows: Horner's scheme would round differently somewhere.
    assert any(power_sum(c, v) != horner(c, v) for v in xs[:700])


# Powers with up to 7 set bits, and past 1023 with 10 (a different loop).
@pytest.mark.parametrize("degree", [0, 1, 2, 7, 64, 100, 1100])
def test_polyval_degrees(degree):
    rng = random.Random(degree)
    c = [rng.uniform(-1, 1) for _ in range(degree + 1)]
    xs = [rng.uniform(-1.01, 1.01) for _ in range(300 if degree < 1000 else 40)]
    assert_same(tn.polyval_rs(A(c), A(xs)).tolist(), [power_sum(c, v) for v in xs])


def test_polyval_examples():
    assert tn.polyval_rs(floats([1, 2, 3]), A(2.0)).tolist() == 11.0
    r = tn.polyval_rs(floats([1, 2, 3]), A([[0.0, 1.0], [2.0, -1.0]]))
    assert r.shape == (2, 2) and r.tolist() == [[3.0, 6.0], [11.0, 2.0]]
    r0 = tn.polyval_rs(floats([1, 2, 3]), A(1.0))
    assert r0.shape == () and r0.dtype == "float64"


def test_polyval_empty_coefficients_and_empty_points():
    r = tn.polyval_rs(A([]), A([[1.0, 2.0, 3.0]]))
    assert r.shape == (1, 3) and r.tolist() == [[0.0, 0.0, 0.0]]
    assert tn.polyval_rs(floats([1, 2]), A([])).shape == (0,)


@pytest.mark.parametrize("coef, x, want", [
    ([3.0], NAN, 3.0),       # x^0 is 1.0 even for NaN and infinity
    ([3.0], INF, 3.0),
    ([1.0, 0.0], NAN, NAN),
    ([0.0, 1.0], INF, NAN),  # 0 * inf
])
def test_polyval_special_values(coef, x, want):
    assert_same([tn.polyval_rs(A(coef), A([x])).tolist()[0]], [want])


def test_polyval_reads_real_parts_and_flattens_coefficients():
    assert tn.polyval_rs(A([1 + 5j, 2 - 1j]), A([3.0])).tolist() == [5.0]
    # (2, 2) coefficients are four terms: x^3 + 2x^2 + 3x + 4 at 2.
    assert tn.polyval_rs(A([[1.0, 2.0], [3.0, 4.0]]), A([2.0])).tolist() == [26.0]
    assert tn.polyval_rs(A([[1.0, 2.0], [3.0, 4.0]]).T, A([2.0])).tolist() == [1 * 8 + 3 * 4 + 2 * 2 + 4.0]


# ---- derivatives and antiderivatives -------------------------------------------

@pytest.mark.parametrize("coef, m, want", [
    ([1, 2, 3], None, [2.0, 2.0]),
    ([1, 2, 3], 2, [2.0]),
    ([1, 2, 3], 3, [0.0]),
    ([1, 2, 3], 7, [0.0]),
    ([1, 2, 3], 0, [1.0, 2.0, 3.0]),
    ([5], None, [0.0]),
    ([4, -3, 0, 2, 1], 2, [48.0, -18.0, 0.0]),
    ([], None, []),          # no terms, no derivative terms
    ([], 0, []),
])
def test_polyder(coef, m, want):
    args = (floats(coef),) if m is None else (floats(coef), m)
    assert_same(tn.polyder_rs(*args).tolist(), want)


def test_polyder_huge_m_stops_at_zero():
    start = time.perf_counter()
    assert tn.polyder_rs(floats([1, 2, 3]), 2 ** 64 - 1).tolist() == [0.0]
    assert time.perf_counter() - start < 1.0


def test_polyder_flattens():
    assert tn.polyder_rs(A([[1.0, 2.0], [3.0, 4.0]])).tolist() == [3.0, 4.0, 3.0]


@pytest.mark.parametrize("coef, kwargs, want", [
    ([3, 2, 1], {}, [1.0, 1.0, 1.0, 0.0]),
    ([3, 2, 1], {"k": 2.0}, [1.0, 1.0, 1.0, 2.0]),
    ([3, 2, 1], {"m": 2, "k": 1.0}, [0.25, 1 / 3, 0.5, 1.0, 1.0]),
    ([], {"k": 4.5}, [4.5]),
    ([], {"m": 3, "k": 2}, [1.0, 2.0, 2.0]),
    ([1, 2], {"m": 0, "k": 9.0}, [1.0, 2.0]),
])
def test_polyint(coef, kwargs, want):
    assert_same(tn.polyint_rs(floats(coef), **kwargs).tolist(), want)


def test_polyint_divides_once_per_pass():
    # The leading term is divided by 3, 4 and 5 in turn, which rounds
    # differently from one division by 60.
    c = 0.2996043000000001
    assert c / 3 / 4 / 5 != c / 60
    got = tn.polyint_rs(A([c, 0.0, 0.0]), 3).tolist()
    assert got == [c / 3 / 4 / 5, 0.0, 0.0, 0.0, 0.0, 0.0]


def naive_polyint(c, m, k):
    c = list(c)
    for _ in range(m):
        c = [v / (len(c) - i) for i, v in enumerate(c)] + [k]
    return c


@pytest.mark.parametrize("coef, k", [
    ([1e308, -3.0, 2.5], 1.0),
    ([math.inf, -0.0, math.nan, 5e-324], -7.5),
    ([2.0], math.nan),
    ([], math.inf),
])
def test_polyint_many_passes_keeps_every_bit(coef, k):
    # Long runs of passes turn leading coefficients into zeros, infinities
    # or NaNs, which later passes leave as they are.
    assert same(tn.polyint_rs(floats(coef), 700, k).tolist(), naive_polyint([float(v) for v in coef], 700, k))


def test_polyint_huge_m_does_not_take_quadratic_time():
    # Two million passes over a list that grows to two million values: a
    # pass that divided every coefficient again would run for most of an
    # hour with the interpreter lock held.
    out = run_python("""
import tessary_native as tn
r = tn.polyint_rs(tn.array([1.0]), 2 ** 21, 0.5).tolist()
print(len(r), r[0], r[-3:])
""", timeout=120)
    assert out == "2097153 0.0 [0.25, 0.5, 0.5]"


@pytest.mark.parametrize("m", [2 ** 62, 2 ** 64 - 1])
def test_polyint_impossible_length_fails_at_once(m):
    start = time.perf_counter()
    exc = raised(lambda: tn.polyint_rs(floats([1, 2]), m))
    assert type(exc) is MemoryError
    assert time.perf_counter() - start < 1.0


@pytest.mark.parametrize("func, kwargs, name, kind, text", [
    (tn.polyder_rs, {"m": -1}, "m", OverflowError, "can't convert negative int to unsigned"),
    (tn.polyder_rs, {"m": 1.5}, "m", TypeError, "'float' object cannot be interpreted as an integer"),
    (tn.polyder_rs, {"m": None}, "m", TypeError, "'NoneType' object cannot be interpreted as an integer"),
    (tn.polyint_rs, {"m": -1}, "m", OverflowError, "can't convert negative int to unsigned"),
    (tn.polyint_rs, {"k": "x"}, "k", TypeError, "must be real number, not str"),
])
def test_calculus_argument_errors(func, kwargs, name, kind, text):
    exc = raised(lambda: func(floats([1, 2]), **kwargs))
    assert type(exc) is kind and str(exc) == text
    assert notes(exc) == [f"while processing '{name}'"]


# ---- roots -----------------------------------------------------------------

@pytest.mark.parametrize("coef, want", [
    ([5], []),
    ([0], []),
    ([], []),                 # nothing to solve
    ([0, 0, 0, 0], []),       # all zero: only a constant is left
    ([2, 4], [-2.0]),
    ([1, -3, 2], [2.0, 1.0]),
    ([1, 2, 5], [-1.0, 2.0]),  # -1 +- 2i: real and imaginary part of one
    ([0, 1, 2], [-2.0]),      # a zero leading coefficient lowers the degree
    ([0, 0, 2, 4], [-2.0]),
])
def test_roots_closed_forms(coef, want):
    assert tn.polyroots_rs(floats(coef)).tolist() == want


def part_companion_diagonal(c):
    """The 200 unshifted Gram-Schmidt QR steps on the companion matrix,
    with the stated summation orders."""
    n = len(c) - 1
    a = [[0.0] * n for _ in range(n)]
    for i in range(n - 1):
        a[i + 1][i] = 1.0
    for r in range(n):
        a[r][n - 1] = (-c[n - r]) / c[0]
    for _ in range(200):
        q = [[0.0] * n for _ in range(n)]
        rr = [[0.0] * n for _ in range(n)]
        for j in range(n):
            v = [a[i][j] for i in range(n)]
            for k in range(j):
                s = q[0][k] * v[0]
                for i in range(1, n):
                    s += q[i][k] * v[i]
                rr[k][j] = s
                v = [v[i] - q[i][k] * s for i in range(n)]
            ss = 0.0
            for i in range(n):
                ss += v[i] * v[i]
            norm = math.sqrt(ss)
            rr[j][j] = norm
            if norm > 1e-15:
                for i in range(n):
                    q[i][j] = v[i] / norm
        new = [[0.0] * n for _ in range(n)]
        for i in range(n):
            for j in range(n):
                s = 0.0
                for k in range(n):
                    s += rr[i][k] * q[k][j]
                new[i][j] = s
        a = new
    return [a[i][i] for i in range(n)]


@pytest.mark.parametrize("coef, roots", [
    ([1, -6, 11, -6], [3, 2, 1]),
    ([1, -10, 35, -50, 24], [4, 3, 2, 1]),
    ([2, -3, -11, 6], [3, -2, 0.5]),
])
def test_companion_roots_of_distinct_magnitudes(coef, roots):
    got = tn.polyroots_rs(floats(coef)).tolist()
    # The unshifted steps have converged: their diagonal is the answer, bit
    # for bit, largest magnitude first.
    assert_same(got, part_companion_diagonal([float(v) for v in coef]))
    assert max(abs(g - r) for g, r in zip(got, roots)) < 1e-11


@pytest.mark.parametrize("coef, roots", [
    ([1, 0, -1, 0], [1, -1, 0]),       # equal magnitudes: unshifted steps stall
    ([1, 0, 0, -1], [1, -0.5, -0.5]),   # a complex pair gives its real part twice
    ([0, 1, 0, -1, 0], [1, -1, 0]),
    ([1, -1.95, 0.95, 0], [1, 0.95, 0]),  # close magnitudes: slow without shifts
    ([1, 0, 0, 0], [0, 0, 0]),
    ([1, 0, 5, 0, 4], [0, 0, 0, 0]),     # +-i, +-2i: two pairs with real part 0
])
def test_companion_roots_that_need_shifts(coef, roots):
    got = tn.polyroots_rs(floats(coef)).tolist()
    assert len(got) == len(roots)
    assert max(abs(g - r) for g, r in zip(got, roots)) < 1e-7


@pytest.mark.parametrize("seed", range(6))
def test_roots_check_by_evaluation(seed):
    rng = random.Random(seed)
    want = sorted({round(rng.uniform(-5, 5), 3) for _ in range(3 + seed)}, key=lambda r: -abs(r))
    coef = tn.poly_from_roots(A(want))
    got = tn.polyroots_rs(coef).tolist()
    c = coef.tolist()
    scale = sum(abs(v) for v in c)
    for r in got:
        assert abs(horner(c, r)) < 1e-9 * scale * max(1.0, abs(r)) ** len(c)
    assert sorted(got) == pytest.approx(sorted(want), abs=1e-6)


@pytest.mark.parametrize("coef", [[1, NAN, 2, 3], [1, 0, INF, 2], [1e-320, 1, 2, 3]])
def test_roots_of_non_finite_companions_are_not_finite(coef):
    # The last one overflows: 3 / 1e-320 is infinite.
    got = tn.polyroots_rs(floats(coef)).tolist()
    assert len(got) == 3 and not all(math.isfinite(v) for v in got)


# ---- fitting -----------------------------------------------------------------

@pytest.mark.parametrize("x, y, deg, want", [
    ([1, 2, 3], [2, 4, 6], 1, [2.0, 0.0]),
    ([1, 2, 3], [1, 2, 6], 0, [3.0]),
    ([], [], 2, [0.0, 0.0, 0.0]),          # no data: every pivot skipped
    ([1, 2], [1, 2], 3, [0.0, 0.0, 1.0, 0.0]),
])
def test_polyfit_examples(x, y, deg, want):
    assert tn.polyfit_rs(floats(x), floats(y), deg).tolist() == want


def test_polyfit_recovers_an_exact_cubic():
    xs = [-2.0, -1.0, -0.5, 0.0, 0.5, 1.0, 1.5, 2.0, 3.0]
    c = [0.5, -2.0, 3.0, -1.0]
    ys = [horner(c, x) for x in xs]
    got = tn.polyfit_rs(A(xs), A(ys), 3).tolist()
    assert got == pytest.approx(c, abs=1e-10)


def test_polyfit_least_squares_line():
    # Points off a line: the fit solves the normal equations exactly.
    xs, ys = [0.0, 1.0, 2.0, 3.0], [1.0, 0.0, 2.0, 5.0]
    n, sx, sxx = 4, sum(xs), sum(x * x for x in xs)
    sy, sxy = sum(ys), sum(x * y for x, y in zip(xs, ys))
    slope = (n * sxy - sx * sy) / (n * sxx - sx * sx)
    got = tn.polyfit_rs(A(xs), A(ys), 1).tolist()
    assert got == pytest.approx([slope, (sy - slope * sx) / n], abs=1e-12)


@pytest.mark.parametrize("x, y", [([1, 2, 3], [1, 2]), ([1, 2], [1, 2, 3])])
def test_polyfit_lengths_must_match(x, y):
    exc = raised(lambda: tn.polyfit_rs(floats(x), floats(y), 1))
    assert type(exc) is ValueError and str(exc) == "x and y must have the same length"


@pytest.mark.parametrize("deg", [2 ** 40, 2 ** 64 - 1])
def test_polyfit_impossible_degree_fails_at_once(deg):
    start = time.perf_counter()
    exc = raised(lambda: tn.polyfit_rs(floats([1, 2]), floats([1, 2]), deg))
    assert type(exc) is MemoryError
    assert time.perf_counter() - start < 1.0


@pytest.mark.parametrize("deg, kind, text", [
    (-1, OverflowError, "can't convert negative int to unsigned"),
    (1.5, TypeError, "'float' object cannot be interpreted as an integer"),
])
def test_polyfit_degree_errors(deg, kind, text):
    exc = raised(lambda: tn.polyfit_rs(floats([1, 2]), floats([1, 2]), deg))
    assert type(exc) is kind and str(exc) == text
    assert notes(exc) == ["while processing 'deg'"]


def test_polyfit_needs_deg():
    exc = raised(lambda: tn.polyfit_rs(floats([1, 2]), floats([1, 2])))
    assert type(exc) is TypeError
    assert str(exc) == "polyfit_rs() missing 1 required positional argument: 'deg'"


# ---- arithmetic ----------------------------------------------------------------

@pytest.mark.parametrize("func, a, b, want", [
    (tn.polyadd, [1, 2, 3], [10, 20], [1.0, 12.0, 23.0]),
    (tn.polyadd, [], [], []),
    (tn.polyadd, [], [1, 2], [1.0, 2.0]),
    (tn.polyadd, [-0.0], [], [0.0]),
    (tn.polysub, [1], [1, 2, 3], [-1.0, -2.0, -2.0]),
    (tn.polysub, [1, 2, 3], [], [1.0, 2.0, 3.0]),
    (tn.polymul, [1, 2], [1, 3], [1.0, 5.0, 6.0]),
    (tn.polymul, [], [1, 2, 3], [0.0, 0.0]),
    (tn.polymul, [], [5], []),
    (tn.polymul, [], [], []),
    (tn.polymul, [0], [INF], [NAN]),
    (tn.polymul, [1, -1], [1, 1, 1], [1.0, 0.0, 0.0, -1.0]),
])
def test_add_sub_mul(func, a, b, want):
    assert_same(func(floats(a), floats(b)).tolist(), want)


def test_polymul_adds_products_in_order():
    rng = random.Random(3)
    a = [rng.uniform(-1, 1) for _ in range(9)]
    b = [rng.uniform(-1, 1) for _ in range(7)]
    want = [0.0] * (len(a) + len(b) - 1)
    for i in range(len(a)):
        for j in range(len(b)):
            want[i + j] = a[i] * b[j] + want[i + j]
    assert_same(tn.polymul(A(a), A(b)).tolist(), want)


def test_arithmetic_flattens_and_reads_real_parts():
    assert tn.polyadd(A([[1.0, 2.0], [3.0, 4.0]]), A([10.0])).tolist() == [1.0, 2.0, 3.0, 14.0]
    r = tn.polymul(A([1 + 9j, 2j]), A([1.0]))
    assert r.dtype == "float64" and r.tolist() == [1.0, 0.0]


@pytest.mark.parametrize("u, v, q, r", [
    ([1, -3, 2], [1, -1], [1.0, -2.0], [0.0]),
    ([1, 2, 3], [2], [0.5, 1.0, 1.5], []),
    ([1, 2], [1, 2, 3], [0.0], [1.0, 2.0]),
    ([0, 0, 5], [1, 2, 3, 4], [0.0], [5.0]),
    ([], [1], [0.0], []),
    ([1, 2, 3, 4], [1, 2, 3], [1.0, 0.0], [4.0]),
    ([2, 0, 0, 0, 1], [4, 0], [0.5, 0.0, 0.0, 0.0], [1.0]),
])
def test_polydiv(u, v, q, r):
    quotient, remainder = tn.polydiv(floats(u), floats(v))
    assert quotient.tolist() == q and remainder.tolist() == r
    assert quotient.shape == (len(q),) and remainder.shape == (len(r),)


@pytest.mark.parametrize("v", [[], [0, 1], [1e-301, 1], [-0.0, 2]])
def test_polydiv_refuses_a_zero_leading_divisor(v):
    exc = raised(lambda: tn.polydiv(floats([1, 2, 3]), floats(v)))
    assert type(exc) is ValueError and str(exc) == "除数多项式不能为零或首项系数为零"


def test_polydiv_nan_leading_coefficient_is_accepted():
    q, r = tn.polydiv(floats([1, 2, 3]), floats([NAN, 1]))
    assert all(math.isnan(v) for v in q.tolist())


@pytest.mark.parametrize("roots, want", [
    ([], [1.0]),
    ([2, 3], [1.0, -5.0, 6.0]),
    ([1, 1, 1], [1.0, -3.0, 3.0, -1.0]),
    ([0.5, -2, 4], [1.0, -2.5, -7.0, 4.0]),
])
def test_poly_from_roots(roots, want):
    assert tn.poly_from_roots(floats(roots)).tolist() == want


# ---- arguments and registration -------------------------------------------------

@pytest.mark.parametrize("name, args, bad", [
    ("polyval_rs", ("bad", A([1.0])), "coef"),
    ("polyval_rs", (A([1.0]), 2.0), "x"),
    ("polyroots_rs", ([1.0],), "coef"),
    ("polyfit_rs", (A([1.0]), "y", 1), "y"),
    ("polyadd", (A([1.0]), [1.0]), "b"),
    ("polysub", ([1.0], A([1.0])), "a"),
    ("polymul", (A([1.0]), 3), "b"),
    ("polydiv", ([1.0], A([1.0])), "u"),
    ("polydiv", (A([1.0]), None), "v"),
    ("poly_from_roots", ((1.0,),), "roots"),
])
def test_non_array_arguments(name, args, bad):
    exc = raised(lambda: getattr(tn, name)(*args))
    assert type(exc) is TypeError
    assert str(exc).endswith("is not an instance of 'ndarray'")
    assert notes(exc) == [f"while processing '{bad}'"]


def test_exclusively_borrowed_argument():
    a = floats([1, 2])
    box = while_exclusively_borrowed(a, lambda: tn.polymul(floats([1]), a))
    exc = box["exc"]
    assert type(exc) is RuntimeError and str(exc) == "Already mutably borrowed"
    assert notes(exc) == ["while processing 'b'"]


@pytest.mark.parametrize("name, sig", [
    ("polyval_rs", "(coef, x)"), ("polyder_rs", "(coef, m=1)"), ("polyint_rs", "(coef, m=1, k=0.0)"),
    ("polyroots_rs", "(coef)"), ("polyfit_rs", "(x, y, deg)"), ("polyadd", "(a, b)"),
    ("polysub", "(a, b)"), ("polymul", "(a, b)"), ("polydiv", "(u, v)"), ("poly_from_roots", "(roots)"),
])
def test_signatures(name, sig):
    assert getattr(tn, name).__text_signature__ == sig


def test_keywords():
    assert tn.polyint_rs(coef=floats([2]), k=1.0, m=1).tolist() == [2.0, 1.0]
    q, r = tn.polydiv(v=floats([1, -1]), u=floats([1, -3, 2]))
    assert q.tolist() == [1.0, -2.0]
