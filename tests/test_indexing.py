"""Subscript and item assignment of ndarray, assigned-value conversion and
the first-axis slice methods, including keys and values whose conversion
runs Python code against the array being indexed."""
import math

import pytest

import tessary_native as tn
from helpers import notes, raised, while_exclusively_borrowed

NAN = float("nan")


def a23():
    return tn.array([[0.0, 1.0, 2.0], [3.0, 4.0, 5.0]])


def a42():
    return tn.array([[0.0, 1.0], [2.0, 3.0], [4.0, 5.0], [6.0, 7.0]])


class Index:
    """An integer key whose __index__ runs `hook` first."""

    def __init__(self, value, hook=None):
        self.value = value
        self.hook = hook

    def __index__(self):
        if self.hook:
            self.hook()
        return self.value


def state(a):
    return (a.shape, a.dtype, a.tolist())


# ---- subscript -------------------------------------------------------------

@pytest.mark.parametrize("key, expected", [
    (1, [3.0, 4.0, 5.0]),
    (-2, [0.0, 1.0, 2.0]),
    (True, [3.0, 4.0, 5.0]),
    (Index(0), [0.0, 1.0, 2.0]),
    ([True, False, True], [0.0, 2.0]),
    ([], []),
    ([False, False, False, False, False, True, True, True], [5.0]),  # entries past the end ignored
    ([False, True], [1.0]),
])
def test_subscript_keys(key, expected):
    r = a23()[key]
    assert isinstance(r, tn.ndarray) and type(r) is tn.ndarray
    assert r.tolist() == expected


def test_subscript_returns_python_numbers_for_single_elements():
    v = tn.array([1.0, 2.0, 3.0])
    assert v[-1] == 3.0 and type(v[-1]) is float
    z = tn.array([1 + 2j, 3 - 4j])
    assert z[-1] == 3 - 4j and type(z[-1]) is complex
    s = tn.array(7.5)
    assert s[5] == 7.5 and s[-100] == 7.5
    assert tn.array(1 + 1j)[0] == 1 + 1j


def test_subscript_row_is_a_copy_of_any_rank():
    a = a23()
    row = a[1]
    row.fill(0.0)
    assert a.tolist()[1] == [3.0, 4.0, 5.0]
    b = tn.array([[[i * 12 + j * 4 + k for k in range(4)] for j in range(3)] for i in range(2)])
    assert b[1].shape == (3, 4) and b[1].tolist()[2] == [20.0, 21.0, 22.0, 23.0]


def test_subscript_reads_transposed_arrays_logically():
    t = a23().T  # column-major storage
    assert t[2].tolist() == [2.0, 5.0]
    assert t[[True, False, False, True]].tolist() == [0.0, 4.0]  # flat order is logical
    assert t[tn.array([0.0, 1.0, 1.0])].tolist() == [3.0, 1.0]


def test_subscript_mask_array():
    a = tn.array([10.0, 20.0, 30.0, 40.0])
    assert a[tn.array([0.0, NAN, -0.0, 2.0])].tolist() == [20.0, 40.0]
    # only flat positions count: another shape, longer or shorter masks
    assert a23()[tn.array([[0.0, 1.0], [1.0, 0.0]])].tolist() == [1.0, 2.0]
    assert a[tn.array([1.0] * 9)].tolist() == [10.0, 20.0, 30.0, 40.0]
    assert a[tn.zeros(4)].tolist() == [] and a[tn.array([0.0, 0.0, 0.0, 0.0, 1.0])].tolist() == []
    z = tn.array([1 + 1j, 2 + 2j, 3 + 3j])
    r = z[tn.array([1.0, 0.0, 1.0])]
    assert r.tolist() == [1 + 1j, 3 + 3j]
    # the mask's imaginary part is never read
    assert a[tn.array([0j, 1j, 1 + 0j, 0j])].tolist() == [30.0]
    # an array can mask itself (two shared borrows)
    assert a[a].tolist() == [10.0, 20.0, 30.0, 40.0]


def test_subscript_complex_row_keeps_imaginary_part():
    z = tn.array([[1 + 1j, 2 - 1j], [3 + 0j, 4 + 4j]])
    assert z[0].tolist() == [1 + 1j, 2 - 1j]
    assert z[[False, True, True]].tolist() == [2 - 1j, 3 + 0j]


@pytest.mark.parametrize("key, exc, text", [
    (2, IndexError, "Index out of bounds"),
    (-3, IndexError, "Index out of bounds"),
    (1.0, TypeError, "Unsupported index type"),
    ((0, 1), TypeError, "Unsupported index type"),
    (slice(0, 2), TypeError, "Unsupported index type"),
    (None, TypeError, "Unsupported index type"),
    ("0", TypeError, "Unsupported index type"),
    (2 ** 64, TypeError, "Unsupported index type"),
    ([1, 0], TypeError, "Boolean index list must contain only booleans"),
    ([True, 1], TypeError, "Boolean index list must contain only booleans"),
])
def test_subscript_errors(key, exc, text):
    e = raised(lambda: a23()[key])
    assert type(e) is exc and str(e) == text


def test_subscript_refuses_exclusively_borrowed_mask_and_array():
    a, m = a23(), tn.array([1.0, 0.0])
    box = while_exclusively_borrowed(m, lambda: a[m])
    assert type(box["exc"]) is TypeError and str(box["exc"]) == "Unsupported index type"
    box = while_exclusively_borrowed(a, lambda: a[0])
    assert type(box["exc"]) is RuntimeError and str(box["exc"]) == "Already mutably borrowed"


def test_subscript_key_hook_cannot_change_the_array():
    a = a23()
    seen = {}

    def hook():
        seen["exc"] = raised(lambda: a.__setitem__(0, 99.0))

    assert a[Index(1, hook)].tolist() == [3.0, 4.0, 5.0]
    assert str(seen["exc"]) == "Already borrowed"
    assert a.tolist()[0] == [0.0, 1.0, 2.0]


# ---- item assignment -------------------------------------------------------

@pytest.mark.parametrize("index, value, expected", [
    (0, 5.0, [[5.0, 1.0, 2.0], [3.0, 4.0, 5.0]]),           # a number sets the run's first element
    (1, [7, 8, 9], [[0.0, 1.0, 2.0], [7.0, 8.0, 9.0]]),
    (1, [7, 8, 9, 10], [[0.0, 1.0, 2.0], [7.0, 8.0, 9.0]]),  # extra values dropped
    (-1, [7, 8], [[0.0, 1.0, 2.0], [7.0, 8.0, 5.0]]),        # short value: rest of the run kept
    (True, (6, 7, 8), [[0.0, 1.0, 2.0], [6.0, 7.0, 8.0]]),
    (Index(0), [[1, 2], [3, 4]], [[1.0, 2.0, 3.0], [3.0, 4.0, 5.0]]),
    (0, tn.array([9.0, 8.0, 7.0]), [[9.0, 8.0, 7.0], [3.0, 4.0, 5.0]]),
    (0, tn.array([[9.0, 8.0], [7.0, 6.0]]).T, [[9.0, 7.0, 8.0], [3.0, 4.0, 5.0]]),
    (0, False, [[0.0, 1.0, 2.0], [3.0, 4.0, 5.0]]),
])
def test_item_assignment(index, value, expected):
    a = a23()
    a[index] = value
    assert a.tolist() == expected and a.dtype == "float64"


def test_item_assignment_into_empty_rows():
    for value in (1.0, [1.0, 2.0], 1j):
        a = tn.zeros((2, 0))
        a[1] = value
        assert a.shape == (2, 0)


def test_item_assignment_complex():
    a = a23()
    a[0] = 1 + 2j
    assert a.dtype == "complex128"
    assert a.imag.tolist() == [[2.0, 0.0, 0.0], [0.0, 0.0, 0.0]]
    assert a.real.tolist() == [[1.0, 1.0, 2.0], [3.0, 4.0, 5.0]]
    z = tn.array([[1 + 1j, 2 + 2j], [3 + 3j, 4 + 4j]])
    z[0] = 3.0
    assert z.tolist() == [[3 + 0j, 2 + 0j], [3 + 3j, 4 + 4j]]
    z[1] = [5j, 6 + 1j]
    assert z.tolist() == [[3 + 0j, 2 + 0j], [5j, 6 + 1j]]


@pytest.mark.parametrize("index, value, exc, text", [
    (2, 1.0, IndexError, "Index out of bounds"),
    (-3, 1.0, IndexError, "Index out of bounds"),
    (0, "x", TypeError, "Unsupported data type"),
    (0, [[1, 2], [3]], ValueError, "All sub-arrays must have the same shape"),
    (0, object(), TypeError, "Unsupported data type"),
    (5, "x", TypeError, "Unsupported data type"),  # the value is converted before the index is checked
])
def test_item_assignment_errors_leave_array_unchanged(index, value, exc, text):
    a = a23()
    e = raised(lambda: a.__setitem__(index, value))
    assert type(e) is exc and str(e) == text
    assert state(a) == state(a23())


@pytest.mark.parametrize("index, exc", [(1.5, TypeError), ("0", TypeError), (2 ** 70, OverflowError)])
def test_item_assignment_index_conversion_error_names_index(index, exc):
    a = a23()
    e = raised(lambda: a.__setitem__(index, 1.0))
    assert type(e) is exc and notes(e) == ["while processing 'index'"]


def test_item_assignment_special_cases():
    s = tn.array(1.0)
    e = raised(lambda: s.__setitem__(0, 2.0))
    assert type(e) is IndexError and str(e) == "Scalar array does not support item assignment"
    a = a23()
    e = raised(lambda: a.__delitem__(0))
    assert type(e) is NotImplementedError and str(e) == "can't delete item"
    # the target cannot be read while it is being written
    e = raised(lambda: a.__setitem__(0, a))
    assert type(e) is TypeError and str(e) == "Unsupported data type"
    assert state(a) == state(a23())
    box = while_exclusively_borrowed(a, lambda: a.__setitem__(0, 1.0))
    assert type(box["exc"]) is RuntimeError and str(box["exc"]) == "Already borrowed"


def test_item_assignment_refused_layout_changes_nothing():
    t = a23().T
    before = state(t)
    e = raised(lambda: t.__setitem__(0, 1j))
    assert type(e) is ValueError and str(e) == "Non-contiguous array"
    assert state(t) == before  # no zero imaginary part left behind
    zt = tn.array([[1 + 1j, 2 + 2j, 3j], [4 + 0j, 5 + 0j, 6j]]).T
    before = state(zt)
    e = raised(lambda: zt.__setitem__(0, [7, 8]))
    assert str(e) == "Non-contiguous array" and state(zt) == before


def test_item_assignment_value_hook_cannot_change_target():
    a = a23()
    seen = {}

    class Value:
        def __float__(self):
            seen["write"] = raised(lambda: a.__setitem__(1, 0.0))
            seen["read"] = raised(lambda: a[0])
            return 9.0

    a[0] = Value()
    assert str(seen["write"]) == "Already borrowed"
    assert str(seen["read"]) == "Already mutably borrowed"
    assert a.tolist() == [[9.0, 1.0, 2.0], [3.0, 4.0, 5.0]]


# ---- first-axis slices -----------------------------------------------------

@pytest.mark.parametrize("s, rows", [
    (slice(1, 3), [1, 2]),
    (slice(None, None, 2), [0, 2]),
    (slice(None, None, -1), [3, 2, 1, 0]),
    (slice(3, 0, -1), [3, 2, 1]),
    (slice(5, 10), []),
    (slice(-1, None), [3]),
    (slice(None, None, 2 ** 63 - 1), [0]),
    (slice(None, None, -2 ** 63), [3]),
    (slice(-2 ** 63, 2 ** 63 - 1, 3), [0, 3]),
    (slice(Index(1), Index(4), Index(2)), [1, 3]),
])
def test_getitem_slice(s, rows):
    r = a42().__getitem_slice__(s)
    assert r.shape == (len(rows), 2)
    assert r.tolist() == [[2.0 * i, 2.0 * i + 1] for i in rows]


def test_getitem_slice_complex_and_transposed():
    z = tn.array([[1j, 2.0], [3.0, 4j], [5j, 6j]])
    assert z.__getitem_slice__(slice(1, None)).tolist() == [[3 + 0j, 4j], [5j, 6j]]
    t = a23().T
    assert t.__getitem_slice__(slice(None, None, -2)).tolist() == [[2.0, 5.0], [0.0, 3.0]]


@pytest.mark.parametrize("s, value, expected_rows", [
    (slice(None, None, 2), 9, {0: [9, 9], 2: [9, 9]}),
    (slice(0, 4), [1, 2], {0: [1, 2], 1: [1, 2], 2: [1, 2], 3: [1, 2]}),
    (slice(0, 2), [[1, 2], [3, 4]], {0: [1, 2], 1: [3, 4]}),
    (slice(None, None, -2), [10, 20], {3: [10, 20], 1: [10, 20]}),
    (slice(None, None, -2), [[10], [20]], {3: [10, 10], 1: [20, 20]}),
    (slice(5, 9), [[1, 2]], {}),  # an empty selection writes nothing
])
def test_setitem_slice(s, value, expected_rows):
    a = a42()
    a.__setitem_slice__(s, value)
    expected = a42().tolist()
    for r, v in expected_rows.items():
        expected[r] = [float(x) for x in v]
    assert a.tolist() == expected


def test_setitem_slice_complex():
    a = a42()
    a.__setitem_slice__(slice(0, 1), 1j)
    assert a.tolist()[0] == [1j, 1j] and a.imag.tolist()[1:] == [[0.0, 0.0]] * 3
    z = tn.array([[1j, 2j], [3j, 4j]])
    z.__setitem_slice__(slice(1, 2), 5.0)
    assert z.tolist() == [[1j, 2j], [5 + 0j, 5 + 0j]]
    t = tn.array([[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]]).T  # column-major target
    t.__setitem_slice__(slice(None, None, -1), [[7, 8, 9], [1j, 2j, 3j]])
    assert t.tolist() == [[1j, 2j, 3j], [7 + 0j, 8 + 0j, 9 + 0j]]


@pytest.mark.parametrize("value", [[1, 2, 3], [[[1, 2]]], [[1, 2]] * 3])
def test_setitem_slice_broadcast_errors_change_nothing(value):
    a = a42()
    e = raised(lambda: a.__setitem_slice__(slice(0, 2), value))
    assert type(e) is ValueError and str(e) == "Cannot broadcast value to slice shape"
    assert state(a) == state(a42())
    e = raised(lambda: a.__setitem_slice__(slice(0, 2), [1j, 2j, 3j]))
    assert str(e) == "Cannot broadcast value to slice shape" and a.dtype == "float64"


def test_slice_method_errors():
    a = a42()
    e = raised(lambda: a.__getitem_slice__(slice(None, None, 0)))
    assert type(e) is ValueError and str(e) == "slice step cannot be zero"
    e = raised(lambda: a.__getitem_slice__(1))
    assert type(e) is TypeError and str(e) == "'int' object is not an instance of 'slice'"
    assert notes(e) == ["while processing 'py_slice'"]
    e = raised(lambda: a.__setitem_slice__((1, 2), 0.0))
    assert type(e) is TypeError and notes(e) == ["while processing 'py_slice'"]
    e = raised(lambda: a.__getitem_slice__(slice(1.5, None)))
    assert type(e) is TypeError
    e = raised(lambda: a.__setitem_slice__(slice(0, 1), a))
    assert type(e) is TypeError and str(e) == "Unsupported data type"
    assert state(a) == state(a42())
    e = raised(lambda: tn.array(1.0).__getitem_slice__(slice(None)))
    assert type(e) is IndexError and str(e) == "Index out of bounds"
    e = raised(lambda: tn.array(1.0).__setitem_slice__(slice(None), 2.0))
    assert type(e) is IndexError and str(e) == "Index out of bounds"
    box = while_exclusively_borrowed(a, lambda: a.__getitem_slice__(slice(None)))
    assert str(box["exc"]) == "Already mutably borrowed"
    box = while_exclusively_borrowed(a, lambda: a.__setitem_slice__(slice(None), 0.0))
    assert str(box["exc"]) == "Already borrowed"


def test_setitem_slice_bound_hook_cannot_change_target():
    a = a42()
    seen = {}

    def hook():
        seen["exc"] = raised(lambda: a.__setitem__(0, 5.0))

    a.__setitem_slice__(slice(Index(3, hook), None), -1.0)
    assert str(seen["exc"]) == "Already borrowed"
    assert a.tolist() == [[0.0, 1.0], [2.0, 3.0], [4.0, 5.0], [-1.0, -1.0]]


def test_value_conversion_kinds():
    """Every kind of assigned value, through the slice method (which shows
    the converted shape by broadcasting it)."""
    class Listed:
        def tolist(self):
            return [1.5, 2.5]

    class Floaty:
        def __float__(self):
            return 4.25

    cases = [
        (Floaty(), [[4.25, 4.25]]),
        (Index(3), [[3.0, 3.0]]),
        (Listed(), [[1.5, 2.5]]),
        ((1, 2j), [[1 + 0j, 2j]]),
        (tn.array([[8.0, 9.0]]), [[8.0, 9.0]]),
    ]
    for value, row in cases:
        a = a42()
        a.__setitem_slice__(slice(0, 1), value)
        assert a.tolist()[:1] == row
    e = raised(lambda: a42().__setitem_slice__(slice(0, 1), [1, [2]]))
    assert type(e) is ValueError and str(e) == "All sub-arrays must have the same shape"
    e = raised(lambda: a42().__setitem_slice__(slice(0, 1), {1: 2}))
    assert type(e) is TypeError and str(e) == "Unsupported data type"
