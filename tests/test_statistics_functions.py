"""Statistics functions beyond the plain reductions: median, percentile and
average, histograms and counts, covariance and correlation, differences and
integrals, and value cleaning."""
import math
import random

import pytest

import tessary_native as tn
from helpers import notes, raised, run_python, same

NAN = float("nan")
INF = float("inf")
BIG = 1.7976931348623157e308
NOTE = "while processing '{}'"


def error(call, exc_type, text):
    exc = raised(call)
    assert type(exc) is exc_type and str(exc) == text


SIGNATURES = [
    ("median", "(x, axis=None)"),
    ("percentile", "(x, q, axis=None, keepdims=False)"),
    ("average", "(a, axis=None, weights=None, returned=False)"),
    ("histogram", "(a, bins=10, range=None)"),
    ("histogram2d_rs", "(x, y, bins=10)"),
    ("bincount", "(x, minlength=0)"),
    ("bincount_weighted", "(x, weights, minlength=0)"),
    ("digitize", "(x, bins)"),
    ("cov", "(a, rowvar=True)"),
    ("corrcoef_rs", "(a)"),
    ("gradient", "(f)"),
    ("diff", "(a, n=1, axis=...)"),
    ("ediff1d", "(ary, to_end=None, to_begin=None)"),
    ("trapz", "(y, dx=1.0)"),
    ("nan_to_num", "(x, nan=0.0, posinf=None, neginf=None)"),
    ("trim_zeros", '(filt, trim="fb")'),
]


@pytest.mark.parametrize("name,sig", SIGNATURES, ids=[s[0] for s in SIGNATURES])
def test_signature_and_empty_description(name, sig):
    f = getattr(tn, name)
    assert f.__text_signature__ == sig and f.__doc__ in (None, "")


# ---- median and percentile --------------------------------------------------------------------

def stable_sorted(values):
    """Ascending, NaN last, equal values in input order."""
    return sorted(values, key=lambda v: (math.isnan(v), 0.0 if math.isnan(v) else v))


def ref_median(values):
    s, n = stable_sorted(values), len(values)
    return s[n // 2] if n % 2 else (s[n // 2 - 1] + s[n // 2]) * 0.5


def ref_percentile(values, q):
    s, n = stable_sorted(values), len(values)
    pos = (n - 1) * (q / 100)
    lo, hi = math.floor(pos), math.ceil(pos)
    if lo == hi or hi >= n:
        return s[min(lo, n - 1)]
    f = pos - lo
    return f * s[hi] + (1 - f) * s[lo]


@pytest.mark.parametrize("call,want", [
    (lambda: tn.median(tn.array([3.0, 1.0, 2.0])), 2.0),
    (lambda: tn.median(tn.array([4.0, 1.0, 3.0, 2.0])), 2.5),
    (lambda: tn.median(tn.array(7.0)), 7.0),
    (lambda: tn.median(tn.array([[1.0, 5.0, 3.0], [4.0, 2.0, 6.0]]), axis=0), [2.5, 3.5, 4.5]),
    (lambda: tn.median(tn.array([[1.0, 5.0, 3.0], [4.0, 2.0, 6.0]]), axis=1), [3.0, 4.0]),
    (lambda: tn.median(tn.array([[1.0, 5.0, 3.0], [4.0, 2.0, 6.0]]), axis=-1), [3.0, 4.0]),
    (lambda: tn.median(tn.array([[1.0, 5.0, 3.0], [4.0, 2.0, 6.0]]), axis=-2), [2.5, 3.5, 4.5]),
    (lambda: tn.median(tn.array([[1.0, 5.0, 3.0], [4.0, 2.0, 6.0]]).T, axis=0), [3.0, 4.0]),
    (lambda: tn.median(tn.array([0.0, -0.0, 5.0])), -0.0),
    (lambda: tn.median(tn.array([-0.0, 0.0, 5.0])), 0.0),
    (lambda: tn.median(tn.array([2.0, NAN, 1.0])), 2.0),
    (lambda: tn.median(tn.array([NAN, NAN, 1.0])), NAN),
    (lambda: tn.median(tn.zeros((0, 3)), axis=1), []),
    (lambda: tn.percentile(tn.array([1.0, 2.0, 3.0, 4.0]), 50), 2.5),
    (lambda: tn.percentile(tn.array([1.0, 2.0, 3.0, 4.0]), 0), 1.0),
    (lambda: tn.percentile(tn.array([1.0, 2.0, 3.0, 4.0]), 100), 4.0),
    (lambda: tn.percentile(tn.array([10.0, 20.0, 30.0]), 25), 15.0),
    (lambda: tn.percentile(tn.array([[1.0, 5.0, 3.0], [4.0, 2.0, 6.0]]), 50, axis=1), [3.0, 4.0]),
    (lambda: tn.percentile(tn.array([1 + 9j, 3 - 9j]), 50), 2.0),
], ids=lambda v: "" if callable(v) else None)
def test_order_statistics(call, want):
    r = call()
    assert not r.is_complex and same(r.tolist(), want)


@pytest.mark.parametrize("n", [1, 2, 3, 10, 101, 1000])
def test_selection_gives_the_stable_sort_values(n):
    rng = random.Random(n)
    values = [rng.choice([0.0, -0.0, NAN, rng.uniform(-5, 5), float(rng.randint(-3, 3))]) for _ in range(n)]
    assert same(tn.median(tn.array(values)).tolist(), ref_median(values))
    for q in (0, 12.5, 33.3, 50, 99.9, 100):
        assert same(tn.percentile(tn.array(values), q).tolist(), ref_percentile(values, q))


def test_percentile_shapes():
    x = tn.array([[1.0, 5.0, 3.0], [4.0, 2.0, 6.0]])
    assert tn.percentile(x, 50, keepdims=True).shape == ()
    assert tn.percentile(x, 50, axis=0, keepdims=True).shape == (1, 3)
    assert tn.percentile(x, 50, axis=1, keepdims=True).shape == (2, 1)
    assert tn.percentile(x, 50, axis=-1, keepdims=True).shape == (2, 1)


@pytest.mark.parametrize("call,exc_type,text", [
    (lambda: tn.percentile(tn.array([1.0]), 100.5), ValueError, "Percentile must be between 0 and 100"),
    (lambda: tn.percentile(tn.array([1.0]), -1), ValueError, "Percentile must be between 0 and 100"),
    (lambda: tn.percentile(tn.array([1.0]), NAN), ValueError, "Percentile must be between 0 and 100"),
    (lambda: tn.percentile(tn.array([]), 101), ValueError, "Percentile must be between 0 and 100"),
    (lambda: tn.median(tn.array([])), ValueError, "Cannot compute median of empty array"),
    (lambda: tn.percentile(tn.zeros((2, 0)), 5), ValueError, "Cannot compute percentile of empty array"),
    (lambda: tn.median(tn.zeros((0, 3)), axis=0), ValueError, "Cannot compute median of empty array"),
    (lambda: tn.median(tn.zeros((2, 3)), axis=2), ValueError, "axis out of bounds"),
    (lambda: tn.median(tn.zeros((2, 3)), axis=-3), ValueError, "axis out of bounds"),
    (lambda: tn.median(tn.zeros(3), axis=0), ValueError, "an axis is only supported for 2-D arrays"),
    (lambda: tn.percentile(tn.zeros((2, 2, 2)), 5, axis=0), ValueError, "an axis is only supported for 2-D arrays"),
])
def test_order_statistic_errors(call, exc_type, text):
    error(call, exc_type, text)


def test_percentile_refuses_arrays_and_sequences_for_q():
    for q in (tn.array(5.0), [5.0]):
        exc = raised(lambda: tn.percentile(tn.array([1.0]), q))
        assert type(exc) is TypeError and notes(exc) == [NOTE.format("q")]


# ---- average ----------------------------------------------------------------------------------

A = [[1.0, 2.0], [3.0, 5.0]]


@pytest.mark.parametrize("call,want", [
    (lambda: tn.average(tn.array([1.0, 2.0, 3.0, 4.0])), 2.5),
    (lambda: tn.average(tn.array([1.0, 2.0, 3.0]), weights=tn.array([3.0, 0.0, 1.0])), 1.5),
    (lambda: tn.average(tn.array([1.0, 2.0, 3.0]), weights=tn.array([3.0, 0.0, 1.0]), returned=True), [1.5, 4.0]),
    (lambda: tn.average(tn.array([1.0, 2.0, 3.0, 4.0]), returned=True), [2.5, 4.0]),
    (lambda: tn.average(tn.array([1.0, 2.0, 3.0]), weights=tn.array([[1.0], [1.0], [1.0]])), 2.0),
    (lambda: tn.average(tn.array([])), NAN),
    (lambda: tn.average(tn.array([-0.0, -0.0])), -0.0),
    (lambda: tn.average(tn.array(A), axis=1), [1.5, 4.0]),
    (lambda: tn.average(tn.array(A), axis=-1), [1.5, 4.0]),
    (lambda: tn.average(tn.array(A), axis=1, returned=True), [[1.5, 2.0], [4.0, 2.0]]),
    (lambda: tn.average(tn.array(A), axis=0, weights=tn.array([1.0, 3.0])), [2.5, 4.25]),
    (lambda: tn.average(tn.array([1.0, 3.0]), axis=0), 2.0),
    (lambda: tn.average(tn.array([1.0, 3.0]), axis=0, returned=True), [2.0, 2.0]),
    (lambda: tn.average(tn.zeros((0, 3)), axis=1, weights=tn.array([1.0])), []),
    (lambda: tn.average(tn.zeros((3, 0)), axis=1), [NAN] * 3),
    (lambda: tn.average(tn.array([1.0, NAN]), weights=tn.array([1.0, NAN])), NAN),
])
def test_average(call, want):
    assert same(call().tolist(), want)


def test_average_shapes():
    assert tn.average(tn.array([1.0, 3.0]), axis=0).shape == ()
    assert tn.average(tn.array([1.0, 3.0]), axis=0, returned=True).shape == (2,)
    assert tn.average(tn.zeros((2, 3, 4)), axis=1, returned=True).shape == (2, 4, 2)


@pytest.mark.parametrize("call,text", [
    (lambda: tn.average(tn.array([1.0, 2.0]), weights=tn.array([1.0, -1.0])), "sum of weights must not be zero"),
    (lambda: tn.average(tn.array([1.0, 2.0, 3.0]), weights=tn.array([1.0, 2.0])),
     "weights must have the same length as data"),
    (lambda: tn.average(tn.array([]), weights=tn.array([])), "sum of weights must not be zero"),
    (lambda: tn.average(tn.array(A), axis=0, weights=tn.array([1.0, 2.0, 3.0])),
     "weights must have the same length as the axis dimension"),
    (lambda: tn.average(tn.zeros((3, 0)), axis=1, weights=tn.array([])), "sum of weights must not be zero"),
    (lambda: tn.average(tn.array(A), axis=1, weights=tn.array([1.0, -1.0])), "sum of weights must not be zero"),
    (lambda: tn.average(tn.array(A), axis=2), "axis out of bounds"),
    (lambda: tn.average(tn.array(1.0), axis=0), "axis out of bounds"),
])
def test_average_errors(call, text):
    error(call, ValueError, text)


def test_average_weights_must_be_an_array():
    exc = raised(lambda: tn.average(tn.array([1.0]), weights=[1.0]))
    assert type(exc) is TypeError and notes(exc) == [NOTE.format("weights")]


# ---- histograms ---------------------------------------------------------------------------------

def hist(a, **kw):
    counts, edges = tn.histogram(tn.array(a), **kw)
    assert type(counts) is tn.ndarray and type(edges) is tn.ndarray
    return counts.tolist(), edges.tolist()


@pytest.mark.parametrize("a,kw,counts,edges", [
    ([1.0, 2.0, 3.0, 4.0], {"bins": 3}, [1.0, 1.0, 2.0], [1.0, 2.0, 3.0, 4.0]),
    ([3.0, 3.0, NAN], {}, [3.0], [3.0, 3.0]),
    ([1.0, NAN, 2.0], {"bins": 2}, [2.0, 1.0], [1.0, 1.5, 2.0]),
    ([-1.0, 0.0, 10.0, 11.0, 5.0], {"bins": 5, "range": (0, 10)}, [1.0, 0.0, 1.0, 0.0, 1.0],
     [0.0, 2.0, 4.0, 6.0, 8.0, 10.0]),
    # A zero-width range counts only what lies inside it (and NaN).
    ([1.0, 2.0, 3.0], {"range": (5, 5)}, [0.0], [5.0, 5.0]),
    ([1.0, 5.0, NAN], {"range": (5.0, 5.0)}, [2.0], [5.0, 5.0]),
    ([-0.0, 0.0], {"bins": 4}, [2.0], [-0.0, -0.0]),
    ([NAN, NAN], {"bins": 1}, [2.0], [NAN, NAN]),
    ([1.0, 2.0], {"bins": 2, "range": (3, 1)}, [0.0, 0.0], [3.0, 2.0, 1.0]),
    ([[4.0, 1.0], [2.0, 3.0]], {"bins": 3}, [1.0, 1.0, 2.0], [1.0, 2.0, 3.0, 4.0]),
])
def test_histogram(a, kw, counts, edges):
    got_counts, got_edges = hist(a, **kw)
    assert same(got_counts, counts) and same(got_edges, edges)


def test_histogram_edges_are_computed_from_the_width():
    counts, edges = hist([0.0, 1.0], bins=3)
    w = 1.0 / 3
    assert edges == [0 * w + 0.0, 1 * w + 0.0, 2 * w + 0.0, 3 * w + 0.0] and counts == [1.0, 0.0, 1.0]


@pytest.mark.parametrize("call,exc_type,text", [
    (lambda: tn.histogram(tn.array([]), range=[0, 1]), ValueError, "Empty array"),
    (lambda: tn.histogram(tn.array([1.0]), range=[0, 10]), TypeError, "Range must be a tuple"),
    (lambda: tn.histogram(tn.array([1.0]), range=(0, 1, 2)), ValueError, "Range must have exactly 2 elements"),
    (lambda: tn.histogram(tn.array([1.0]), bins=0), ValueError, "bins must be at least 1"),
    (lambda: tn.histogram2d_rs(tn.array([1.0]), tn.array([1.0]), bins=0), ValueError, "bins must be at least 1"),
])
def test_histogram_errors(call, exc_type, text):
    error(call, exc_type, text)


def test_histogram_sizes_are_checked_before_allocation():
    for call in (lambda: tn.histogram(tn.array([1.0, 2.0]), bins=2 ** 64 - 1),
                 lambda: tn.histogram(tn.array([1.0, 2.0]), bins=2 ** 62),
                 lambda: tn.histogram2d_rs(tn.array([1.0]), tn.array([2.0]), bins=2 ** 32)):
        assert type(raised(call)) is MemoryError


def test_histogram_range_item_errors_pass_through():
    exc = raised(lambda: tn.histogram(tn.array([1.0]), range=("a", 1)))
    assert type(exc) is TypeError and notes(exc) == []


def test_histogram2d():
    counts, (ex, ey) = tn.histogram2d_rs(tn.array([0.0, 1.0, 2.0, 3.0]), tn.array([0.0, 0.0, 0.0, 3.0]), bins=2)
    assert counts.tolist() == [[2.0, 0.0], [1.0, 1.0]] and ex == [0.0, 1.5, 3.0] and ey == [0.0, 1.5, 3.0]
    counts, _ = tn.histogram2d_rs(tn.array([0.0, 1.0, 2.0, 3.0]), tn.array([5.0] * 4), bins=2)
    assert counts.tolist() == [[2.0, 0.0], [2.0, 0.0]]
    # Bounds come from every element; only the first min(len) are paired.
    counts, (ex, ey) = tn.histogram2d_rs(tn.array([0.0, 4.0, 8.0]), tn.array([0.0, 1.0]), bins=2)
    assert counts.tolist() == [[1.0, 0.0], [0.0, 1.0]] and ex == [0.0, 4.0, 8.0]
    # NaN takes no part in the bounds and lands in cell 0.
    counts, (ex, ey) = tn.histogram2d_rs(tn.array([0.0, NAN, 2.0]), tn.array([NAN, 1.0, 3.0]), bins=2)
    assert counts.tolist() == [[2.0, 0.0], [0.0, 1.0]] and ex == [0.0, 1.0, 2.0] and ey == [1.0, 2.0, 3.0]
    counts, (ex, ey) = tn.histogram2d_rs(tn.array([]), tn.array([]), bins=1)
    # Bounds +inf and -inf: the edges are formed by the formula all the same.
    assert counts.tolist() == [[0.0]] and same(ex, [NAN, NAN]) and same(ey, [NAN, NAN])


@pytest.mark.parametrize("x,kw,want", [
    ([0.0, 1.0, 1.0, 3.0], {}, [1.0, 2.0, 0.0, 1.0]),
    ([0.0, 1.0, 1.0, 3.0], {"minlength": 6}, [1.0, 2.0, 0.0, 1.0, 0.0, 0.0]),
    ([-1.0, 2.0], {}, [0.0, 0.0, 1.0]),
    ([2.9], {}, [0.0, 0.0, 1.0]),
    ([NAN], {}, [1.0]),
    ([-0.5], {}, [1.0]),
    ([], {"minlength": 3}, [0.0, 0.0, 0.0]),
    ([], {}, []),
    ([-INF, 1.0], {}, [0.0, 1.0]),
    ([-3.0], {}, []),
    ([-3.0, NAN], {}, [1.0]),
    ([-INF], {"minlength": 2}, [0.0, 0.0]),
])
def test_bincount(x, kw, want):
    assert tn.bincount(tn.array(x), **kw).tolist() == want


@pytest.mark.parametrize("x,w,kw,want", [
    ([0.0, 1.0, 1.0], [0.5, 1.0, 2.0], {}, [0.5, 3.0]),
    ([-1.0, 2.0], [1.0, 1.0], {}, [1.0, 0.0, 1.0]),
    ([], [], {}, [0.0]),
    ([], [], {"minlength": 3}, [0.0, 0.0, 0.0]),
    ([NAN, 1.0], [2.0, 3.0, 99.0], {}, [2.0, 3.0]),
    ([-3.0, -INF], [2.0, 3.0], {}, [5.0]),
])
def test_bincount_weighted(x, w, kw, want):
    assert tn.bincount_weighted(tn.array(x), tn.array(w), **kw).tolist() == want


@pytest.mark.parametrize("call,exc_type", [
    (lambda: tn.bincount(tn.array([2.0 ** 63])), ValueError),
    (lambda: tn.bincount(tn.array([INF])), ValueError),
    (lambda: tn.bincount_weighted(tn.array([INF]), tn.array([1.0])), ValueError),
    (lambda: tn.bincount_weighted(tn.array([2.0 ** 64]), tn.array([1.0])), ValueError),
    (lambda: tn.bincount(tn.array([1.0]), minlength=2 ** 64 - 1), ValueError),
    (lambda: tn.bincount(tn.array([2.0 ** 62])), ValueError),
    (lambda: tn.bincount_weighted(tn.array([]), tn.array([]), minlength=2 ** 61), ValueError),
    (lambda: tn.bincount(tn.array([2.0 ** 56])), MemoryError),
    (lambda: tn.bincount_weighted(tn.array([]), tn.array([]), minlength=2 ** 56), MemoryError),
    (lambda: tn.bincount_weighted(tn.array([1.0, 2.0]), tn.array([1.0])), ValueError),
    (lambda: tn.bincount(tn.array([1.0]), minlength=-1), OverflowError),
])
def test_bincount_refusals(call, exc_type):
    assert type(raised(call)) is exc_type


def test_bincount_messages():
    error(lambda: tn.bincount(tn.array([INF])), ValueError, "bincount: value too large for a count array")
    error(lambda: tn.bincount(tn.array([]), minlength=2 ** 63), ValueError, "bincount: result length too large")
    error(lambda: tn.bincount_weighted(tn.array([1.0, 2.0]), tn.array([1.0])), ValueError,
          "weights must have at least as many elements as x")


@pytest.mark.parametrize("x,bins,want", [
    ([0.5, 1.0, 2.5, 3.0, -1.0], [1.0, 2.0, 3.0], [0.0, 1.0, 2.0, 3.0, 0.0]),
    ([0.5, 1.0, 2.5, 9.0], [3.0, 2.0, 1.0], [0.0, 1.0, 2.0, 3.0]),
    ([NAN, 1.0], [1.0, 2.0], [0.0, 1.0]),
    ([1.0, 5.0], [], [0.0, 0.0]),
    ([0.5, 1.0], [1.0], [0.0, 1.0]),
    ([[1.0, 2.0], [3.0, 4.0]], [2.5], [0.0, 0.0, 1.0, 1.0]),
    ([1.0, 5.0], [NAN, 2.0, NAN, 0.0], [1.0, 2.0]),
    ([], [1.0], []),
])
def test_digitize(x, bins, want):
    r = tn.digitize(tn.array(x), tn.array(bins))
    assert r.shape == (len(want),) and r.tolist() == want


@pytest.mark.parametrize("threads", [1, 4])
def test_digitize_on_the_pool_matches_the_serial_path(thresholds, threads):
    tn.set_num_threads(threads)
    rng = random.Random(3)
    x = tn.array([rng.uniform(-1, 11) for _ in range(40000)] + [NAN])
    bins = tn.array([float(k) for k in range(10, -1, -1)])
    parallel = tn.digitize(x, bins).tolist()
    thresholds(expensive=2 ** 40)
    serial = tn.digitize(x, bins).tolist()
    thresholds(expensive=1)
    assert serial == parallel == tn.digitize(x, bins).tolist()
    xs = x.tolist()
    assert parallel[:100] == [float(sum(1 for e in range(11) if e <= v)) for v in xs[:100]]
    assert parallel[-1] == 0.0


# ---- covariance and correlation -----------------------------------------------------------------

def ref_cov(variables):
    n = len(variables[0])
    devs = []
    for v in variables:
        s = -0.0
        for e in v:
            s = s + e
        m = s / n if n else NAN
        devs.append([e - m for e in v])
    f = 1.0 / (n - 1.0)
    out = []
    for a in devs:
        row = []
        for b in devs:
            s = 0.0
            for x, y in zip(a, b):
                s = s + x * y
            row.append(s * f)
        out.append(row)
    return out


@pytest.mark.parametrize("call,want", [
    (lambda: tn.cov(tn.array([[1.0, 2.0, 3.0], [2.0, 4.0, 6.0]])), [[1.0, 2.0], [2.0, 4.0]]),
    (lambda: tn.cov(tn.array([[1.0, 2.0], [2.0, 4.0], [3.0, 6.0]]), rowvar=False), [[1.0, 2.0], [2.0, 4.0]]),
    (lambda: tn.cov(tn.array([1.0, 2.0, 3.0, 4.0])), [[1.6666666666666665]]),
    (lambda: tn.cov(tn.array([1.0, 2.0, 3.0, 4.0]), rowvar=False), [[1.6666666666666665]]),
    (lambda: tn.cov(tn.zeros((2, 1))), [[NAN, NAN], [NAN, NAN]]),
    (lambda: tn.cov(tn.zeros((3, 0))), [[-0.0] * 3] * 3),
    (lambda: tn.corrcoef_rs(tn.array([[1.0, 2.0, 3.0], [3.0, 2.0, 1.0]])), [[1.0, -1.0], [-1.0, 1.0]]),
    (lambda: tn.corrcoef_rs(tn.array([[1.0, 2.0, 3.0], [5.0, 5.0, 5.0]])), [[1.0, 0.0], [0.0, 0.0]]),
    (lambda: tn.corrcoef_rs(tn.array([[1.0], [2.0]])), [[NAN, NAN], [NAN, NAN]]),
])
def test_covariance(call, want):
    r = call()
    assert not r.is_complex and same(r.tolist(), want)


def test_covariance_arithmetic_and_shapes():
    rng = random.Random(2)
    rows = [[rng.uniform(-9, 9) for _ in range(13)] for _ in range(4)]
    assert same(tn.cov(tn.array(rows)).tolist(), ref_cov(rows))
    assert same(tn.cov(tn.array(rows), rowvar=False).tolist(), ref_cov([list(c) for c in zip(*rows)]))
    assert same(tn.cov(tn.array(rows).T, rowvar=False).tolist(), ref_cov(rows))
    assert tn.cov(tn.zeros((0, 3))).shape == (0, 0)
    z = tn.cov(tn.array([[1 + 5j, 2j, 3]]))
    assert not z.is_complex and same(z.tolist(), ref_cov([[1.0, 0.0, 3.0]]))
    rows[0][3] = NAN
    c = tn.cov(tn.array(rows[:3])).tolist()
    assert all(math.isnan(v) for v in c[0] + [r[0] for r in c])
    assert all(not math.isnan(v) for r in c[1:] for v in r[1:])


@pytest.mark.parametrize("make", [lambda: tn.array(1.0), lambda: tn.zeros((2, 2, 2))])
def test_covariance_refuses_0d_and_3d(make):
    for f in (tn.cov, tn.corrcoef_rs):
        error(lambda: f(make()), ValueError, "cov needs a 1-D or 2-D array")


def test_covariance_rowvar_must_be_a_bool():
    exc = raised(lambda: tn.cov(tn.zeros((2, 2)), rowvar=1))
    assert type(exc) is TypeError and notes(exc) == [NOTE.format("rowvar")]


# ---- differences and integrals ------------------------------------------------------------------

@pytest.mark.parametrize("call,want", [
    (lambda: tn.gradient(tn.array([1.0, 2.0, 4.0, 7.0, 11.0])), [1.0, 1.5, 2.5, 3.5, 4.0]),
    (lambda: tn.gradient(tn.array([3.0, 7.0])), [4.0, 4.0]),
    (lambda: tn.gradient(tn.array([[1.0, 2.0], [4.0, 8.0]])), [1.0, 1.5, 3.0, 4.0]),
    (lambda: tn.gradient(tn.array([5.0])), 0.0),
    (lambda: tn.gradient(tn.array(5.0)), 0.0),
    (lambda: tn.diff(tn.array([1.0, 4.0, 9.0, 16.0])), [3.0, 5.0, 7.0]),
    (lambda: tn.diff(tn.array([1.0, 4.0, 9.0, 16.0]), n=2), [2.0, 2.0]),
    (lambda: tn.diff(tn.array([1.0, 4.0, 9.0, 16.0]), 3), [0.0]),
    (lambda: tn.diff(tn.array([1.0, 4.0, 9.0, 16.0]), n=0), [1.0, 4.0, 9.0, 16.0]),
    (lambda: tn.diff(tn.array([1.0, 4.0, 9.0, 16.0]), n=-1), [1.0, 4.0, 9.0, 16.0]),
    (lambda: tn.diff(tn.array([[1.0, 2.0, 3.0], [4.0, 6.0, 9.0]])), [[1.0, 1.0], [2.0, 3.0]]),
    (lambda: tn.diff(tn.array([[1.0, 2.0, 3.0], [4.0, 6.0, 9.0]]), axis=0), [[3.0, 4.0, 6.0]]),
    (lambda: tn.diff(tn.array([[1.0, 2.0], [4.0, 8.0], [9.0, 18.0]]), axis=0), [[3.0, 6.0], [5.0, 10.0]]),
    (lambda: tn.diff(tn.array([[1.0, 2.0], [4.0, 8.0], [9.0, 18.0]]).T, axis=1), [[3.0, 5.0], [6.0, 10.0]]),
    (lambda: tn.diff(tn.array([1 + 2j, 3j])), [-1.0]),
    (lambda: tn.ediff1d(tn.array([1.0, 2.0, 4.0, 7.0, 0.0]), to_begin=[-99], to_end=[88, 99]),
     [-99.0, 1.0, 2.0, 3.0, -7.0, 88.0, 99.0]),
    (lambda: tn.ediff1d(tn.array([[1.0, 2.0], [4.0, 7.0]])), [1.0, 2.0, 3.0]),
    (lambda: tn.ediff1d(tn.array([5.0]), to_end=(1, 2.5), to_begin=[0]), [0.0, 1.0, 2.5]),
    (lambda: tn.ediff1d(tn.array([])), []),
    (lambda: tn.trapz(tn.array([1.0, 2.0, 3.0])), 4.0),
    (lambda: tn.trapz(tn.array([1.0, 2.0, 3.0]), dx=0.5), 2.0),
    (lambda: tn.trapz(tn.array([[1.0, 2.0], [3.0, 4.0]])), 7.5),
    (lambda: tn.trapz(tn.array([5.0])), 0.0),
    (lambda: tn.trapz(tn.array([])), 0.0),
])
def test_differences_and_integrals(call, want):
    r = call()
    assert not r.is_complex and same(r.tolist(), want)


def test_complex_gradient():
    g = tn.gradient(tn.array([1 + 1j, 2 + 4j, 4 + 9j]))
    assert g.is_complex and g.real.tolist() == [1.0, 1.5, 2.0] and g.imag.tolist() == [3.0, 4.0, 5.0]
    assert not tn.gradient(tn.array([1j])).is_complex


def test_trapz_adds_terms_in_order():
    rng = random.Random(9)
    xs = [rng.uniform(-1, 1) * 10.0 ** rng.randint(-5, 5) for _ in range(50)]
    s = 0.0
    for a, b in zip(xs, xs[1:]):
        s = s + ((a + b) * 0.5) * 0.3
    assert tn.trapz(tn.array(xs), 0.3).tolist() == s


@pytest.mark.parametrize("call,exc_type,text", [
    (lambda: tn.gradient(tn.array([])), ValueError, "Empty array"),
    (lambda: tn.diff(tn.array([1.0, 4.0, 9.0, 16.0]), n=4), ValueError,
     "Cannot compute diff: axis has less than 2 elements"),
    (lambda: tn.diff(tn.array([1.0]), n=0, axis=0), None, None),
    (lambda: tn.diff(tn.array(1.0)), ValueError, "Axis out of bounds"),
    (lambda: tn.diff(tn.array(1.0), n=0), ValueError, "Axis out of bounds"),
    (lambda: tn.diff(tn.zeros((2, 2)), axis=2), ValueError, "Axis out of bounds"),
    (lambda: tn.diff(tn.zeros((2, 2)), axis=-3), ValueError, "Axis out of bounds"),
    (lambda: tn.diff(tn.zeros((2, 2)), n=2 ** 62), ValueError, "Cannot compute diff: axis has less than 2 elements"),
])
def test_difference_errors(call, exc_type, text):
    if exc_type is None:
        assert call().tolist() == [1.0]
    else:
        error(call, exc_type, text)


# diff of arrays without elements beside a huge axis: (shape, n, axis, result
# shape or error). Each repetition only shortens the axis, so the answer comes
# at once, however long the axis or large n.
HUGE_EMPTY_DIFFS = [
    ((2 ** 62, 0), 1, 0, (2 ** 62 - 1, 0)),
    ((2 ** 62, 0), 2 ** 40, 0, (2 ** 62 - 2 ** 40, 0)),
    ((2 ** 62, 0), 2 ** 62 - 1, 0, (1, 0)),
    ((2 ** 62, 0), 2 ** 62, 0, "Cannot compute diff: axis has less than 2 elements"),
    ((2 ** 62, 0), 1, 1, "Cannot compute diff: axis has less than 2 elements"),
    ((2 ** 62, 0), 0, 1, (2 ** 62, 0)),
    ((2 ** 40, 3, 0), 2, 1, (2 ** 40, 1, 0)),
    ((2 ** 40, 3, 0), 3, 1, "Cannot compute diff: axis has less than 2 elements"),
    ((0, 3, 2 ** 40), 1, 2, (0, 3, 2 ** 40 - 1)),
]


def test_diff_of_huge_arrays_without_elements_returns_at_once():
    out = run_python(f"""
import tessary_native as tn
for shape, n, axis, _ in {HUGE_EMPTY_DIFFS!r}:
    for x in (tn.zeros(shape), tn.transpose(tn.zeros(shape[::-1]))):
        try:
            print(tn.diff(x, n, axis).shape)
        except ValueError as exc:
            print(exc)
""", timeout=30)
    assert out.splitlines() == [str(want) for *_, want in HUGE_EMPTY_DIFFS for _ in range(2)]


@pytest.mark.parametrize("call,param", [
    (lambda: tn.diff(tn.zeros(3), axis=None), "axis"),
    (lambda: tn.diff(tn.zeros(3), n=None), "n"),
    (lambda: tn.ediff1d(tn.zeros(3), to_end=5), "to_end"),
    (lambda: tn.ediff1d(tn.zeros(3), to_end="ab"), "to_end"),
    (lambda: tn.ediff1d(tn.zeros(3), to_begin=["x"]), "to_begin"),
    (lambda: tn.trapz(tn.zeros(3), dx=None), "dx"),
])
def test_difference_argument_errors(call, param):
    exc = raised(call)
    assert type(exc) is TypeError and notes(exc) == [NOTE.format(param)]


# ---- value cleaning -------------------------------------------------------------------------------

def test_nan_to_num():
    x = tn.array([NAN, INF, -INF, -0.0, 1.5])
    assert same(tn.nan_to_num(x).tolist(), [0.0, BIG, -BIG, -0.0, 1.5])
    assert same(tn.nan_to_num(x, nan=-1.0, posinf=9.0, neginf=None).tolist(), [-1.0, 9.0, -BIG, -0.0, 1.5])
    assert same(tn.nan_to_num(x, NAN, INF, 3).tolist(), [NAN, INF, 3.0, -0.0, 1.5])
    r = tn.nan_to_num(tn.array([[NAN + 1j, 2j], [3, -INF]]))
    assert not r.is_complex and r.tolist() == [[0.0, 0.0], [3.0, -BIG]]
    exc = raised(lambda: tn.nan_to_num(x, nan=None))
    assert type(exc) is TypeError and notes(exc) == [NOTE.format("nan")]


@pytest.mark.parametrize("values,trim,want", [
    ([0.0, 0.0, 1.0, 0.0, 2.0, 0.0], None, [1.0, 0.0, 2.0]),
    ([0.0, 0.0, 1.0, 0.0, 2.0, 0.0], "f", [1.0, 0.0, 2.0, 0.0]),
    ([0.0, 0.0, 1.0, 0.0, 2.0, 0.0], "b", [0.0, 0.0, 1.0, 0.0, 2.0]),
    ([0.0, 0.0, 1.0, 0.0, 2.0, 0.0], "bf", [1.0, 0.0, 2.0]),
    ([0.0, 0.0, 1.0, 0.0, 2.0, 0.0], "F", [0.0, 0.0, 1.0, 0.0, 2.0, 0.0]),
    ([0.0, 0.0, 1.0, 0.0, 2.0, 0.0], "", [0.0, 0.0, 1.0, 0.0, 2.0, 0.0]),
    ([0.0, 0.0], "f", []),
    ([0.0, 0.0], "b", []),
    ([], None, []),
    ([0.0, NAN, 0.0], None, [NAN]),
    ([-0.0, 3.0], None, [3.0]),
    ([[0.0, 1.0, 2.0], [0.0, 0.0, 0.0]], None, [1.0, 2.0]),
])
def test_trim_zeros(values, trim, want):
    r = tn.trim_zeros(tn.array(values)) if trim is None else tn.trim_zeros(tn.array(values), trim)
    assert r.shape == (len(want),) and same(r.tolist(), want)


def test_trim_zeros_needs_a_str():
    exc = raised(lambda: tn.trim_zeros(tn.zeros(2), trim=None))
    assert type(exc) is TypeError and notes(exc) == [NOTE.format("trim")]


# Functions that read the elements in logical row-major order must see a
# column-major (transposed) array's logical order, not its storage order.
ROWS = [[0.0, 3.0, -1.5, 2.0], [7.0, 0.0, 4.25, -3.0], [1.0, 5.5, 0.0, 0.0]]


@pytest.mark.parametrize("call", [
    lambda a: tn.median(a),
    lambda a: tn.percentile(a, 30.0),
    lambda a: tn.average(a),
    lambda a: tn.average(a, weights=a * a + 1.0),
    lambda a: tn.average(a, axis=1, weights=tn.array([1.0, 2.0, 0.5, 3.0])),
    lambda a: tn.histogram(a, bins=4)[0],
    lambda a: tn.cov(a),
    lambda a: tn.ediff1d(a),
    lambda a: tn.trapz(a, 0.5),
    lambda a: tn.trim_zeros(a),
    lambda a: tn.var(a, axis=1),
    lambda a: tn.nanmean(a, axis=1),
    lambda a: tn.nansum(a, axis=0),
], ids=["median", "percentile", "average", "average_weighted", "average_axis", "histogram", "cov",
        "ediff1d", "trapz", "trim_zeros", "var_axis", "nanmean_axis", "nansum_axis"])
def test_transposed_input_is_read_in_logical_order(call):
    stored = tn.array([list(col) for col in zip(*ROWS)]).T  # logical ROWS, column-major storage
    assert stored.tolist() == ROWS
    assert same(call(stored).tolist(), call(tn.array(ROWS)).tolist())
