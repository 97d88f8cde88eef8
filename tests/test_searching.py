"""The nonzero family, where and extract, select_rs, the take and put
methods, positional gets, open meshes, index ranges, masked blocks and the
imaginary-part test."""
import math

import pytest

import tessary_native as tn
from helpers import notes, raised, while_exclusively_borrowed

NAN = float("nan")
INF = float("inf")


def a23():
    return tn.array([[0.0, 1.0, 2.0], [3.0, 4.0, 5.0]])


SIGNATURES = [
    (tn, "getitem_multi", "(a, key, shape)"), (tn, "setitem_multi", "(a, key, shape, value)"),
    (tn, "nonzero", "(a)"), (tn, "nonzero_arrs", "(a)"), (tn, "argwhere", "(a)"), (tn, "flatnonzero", "(a)"),
    (tn, "count_nonzero", "(a)"), (tn, "where", "(condition, x=None, y=None)"),
    (tn, "extract", "(condition, a)"), (tn, "select_rs", "(condlist, choicelist, default=0.0)"),
    (tn, "getitem_scalar", "(a, indices)"), (tn, "tuple_getitem", "(a, ranges)"), (tn, "ix_rs", "(args)"),
    (tn, "_arange_arrays", "(shape)"), (tn, "masked_select", "(a, mask, block)"),
    (tn, "iscomplex_cpx", "(data)"), (tn.ndarray, "nonzero", "(self, /)"),
    (tn.ndarray, "take", "(self, /, indices, axis)"), (tn.ndarray, "put", "(self, /, indices, values)"),
    (tn.ndarray, "__getitem_slice__", "(self, /, py_slice)"),
    (tn.ndarray, "__setitem_slice__", "(self, /, py_slice, value)"),
]


@pytest.mark.parametrize("owner, name, signature", SIGNATURES, ids=[s[1] for s in SIGNATURES])
def test_text_signatures(owner, name, signature):
    import inspect
    assert str(inspect.signature(getattr(owner, name))) == signature
    if owner is tn:
        assert name in tn.__all__


# ---- nonzero family ----------------------------------------------------------

# (id, data, coordinates per axis)
NONZERO = [
    ("1-d truth rule", [0.0, -0.0, NAN, 1.0, INF], [[2, 3, 4]]),
    ("2-d", [[0.0, 1.0], [2.0, 0.0]], [[0, 1], [1, 0]]),
    ("3-d", [[[0.0, 1.0]], [[-2.0, 0.0]]], [[0, 1], [0, 0], [1, 0]]),
    ("empty axis", tn.zeros((3, 0)), [[], []]),
    ("0-d non-zero", 5.0, [[0]]),
    ("0-d zero", -0.0, [[]]),
    ("complex reads real parts", [1j, 1 + 0j, 0j], [[1]]),
]


def make(data):
    return data if isinstance(data, tn.ndarray) else tn.array(data)


@pytest.mark.parametrize("data, coords", [r[1:] for r in NONZERO], ids=[r[0] for r in NONZERO])
def test_nonzero_family(data, coords):
    a = make(data)
    nz = tn.nonzero(a)
    assert nz == coords and a.nonzero() == coords
    assert all(type(x) is int for axis in nz for x in axis)
    arrs = tn.nonzero_arrs(a)
    assert type(arrs) is list and [x.tolist() for x in arrs] == coords
    assert all(x.dtype == "float64" and x.ndim == 1 for x in arrs)
    where = tn.where(a)
    assert type(where) is tuple and [x.tolist() for x in where] == coords
    count = len(coords[0])
    aw = tn.argwhere(a)
    assert aw.shape == (count, a.ndim)
    if a.ndim:
        assert aw.tolist() == [list(map(float, row)) for row in zip(*coords)]
    flat = tn.flatnonzero(a)
    assert flat.shape == (count,)
    assert tn.count_nonzero(a) == count and type(tn.count_nonzero(a)) is int


def test_flat_positions_and_transposed_order():
    assert tn.flatnonzero(tn.array([0.0, -0.0, NAN, 1.0, INF])).tolist() == [2.0, 3.0, 4.0]
    t = tn.array([[0.0, 1.0, 0.0], [2.0, 0.0, 3.0]]).T  # [[0, 2], [1, 0], [0, 3]] stored column-major
    assert tn.flatnonzero(t).tolist() == [1.0, 2.0, 5.0]
    assert tn.nonzero(t) == [[0, 1, 2], [1, 0, 1]]
    assert tn.argwhere(t).tolist() == [[0.0, 1.0], [1.0, 0.0], [2.0, 1.0]]
    assert tn.count_nonzero(t) == 3
    assert tn.argwhere(tn.array(0.0)).shape == (0, 0)
    assert tn.argwhere(tn.array(2.0)).shape == (1, 0)


def test_many_length_one_axes_cost_nothing():
    a = tn.zeros(tuple([1] * 32))
    assert tn.argwhere(a).shape == (0, 32)
    assert [x.tolist() for x in tn.where(a)] == [[]] * 32
    assert tn.count_nonzero(tn.ones(tuple([1] * 32))) == 1


@pytest.mark.parametrize("fn", [tn.nonzero, tn.nonzero_arrs, tn.argwhere, tn.flatnonzero, tn.count_nonzero,
                                tn.where])
def test_nonzero_family_argument_errors(fn):
    e = raised(lambda: fn([1.0]))
    assert type(e) is TypeError and str(e) == "'list' object is not an instance of 'ndarray'"
    name = "condition" if fn is tn.where else "a"
    assert notes(e) == [f"while processing '{name}'"]
    a = tn.array([1.0])
    box = while_exclusively_borrowed(a, lambda: fn(a))
    assert type(box["exc"]) is RuntimeError and str(box["exc"]) == "Already mutably borrowed"


# ---- where and extract ---------------------------------------------------------

@pytest.mark.parametrize("cond, x, y, expected", [
    ([1.0, 0.0, NAN], [1.0, 2.0, 3.0], [7.0, 8.0, 9.0], [1.0, 8.0, 3.0]),
    ([-0.0, 2.0], [1.0, 2.0], [7.0, 8.0], [7.0, 2.0]),
    ([[1.0, 0.0], [0.0, 1.0]], [1.0, 2.0, 3.0, 4.0], [5.0, 6.0, 7.0, 8.0], [[1.0, 6.0], [7.0, 4.0]]),
    ([1.0, 0.0, 1.0, 0.0], [1.0, 2.0, 3.0, 4.0, 5.0, 6.0], [0.0] * 4, [1.0, 0.0, 3.0, 0.0]),
    (tn.zeros((0, 2)), [], [], tn.zeros((0, 2))),
    ([1.0, 0.0], [1j, 2 + 2j], [3 + 3j, 4 + 1j], [0.0, 4.0]),
])
def test_where_selects_by_flat_position(cond, x, y, expected, mode):
    r = tn.where(make(cond), tn.array(x), tn.array(y))
    expected = make(expected)
    assert r.shape == expected.shape and r.dtype == "float64" and r.tolist() == expected.tolist()


def test_where_transposed_operands_and_pool_agree(thresholds):
    c = tn.array([[1.0, 0.0, 1.0], [0.0, 0.0, 1.0]]).T
    x = a23().T
    y = tn.array([[10.0, 20.0], [30.0, 40.0], [50.0, 60.0]])
    expected = [[0.0, 20.0], [30.0, 40.0], [2.0, 5.0]]
    assert tn.where(c, x, y).tolist() == expected
    n = 1000
    cond = tn.array([float(i % 3 == 0) for i in range(n)])
    xs, ys = tn.arange(0, n, 1), tn.arange(0, -n, -1)
    serial = tn.where(cond, xs, ys).tolist()
    thresholds(cheap=1)
    assert tn.where(cond, xs, ys).tolist() == serial == [float(i if i % 3 == 0 else -i) for i in range(n)]


def test_where_errors():
    c = tn.array([1.0, 0.0, 1.0, 0.0])
    for call in (lambda: tn.where(c, c), lambda: tn.where(c, y=c), lambda: tn.where(c, None, c)):
        e = raised(call)
        assert type(e) is TypeError and str(e) == "Both x and y must be provided together"
    assert len(tn.where(c, None, None)) == 1
    for x, y in [(tn.array([1.0, 2.0, 3.0]), c), (c, tn.array(1.0)), (tn.array(1.0), tn.array(1.0))]:
        e = raised(lambda: tn.where(c, x, y))
        assert type(e) is ValueError and str(e) == "ShapeError/OutOfBounds: out of bounds indexing"
    e = raised(lambda: tn.where(c, [1.0] * 4, c))
    assert type(e) is TypeError and notes(e) == ["while processing 'x'"]


def test_extract():
    a = tn.array([10.0, 20.0, 30.0])
    assert tn.extract(tn.array([1.0, NAN, 0.0, 1.0, 1.0]), a).tolist() == [10.0, 20.0]
    assert tn.extract(tn.array([0.0, 1.0]), a).tolist() == [20.0]
    assert tn.extract(tn.array([[1.0, 0.0], [0.0, 1.0]]), a23().T).tolist() == [0.0, 4.0]
    assert tn.extract(tn.array([1.0, 1.0]), tn.array([1 + 1j, 2j])).tolist() == [1.0, 0.0]
    e = raised(lambda: tn.extract(a, 1.0))
    assert type(e) is TypeError and notes(e) == ["while processing 'a'"]


# ---- select_rs -----------------------------------------------------------------

def test_select_rs():
    conds = [tn.array([1.0, 0.0, 0.0]), tn.array([1.0, 1.0, 0.0])]
    choices = [tn.array([10.0, 10.0, 10.0]), tn.array([20.0, 20.0, 20.0])]
    assert tn.select_rs(conds, choices, -1).tolist() == [20.0, 20.0, -1.0]  # later conditions win
    assert tn.select_rs([tn.array([NAN, 0.0])], [tn.array([5.0, 6.0])]).tolist() == [5.0, 0.0]
    r = tn.select_rs([tn.array([[1.0, 0.0], [0.0, 1.0]])], [tn.array([1.0, 2.0, 3.0, 4.0])], default=9)
    assert r.shape == (2, 2) and r.tolist() == [[1.0, 9.0], [9.0, 4.0]]
    r = tn.select_rs([tn.array([0.0, 0.0, 0.0, 0.0]), tn.array([1.0, 1.0])],
                     [tn.array([1.0] * 4), tn.array([7.0] * 9)], 0.5)
    assert r.tolist() == [7.0, 7.0, 0.5, 0.5]
    assert tn.select_rs([tn.zeros((2, 0))], [tn.zeros(3)]).shape == (2, 0)
    r = tn.select_rs([tn.array([1j, 1 + 0j])], [tn.array([3 + 3j, 4 + 4j])])
    assert r.dtype == "float64" and r.tolist() == [0.0, 4.0]


def test_select_rs_errors():
    c = [tn.array([1.0])]
    cases = [
        (lambda: tn.select_rs(tuple(c), c), TypeError, "'tuple' object is not an instance of 'list'",
         ["while processing 'condlist'"]),
        (lambda: tn.select_rs(c, tuple(c)), TypeError, "'tuple' object is not an instance of 'list'",
         ["while processing 'choicelist'"]),
        (lambda: tn.select_rs(c, c, None), TypeError, None, ["while processing 'default'"]),
        (lambda: tn.select_rs([], []), ValueError, "condlist must not be empty", []),
        (lambda: tn.select_rs(c, []), ValueError, "condlist and choicelist must have the same length", []),
        (lambda: tn.select_rs([[1.0]], c), TypeError, "'list' object is not an instance of 'ndarray'", []),
        (lambda: tn.select_rs(c, [1.0]), TypeError, "'float' object is not an instance of 'ndarray'", []),
        (lambda: tn.select_rs([a23().T], [a23()]), ValueError, "Non-contiguous condition array", []),
        (lambda: tn.select_rs([a23()], [a23().T]), ValueError, "Non-contiguous choice array", []),
    ]
    for call, exc, text, note in cases:
        e = raised(call)
        assert type(e) is exc and notes(e) == note
        if text:
            assert str(e) == text
    a = tn.array([1.0])
    box = while_exclusively_borrowed(a, lambda: tn.select_rs([a], [a]))
    assert str(box["exc"]) == "Already mutably borrowed"


# ---- take and put ----------------------------------------------------------------

@pytest.mark.parametrize("src, idx, axis, expected", [
    ([10.0, 20.0, 30.0], [1.0, 5.0], None, [20.0, 0.0]),
    ([10.0, 20.0, 30.0], [-1.0, NAN, 2.9, 1e300], None, [10.0, 10.0, 30.0, 0.0]),
    ([10.0, 20.0, 30.0], [-1.0, 7.0], 0, [30.0, 30.0]),
    ([10.0, 20.0, 30.0], [-10.0, -1e300, NAN], 0, [30.0, 30.0, 10.0]),
    ([[0.0, 1.0, 2.0], [3.0, 4.0, 5.0]], [[0.0, 1.0]], 1, [[0.0, 1.0], [3.0, 4.0]]),
    ([[0.0, 1.0, 2.0], [3.0, 4.0, 5.0]], [1.0, 1.0, 0.0], -2, [[3.0, 4.0, 5.0], [3.0, 4.0, 5.0], [0.0, 1.0, 2.0]]),
    ([[0.0, 1.0, 2.0], [3.0, 4.0, 5.0]], [5.0, 0.0], None, [5.0, 0.0]),
    ([1 + 1j, 2 + 2j], [1.0], None, [2.0]),
    ([1 + 1j, 2 + 2j], [1.0], 0, [2.0]),
])
def test_take(src, idx, axis, expected):
    r = tn.array(src).take(tn.array(idx), axis)
    assert r.dtype == "float64" and r.tolist() == expected


def test_take_layouts_and_empty_cases():
    t = a23().T  # [[0, 3], [1, 4], [2, 5]]
    assert t.take(tn.array([5.0, 1.0]), None).tolist() == [5.0, 3.0]
    assert t.take(tn.array([2.0]), 0).tolist() == [[2.0, 5.0]]
    assert t.take(tn.array([1.0, 0.0]), axis=1).tolist() == [[3.0, 0.0], [4.0, 1.0], [5.0, 2.0]]
    r = a23().take(tn.array([]), 0)
    assert r.shape == (0, 3)
    # an empty axis has no position to clamp to
    for shape, axis in [((0,), 0), ((0, 3), 0), ((2, 0, 3), 1)]:
        e = raised(lambda: tn.zeros(shape).take(tn.array([0.0]), axis))
        assert type(e) is IndexError and str(e) == "Index out of bounds"
    # nothing to fill: the results are empty
    assert tn.zeros((0, 0)).take(tn.array([3.0]), 1).shape == (0, 1)
    assert tn.zeros((0,)).take(tn.array([]), 0).shape == (0,)
    a = tn.array([1.0, 2.0])
    assert a.take(a, None).tolist() == [2.0, 0.0]  # two shared borrows


def test_take_errors():
    a = a23()
    for axis in (2, -3, 5):
        e = raised(lambda: a.take(tn.array([0.0]), axis))
        assert type(e) is ValueError and str(e) == "Axis out of bounds"
    e = raised(lambda: tn.array(1.0).take(tn.array([0.0]), 0))
    assert str(e) == "Axis out of bounds"
    e = raised(lambda: a.take([0.0], None))
    assert type(e) is TypeError and notes(e) == ["while processing 'indices'"]
    e = raised(lambda: a.take(tn.array([0.0]), 1.5))
    assert type(e) is TypeError and notes(e) == ["while processing 'axis'"]
    e = raised(lambda: a.take(tn.array([0.0])))
    assert type(e) is TypeError and "axis" in str(e)
    idx = tn.array([0.0])
    box = while_exclusively_borrowed(idx, lambda: a.take(idx, None))
    assert str(box["exc"]) == "Already mutably borrowed" and notes(box["exc"]) == ["while processing 'indices'"]


@pytest.mark.parametrize("idx, values, expected", [
    ([0.0, 2.0, 9.0, -1.0], [7.0, 8.0], [7.0, 2.0, 8.0]),
    ([9.0, 0.0], [7.0, 8.0], [8.0, 2.0, 3.0]),  # a skipped position still uses its slot
    ([-5.0], [1.0], [1.0, 2.0, 3.0]),
    ([0.0, 1.0], [], [1.0, 2.0, 3.0]),
    ([1.0, 1.0], [4.0, 5.0], [1.0, 5.0, 3.0]),
    ([NAN, 1e300, -1e300], [6.0], [6.0, 2.0, 3.0]),
])
def test_put(idx, values, expected):
    a = tn.array([1.0, 2.0, 3.0])
    assert a.put(tn.array(idx), tn.array(values)) is None
    assert a.tolist() == expected


def test_put_complex_and_layout():
    a = tn.array([1.0, 2.0, 3.0])
    a.put(tn.array([1.0]), tn.array([5j]))
    assert a.tolist() == [1 + 0j, 5j, 3 + 0j]
    z = tn.array([1j, 2j, 3j])
    z.put(tn.array([0.0]), tn.array([9.0]))
    assert z.tolist() == [9 + 1j, 2j, 3j]  # real values keep the old imaginary parts
    m = tn.array([[1.0, 2.0], [3.0, 4.0]])
    m.put(tn.array([3.0, 1.0]), tn.array([[7.0, 8.0]]).T)
    assert m.tolist() == [[1.0, 8.0], [3.0, 7.0]]
    t = a23().T
    e = raised(lambda: t.put(tn.array([0.0]), tn.array([1j])))
    assert type(e) is ValueError and str(e) == "put requires contiguous array"
    assert t.dtype == "float64" and t.tolist() == [[0.0, 3.0], [1.0, 4.0], [2.0, 5.0]]


def test_put_borrow_errors():
    a = tn.array([1.0, 2.0])
    e = raised(lambda: a.put(tn.array([0.0]), a))
    assert type(e) is RuntimeError and str(e) == "Already mutably borrowed"
    assert notes(e) == ["while processing 'values'"]
    e = raised(lambda: a.put(a, tn.array([0.0])))
    assert notes(e) == ["while processing 'indices'"]
    box = while_exclusively_borrowed(a, lambda: a.put(tn.array([0.0]), tn.array([0.0])))
    assert str(box["exc"]) == "Already borrowed"
    e = raised(lambda: a.put(tn.array([0.0]), [1.0]))
    assert type(e) is TypeError and notes(e) == ["while processing 'values'"]


# ---- positional gets -------------------------------------------------------------

@pytest.mark.parametrize("indices, expected", [
    ([1, 2], 5.0), ([-1, -1], 5.0), ([1], 3.0), ([], 0.0), ((0, -3), 0.0),
])
def test_getitem_scalar(indices, expected):
    r = tn.getitem_scalar(a23(), indices)
    assert r == expected and type(r) is float


def test_getitem_scalar_layouts_and_parts():
    t = a23().T
    assert tn.getitem_scalar(t, [2, 1]) == 5.0 and tn.getitem_scalar(t, [1]) == 1.0
    assert tn.getitem_scalar(tn.array(4.5), []) == 4.5
    assert tn.getitem_scalar(tn.array([[1 + 2j, 3j]]), [0, 1]) == 0.0


@pytest.mark.parametrize("a, indices", [
    (a23(), [2, 0]), (a23(), [0, 3]), (a23(), [0, 0, 0]), (a23(), [-3, 0]), (tn.zeros((3, 0)), [1]),
    (tn.array(1.0), [0]),
])
def test_getitem_scalar_errors(a, indices):
    e = raised(lambda: tn.getitem_scalar(a, indices))
    assert type(e) is IndexError and str(e) == "Index out of bounds"


def test_getitem_scalar_argument_errors():
    for bad in ("12", 1, [1.5]):
        e = raised(lambda: tn.getitem_scalar(a23(), bad))
        assert type(e) is TypeError and notes(e) == ["while processing 'indices'"]


A33 = [[0.0, 1.0, 2.0], [3.0, 4.0, 5.0], [6.0, 7.0, 8.0]]


@pytest.mark.parametrize("ranges, shape, expected", [
    ([(0, 3, 2), (1, 3, 1)], (2, 2), [[1.0, 2.0], [7.0, 8.0]]),
    ([(2, 1, 1), (0, 3, 1)], (0, 3), []),
    ([(0, 1, 1), (0, 5, 1)], (1, 5), [[0.0, 1.0, 2.0, 3.0, 4.0]]),  # past the row: next row's elements
    ([(1, 2, 1), (-2, 1, 1)], (1, 3), [[1.0, 2.0, 3.0]]),           # negative coordinates too
    ([(0, 3, 0), (0, 1, -4)], (3, 1), [[0.0], [3.0], [6.0]]),       # steps below 1 walk as 1
    ([(2, 3, 2 ** 63 - 1), (2, 3, 5)], (1, 1), [[8.0]]),
])
def test_tuple_getitem(ranges, shape, expected):
    r = tn.tuple_getitem(tn.array(A33), ranges)
    assert r.shape == shape and r.tolist() == expected


def test_tuple_getitem_other_ranks_and_layouts():
    assert tn.tuple_getitem(tn.arange(0, 5, 1), [(0, 3, 0)]).tolist() == [0.0, 1.0, 2.0]
    assert tn.tuple_getitem(tn.array(2.5), []).tolist() == 2.5
    t = a23().T  # logically [[0, 3], [1, 4], [2, 5]]
    assert tn.tuple_getitem(t, [(0, 3, 2), (0, 2, 1)]).tolist() == [[0.0, 3.0], [2.0, 5.0]]
    assert tn.tuple_getitem(tn.array([[1j, 2.0]]), [(0, 1, 1), (0, 2, 1)]).tolist() == [[0.0, 2.0]]


@pytest.mark.parametrize("a, ranges", [
    (tn.array([[0.0, 1.0, 2.0, 3.0], [4.0, 5.0, 6.0, 7.0]]), [(0, 2, 1), (2, 6, 1)]),
    (tn.array(A33), [(0, 1, 1), (-1, 1, 1)]),
    (tn.array(A33), [(2 ** 62, 2 ** 62 + 1, 1), (0, 1, 1)]),   # offset overflows 64 bits
    (tn.array(A33), [(-2 ** 63, -2 ** 63 + 1, 1), (0, 1, 1)]),
    (tn.array(A33), [(0, 1, 1), (0, 2 ** 63 - 1, 1)]),         # a huge range fails without walking it
    (tn.zeros((2, 0)), [(0, 1, 1), (0, 1, 1)]),
])
def test_tuple_getitem_out_of_bounds(a, ranges):
    e = raised(lambda: tn.tuple_getitem(a, ranges))
    assert type(e) is ValueError and str(e) == "ShapeError/OutOfBounds: out of bounds indexing"


def test_tuple_getitem_argument_errors():
    a = tn.array(A33)
    e = raised(lambda: tn.tuple_getitem(a, ((0, 1, 1), (0, 1, 1))))
    assert type(e) is TypeError and str(e) == "'tuple' object is not an instance of 'list'" and notes(e) == []
    e = raised(lambda: tn.tuple_getitem(a, [(0, 1, 1)]))
    assert type(e) is ValueError and str(e) == "tuple length must match ndim"
    e = raised(lambda: tn.tuple_getitem(a, [(0, 1, 1), [0, 1, 1]]))
    assert type(e) is TypeError and notes(e) == []
    e = raised(lambda: tn.tuple_getitem(a, [(0, 1, 1), (0, 1)]))
    assert type(e) is TypeError and notes(e) == []
    e = raised(lambda: tn.tuple_getitem(a, [(0, 1, 1), (0, 1.5, 1)]))
    assert type(e) is TypeError


# ---- open meshes, index ranges, masked blocks, imaginary parts -------------------

def test_ix_rs():
    r = tn.ix_rs(([1, 2, 3], [4, 5]))
    assert [x.shape for x in r] == [(3, 1), (1, 2)]
    assert r[0].tolist() == [[1.0], [2.0], [3.0]] and r[1].tolist() == [[4.0, 5.0]]
    (m,) = tn.ix_rs(([[1, 2], [3, 4]],))
    assert m.shape == (4,) and m.tolist() == [1.0, 2.0, 3.0, 4.0]
    assert tn.ix_rs(()) == ()
    r = tn.ix_rs(([True, False], 7, tn.array([1.5])))
    assert [x.shape for x in r] == [(2, 1, 1), (1, 1, 1), (1, 1, 1)] and r[0].tolist() == [[[1.0]], [[0.0]]]


def test_ix_rs_errors():
    e = raised(lambda: tn.ix_rs([[1, 2]]))
    assert type(e) is TypeError and notes(e) == ["while processing 'args'"]
    e = raised(lambda: tn.ix_rs(([1], ["a"])))
    assert type(e) is TypeError and str(e) == "Unsupported data type" and notes(e) == []
    e = raised(lambda: tn.ix_rs(([[1], [2, 3]],)))
    assert type(e) is ValueError and str(e) == "All sub-arrays must have the same shape"
    e = raised(lambda: tn.ix_rs(tuple([[1]] * 100000)))  # 10^10 shape entries
    assert type(e) is MemoryError


def test_arange_arrays():
    r = tn._arange_arrays((2, 3))
    assert type(r) is tuple and [x.tolist() for x in r] == [[0.0, 1.0], [0.0, 1.0, 2.0]]
    (e,) = tn._arange_arrays(0)
    assert e.shape == (0,)
    assert tn._arange_arrays(()) == ()
    assert [x.tolist() for x in tn._arange_arrays([1, 2])] == [[0.0], [0.0, 1.0]]
    for bad in ("2", 1.5, None):
        e = raised(lambda: tn._arange_arrays(bad))
        assert type(e) is TypeError and str(e) == "Shape must be a tuple or integer" and notes(e) == []
    assert type(raised(lambda: tn._arange_arrays((2, -1)))) is OverflowError


@pytest.mark.parametrize("a, mask, block, expected", [
    ([[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]], [1.0, 0.0, NAN], 2, [1.0, 2.0, 5.0, 6.0]),
    ([1.0, 2.0, 3.0], [0.0, 1.0, 1.0, 1.0, 1.0], 1, [2.0, 3.0]),
    ([1.0, 2.0, 3.0], [1.0], 0, []),
    ([1.0, 2.0, 3.0, 4.0], [0.0, 0.0, 0.0, 0.0, 0.0], 3, []),
    ([1.0, 2.0, 3.0, 4.0, 5.0], [0.0, 1.0, 0.0], 2, [3.0, 4.0]),  # partial last block unused
])
def test_masked_select(a, mask, block, expected):
    assert tn.masked_select(tn.array(a), tn.array(mask), block).tolist() == expected


def test_masked_select_layouts_and_errors():
    t = tn.array([[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]]).T  # [[1, 3, 5], [2, 4, 6]]
    assert tn.masked_select(t, tn.array([0.0, 1.0]), 3).tolist() == [2.0, 4.0, 6.0]
    for mask, block in [([0.0, 0.0, 1.0], 2), ([1.0], 7), ([0.0, 1.0], 2 ** 63)]:
        e = raised(lambda: tn.masked_select(tn.array([1.0, 2.0, 3.0, 4.0, 5.0]), tn.array(mask), block))
        assert type(e) is IndexError and str(e) == "Index out of bounds"
    for block, exc in [(-1, OverflowError), (2 ** 64, OverflowError), (1.5, TypeError)]:
        e = raised(lambda: tn.masked_select(tn.array([1.0]), tn.array([1.0]), block))
        assert type(e) is exc and notes(e) == ["while processing 'block'"]
    e = raised(lambda: tn.masked_select(tn.array([1.0]), [1.0], 1))
    assert notes(e) == ["while processing 'mask'"]


def test_iscomplex_cpx():
    r = tn.iscomplex_cpx([1, 2.5, 3j, 1 + 1e-13j, complex(0, NAN), complex(1, -INF), True])
    assert r.tolist() == [0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 0.0]
    assert tn.iscomplex_cpx((1j,)).tolist() == [1.0]
    assert tn.iscomplex_cpx([]).shape == (0,)
    for bad in ("1j", 5):
        e = raised(lambda: tn.iscomplex_cpx(bad))
        assert type(e) is TypeError and notes(e) == ["while processing 'data'"]
    assert type(raised(lambda: tn.iscomplex_cpx([1, "x"]))) is AttributeError
