"""Sorting: sort and argsort along an axis, partition and argpartition,
lexsort, the complex sort and the sorted searches."""
import math
import random
import struct
import threading

import pytest

import tessary_native as tn
from helpers import flat, notes, raised, while_exclusively_borrowed

NAN = float("nan")
INF = float("inf")


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def nan_with(payload, negative=False):
    return struct.unpack("<d", struct.pack("<Q", (0xFFF8 if negative else 0x7FF8) << 48 | payload))[0]


def same_bits(got, want):
    return [bits(x) for x in got] == [bits(x) for x in want]


def stable_order(values):
    """Positions in stable ascending order of value (-0.0 equal to 0.0), NaN
    last in input order: Python's sorted is stable."""
    return sorted(range(len(values)), key=lambda j: (math.isnan(values[j]), 0.0 if math.isnan(values[j]) else values[j]))


def lanes(shape, axis):
    """Flat row-major indices of every lane along axis, in lane order."""
    n = shape[axis]
    outer = math.prod(shape[:axis])
    inner = math.prod(shape[axis + 1:])
    return [[o * n * inner + i + j * inner for j in range(n)] for o in range(outer) for i in range(inner)]


def reshape(values, shape):
    if not shape:
        return values[0]
    step = len(values) // shape[0] if shape[0] else 0
    return [reshape(values[k * step:(k + 1) * step], shape[1:]) for k in range(shape[0])]


def messy(n, rng):
    """Values with ties, both zeros, infinities and NaNs of several payloads."""
    pool = [0.0, -0.0, 1.5, -2.0, INF, -INF, NAN, nan_with(7), nan_with(3, negative=True)]
    return [rng.choice(pool) if rng.random() < 0.4 else float(rng.randint(-50, 50)) for _ in range(n)]


# ---- sort and argsort ---------------------------------------------------------------------------

@pytest.mark.parametrize("n", [0, 1, 2, 5, 16, 17, 100, 3000])
def test_sort_and_argsort_1d_against_a_stable_reference(n):
    rng = random.Random(n)
    x = messy(n, rng)
    order = stable_order(x)
    a = tn.array(x) if n else tn.zeros(0)
    assert tn.argsort(a).tolist() == [float(j) for j in order]
    assert same_bits(tn.sort(a).tolist(), [x[j] for j in order])


@pytest.mark.parametrize("shape", [(4, 5), (3, 20, 2), (2, 3, 40), (1, 30), (30, 1)])
def test_every_axis_of_2d_and_3d_inputs(shape):
    rng = random.Random(sum(shape))
    x = messy(math.prod(shape), rng)
    a = tn.array(reshape(x, shape))
    for axis in range(-len(shape), len(shape)):
        want_sort = [0.0] * len(x)
        want_arg = [0.0] * len(x)
        for lane in lanes(shape, axis % len(shape)):
            vals = [x[p] for p in lane]
            for j, k in enumerate(stable_order(vals)):
                want_sort[lane[j]] = vals[k]
                want_arg[lane[j]] = float(k)
        assert same_bits(flat(tn.sort(a, axis).tolist()), want_sort)
        assert flat(tn.argsort(a, axis=axis).tolist()) == want_arg
        assert same_bits(flat(a.sort(axis).tolist()), want_sort)
        assert flat(a.argsort(axis=axis).tolist()) == want_arg


@pytest.mark.parametrize(
    "x, sort, argsort",
    [
        ([3.0, 1.0, 2.0], [1.0, 2.0, 3.0], [1.0, 2.0, 0.0]),
        ([1.0, 1.0, 0.0], [0.0, 1.0, 1.0], [2.0, 0.0, 1.0]),
        ([0.0, -0.0], [0.0, -0.0], [0.0, 1.0]),
        ([-0.0, 0.0], [-0.0, 0.0], [0.0, 1.0]),
        ([NAN, 1.0, -INF, NAN], [-INF, 1.0, NAN, NAN], [2.0, 1.0, 0.0, 3.0]),
        ([7.0], [7.0], [0.0]),
    ],
)
def test_small_cases(x, sort, argsort):
    assert same_bits(tn.sort(tn.array(x)).tolist(), sort)
    assert tn.argsort(tn.array(x)).tolist() == argsort


def test_zeros_and_nan_payloads_keep_their_input_order_in_a_long_lane():
    # Long enough for the vectorised path, which is not stable by itself.
    rng = random.Random(5)
    specials = [0.0, -0.0, nan_with(1), nan_with(2, negative=True), nan_with(3)]
    x = [rng.choice(specials) if rng.random() < 0.5 else rng.uniform(-1, 1) for _ in range(5000)]
    got = tn.sort(tn.array(x)).tolist()
    assert same_bits(got, [x[j] for j in stable_order(x)])


def test_sorted_reversed_all_equal_and_all_nan_inputs():
    n = 50000
    up = [float(i) for i in range(n)]
    assert tn.sort(tn.array(up[::-1])).tolist() == up
    assert tn.argsort(tn.array(up[::-1])).tolist() == up[::-1]
    assert tn.argsort(tn.array(up)).tolist() == up
    nans = [nan_with(i % 5, negative=i % 2 == 0) for i in range(n)]
    assert same_bits(tn.sort(tn.array(nans)).tolist(), nans)
    assert tn.argsort(tn.array(nans)).tolist() == up


def test_a_million_equal_values():
    a = tn.full(1_000_000, 2.5)
    assert tn.sort(a).tolist() == [2.5] * 1_000_000
    positions = tn.argsort(a).tolist()
    assert positions[:3] == [0.0, 1.0, 2.0] and positions[-1] == 999999.0


@pytest.mark.parametrize("shape", [(3, 0), (0, 4), (2, 0, 3), (0,)])
def test_empty_lanes_and_empty_outer_axes(shape):
    a = tn.zeros(shape)
    for axis in range(len(shape)):
        assert tn.sort(a, axis).shape == shape
        assert tn.argsort(a, axis).shape == shape


def test_non_contiguous_input_is_read_through_its_strides():
    a = tn.array([[3.0, 1.0, 2.0], [0.0, 5.0, 4.0]]).T  # column-major storage
    assert tn.sort(a).tolist() == [[0.0, 3.0], [1.0, 5.0], [2.0, 4.0]]
    assert tn.sort(a, 0).tolist() == [[1.0, 0.0], [2.0, 4.0], [3.0, 5.0]]
    assert tn.argsort(a, 0).tolist() == [[1.0, 0.0], [2.0, 2.0], [0.0, 1.0]]


def test_complex_input_is_ordered_by_its_real_parts():
    a = tn.array([3 + 1j, 1 - 5j, 2 + 0j])
    r = tn.sort(a)
    assert r.dtype == "float64" and r.tolist() == [1.0, 2.0, 3.0]
    assert tn.argsort(a).tolist() == [1.0, 2.0, 0.0]


def test_method_leaves_the_object_unchanged():
    a = tn.array([2.0, 1.0])
    assert a.sort().tolist() == [1.0, 2.0]
    assert a.tolist() == [2.0, 1.0]


@pytest.mark.parametrize("fn", [tn.sort, tn.argsort, lambda a, *k: a.sort(*k), lambda a, *k: a.argsort(*k)])
@pytest.mark.parametrize("shape, axis", [((), None), ((), 0), ((), -1), ((3,), 1), ((3,), -2), ((2, 3), 2), ((2, 3), -3)])
def test_axis_out_of_bounds(fn, shape, axis):
    a = tn.zeros(shape)
    e = raised(lambda: fn(a) if axis is None else fn(a, axis))
    assert type(e) is ValueError and str(e) == "Axis out of bounds"


def test_argument_errors():
    e = raised(lambda: tn.sort([1.0]))
    assert type(e) is TypeError and str(e) == "'list' object is not an instance of 'ndarray'"
    assert notes(e) == ["while processing 'a'"]
    e = raised(lambda: tn.argsort(tn.zeros(2), None))
    assert type(e) is TypeError and notes(e) == ["while processing 'axis'"]
    e = raised(lambda: tn.zeros(2).sort(axis=1.0))
    assert type(e) is TypeError and notes(e) == ["while processing 'axis'"]


def test_exclusively_borrowed_input():
    a = tn.zeros(3)
    for fn in (tn.sort, tn.argsort):
        e = while_exclusively_borrowed(a, lambda: fn(a))["exc"]
        assert type(e) is RuntimeError and str(e) == "Already mutably borrowed"
        assert notes(e) == ["while processing 'a'"]


def test_signatures():
    assert tn.sort.__text_signature__ == "(a, axis=...)"
    assert tn.argsort.__text_signature__ == "(a, axis=...)"
    assert tn.ndarray.sort.__text_signature__ == "($self, axis=...)"


def test_parallel_lanes_from_several_threads():
    rng = random.Random(9)
    rows = [[rng.uniform(-1, 1) for _ in range(300)] for _ in range(64)]
    a = tn.array(rows)
    want = [sorted(r) for r in rows]
    want_arg = [[float(j) for j in stable_order(r)] for r in rows]
    failures = []

    def work():
        for _ in range(20):
            if tn.sort(a).tolist() != want or tn.argsort(a).tolist() != want_arg:
                failures.append(1)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures
