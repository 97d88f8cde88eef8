"""Reductions: the summation orders of sum, mean and variance bit for bit,
extrema and their positions, products, the reducing and cumulative methods,
and the NaN-skipping reductions."""
import math
import random

import pytest
from hypothesis import given, settings, strategies as st

import tessary_native as tn
from helpers import notes, raised, run_in_threads, run_python, same, while_exclusively_borrowed

NAN = float("nan")
INF = float("inf")
NOTE = "while processing '{}'"


def eight_lane(xs):
    """The eight-lane sum, written out in Python float arithmetic."""
    n = len(xs)
    m = n - n % 8
    p = [0.0] * 8
    for k in range(0, m, 8):
        for j in range(8):
            p[j] = p[j] + xs[k + j]
    t = 0.0 + (p[0] + p[4])
    t = t + (p[1] + p[5])
    t = t + (p[2] + p[6])
    t = t + (p[3] + p[7])
    for e in xs[m:]:
        t = t + e
    return t


def left_to_right(xs, start=0.0):
    t = start
    for e in xs:
        t = t + e
    return t


def noisy(n, seed):
    """Values whose sum depends on the order of the additions."""
    rng = random.Random(seed)
    return [rng.uniform(-1, 1) * 10.0 ** rng.randint(-6, 6) for _ in range(n)]


def rows_of(values, r, c):
    return [values[i * c:(i + 1) * c] for i in range(r)]


def columns(rows):
    return [list(col) for col in zip(*rows)]


# ---- registration -----------------------------------------------------------------------------

SIGNATURES = [
    ("sum", "(x, axis=None, keepdims=False)"),
    ("mean", "(x, axis=None, keepdims=False)"),
    ("std", "(x, axis=None, ddof=0, keepdims=False)"),
    ("var", "(x, axis=None, ddof=0, keepdims=False)"),
    ("min", "(x, axis=None, keepdims=False)"),
    ("max", "(x, axis=None, keepdims=False)"),
    ("prod", "(x, axis=None, keepdims=False)"),
    ("ptp", "(x, axis=None)"),
    ("argmin", "(x)"),
    ("argmax", "(x)"),
    ("argmin_axis", "(a, axis=None)"),
    ("argmax_axis", "(a, axis=None)"),
    ("nansum", "(x, axis=None, keepdims=False)"),
    ("nanvar", "(x, axis=None, ddof=0, keepdims=False)"),
    ("nancumprod", "(x, axis=None)"),
    ("nancumsum", "(x, axis=None)"),
    ("nanargmax_axis", "(a, axis=None)"),
]

METHOD_SIGNATURES = [
    ("sum", "($self, axis=None, keepdims=False)"),
    ("mean", "($self, axis=None, keepdims=False)"),
    ("std", "($self, axis=None, ddof=0, keepdims=False)"),
    ("var", "($self, axis=None, ddof=0, keepdims=False)"),
    ("min", "($self, axis=None, keepdims=False)"),
    ("max", "($self, axis=None, keepdims=False)"),
    ("prod", "($self, axis=None, keepdims=False)"),
    ("argmin", "($self)"),
    ("argmax", "($self)"),
    ("cumsum", "($self, axis=None)"),
    ("cumprod", "($self, axis=None)"),
]


@pytest.mark.parametrize("name,sig", SIGNATURES, ids=[s[0] for s in SIGNATURES])
def test_function_signature(name, sig):
    assert getattr(tn, name).__text_signature__ == sig


@pytest.mark.parametrize("name,sig", METHOD_SIGNATURES, ids=[s[0] for s in METHOD_SIGNATURES])
def test_method_signature_and_empty_description(name, sig):
    m = getattr(tn.ndarray, name)
    assert m.__text_signature__ == sig
    assert m.__doc__ in (None, "")


def test_nan_docstrings_carry_their_descriptions():
    assert tn.nansum.__doc__ == "沿轴求和（NaN 视为 0）。"
    assert tn.nanvar.__doc__ == "沿轴求方差（忽略 NaN；若有效元素数 <= ddof 则返回 NaN）。"
    assert tn.nancumprod.__doc__ == "累积积（NaN 视为 1）。axis=None 时按扁平展开。"


# ---- summation order --------------------------------------------------------------------------

LENGTHS = [0, 1, 2, 7, 8, 9, 15, 16, 17, 23, 24, 25, 63, 64, 65, 1001]


@pytest.mark.parametrize("n", LENGTHS)
def test_whole_sum_is_the_eight_lane_scheme(n):
    xs = noisy(n, n)
    got = tn.sum(tn.array(xs)).tolist()
    assert same(got, eight_lane(xs))
    assert same(tn.array(xs).sum().tolist(), got)
    want_mean = eight_lane(xs) / n if n else 0.0
    assert same(tn.mean(tn.array(xs)).tolist(), want_mean)


def test_the_order_matters_for_the_noisy_data():
    """Guards the tests above: a left-to-right sum would fail them."""
    assert any(eight_lane(noisy(n, n)) != left_to_right(noisy(n, n)) for n in LENGTHS)


@pytest.mark.parametrize("r,c", [(3, 5), (4, 4), (9, 7), (2, 33)])
def test_whole_sum_of_2d_layouts_runs_in_storage_order(r, c):
    values = noisy(r * c, r + c)
    rows = rows_of(values, r, c)
    # Row-major storage: row-major order.
    assert same(tn.sum(tn.array(rows)).tolist(), eight_lane(values))
    # A transposed copy keeps its column-major storage: the sum still runs
    # over the storage, which holds `values` in this order.
    t = tn.array(rows).T
    assert same(tn.sum(t).tolist(), eight_lane(values))
    assert same(tn.mean(t).tolist(), eight_lane(values) / (r * c))


@pytest.mark.parametrize("r,c", [(3, 5), (10, 9), (17, 8), (1, 20), (20, 1)])
def test_axis_sums_of_row_major_arrays(r, c):
    rows = rows_of(noisy(r * c, 7 * r + c), r, c)
    a = tn.array(rows)
    # Axis 1 is innermost in storage: each row is summed by eight lanes.
    assert same(tn.sum(a, axis=1).tolist(), [eight_lane(row) for row in rows])
    assert same(a.sum(-1).tolist(), [eight_lane(row) for row in rows])
    # Axis 0 adds whole rows left to right.
    assert same(tn.sum(a, axis=0).tolist(), [left_to_right(col) for col in columns(rows)])
    assert same(tn.mean(a, axis=0).tolist(), [left_to_right(col) / r for col in columns(rows)])


@pytest.mark.parametrize("r,c", [(3, 5), (10, 9), (17, 8)])
def test_axis_sums_of_transposed_arrays(r, c):
    rows = rows_of(noisy(r * c, 3 * r + c), r, c)
    t = tn.array(rows).T  # shape (c, r), storage order = `rows` flattened
    # Axis 0 of t runs along storage (stride 1): its lanes, the rows of
    # `rows`, are summed by eight lanes.
    assert same(tn.sum(t, axis=0).tolist(), [eight_lane(row) for row in rows])
    # Axis 1 of t is the outer storage axis: left to right.
    assert same(tn.sum(t, axis=1).tolist(), [left_to_right(col) for col in columns(rows)])


def test_middle_axis_of_three_adds_sub_arrays_left_to_right():
    values = noisy(4 * 9 * 3, 11)
    nested = [[values[(i * 9 + j) * 3:(i * 9 + j + 1) * 3] for j in range(9)] for i in range(4)]
    got = tn.sum(tn.array(nested), axis=1).tolist()
    want = [[left_to_right([nested[i][j][k] for j in range(9)]) for k in range(3)] for i in range(4)]
    assert same(got, want)
    got_last = tn.sum(tn.array(nested), axis=2).tolist()
    assert same(got_last, [[eight_lane(nested[i][j]) for j in range(9)] for i in range(4)])


def nest(values, shape):
    if not shape:
        return values[0]
    step = len(values) // shape[0] if shape[0] else 0
    return [nest(values[i * step:(i + 1) * step], shape[1:]) for i in range(shape[0])]


def ref_axis_sum(values, shape, axis, inner_is_axis):
    """Per-axis sums of a row-major `values` of `shape`: eight lanes along the
    innermost storage axis, left to right along any other."""
    outer = math.prod(shape[:axis])
    n = shape[axis]
    inner = math.prod(shape[axis + 1:])
    out = []
    for o in range(outer):
        for i in range(inner):
            lane = [values[(o * n + j) * inner + i] for j in range(n)]
            out.append(eight_lane(lane) if inner_is_axis else left_to_right(lane))
    return out


@settings(max_examples=60, deadline=None)
@given(shape=st.lists(st.integers(0, 11), min_size=0, max_size=3), seed=st.integers(0, 10 ** 6),
       axis=st.integers(-3, 2))
def test_axis_sums_follow_the_storage_rule(shape, seed, axis):
    size = math.prod(shape)
    values = noisy(size, seed)
    a = tn.array(nest(values, shape)) if size else tn.zeros(tuple(shape))
    nd = len(shape)
    if not -nd <= axis < nd:
        assert str(raised(lambda: tn.sum(a, axis))) == "axis out of bounds"
        return
    ax = axis % nd
    # Row-major storage: the innermost storage axis is the last axis longer
    # than 1 in stride terms, which for these strides is the last axis unless
    # a later axis of length 1 ties with it.
    strides = [math.prod(max(d, 1) for d in shape[k + 1:]) for k in range(nd)]
    innermost = max(k for k in range(nd) if strides[k] == min(strides))
    want = ref_axis_sum(values, shape, ax, ax == innermost)
    got = tn.sum(a, axis=axis)
    assert got.shape == tuple(d for k, d in enumerate(shape) if k != ax)
    assert same(flat_list(got.tolist()), want)
    assert tn.sum(a, axis=axis, keepdims=True).shape == tuple(1 if k == ax else d for k, d in enumerate(shape))
    # The transposed copy of that array, stored column-major: its logical
    # values are the transposed ones and its innermost storage axis the first
    # (ties again going to the later axis).
    if size and nd > 1:
        t = a.T
        tshape = shape[::-1]
        tvalues = flat_list(t.tolist())
        tstrides = strides[::-1]
        tax = nd - 1 - ax
        t_inner = max(k for k in range(nd) if tstrides[k] == min(tstrides))
        assert same(flat_list(tn.sum(t, axis=tax).tolist()),
                    ref_axis_sum(tvalues, tshape, tax, tax == t_inner))


def flat_list(x):
    return [v for item in x for v in flat_list(item)] if isinstance(x, list) else [x]


@pytest.mark.parametrize("call,want", [
    (lambda: tn.sum(tn.array([0.1] * 10)), 1.0),
    (lambda: tn.sum(tn.array([1e16] + [1.0] * 10)), 1e16 + 8),
    (lambda: tn.sum(tn.array([[0.1]] * 10), axis=0), [0.9999999999999999]),
    (lambda: tn.sum(tn.array([0.1] * 10), axis=0), 1.0),
    (lambda: tn.sum(tn.array(-0.0)), 0.0),
    (lambda: tn.sum(tn.array([-0.0, -0.0])), 0.0),
    (lambda: tn.sum(tn.array([[-0.0], [-0.0]]), axis=0), [0.0]),
    (lambda: tn.sum(tn.array([INF, -INF])), NAN),
    (lambda: tn.mean(tn.array([1.0, NAN])), NAN),
    (lambda: tn.sum(tn.array([1 + 5j, 2 + 7j])), 3.0),
    (lambda: tn.mean(tn.array([1 + 5j, 2 + 7j])), 1.5),
], ids=["ten-tenths", "1e16-then-ones", "outer-axis-left-to-right", "inner-axis-eight-lanes", "0d-negative-zero",
        "negative-zeros", "axis-negative-zeros", "inf-minus-inf", "mean-nan", "complex-sum", "complex-mean"])
def test_sum_and_mean_values(call, want):
    r = call()
    assert type(r) is tn.ndarray and not r.is_complex
    assert same(r.tolist(), want)


# ---- shapes and errors of the shared conventions ----------------------------------------------

A23 = [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]


@pytest.mark.parametrize("name", ["sum", "mean", "max", "min", "prod", "var", "std"])
@pytest.mark.parametrize("kwargs,shape", [
    ({}, ()), ({"keepdims": True}, (1, 1)), ({"axis": 0}, (3,)), ({"axis": -1}, (2,)),
    ({"axis": -1, "keepdims": True}, (2, 1)), ({"axis": 0, "keepdims": True}, (1, 3)), ({"axis": None}, ()),
])
def test_result_shapes(name, kwargs, shape):
    assert getattr(tn, name)(tn.array(A23), **kwargs).shape == shape
    assert getattr(tn.array(A23), name)(**kwargs).shape == shape


@pytest.mark.parametrize("name,text", [
    ("sum", "axis out of bounds"), ("max", "axis out of bounds"), ("min", "axis out of bounds"),
    ("prod", "axis out of bounds"), ("mean", "Invalid axis"), ("var", "Invalid axis"), ("std", "Invalid axis"),
])
@pytest.mark.parametrize("make,axis", [(lambda: tn.array(A23), 2), (lambda: tn.array(A23), -3),
                                       (lambda: tn.array(4.0), 0), (lambda: tn.array(4.0), -1)])
def test_axis_out_of_range(name, text, make, axis):
    for call in (lambda: getattr(tn, name)(make(), axis), lambda: getattr(make(), name)(axis)):
        exc = raised(call)
        assert type(exc) is ValueError and str(exc) == text


def test_ptp_axis_out_of_range():
    for a, axis in ((tn.array([1.0, 2.0]), 1), (tn.array(1.0), 0)):
        exc = raised(lambda: tn.ptp(a, axis))
        assert type(exc) is ValueError and str(exc) == "axis out of bounds"


EMPTY_WHOLE = [("sum", 0.0), ("mean", 0.0), ("var", NAN), ("std", NAN), ("prod", 1.0), ("max", -INF),
               ("min", INF), ("ptp", -INF)]


@pytest.mark.parametrize("name,want", EMPTY_WHOLE)
def test_empty_whole_array(name, want):
    r = getattr(tn, name)(tn.array([]))
    assert r.shape == () and same(r.tolist(), want)


@pytest.mark.parametrize("name,axis0,axis1", [
    ("sum", [0.0] * 3, []), ("max", [-INF] * 3, []), ("min", [INF] * 3, []), ("prod", [1.0] * 3, []),
    ("ptp", [-INF] * 3, []), ("mean", "Invalid axis", []), ("var", "Invalid axis", []),
    ("std", "Invalid axis", []),
])
def test_axes_of_an_empty_2d_array(name, axis0, axis1):
    x = tn.zeros((0, 3))
    if isinstance(axis0, str):
        exc = raised(lambda: getattr(tn, name)(x, axis=0))
        assert type(exc) is ValueError and str(exc) == axis0
    else:
        assert same(getattr(tn, name)(x, axis=0).tolist(), axis0)
    r = getattr(tn, name)(x, axis=1)
    assert r.shape == (0,)


@pytest.mark.parametrize("name", ["mean", "var", "std"])
def test_zero_length_axis_is_invalid_even_with_other_axes_filled(name):
    exc = raised(lambda: getattr(tn, name)(tn.zeros((3, 0)), axis=1))
    assert type(exc) is ValueError and str(exc) == "Invalid axis"


# Arrays without elements beside a huge axis, reduced along an axis of
# positive length: (shape, axis). The result holds no elements, so it must come
# back at once instead of walking the huge axis (2^62 turns of an empty loop).
HUGE_EMPTY = [((2 ** 62, 0), 0), ((0, 2 ** 62), 1), ((2 ** 40, 0, 3), 0), ((2 ** 40, 3, 0), 0),
              ((2 ** 40, 3, 0), 1), ((0, 3, 2 ** 40), 2)]

# (call on x along axis a, result shape rule, outcome along the empty axis of
# (2^62, 0)): 2^62 lanes of length 0 cannot be held, unless the reduction
# refuses an empty axis first.
HUGE_EMPTY_REDUCTIONS = [
    ("tn.sum(x, a)", "drop", "MemoryError"), ("tn.sum(x, a, True)", "keep", "MemoryError"),
    ("tn.mean(x, a)", "drop", "Invalid axis"), ("tn.var(x, a)", "drop", "Invalid axis"),
    ("tn.std(x, a, 0, True)", "keep", "Invalid axis"), ("tn.max(x, a)", "drop", "MemoryError"),
    ("tn.min(x, a, True)", "keep", "MemoryError"), ("tn.ptp(x, a)", "drop", "MemoryError"),
    ("tn.prod(x, a)", "drop", "MemoryError"), ("tn.argmax_axis(x, a)", "drop", "MemoryError"),
    ("tn.argmin_axis(x, a)", "drop", "MemoryError"), ("tn.nansum(x, a)", "drop", "MemoryError"),
    ("tn.nanmax(x, a)", "drop", "MemoryError"), ("tn.nanvar(x, a)", "drop", "MemoryError"),
    ("tn.nanargmin_axis(x, a)", "drop", "MemoryError"), ("tn.nancumsum(x, a)", "same", "same"),
    ("x.sum(a)", "drop", "MemoryError"), ("x.mean(a)", "drop", "Invalid axis"),
    ("x.var(a)", "drop", "Invalid axis"), ("x.std(a)", "drop", "Invalid axis"),
    ("x.max(a)", "drop", "MemoryError"), ("x.min(a)", "drop", "MemoryError"),
    ("x.prod(a)", "drop", "MemoryError"), ("x.cumsum(a)", "same", "same"), ("x.cumprod(a)", "same", "same"),
]


def result_shape(shape, axis, rule):
    if rule == "same":
        return shape
    return shape[:axis] + ((1,) if rule == "keep" else ()) + shape[axis + 1:]


@pytest.mark.parametrize("call,rule,along_empty", HUGE_EMPTY_REDUCTIONS, ids=[r[0] for r in HUGE_EMPTY_REDUCTIONS])
def test_reductions_of_huge_arrays_without_elements_return_at_once(call, rule, along_empty):
    # Each shape in row-major and in column-major storage (the per-axis sums
    # take another path when the axis is not the innermost one).
    out = run_python(f"""
import tessary_native as tn
for shape, a in {HUGE_EMPTY!r}:
    for x in (tn.zeros(shape), tn.transpose(tn.zeros(shape[::-1]))):
        r = {call}
        print(r.shape, r.size)
x, a = tn.zeros((2 ** 62, 0)), 1
try:
    r = {call}
    print(r.shape)
except (MemoryError, ValueError) as exc:
    print(str(exc) or type(exc).__name__)
""", timeout=30)
    want = [f"{result_shape(shape, axis, rule)} 0" for shape, axis in HUGE_EMPTY for _ in range(2)]
    want.append(str((2 ** 62, 0)) if along_empty == "same" else along_empty)
    assert out.splitlines() == want


def test_keepdims_of_empty_and_0d():
    assert tn.sum(tn.zeros((0, 3)), keepdims=True).shape == (1, 1)
    assert tn.max(tn.zeros((0, 2)), keepdims=True).shape == (1, 1)
    assert tn.sum(tn.array(2.0), keepdims=True).shape == ()


@pytest.mark.parametrize("name,want", [("sum", 5.0), ("mean", 5.0), ("prod", 5.0), ("max", 5.0), ("min", 5.0),
                                       ("var", 0.0), ("ptp", 0.0)])
def test_0d_input(name, want):
    assert same(getattr(tn, name)(tn.array(5.0)).tolist(), want)


@pytest.mark.parametrize("call,exc_type,param", [
    (lambda: tn.sum(tn.array([1.0]), keepdims=None), TypeError, "keepdims"),
    (lambda: tn.sum(tn.array([1.0]), keepdims=1), TypeError, "keepdims"),
    (lambda: tn.var(tn.array([1.0]), ddof=-1), OverflowError, "ddof"),
    (lambda: tn.var(tn.array([1.0]), ddof=None), TypeError, "ddof"),
    (lambda: tn.sum(tn.array([1.0]), axis="0"), TypeError, "axis"),
    (lambda: tn.sum(tn.array([1.0]), axis=2 ** 63), OverflowError, "axis"),
    (lambda: tn.sum([1.0]), TypeError, "x"),
    (lambda: tn.array([1.0]).max(keepdims=1), TypeError, "keepdims"),
    (lambda: tn.array([1.0]).var(ddof=-1), OverflowError, "ddof"),
    (lambda: tn.argmax_axis(tn.array([1.0]), 2 ** 31), OverflowError, "axis"),
])
def test_argument_errors(call, exc_type, param):
    exc = raised(call)
    assert type(exc) is exc_type and notes(exc) == [NOTE.format(param)]


def test_argmax_axis_32_bit_overflow_message():
    exc = raised(lambda: tn.argmax_axis(tn.array([1.0]), 2 ** 40))
    assert str(exc) == "out of range integral type conversion attempted"


def test_axis_accepts_index_objects_and_bools():
    class Index:
        def __index__(self):
            return 1

    assert tn.sum(tn.array(A23), axis=Index()).tolist() == [6.0, 15.0]
    assert tn.sum(tn.array(A23), axis=True).tolist() == [6.0, 15.0]


# ---- maximum, minimum, peak to peak -----------------------------------------------------------

@pytest.mark.parametrize("values,mx,mn,range_", [
    ([1.0, NAN, 3.0], 3.0, 1.0, 2.0),
    ([NAN, NAN], -INF, INF, -INF),
    ([NAN, -2.0], -2.0, -2.0, 0.0),
    ([INF, 1.0], INF, 1.0, INF),
    ([INF, INF], INF, INF, NAN),
    ([-INF, 0.0], 0.0, -INF, INF),
    ([1.0, 5.0, -2.0], 5.0, -2.0, 7.0),
])
def test_whole_array_extrema(values, mx, mn, range_):
    a = tn.array(values)
    assert same(tn.max(a).tolist(), mx) and same(a.max().tolist(), mx)
    assert same(tn.min(a).tolist(), mn) and same(a.min().tolist(), mn)
    assert same(tn.ptp(a).tolist(), range_)


@pytest.mark.parametrize("n", [1, 7, 8, 9, 31, 100])
def test_extrema_of_long_runs_see_every_position(n):
    """The vector fold must see each position, the tail included, and skip NaN."""
    for pos in range(n):
        values = [float(k % 5) - 10.0 for k in range(n)]
        values[pos] = 50.0
        values[n - 1 - pos] = NAN if n - 1 - pos != pos else 50.0
        assert tn.max(tn.array(values)).tolist() == 50.0
        values[pos] = -50.0
        assert tn.min(tn.array(values)).tolist() == -50.0
        hi = max([v for v in values if v == v])
        assert tn.ptp(tn.array(values)).tolist() == hi + 50.0


def test_0d_nan_extrema_and_ptp():
    assert tn.max(tn.array(NAN)).tolist() == -INF
    assert tn.min(tn.array(NAN)).tolist() == INF
    assert tn.ptp(tn.array(NAN)).tolist() == -INF
    assert math.isnan(tn.ptp(tn.array(INF)).tolist())


def test_extrema_along_axes():
    x = tn.array([[NAN, 1.0], [2.0, NAN]])
    assert tn.max(x, axis=0).tolist() == [2.0, 1.0]
    assert tn.max(x, axis=1).tolist() == [1.0, 2.0]
    assert tn.min(tn.array([[NAN, NAN], [1.0, NAN]]), axis=0).tolist() == [1.0, INF]
    y = tn.array([[1.0, NAN], [4.0, 2.0]])
    assert same(tn.ptp(y, axis=0).tolist(), [3.0, 0.0])
    assert same(tn.ptp(y, axis=1).tolist(), [0.0, 2.0])
    assert same(tn.ptp(y, axis=-1).tolist(), [0.0, 2.0])
    assert tn.ptp(tn.zeros((3, 0)), axis=1).tolist() == [-INF] * 3
    assert tn.ptp(tn.array([1.0, 4.0]), axis=0).shape == ()


def test_axis_extrema_keep_the_earlier_of_equal_zeros():
    x = tn.array([[0.0, -0.0], [-0.0, 0.0]])
    assert same(tn.max(x, axis=0).tolist(), [0.0, -0.0])
    assert same(tn.min(x, axis=0).tolist(), [0.0, -0.0])


def test_extrema_of_transposed_arrays_match_their_copies():
    rows = rows_of(noisy(60, 5), 6, 10)
    rows[2][3] = NAN
    t = tn.array(rows).T
    c = tn.array(columns(rows))
    for name in ("max", "min", "ptp"):
        assert same(getattr(tn, name)(t).tolist(), getattr(tn, name)(c).tolist())
        for axis in (0, 1):
            assert same(getattr(tn, name)(t, axis=axis).tolist(), getattr(tn, name)(c, axis=axis).tolist())


def test_complex_reductions_read_the_real_part():
    z = tn.array([[1 + 9j, -3 - 1j], [2 + 0j, 5 + 5j]])
    for name in ("max", "min", "prod", "var", "std", "ptp"):
        r = getattr(tn, name)(z, axis=0)
        assert not r.is_complex
        assert same(r.tolist(), getattr(tn, name)(tn.array([[1.0, -3.0], [2.0, 5.0]]), axis=0).tolist())
    assert tn.argmax(z) == 3 and z.argmin() == 1


# ---- positions of the extrema -----------------------------------------------------------------

@pytest.mark.parametrize("values,amax,amin", [
    ([3.0, 1.0, 3.0, 1.0], 2, 1),
    ([5.0, NAN, 1.0], 2, 2),
    ([1.0, 9.0, NAN], 2, 0),
    ([NAN, 2.0, 1.0], 1, 0),
    ([-0.0, 0.0], 1, 0),
    ([1.0, 3.0, 3.0, 2.0], 2, 0),
    ([2.0, 1.0, 1.0, 3.0], 3, 1),
    ([1.0, NAN], 1, 0),
    ([NAN, 0.0, -1.0], 1, 0),
    ([3.0, NAN, 1.0], 2, 2),
    ([NAN, NAN, NAN], 2, 0),
])
def test_flat_positions(values, amax, amin):
    a = tn.array(values)
    assert tn.argmax(a) == amax and a.argmax() == amax and type(a.argmax()) is int
    assert tn.argmin(a) == amin and a.argmin() == amin
    assert tn.argmax_axis(a).tolist() == float(amax) and tn.argmin_axis(a).shape == ()


def test_flat_positions_in_logical_order_of_transposed_arrays():
    assert tn.argmax(tn.array([[1.0, 7.0], [7.0, 2.0]])) == 2
    assert tn.argmin(tn.array([[1.0, 7.0], [7.0, 2.0]])) == 0
    t = tn.array([[1.0, 2.0, 9.0], [9.0, 0.0, 5.0]]).T  # logical [[1, 9], [2, 0], [9, 5]]
    assert tn.argmax(t) == 4 and tn.argmin(t) == 3 and t.argmax() == 4
    assert tn.argmax(tn.array(3.0)) == 0


@pytest.mark.parametrize("call", [lambda: tn.argmax(tn.array([])), lambda: tn.argmin(tn.zeros((2, 0))),
                                  lambda: tn.array([]).argmax(), lambda: tn.argmax_axis(tn.array([])),
                                  lambda: tn.argmin_axis(tn.zeros((0, 2)), None)])
def test_flat_positions_of_empty_arrays(call):
    exc = raised(call)
    assert type(exc) is ValueError and str(exc) == "Empty array"


def test_positions_along_an_axis():
    a = tn.array([[1.0, 5.0, 5.0], [7.0, 0.0, 7.0]])
    assert tn.argmax_axis(a, 1).tolist() == [1.0, 0.0]
    assert tn.argmax_axis(a, 0).tolist() == [1.0, 0.0, 1.0]
    assert tn.argmin_axis(a, 0).tolist() == [0.0, 1.0, 0.0]
    assert tn.argmax_axis(tn.array([1.0, 3.0, 3.0, 2.0]), 0).tolist() == [1.0]
    assert tn.argmax_axis(tn.array([[NAN, NAN], [-INF, -INF]]), 1).tolist() == [0.0, 0.0]
    assert tn.argmin_axis(tn.array([[NAN, 2.0], [INF, INF]]), 1).tolist() == [1.0, 0.0]
    assert tn.argmax_axis(tn.array([]), 0).tolist() == [0.0]
    assert tn.argmax_axis(tn.zeros((0, 3)), 0).tolist() == [0.0] * 3
    assert tn.argmax_axis(tn.zeros((0, 3)), 1).shape == (0,)


@pytest.mark.parametrize("make,axis", [(lambda: tn.zeros((2, 3)), -1), (lambda: tn.zeros((2, 3)), 2),
                                       (lambda: tn.array(1.0), 0)])
def test_positions_along_an_axis_refuse_wrapping(make, axis):
    for f in (tn.argmax_axis, tn.argmin_axis):
        exc = raised(lambda: f(make(), axis))
        assert type(exc) is ValueError and str(exc) == "axis out of bounds"


# ---- variance and standard deviation ----------------------------------------------------------

def whole_var(storage, ddof=0):
    n = len(storage)
    mean = eight_lane(storage) / n if n else 0.0
    s = eight_lane([(e - mean) * (e - mean) for e in storage])
    return s / (n - ddof) if ddof < n else NAN


@pytest.mark.parametrize("n", [1, 2, 8, 9, 17, 100])
def test_whole_variance_in_eight_lanes(n):
    xs = noisy(n, 100 + n)
    assert same(tn.var(tn.array(xs)).tolist(), whole_var(xs))
    assert same(tn.var(tn.array(xs), ddof=1).tolist(), whole_var(xs, 1))
    assert same(tn.std(tn.array(xs)).tolist(), math.sqrt(whole_var(xs)))


def test_whole_variance_of_a_transposed_array_follows_storage():
    rows = rows_of(noisy(45, 3), 5, 9)
    assert same(tn.var(tn.array(rows).T).tolist(), whole_var(sum(rows, [])))


def axis_var(lanes, means, ddof):
    out = []
    for lane, m in zip(lanes, means):
        acc = 0.0
        for v in lane:
            acc = acc + (v - m) * (v - m)
        out.append(acc / (len(lane) - ddof) if ddof < len(lane) else NAN)
    return out


@pytest.mark.parametrize("threads", [1, 2, 3, 8])
def test_axis_variance_and_product_on_the_pool(thresholds, threads):
    tn.set_num_threads(threads)
    r, c = 37, 11
    rows = rows_of(noisy(r * c, 9), r, c)
    a = tn.array(rows)
    cols = columns(rows)
    means0 = [left_to_right(col) / r for col in cols]
    means1 = [eight_lane(row) / c for row in rows]
    assert same(tn.var(a, axis=0).tolist(), axis_var(cols, means0, 0))
    assert same(a.var(1, 2).tolist(), axis_var(rows, means1, 2))
    assert same(tn.std(a, axis=1).tolist(), [math.sqrt(v) for v in axis_var(rows, means1, 0)])
    prods = []
    for col in cols:
        p = 1.0
        for v in col:
            p = p * v
        prods.append(p)
    assert same(tn.prod(a, axis=0).tolist(), prods)
    assert same(a.prod(0).tolist(), prods)


@pytest.mark.parametrize("call,want", [
    (lambda: tn.var(tn.array([1.0, 2.0, 3.0, 4.0])), 1.25),
    (lambda: tn.var(tn.array([1.0, 2.0, 3.0, 4.0]), ddof=1), 1.6666666666666667),
    (lambda: tn.std(tn.array([1.0, 2.0, 3.0, 4.0])), 1.118033988749895),
    (lambda: tn.var(tn.array([5.0]), ddof=1), NAN),
    (lambda: tn.var(tn.array(3.0)), 0.0),
    (lambda: tn.var(tn.array(3.0), ddof=1), NAN),
    (lambda: tn.var(tn.array([1.0, INF])), NAN),
    (lambda: tn.var(tn.array([[1.0, 2.0], [3.0, 4.0]]), axis=0), [1.0, 1.0]),
    (lambda: tn.var(tn.array([[1.0, 2.0], [3.0, 4.0]]), axis=1), [0.25, 0.25]),
    (lambda: tn.var(tn.array([[[0.0, 1.0], [2.0, 3.0]], [[4.0, 5.0], [6.0, 7.0]]]), axis=1), [[1.0, 1.0], [1.0, 1.0]]),
    (lambda: tn.var(tn.array([2.0, 4.0]), axis=0), 1.0),
    (lambda: tn.var(tn.zeros((2, 3)), axis=1, ddof=3), [NAN, NAN]),
])
def test_variance_values(call, want):
    assert same(call().tolist(), want)


# ---- product -----------------------------------------------------------------------------------

@pytest.mark.parametrize("call,want", [
    (lambda: tn.prod(tn.array([2.0, 3.0, 4.0])), 24.0),
    (lambda: tn.prod(tn.array([1e200, 1e200, 1e-200])), INF),
    (lambda: tn.prod(tn.array([0.0, INF])), NAN),
    (lambda: tn.prod(tn.array([[1.0, 2.0], [3.0, 4.0]]), axis=0), [3.0, 8.0]),
    (lambda: tn.prod(tn.array([[1.0, 2.0], [3.0, 4.0]]), axis=1), [2.0, 12.0]),
    (lambda: tn.prod(tn.zeros((0, 3)), axis=0), [1.0, 1.0, 1.0]),
    (lambda: tn.prod(tn.array([2.0, 5.0]), axis=0), 10.0),
])
def test_product_values(call, want):
    assert same(call().tolist(), want)


def test_whole_product_runs_in_logical_order_of_a_transposed_array():
    # Logical order 1e200, 1e200, 1e-200, 1e-200 overflows; storage order would not.
    t = tn.array([[1e200, 1e-200], [1e200, 1e-200]]).T
    assert t.tolist() == [[1e200, 1e200], [1e-200, 1e-200]]
    assert tn.prod(t).tolist() == INF


# ---- the methods ------------------------------------------------------------------------------

def test_methods_return_arrays_and_take_positional_arguments():
    x = tn.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])
    r = x.mean()
    assert type(r) is tn.ndarray and r.shape == () and r.tolist() == 3.5
    assert x.sum(1).tolist() == [6.0, 15.0] and x.sum(axis=1).tolist() == [6.0, 15.0]
    assert x.sum(1, True).shape == (2, 1)
    assert same(x.std(None, 1).tolist(), tn.std(tn.array(A23), ddof=1).tolist())


@pytest.mark.parametrize("call", [
    lambda a: a.sum(), lambda a: a.var(0), lambda a: a.argmax(), lambda a: a.cumsum(),
    lambda a: tn.sum(a), lambda a: tn.prod(a, 0), lambda a: tn.nansum(a), lambda a: tn.median(a),
    lambda a: tn.histogram(a), lambda a: tn.cov(a), lambda a: tn.diff(a),
])
def test_exclusively_borrowed_input_is_refused(call):
    a = tn.array([1.0, 2.0, 3.0])
    box = while_exclusively_borrowed(a, lambda: call(a))
    assert type(box["exc"]) is RuntimeError and str(box["exc"]) == "Already mutably borrowed"


def test_module_functions_release_the_lock_while_results_stay_exact():
    xs = noisy(200_001, 1)
    a = tn.array(xs)
    want = tn.sum(a).tolist()
    results = []

    def work(_thread):
        for _ in range(5):
            results.append((tn.sum(a).tolist(), tn.argmax(a), tn.var(a, axis=0).tolist()))

    run_in_threads(work)
    assert len(results) == 20
    assert all(r == results[0] for r in results) and results[0][0] == want


# ---- cumulative sums and products -------------------------------------------------------------

def test_cumulative_methods():
    x = tn.array([[1.0, 2.0], [3.0, 4.0]])
    assert tn.array([1.0, 2.0, 3.0]).cumsum().tolist() == [1.0, 3.0, 6.0]
    assert tn.array([1.0, 2.0, 3.0]).cumprod().tolist() == [1.0, 2.0, 6.0]
    assert x.cumsum().tolist() == [1.0, 3.0, 6.0, 10.0]
    assert x.cumsum(axis=0).tolist() == [[1.0, 2.0], [4.0, 6.0]]
    assert x.cumsum(axis=1).tolist() == [[1.0, 3.0], [3.0, 7.0]]
    assert x.cumsum(-1).tolist() == [[1.0, 3.0], [3.0, 7.0]]
    assert x.cumprod(0).tolist() == [[1.0, 2.0], [3.0, 8.0]]
    assert tn.array(4.0).cumsum().shape == (1,)
    assert tn.zeros((0, 3)).cumsum(axis=1).shape == (0, 3)
    assert tn.zeros((0, 3)).cumsum().shape == (0,)
    assert same(tn.array([-0.0, -0.0]).cumsum().tolist(), [0.0, 0.0])
    assert same(tn.array([[-0.0, 1.0]]).cumsum(0).tolist(), [[0.0, 1.0]])
    assert same(tn.array([1.0, NAN, 2.0]).cumsum().tolist(), [1.0, NAN, NAN])


@pytest.mark.parametrize("make,axis", [(lambda: tn.zeros((2, 2)), 2), (lambda: tn.zeros((2, 2)), -3),
                                       (lambda: tn.array(1.0), 0), (lambda: tn.array([1j]), 1)])
@pytest.mark.parametrize("name", ["cumsum", "cumprod"])
def test_cumulative_axis_out_of_range(make, axis, name):
    exc = raised(lambda: getattr(make(), name)(axis))
    assert type(exc) is ValueError and str(exc) == "Axis out of bounds"


def test_cumulative_methods_of_transposed_and_complex_arrays():
    t = tn.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]).T  # [[1, 4], [2, 5], [3, 6]]
    assert t.cumsum().tolist() == [1.0, 5.0, 7.0, 12.0, 15.0, 21.0]
    assert t.cumsum(0).tolist() == [[1.0, 4.0], [3.0, 9.0], [6.0, 15.0]]
    z = tn.array([[1 + 1j, 2j], [3, 4 - 1j]])
    r = z.cumsum(axis=0)
    assert r.real.tolist() == [[1.0, 0.0], [4.0, 4.0]] and r.imag.tolist() == [[1.0, 2.0], [1.0, 1.0]]
    p = tn.array([1 + 1j, 2, 3, 4]).cumprod()
    assert p.real.tolist() == [1.0, 2.0, 6.0, 24.0] and p.imag.tolist() == [1.0, 2.0, 6.0, 24.0]
    q = tn.array([[1 + 1j, 2], [1j, 3]]).cumprod(axis=1)
    assert q.real.tolist() == [[1.0, 2.0], [0.0, 0.0]] and q.imag.tolist() == [[1.0, 2.0], [1.0, 3.0]]


@pytest.mark.parametrize("threads", [1, 3, 8])
def test_cumulative_blocks_on_the_default_pool(thresholds, threads):
    tn.set_num_threads(threads)  # the default pool must not care
    r, c = 50, 13
    rows = rows_of(noisy(r * c, 4), r, c)
    a = tn.array(rows)

    def running_sums(xs):
        acc, out = 0.0, []
        for v in xs:
            acc = acc + v
            out.append(acc)
        return out

    assert same(a.cumsum(1).tolist(), [running_sums(row) for row in rows])
    assert same(a.cumsum(0).tolist(), columns([running_sums(col) for col in columns(rows)]))


# ---- NaN-skipping reductions ------------------------------------------------------------------

@pytest.mark.parametrize("name,values,want", [
    ("nansum", [1.0, NAN, 2.0], 3.0), ("nansum", [NAN, NAN], 0.0), ("nansum", [INF, -INF], NAN),
    ("nanprod", [NAN, 2.0, 3.0], 6.0), ("nanprod", [NAN], 1.0),
    ("nanmax", [NAN, NAN], NAN), ("nanmax", [0.0, -0.0], 0.0), ("nanmax", [-0.0, 0.0], -0.0),
    ("nanmin", [-0.0, 0.0], -0.0), ("nanmin", [0.0, -0.0], 0.0), ("nanmin", [NAN, 3.0, 1.0], 1.0),
    ("nanmean", [1.0, NAN, 3.0], 2.0), ("nanmean", [NAN], NAN),
    ("nanvar", [1.0, 2.0, NAN], 0.25), ("nanvar", [NAN, NAN], NAN), ("nanvar", [1.0, INF], NAN),
    ("nanstd", [1.0, 2.0, NAN, 3.0], math.sqrt(2.0 / 3.0)),
])
def test_nan_skipping_values(name, values, want):
    r = getattr(tn, name)(tn.array(values))
    assert r.shape == () and same(r.tolist(), want)


def test_nanvar_ddof_and_its_exact_arithmetic():
    xs = [1.0, 2.0, NAN, 4.0]
    m = (1.0 + 2.0 + 4.0) / 3
    acc = 0.0
    for v in (1.0, 2.0, 4.0):
        acc = acc + (v - m) * (v - m)
    assert same(tn.nanvar(tn.array(xs)).tolist(), acc / 3)
    assert same(tn.nanvar(tn.array(xs), ddof=1).tolist(), acc / 2)
    assert same(tn.nanvar(tn.array([1.0, 2.0, NAN]), ddof=2).tolist(), NAN)
    assert same(tn.nanvar(tn.array([5.0]), ddof=1).tolist(), NAN)


@pytest.mark.parametrize("name,empty", [("nansum", 0.0), ("nanprod", 1.0), ("nanmax", NAN), ("nanmin", NAN),
                                        ("nanmean", NAN), ("nanvar", NAN), ("nanstd", NAN)])
def test_nan_reductions_of_empty_and_0d(name, empty):
    f = getattr(tn, name)
    assert same(f(tn.array([])).tolist(), empty)
    assert same(f(tn.zeros((0, 3)), axis=0).tolist(), [empty] * 3)
    assert f(tn.zeros((0, 3)), axis=1).shape == (0,)
    assert same(f(tn.zeros((3, 0)), axis=1).tolist(), [empty] * 3)
    assert f(tn.zeros((2, 3)), axis=1, keepdims=True).shape == (2, 1)
    assert f(tn.zeros((2, 3)), keepdims=True).shape == (1, 1)
    assert f(tn.array(2.0)).shape == ()
    for axis in (2, -3):
        exc = raised(lambda: f(tn.zeros((2, 3)), axis=axis))
        assert type(exc) is ValueError and str(exc) == "axis out of bounds"
    exc = raised(lambda: f(tn.array(2.0), axis=0))
    assert type(exc) is ValueError and str(exc) == "axis out of bounds"


def test_nanvar_of_0d():
    assert tn.nanvar(tn.array(3.0)).tolist() == 0.0
    assert math.isnan(tn.nanvar(tn.array(INF)).tolist())


def test_nan_reductions_along_axes_of_transposed_and_complex_inputs():
    rows = [[1.0, NAN, 3.0], [4.0, 5.0, NAN]]
    t = tn.array(columns(rows)).T  # logical `rows`, column-major storage
    for name in ("nansum", "nanprod", "nanmax", "nanmin", "nanmean", "nanvar", "nanstd", "nanargmax_axis"):
        f = getattr(tn, name)
        for axis in (0, 1, -1, None):
            assert same(f(t, axis=axis).tolist(), f(tn.array(rows), axis=axis).tolist())
    z = tn.nansum(tn.array([[1 + 1j, NAN], [2j, 3]]), axis=0)
    assert not z.is_complex and z.tolist() == [1.0, 3.0]


@pytest.mark.parametrize("threads", [1, 4])
def test_nansum_with_many_lanes_matches_the_serial_path(thresholds, threads):
    tn.set_num_threads(threads)
    rng = random.Random(5)
    rows = [[rng.choice([NAN, rng.uniform(-1e3, 1e3)]) for _ in range(2)] for _ in range(70000)]
    a = tn.array(rows)
    parallel = tn.nansum(a, axis=1).tolist()
    thresholds(cheap=2 ** 40)
    serial = tn.nansum(a, axis=1).tolist()
    assert parallel == serial
    assert parallel[:50] == [left_to_right([v for v in row if v == v]) for row in rows[:50]]


def test_nansum_lanes_left_to_right():
    rows = rows_of(noisy(90, 8), 9, 10)
    rows[1][2] = NAN
    want = [left_to_right([v for v in col if v == v]) for col in columns(rows)]
    assert same(tn.nansum(tn.array(rows), axis=0).tolist(), want)
    assert same(tn.nansum(tn.array(sum(rows, []))).tolist(), left_to_right([v for v in sum(rows, []) if v == v]))


def test_nan_positions():
    a = tn.array([1.0, NAN, 3.0, 3.0])
    assert tn.nanargmax_axis(a).tolist() == 2.0 and tn.nanargmax_axis(a).shape == ()
    assert tn.nanargmin_axis(a).tolist() == 0.0
    assert tn.nanargmax_axis(tn.array([NAN, NAN])).tolist() == 0.0
    b = tn.array([[1.0, 5.0, NAN], [NAN, NAN, NAN]])
    assert tn.nanargmax_axis(b, 1).tolist() == [1.0, 0.0]
    assert tn.nanargmax_axis(b, -1).tolist() == [1.0, 0.0]
    assert tn.nanargmax_axis(b, 0).tolist() == [0.0, 0.0, 0.0]
    assert tn.nanargmax_axis(tn.array([-INF, NAN, -INF])).tolist() == 0.0
    assert tn.nanargmin_axis(tn.array([0.0, -0.0])).tolist() == 0.0
    assert tn.nanargmax_axis(tn.array([])).tolist() == 0.0
    assert tn.nanargmax_axis(tn.zeros((3, 0)), 1).tolist() == [0.0] * 3
    assert tn.nanargmin_axis(tn.zeros((0, 3)), 1).shape == (0,)
    assert tn.nanargmax_axis(tn.array([[1.0, 2.0], [9.0, 3.0]])).tolist() == 2.0
    assert tn.nanargmax_axis(tn.array([[1.0, 9.0], [2.0, 3.0]]).T).tolist() == 2.0
    for axis in (2, -3):
        exc = raised(lambda: tn.nanargmin_axis(b, axis))
        assert type(exc) is ValueError and str(exc) == "axis out of bounds"


def test_nan_cumulative():
    assert tn.nancumsum(tn.array([1.0, NAN, 2.0])).tolist() == [1.0, 1.0, 3.0]
    assert tn.nancumsum(tn.array([NAN, 1.0])).tolist() == [0.0, 1.0]
    assert tn.nancumprod(tn.array([NAN, 2.0, NAN, 3.0])).tolist() == [1.0, 2.0, 2.0, 6.0]
    assert tn.nancumprod(tn.array([[1.0, 2.0], [3.0, 4.0]])).shape == (4,)
    assert tn.nancumprod(tn.array([[1.0, 2.0], [NAN, 4.0]]), axis=0).tolist() == [[1.0, 2.0], [1.0, 8.0]]
    assert tn.nancumsum(tn.array([[1.0, NAN], [3.0, 4.0]]), axis=-1).tolist() == [[1.0, 1.0], [3.0, 7.0]]
    assert tn.nancumprod(tn.array(5.0)).shape == (1,)
    r = tn.nancumsum(tn.array([1 + 2j, 3j]))
    assert not r.is_complex and r.tolist() == [1.0, 1.0]
    for f, make, axis in ((tn.nancumsum, lambda: tn.zeros((2, 2)), 3), (tn.nancumprod, lambda: tn.array(1.0), 0)):
        exc = raised(lambda: f(make(), axis))
        assert type(exc) is ValueError and str(exc) == "axis out of bounds"
