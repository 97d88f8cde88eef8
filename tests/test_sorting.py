"""Sorting: sort and argsort along an axis, partition and argpartition,
lexsort, the complex sort and the sorted searches."""
import math
import random

import pytest
from hypothesis import given, settings, strategies as st

import tessary_native as tn
from helpers import bits, flat, nan_with, notes, raised, run_in_threads, same_bits, while_exclusively_borrowed

NAN = float("nan")
INF = float("inf")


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


FLOATS = st.floats(allow_nan=True, allow_infinity=True) | st.sampled_from([0.0, -0.0, nan_with(1), nan_with(2, True)])


@settings(max_examples=200, deadline=None)
@given(st.lists(FLOATS, max_size=60))
def test_sort_and_argsort_of_any_values(x):
    order = stable_order(x)
    a = tn.array(x) if x else tn.zeros(0)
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

    def work(_thread):
        for _ in range(20):
            if tn.sort(a).tolist() != want or tn.argsort(a).tolist() != want_arg:
                failures.append(1)

    run_in_threads(work)
    assert not failures


# ---- partition and argpartition -----------------------------------------------------------------

def nan_last(x):
    return (math.isnan(x), 0.0 if math.isnan(x) else x)


def argpartition_reference(values, ks):
    """Lomuto quickselect over (value, position) pairs, restarted for every
    entry; a pivot that lands left of k first gathers its equals after it."""
    p = [(v, j) for j, v in enumerate(values)]
    n = len(p)
    if not ks or n == 1:
        return [j for _, j in p]

    def same(a, b):
        return a == b or (math.isnan(a) and math.isnan(b))

    for k in ks:
        lo, hi = 0, n - 1
        while lo < hi:
            mid = (lo + hi) // 2
            p[mid], p[hi] = p[hi], p[mid]
            pivot = p[hi][0]
            j = lo
            for q in range(lo, hi):
                if pivot > p[q][0]:
                    p[j], p[q] = p[q], p[j]
                    j += 1
            p[j], p[hi] = p[hi], p[j]
            if j == k:
                break
            if j > k:
                hi = j - 1
                continue
            end = j + 1
            for q in range(j + 1, hi + 1):
                if same(p[q][0], pivot):
                    p[end], p[q] = p[q], p[end]
                    end += 1
            if k < end:
                break
            lo = end
    return [j for _, j in p]


def prepared(kth, n):
    return sorted({k + n if k < 0 else k for k in kth})


@pytest.mark.parametrize(
    "x, kth, part, argpart",
    [
        ([3.0, 1.0, 2.0], [1], [1.0, 2.0, 3.0], [1.0, 2.0, 0.0]),
        ([2.0, 2.0, 1.0, 1.0], [1], [1.0, 1.0, 2.0, 2.0], [3.0, 2.0, 1.0, 0.0]),
        ([5.0, 4.0, 3.0, 2.0, 1.0], [0], None, [4.0, 3.0, 2.0, 1.0, 0.0]),
        ([1.0, NAN, 0.0], [0], None, [1.0, 2.0, 0.0]),
        ([4.0, 9.0, 1.0], [], [4.0, 9.0, 1.0], [0.0, 1.0, 2.0]),
        ([7.0], [0], [7.0], [0.0]),
    ],
)
def test_partition_and_argpartition_small_cases(x, kth, part, argpart):
    if part is not None:
        assert tn.partition(tn.array(x), kth).tolist() == part
    assert tn.argpartition(tn.array(x), kth).tolist() == argpart


def test_partition_regroups_around_the_order_statistic():
    r = tn.partition(tn.array([5.0, 4.0, 3.0, 2.0, 1.0]), [2]).tolist()
    assert r[2] == 3.0 and sorted(r[:2]) == [1.0, 2.0] and sorted(r[3:]) == [4.0, 5.0]


def check_partitioned(lane_in, lane_out, ks):
    """Every kth position holds its order statistic, with nothing greater
    before it and nothing smaller after it (NaN after every number)."""
    assert sorted(map(bits, lane_in)) == sorted(map(bits, lane_out))
    full = sorted(lane_in, key=nan_last)
    for k in ks:
        assert nan_last(lane_out[k]) == nan_last(full[k])
        assert all(nan_last(x) <= nan_last(lane_out[k]) for x in lane_out[:k])
        assert all(nan_last(x) >= nan_last(lane_out[k]) for x in lane_out[k + 1:])


@pytest.mark.parametrize("shape", [(40,), (6, 9), (5, 4, 7)])
@pytest.mark.parametrize("kth", [[0], [-1], [2, 2, -3], [1, 3, 0, -2]])
def test_every_axis_against_the_definitions(shape, kth):
    rng = random.Random(len(shape) * 100 + len(kth))
    x = [rng.choice([NAN, 0.0, -0.0]) if rng.random() < 0.2 else float(rng.randint(-4, 4)) for _ in range(math.prod(shape))]
    a = tn.array(reshape(x, shape))
    for axis in range(len(shape)):
        n = shape[axis]
        ks = prepared(kth, n)
        part = flat(tn.partition(a, kth, axis).tolist())
        argp = flat(tn.argpartition(a, kth, axis - len(shape)).tolist())
        for lane in lanes(shape, axis):
            vals = [x[p] for p in lane]
            check_partitioned(vals, [part[p] for p in lane], ks)
            assert [argp[p] for p in lane] == [float(j) for j in argpartition_reference(vals, ks)]


def test_distinct_values_follow_the_plain_quickselect_exactly():
    rng = random.Random(3)
    x = rng.sample(range(1000), 300)
    for ks in ([0], [150], [299], [10, 200, 250]):
        assert tn.argpartition(tn.array([float(v) for v in x]), ks).tolist() == [
            float(j) for j in argpartition_reference(x, ks)
        ]


def test_a_million_equal_values_select_in_linear_time():
    a = tn.full(1_000_000, 1.0)
    positions = tn.argpartition(a, [500_000, 999_999]).tolist()
    assert sorted(positions) == [float(p) for p in range(1_000_000)]
    small = [1.0] * 1001
    assert tn.argpartition(tn.array(small), [500, 1000]).tolist() == [
        float(p) for p in argpartition_reference(small, [500, 1000])
    ]
    assert tn.partition(a, [500_000]).tolist() == [1.0] * 1_000_000


def test_kth_normalisation_and_bounds():
    a = tn.array([5.0, 1.0, 4.0, 2.0, 3.0])
    assert tn.partition(a, [-1]).tolist()[4] == 5.0
    assert tn.argpartition(a, (2, 2, -3)).tolist() == tn.argpartition(a, [2]).tolist()
    for fn in (tn.partition, tn.argpartition):
        for bad in ([5], [-6], [0, 7]):
            e = raised(lambda: fn(a, bad))
            assert type(e) is ValueError and str(e) == "kth out of bounds"
        # The check is made even when there are no lanes.
        e = raised(lambda: fn(tn.zeros((0, 5)), [5]))
        assert str(e) == "kth out of bounds"
        assert fn(tn.zeros((0, 5)), [4]).shape == (0, 5)
        assert str(raised(lambda: fn(tn.zeros(0), [0]))) == "kth out of bounds"
        assert fn(tn.zeros(0), []).shape == (0,)


def test_zero_dimensional_input():
    a = tn.array(7.5)
    assert tn.partition(a, [99], axis=5).tolist() == 7.5
    r = tn.argpartition(a, [99], axis=5)
    assert r.shape == () and r.tolist() == 0.0


def test_partition_complex_input_works_on_real_parts():
    r = tn.partition(tn.array([3 + 1j, 1 + 9j, 2 - 1j]), [1])
    assert r.dtype == "float64" and r.tolist() == [1.0, 2.0, 3.0]


@pytest.mark.parametrize("fn", [tn.partition, tn.argpartition])
def test_partition_argument_errors(fn):
    a = tn.zeros(3)
    e = raised(lambda: fn(a, "1"))
    assert type(e) is TypeError and str(e) == "Can't extract `str` to `Vec`" and notes(e) == ["while processing 'kth'"]
    e = raised(lambda: fn(a, 1))
    assert type(e) is TypeError and str(e) == "'int' object is not an instance of 'Sequence'"
    assert notes(e) == ["while processing 'kth'"]
    e = raised(lambda: fn(a, [1.5]))
    assert type(e) is TypeError and notes(e) == ["while processing 'kth'"]
    e = raised(lambda: fn(a, [0], None))
    assert type(e) is TypeError and notes(e) == ["while processing 'axis'"]
    e = raised(lambda: fn(a, [0], 1))
    assert type(e) is ValueError and str(e) == "Axis out of bounds"
    e = raised(lambda: fn(a, [0], -2))
    assert type(e) is ValueError and str(e) == "Axis out of bounds"
    e = while_exclusively_borrowed(a, lambda: fn(a, [0]))["exc"]
    assert str(e) == "Already mutably borrowed" and notes(e) == ["while processing 'a'"]


# ---- lexsort ------------------------------------------------------------------------------------

@pytest.mark.parametrize(
    "keys, expected",
    [
        ([], []),
        ([[3.0, 1.0, 2.0]], [1.0, 2.0, 0.0]),
        ([[5.0, 5.0, 5.0]], [0.0, 1.0, 2.0]),
        ([[3.0, 2.0, 1.0], [1.0, 1.0, 0.0]], [2.0, 1.0, 0.0]),
        ([[1.0, 2.0, 1.0], [0.0, 0.0, 0.0]], [0.0, 2.0, 1.0]),
        ([[-0.0, 0.0]], [0.0, 1.0]),
        ([[4.0], [1.0, 2.0, 3.0]], [0.0]),
        ([[2.0, 1.0], [0.0, 0.0, -5.0]], [1.0, 0.0]),  # a longer key is read below n only
    ],
)
def test_lexsort_cases(keys, expected):
    r = tn.lexsort([tn.array(k) for k in keys])
    assert r.shape == (len(expected),) and r.tolist() == expected


def test_lexsort_against_a_stable_reference():
    rng = random.Random(11)
    n = 2000
    keys = [[float(rng.randint(0, 3)) for _ in range(n)] for _ in range(3)]
    keys[0] = [rng.choice([0.0, -0.0, 1.0]) for _ in range(n)]
    want = sorted(range(n), key=lambda p: tuple(k[p] for k in reversed(keys)))
    assert tn.lexsort(tuple(tn.array(k) for k in keys)).tolist() == [float(p) for p in want]


def test_lexsort_with_nan_returns_a_permutation():
    rng = random.Random(12)
    keys = [[rng.choice([NAN, 1.0, 2.0]) for _ in range(500)] for _ in range(2)]
    r = tn.lexsort([tn.array(k) for k in keys]).tolist()
    assert sorted(r) == [float(p) for p in range(500)]
    assert tn.lexsort([tn.array(keys[0])]).tolist() == [float(p) for p in stable_order(keys[0])]


@pytest.mark.parametrize(
    "keys, exc, text",
    [
        ("ab", TypeError, "Can't extract `str` to `Vec`"),
        (3, TypeError, "'int' object is not an instance of 'Sequence'"),
        ([tn.zeros(2), [1.0, 2.0]], TypeError, "'list' object is not an instance of 'ndarray'"),
    ],
)
def test_lexsort_argument_errors(keys, exc, text):
    e = raised(lambda: tn.lexsort(keys))
    assert type(e) is exc and str(e) == text and notes(e) == ["while processing 'keys'"]


@pytest.mark.parametrize(
    "keys, text",
    [
        ([tn.zeros((2, 2))], "lexsort keys must be 1-D arrays"),
        ([tn.zeros(1), tn.zeros((1, 1))], "lexsort keys must be 1-D arrays"),
        ([tn.zeros(3), tn.zeros(2)], "lexsort keys must not be shorter than the first key"),
        ([tn.zeros(1), tn.zeros(0)], "lexsort keys must not be shorter than the first key"),
        ([tn.array(1.0)], "lexsort keys must be 1-D arrays"),
    ],
)
def test_lexsort_refuses_keys_it_cannot_read(keys, text):
    e = raised(lambda: tn.lexsort(keys))
    assert type(e) is ValueError and str(e) == text


def test_lexsort_borrowed_key():
    a = tn.zeros(2)
    e = while_exclusively_borrowed(a, lambda: tn.lexsort([tn.zeros(2), a]))["exc"]
    assert type(e) is RuntimeError and str(e) == "Already mutably borrowed" and notes(e) == ["while processing 'keys'"]


# ---- sort_complex -------------------------------------------------------------------------------

def complex_reference(lane):
    def key(z):
        bad = math.isnan(z.real) or math.isnan(z.imag)
        return (bad, 0.0 if bad else z.real, 0.0 if bad else z.imag)
    return sorted(lane, key=key)


def test_sort_complex_cases():
    r = tn.sort_complex(tn.array([3.0, 1.0, 2.0]))
    assert r.dtype == "complex128" and r.tolist() == [1 + 0j, 2 + 0j, 3 + 0j]
    assert tn.sort_complex(tn.array([1 + 2j, 1 + 1j, 0 + 5j])).tolist() == [5j, 1 + 1j, 1 + 2j]
    z = tn.sort_complex(tn.array([complex(0.0, 1.0), complex(-0.0, 1.0), complex(-1.0, 0.0)]))
    assert [math.copysign(1, v.real) for v in z.tolist()] == [-1.0, 1.0, -1.0]
    m = tn.array([[3 + 1j, 1 + 0j], [1 + 2j, 0 + 0j]])
    assert tn.sort_complex(m).tolist() == [[1 + 0j, 3 + 1j], [0j, 1 + 2j]]
    assert tn.sort_complex(m, 0).tolist() == [[1 + 2j, 0j], [3 + 1j, 1 + 0j]]
    assert tn.sort_complex(m, axis=-2).tolist() == [[1 + 2j, 0j], [3 + 1j, 1 + 0j]]


def test_sort_complex_random_lanes_against_a_stable_reference():
    rng = random.Random(4)
    shape = (3, 50, 4)
    vals = [complex(rng.choice([NAN, 1.0, 2.0, 0.0]) if rng.random() < 0.3 else float(rng.randint(0, 3)),
                    rng.choice([NAN, -0.0, 1.0]) if rng.random() < 0.2 else float(rng.randint(0, 2)))
            for _ in range(math.prod(shape))]
    a = tn.array(reshape(vals, shape))
    for axis in range(3):
        got = flat(tn.sort_complex(a, axis).tolist())
        for lane in lanes(shape, axis):
            want = complex_reference([vals[p] for p in lane])
            assert same_bits([got[p].real for p in lane], [z.real for z in want])
            assert same_bits([got[p].imag for p in lane], [z.imag for z in want])


def test_sort_complex_zero_dimensional_and_empty():
    r = tn.sort_complex(tn.array(2.0), 17)
    assert r.dtype == "float64" and r.tolist() == 2.0
    assert tn.sort_complex(tn.array(2 + 1j)).tolist() == 2 + 1j
    e = tn.sort_complex(tn.zeros((2, 0)))
    assert e.shape == (2, 0) and e.dtype == "complex128"
    # No lanes, but a lane axis longer than any buffer could hold.
    for axis in (0, 1):
        e = tn.sort_complex(tn.zeros((2**62, 0)), axis)
        assert e.shape == (2**62, 0) and e.dtype == "complex128"


def test_sort_complex_errors():
    e = raised(lambda: tn.sort_complex(tn.zeros(2), None))
    assert type(e) is TypeError and notes(e) == ["while processing 'axis'"]
    e = raised(lambda: tn.sort_complex(tn.zeros(2), 1))
    assert type(e) is ValueError and str(e) == "Axis out of bounds"
    e = raised(lambda: tn.sort_complex((1.0,)))
    assert type(e) is TypeError and notes(e) == ["while processing 'a'"]
    assert tn.sort_complex.__text_signature__ == "(a, axis=...)"


# ---- searchsorted and searchsorted_axis ---------------------------------------------------------

@pytest.mark.parametrize(
    "data, v, side, expected",
    [
        ([1.0, 2.0, 2.0, 3.0], 2.0, "left", 1),
        ([1.0, 2.0, 2.0, 3.0], 2.0, "right", 3),
        ([1.0, 2.0, 2.0, 3.0], 0.5, "left", 0),
        ([1.0, 2.0, 2.0, 3.0], 4.0, "right", 4),
        ([1.0, 2.0, 2.0, 3.0], NAN, "left", 0),
        ([1.0, 2.0, 2.0, 3.0], NAN, "right", 0),
        ([], 1.0, "left", 0),
        ([[1.0, 2.0], [3.0, 4.0]], 3.5, "left", 3),
        ([-0.0, 0.0, 1.0], 0.0, "left", 0),
        ([-INF, 0.0, INF], INF, "right", 3),
        (5.0, 5.0, "right", 1),
    ],
)
def test_searchsorted_cases(data, v, side, expected):
    a = tn.array(data) if data != [] else tn.zeros(0)
    got = tn.searchsorted(a, v, side)
    assert type(got) is int and got == expected


def test_searchsorted_against_bisect_on_every_layout():
    import bisect
    rng = random.Random(8)
    data = sorted(float(rng.randint(0, 40)) for _ in range(300))
    contiguous = tn.array(data)
    rows = tn.array([data[:150], data[150:]])
    column_major = tn.array([[data[i], data[150 + i]] for i in range(150)]).T  # flattens to data
    assert flat(column_major.tolist()) == data
    for v in [rng.uniform(-2, 42) for _ in range(40)] + [float(rng.randint(0, 40)) for _ in range(40)]:
        for a in (contiguous, rows, column_major):
            assert tn.searchsorted(a, v) == bisect.bisect_left(data, v)
            assert tn.searchsorted(a, v, side="right") == bisect.bisect_right(data, v)


def test_searchsorted_errors():
    a = tn.array([1.0, 2.0])
    for side in ("Left", "", "middle"):
        e = raised(lambda: tn.searchsorted(a, 1.0, side))
        assert type(e) is ValueError and str(e) == "side must be 'left' or 'right'"
    e = raised(lambda: tn.searchsorted(a, 1.0, None))
    assert type(e) is TypeError and notes(e) == ["while processing 'side'"]
    e = raised(lambda: tn.searchsorted(a, tn.array(1.0)))
    assert type(e) is TypeError and notes(e) == ["while processing 'v'"]
    e = raised(lambda: tn.searchsorted([1.0], 1.0))
    assert type(e) is TypeError and notes(e) == ["while processing 'a'"]
    assert tn.searchsorted(a, True, "right") == 1


def scan_reference(lane, q, right):
    for l, e in enumerate(lane):
        if (e > q) if right else (e >= q):
            return l
    return len(lane)


@pytest.mark.parametrize(
    "data, v, kwargs, expected",
    [
        ([1.0, 2.0, 3.0], 2.0, {}, 1.0),
        ([1.0, 2.0, 3.0], 2.0, {"side": "right"}, 2.0),
        ([[1.0, 3.0], [2.0, 4.0]], 2.5, {"axis": None}, [1.0, 1.0]),
        ([[1.0, 3.0], [2.0, 4.0]], 2.5, {"axis": 0}, [2.0, 0.0]),
        ([[1.0, 3.0], [2.0, 4.0]], 2.5, {"axis": -2}, [2.0, 0.0]),
        ([1.0, 2.0, 3.0], NAN, {}, 3.0),
        ([NAN, 1.0], 0.5, {}, 1.0),
        ([1.0, 2.0, 3.0], 2.0, {"axis": -1}, 1.0),
    ],
)
def test_searchsorted_axis_scalar_queries(data, v, kwargs, expected):
    r = tn.searchsorted_axis(tn.array(data), v, **kwargs)
    assert r.tolist() == expected


def test_searchsorted_axis_array_queries_sit_at_their_logical_positions():
    rng = random.Random(2)
    shape = (3, 5, 4)
    x = [float(rng.randint(0, 6)) for _ in range(math.prod(shape))]
    a = tn.array(reshape(x, shape))
    queries = [0.5, 3.0, 6.0]
    for axis in range(3):
        for right in (False, True):
            got = tn.searchsorted_axis(a, tn.array(queries), "right" if right else "left", axis)
            out_shape = list(shape)
            out_shape[axis] = len(queries)
            assert got.shape == tuple(out_shape)
            g = flat(got.tolist())
            for lane, out_lane in zip(lanes(shape, axis), lanes(tuple(out_shape), axis)):
                vals = [x[p] for p in lane]
                assert [g[p] for p in out_lane] == [float(scan_reference(vals, q, right)) for q in queries]


def test_searchsorted_axis_shapes():
    a = tn.array([1.0, 2.0, 3.0])
    assert tn.searchsorted_axis(a, tn.array([0.0, 2.0, 9.0])).tolist() == [0.0, 1.0, 3.0]
    assert tn.searchsorted_axis(a, tn.array(2.0)).shape == (1,)
    assert tn.searchsorted_axis(a, 2.0).shape == ()
    assert tn.searchsorted_axis(tn.zeros((2, 0)), 1.0).tolist() == [0.0, 0.0]
    assert tn.searchsorted_axis(tn.zeros((2, 0)), tn.array([1.0, 2.0])).tolist() == [[0.0, 0.0], [0.0, 0.0]]
    assert tn.searchsorted_axis(tn.zeros((0, 3)), 1.0, axis=0).tolist() == [0.0, 0.0, 0.0]


def test_searchsorted_axis_errors():
    for axis in (None, 0, -1):
        e = raised(lambda: tn.searchsorted_axis(tn.array(1.0), 1.0, axis=axis))
        assert type(e) is ValueError and str(e) == "axis out of bounds"
    e = raised(lambda: tn.searchsorted_axis(tn.zeros(3), 1.0, axis=1))
    assert str(e) == "axis out of bounds"
    e = raised(lambda: tn.searchsorted_axis(tn.zeros(3), 1.0, "up"))
    assert type(e) is ValueError and str(e) == "side must be 'left' or 'right'"
    e = raised(lambda: tn.searchsorted_axis(tn.zeros(3), [1.0]))
    assert type(e) is TypeError and str(e) == "'list' object is not an instance of 'ndarray'" and notes(e) == []
    e = raised(lambda: tn.searchsorted_axis(tn.zeros(3), 1.0, axis="0"))
    assert type(e) is TypeError and notes(e) == ["while processing 'axis'"]
    v = tn.zeros(2)
    e = while_exclusively_borrowed(v, lambda: tn.searchsorted_axis(tn.zeros(3), v))["exc"]
    assert type(e) is RuntimeError and str(e) == "Already mutably borrowed" and notes(e) == []


@pytest.mark.parametrize("n", [17, 20, 33, 64, 100, 257, 1000])
def test_infinities_and_extreme_values_survive_every_length(n):
    rng = random.Random(n)
    pool = [INF, -INF, 1.7976931348623157e308, -1.7976931348623157e308, 5e-324, -5e-324]
    for with_infinities in (True, False):
        x = [rng.choice(pool[0 if with_infinities else 2:]) if rng.random() < 0.3 else float(rng.randint(-9, 9))
             for _ in range(n)]
        assert tn.sort(tn.array(x)).tolist() == sorted(x)
        assert tn.sort(tn.array([x, x[::-1]])).tolist() == [sorted(x), sorted(x)]
