"""Shape manipulation driven by index values: gathers and scatters along an
axis, choose and compress, masked and diagonal writes, and index raveling.
Writers that refuse a call must leave their target exactly as it was."""
import itertools
import math

import pytest

import tessary_native as tn
from helpers import column_major, notes, raised, run_python, while_exclusively_borrowed
from manip_helpers import A, M23, cube

NAN = float("nan")
INF = float("inf")


# `x` stored column-major (fails the row-major test when 2-D).
T = column_major


SIGNATURES = [
    ("take_along_axis", "(arr, indices, axis)"),
    ("put_along_axis", "(arr, indices, values, axis)"),
    ("choose", "(a, choices)"),
    ("compress", "(condition, a, axis=None)"),
    ("place", "(arr, mask, vals)"),
    ("putmask", "(arr, mask, vals)"),
    ("fill_diagonal", "(arr, vals, wrap=False)"),
    ("copyto", "(dst, src)"),
    ("ravel_multi_index", '(multi_index, dims, mode="raise", order="C")'),
    ("unravel_index", '(indices, shape, order="C")'),
]


@pytest.mark.parametrize("name,sig", SIGNATURES, ids=[s[0] for s in SIGNATURES])
def test_signature(name, sig):
    assert getattr(tn, name).__text_signature__ == sig


# ---- take_along_axis ----------------------------------------------------------------------------

TAKES = [
    ("pairs", M23, [[2, 0], [1, 1]], 1, [[3.0, 1.0], [5.0, 5.0]]),
    ("pairs axis -1", M23, [[2, 0], [1, 1]], -1, [[3.0, 1.0], [5.0, 5.0]]),
    ("axis 0", M23, [[1, 0, 1]], 0, [[4.0, 2.0, 6.0]]),
    ("position rule", [10.0, 11.0, 12.0], [-1.0, -0.7, NAN, 2.9], 0, [10.0, 10.0, 10.0, 12.0]),
    ("no index values", M23, [[], []], 1, [[], []]),
    ("longer indices on another axis", cube((3, 5)), [[0, 1], [2, 3], [4, 0], [1, 1]], 1,
     [[0.0, 1.0], [7.0, 8.0], [14.0, 10.0]]),
    ("complex arr", [1j, 2.0], [1, 0], 0, [2.0, 0.0]),
]


@pytest.mark.parametrize("arr,indices,axis,want", [t[1:] for t in TAKES], ids=[t[0] for t in TAKES])
def test_take_along_axis(arr, indices, axis, want):
    r = tn.take_along_axis(A(arr), A(indices), axis)
    assert r.tolist() == want and not r.is_complex


def test_take_along_axis_empty_outer_positions():
    r = tn.take_along_axis(tn.zeros((0, 3)), tn.zeros((0, 2)), 1)
    assert r.shape == (0, 2)


TAKE_ERRORS = [
    ("0-d", A(1.0), A([0.0]), 0, "take_along_axis: 0-d array not supported"),
    ("axis", A(M23), A([[0.0]]), 2, "take_along_axis: axis out of bounds"),
    ("arr layout", T(M23), A([[0.0], [0.0]]), 1, "take_along_axis requires contiguous arr"),
    ("indices layout", A(M23), T([[0.0, 1.0], [1.0, 0.0]]), 1, "take_along_axis requires contiguous indices"),
    ("out of bounds", A(M23), A([[0.0], [3.0]]), 1, "take_along_index: index out of bounds"),
    ("infinity", A(M23), A([[0.0], [INF]]), 1, "take_along_index: index out of bounds"),
    ("indices fewer axes", A(M23), A([0.0]), 1, "take_along_axis: indices do not match the shape of arr"),
    ("0-d indices", A([1.0]), A(0.0), 0, "take_along_axis: indices do not match the shape of arr"),
    ("indices shorter", A(M23), A([[0.0]]), 1, "take_along_axis: indices do not match the shape of arr"),
]


@pytest.mark.parametrize("arr,indices,axis,msg", [t[1:] for t in TAKE_ERRORS], ids=[t[0] for t in TAKE_ERRORS])
def test_take_along_axis_errors(arr, indices, axis, msg):
    e = raised(lambda: tn.take_along_axis(arr, indices, axis))
    assert type(e) is ValueError and str(e) == msg


# ---- put_along_axis ----------------------------------------------------------------------------

PUTS = [
    ("pairs", [[0.0] * 3, [0.0] * 3], [[2, 0], [1, 1]], [[7.0, 8.0], [9.0, 5.0]], 1,
     [[8.0, 0.0, 7.0], [0.0, 5.0, 0.0]]),
    ("single value (1, 1)", [[0.0] * 3, [0.0] * 3], [[2], [0]], [[4.0]], 1, [[0.0, 0.0, 4.0], [4.0, 0.0, 0.0]]),
    ("single value 0-d", [0.0, 0.0, 0.0], [2, -1], 4.0, 0, [4.0, 0.0, 4.0]),
    ("last write wins", [0.0, 0.0], [0, 0], [5.0, 7.0], 0, [7.0, 0.0]),
    ("nothing to write", [[], []], [[], []], [[], []], 0, [[], []]),
]


@pytest.mark.parametrize("arr,indices,values,axis,want", [p[1:] for p in PUTS], ids=[p[0] for p in PUTS])
def test_put_along_axis(arr, indices, values, axis, want):
    a = A(arr)
    assert tn.put_along_axis(a, A(indices), A(values), axis) is None
    assert a.tolist() == want


def test_put_along_axis_keeps_the_imaginary_part_and_empty_outer():
    a = A([1j, 2.0])
    tn.put_along_axis(a, A([1.0]), A([5.0]), 0)
    assert a.tolist() == [1j, 5]
    e = tn.zeros((0, 3))
    tn.put_along_axis(e, tn.zeros((0, 2)), A(1.0), 1)
    assert e.shape == (0, 3)


def index_lines(shape, axis):
    """The shape of two index values per line along `axis`, and those values
    (they differ from line to line)."""
    lines = list(shape)
    lines[axis] = 2
    return tuple(lines), [float((1 + i // 2 + i) % shape[axis]) for i in range(math.prod(lines))]


def put_reference(shape, axis, value):
    """arr of zeros after put_along_axis with the `index_lines` indices along
    `axis` and one value everywhere, as a flat row-major list."""
    lines, values = index_lines(shape, axis)
    out = {coord: 0.0 for coord in itertools.product(*map(range, shape))}
    for index, coord in zip(values, itertools.product(*map(range, lines))):
        target = list(coord)
        target[axis] = int(index)
        out[tuple(target)] = value
    return [out[c] for c in itertools.product(*map(range, shape))]


SINGLE_VALUE_PUTS = [(shape, axis, value_shape, *index_lines(shape, axis)) for shape in [(3,), (2, 3), (2, 3, 4)]
                     for axis in range(-len(shape), len(shape)) for value_shape in [(), (1,) * len(shape)]]


def test_put_along_axis_writes_a_single_value_on_every_axis_of_every_rank():
    # A one-element `values` (0-d, or ones of arr's rank) is one value for every
    # (o, k), whatever the rank of arr: its steps must be those of arr's axes,
    # not its own (none, for a 0-d value). Run in a child: a value read through
    # steps that do not exist may end the process.
    out = run_python(f"""
import tessary_native as tn
for shape, axis, value_shape, lines, values in {SINGLE_VALUE_PUTS!r}:
    arr = tn.zeros(shape)
    tn.put_along_axis(arr, tn.reshape(tn.array(values), lines), tn.full(value_shape, 9.0), axis)
    print(arr.ravel().tolist())
""")
    assert out.splitlines() == [str(put_reference(shape, axis, 9.0)) for shape, axis, *_ in SINGLE_VALUE_PUTS]


def test_gathers_and_scatters_along_huge_axes_without_elements_return_at_once():
    # (shape, axis): with no index value per line (M = 0) or no outer position
    # there is nothing to read or write, however long the other axes are.
    out = run_python("""
import tessary_native as tn
for shape, axis in [((2 ** 62, 0), 1), ((0, 2 ** 62), 0), ((2 ** 40, 0, 3), 1), ((2 ** 40, 3, 0), 2),
                    ((0, 3, 2 ** 40), 0), ((2 ** 20, 0, 2 ** 20, 2), 1)]:
    arr = tn.zeros(shape)
    print(tn.take_along_axis(arr, arr.copy(), axis).shape)
    print(tn.put_along_axis(arr, arr.copy(), arr.copy(), axis), tn.put_along_axis(arr, arr.copy(), tn.array(1.0), axis))
""", timeout=30)
    shapes = [(2 ** 62, 0), (0, 2 ** 62), (2 ** 40, 0, 3), (2 ** 40, 3, 0), (0, 3, 2 ** 40), (2 ** 20, 0, 2 ** 20, 2)]
    assert out.splitlines() == [line for shape in shapes for line in (str(shape), "None None")]


PUT_ERRORS = [
    ("0-d", A(1.0), A([0.0]), A(1.0), 0, "put_along_axis: 0-d array not supported"),
    ("axis", A([1.0, 2.0]), A([0.0]), A(1.0), -2, "put_along_axis: axis out of bounds"),
    ("values ndim", A(M23), A([[0.0], [0.0]]), A([1.0]), 1, "put_along_axis: values ndim 1 not aligned with arr ndim 2"),
    ("arr layout", T(M23), A([[0.0], [0.0]]), A(1.0), 1, "put_along_axis requires contiguous arr"),
    ("indices layout", A(M23), T([[0.0, 1.0], [0.0, 1.0]]), A(1.0), 1, "put_along_axis requires contiguous indices"),
    ("values layout", A(M23), A([[0.0, 1.0], [0.0, 1.0]]), T([[1.0, 2.0], [3.0, 4.0]]), 1,
     "put_along_axis requires contiguous values"),
    # The index out of bounds comes after a valid one: nothing is written.
    ("index out of bounds", A([1.0, 2.0, 3.0]), A([0.0, 9.0, 1.0]), A([7.0, 8.0, 9.0]), 0,
     "put_along_axis: index out of bounds"),
    ("indices shorter", A(M23), A([[0.0]]), A(1.0), 1, "put_along_axis: indices do not match the shape of arr"),
    ("values shorter", A(M23), A([[0.0, 1.0], [0.0, 1.0]]), A([[1.0, 2.0]]), 1,
     "put_along_axis: values do not match the shape of indices"),
]


@pytest.mark.parametrize("arr,indices,values,axis,msg", [p[1:] for p in PUT_ERRORS], ids=[p[0] for p in PUT_ERRORS])
def test_put_along_axis_refusals_leave_arr_unchanged(arr, indices, values, axis, msg):
    before = arr.tolist()
    e = raised(lambda: tn.put_along_axis(arr, indices, values, axis))
    assert type(e) is ValueError and str(e) == msg
    assert arr.tolist() == before


def test_put_along_axis_borrows():
    a = A([1.0, 2.0])
    e = raised(lambda: tn.put_along_axis(a, a, A(1.0), 0))
    assert type(e) is RuntimeError and str(e) == "Already mutably borrowed"
    assert notes(e) == ["while processing 'indices'"]
    box = while_exclusively_borrowed(a, lambda: tn.put_along_axis(a, A([0.0]), A(1.0), 0))
    assert str(box["exc"]) == "Already borrowed" and notes(box["exc"]) == ["while processing 'arr'"]


# ---- choose and compress ---------------------------------------------------------------------------

CHOOSES = [
    ("three candidates", [0, 1, 2, 1], [[10, 11, 12, 13], [20, 21, 22, 23], 30], [10.0, 21.0, 30.0, 23.0]),
    ("position rule", [-1.0, NAN, 2.9], [[1, 2, 3], [4, 5, 6], [7, 8, 9]], [1.0, 2.0, 9.0]),
    ("row candidate", [[0, 0, 0], [0, 0, 0]], [[7, 8, 9]], [[7.0, 8.0, 9.0], [7.0, 8.0, 9.0]]),
    ("column candidate", [[0, 0, 0], [0, 0, 0]], [[[7], [8]]], [[7.0, 7.0, 7.0], [8.0, 8.0, 8.0]]),
    ("extra leading axes", [[0, 0, 0], [0, 0, 0]], [cube((3, 2, 3))], cube((2, 3))),
    ("short candidate repeats its last", [0, 0, 0, 0], [[5, 6]], [5.0, 6.0, 6.0, 6.0]),
    ("empty candidate", [0, 1], [[], [3, 4]], [0.0, 4.0]),
    ("complex candidate", [0], [[1 + 2j]], [1.0]),
    ("0-d", 1, [1, 2], 2.0),
]


@pytest.mark.parametrize("a,choices,want", [c[1:] for c in CHOOSES], ids=[c[0] for c in CHOOSES])
def test_choose(a, choices, want):
    r = tn.choose(A(a), [A(c) for c in choices])
    assert r.tolist() == want and not r.is_complex


CHOOSE_ERRORS = [
    ("tuple", A([0.0]), (A([1.0]),), TypeError, "'tuple' object is not an instance of 'list'", ["while processing 'choices'"]),
    ("empty", A([0.0]), [], ValueError, "choose: need at least one choice", []),
    ("item", A([0.0]), [A([1.0]), 2.0], TypeError, "'float' object is not an instance of 'ndarray'", []),
    ("layout", T(M23), [A(1.0)], ValueError, "choose requires contiguous a", []),
    ("out of range", A([0.0, 7.9]), [A(1.0), A(2.0), A(3.0)], ValueError, "choose: index 7 out of range [0, 3)", []),
    ("infinity", A([INF]), [A(1.0)], ValueError, "choose: index 18446744073709551615 out of range [0, 1)", []),
]


@pytest.mark.parametrize("a,choices,exc,msg,note", [c[1:] for c in CHOOSE_ERRORS], ids=[c[0] for c in CHOOSE_ERRORS])
def test_choose_errors(a, choices, exc, msg, note):
    e = raised(lambda: tn.choose(a, choices))
    assert type(e) is exc and str(e) == msg and notes(e) == note


AB = [[1.0, 2.0], [3.0, 4.0]]
COMPRESSES = [
    ("flat", [1, 0, 1], AB, None, [1.0, 3.0]),
    ("rows", [0, 1], AB, 0, [[3.0, 4.0]]),
    ("columns ignore extra", [0, 1, 1], AB, 1, [[2.0], [4.0]]),
    ("columns -1", [0, 1, 1], AB, -1, [[2.0], [4.0]]),
    ("none kept", [0, 0], AB, 0, []),
    ("NaN keeps", [NAN, 0], AB, 0, [[1.0, 2.0]]),
    ("empty outer", [1], [[], []], 0, [[]]),
    ("complex", [1, 1], [1j, 2], None, [0.0, 2.0]),
    ("runs of rows", [1, 1, 0, 1], [[0.0], [1.0], [2.0], [3.0]], 0, [[0.0], [1.0], [3.0]]),
]


@pytest.mark.parametrize("cond,a,axis,want", [c[1:] for c in COMPRESSES], ids=[c[0] for c in COMPRESSES])
def test_compress(cond, a, axis, want):
    assert tn.compress(A(cond), A(a), axis).tolist() == want


def test_compress_shapes_and_layouts():
    assert tn.compress(A([0, 0]), A(AB), 0).shape == (0, 2)
    assert tn.compress(A([1]), tn.zeros((0, 3)), 1).shape == (0, 1)
    assert tn.compress(A([1, 0, 1, 1]), T(AB)).tolist() == [1.0, 3.0, 4.0]
    assert tn.compress(A([0, 0]), T(AB), 0).shape == (0, 2)
    assert str(raised(lambda: tn.compress(A([1]), T(AB), 0))) == "compress requires contiguous array"
    for axis in (2, -3):
        assert str(raised(lambda: tn.compress(A([1]), A(AB), axis))) == "axis out of bounds"
    assert str(raised(lambda: tn.compress(A([1]), A(1.0), 0))) == "axis out of bounds"


# ---- place, putmask, fill_diagonal, copyto ---------------------------------------------------------------

WRITES = [
    ("place cycles", tn.place, [0.0] * 5, [1, 0, 1, 1, 1], [7, 8], [7.0, 0.0, 8.0, 7.0, 8.0]),
    ("place NaN selects, -0.0 does not", tn.place, [0.0] * 3, [NAN, -0.0, 1], [7], [7.0, 0.0, 7.0]),
    ("place no values", tn.place, [0.0, 0.0], [[1, 1, 1]], [], [0.0, 0.0]),
    ("putmask pairs", tn.putmask, [1.0, 2.0, 3.0], [1, 0, 1], [10, 20, 30], [10.0, 2.0, 30.0]),
    ("putmask one value", tn.putmask, [1.0, 2.0, 3.0], [1, 0, 1], [9], [9.0, 2.0, 9.0]),
    ("putmask no values", tn.putmask, [1.0, 2.0], [1, 1], [], [1.0, 2.0]),
    ("putmask other mask shape", tn.putmask, [[1.0, 2.0, 3.0, 4.0, 5.0]], [1, 0, 0, 0, 1], [9],
     [[9.0, 2.0, 3.0, 4.0, 9.0]]),
]


@pytest.mark.parametrize("fn,arr,mask,vals,want", [w[1:] for w in WRITES], ids=[w[0] for w in WRITES])
def test_masked_writes(fn, arr, mask, vals, want):
    a = A(arr)
    assert fn(a, A(mask), A(vals)) is None
    assert a.tolist() == want


WRITE_ERRORS = [
    ("place shape", tn.place, A([[0.0] * 5]), A([1.0] * 5), A([1.0]), "place: mask and arr must have the same shape"),
    ("place arr layout", tn.place, T(AB), A(AB), A([1.0]), "place requires contiguous array"),
    ("place mask layout", tn.place, A(AB), T(AB), A([1.0]), "place requires contiguous mask"),
    ("putmask count", tn.putmask, A([1.0, 2.0]), A([1.0]), A([1.0]), "putmask: mask and arr must have the same shape"),
    ("putmask arr layout", tn.putmask, T(AB), A(AB), A([1.0]), "putmask requires contiguous array"),
    ("putmask mask layout", tn.putmask, A(AB), T(AB), A([1.0]), "putmask requires contiguous mask"),
    ("putmask values", tn.putmask, A([1.0, 2.0, 3.0]), A([1.0, 0.0, 1.0]), A([10.0, 20.0]),
     "putmask: cannot broadcast 2 values to 3 positions"),
]


@pytest.mark.parametrize("fn,arr,mask,vals,msg", [w[1:] for w in WRITE_ERRORS], ids=[w[0] for w in WRITE_ERRORS])
def test_masked_write_refusals_leave_arr_unchanged(fn, arr, mask, vals, msg):
    before = arr.tolist()
    e = raised(lambda: fn(arr, mask, vals))
    assert type(e) is ValueError and str(e) == msg
    assert arr.tolist() == before


def _eye_positions(shape, positions):
    a = [0.0] * math.prod(shape)
    for p in positions:
        a[p] = 1.0
    return a


FILLS = [
    ("tall", (5, 3), [1], False, [0, 4, 8]),
    ("tall wrapped", (5, 3), [1], True, [0, 4, 8, 12]),
    ("cube", (3, 3, 3), [1], False, [0, 13, 26]),
    ("wide", (2, 4), [1], False, [0, 5]),
]


@pytest.mark.parametrize("shape,vals,wrap,positions", [f[1:] for f in FILLS], ids=[f[0] for f in FILLS])
def test_fill_diagonal(shape, vals, wrap, positions):
    a = tn.zeros(shape)
    assert tn.fill_diagonal(a, A(vals), wrap=wrap) is None
    assert tn.flatten(a).tolist() == _eye_positions(shape, positions)


def test_fill_diagonal_cycles_and_skips():
    a = tn.zeros((4, 4))
    tn.fill_diagonal(a, A([1.0, 2.0]))
    assert [a.tolist()[i][i] for i in range(4)] == [1.0, 2.0, 1.0, 2.0]
    b = tn.zeros((2, 2))
    tn.fill_diagonal(b, A([]))
    tn.fill_diagonal(tn.zeros((0, 3)), A([1.0]))
    assert b.tolist() == [[0.0, 0.0], [0.0, 0.0]]


FILL_ERRORS = [
    ("1-D", tn.zeros((3,)), "fill_diagonal requires at least 2D array"),
    ("unequal", tn.zeros((2, 3, 3)), "All dimensions of input must be of equal length"),
    ("layout", T([[0.0, 0.0, 0.0], [0.0, 0.0, 0.0]]), "fill_diagonal requires contiguous array"),
]


@pytest.mark.parametrize("arr,msg", [f[1:] for f in FILL_ERRORS], ids=[f[0] for f in FILL_ERRORS])
def test_fill_diagonal_errors(arr, msg):
    before = arr.tolist()
    e = raised(lambda: tn.fill_diagonal(arr, A([1.0])))
    assert type(e) is ValueError and str(e) == msg
    assert arr.tolist() == before
    e = raised(lambda: tn.fill_diagonal(tn.zeros((2, 2)), A([1.0]), 1))
    assert type(e) is TypeError and notes(e) == ["while processing 'wrap'"]


COPIES = [
    ("same shape", (2, 3), M23, M23),
    ("row broadcast", (2, 3), [7.0, 8.0, 9.0], [[7.0, 8.0, 9.0], [7.0, 8.0, 9.0]]),
    ("column broadcast", (2, 3), [[7.0], [8.0]], [[7.0, 7.0, 7.0], [8.0, 8.0, 8.0]]),
    ("same count", (2, 3), [1.0, 2.0, 3.0, 4.0, 5.0, 6.0], M23),
    ("other shape same count", (2, 3), [[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]], M23),
    ("0-d", (2, 3), 4.0, [[4.0] * 3] * 2),
    ("one element", (2, 3), [[[4.0]]], [[4.0] * 3] * 2),
    ("0-d pair", (), 4.0, 4.0),
    ("complex source", (2,), [1 + 1j, 2], [1.0, 2.0]),
]


@pytest.mark.parametrize("shape,src,want", [c[1:] for c in COPIES], ids=[c[0] for c in COPIES])
def test_copyto(shape, src, want):
    d = tn.zeros(shape)
    assert tn.copyto(d, A(src)) is None
    assert d.tolist() == want


def test_copyto_broadcast_ignores_source_layout_and_keeps_target_imag():
    d = tn.zeros((2, 2, 3))
    tn.copyto(d, T(M23))
    assert d.tolist() == [M23, M23]
    c = A([1j, 2j])
    tn.copyto(c, A([5.0, 6.0]))
    assert c.tolist() == [5 + 1j, 6 + 2j]


COPY_ERRORS = [
    ("cannot broadcast", tn.zeros((2, 3)), A([1.0, 2.0, 3.0, 4.0]), "copyto: cannot broadcast src to dst shape"),
    ("more axes", tn.zeros((3,)), A([[1.0, 2.0, 3.0], [1.0, 2.0, 3.0]]), "copyto: cannot broadcast src to dst shape"),
    ("dst layout", T(M23), A([1.0, 2.0]), "copyto requires contiguous dst"),
    ("same shape dst layout", T(M23), A(M23), "copyto requires contiguous dst"),
    ("same shape src layout", tn.zeros((2, 3)), T(M23), "copyto requires contiguous src"),
    ("same count src layout", tn.zeros((3, 2)), T(M23), "copyto requires contiguous src"),
]


@pytest.mark.parametrize("dst,src,msg", [c[1:] for c in COPY_ERRORS], ids=[c[0] for c in COPY_ERRORS])
def test_copyto_refusals_leave_dst_unchanged(dst, src, msg):
    before = dst.tolist()
    e = raised(lambda: tn.copyto(dst, src))
    assert type(e) is ValueError and str(e) == msg
    assert dst.tolist() == before


def test_writers_borrow_the_target_exclusively():
    a = A([1.0, 2.0])
    e = raised(lambda: tn.copyto(a, a))
    assert type(e) is RuntimeError and str(e) == "Already mutably borrowed" and notes(e) == ["while processing 'src'"]
    e = raised(lambda: tn.place(a, a, A([1.0])))
    assert str(e) == "Already mutably borrowed" and notes(e) == ["while processing 'mask'"]
    box = while_exclusively_borrowed(a, lambda: tn.putmask(a, A([1.0, 1.0]), A([3.0])))
    assert str(box["exc"]) == "Already borrowed"


# ---- index raveling -------------------------------------------------------------------------------------

RAVELS = [
    ("C", [[0, 1, 2], [1, 2, 3]], (3, 4), {}, [1.0, 6.0, 11.0]),
    ("F", [[0, 1, 2], [1, 2, 3]], (3, 4), {"order": "F"}, [3.0, 7.0, 11.0]),
    ("wrap", [[0, 1, 2], [1, 2, 4]], (3, 4), {"mode": "wrap"}, [1.0, 6.0, 8.0]),
    ("wrap negative", [[-1], [7]], (3, 4), {"mode": "wrap"}, [11.0]),
    ("clip", [[0, 1, 2], [1, 2, 4]], (3, 4), {"mode": "clip"}, [1.0, 6.0, 11.0]),
    ("clip negative", [[-5], [1]], (3, 4), {"mode": "clip"}, [1.0]),
    ("truncation", [[-0.5], [2.9]], (3, 4), {}, [2.0]),
    ("0-d coordinates", [1, 2], (3, 4), {}, 6.0),
    ("2x2 coordinates", [[[0, 1], [2, 0]], [[1, 1], [1, 3]]], (3, 4), {}, [1.0, 5.0, 9.0, 3.0]),
    ("missing coordinates count as 0", [[1, 2]], (3, 4), {}, [4.0, 8.0]),
    ("longer second array", [[1], [1, 2, 3]], (3, 4), {}, [5.0]),
    ("no positions with an empty axis", [[]], (0, 4), {}, []),
]


@pytest.mark.parametrize("coords,dims,kwargs,want", [r[1:] for r in RAVELS], ids=[r[0] for r in RAVELS])
def test_ravel_multi_index(coords, dims, kwargs, want):
    r = tn.ravel_multi_index([A(c) for c in coords], dims, **kwargs)
    assert r.tolist() == want


def test_ravel_multi_index_keeps_its_coordinate_arrays_while_dims_are_read():
    # Converting a length of `dims` runs Python code that empties the
    # coordinate list and lets new arrays take the freed memory; the call
    # must still read the arrays it was given (in a child: reading freed
    # memory may crash).
    out = run_python("import gc, tessary_native as tn\n"
                     "coords = [tn.array([1.0]), tn.array([2.0])]\n"
                     "junk = []\n"
                     "class Dim:\n"
                     "    def __index__(self):\n"
                     "        coords.clear()\n"
                     "        gc.collect()\n"
                     "        junk.extend(tn.array([5.0, 5.0]) for _ in range(100))\n"
                     "        return 4\n"
                     "print(tn.ravel_multi_index(coords, [Dim(), 3]).tolist())")
    assert out == "[5.0]"


RAVEL_ERRORS = [
    ("raise", [[0, 1, 2], [1, 2, 4]], (3, 4), {}, "invalid entry in coordinates array"),
    ("upper-case wrap raises", [[0], [4]], (3, 4), {"mode": "WRAP"}, "invalid entry in coordinates array"),
    ("-1 raises", [[-1.0], [0]], (3, 4), {}, "invalid entry in coordinates array"),
    ("zero length under raise", [[0], [0]], (0, 4), {}, "invalid entry in coordinates array"),
    ("zero length missing coordinate", [[0]], (1, 0), {}, "invalid entry in coordinates array"),
    ("zero length under wrap", [[0], [0]], (3, 0), {"mode": "wrap"},
     "ravel_multi_index: cannot wrap or clip into an axis of length 0"),
    ("zero length under clip", [[0], [0]], (0, 3), {"mode": "clip"},
     "ravel_multi_index: cannot wrap or clip into an axis of length 0"),
    ("dims too large", [[0], [0]], (2**32, 2**31), {}, "ravel_multi_index: dims are too large"),
    ("dims wrap", [[0], [0]], (2**63, 2), {}, "ravel_multi_index: dims are too large"),
    ("no coordinate arrays", [], (3,), {}, "ravel_multi_index: need at least one coordinate array"),
    ("more arrays than dims", [[0], [0]], (3,), {}, "ravel_multi_index: more coordinate arrays than dimensions"),
    ("shorter array", [[0, 1], [0]], (3, 4), {}, "ravel_multi_index: coordinate arrays differ in length"),
]


@pytest.mark.parametrize("coords,dims,kwargs,msg", [r[1:] for r in RAVEL_ERRORS], ids=[r[0] for r in RAVEL_ERRORS])
def test_ravel_multi_index_errors(coords, dims, kwargs, msg):
    e = raised(lambda: tn.ravel_multi_index([A(c) for c in coords], dims, **kwargs))
    assert type(e) is ValueError and str(e) == msg


RAVEL_ARG_ERRORS = [
    ("str multi_index", lambda: tn.ravel_multi_index("ab", (3,)), TypeError, "multi_index"),
    ("int multi_index", lambda: tn.ravel_multi_index(3, (3,)), TypeError, "multi_index"),
    ("list item", lambda: tn.ravel_multi_index([[0.0]], (3,)), TypeError, "multi_index"),
    ("negative dim", lambda: tn.ravel_multi_index([A([0.0])], (-3,)), OverflowError, "dims"),
    ("mode None", lambda: tn.ravel_multi_index([A([0.0])], (3,), None), TypeError, "mode"),
    ("indices list", lambda: tn.unravel_index([1.0], (3,)), TypeError, "indices"),
    ("shape str", lambda: tn.unravel_index(A([1.0]), "3"), TypeError, "shape"),
    ("order None", lambda: tn.unravel_index(A([1.0]), (3,), None), TypeError, "order"),
]


@pytest.mark.parametrize("call,exc,param", [r[1:] for r in RAVEL_ARG_ERRORS], ids=[r[0] for r in RAVEL_ARG_ERRORS])
def test_raveling_argument_errors(call, exc, param):
    e = raised(call)
    assert type(e) is exc and notes(e) == [f"while processing '{param}'"]


def test_ravel_multi_index_borrows_each_array():
    a = A([0.0])
    box = while_exclusively_borrowed(a, lambda: tn.ravel_multi_index([A([1.0]), a], (3, 4)))
    assert str(box["exc"]) == "Already mutably borrowed" and notes(box["exc"]) == ["while processing 'multi_index'"]


UNRAVELS = [
    ("C", [6, 11], (3, 4), {}, [[1.0, 2.0], [2.0, 3.0]]),
    ("F", [6, 11], (3, 4), {"order": "F"}, [[0.0, 2.0], [2.0, 3.0]]),
    ("lower c is column-major", [6], (3, 4), {"order": "c"}, [[0.0], [2.0]]),
    ("wraps", [12], (3, 4), {}, [[0.0], [0.0]]),
    ("negative", [-1], (3, 4), {}, [[0.0], [-1.0]]),
    ("0-d", 7, (3, 4), {}, [1.0, 3.0]),
    ("empty shape", [1, 2], (), {}, []),
    ("matrix indices flattened", [[6, 11]], (3, 4), {}, [[1.0, 2.0], [2.0, 3.0]]),
    ("no positions on an empty axis", [], (0, 4), {}, [[], []]),
    ("axis beyond 63 bits", [5, -5], (2**64 - 1,), {}, [[5.0, -5.0]]),
    # Exact division on axes of 2^63 or more: -2^63 rem 2^63 is 0, with quotient -1.
    ("-2^63 on an axis of 2^63", [-2.0**63, 2.0**62], (2**63,), {}, [[0.0, 2.0**62]]),
    ("-2^63 on an axis of 2^63 + 1", [-2.0**63], (2**63 + 1,), {}, [[-2.0**63]]),
    ("-2^63 on 2^64 - 1", [-2.0**63], (2**64 - 1,), {}, [[-2.0**63]]),
    ("quotient -1 carried, C", [-2.0**63], (3, 2**63), {}, [[-1.0], [0.0]]),
    ("quotient -1 carried, F", [-2.0**63], (2**63, 3), {"order": "F"}, [[0.0], [-1.0]]),
    ("saturated 2^63 - 1 on an axis of 2^63", [1e19], (2, 2**63), {}, [[0.0], [float(2**63 - 1)]]),
]


@pytest.mark.parametrize("indices,shape,kwargs,want", [u[1:] for u in UNRAVELS], ids=[u[0] for u in UNRAVELS])
def test_unravel_index(indices, shape, kwargs, want):
    out = tn.unravel_index(A(indices), shape, **kwargs)
    assert type(out) is list and [o.tolist() for o in out] == want


def test_unravel_index_refuses_an_empty_axis_with_positions():
    e = raised(lambda: tn.unravel_index(A([0.0]), (3, 0)))
    assert type(e) is ValueError and str(e) == "unravel_index: cannot unravel into an axis of length 0"
