"""Fourier transforms of whole flattened arrays: py_fft_ndarray,
py_ifft_ndarray, py_rfft_ndarray and py_irfft_ndarray."""

import cmath
import math
import random

import pytest

import tessary_native as tn
from helpers import notes, raised, run_in_threads, while_exclusively_borrowed


def values(a):
    """The elements of a 1-D result as Python complex numbers."""
    return [complex(re, im) for re, im in zip(a.real.tolist(), a.imag.tolist())]


def signal(n, seed):
    rng = random.Random(seed)
    return [complex(rng.uniform(-1, 1), rng.uniform(-1, 1)) for _ in range(n)]


def direct(x, sign):
    """The unnormalised DFT, each angle reduced exactly (j*k mod n) and each
    sum taken exactly with fsum."""
    n = len(x)
    roots = [cmath.exp(sign * 2j * math.pi * t / n) for t in range(n)]
    out = []
    for k in range(n):
        terms = [x[j] * roots[(j * k) % n] for j in range(n)]
        out.append(complex(math.fsum(t.real for t in terms), math.fsum(t.imag for t in terms)))
    return out


def assert_close(got, want, scale):
    assert len(got) == len(want)
    worst = max((abs(g - w) for g, w in zip(got, want)), default=0.0)
    # Within 1e-14 of the typical output size: a few ulps per pass.
    assert worst <= 1e-14 * scale, worst


@pytest.mark.parametrize("n", [0, 1, 2, 3, 5, 8, 12, 17, 97, 1009])
def test_forward_and_inverse_against_a_direct_transform(n):
    x = signal(n, n)
    a = tn.array(x)
    norm = math.sqrt(sum(abs(v) ** 2 for v in x))
    assert_close(values(tn.py_fft_ndarray(a)), direct(x, -1), norm)
    # The inverse is scaled by 1/n, so its outputs are about norm/n.
    assert_close(values(tn.py_ifft_ndarray(a)), [v / n for v in direct(x, 1)], norm / max(n, 1))


def test_small_exact_transform():
    assert values(tn.py_fft_ndarray(tn.array([1.0, 2.0, 3.0, 4.0]))) == [10, -2 + 2j, -2, -2 - 2j]


def test_inverse_multiplies_by_the_reciprocal():
    # 5 * (1/3) and 5 / 3 differ in the last bit.
    assert 5 * (1 / 3) != 5 / 3
    assert values(tn.py_ifft_ndarray(tn.array([5.0, 0.0, 0.0]))) == [5 * (1 / 3)] * 3


@pytest.mark.parametrize("func", [tn.py_fft_ndarray, tn.py_ifft_ndarray])
def test_zero_d_input_gives_one_value(func):
    r = func(tn.array(5.0))
    assert r.shape == (1,) and r.dtype == "complex128"
    assert values(r) == [5 + 0j]


@pytest.mark.parametrize("func", [tn.py_fft_ndarray, tn.py_ifft_ndarray, tn.py_rfft_ndarray])
def test_empty_input_gives_an_empty_complex_array(func):
    r = func(tn.array([]))
    assert r.shape == (0,) and r.dtype == "complex128"


@pytest.mark.parametrize("n", [None, 0, 5])
def test_irfft_of_empty_input_is_empty_and_real(n):
    r = tn.py_irfft_ndarray(tn.array([]), n)
    assert r.shape == (0,) and r.dtype == "float64"


def test_real_input_still_gives_a_complex_result():
    r = tn.py_fft_ndarray(tn.array([1.0, 1.0]))
    assert r.dtype == "complex128" and values(r) == [2, 0]


def test_arrays_are_read_in_logical_row_major_order():
    rows = [[1.0, 2.0, 7.0], [4.0, -5.0, 6.5]]
    a = tn.array(rows)
    flat_rows = [v for row in rows for v in row]
    flat_cols = [rows[i][j] for j in range(3) for i in range(2)]
    assert values(tn.py_fft_ndarray(a)) == values(tn.py_fft_ndarray(tn.array(flat_rows)))
    t = a.T
    assert not t.flags.C_CONTIGUOUS
    assert values(tn.py_fft_ndarray(t)) == values(tn.py_fft_ndarray(tn.array(flat_cols)))
    assert values(tn.py_fft_ndarray(t)) != values(tn.py_fft_ndarray(a))


def test_complex_input_uses_its_imaginary_parts():
    x = [1 + 2j, -3 + 0.5j, 2 - 1j, 0.25 + 4j, -1 - 1j]
    a = tn.array(x)
    full = values(tn.py_fft_ndarray(a))
    assert_close(full, direct(x, -1), 10)
    assert values(tn.py_rfft_ndarray(a)) == full[:3]
    assert_close(values(tn.py_ifft_ndarray(a)), [v / 5 for v in direct(x, 1)], 2)


@pytest.mark.parametrize("m, length", [(1, 1), (4, 3), (5, 3), (6, 4), (0, 0), (7, 4)])
def test_rfft_keeps_the_non_negative_frequencies(m, length):
    x = [float(i * i % 5) - 1.5 for i in range(m)]
    r = tn.py_rfft_ndarray(tn.array(x))
    assert r.shape == (length,)
    assert values(r) == values(tn.py_fft_ndarray(tn.array(x)))[:length]


def irfft_spectrum(X, N):
    """The spectrum the inverse real transform inverts: the given values,
    the conjugate mirror from the end, zeros between."""
    m = len(X)
    S = []
    for i in range(N):
        if i < m:
            S.append(X[i])
        elif N - i < m:
            S.append(X[N - i].conjugate())
        else:
            S.append(0j)
    return S


@pytest.mark.parametrize("m, n, length", [
    (3, None, 4),     # default 2m - 2
    (5, None, 8),
    (1, None, 0),     # default length 0: empty
    (4, 1, 1),        # one value: Re X_0
    (6, 3, 3),        # fewer than given: the first n values only
    (3, 9, 9),        # more than 2m - 1: zeros in the middle
    (4, 7, 7),        # odd length
    (3, 0, 0),
])
def test_irfft_builds_its_spectrum_and_drops_imaginary_parts(m, n, length):
    # Complex values everywhere, X_0 included: the spectrum is not Hermitian,
    # so a shortcut that assumes it would show here.
    X = [complex(1.5 * k - 2, 0.75 * k + 0.5) for k in range(m)]
    r = tn.py_irfft_ndarray(tn.array(X), n)
    assert r.shape == (length,) and r.dtype == "float64"
    if length:
        # Same spectrum through the complex inverse: same bits.
        want = [v.real for v in values(tn.py_ifft_ndarray(tn.array(irfft_spectrum(X, length))))]
        assert r.tolist() == want
    if n == 1:
        assert r.tolist() == [X[0].real]


def test_irfft_zero_gap_in_the_middle():
    # n = 6 from 2 values: S = [X0, X1, 0, 0, 0, conj X1].
    r = tn.py_irfft_ndarray(tn.array([6.0, 3.0]), 6).tolist()
    want = [(6 + 2 * 3 * math.cos(2 * math.pi * j / 6)) / 6 for j in range(6)]
    assert max(abs(a - b) for a, b in zip(r, want)) < 1e-15


@pytest.mark.parametrize("k", [8, 9, 1000, 1001, 4099])
def test_irfft_inverts_rfft_for_even_and_odd_lengths(k):
    x = [v.real for v in signal(k, k)]
    r = tn.py_irfft_ndarray(tn.py_rfft_ndarray(tn.array(x)), k).tolist()
    assert max(abs(a - b) for a, b in zip(r, x)) < 1e-14


@pytest.mark.parametrize("n", [2 ** 16, 3 ** 9 * 5, 65537, 999983, 7 ** 6, 2 * 3 * 5 * 7 * 11 * 13])
def test_round_trips_for_long_and_prime_lengths(n):
    x = signal(n, 1)
    back = values(tn.py_ifft_ndarray(tn.py_fft_ndarray(tn.array(x))))
    assert max(abs(a - b) for a, b in zip(back, x)) < 1e-13


def test_impulse_gives_unit_roots_at_a_large_prime_length():
    # Bluestein's path: every output of a shifted impulse has size 1 and
    # the angle -2 pi k / n.
    n = 10007
    x = [0.0] * n
    x[1] = 1.0
    out = values(tn.py_fft_ndarray(tn.array(x)))
    for k in (0, 1, 2, 5003, n - 1):
        assert abs(out[k] - cmath.exp(-2j * math.pi * k / n)) < 1e-14


@pytest.mark.parametrize("n", [4, 6, 8])
def test_infinity_propagates_through_the_sums(n):
    out = tn.py_fft_ndarray(tn.array([math.inf] + [0.0] * (n - 1))).real.tolist()
    assert out == [math.inf] * n


def test_transforms_from_several_threads_at_once():
    lengths = [1024, 1000, 997, 4096, 3 ** 7]
    inputs = {n: tn.array(signal(n, n)) for n in lengths}
    expected = {n: values(tn.py_fft_ndarray(inputs[n])) for n in lengths}
    failures = []

    def work(offset):
        for i in range(40):
            n = lengths[(i + offset) % len(lengths)]
            if values(tn.py_fft_ndarray(inputs[n])) != expected[n]:
                failures.append(n)

    run_in_threads(work)
    assert failures == []


def test_irfft_needs_n():
    exc = raised(lambda: tn.py_irfft_ndarray(tn.array([1.0])))
    assert type(exc) is TypeError
    assert str(exc) == "py_irfft_ndarray() missing 1 required positional argument: 'n'"


@pytest.mark.parametrize("n, kind, text", [
    (-1, OverflowError, "can't convert negative int to unsigned"),
    (2.5, TypeError, "'float' object cannot be interpreted as an integer"),
    (2 ** 64, OverflowError, "int too big to convert"),
])
def test_irfft_n_errors(n, kind, text):
    exc = raised(lambda: tn.py_irfft_ndarray(tn.array([1.0, 2.0]), n))
    assert type(exc) is kind and str(exc) == text
    assert notes(exc) == ["while processing 'n'"]


def test_irfft_keywords():
    assert tn.py_irfft_ndarray(n=None, a=tn.array([1.0, 2.0])).shape == (2,)


def test_irfft_impossible_length_raises_memory_error_at_once():
    exc = raised(lambda: tn.py_irfft_ndarray(tn.array([1.0, 2.0]), 2 ** 62))
    assert type(exc) is MemoryError


@pytest.mark.parametrize("func", [tn.py_fft_ndarray, tn.py_ifft_ndarray, tn.py_rfft_ndarray])
@pytest.mark.parametrize("arg, name", [([1.0, 2.0], "list"), (3.0, "float")])
def test_non_array_argument(func, arg, name):
    exc = raised(lambda: func(arg))
    assert type(exc) is TypeError
    assert str(exc) == f"'{name}' object is not an instance of 'ndarray'"
    assert notes(exc) == ["while processing 'a'"]


def test_exclusively_borrowed_argument():
    a = tn.array([1.0, 2.0, 3.0])
    box = while_exclusively_borrowed(a, lambda: tn.py_fft_ndarray(a))
    exc = box["exc"]
    assert type(exc) is RuntimeError and str(exc) == "Already mutably borrowed"
    assert notes(exc) == ["while processing 'a'"]


@pytest.mark.parametrize("name, sig", [
    ("py_fft_ndarray", "(a)"), ("py_ifft_ndarray", "(a)"),
    ("py_rfft_ndarray", "(a)"), ("py_irfft_ndarray", "(a, n)"),
])
def test_docstrings_are_the_signature_alone(name, sig):
    func = getattr(tn, name)
    assert func.__text_signature__ == sig and func.__doc__ is None
