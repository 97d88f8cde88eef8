"""Set functions: the total order with the set operations, the membership
test, unique values with indices, inverse and counts, and unique
sub-arrays along an axis."""
import itertools
import math
import random
import struct

import pytest
from hypothesis import given, settings, strategies as st

import tessary_native as tn
from helpers import bits, flat, nan_with, notes, raised, same_bits, while_exclusively_borrowed

NAN = float("nan")
INF = float("inf")


NEG_NAN = nan_with(0, negative=True)


def key(x):
    """IEEE totalOrder as an integer."""
    b = struct.unpack("<q", struct.pack("<d", x))[0]
    return b ^ 0x7FFFFFFFFFFFFFFF if b < 0 else b


def fold(x):
    return 0.0 if x == 0.0 else x


def sorted_unique(values):
    """The reduction to sorted distinct values, from its definition."""
    out = []
    for x in sorted((fold(v) for v in values), key=key):
        if out and (x == out[-1] or (math.isnan(x) and math.isnan(out[-1])
                                     and math.copysign(1, x) == math.copysign(1, out[-1]))):
            continue
        out.append(x)
    return out


def arr(values):
    return tn.array(values) if values != [] else tn.zeros(0)


def messy(n, rng):
    pool = [0.0, -0.0, INF, -INF, NAN, nan_with(5), NEG_NAN, 1e300, -1e-300]
    return [rng.choice(pool) if rng.random() < 0.3 else float(rng.randint(-6, 6)) for _ in range(n)]


# ---- set operations -----------------------------------------------------------------------------

SETOPS = [tn.intersect1d, tn.union1d, tn.setdiff1d, tn.setxor1d]


@pytest.mark.parametrize(
    "fn, ar1, ar2, expected",
    [
        (tn.intersect1d, [1.0, 2.0, 2.0, 3.0], [4.0, 3.0, 2.0], [2.0, 3.0]),
        (tn.union1d, [3.0, 1.0], [2.0, 1.0], [1.0, 2.0, 3.0]),
        (tn.setdiff1d, [5.0, 1.0, 3.0, 1.0], [3.0], [1.0, 5.0]),
        (tn.setdiff1d, [5.0, 1.0, 3.0, 1.0], [], [1.0, 3.0, 5.0]),
        (tn.setxor1d, [1.0, 2.0, 3.0], [2.0, 3.0, 4.0], [1.0, 4.0]),
        (tn.intersect1d, [-0.0], [0.0], [0.0]),
        (tn.union1d, [-0.0, 0.0], [], [0.0]),
        (tn.intersect1d, [NAN, 1.0], [NAN], [NAN]),
        (tn.union1d, [NAN], [NAN, NAN], [NAN]),
        (tn.setdiff1d, [NAN, 1.0], [NAN], [1.0]),
        (tn.setxor1d, [NAN, 1.0], [NAN], [1.0]),
        (tn.union1d, [NAN, 2.0, NEG_NAN], [], [NEG_NAN, 2.0, NAN]),
        (tn.union1d, [NEG_NAN, NAN], [], [NEG_NAN, NAN]),
        (tn.union1d, [nan_with(1), nan_with(2)], [], [nan_with(1)]),
        (tn.setxor1d, [nan_with(1)], [nan_with(2)], [nan_with(1), nan_with(2)]),
        (tn.union1d, [-INF, 2.0, -1.0, INF], [], [-INF, -1.0, 2.0, INF]),
        (tn.intersect1d, [], [], []),
        (tn.setxor1d, [[1.0, 5.0], [2.0, 1.0]], [[2.0]], [1.0, 5.0]),
    ],
)
def test_set_operation_cases(fn, ar1, ar2, expected):
    r = fn(arr(ar1), arr(ar2))
    assert r.shape == (len(expected),)
    assert same_bits(r.tolist(), expected)


def reference(fn, x, y):
    u1, u2 = sorted_unique(x), sorted_unique(y)
    k1, k2 = {key(v) for v in u1}, {key(v) for v in u2}
    if fn is tn.union1d:
        return sorted_unique(x + y)
    if fn is tn.intersect1d:
        return [v for v in u1 if key(v) in k2]
    if fn is tn.setdiff1d:
        return [v for v in u1 if key(v) not in k2]
    return sorted([v for v in u1 if key(v) not in k2] + [v for v in u2 if key(v) not in k1], key=key)


@pytest.mark.parametrize("fn", SETOPS)
@pytest.mark.parametrize("n1, n2", [(0, 5), (5, 0), (30, 40), (400, 300)])
def test_set_operations_against_their_definitions(fn, n1, n2):
    rng = random.Random(n1 * 7 + n2)
    x, y = messy(n1, rng), messy(n2, rng)
    assert same_bits(fn(arr(x), arr(y)).tolist(), reference(fn, x, y))


FLOATS = st.sampled_from([0.0, -0.0, 1.0, -1.0, INF, -INF, NAN, nan_with(5), NEG_NAN, nan_with(2, True)]) | st.floats()


@settings(max_examples=150, deadline=None)
@given(st.lists(FLOATS, max_size=30), st.lists(FLOATS, max_size=30))
def test_set_operations_and_isin_of_any_values(x, y):
    for fn in SETOPS:
        assert same_bits(fn(arr(x), arr(y)).tolist(), reference(fn, x, y))
    assert tn.isin(arr(x), arr(y)).tolist() == isin_reference(x, y)


@pytest.mark.parametrize("fn", SETOPS)
def test_set_operations_read_real_parts_accept_one_array_twice_and_give_base_arrays(fn):
    a = tn.array([3 + 1j, 1 - 1j])
    assert fn(a, a).dtype == "float64"
    assert fn(a, a).tolist() == ([] if fn in (tn.setdiff1d, tn.setxor1d) else [1.0, 3.0])
    assert fn(tn.array(2.0), tn.array([[2.0]])).ndim == 1


@pytest.mark.parametrize("fn", SETOPS)
def test_set_operation_errors(fn):
    e = raised(lambda: fn([1.0], tn.zeros(1)))
    assert type(e) is TypeError and str(e) == "'list' object is not an instance of 'ndarray'"
    assert notes(e) == ["while processing 'ar1'"]
    e = raised(lambda: fn(tn.zeros(1), 2.0))
    assert notes(e) == ["while processing 'ar2'"]
    a = tn.zeros(1)
    e = while_exclusively_borrowed(a, lambda: fn(tn.zeros(1), a))["exc"]
    assert type(e) is RuntimeError and str(e) == "Already mutably borrowed" and notes(e) == ["while processing 'ar2'"]
    assert fn.__text_signature__ == "(ar1, ar2)"


# ---- isin ---------------------------------------------------------------------------------------

def isin_reference(values, test, invert=False):
    present = [t for t in test if not math.isnan(t)]
    return [float((not math.isnan(x) and any(x == t for t in present)) != invert) for x in values]


@pytest.mark.parametrize(
    "element, test, invert, expected",
    [
        ([1.0, 2.0, 3.0], [2.0], False, [0.0, 1.0, 0.0]),
        ([1.0, 2.0, 3.0], [2.0], True, [1.0, 0.0, 1.0]),
        ([NAN, 1.0], [NAN, 1.0], False, [0.0, 1.0]),
        ([NAN, 1.0], [NAN, 1.0], True, [1.0, 0.0]),
        ([-0.0, 0.0], [0.0], False, [1.0, 1.0]),
        ([-0.0, 0.0], [-0.0], False, [1.0, 1.0]),
        ([1.0, 2.0], [], False, [0.0, 0.0]),
        ([1.0, 2.0], [], True, [1.0, 1.0]),
        ([-INF, INF, 1e308], [INF, -INF, 1e308], False, [1.0, 1.0, 1.0]),
    ],
)
def test_isin_cases(element, test, invert, expected):
    assert tn.isin(arr(element), arr(test), invert).tolist() == expected


@pytest.mark.parametrize("distinct", [1, 15, 16, 17, 18, 200])
def test_isin_linear_and_binary_search_agree_with_the_definition(distinct):
    rng = random.Random(distinct)
    test = [float(v) for v in rng.sample(range(-500, 500), distinct)] * 3 + [NAN, -0.0]
    test += [INF, -INF] if distinct > 16 else []
    values = [float(rng.randint(-500, 500)) for _ in range(300)] + [0.0, -0.0, NAN, INF, -INF, 1e-320]
    got = tn.isin(tn.array(values), tn.array(test))
    assert got.tolist() == isin_reference(values, test)
    assert tn.isin(tn.array(values), tn.array(test), invert=True).tolist() == isin_reference(values, test, True)


def test_isin_twenty_copies_reduce_to_one_value():
    assert tn.isin(tn.array([4.0, 5.0]), tn.full(20, 5.0)).tolist() == [0.0, 1.0]


def test_isin_keeps_the_element_shape_and_layout():
    e = tn.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]).T  # column-major storage
    r = tn.isin(e, tn.array([[2.0, 6.0]]))
    assert r.shape == (3, 2) and r.tolist() == [[0.0, 0.0], [1.0, 0.0], [0.0, 1.0]]
    assert r.flags.F_CONTIGUOUS and not r.flags.C_CONTIGUOUS
    assert tn.isin(tn.array(3.0), tn.array([3.0])).tolist() == 1.0
    assert tn.isin(tn.zeros((0, 2)), tn.array([1.0])).shape == (0, 2)


def test_isin_errors():
    e = raised(lambda: tn.isin(tn.zeros(2), tn.zeros(2), 1))
    assert type(e) is TypeError and notes(e) == ["while processing 'invert'"]
    e = raised(lambda: tn.isin(tn.zeros(2), [0.0]))
    assert type(e) is TypeError and notes(e) == ["while processing 'test'"]
    a = tn.zeros(2)
    e = while_exclusively_borrowed(a, lambda: tn.isin(a, tn.zeros(2)))["exc"]
    assert str(e) == "Already mutably borrowed" and notes(e) == ["while processing 'element'"]
    assert tn.isin.__text_signature__ == "(element, test, invert=False)"


# ---- unique, unique_full, unique_all_rs ---------------------------------------------------------

@pytest.mark.parametrize(
    "values, expected",
    [
        ([3.0, -1.0, 2.0, -5.0, 0.0], [0.0, 2.0, 3.0, -1.0, -5.0]),
        ([-0.0, 0.0, 1.0], [0.0, 1.0, -0.0]),
        ([nan_with(3), nan_with(3)], [nan_with(3)]),
        ([NEG_NAN, nan_with(1), -INF, INF, NAN], [INF, NAN, nan_with(1), -INF, NEG_NAN]),
        ([], []),
    ],
)
def test_unique_cases(values, expected):
    assert same_bits(tn.unique(arr(values)).tolist(), expected)


def test_unique_is_the_unsigned_order_of_distinct_patterns():
    rng = random.Random(1)
    x = messy(3000, rng)
    want = sorted({bits(v) for v in x})
    assert [bits(v) for v in tn.unique(tn.array([x[:1500], x[1500:]])).tolist()] == want
    assert tn.unique(tn.array(7.0)).tolist() == [7.0]
    assert tn.unique(tn.array([2 + 1j, 2 - 1j])).tolist() == [2.0]


FLAGS = list(itertools.product([False, True], repeat=3))


@pytest.mark.parametrize("flags", FLAGS)
def test_unique_full_returns_the_requested_arrays_in_order(flags):
    full = {"index": [1.0, 0.0, 3.0], "inverse": [1.0, 0.0, 1.0, 2.0], "counts": [1.0, 2.0, 1.0]}
    want = [[1.0, 2.0, 3.0]] + [full[name] for name, on in zip(("index", "inverse", "counts"), flags) if on]
    got = tn.unique_full(tn.array([2.0, 1.0, 2.0, 3.0]), *flags)
    assert type(got) is list and [a.tolist() for a in got] == want


@pytest.mark.parametrize(
    "values, kwargs, expected",
    [
        ([0.0, 5e-16, 1.2e-15], dict(return_inverse=True, return_counts=True), [[0.0, 1.2e-15], [0.0, 0.0, 1.0], [2.0, 1.0]]),
        ([0.0, 5e-16, 9e-16], dict(return_counts=True), [[0.0], [3.0]]),
        ([0.0, 6e-16, 1.2e-15], dict(return_counts=True), [[0.0, 1.2e-15], [2.0, 1.0]]),
        ([5e-16, 0.0], dict(return_index=True), [[0.0], [1.0]]),
        ([-0.0, 0.0], dict(return_index=True, return_counts=True), [[-0.0], [0.0], [2.0]]),
        ([0.0, -0.0], dict(return_index=True, return_counts=True), [[0.0], [0.0], [2.0]]),
        ([], dict(return_index=True, return_inverse=True, return_counts=True), [[], [], [], []]),
        ([INF, 1.0, INF, -INF, -INF], dict(return_index=True, return_inverse=True, return_counts=True),
         [[-INF, 1.0, INF], [3.0, 1.0, 0.0], [2.0, 1.0, 2.0, 0.0, 0.0], [2.0, 1.0, 2.0]]),
    ],
)
def test_unique_full_groups(values, kwargs, expected):
    got = [a.tolist() for a in tn.unique_full(arr(values), **kwargs)]
    assert len(got) == len(expected)
    for g, w in zip(got, expected):
        assert same_bits(g, w)


def test_unique_full_nan_is_a_group_of_its_own_and_the_inverse_names_it():
    values, index, inverse, counts = tn.unique_full(tn.array([NAN, 2.0, NAN, 2.0 + 1e-16]), True, True, True)
    assert same_bits(values.tolist(), [2.0, NAN, NAN])
    assert index.tolist() == [1.0, 0.0, 2.0]
    assert inverse.tolist() == [1.0, 0.0, 2.0, 0.0]
    assert counts.tolist() == [2.0, 1.0, 1.0]


def test_unique_full_random_groups_match_a_direct_grouping():
    rng = random.Random(6)
    x = [rng.choice([0.0, 1.0, 2.0]) + rng.choice([0.0, 3e-16, 7e-16, 2e-15]) for _ in range(400)]
    order = sorted(range(len(x)), key=lambda p: x[p])
    groups = []
    for p in order:
        if not groups or not abs(x[p] - x[groups[-1][0]]) < 1e-15:
            groups.append([p])
        else:
            groups[-1].append(p)
    values, index, inverse, counts = tn.unique_full(tn.array(x), True, True, True)
    assert values.tolist() == [x[g[0]] for g in groups]
    assert index.tolist() == [float(g[0]) for g in groups]
    assert counts.tolist() == [float(len(g)) for g in groups]
    where = {p: k for k, g in enumerate(groups) for p in g}
    assert inverse.tolist() == [float(where[p]) for p in range(len(x))]


@pytest.mark.parametrize(
    "values, expected",
    [
        ([2.0, 1.0, 2.0, -0.0, 0.0], [[0.0, 1.0, 2.0], [3.0, 1.0, 0.0], [2.0, 1.0, 2.0, 0.0, 0.0], [2.0, 1.0, 2.0]]),
        ([NAN, 1.0, NAN], [[1.0, NAN], [1.0, 0.0], [1.0, 0.0, 1.0], [1.0, 2.0]]),
        ([NEG_NAN, 1.0, NEG_NAN], [[NEG_NAN, 1.0], [0.0, 1.0], [0.0, 1.0, 0.0], [2.0, 1.0]]),
        # NaNs whose payload differs from the kept one map to the NaN of their sign.
        ([nan_with(9), nan_with(2), 3.0], [[3.0, nan_with(2)], [2.0, 0.0], [1.0, 1.0, 0.0], [1.0, 2.0]]),
        ([nan_with(4, True), NEG_NAN, 3.0], [[nan_with(4, True), 3.0], [0.0, 2.0], [0.0, 0.0, 1.0], [2.0, 1.0]]),
        ([], [[], [], [], []]),
    ],
)
def test_unique_all_rs(values, expected):
    got = [a.tolist() for a in tn.unique_all_rs(arr(values))]
    assert len(got) == 4
    for g, w in zip(got, expected):
        assert same_bits(g, w)


def test_unique_all_rs_random_inputs():
    rng = random.Random(2)
    x = messy(1000, rng)
    u, first, inverse, counts = (a.tolist() for a in tn.unique_all_rs(tn.array(x)))
    assert same_bits(u, sorted_unique(x))
    for i, v in enumerate(x):
        c = int(inverse[i])
        assert fold(v) == u[c] or (math.isnan(v) and math.isnan(u[c]) and math.copysign(1, v) == math.copysign(1, u[c]))
    assert counts == [float(inverse.count(float(c))) for c in range(len(u))]
    assert first == [float(inverse.index(float(c))) for c in range(len(u))]


@pytest.mark.parametrize("fn, param", [(tn.unique, "a"), (tn.unique_full, "a"), (tn.unique_all_rs, "x")])
def test_unique_errors(fn, param):
    e = raised(lambda: fn([1.0]))
    assert type(e) is TypeError and notes(e) == [f"while processing '{param}'"]
    a = tn.zeros(2)
    e = while_exclusively_borrowed(a, lambda: fn(a))["exc"]
    assert str(e) == "Already mutably borrowed"


def test_unique_full_flag_errors_and_signatures():
    e = raised(lambda: tn.unique_full(tn.zeros(1), return_counts=1))
    assert type(e) is TypeError and notes(e) == ["while processing 'return_counts'"]
    assert tn.unique_full.__text_signature__ == "(a, return_index=False, return_inverse=False, return_counts=False)"
    assert tn.unique_all_rs.__text_signature__ == "(x)"


# ---- unique_axis --------------------------------------------------------------------------------

@pytest.mark.parametrize(
    "data, axis, sort, expected",
    [
        ([[1, 2], [3, 4], [1, 2]], 0, True, [[[1, 2], [3, 4]], [0, 1], [0, 1, 0], [2, 1]]),
        ([[3, 4], [1, 2], [3, 4]], 0, True, [[[1, 2], [3, 4]], [1, 0], [1, 0, 1], [1, 2]]),
        ([[3, 4], [1, 2], [3, 4]], 0, False, [[[3, 4], [1, 2]], [0, 1], [0, 1, 0], [2, 1]]),
        ([[1, 0, 1], [2, 5, 2]], 1, True, [[[0, 1], [5, 2]], [1, 0], [1, 0, 1], [1, 2]]),
        ([[1, 0, 1], [2, 5, 2]], -1, True, [[[0, 1], [5, 2]], [1, 0], [1, 0, 1], [1, 2]]),
        ([[NAN], [NAN], [1]], 0, True, [[[1], [NAN], [NAN]], [2, 0, 1], [1, 2, 0], [1, 1, 1]]),
        ([[-0.0, 1], [0.0, 1]], 0, True, [[[-0.0, 1]], [0], [0, 0], [2]]),
        ([3, NAN, 1, NAN, 3], 0, True, [[1, 3, NAN, NAN], [2, 0, 1, 3], [1, 2, 0, 3, 1], [1, 2, 1, 1]]),
    ],
)
def test_unique_axis_cases(data, axis, sort, expected):
    got = [a.tolist() for a in tn.unique_axis(tn.array(data), axis, True, True, True, sort)]
    for g, w in zip(got, expected):
        assert same_bits(flat(g), [float(v) for v in flat(w)])


@pytest.mark.parametrize("flags", FLAGS)
def test_unique_axis_list_composition(flags):
    got = tn.unique_axis(tn.array([[3, 4], [1, 2], [3, 4]]), 0, *flags, sorted=False)
    assert len(got) == 1 + sum(flags) and got[0].tolist() == [[3.0, 4.0], [1.0, 2.0]]


def test_unique_axis_every_axis_of_a_3d_array():
    rng = random.Random(4)
    shape = (4, 3, 5)
    x = [float(rng.randint(0, 1)) for _ in range(60)]
    nested = [[[x[(i * 3 + j) * 5 + k] for k in range(5)] for j in range(3)] for i in range(4)]
    a = tn.array(nested)
    for axis in range(3):
        def sub(r):
            return tuple(flat([[[nested[i][j][k] for k in (range(5) if axis != 2 else [r])]
                                for j in (range(3) if axis != 1 else [r])] for i in (range(4) if axis != 0 else [r])]))
        subs = [sub(r) for r in range(shape[axis])]
        distinct = sorted(set(subs))
        uniq, index, inverse, counts = tn.unique_axis(a, axis, True, True, True)
        out_shape = list(shape)
        out_shape[axis] = len(distinct)
        assert uniq.shape == tuple(out_shape)
        assert index.tolist() == [float(subs.index(d)) for d in distinct]
        assert inverse.tolist() == [float(distinct.index(s)) for s in subs]
        assert counts.tolist() == [float(subs.count(d)) for d in distinct]


def test_unique_axis_empty_rows_and_empty_axis():
    uniq, index, inverse, counts = tn.unique_axis(tn.zeros((0, 3)), 0, True, True, True)
    assert uniq.shape == (0, 3) and index.tolist() == [] and inverse.tolist() == [] and counts.tolist() == []
    uniq, index, inverse, counts = tn.unique_axis(tn.zeros((3, 0)), 0, True, True, True)
    assert uniq.shape == (1, 0) and index.tolist() == [0.0] and inverse.tolist() == [0.0] * 3 and counts.tolist() == [3.0]
    # Any number of empty rows is one group, found without ordering the rows;
    # only an inverse too long for memory fails.
    uniq, index, counts = tn.unique_axis(tn.zeros((2**62, 0)), 0, True, False, True)
    assert uniq.shape == (1, 0) and index.tolist() == [0.0] and counts.tolist() == [float(2**62)]
    assert tn.unique_axis(tn.zeros((2, 2**31, 0)), 1)[0].shape == (2, 1, 0)
    assert type(raised(lambda: tn.unique_axis(tn.zeros((0, 2**62)), 1, True, True, True))) is MemoryError


def test_unique_axis_complex_input_uses_real_parts():
    got = tn.unique_axis(tn.array([1 + 1j, 1 - 1j, 0j]), 0)
    assert len(got) == 1 and got[0].tolist() == [0.0, 1.0] and got[0].dtype == "float64"


@pytest.mark.parametrize(
    "shape, axis, text",
    [
        ((), 0, "axis argument to unique is not supported for 0-d arrays"),
        ((), 99, "axis argument to unique is not supported for 0-d arrays"),
        ((2, 3), 2, "axis 2 is out of bounds for array of dimension 2"),
        ((2, 3), -3, "axis -3 is out of bounds for array of dimension 2"),
        ((4,), -2**63, f"axis {-2**63} is out of bounds for array of dimension 1"),
    ],
)
def test_unique_axis_axis_errors(shape, axis, text):
    e = raised(lambda: tn.unique_axis(tn.zeros(shape), axis))
    assert type(e) is ValueError and str(e) == text


def test_unique_axis_argument_errors():
    e = raised(lambda: tn.unique_axis(tn.zeros(2), 2**63))
    assert type(e) is OverflowError and notes(e) == ["while processing 'axis'"]
    e = raised(lambda: tn.unique_axis(tn.zeros(2), None))
    assert type(e) is TypeError and notes(e) == ["while processing 'axis'"]
    e = raised(lambda: tn.unique_axis(tn.zeros(2), 0, sorted=0))
    assert type(e) is TypeError and notes(e) == ["while processing 'sorted'"]
    e = raised(lambda: tn.unique_axis(tn.zeros(2)))
    assert type(e) is TypeError and "missing 1 required positional argument: 'axis'" in str(e)
    a = tn.zeros(2)
    e = while_exclusively_borrowed(a, lambda: tn.unique_axis(a, 0))["exc"]
    assert type(e) is RuntimeError and str(e) == "Already mutably borrowed"
