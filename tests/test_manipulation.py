"""Shape manipulation, first half: reshape, flattening and squeezing, axis
order, new and broadcast axes, resizing and repeating, concatenation,
stacking, splitting and tiling. Results are checked for their values, their
shape, the storage order they report through the buffer export, and for not
depending on the storage order of their input."""
import pytest

import tessary_native as tn
from helpers import column_major, notes, raised, run_python, while_exclusively_borrowed
from manip_helpers import A, INCOMPATIBLE, LAYOUT, M23, OUT_OF_BOUNDS, OVERFLOW, cube, layouts, strides


# ---- registration -----------------------------------------------------------------------------

SIGNATURES = [
    ("reshape", "(a, shape)"),
    ("flatten", "(a)"),
    ("flatten_full", '(a, order="C")'),
    ("squeeze", "(a)"),
    ("transpose", "(a)"),
    ("transpose_axes", "(a, axes=None)"),
    ("moveaxis", "(a, source, destination)"),
    ("swapaxes", "(a, axis1, axis2)"),
    ("expand_dims", "(a, axis)"),
    ("broadcast_to", "(a, shape)"),
    ("resize_rs", "(a, new_shape)"),
    ("concatenate", "(arrays, axis)"),
    ("stack", "(arrays, axis)"),
    ("vstack", "(arrays)"),
    ("hstack", "(arrays)"),
    ("column_stack", "(arrays)"),
    ("split_rs", "(a, indices_or_sections, axis=0)"),
    ("tile", "(a, reps)"),
]
METHODS = [
    ("reshape", "($self, shape)"),
    ("flatten", "($self)"),
    ("ravel", "($self)"),
    ("squeeze", "($self)"),
    ("resize", "($self, new_shape)"),
    ("repeat", "($self, repeats, axis=None)"),
]


@pytest.mark.parametrize("name,sig", SIGNATURES, ids=[s[0] for s in SIGNATURES])
def test_function_signature(name, sig):
    assert getattr(tn, name).__text_signature__ == sig


@pytest.mark.parametrize("name,sig", METHODS, ids=[s[0] for s in METHODS])
def test_method_signature(name, sig):
    assert getattr(tn.ndarray, name).__text_signature__ == sig


# ---- reshape ------------------------------------------------------------------------------------

RESHAPES = [
    ("tuple with -1", 6, (2, -1), (2, 3)),
    ("-1 alone", 6, -1, (6,)),
    ("int", 6, 6, (6,)),
    ("list", 6, [3, 2], (3, 2)),
    ("True for one element", 1, True, (1,)),
    ("0-d to ()", 0, (), ()),
    ("0-d to -1", 0, -1, (1,)),
    ("0-d to (1, 1, -1)", 0, (1, 1, -1), (1, 1, 1)),
]


def sized(n):
    """A 0-d array for n = 0, else [0, 1, ..., n-1]."""
    return A(7.0) if n == 0 else A([float(i) for i in range(n)])


@pytest.mark.parametrize("n,shape,want", [r[1:] for r in RESHAPES], ids=[r[0] for r in RESHAPES])
def test_reshape(n, shape, want):
    a = sized(n)
    for r in (tn.reshape(a, shape), a.reshape(shape), tn.reshape(a=a, shape=shape)):
        assert r.shape == want
        assert r.flatten().tolist() == a.flatten().tolist()
        assert r.flags.C_CONTIGUOUS


RESHAPE_ERRORS = [
    ("-1 does not divide", 6, (4, -1), ValueError, "cannot reshape array of size 6 into shape [4, -1]"),
    ("divisibility before entries", 6, (4, 0, -1), ValueError, "cannot reshape array of size 6 into shape [4, 0, -1]"),
    ("zero with -1", 6, (0, -1), ValueError, "0 is not a valid dimension size"),
    ("two unknowns", 6, (0, -1, -1), ValueError, "can only specify one unknown dimension"),
    ("wrong count", 6, (7,), ValueError, "cannot reshape array of size 6 into shape [7]"),
    ("empty shape for two", 2, (), ValueError, "cannot reshape array of size 2 into shape []"),
    ("negative entry", 6, (-2, 3), ValueError, "-2 is not a valid dimension size"),
    ("True for six", 6, True, ValueError, "cannot reshape array of size 6 into shape [1]"),
    ("float", 6, 6.0, TypeError, "Shape must be a tuple, list, or integer"),
    ("str", 6, "6", TypeError, "Shape must be a tuple, list, or integer"),
    ("None", 6, None, TypeError, "Shape must be a tuple, list, or integer"),
]


@pytest.mark.parametrize("n,shape,exc,msg", [r[1:] for r in RESHAPE_ERRORS], ids=[r[0] for r in RESHAPE_ERRORS])
def test_reshape_errors(n, shape, exc, msg):
    e = raised(lambda: tn.reshape(sized(n), shape))
    assert type(e) is exc and str(e) == msg
    assert notes(e) == []


INCOMPATIBLE = "ShapeError/IncompatibleShape: incompatible shapes"
# Counts are taken modulo 2^64. A request that fails the count or divisibility test that way is
# refused by it; one that passes but whose lengths beyond 0 do not fit a signed 64-bit count is
# refused when the copy is given the shape.
WRAPPING_RESHAPES = [
    ("unknown lengths wrap to 0", 0, (2**32, 2**32, -1), "cannot reshape array of size 0 into shape "
                                                         "[4294967296, 4294967296, -1]"),
    ("wraps onto 0, empty", 0, (2**32, 2**32), INCOMPATIBLE),
    ("wraps onto 0 by 2^62 x 4", 0, (2**62, 4), INCOMPATIBLE),
    ("known lengths wrap, -1 gives 0", 0, (2**62, 5, -1), INCOMPATIBLE),
    ("wraps onto the size", 2, (3, 6148914691236517206), INCOMPATIBLE),
    ("known lengths wrap onto the size, -1 gives 1", 2, (3, 6148914691236517206, -1), INCOMPATIBLE),
    ("wraps onto another size", 6, (3, 6148914691236517206), "cannot reshape array of size 6 into shape "
                                                             "[3, 6148914691236517206]"),
    ("exact count too large", 0, (2**63 - 1,), "cannot reshape array of size 0 into shape [9223372036854775807]"),
]


@pytest.mark.parametrize("n,shape,msg", [r[1:] for r in WRAPPING_RESHAPES], ids=[r[0] for r in WRAPPING_RESHAPES])
def test_reshape_counts_that_wrap(n, shape, msg):
    a = tn.zeros((n,))
    for call in (lambda: tn.reshape(a, shape), lambda: a.reshape(shape)):
        e = raised(call)
        assert (type(e), str(e)) == (ValueError, msg)


def test_reshape_entry_beyond_signed_64_bits():
    e = raised(lambda: tn.reshape(sized(7), (7, 2**63)))
    assert type(e) is OverflowError and notes(e) == []


def test_reshape_item_conversion_error_and_empty_arrays():
    e = raised(lambda: tn.reshape(sized(6), (2.0, 3)))
    assert type(e) is TypeError
    empty = tn.zeros((2, 0))
    assert str(raised(lambda: tn.reshape(empty, (0,)))) == "0 is not a valid dimension size"
    assert tn.reshape(empty, (-1,)).shape == (0,)
    assert tn.reshape(empty, (3, -1)).shape == (3, 0)
    # Lengths beyond 0 whose product still fits a signed 64-bit count.
    assert tn.reshape(empty, (2**62, -1)).shape == (2**62, 0)


def test_reshape_layout_and_imaginary_part():
    assert str(raised(lambda: tn.reshape(tn.transpose(A(M23)), (6,)))) == LAYOUT
    assert tn.reshape(tn.transpose(A([[1.0, 2.0, 3.0]])), (3,)).tolist() == [1.0, 2.0, 3.0]
    c = tn.reshape(A([1 + 1j, 2, 3j, 4]), (2, 2))
    assert c.tolist() == [[1 + 1j, 2], [3j, 4]]
    assert not tn.reshape(A([1.0, 2.0]), (2, 1)).is_complex


def test_reshape_argument_errors():
    e = raised(lambda: tn.reshape([1.0], -1))
    assert type(e) is TypeError and notes(e) == ["while processing 'a'"]
    a = A([1.0, 2.0])
    box = while_exclusively_borrowed(a, lambda: tn.reshape(a, -1))
    assert str(box["exc"]) == "Already mutably borrowed" and notes(box["exc"]) == ["while processing 'a'"]
    box = while_exclusively_borrowed(a, lambda: a.reshape(-1))
    assert str(box["exc"]) == "Already mutably borrowed" and notes(box["exc"]) == []
    assert type(raised(lambda: a.reshape(2, 1))) is TypeError


# ---- flattening and squeezing ----------------------------------------------------------------------------


@pytest.mark.parametrize("name,a", layouts(cube((2, 3, 4))), ids=lambda x: x if isinstance(x, str) else "")
def test_flatten_reads_logical_order_whatever_the_layout(name, a):
    want = [float(i) for i in range(24)]
    assert tn.flatten(a).tolist() == want
    assert a.flatten().tolist() == want
    assert a.ravel().tolist() == want
    assert tn.flatten_full(a).tolist() == want
    # Column-major: the first axis varies fastest.
    assert tn.flatten_full(a, "F").tolist() == [float(i * 12 + j * 4 + k) for k in range(4) for j in range(3) for i in range(2)]


FLATTEN_FULL = [
    ("F", "F", [1.0, 4.0, 2.0, 5.0, 3.0, 6.0]),
    ("C", "C", [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]),
    ("lower f", "f", [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]),
    ("empty text", "", [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]),
    ("longer text", "FF", [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]),
]


@pytest.mark.parametrize("order,want", [r[1:] for r in FLATTEN_FULL], ids=[r[0] for r in FLATTEN_FULL])
def test_flatten_full_orders(order, want):
    assert tn.flatten_full(A(M23), order=order).tolist() == want


def test_flatten_full_column_major_of_a_cube_and_complex_rules():
    assert tn.flatten_full(A(cube((2, 2, 2))), "F").tolist() == [0.0, 4.0, 2.0, 6.0, 1.0, 5.0, 3.0, 7.0]
    assert not tn.flatten_full(A([[1j, 2], [3, 4]]), "F").is_complex
    assert tn.flatten_full(A([1j, 2]), "F").tolist() == [1j, 2]
    for bad in (None, 1):
        e = raised(lambda: tn.flatten_full(A([1.0]), bad))
        assert type(e) is TypeError and notes(e) == ["while processing 'order'"]


def test_flatten_full_column_major_walk_has_no_depth_limit():
    # 200,000 axes of length 1: no recursion per dimension.
    a = tn.reshape(A([3.0]), (1,) * 200_000)
    assert tn.flatten_full(a, "F").tolist() == [3.0]


FLATTEN_SHAPES = [((), (1,)), ((2, 0), (0,)), ((3,), (3,)), ((2, 3), (6,))]


@pytest.mark.parametrize("shape,want", FLATTEN_SHAPES, ids=[str(s) for s, _ in FLATTEN_SHAPES])
def test_flatten_shapes(shape, want):
    assert tn.flatten(tn.zeros(shape)).shape == want


def test_ravel_is_a_copy():
    a = A([1.0, 2.0])
    r = a.ravel()
    r.fill(9.0)
    assert a.tolist() == [1.0, 2.0]


SQUEEZES = [((1, 3, 1, 2), (3, 2)), ((1, 1), ()), ((), ()), ((1, 0, 3), (0, 3)), ((2, 3), (2, 3))]


@pytest.mark.parametrize("shape,want", SQUEEZES, ids=[str(s) for s, _ in SQUEEZES])
def test_squeeze(shape, want):
    n = _count(shape)
    a = tn.reshape(tn.arange(0.0, n, 1.0), shape) if n else tn.zeros(shape)
    for r in (tn.squeeze(a), a.squeeze()):
        assert r.shape == want
        assert r.flatten().tolist() == a.flatten().tolist()


def _count(shape):
    n = 1
    for d in shape:
        n *= d
    return n


def test_squeeze_layout_and_complex():
    t = tn.transpose(A(cube((1, 3, 2))))
    assert str(raised(lambda: tn.squeeze(t))) == LAYOUT
    assert tn.squeeze(A([[1j, 2]])).tolist() == [1j, 2]


# ---- axis order -----------------------------------------------------------------------------------


def test_transpose_of_row_major_matrix_is_column_major():
    t = tn.transpose(A(M23))
    assert t.tolist() == [[1.0, 4.0], [2.0, 5.0], [3.0, 6.0]]
    assert strides(t) == (1, 3)
    assert A(M23).T.tolist() == t.tolist()
    assert str(raised(lambda: tn.reshape(t, -1))) == LAYOUT
    assert tn.flatten(t).tolist() == [1.0, 4.0, 2.0, 5.0, 3.0, 6.0]


@pytest.mark.parametrize("value", [5.0, [1.0, 2.0]], ids=["0-d", "1-d"])
def test_transpose_of_low_rank_is_a_copy(value):
    assert tn.transpose(A(value)).tolist() == A(value).tolist()
    assert tn.transpose_axes(A(value)).tolist() == A(value).tolist()


PERMUTES = [
    ("axes None", lambda a: tn.transpose_axes(a, None), (4, 3, 2), lambda i, j, k: (k, j, i)),
    ("axes omitted", lambda a: tn.transpose_axes(a), (4, 3, 2), lambda i, j, k: (k, j, i)),
    ("axes (0, 2, 1)", lambda a: tn.transpose_axes(a, (0, 2, 1)), (2, 4, 3), lambda i, j, k: (i, k, j)),
    ("axes (0, -1, -2)", lambda a: tn.transpose_axes(a, axes=[0, -1, -2]), (2, 4, 3), lambda i, j, k: (i, k, j)),
    ("moveaxis 0 to 2", lambda a: tn.moveaxis(a, [0], [2]), (3, 4, 2), lambda i, j, k: (k, i, j)),
    ("moveaxis -1 to 0", lambda a: tn.moveaxis(a, [-1], [0]), (4, 2, 3), lambda i, j, k: (j, k, i)),
    ("moveaxis [0, 0] to [1, 2]", lambda a: tn.moveaxis(a, [0, 0], [1, 2]), (4, 3, 2), lambda i, j, k: (k, j, i)),
    ("moveaxis nothing", lambda a: tn.moveaxis(a, [], []), (2, 3, 4), lambda i, j, k: (i, j, k)),
    ("swapaxes 0 2", lambda a: tn.swapaxes(a, 0, 2), (4, 3, 2), lambda i, j, k: (k, j, i)),
    ("swapaxes 1 1", lambda a: tn.swapaxes(a, 1, 1), (2, 3, 4), lambda i, j, k: (i, j, k)),
]


@pytest.mark.parametrize("name,src", layouts(cube((2, 3, 4))), ids=lambda x: x if isinstance(x, str) else "")
@pytest.mark.parametrize("op,shape,source", [p[1:] for p in PERMUTES], ids=[p[0] for p in PERMUTES])
def test_axis_permutations(op, shape, source, name, src):
    r = op(src)
    assert r.shape == shape
    data = cube((2, 3, 4))
    got = r.tolist()
    for i in range(shape[0]):
        for j in range(shape[1]):
            for k in range(shape[2]):
                x, y, z = source(i, j, k)
                assert got[i][j][k] == data[x][y][z]


def test_permuted_copy_keeps_the_block_storage():
    # A row-major block is copied as it lies: the permuted strides remain.
    assert strides(tn.transpose_axes(A(cube((2, 3, 4))), (1, 0, 2))) == (4, 12, 1)
    assert strides(tn.swapaxes(A(cube((2, 3, 4))), 0, 2)) == (1, 4, 12)


AXIS_ERRORS = [
    ("axes too few", lambda a: tn.transpose_axes(a, (1, 0)), ValueError, "axes don't match array dimensions", []),
    ("axes out of range", lambda a: tn.transpose_axes(a, (0, 1, 3)), ValueError, "axis out of bounds", []),
    ("axes below -n", lambda a: tn.transpose_axes(a, (0, 1, -4)), ValueError, "axis out of bounds", []),
    ("axes repeated", lambda a: tn.transpose_axes(a, (0, 1, 1)), ValueError, "repeated axis in transpose", []),
    ("axes str", lambda a: tn.transpose_axes(a, "012"), TypeError, None, ["while processing 'axes'"]),
    ("moveaxis lengths", lambda a: tn.moveaxis(a, [0, 1], [2]), ValueError,
     "source and destination arguments must have the same number of elements", []),
    ("moveaxis source range", lambda a: tn.moveaxis(a, [3], [0]), ValueError, "axis out of bounds", []),
    ("moveaxis second visit", lambda a: tn.moveaxis(a, [2, 2], [0, 1]), ValueError, "axis out of bounds", []),
    ("moveaxis destination range", lambda a: tn.moveaxis(a, [0], [3]), ValueError, "axis out of bounds", []),
    ("moveaxis int", lambda a: tn.moveaxis(a, 0, [1]), TypeError, None, ["while processing 'source'"]),
    ("swapaxes range", lambda a: tn.swapaxes(a, 0, 3), ValueError,
     "axis out of bounds: arr.ndim=3, axis1=0, axis2=3", []),
    ("swapaxes negative", lambda a: tn.swapaxes(a, -1, 0), OverflowError, None, ["while processing 'axis1'"]),
]


@pytest.mark.parametrize("op,exc,msg,note", [r[1:] for r in AXIS_ERRORS], ids=[r[0] for r in AXIS_ERRORS])
def test_axis_order_errors(op, exc, msg, note):
    e = raised(lambda: op(A(cube((2, 3, 4)))))
    assert type(e) is exc
    if msg is not None:
        assert str(e) == msg
    assert notes(e) == note


@pytest.mark.parametrize(
    "op",
    [tn.transpose, lambda a: tn.transpose_axes(a, (1, 0)), lambda a: tn.moveaxis(a, [0], [1]),
     lambda a: tn.swapaxes(a, 0, 1), lambda a: a.T],
    ids=["transpose", "transpose_axes", "moveaxis", "swapaxes", "T"],
)
def test_axis_order_carries_imaginary_part(op):
    assert op(A([[1j, 2], [3, 4 - 1j]])).tolist() == [[1j, 3], [2, 4 - 1j]]


# ---- expand_dims and broadcast_to ---------------------------------------------------------------

EXPANDS = [(0, (1, 2, 3)), (2, (2, 3, 1)), (-1, (2, 3, 1)), (-3, (1, 2, 3)), (True, (2, 1, 3))]


@pytest.mark.parametrize("axis,want", EXPANDS, ids=[str(a) for a, _ in EXPANDS])
def test_expand_dims(axis, want):
    r = tn.expand_dims(A(M23), axis)
    assert r.shape == want and tn.flatten(r).tolist() == tn.flatten(A(M23)).tolist()


def test_expand_dims_edges():
    for axis in (3, -4):
        assert str(raised(lambda: tn.expand_dims(A(M23), axis))) == "axis out of bounds"
    assert tn.expand_dims(A(5.0), 0).shape == (1,) and tn.expand_dims(A(5.0), -1).shape == (1,)
    assert tn.expand_dims(A([1j, 2]), 0).tolist() == [[0.0, 2.0]]
    assert str(raised(lambda: tn.expand_dims(tn.transpose(A(M23)), 0))) == LAYOUT
    e = raised(lambda: tn.expand_dims(A(M23), 1.0))
    assert type(e) is TypeError and notes(e) == ["while processing 'axis'"]


BROADCASTS = [
    ("row to matrix", [1.0, 2.0, 3.0], (2, 3), [[1.0, 2.0, 3.0], [1.0, 2.0, 3.0]]),
    ("column stretched", [[1.0], [2.0]], (2, 3), [[1.0, 1.0, 1.0], [2.0, 2.0, 2.0]]),
    ("int shape", [1.0, 2.0, 3.0], 3, [1.0, 2.0, 3.0]),
    ("new leading axis", M23, (2, 2, 3), [M23, M23]),
    ("one to empty", [1.0], (0,), []),
    ("0-d to ()", 4.0, (), 4.0),
    ("0-d to matrix", 4.0, (2, 2), [[4.0, 4.0], [4.0, 4.0]]),
]


@pytest.mark.parametrize("value,shape,want", [b[1:] for b in BROADCASTS], ids=[b[0] for b in BROADCASTS])
def test_broadcast_to(value, shape, want):
    assert tn.broadcast_to(A(value), shape).tolist() == want


def test_broadcast_to_stretching_nothing_keeps_storage():
    t = tn.transpose(A(M23))
    r = tn.broadcast_to(t, (3, 2))
    assert r.tolist() == t.tolist() and strides(r) == (1, 3)
    assert tn.broadcast_to(column_major(M23), (4, 2, 3)).tolist() == [M23] * 4


BROADCAST_ERRORS = [
    ("fewer axes", M23, (3,), ValueError, "Cannot broadcast shape [2, 3] to [3]"),
    ("unequal axis", M23, (3, 3), ValueError, "Cannot broadcast shape [2, 3] to [3, 3]"),
    ("empty to one", [], (1,), ValueError, "Cannot broadcast shape [0] to [1]"),
    ("count beyond 63 bits", [1.0], (2**32, 2**32), ValueError,
     "Cannot broadcast shape [1] to [4294967296, 4294967296]"),
    ("negative int", [1.0], -1, TypeError, "Shape must be a tuple or integer"),
]


@pytest.mark.parametrize("value,shape,exc,msg", [b[1:] for b in BROADCAST_ERRORS], ids=[b[0] for b in BROADCAST_ERRORS])
def test_broadcast_to_errors(value, shape, exc, msg):
    e = raised(lambda: tn.broadcast_to(A(value), shape))
    assert type(e) is exc and str(e) == msg and notes(e) == []


def test_broadcast_to_negative_item_and_complex():
    assert type(raised(lambda: tn.broadcast_to(A([1.0]), (-1,)))) is OverflowError
    assert not tn.broadcast_to(A([1j]), (2,)).is_complex


# ---- resizing and repeating -------------------------------------------------------------------------

RESIZES = [
    ("grow", [1.0, 2.0, 3.0], (2, 4), [[1.0, 2.0, 3.0, 1.0], [2.0, 3.0, 1.0, 2.0]]),
    ("shrink", [1.0, 2.0, 3.0], (2,), [1.0, 2.0]),
    ("to 0-d", [1.0, 2.0, 3.0], (), 1.0),
    ("to empty", [1.0, 2.0, 3.0], (0,), []),
    ("empty to empty", [], (0, 3), []),
    ("list shape", [1.0, 2.0], [5], [1.0, 2.0, 1.0, 2.0, 1.0]),
]


@pytest.mark.parametrize("value,shape,want", [r[1:] for r in RESIZES], ids=[r[0] for r in RESIZES])
def test_resize_rs(value, shape, want):
    r = tn.resize_rs(A(value), shape)
    assert r.shape == tuple(shape) and r.tolist() == want


@pytest.mark.parametrize("name,a", layouts(M23), ids=lambda x: x if isinstance(x, str) else "")
def test_resize_reads_logical_order(name, a):
    assert tn.resize_rs(a, (9,)).tolist() == [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 1.0, 2.0, 3.0]
    assert tn.resize_rs(a, (4,)).tolist() == [1.0, 2.0, 3.0, 4.0]


RESIZE_ERRORS = [
    ("empty input", [], (2,), ValueError, INCOMPATIBLE, []),
    ("single int", [1.0], 2, TypeError, None, ["while processing 'new_shape'"]),
    ("negative item", [1.0], (-1,), OverflowError, None, ["while processing 'new_shape'"]),
    ("product wraps", [1.0], (7, 14757395258967641293), ValueError, OVERFLOW, []),
    ("product beyond 63 bits", [1.0], (2**32, 2**31), ValueError, OVERFLOW, []),
    ("countable but unallocatable", [1.0], (2**61,), MemoryError, None, []),
]


@pytest.mark.parametrize("value,shape,exc,msg,note", [r[1:] for r in RESIZE_ERRORS], ids=[r[0] for r in RESIZE_ERRORS])
def test_resize_rs_errors(value, shape, exc, msg, note):
    e = raised(lambda: tn.resize_rs(A(value), shape))
    assert type(e) is exc and notes(e) == note
    if msg:
        assert str(e) == msg


def test_resize_rs_complex_gives_real():
    assert tn.resize_rs(A([1j, 2]), (3,)).tolist() == [0.0, 2.0, 0.0]


@pytest.mark.parametrize("shape", [5, (5,), [5]], ids=["int", "tuple", "list"])
def test_resize_in_place(shape):
    a = A([1.0, 2.0])
    assert a.resize(shape) is None
    assert a.tolist() == [1.0, 2.0, 1.0, 2.0, 1.0]


def test_resize_in_place_shapes_and_complex():
    a = A([[1.0, 2.0], [3.0, 4.0]])
    a.resize((2, 2))
    assert a.tolist() == [[1.0, 2.0], [3.0, 4.0]]
    a.resize(0)
    assert a.shape == (0,)
    a.resize((0, 2))
    assert a.shape == (0, 2)
    c = A([1 + 1j, 2])
    c.resize(3)
    assert c.tolist() == [1 + 1j, 2, 1 + 1j]
    # both parts always take the new shape together
    for shape, want in [((2, 2), [[1 + 1j, 2], [1 + 1j, 1 + 1j]]), ((3, 0), [[], [], []])]:
        c.resize(shape)
        assert c.shape == c.real.shape == c.imag.shape == shape and c.is_complex
        assert c.tolist() == want


RESIZE_REFUSALS = [
    ("negative int", [1.0, 2.0], -1, TypeError, "Shape must be a tuple or integer"),
    ("empty object", [], (3,), ValueError, INCOMPATIBLE),
    ("wrapping product", [1.0, 2.0], (7, 14757395258967641293), ValueError, OVERFLOW),
    ("float", [1.0, 2.0], 2.0, TypeError, "Shape must be a tuple or integer"),
]


@pytest.mark.parametrize("value,shape,exc,msg", [r[1:] for r in RESIZE_REFUSALS], ids=[r[0] for r in RESIZE_REFUSALS])
def test_resize_in_place_refusals_leave_the_object(value, shape, exc, msg):
    a = A(value)
    e = raised(lambda: a.resize(shape))
    assert type(e) is exc and str(e) == msg
    assert a.tolist() == value


def test_resize_in_place_borrow_and_buffer_export():
    a = A([1.0, 2.0])
    box = while_exclusively_borrowed(a, lambda: a.resize(3))
    assert type(box["exc"]) is RuntimeError and str(box["exc"]) == "Already borrowed"
    a = A([1.0, 2.0])
    view = memoryview(a)
    e = raised(lambda: a.resize(3))
    assert type(e) is BufferError
    assert a.tolist() == [1.0, 2.0]
    view.release()
    a.resize(3)
    assert a.tolist() == [1.0, 2.0, 1.0]


REPEATS = [
    ("flat", [1.0, 2.0, 3.0], (2,), [1.0, 1.0, 2.0, 2.0, 3.0, 3.0]),
    ("flat of matrix", [[1.0, 2.0], [3.0, 4.0]], (2,), [1.0, 1.0, 2.0, 2.0, 3.0, 3.0, 4.0, 4.0]),
    ("axis 0", [[1.0, 2.0], [3.0, 4.0]], (2, 0), [[1.0, 2.0], [3.0, 4.0], [1.0, 2.0], [3.0, 4.0]]),
    ("axis 1", [[1.0, 2.0], [3.0, 4.0]], (2, 1), [[1.0, 2.0, 1.0, 2.0], [3.0, 4.0, 3.0, 4.0]]),
    ("axis -1", [[1.0, 2.0], [3.0, 4.0]], (2, -1), [[1.0, 2.0, 1.0, 2.0], [3.0, 4.0, 3.0, 4.0]]),
    ("zero", [1.0, 2.0], (0,), []),
    ("zero on axis", [[1.0, 2.0]], (0, 1), [[]]),
    ("0-d", 7.0, (3,), [7.0, 7.0, 7.0]),
    ("complex", [1j, 2], (2,), [0.0, 0.0, 2.0, 2.0]),
]


@pytest.mark.parametrize("value,args,want", [r[1:] for r in REPEATS], ids=[r[0] for r in REPEATS])
def test_repeat(value, args, want):
    assert A(value).repeat(*args).tolist() == want


def test_repeat_of_an_empty_array_by_a_huge_count():
    # The result is empty, and no length product on the way may overflow
    # (the sanitizer build stops the child on a signed overflow).
    out = run_python("import tessary_native as tn\n"
                     "for shape, args in [((0, 3), (2**62,)), ((0, 2**40), (2**40,)),\n"
                     "                    ((0, 3), (2**63, 0)), ((3, 0), (2**62, 1))]:\n"
                     "    r = tn.zeros(shape).repeat(*args)\n"
                     "    print(r.shape, r.size)")
    assert out.splitlines() == ["(0,) 0", "(0,) 0", "(0, 3) 0", "(3, 0) 0"]


@pytest.mark.parametrize("name,a", layouts(M23), ids=lambda x: x if isinstance(x, str) else "")
def test_repeat_reads_logical_order(name, a):
    assert a.repeat(2, axis=1).tolist() == [[1.0, 2.0, 3.0, 1.0, 2.0, 3.0], [4.0, 5.0, 6.0, 4.0, 5.0, 6.0]]
    assert a.repeat(2).tolist() == [1.0, 1.0, 2.0, 2.0, 3.0, 3.0, 4.0, 4.0, 5.0, 5.0, 6.0, 6.0]


REPEAT_ERRORS = [
    ("axis 2", [[1.0]], (2, 2), ValueError, "axis out of bounds", []),
    ("0-d axis", 7.0, (2, 0), ValueError, "axis out of bounds", []),
    ("negative count", [1.0], (-1,), OverflowError, None, ["while processing 'repeats'"]),
    ("count overflows", [1.0, 2.0], (2**63,), ValueError, OVERFLOW, []),
    ("count wraps", [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0], (14757395258967641293,), ValueError, OVERFLOW, []),
]


@pytest.mark.parametrize("value,args,exc,msg,note", [r[1:] for r in REPEAT_ERRORS], ids=[r[0] for r in REPEAT_ERRORS])
def test_repeat_errors(value, args, exc, msg, note):
    e = raised(lambda: A(value).repeat(*args))
    assert type(e) is exc and notes(e) == note
    if msg:
        assert str(e) == msg


# ---- concatenation -------------------------------------------------------------------------------


def test_concatenate_along_axis_0_is_row_major():
    r = tn.concatenate([A(M23), A(cube((4, 3)))], 0)
    assert r.shape == (6, 3) and strides(r) == (3, 1)
    assert r.tolist() == M23 + cube((4, 3))


def test_concatenate_along_the_last_axis_is_column_major():
    r = tn.concatenate([A(M23), A(cube((2, 5)))], axis=1)
    assert r.tolist() == [M23[0] + cube((2, 5))[0], M23[1] + cube((2, 5))[1]]
    assert strides(r) == (1, 2)
    single = tn.concatenate([A(M23)], 1)
    assert single.tolist() == M23 and strides(single) == (1, 2)


def test_concatenate_middle_axis_storage():
    r = tn.concatenate([A(cube((2, 1, 4))), A(cube((2, 2, 4)))], 1)
    assert r.shape == (2, 3, 4) and strides(r) == (4, 8, 1)


@pytest.mark.parametrize("name,a", layouts(cube((2, 3, 4))), ids=lambda x: x if isinstance(x, str) else "")
@pytest.mark.parametrize("axis", [0, 1, 2])
def test_concatenate_reads_logical_order(name, a, axis):
    r = tn.concatenate([a, A(cube((2, 3, 4)))], axis)
    want = tn.concatenate([A(cube((2, 3, 4))), A(cube((2, 3, 4)))], axis)
    assert r.tolist() == want.tolist()


def test_concatenate_empty_member_and_complex():
    assert tn.concatenate([tn.zeros((0, 3)), A(M23)], 0).tolist() == M23
    c = tn.concatenate([A([1.0, 2.0]), A([3 + 1j])], 0)
    assert c.tolist() == [1, 2, 3 + 1j] and c.is_complex
    assert not tn.concatenate([A([1.0]), A([2.0])], 0).is_complex


JOIN_ERRORS = [
    ("mismatched other axis", lambda: tn.concatenate([A(M23), A(cube((3, 3)))], 1), ValueError, INCOMPATIBLE, []),
    ("0-d first", lambda: tn.concatenate([A(1.0), A(2.0)], 0), ValueError, OUT_OF_BOUNDS, []),
    ("axis 1 of vectors", lambda: tn.concatenate([A([1.0]), A([2.0])], 1), ValueError, OUT_OF_BOUNDS, []),
    ("vector then 0-d", lambda: tn.concatenate([A([1.0]), A(2.0)], 0), ValueError, INCOMPATIBLE, []),
    ("3-d then 2-d", lambda: tn.concatenate([A(cube((2, 2, 2))), A(cube((2, 2)))], 2), ValueError, INCOMPATIBLE, []),
    ("negative axis", lambda: tn.concatenate([A([1.0])], -1), OverflowError, None, ["while processing 'axis'"]),
    ("negative axis before empty list", lambda: tn.concatenate([], -1), OverflowError, None,
     ["while processing 'axis'"]),
    ("tuple", lambda: tn.concatenate((A([1.0]),), 0), TypeError,
     "'tuple' object is not an instance of 'list'", []),
    ("item", lambda: tn.concatenate([A([1.0]), [2.0]], 0), TypeError,
     "'list' object is not an instance of 'ndarray'", []),
    ("empty", lambda: tn.concatenate([], 0), ValueError, "Need at least one array", []),
]


@pytest.mark.parametrize("call,exc,msg,note", [r[1:] for r in JOIN_ERRORS], ids=[r[0] for r in JOIN_ERRORS])
def test_concatenate_errors(call, exc, msg, note):
    e = raised(call)
    assert type(e) is exc and notes(e) == note
    if msg:
        assert str(e) == msg


def test_concatenate_same_object_twice_and_exclusive_member():
    a = A([1.0, 2.0])
    assert tn.concatenate([a, a, a], 0).tolist() == [1.0, 2.0] * 3
    box = while_exclusively_borrowed(a, lambda: tn.concatenate([A([0.0]), a], 0))
    assert type(box["exc"]) is RuntimeError and str(box["exc"]) == "Already mutably borrowed"


def test_concatenate_count_overflow():
    # Lengths summing past 64 bits along the joined axis are counted first:
    # a (2^62,)-long member cannot exist, but broadcasting a 0-d to a long
    # empty shape gives members whose other axis is 0.
    big = tn.broadcast_to(A(1.0), (2**62, 0))
    e = raised(lambda: tn.concatenate([big] * 5, 0))
    assert str(e) == OVERFLOW


# ---- stacking ---------------------------------------------------------------------------------------

STACKS = [
    ("stack axis 0", lambda: tn.stack([A([1.0, 2.0, 3.0]), A([4.0, 5.0, 6.0])], 0), M23, (3, 1)),
    ("stack axis 1", lambda: tn.stack([A([1.0, 2.0, 3.0]), A([4.0, 5.0, 6.0])], 1),
     [[1.0, 4.0], [2.0, 5.0], [3.0, 6.0]], (1, 3)),
    ("stack 0-d", lambda: tn.stack([A(1.0), A(2.0)], 0), [1.0, 2.0], (1,)),
    ("vstack vectors", lambda: tn.vstack([A([1.0, 2.0]), A([3.0, 4.0])]), [[1.0, 2.0], [3.0, 4.0]], (2, 1)),
    ("vstack matrices", lambda: tn.vstack([A(M23), A([[7.0, 8.0, 9.0]])]), M23 + [[7.0, 8.0, 9.0]], (3, 1)),
    ("hstack vectors", lambda: tn.hstack([A([1.0, 2.0]), A([3.0])]), [1.0, 2.0, 3.0], (1,)),
    ("hstack matrices", lambda: tn.hstack([A([[1.0], [2.0]]), A([[3.0, 4.0, 5.0], [6.0, 7.0, 8.0]])]),
     [[1.0, 3.0, 4.0, 5.0], [2.0, 6.0, 7.0, 8.0]], (1, 2)),
    ("column_stack vectors", lambda: tn.column_stack([A([1.0, 2.0, 3.0]), A([4.0, 5.0, 6.0])]),
     [[1.0, 4.0], [2.0, 5.0], [3.0, 6.0]], (1, 3)),
    ("column_stack vector and matrix", lambda: tn.column_stack([A([1.0, 2.0]), A([[3.0, 4.0], [5.0, 6.0]])]),
     [[1.0, 3.0, 4.0], [2.0, 5.0, 6.0]], (1, 2)),
]


@pytest.mark.parametrize("call,want,want_strides", [s[1:] for s in STACKS], ids=[s[0] for s in STACKS])
def test_stacking(call, want, want_strides):
    r = call()
    assert r.tolist() == want and strides(r) == want_strides


def test_stack_complex_and_stacking_drops_imaginary_parts():
    assert tn.stack([A([1.0, 2.0]), A([3 + 1j, 4])], 0).tolist() == [[1, 2], [3 + 1j, 4]]
    for fn in (tn.vstack, tn.hstack, tn.column_stack):
        assert not fn([A([1j, 2.0]), A([3.0, 4.0])]).is_complex


STACK_ERRORS = [
    ("stack axis beyond", lambda: tn.stack([A([1.0]), A([2.0])], 2), OUT_OF_BOUNDS),
    ("stack shapes first", lambda: tn.stack([A(M23), A(cube((3, 2)))], 5), "All arrays must have the same shape"),
    ("stack column-major member", lambda: tn.stack([tn.concatenate([A(M23), A(M23)], 1)], 0), LAYOUT),
    ("vstack lengths", lambda: tn.vstack([A([1.0, 2.0]), A([3.0])]), "All arrays must have the same length"),
    ("vstack columns", lambda: tn.vstack([A(M23), A(cube((2, 4)))]), "All arrays must have the same number of columns"),
    ("vstack vector and matrix", lambda: tn.vstack([A([1.0, 2.0, 3.0]), A([[1.0, 2.0, 3.0]])]), INCOMPATIBLE),
    ("vstack 0-d", lambda: tn.vstack([A(1.0), A(2.0)]), OUT_OF_BOUNDS),
    ("hstack vector and matrix", lambda: tn.hstack([A([1.0, 2.0]), A([[1.0, 2.0]])]), INCOMPATIBLE),
    ("hstack 0-d", lambda: tn.hstack([A(1.0), A(2.0)]), OUT_OF_BOUNDS),
    ("column_stack lengths", lambda: tn.column_stack([A([1.0, 2.0]), A([1.0, 2.0, 3.0])]), INCOMPATIBLE),
    ("column_stack 0-d", lambda: tn.column_stack([A(1.0)]), OUT_OF_BOUNDS),
]


@pytest.mark.parametrize("call,msg", [s[1:] for s in STACK_ERRORS], ids=[s[0] for s in STACK_ERRORS])
def test_stacking_errors(call, msg):
    e = raised(call)
    assert type(e) is ValueError and str(e) == msg


@pytest.mark.parametrize("fn", [lambda l: tn.stack(l, 0), tn.vstack, tn.hstack, tn.column_stack],
                         ids=["stack", "vstack", "hstack", "column_stack"])
def test_stacking_needs_a_list_of_arrays(fn):
    assert str(raised(lambda: fn([]))) == "Need at least one array"
    e = raised(lambda: fn((A([1.0]),)))
    assert type(e) is TypeError and str(e) == "'tuple' object is not an instance of 'list'"


def test_stack_axis_is_converted_before_the_list():
    e = raised(lambda: tn.stack(5, -1))
    assert type(e) is OverflowError and notes(e) == ["while processing 'axis'"]


# ---- splitting ------------------------------------------------------------------------------------

R6 = [0.0, 1.0, 2.0, 3.0, 4.0, 5.0]
SPLITS = [
    ("3 sections", R6, 3, [[0.0, 1.0], [2.0, 3.0], [4.0, 5.0]]),
    ("4 sections of 6", R6, 4, [[0.0], [1.0, 2.0], [3.0], [4.0, 5.0]]),
    ("5 of 5 sections 3", R6[:5], 3, [[0.0], [1.0, 2.0], [3.0, 4.0]]),
    ("more sections than length", [0.0, 1.0], 4, [[0.0], [1.0]]),
    ("huge section count", [0.0, 1.0, 2.0], 2**64 - 1, [[0.0], [1.0], [2.0]]),
    ("0 sections", R6, 0, [R6]),
    ("1 section", R6, 1, [R6]),
    ("positions [0, 3]", R6, [0, 3], [[0.0, 1.0, 2.0], [3.0, 4.0, 5.0]]),
    ("positions [3, 3]", R6, (3, 3), [[0.0, 1.0, 2.0], [3.0, 4.0, 5.0]]),
    ("positions [6]", R6, [6], [R6]),
    ("unsorted positions", R6[:5], [3, 1], [[0.0, 1.0, 2.0], [], [1.0, 2.0, 3.0, 4.0]]),
    ("negative position", R6[:5], [-2], [[0.0, 1.0, 2.0], [3.0, 4.0]]),
    ("positions outside", R6[:5], [10, -6], [R6[:5]]),
    ("negative count", R6, -2, [R6]),
    ("float", R6, 2.5, [R6]),
    ("str", R6, "12", [R6]),
    ("float item", R6, [1, 2.5], [R6]),
]


@pytest.mark.parametrize("value,arg,want", [s[1:] for s in SPLITS], ids=[s[0] for s in SPLITS])
def test_split_rs(value, arg, want):
    pieces = tn.split_rs(A(value), arg)
    assert type(pieces) is list and [p.tolist() for p in pieces] == want


@pytest.mark.parametrize("name,a", layouts(cube((2, 4))), ids=lambda x: x if isinstance(x, str) else "")
@pytest.mark.parametrize("axis", [1, -1])
def test_split_rs_along_an_axis(name, a, axis):
    pieces = tn.split_rs(a, 2, axis=axis)
    assert [p.tolist() for p in pieces] == [[[0.0, 1.0], [4.0, 5.0]], [[2.0, 3.0], [6.0, 7.0]]]
    assert all(p.flags.C_CONTIGUOUS for p in pieces)


def test_split_rs_of_huge_axes_without_elements():
    # The pieces of an empty array's long axis: a few come back at once, and a
    # count of pieces that no list can hold is a MemoryError before any loop
    # over the axis.
    out = run_python("""
import tessary_native as tn
x = tn.zeros((2 ** 62, 0))
print([p.shape for p in tn.split_rs(x, 3)], [p.shape for p in tn.split_rs(x, 4, 1)])
print([p.shape for p in tn.split_rs(tn.zeros((0, 2 ** 62)), [2 ** 61], 1)])
try:
    tn.split_rs(x, 2 ** 62)
except MemoryError:
    print("MemoryError")
""", timeout=30)
    third = 2 ** 62 // 3
    assert out.splitlines() == [
        f"[({third}, 0), ({third}, 0), ({2 ** 62 - 2 * third}, 0)] []",
        f"[(0, {2 ** 61}), (0, {2 ** 61})]", "MemoryError"]


def test_split_rs_edges():
    assert tn.split_rs(tn.zeros((0, 3)), 2) == []
    assert [p.tolist() for p in tn.split_rs(A([1j, 2]), 2)] == [[0.0], [2.0]]
    for axis in (2, -3):
        assert str(raised(lambda: tn.split_rs(A(cube((2, 4))), 2, axis))) == f"axis {axis} out of bounds"
    assert str(raised(lambda: tn.split_rs(A(1.0), 1))) == "axis 0 out of bounds"
    e = raised(lambda: tn.split_rs(A(R6), 2, axis=None))
    assert type(e) is TypeError and notes(e) == ["while processing 'axis'"]


# ---- tiling --------------------------------------------------------------------------------------

TILES = [
    ("vector twice", [1.0, 2.0, 3.0], [2], [1.0, 2.0, 3.0, 1.0, 2.0, 3.0], (1,)),
    ("matrix below itself", M23, [2], M23 + M23, (3, 1)),
    ("matrix beside itself", M23, (1, 2), [M23[0] * 2, M23[1] * 2], (1, 2)),
    ("matrix both ways", M23, [2, 2], [M23[0] * 2, M23[1] * 2] * 2, (1, 4)),
    ("vector to matrix", [1.0, 2.0], [2, 3], [[1.0, 2.0] * 3] * 2, (1, 2)),
    ("0-d three times", 5.0, [3], [5.0, 5.0, 5.0], (1,)),
    ("0-d no reps", 5.0, [], 5.0, ()),
    ("count 0 keeps the axis", [1.0, 2.0], [0], [1.0, 2.0], (1,)),
]


@pytest.mark.parametrize("value,reps,want,want_strides", [t[1:] for t in TILES], ids=[t[0] for t in TILES])
def test_tile(value, reps, want, want_strides):
    r = tn.tile(A(value), reps)
    assert r.tolist() == want and strides(r) == want_strides


@pytest.mark.parametrize("name,a", layouts(M23), ids=lambda x: x if isinstance(x, str) else "")
def test_tile_reads_logical_order(name, a):
    assert tn.tile(a, [2, 2]).tolist() == [M23[0] * 2, M23[1] * 2] * 2
    assert tn.tile(a, [1, 1]).tolist() == M23


def test_tile_layout_and_complex():
    joined = tn.concatenate([A(M23), A(M23)], 1)
    assert str(raised(lambda: tn.tile(joined, [1, 1, 2]))) == LAYOUT
    assert tn.tile(joined, [2, 1]).tolist() == joined.tolist() * 2
    assert tn.tile(A([1j, 2]), [2]).tolist() == [0.0, 2.0, 0.0, 2.0]


TILE_ERRORS = [
    ("int", 2, TypeError, ["while processing 'reps'"]),
    ("str", "2", TypeError, ["while processing 'reps'"]),
    ("negative", [-1], OverflowError, ["while processing 'reps'"]),
]


@pytest.mark.parametrize("reps,exc,note", [t[1:] for t in TILE_ERRORS], ids=[t[0] for t in TILE_ERRORS])
def test_tile_argument_errors(reps, exc, note):
    e = raised(lambda: tn.tile(A([1.0]), reps))
    assert type(e) is exc and notes(e) == note


@pytest.mark.parametrize("reps", [[2**62, 4], [2**63], [7, 14757395258967641293]], ids=["product", "count", "wraps"])
def test_tile_refuses_counts_before_any_work(reps):
    assert str(raised(lambda: tn.tile(A([1.0, 2.0]), reps))) == OVERFLOW


# ---- the copy kernel on larger arrays ------------------------------------------------------------
# Shapes long enough for the tiled transposing walk (edges not multiples of
# the tile or the register block), run serially and on the pool.

KERNEL_SHAPES = [(37, 53), (64, 64), (8, 1000), (3, 41, 29)]


@pytest.mark.parametrize("shape", KERNEL_SHAPES, ids=[str(s) for s in KERNEL_SHAPES])
def test_transposed_copies_of_larger_arrays(shape, mode):
    n = 1
    for d in shape:
        n *= d
    a = tn.reshape(tn.arange(0.0, float(n)), shape)
    t = tn.transpose(a)
    flat = tn.flatten(t).tolist()
    # Element (i, j[, k]) of the transpose is the input at the reversed index.
    rev = shape[::-1]
    expect = []
    for lin in range(n):
        idx = []
        for d in reversed(rev):
            idx.append(lin % d)
            lin //= d
        idx = idx[::-1]  # index into the transposed shape
        src = idx[::-1]  # index into the input
        off = 0
        for d, i in zip(shape, src):
            off = off * d + i
        expect.append(float(off))
    assert flat == expect
    # And back: the column-major copy gathered into row-major order again.
    assert tn.flatten(tn.transpose(tn.reshape(tn.arange(0.0, float(n)), rev))).tolist() == tn.flatten(
        tn.transpose_axes(tn.reshape(tn.arange(0.0, float(n)), rev))).tolist()


def test_joins_and_rolls_of_larger_arrays(mode):
    a = tn.reshape(tn.arange(0.0, 3000.0), (60, 50))
    b = tn.transpose(tn.reshape(tn.arange(0.0, 3000.0), (50, 60)))
    joined = tn.concatenate([a, b], 1)
    rows_a, rows_b = a.tolist(), b.tolist()
    assert joined.tolist() == [ra + rb for ra, rb in zip(rows_a, rows_b)]
    rolled = tn.roll(b, 7, 1).tolist()
    assert rolled == [r[-7:] + r[:-7] for r in rows_b]
    assert tn.flip(b, 0).tolist() == rows_b[::-1]
    assert tn.tile(b, [2, 3]).tolist() == [r * 3 for r in rows_b] * 2


@pytest.mark.parametrize("rows,cols", [(1028, 1021), (1021, 1030), (1024, 1024)],
                         ids=["ragged columns", "unaligned rows", "square"])
def test_large_transposed_copy_matches_logical_order(rows, cols, mode):
    # Past a million elements the transpose streams whole lines to memory;
    # the logical rows of the transposed array are the oracle.
    t = tn.transpose(tn.reshape(tn.arange(0.0, float(rows * cols)), (rows, cols)))
    assert tn.flatten(t).tolist() == [x for row in t.tolist() for x in row]


# ---- every function called with keywords only ------------------------------------------------------

V = [1.0, 2.0, 3.0]


def _kw_cases():
    a = A(M23)
    return [
        ("reshape", lambda: tn.reshape(a=a, shape=-1), [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]),
        ("flatten_full", lambda: tn.flatten_full(a=a, order="F"), [1.0, 4.0, 2.0, 5.0, 3.0, 6.0]),
        ("squeeze", lambda: tn.squeeze(a=A([[1.0]])), 1.0),
        ("transpose", lambda: tn.transpose(a=A([[1.0, 2.0]])), [[1.0], [2.0]]),
        ("transpose_axes", lambda: tn.transpose_axes(a=A([[1.0, 2.0]]), axes=[1, 0]), [[1.0], [2.0]]),
        ("moveaxis", lambda: tn.moveaxis(a=A([[1.0, 2.0]]), source=[0], destination=[1]), [[1.0], [2.0]]),
        ("swapaxes", lambda: tn.swapaxes(a=A([[1.0, 2.0]]), axis1=0, axis2=1), [[1.0], [2.0]]),
        ("expand_dims", lambda: tn.expand_dims(a=A(V), axis=0), [V]),
        ("broadcast_to", lambda: tn.broadcast_to(a=A(V), shape=(2, 3)), [V, V]),
        ("resize_rs", lambda: tn.resize_rs(a=A(V), new_shape=[4]), [1.0, 2.0, 3.0, 1.0]),
        ("repeat", lambda: A(V).repeat(repeats=2, axis=0), V + V),
        ("stack", lambda: tn.stack(arrays=[A(V)], axis=0), [V]),
        ("vstack", lambda: tn.vstack(arrays=[A(V)]), [V]),
        ("hstack", lambda: tn.hstack(arrays=[A(V)]), V),
        ("column_stack", lambda: tn.column_stack(arrays=[A(V)]), [[1.0], [2.0], [3.0]]),
        ("split_rs", lambda: [p.tolist() for p in tn.split_rs(a=A(V), indices_or_sections=3, axis=0)],
         [[1.0], [2.0], [3.0]]),
        ("tile", lambda: tn.tile(a=A(V), reps=[2]), V + V),
        ("atleast_2d", lambda: tn.atleast_2d(a=A(V)), [V]),
        ("roll", lambda: tn.roll(a=A(V), shift=1, axis=None), [3.0, 1.0, 2.0]),
        ("flip", lambda: tn.flip(a=A(V), axis=0), [3.0, 2.0, 1.0]),
        ("rot90", lambda: tn.rot90(a=A([[1.0, 2.0]]), k=2, axis1=0, axis2=1), [[2.0, 1.0]]),
        ("delete_rs", lambda: tn.delete_rs(a=A(V), indices=[0], axis=0), [2.0, 3.0]),
        ("insert_rs", lambda: tn.insert_rs(a=A(V), indices=[0], values=[9.0], axis=0), [9.0] + V),
        ("diag", lambda: tn.diag(v=A([[1.0, 2.0], [3.0, 4.0]]), k=1), [2.0]),
        ("diagonal_ext", lambda: tn.diagonal_ext(a=A([[1.0, 2.0], [3.0, 4.0]]), offset=-1, axis1=0, axis2=1), [3.0]),
        ("tril_indices", lambda: [x.tolist() for x in tn.tril_indices(n=2, k=0, m=1)], [[0.0, 1.0], [0.0, 0.0]]),
        ("triu_indices", lambda: [x.tolist() for x in tn.triu_indices(n=2, k=1, m=None)], [[0.0], [1.0]]),
        ("take_along_axis", lambda: tn.take_along_axis(arr=A(V), indices=A([2.0]), axis=0), [3.0]),
        ("choose", lambda: tn.choose(a=A([1.0]), choices=[A(5.0), A(6.0)]), [6.0]),
        ("compress", lambda: tn.compress(condition=A([0.0, 1.0]), a=A(V), axis=0), [2.0]),
        ("ravel_multi_index", lambda: tn.ravel_multi_index(multi_index=[A([1.0])], dims=[3], mode="clip", order="C"),
         [1.0]),
        ("unravel_index", lambda: [x.tolist() for x in tn.unravel_index(indices=A([5.0]), shape=[3], order="C")],
         [[2.0]]),
    ]


@pytest.mark.parametrize("call,want", [c[1:] for c in _kw_cases()], ids=[c[0] for c in _kw_cases()])
def test_keyword_forms(call, want):
    got = call()
    assert (got if isinstance(got, list) else got.tolist()) == want


@pytest.mark.parametrize(
    "write,want",
    [
        (lambda d: tn.put_along_axis(arr=d, indices=A([0.0]), values=A(7.0), axis=0), [7.0, 2.0, 3.0]),
        (lambda d: tn.place(arr=d, mask=A([0.0, 1.0, 0.0]), vals=A([7.0])), [1.0, 7.0, 3.0]),
        (lambda d: tn.putmask(arr=d, mask=A([0.0, 0.0, 1.0]), vals=A([7.0])), [1.0, 2.0, 7.0]),
        (lambda d: tn.copyto(dst=d, src=A(7.0)), [7.0, 7.0, 7.0]),
        (lambda d: d.resize(new_shape=2), [1.0, 2.0]),
    ],
    ids=["put_along_axis", "place", "putmask", "copyto", "resize"],
)
def test_keyword_forms_of_writers(write, want):
    d = A(V)
    assert write(d) is None
    assert d.tolist() == want


def test_fill_diagonal_keywords():
    d = tn.zeros((2, 2))
    tn.fill_diagonal(arr=d, vals=A([3.0]), wrap=True)
    assert d.tolist() == [[3.0, 0.0], [0.0, 3.0]]
