"""Shape manipulation along one axis or plane: at-least forms, rolling,
flipping and rotating, deleting and inserting positions, diagonals and
triangle indices."""
import pytest

import tessary_native as tn
from helpers import notes, raised, run_python
from manip_helpers import A, LAYOUT, M23, OVERFLOW, cube, layouts, strides

R5 = [0.0, 1.0, 2.0, 3.0, 4.0]


SIGNATURES = [
    ("atleast_1d", "(a)"),
    ("atleast_2d", "(a)"),
    ("atleast_3d", "(a)"),
    ("roll", "(a, shift, axis)"),
    ("flip", "(a, axis=None)"),
    ("rot90", "(a, k=1, axis1=0, axis2=1)"),
    ("delete_rs", "(a, indices, axis=None)"),
    ("insert_rs", "(a, indices, values, axis=None)"),
    ("diag", "(v, k=0)"),
    ("diagonal_ext", "(a, offset=0, axis1=0, axis2=1)"),
    ("tril_indices", "(n, k=0, m=None)"),
    ("triu_indices", "(n, k=0, m=None)"),
]


@pytest.mark.parametrize("name,sig", SIGNATURES, ids=[s[0] for s in SIGNATURES])
def test_signature(name, sig):
    assert getattr(tn, name).__text_signature__ == sig


# ---- at least 1, 2, 3 dimensions ------------------------------------------------------------------

ATLEAST = [
    ("1d of 0-d", tn.atleast_1d, 5.0, [5.0], (1,)),
    ("1d of complex 0-d", tn.atleast_1d, 3 + 2j, [3 + 2j], (1,)),
    ("1d of matrix", tn.atleast_1d, M23, M23, (2, 3)),
    ("2d of vector", tn.atleast_2d, [1.0, 2.0, 3.0], [[1.0, 2.0, 3.0]], (1, 3)),
    ("2d of 0-d", tn.atleast_2d, 7.0, [[7.0]], (1, 1)),
    ("2d of 3-d", tn.atleast_2d, cube((2, 3, 4)), cube((2, 3, 4)), (2, 3, 4)),
    ("2d of complex", tn.atleast_2d, [1 + 1j, 2], [[1 + 1j, 2]], (1, 2)),
    ("2d of empty", tn.atleast_2d, [], [[]], (1, 0)),
    ("3d of vector", tn.atleast_3d, [1.0, 2.0, 3.0], [[[1.0], [2.0], [3.0]]], (1, 3, 1)),
    ("3d of matrix", tn.atleast_3d, M23, [[[1.0], [2.0], [3.0]], [[4.0], [5.0], [6.0]]], (2, 3, 1)),
    ("3d of 0-d", tn.atleast_3d, 7.0, [[[7.0]]], (1, 1, 1)),
]


@pytest.mark.parametrize("fn,value,want,shape", [r[1:] for r in ATLEAST], ids=[r[0] for r in ATLEAST])
def test_atleast(fn, value, want, shape):
    r = fn(A(value))
    assert r.tolist() == want and r.shape == shape


def test_atleast_layouts():
    joined = tn.concatenate([A(M23), A(M23)], 1)
    assert str(raised(lambda: tn.atleast_3d(joined))) == LAYOUT
    for fn in (tn.atleast_1d, tn.atleast_2d):
        r = fn(joined)
        assert r.tolist() == joined.tolist() and strides(r) == strides(joined)
    e = raised(lambda: tn.atleast_1d(5.0))
    assert type(e) is TypeError and notes(e) == ["while processing 'a'"]


# ---- rolling ----------------------------------------------------------------------------------------

ROLLS = [
    ("shift 2", R5, 2, 0, [3.0, 4.0, 0.0, 1.0, 2.0]),
    ("shift 7", R5, 7, 0, [3.0, 4.0, 0.0, 1.0, 2.0]),
    ("shift -1", R5, -1, 0, [1.0, 2.0, 3.0, 4.0, 0.0]),
    ("shift -7", R5, -7, 0, [2.0, 3.0, 4.0, 0.0, 1.0]),
    ("shift 0", R5, 0, 0, R5),
    ("shift 5", R5, 5, 0, R5),
    ("shift -10", R5, -10, None, R5),
    ("largest shift", R5, 2**63 - 1, 0, [3.0, 4.0, 0.0, 1.0, 2.0]),
    ("smallest shift", R5, -(2**63), 0, [3.0, 4.0, 0.0, 1.0, 2.0]),
    ("matrix axis 1", M23, 1, 1, [[3.0, 1.0, 2.0], [6.0, 4.0, 5.0]]),
    ("matrix axis -1", M23, 1, -1, [[3.0, 1.0, 2.0], [6.0, 4.0, 5.0]]),
    ("matrix axis 0", M23, 1, 0, [[4.0, 5.0, 6.0], [1.0, 2.0, 3.0]]),
    ("matrix axis None", M23, 1, None, [[4.0, 5.0, 6.0], [1.0, 2.0, 3.0]]),
    ("0-d any axis", 3.0, 4, 7, 3.0),
    ("complex", [1j, 2, 3 - 1j], 1, 0, [3 - 1j, 1j, 2]),
]


@pytest.mark.parametrize("value,shift,axis,want", [r[1:] for r in ROLLS], ids=[r[0] for r in ROLLS])
def test_roll(value, shift, axis, want):
    assert tn.roll(A(value), shift, axis).tolist() == want


@pytest.mark.parametrize("name,a", layouts(cube((2, 3, 4))), ids=lambda x: x if isinstance(x, str) else "")
@pytest.mark.parametrize("axis", [0, 1, 2])
def test_roll_reads_logical_positions(name, a, axis):
    r = tn.roll(a, 1, axis)
    assert r.flags.C_CONTIGUOUS
    assert r.tolist() == tn.roll(A(cube((2, 3, 4))), 1, axis).tolist()
    data = cube((2, 3, 4))
    n = (2, 3, 4)[axis]
    got = r.tolist()
    for i in range(2):
        for j in range(3):
            for k in range(4):
                idx = [i, j, k]
                idx[axis] = (idx[axis] - 1) % n
                assert got[i][j][k] == data[idx[0]][idx[1]][idx[2]]


def test_roll_errors_and_empty():
    for axis in (2, -3):
        assert str(raised(lambda: tn.roll(A(M23), 1, axis))) == "axis out of bounds"
    for axis in (0, 1):
        assert tn.roll(tn.zeros((0, 3)), 1, axis).shape == (0, 3)
    for bad, exc in ((2**63, OverflowError), (2.0, TypeError)):
        e = raised(lambda: tn.roll(A(R5), bad, 0))
        assert type(e) is exc and notes(e) == ["while processing 'shift'"]
    e = raised(lambda: tn.roll(A(R5), 1))
    assert type(e) is TypeError


# ---- flipping and rotating ----------------------------------------------------------------------------

FLIPS = [
    ("no axis", M23, None, [[6.0, 5.0, 4.0], [3.0, 2.0, 1.0]]),
    ("axis 0", M23, 0, [[4.0, 5.0, 6.0], [1.0, 2.0, 3.0]]),
    ("axis 1", M23, 1, [[3.0, 2.0, 1.0], [6.0, 5.0, 4.0]]),
    ("axis -1", M23, -1, [[3.0, 2.0, 1.0], [6.0, 5.0, 4.0]]),
    ("axis 2 is a copy", M23, 2, M23),
    ("axis -3 is a copy", M23, -3, M23),
    ("0-d", 5.0, None, 5.0),
    ("0-d with axis", 5.0, 0, 5.0),
    ("empty", [], 0, []),
    ("complex", [1j, 2 + 2j], None, [2 + 2j, 1j]),
]


@pytest.mark.parametrize("value,axis,want", [r[1:] for r in FLIPS], ids=[r[0] for r in FLIPS])
def test_flip(value, axis, want):
    r = tn.flip(A(value), axis=axis) if axis is not None else tn.flip(A(value))
    assert r.tolist() == want


def test_flip_of_every_axis_is_linear_in_the_rank():
    # 200,000 axes of length 1 took tens of seconds when each axis copied the
    # whole view; the child's time limit turns that into a failure.
    out = run_python("import tessary_native as tn\n"
                     "a = tn.reshape(tn.array([3.0]), (1,) * 200_000)\n"
                     "r = tn.flip(a)\n"
                     "print(r.ndim, tn.flatten(r).tolist())", timeout=15)
    assert out == "200000 [3.0]"


@pytest.mark.parametrize("name,a", layouts(cube((2, 3, 4))), ids=lambda x: x if isinstance(x, str) else "")
@pytest.mark.parametrize("axis", [None, 0, 1, 2])
def test_flip_reads_logical_positions(name, a, axis):
    r = tn.flip(a, axis)
    assert r.flags.C_CONTIGUOUS
    want = tn.flatten(A(cube((2, 3, 4)))).tolist()[::-1] if axis is None else None
    if want is not None:
        assert tn.flatten(r).tolist() == want
    else:
        data = cube((2, 3, 4))
        got = r.tolist()
        n = (2, 3, 4)[axis]
        for i in range(2):
            for j in range(3):
                for k in range(4):
                    idx = [i, j, k]
                    idx[axis] = n - 1 - idx[axis]
                    assert got[i][j][k] == data[idx[0]][idx[1]][idx[2]]


ROTS = [
    ("k 1", [[1.0, 2.0], [3.0, 4.0]], {}, [[3.0, 1.0], [4.0, 2.0]]),
    ("k 2", [[1.0, 2.0], [3.0, 4.0]], {"k": 2}, [[4.0, 3.0], [2.0, 1.0]]),
    ("k 3", [[1.0, 2.0], [3.0, 4.0]], {"k": 3}, [[2.0, 4.0], [1.0, 3.0]]),
    ("k -1", [[1.0, 2.0], [3.0, 4.0]], {"k": -1}, [[2.0, 4.0], [1.0, 3.0]]),
    ("k 0", [[1.0, 2.0], [3.0, 4.0]], {"k": 0}, [[1.0, 2.0], [3.0, 4.0]]),
    ("k 4", [[1.0, 2.0], [3.0, 4.0]], {"k": 4}, [[1.0, 2.0], [3.0, 4.0]]),
    ("k -4", [[1.0, 2.0], [3.0, 4.0]], {"k": -4}, [[1.0, 2.0], [3.0, 4.0]]),
    ("k 5", [[1.0, 2.0], [3.0, 4.0]], {"k": 5}, [[3.0, 1.0], [4.0, 2.0]]),
    ("2x3 k 1", M23, {"k": 1}, [[4.0, 1.0], [5.0, 2.0], [6.0, 3.0]]),
    ("2x3 k 3", M23, {"k": 3}, [[3.0, 6.0], [2.0, 5.0], [1.0, 4.0]]),
    ("axes swapped", [[1.0, 2.0], [3.0, 4.0]], {"axis1": 1, "axis2": 0}, [[2.0, 4.0], [1.0, 3.0]]),
    ("complex", [[1j, 2.0], [3.0, 4.0]], {"k": 2}, [[4, 3], [2, 1j]]),
]


@pytest.mark.parametrize("value,kwargs,want", [r[1:] for r in ROTS], ids=[r[0] for r in ROTS])
def test_rot90(value, kwargs, want):
    assert tn.rot90(A(value), **kwargs).tolist() == want


def test_rot90_follows_the_coordinate_rules():
    a = A(cube((2, 3, 4)))
    data = cube((2, 3, 4))
    for k in (1, 2, 3):
        r = tn.rot90(a, k, 0, 2).tolist()
        l1, l2 = 2, 4
        for i in range(len(r)):
            for j in range(3):
                for t in range(len(r[0][0])):
                    src = {1: (l1 - 1 - t, i), 2: (l1 - 1 - i, l2 - 1 - t), 3: (t, l2 - 1 - i)}[k]
                    assert r[i][j][t] == data[src[0]][j][src[1]]
    assert tn.rot90(a, 1, 0, 2).shape == (4, 3, 2)


def test_rot90_storage():
    joined = tn.concatenate([A(M23), A(M23)], 1)
    assert strides(tn.rot90(joined, 4)) == strides(joined)
    assert tn.rot90(joined, 1).flags.C_CONTIGUOUS


ROT_ERRORS = [
    ("1-D", [1.0, 2.0], {"k": 0}, ValueError, "rot90 requires at least 2D array", []),
    ("axis2 out", M23, {"axis2": 2}, ValueError, "axis out of bounds", []),
    ("equal axes", M23, {"axis1": 1, "axis2": 1}, ValueError, "axes must be different", []),
    ("range before equality", M23, {"axis1": 5, "axis2": 5}, ValueError, "axis out of bounds", []),
    ("negative axis", M23, {"axis1": -1}, OverflowError, None, ["while processing 'axis1'"]),
    ("k None", M23, {"k": None}, TypeError, None, ["while processing 'k'"]),
]


@pytest.mark.parametrize("value,kwargs,exc,msg,note", [r[1:] for r in ROT_ERRORS], ids=[r[0] for r in ROT_ERRORS])
def test_rot90_errors(value, kwargs, exc, msg, note):
    e = raised(lambda: tn.rot90(A(value), **kwargs))
    assert type(e) is exc and notes(e) == note
    if msg:
        assert str(e) == msg


# ---- deleting -----------------------------------------------------------------------------------------

R10 = [10.0, 11.0, 12.0, 13.0, 14.0]
DELETES = [
    ("two", R10, [1, 3], None, [10.0, 12.0, 14.0]),
    ("repeats", R10, (3, 1, 3), None, [10.0, 12.0, 14.0]),
    ("last", R10, [-1], None, [10.0, 11.0, 12.0, 13.0]),
    ("beyond end", R10, [7], None, [10.0, 11.0, 12.0, 13.0]),
    ("below -L", R10, [-9], None, [10.0, 11.0, 12.0, 13.0]),
    ("nothing", R10, [], None, R10),
    ("everything", R10, [0, 1, 2, 3, 4, 5], None, []),
    ("matrix flattened", M23, [0], None, [2.0, 3.0, 4.0, 5.0, 6.0]),
    ("row", M23, [0], 0, [[4.0, 5.0, 6.0]]),
    ("column", M23, [0], 1, [[2.0, 3.0], [5.0, 6.0]]),
    ("column -1 axis", M23, [0], -1, [[2.0, 3.0], [5.0, 6.0]]),
    ("columns clamped", M23, [0, 0, 5], 1, [[2.0], [5.0]]),
    ("0-d nothing", 5.0, [], None, [5.0]),
    ("0-d any", 5.0, [3], None, []),
    ("empty", [], [0, -1, 4], None, []),
    ("empty axis", [[], []], [0], 1, [[], []]),
    ("complex", [1j, 2.0], [0], None, [2.0]),
]


@pytest.mark.parametrize("value,indices,axis,want", [r[1:] for r in DELETES], ids=[r[0] for r in DELETES])
def test_delete_rs(value, indices, axis, want):
    r = tn.delete_rs(A(value), indices, axis)
    assert r.tolist() == want and not r.is_complex


@pytest.mark.parametrize("name,a", layouts(cube((2, 3, 4))), ids=lambda x: x if isinstance(x, str) else "")
def test_delete_reads_logical_order(name, a):
    assert tn.delete_rs(a, [1], 1).tolist() == [[row for j, row in enumerate(p) if j != 1] for p in cube((2, 3, 4))]
    assert tn.delete_rs(a, [0, 23]).tolist() == [float(i) for i in range(1, 23)]


DELETE_ERRORS = [
    ("axis 2", M23, [0], 2, ValueError, "axis out of bounds", []),
    ("axis -3", M23, [0], -3, ValueError, "axis out of bounds", []),
    ("0-d with axis", 5.0, [0], 0, ValueError, "axis out of bounds", []),
    ("bare int", R10, 3, None, TypeError, None, ["while processing 'indices'"]),
    ("str", R10, "12", None, TypeError, None, ["while processing 'indices'"]),
]


@pytest.mark.parametrize("value,indices,axis,exc,msg,note", [r[1:] for r in DELETE_ERRORS],
                         ids=[r[0] for r in DELETE_ERRORS])
def test_delete_rs_errors(value, indices, axis, exc, msg, note):
    e = raised(lambda: tn.delete_rs(A(value), indices, axis))
    assert type(e) is exc and notes(e) == note
    if msg:
        assert str(e) == msg


# ---- inserting ------------------------------------------------------------------------------------------

M32 = [[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]]
INSERTS = [
    ("two values", R5, [2], [7, 8], None, [0.0, 1.0, 7.0, 8.0, 2.0, 3.0, 4.0]),
    ("front and end", R5, [0, 5], [9], None, [9.0, 0.0, 1.0, 2.0, 3.0, 4.0, 9.0]),
    ("same position twice", R5, [2, 2], [9], None, [0.0, 1.0, 9.0, 9.0, 2.0, 3.0, 4.0]),
    ("beyond end appends", R5, [10], [9], None, R5 + [9.0]),
    ("no values", R5, [1], [], None, R5),
    ("no positions", R5, [], [1], None, R5),
    ("-1", R5, [-1], [9], None, [0.0, 1.0, 2.0, 3.0, 9.0, 4.0]),
    ("-1 twice", R5, [-1, -1], [9], None, [0.0, 1.0, 2.0, 3.0, 9.0, 4.0, 9.0]),
    ("1 and -1", R5, [1, -1], [9], None, [0.0, 1.0, 9.0, 2.0, 3.0, 9.0, 4.0]),
    ("far below", R5, [-100], [9], None, R5 + [9.0]),
    ("matrix flattened", [[1.0, 2.0], [3.0, 4.0]], [1], [0], None, [1.0, 0.0, 2.0, 3.0, 4.0]),
    ("row", M32, [1], [7, 8], 0, [[1.0, 2.0], [7.0, 8.0], [3.0, 4.0], [5.0, 6.0]]),
    ("row of one value", M32, [1], [7], 0, [[1.0, 2.0], [7.0, 7.0], [3.0, 4.0], [5.0, 6.0]]),
    ("row before last", M32, [-1], [7], 0, [[1.0, 2.0], [3.0, 4.0], [7.0, 7.0], [5.0, 6.0]]),
    ("row after last", M32, [3], [7], 0, [[1.0, 2.0], [3.0, 4.0], [5.0, 6.0], [7.0, 7.0]]),
    ("row far after last", M32, [7], [7], 0, [[1.0, 2.0], [3.0, 4.0], [5.0, 6.0], [7.0, 7.0]]),
    ("positions name output rows", M32, [0, 2], [7], 0,
     [[7.0, 7.0], [1.0, 2.0], [7.0, 7.0], [3.0, 4.0], [5.0, 6.0]]),
    ("column", M32, [1], [7, 8, 9], 1, [[1.0, 7.0, 2.0], [3.0, 8.0, 4.0], [5.0, 9.0, 6.0]]),
    ("column cycled", M32, [1], [7, 8], 1, [[1.0, 7.0, 2.0], [3.0, 8.0, 4.0], [5.0, 7.0, 6.0]]),
    ("columns deduplicated", M32, [0, 0, 2], [7, 8, 9], 1,
     [[7.0, 1.0, 7.0, 2.0], [8.0, 3.0, 8.0, 4.0], [9.0, 5.0, 9.0, 6.0]]),
    ("axis without values", M32, [1], [], 0, M32),
    ("empty axis without values", [[], []], [0], [], 1, [[], []]),
    ("complex", [1 + 2j, 3 + 4j], [1], [5, 6], None, [1 + 2j, 5 + 6j, 3 + 4j]),
    ("complex odd values", [1 + 2j, 3 + 4j], [1], [5], None, [1 + 2j, 5, 3 + 4j]),
    ("complex row", [[1j, 2.0]], [0], [5, 6], 0, [[5 + 6j, 5 + 6j], [1j, 2]]),
]


@pytest.mark.parametrize("value,indices,values,axis,want", [r[1:] for r in INSERTS], ids=[r[0] for r in INSERTS])
def test_insert_rs(value, indices, values, axis, want):
    assert tn.insert_rs(A(value), indices, values, axis).tolist() == want


@pytest.mark.parametrize("name,a", layouts(M32), ids=lambda x: x if isinstance(x, str) else "")
def test_insert_reads_logical_order(name, a):
    assert tn.insert_rs(a, [1], [0], 1).tolist() == [[1.0, 0.0, 2.0], [3.0, 0.0, 4.0], [5.0, 0.0, 6.0]]
    assert tn.insert_rs(a, [6], [0]).tolist() == [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 0.0]


INSERT_ERRORS = [
    ("axis 2", M32, [0], [1], 2, ValueError, "axis out of bounds", []),
    ("0-d with axis", 5.0, [0], [1], 0, ValueError, "axis out of bounds", []),
    ("bare int", R5, 1, [1], None, TypeError, None, ["while processing 'indices'"]),
    ("str values", R5, [1], "ab", None, TypeError, None, ["while processing 'values'"]),
    ("complex value", R5, [1], [1j], None, TypeError, None, ["while processing 'values'"]),
]


@pytest.mark.parametrize("value,indices,values,axis,exc,msg,note", [r[1:] for r in INSERT_ERRORS],
                         ids=[r[0] for r in INSERT_ERRORS])
def test_insert_rs_errors(value, indices, values, axis, exc, msg, note):
    e = raised(lambda: tn.insert_rs(A(value), indices, values, axis))
    assert type(e) is exc and notes(e) == note
    if msg:
        assert str(e) == msg


# ---- diagonals ---------------------------------------------------------------------------------------------

DIAGS = [
    ("main", M23, 0, [1.0, 5.0]),
    ("above", M23, 1, [2.0, 6.0]),
    ("corner", M23, 2, [3.0]),
    ("past the right", M23, 3, []),
    ("below", M23, -1, [4.0]),
    ("past the bottom", M23, -2, []),
    ("huge offset", M23, 2**63 - 1, []),
    ("most negative offset", M23, -(2**63), []),
    ("build", [1.0, 2.0], 0, [[1.0, 0.0], [0.0, 2.0]]),
    ("build above", [1.0, 2.0], 1, [[0.0, 1.0, 0.0], [0.0, 0.0, 2.0], [0.0, 0.0, 0.0]]),
    ("build below", [1.0, 2.0], -1, [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 2.0, 0.0]]),
    ("build from 0-d", 5.0, 0, [[5.0]]),
    ("build from empty", [], 2, [[0.0, 0.0], [0.0, 0.0]]),
    ("complex", [[1j, 2], [3, 4]], 0, [0.0, 4.0]),
]


@pytest.mark.parametrize("value,k,want", [r[1:] for r in DIAGS], ids=[r[0] for r in DIAGS])
def test_diag(value, k, want):
    r = tn.diag(A(value), k)
    assert r.tolist() == want and not r.is_complex


def test_diag_reads_logical_coordinates_and_flattens_other_ranks():
    assert tn.diag(tn.transpose(A(M23))).tolist() == [1.0, 5.0]
    assert tn.diag(tn.transpose(A(M23)), -1).tolist() == [2.0, 6.0]
    r = tn.diag(A([[[1.0, 2.0]], [[3.0, 4.0]]]))
    assert r.shape == (4, 4) and [r.tolist()[i][i] for i in range(4)] == [1.0, 2.0, 3.0, 4.0]
    assert tn.diag(tn.transpose(A([[[1.0, 2.0]], [[3.0, 4.0]]]))).tolist()[1][1] == 3.0


@pytest.mark.parametrize("k,exc", [(2**62, ValueError), (-(2**63), ValueError), (2**63 - 1, ValueError),
                                   (2**31, MemoryError)], ids=["huge", "most negative", "largest", "unallocatable"])
def test_diag_refuses_impossible_sizes_before_work(k, exc):
    e = raised(lambda: tn.diag(A([1.0]), k))
    assert type(e) is exc
    if exc is ValueError:
        assert str(e) == OVERFLOW


DIAGONAL_EXT = [
    ("axes 1 2", cube((2, 3, 4)), {"axis1": 1, "axis2": 2}, (2, 3), lambda a, i, t: a[i][t][t]),
    ("axes 0 2 offset 1", cube((2, 3, 4)), {"axis1": 0, "axis2": 2, "offset": 1}, (3, 2),
     lambda a, j, t: a[t][j][t + 1]),
    ("offset -1", cube((3, 3)), {"offset": -1}, (2,), lambda a, t: a[t + 1][t]),
]


@pytest.mark.parametrize("value,kwargs,shape,pick", [r[1:] for r in DIAGONAL_EXT], ids=[r[0] for r in DIAGONAL_EXT])
def test_diagonal_ext(value, kwargs, shape, pick):
    r = tn.diagonal_ext(A(value), **kwargs)
    assert r.shape == shape
    got = r.tolist()
    if len(shape) == 1:
        assert got == [pick(value, t) for t in range(shape[0])]
    else:
        assert got == [[pick(value, i, t) for t in range(shape[1])] for i in range(shape[0])]


def test_diagonal_ext_empty_diagonals():
    for offset in (3, -3, 2**63 - 1, -(2**63)):
        assert tn.diagonal_ext(A(cube((3, 3))), offset).shape == (0,)
        assert tn.diagonal_ext(tn.transpose(A(cube((3, 3)))), offset).shape == (0,)
    assert tn.diagonal_ext(tn.zeros((0, 3, 3)), 0, 1, 2).shape == (0, 3)


DIAGONAL_EXT_ERRORS = [
    ("equal axes", cube((2, 3, 4)), {"axis1": -1, "axis2": 2}, "diagonal_ext: axis1 and axis2 cannot be equal"),
    ("axis out", cube((2, 3, 4)), {"axis2": 3}, "diagonal_ext: axis out of bounds"),
    ("equal out of range", cube((2, 3, 4)), {"axis1": 5, "axis2": 5}, "diagonal_ext: axis1 and axis2 cannot be equal"),
    ("1-D", [1.0, 2.0], {}, "diagonal_ext: requires at least 2D array"),
]


@pytest.mark.parametrize("value,kwargs,msg", [r[1:] for r in DIAGONAL_EXT_ERRORS],
                         ids=[r[0] for r in DIAGONAL_EXT_ERRORS])
def test_diagonal_ext_errors(value, kwargs, msg):
    e = raised(lambda: tn.diagonal_ext(A(value), **kwargs))
    assert type(e) is ValueError and str(e) == msg


def test_diagonal_ext_layout_and_argument_errors():
    assert str(raised(lambda: tn.diagonal_ext(tn.transpose(A(M23))))) == "diagonal_ext requires contiguous array"
    for name in ("offset", "axis1", "axis2"):
        e = raised(lambda: tn.diagonal_ext(A(M23), **{name: None}))
        assert type(e) is TypeError and notes(e) == [f"while processing '{name}'"]
    e = raised(lambda: tn.diag(A(M23), None))
    assert type(e) is TypeError and notes(e) == ["while processing 'k'"]


# ---- triangle indices -----------------------------------------------------------------------------------------

TRIANGLES = [
    ("tril 3", tn.tril_indices, (3,), [0, 1, 1, 2, 2, 2], [0, 0, 1, 0, 1, 2]),
    ("triu 3", tn.triu_indices, (3,), [0, 0, 0, 1, 1, 2], [0, 1, 2, 1, 2, 2]),
    ("tril below", tn.tril_indices, (3, -1), [1, 2, 2], [0, 0, 1]),
    ("triu above", tn.triu_indices, (3, 1), [0, 0, 1], [1, 2, 2]),
    ("tril all", tn.tril_indices, (2, 5), [0, 0, 1, 1], [0, 1, 0, 1]),
    ("triu all", tn.triu_indices, (2, -5), [0, 0, 1, 1], [0, 1, 0, 1]),
    ("tril none", tn.tril_indices, (2, -5), [], []),
    ("triu none", tn.triu_indices, (2, 5), [], []),
    ("tril narrow", tn.tril_indices, (3, 0, 2), [0, 1, 1, 2, 2], [0, 0, 1, 0, 1]),
    ("triu wide", tn.triu_indices, (2, 0, 4), [0, 0, 0, 0, 1, 1, 1], [0, 1, 2, 3, 1, 2, 3]),
    ("tril m None", tn.tril_indices, (2, 0, None), [0, 1, 1], [0, 0, 1]),
    ("tril n 0", tn.tril_indices, (0,), [], []),
    ("triu m 0", tn.triu_indices, (3, 0, 0), [], []),
    # A column count above 2^63 - 1 is taken at its true value.
    ("tril huge m", tn.tril_indices, (2, 0, 2**64 - 1), [0, 1, 1], [0, 0, 1]),
    ("tril most negative k", tn.tril_indices, (2, -(2**63)), [], []),
    # Rows that contribute nothing are skipped without being visited.
    ("tril huge n, m 0", tn.tril_indices, (2**62, 0, 0), [], []),
    ("tril huge n, far below", tn.tril_indices, (2**63, -(2**63), 1), [], []),
    ("triu huge n, far right", tn.triu_indices, (2**64 - 1, 2**63 - 1, 3), [], []),
    ("triu huge n, short m", tn.triu_indices, (2**64 - 1, 0, 2), [0, 0, 1], [0, 1, 1]),
]


@pytest.mark.parametrize("fn,args,rows,cols", [r[1:] for r in TRIANGLES], ids=[r[0] for r in TRIANGLES])
def test_triangle_indices(fn, args, rows, cols):
    result = fn(*args)
    assert type(result) is tuple and len(result) == 2
    r, c = result
    assert r.tolist() == [float(x) for x in rows] and c.tolist() == [float(x) for x in cols]
    assert r.shape == (len(rows),) and not r.is_complex


@pytest.mark.parametrize("fn", [tn.tril_indices, tn.triu_indices], ids=["tril", "triu"])
def test_triangle_indices_refuse_impossible_counts(fn):
    e = raised(lambda: fn(2**40))
    assert type(e) is MemoryError


TRIANGLE_ERRORS = [
    ("n negative", (-1,), {}, OverflowError, "n"),
    ("n float", (2.0,), {}, TypeError, "n"),
    ("k None", (2, None), {}, TypeError, "k"),
    ("m negative", (2,), {"m": -1}, OverflowError, "m"),
]


@pytest.mark.parametrize("fn", [tn.tril_indices, tn.triu_indices], ids=["tril", "triu"])
@pytest.mark.parametrize("args,kwargs,exc,param", [r[1:] for r in TRIANGLE_ERRORS], ids=[r[0] for r in TRIANGLE_ERRORS])
def test_triangle_indices_argument_errors(fn, args, kwargs, exc, param):
    e = raised(lambda: fn(*args, **kwargs))
    assert type(e) is exc and notes(e) == [f"while processing '{param}'"]
