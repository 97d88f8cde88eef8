"""Tuple keys: the key model, the gather of getitem_multi and the writes of
setitem_multi, including keys and values whose conversion runs Python code
that changes the target."""
import pytest

import tessary_native as tn
from helpers import notes, raised, run_python, while_exclusively_borrowed

NAN = float("nan")


def a23():
    return tn.array([[0.0, 1.0, 2.0], [3.0, 4.0, 5.0]])


def b234():
    return tn.array([[[12.0 * i + 4 * j + k for k in range(4)] for j in range(3)] for i in range(2)])


def get(a, key):
    return tn.getitem_multi(a, key, a.shape)


def state(a):
    return (a.shape, a.dtype, a.tolist())


class Wrapper:
    """The Python package's array class keeps the core array in `_array`."""

    def __init__(self, arr):
        self._array = arr


class Index:
    def __init__(self, value, hook=None):
        self.value, self.hook = value, hook

    def __index__(self):
        if self.hook:
            self.hook()
        return self.value


ROWS = [[0.0, 1.0, 2.0], [3.0, 4.0, 5.0]]

GATHERS = [
    # (id, key, expected shape, expected values) on a23 unless the key says b234
    ("ints", (1, 2), (), 5.0),
    ("negative ints", (-1, -1), (), 5.0),
    ("bool int", (True, False), (), 3.0),
    ("index protocol", (Index(1), Index(-3)), (), 3.0),
    ("one int", (1,), (3,), ROWS[1]),
    ("empty key", (), (2, 3), ROWS),
    ("reversed", (slice(None, None, -1),), (2, 3), ROWS[::-1]),
    ("column", (slice(None), 1), (2,), [1.0, 4.0]),
    ("two slices", (slice(0, 2), slice(None, None, 2)), (2, 2), [[0.0, 2.0], [3.0, 5.0]]),
    ("negative step", (slice(None), slice(5, None, -2)), (2, 2), [[2.0, 0.0], [5.0, 3.0]]),
    ("clamped slice", (slice(-10, 10, 2),), (1, 3), [ROWS[0]]),
    ("huge step", (slice(None), slice(None, None, -2 ** 63)), (2, 1), [[2.0], [5.0]]),
    ("empty slice", (slice(2, 1),), (0, 3), []),
    ("int list", ([1, 0],), (2, 3), [ROWS[1], ROWS[0]]),
    ("negative in list", ([1, -1],), (2, 3), [ROWS[1], ROWS[1]]),
    ("float in list", ([1, 0.7],), (2, 3), [ROWS[1], ROWS[0]]),
    ("bool list", ([False, True],), (1, 3), [ROWS[1]]),
    ("empty list", ([],), (0, 3), []),
    ("two lists", ([0, 1], [2, 0]), (2,), [2.0, 3.0]),
    ("broadcast lists", ([[0], [1]], [0, 2]), (2, 2), [[0.0, 2.0], [3.0, 5.0]]),
    ("nested list", ([[0, 1], [1, 0]],), (2, 2, 3), [[ROWS[0], ROWS[1]], [ROWS[1], ROWS[0]]]),
    ("list and int", ([1, 0], 2), (2,), [5.0, 2.0]),
    ("index array", (tn.array([1.0, 0.0]),), (2, 3), [ROWS[1], ROWS[0]]),
    ("0-d index array", (tn.array(-1.5),), (1, 3), [ROWS[1]]),
    ("NaN index", (tn.array([NAN]),), (1, 3), [ROWS[0]]),
    ("0/1 array in a longer key", (tn.array([0.0, 1.0]), 0), (2,), [0.0, 3.0]),
    ("wrapped index array", (Wrapper(tn.array([1.0])), slice(1, None)), (1, 2), [[4.0, 5.0]]),
    ("whole mask", (tn.array([[1.0, 0.0, 1.0], [0.0, 1.0, -0.0]]),), (3,), [0.0, 2.0, 4.0]),
    ("wrapped whole mask", (Wrapper(tn.array([[0.0, 0.0, 0.0], [1.0, 1.0, 0.0]])),), (2,), [3.0, 4.0]),
    ("empty whole mask", (tn.zeros((2, 3)),), (0,), []),
    ("mask-shaped but NaN", (tn.array([[1.0, 0.0, 1.0], [0.0, NAN, 0.0]]),), (2, 3, 3), None),
]


@pytest.mark.parametrize("key, shape, expected", [g[1:] for g in GATHERS], ids=[g[0] for g in GATHERS])
def test_gather_keys(key, shape, expected):
    r = get(a23(), key)
    assert type(r) is tn.ndarray and r.shape == shape
    if expected is not None:
        assert r.tolist() == expected


def test_gather_mask_shaped_array_with_other_values_is_an_index_array():
    r = get(a23(), (tn.array([[1.0, 0.0, 1.0], [0.0, NAN, 0.0]]),))
    assert r.tolist()[0] == [ROWS[1], ROWS[0], ROWS[1]]
    e = raised(lambda: get(a23(), (tn.array([[1.0, 0.0, 2.0], [0.0, 1.0, 0.0]]),)))
    assert type(e) is IndexError and str(e) == "Index out of bounds"  # 2 is an axis-0 position


@pytest.mark.parametrize("key, shape, expected", [
    # scattered advanced items: the block comes first
    ((1, slice(None), [0, 2]), (2, 3), [[12.0, 16.0, 20.0], [14.0, 18.0, 22.0]]),
    (([0, 1], slice(None), 0), (2, 3), [[0.0, 4.0, 8.0], [12.0, 16.0, 20.0]]),
    # consecutive ones keep their place
    ((slice(None), 1, [0, 2]), (2, 2), [[4.0, 6.0], [16.0, 18.0]]),
    ((slice(None), [[0], [2]], [1, 3]), (2, 2, 2), [[[1.0, 3.0], [9.0, 11.0]], [[13.0, 15.0], [21.0, 23.0]]]),
    ((slice(None, None, -1), 2, slice(None, None, 3)), (2, 2), [[20.0, 23.0], [8.0, 11.0]]),
])
def test_gather_places_the_advanced_block(key, shape, expected):
    r = get(b234(), key)
    assert r.shape == shape and r.tolist() == expected


def test_gather_reads_logically_through_any_layout():
    t = a23().T  # shape (3, 2), column-major
    assert get(t, ([0, 2], 1)).tolist() == [3.0, 5.0]
    assert get(t, (slice(None, None, 2),)).tolist() == [[0.0, 3.0], [2.0, 5.0]]
    assert get(t, (2, 1)).tolist() == 5.0
    assert get(t, (tn.array([[1.0, 0.0], [0.0, 1.0], [1.0, 1.0]]),)).tolist() == [0.0, 4.0, 2.0, 5.0]


def test_gather_complex():
    z = tn.array([[1 + 1j, 2 - 2j], [3 + 3j, 4 - 4j]])
    assert get(z, ([1, 0], 1)).tolist() == [4 - 4j, 2 - 2j]
    assert get(z, (slice(None), 0)).tolist() == [1 + 1j, 3 + 3j]
    assert get(z, (tn.array([[0.0, 1.0], [1.0, 0.0]]),)).tolist() == [2 - 2j, 3 + 3j]


def test_gather_result_is_a_copy():
    a = a23()
    r = get(a, (slice(None),))
    r.fill(7.0)
    assert a.tolist() == ROWS


def test_parallel_position_check_refuses(thresholds):
    thresholds(medium=1)
    idx = tn.array([0.0] * 500 + [7.0] + [1.0] * 500)
    e = raised(lambda: get(tn.arange(0, 7, 1), (idx,)))
    assert type(e) is IndexError and str(e) == "Index out of bounds"
    assert get(tn.arange(0, 8, 1), (idx,)).tolist()[500] == 7.0


def test_parallel_gather_matches_serial(thresholds):
    n = 1000
    src = tn.arange(0, n * 7, 1)
    idx = tn.array([(i * 37) % (n * 7) for i in range(5000)])
    serial = get(src, (idx,)).tolist()
    b = b234()
    serial_b = get(b, ([[1], [0]], slice(None), [3, 0, 2])).tolist()
    thresholds(medium=1)
    assert get(src, (idx,)).tolist() == serial == [float((i * 37) % (n * 7)) for i in range(5000)]
    assert get(b, ([[1], [0]], slice(None), [3, 0, 2])).tolist() == serial_b


@pytest.mark.parametrize("key, exc, text", [
    ((0, 3), IndexError, "Index out of bounds"),
    ((2, 0), IndexError, "Index out of bounds"),
    ((-3,), IndexError, "Index out of bounds"),
    (([5],), IndexError, "Index out of bounds"),
    (([0], [-4]), IndexError, "Index out of bounds"),
    ((0, 0, 0), IndexError, "Index out of bounds"),  # more items than axes
    (([0, 1], [0, 1, 2]), ValueError, "shape mismatch in advanced index"),
    (([0, 1], [0, 1, 9]), ValueError, "shape mismatch in advanced index"),  # shapes are checked first
    ((slice(0, 5, 0),), ValueError, "slice step cannot be zero"),
    ((None,), TypeError, "Unsupported index type: NoneType"),
    ((Ellipsis,), TypeError, "Unsupported index type: ellipsis"),
    ((1.5,), TypeError, "Unsupported index type: float"),
    (((0, 1),), TypeError, "Unsupported index type: tuple"),
    ((2 ** 64,), TypeError, "Unsupported index type: int"),
    ((Wrapper([1, 0]),), TypeError, "Unsupported index type: Wrapper"),
    (([1, "a"],), TypeError, "Unsupported data type"),
    (([[0, 1], [2]],), ValueError, "All sub-arrays must have the same shape"),
    ([0], TypeError, "'list' object is not an instance of 'tuple'"),
    (0, TypeError, "'int' object is not an instance of 'tuple'"),
])
def test_gather_errors(key, exc, text):
    e = raised(lambda: get(a23(), key))
    assert type(e) is exc and str(e) == text


@pytest.mark.parametrize("s, exc", [(slice(1.5, None), TypeError), (slice(None, 2 ** 64), OverflowError),
                                    (slice(None, None, "x"), TypeError)])
def test_gather_slice_bound_errors_are_the_interpreters(s, exc):
    assert type(raised(lambda: get(a23(), (s,)))) is exc


def test_getitem_multi_argument_errors():
    e = raised(lambda: tn.getitem_multi([1.0], (0,), (1,)))
    assert type(e) is TypeError and notes(e) == ["while processing 'a'"]
    e = raised(lambda: tn.getitem_multi(a23(), (0,), "23"))
    assert type(e) is TypeError and notes(e) == ["while processing 'shape'"]
    e = raised(lambda: tn.getitem_multi(a23(), (0,), (-2, 3)))
    assert type(e) is OverflowError and notes(e) == ["while processing 'shape'"]
    # the shape must be the array's own
    for shape in [(3, 2), (2, 3, 1), (6,), (2 ** 63, 3)]:
        e = raised(lambda: tn.getitem_multi(a23(), (0,), shape))
        assert type(e) is ValueError and str(e) == "ShapeError/IncompatibleShape: incompatible shapes"
    a = a23()
    box = while_exclusively_borrowed(a, lambda: get(a, (0,)))
    assert type(box["exc"]) is RuntimeError and str(box["exc"]) == "Already mutably borrowed"


def test_gather_key_hook_cannot_change_the_array():
    a = a23()
    seen = {}

    def hook():
        seen["set"] = raised(lambda: tn.setitem_multi(a, (0,), (2, 3), 9.0))
        seen["item"] = raised(lambda: a.__setitem__(1, 9.0))

    assert get(a, (Index(1, hook), [2, 0])).tolist() == [5.0, 3.0]
    assert str(seen["set"]) == str(seen["item"]) == "Already borrowed"
    assert a.tolist() == ROWS


# ---- setitem_multi -----------------------------------------------------------

def put_multi(a, key, value):
    tn.setitem_multi(a, key, a.shape, value)
    return a.tolist()


@pytest.mark.parametrize("key, value, expected", [
    ((0, slice(None)), 9, [[9.0, 9.0, 9.0], ROWS[1]]),
    ((0, slice(None)), [7, 8, 9], [[7.0, 8.0, 9.0], ROWS[1]]),
    ((0, slice(None)), [[7, 8, 9]], [[7.0, 8.0, 9.0], ROWS[1]]),
    ((slice(None), 1), [10, 20], [[0.0, 10.0, 2.0], [3.0, 20.0, 5.0]]),
    (([0, 0], [1, 1]), [5, 6], [[0.0, 6.0, 2.0], ROWS[1]]),  # the last write stays
    ((1, 2), -1.0, [ROWS[0], [3.0, 4.0, -1.0]]),
    ((), [[6, 5, 4], [3, 2, 1]], [[6.0, 5.0, 4.0], [3.0, 2.0, 1.0]]),
    ((slice(None, None, -1), slice(None, None, -2)), [1, 2, 3, 4], [[4.0, 1.0, 3.0], [2.0, 4.0, 1.0]]),
    ((slice(None), [2, 0]), tn.array([[1.0, 2.0], [3.0, 4.0]]).T, [[3.0, 1.0, 1.0], [4.0, 4.0, 2.0]]),
    (([[0], [1]], [0, 2]), (1, 2, 3, 4), [[1.0, 1.0, 2.0], [3.0, 4.0, 4.0]]),
    (([],), [], ROWS),
    (([False, True],), [7, 8, 9], [ROWS[0], [7.0, 8.0, 9.0]]),
    ((tn.array([1.0, 1.0]), tn.array([2.0, 0.0])), [-1, -2], [ROWS[0], [-2.0, 4.0, -1.0]]),
    ((tn.array([[1.0, 0.0, 1.0], [0.0, 1.0, 0.0]]),), 0, [[0.0, 1.0, 0.0], [3.0, 0.0, 5.0]]),
    ((tn.array([[1.0, 0.0, 1.0], [0.0, 1.0, 0.0]]),), [7, 8, 9], [[7.0, 1.0, 8.0], [3.0, 9.0, 5.0]]),
    ((Wrapper(tn.array([[0.0, 0.0, 0.0], [0.0, 0.0, 1.0]])),), [-5], [ROWS[0], [3.0, 4.0, -5.0]]),
])
def test_setitem_multi(key, value, expected):
    assert put_multi(a23(), key, value) == expected


def test_setitem_multi_writes_through_any_layout():
    t = a23().T  # (3, 2), column-major
    tn.setitem_multi(t, (0, slice(None)), (3, 2), [7, 8])
    tn.setitem_multi(t, ([1, 2], 1), (3, 2), [10, 11])
    tn.setitem_multi(t, (tn.array([[0.0, 0.0], [1.0, 0.0], [0.0, 0.0]]),), (3, 2), -1)
    assert t.tolist() == [[7.0, 8.0], [-1.0, 10.0], [2.0, 11.0]]


def test_setitem_multi_complex():
    a = a23()
    tn.setitem_multi(a, (slice(None), 0), (2, 3), 1 + 2j)
    assert a.tolist() == [[1 + 2j, 1 + 0j, 2 + 0j], [1 + 2j, 4 + 0j, 5 + 0j]]
    tn.setitem_multi(a, ([1],), (2, 3), 8.0)
    assert a.imag.tolist() == [[2.0, 0.0, 0.0], [0.0, 0.0, 0.0]]
    b = a23()
    tn.setitem_multi(b, ([],), (2, 3), 1j)
    assert b.dtype == "complex128" and b.imag.tolist() == [[0.0] * 3] * 2 and b.real.tolist() == ROWS
    c = a23()
    tn.setitem_multi(c, (1,), (2, 3), [1j, 2, 3j])
    assert c.tolist()[1] == [1j, 2 + 0j, 3j]


def test_setitem_multi_value_may_be_the_target():
    a = a23()
    tn.setitem_multi(a, (slice(None), slice(None)), (2, 3), a)
    assert a.tolist() == ROWS
    tn.setitem_multi(a, (slice(None, None, -1),), (2, 3), a)  # read fully before the first write
    assert a.tolist() == ROWS[::-1]


@pytest.mark.parametrize("key, value, exc, text", [
    ((slice(None),), [1, 2], ValueError, "could not broadcast input array of size 2 into selection of size 6"),
    (([],), [1, 2], ValueError, "could not broadcast input array of size 2 into selection of size 0"),
    (([0, 1], [0, 1, 2]), 1.0, ValueError, "shape mismatch in advanced index"),
    (([2],), 1.0, IndexError, "Index out of bounds"),
    (([2],), [1.0, 2.0], ValueError, "could not broadcast input array of size 2 into selection of size 3"),
    (([0, 1], 3), [1j, 2j], IndexError, "Index out of bounds"),
    ((0, 0, 0), 1.0, IndexError, "Index out of bounds"),
    ((None,), 1.0, TypeError, "Unsupported index type: NoneType"),
    ((0,), "text", TypeError, "Unsupported data type"),
    ((0,), [[1], [2, 3]], ValueError, "All sub-arrays must have the same shape"),
    ([0], 1.0, TypeError, "'list' object is not an instance of 'tuple'"),
])
def test_setitem_multi_errors_change_nothing(key, value, exc, text):
    for a in (a23(), tn.array([[1j, 2.0, 3.0], [4.0, 5.0, 6j]])):
        before = state(a)
        e = raised(lambda: tn.setitem_multi(a, key, (2, 3), value))
        assert type(e) is exc and str(e) == text
        assert state(a) == before


def test_setitem_multi_argument_errors():
    a = a23()
    for shape in [(3, 2), (6,), (2 ** 63, 3), (2 ** 40, 2 ** 40)]:
        e = raised(lambda: tn.setitem_multi(a, (0,), shape, 1.0))
        assert type(e) is ValueError and str(e) == "ShapeError/IncompatibleShape: incompatible shapes"
    e = raised(lambda: tn.setitem_multi(a, (0,), "23", 1.0))
    assert notes(e) == ["while processing 'shape'"]
    e = raised(lambda: tn.setitem_multi(None, (0,), (2, 3), 1.0))
    assert type(e) is TypeError and notes(e) == ["while processing 'a'"]
    assert a.tolist() == ROWS


def test_setitem_multi_refuses_a_borrowed_target_and_writes_nothing():
    a = a23()
    seen = {}

    def hook():
        seen["exc"] = raised(lambda: tn.setitem_multi(a, (0, 0), (2, 3), 99.0))

    get(a, (Index(0, hook),))
    assert type(seen["exc"]) is RuntimeError and str(seen["exc"]) == "Already borrowed"
    assert a.tolist() == ROWS


# ---- Python code that changes the target in the middle of an assignment ----

def test_key_hook_that_makes_the_target_complex():
    a = a23()

    def hook():
        a[1] = [1j, 1j, 1j]  # the target is not borrowed while the key converts

    tn.setitem_multi(a, (Index(1, hook), [0, 2]), (2, 3), 7.0)
    assert a.tolist() == [ROWS[0], [7 + 0j, 1j, 7 + 0j]]


def test_value_hook_that_refills_the_target():
    a = a23()

    class Sneaky:
        def __float__(self):
            a.__setitem_slice__(slice(None), [9.0, 9.0, 9.0])
            return 1.0

    tn.setitem_multi(a, (slice(None), 1), (2, 3), [Sneaky(), 2.0])
    assert a.tolist() == [[9.0, 1.0, 9.0], [9.0, 2.0, 9.0]]


def test_value_tolist_that_reads_and_changes_the_target():
    a = a23()

    class Listed:
        def tolist(self):
            a[0] = [-1.0, -2.0, -3.0]
            return a.tolist()[0]

    tn.setitem_multi(a, (1,), (2, 3), Listed())
    assert a.tolist() == [[-1.0, -2.0, -3.0], [-1.0, -2.0, -3.0]]


def test_hook_that_makes_the_target_complex_before_a_failing_write():
    a = a23()

    def hook():
        a[0] = [1j, 2j, 3j]

    e = raised(lambda: tn.setitem_multi(a, ([Index(0, hook), 5],), (2, 3), 0.0))
    assert type(e) is IndexError
    # only the hook's own write happened
    assert a.tolist() == [[1j, 2j, 3j], [3 + 0j, 4 + 0j, 5 + 0j]]


@pytest.mark.parametrize("complex_target", [False, True], ids=["real", "complex"])
@pytest.mark.parametrize("new_shape", [(1, 3), (3, 3), (6,), (0,), (2, 0)])
def test_hooks_that_resize_the_target(new_shape, complex_target):
    """A hook resizes the target between the checks of the key and the
    writes: the assignment refuses and writes nothing of its own."""
    for where in ("key", "value"):
        a = a23()
        if complex_target:
            a = a + tn.array([[1j] * 3] * 2)
        after_hook = {}

        def hook():
            a.resize(new_shape)
            after_hook["state"] = state(a)

        class Value:
            def __float__(self):
                hook()
                return 1.0

        key = (Index(1, hook if where == "key" else None), slice(None))
        value = [7.0, 8.0, 9.0] if where == "key" else [Value(), 8.0, 9.0]
        e = raised(lambda: tn.setitem_multi(a, key, (2, 3), value))
        assert type(e) is ValueError and str(e) == "ShapeError/IncompatibleShape: incompatible shapes"
        assert a.shape == new_shape and state(a) == after_hook["state"]
    # the gather and the slots hold their borrow while hooks run
    a = a23()
    seen = {}

    def refused():
        seen["exc"] = raised(lambda: a.resize(new_shape))

    get(a, (Index(0, refused),))
    assert str(seen["exc"]) == "Already borrowed" and a.shape == (2, 3)
    a[Index(0, refused)] = 1.0
    assert str(seen["exc"]) == "Already borrowed" and a.shape == (2, 3)


def test_empty_selections_of_huge_axes_cost_nothing():
    """An axis of 2^31 or 2^62 elements beside an empty one: the selection is
    empty and is answered without a position list per element of the huge
    axis; a selection that could not exist is a MemoryError."""
    out = run_python("""
import tessary_native as tn
a = tn.zeros((2 ** 31, 2 ** 31, 0))
print(tn.getitem_multi(a, ([0, 0],), a.shape).shape)
for shape in [(2 ** 62, 0), (0, 2 ** 62)]:
    a = tn.zeros(shape)
    tn.setitem_multi(a, (slice(None),), shape, 1.0)
    tn.setitem_multi(a, (slice(None, None, -1), slice(None)), shape, [])
try:
    tn.getitem_multi(tn.zeros((2 ** 62, 0)), (slice(None), [0, 0]), (2 ** 62, 0))
except MemoryError:
    print("MemoryError")
""", timeout=60)
    assert out.split("\n") == ["(2, 2147483648, 0)", "MemoryError"]


# ---- basic keys against Python's own list indexing ---------------------------

from hypothesis import given, settings, strategies as st  # noqa: E402

BOUND = st.one_of(st.none(), st.integers(-6, 6), st.sampled_from([-2 ** 63, 2 ** 63 - 1]))
STEP = st.one_of(st.none(), st.integers(-4, 4).filter(bool), st.sampled_from([-2 ** 63, 2 ** 63 - 1]))


def list_index(nested, key):
    """The same key applied by Python's list indexing."""
    if not key:
        return nested
    head, rest = key[0], key[1:]
    if isinstance(head, int):
        return list_index(nested[head], rest)
    return [list_index(x, rest) for x in nested[head]]


@st.composite
def basic_cases(draw):
    shape = draw(st.lists(st.integers(0, 4), min_size=1, max_size=3))
    key = []
    for n in shape[:draw(st.integers(0, len(shape)))]:
        if n and draw(st.booleans()):
            key.append(draw(st.integers(-n, n - 1)))
        else:
            key.append(slice(draw(BOUND), draw(BOUND), draw(STEP)))
    return shape, tuple(key)


def nested_values(shape, start=0):
    if not shape:
        return float(start)
    inner = 1
    for n in shape[1:]:
        inner *= n
    return [nested_values(shape[1:], start + i * inner) for i in range(shape[0])]


@settings(max_examples=300, deadline=None)
@given(basic_cases(), st.booleans())
def test_basic_keys_match_list_indexing(case, transposed):
    shape, key = case
    data = nested_values(shape)
    if transposed and len(shape) == 2 and all(shape):
        # the same logical values stored column-major
        stored = nested_values(shape[::-1])
        a = tn.array(stored).T
        data = [[stored[j][i] for j in range(shape[1])] for i in range(shape[0])]
    else:
        a = tn.array(data) if all(shape) else tn.zeros(tuple(shape))
    expected = list_index(data, key)
    assert get(a, key).tolist() == expected
    # the slice method agrees for a lone slice
    if len(key) == 1 and isinstance(key[0], slice):
        assert a.__getitem_slice__(key[0]).tolist() == expected
