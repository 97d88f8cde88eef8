"""The ndarray object: values back to Python, fill/astype/copy, iteration,
buffer export, properties and flags, borrow conflicts, the type objects and
the module's layout."""
import contextlib
import ctypes
import importlib.util
import inspect
import itertools
import math
import sys
import weakref

import pytest

import tessary_native as tn
from helpers import flat, raised, run_python, while_exclusively_borrowed

NAN = float("nan")
INF = float("inf")
BUF_SIMPLE, BUF_WRITABLE, BUF_FORMAT, BUF_ND, BUF_STRIDES = 0x0, 0x1, 0x4, 0x8, 0x18
BUF_C_CONTIGUOUS, BUF_F_CONTIGUOUS, BUF_ANY_CONTIGUOUS = 0x38, 0x58, 0x98
BUF_FULL_RO = 0x11C


def reprs(values):
    """Element texts, so that NaN and -0.0 compare exactly."""
    if isinstance(values, list):
        return [reprs(v) for v in values]
    return repr(values)


def lookup(nested, index):
    for i in index:
        nested = nested[i]
    return nested


def c_2x3():
    return tn.array([[1, 2, 3], [4, 5, 6]])


def c_2x3x4():
    return tn.array([[[100 * i + 10 * j + k for k in range(4)] for j in range(3)] for i in range(2)])


# ---- tolist and item -------------------------------------------------------------------------

ROUND_TRIPS = [
    ("0-d", 2.5),
    ("1-d", [1.0, -2.0, NAN]),
    ("2-d", [[1.0, 2.0], [3.0, 4.0]]),
    ("3-d", [[[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]], [[7.0, 8.0, 9.0], [10.0, 11.0, -0.0]]]),
    ("0-d complex", 1 - 2j),
    ("1-d complex", [1 + 0j, 2j]),
    ("2-d complex", [[1 + 1j, 2 + 0j], [3 + 0j, 4 - 1j]]),
    ("3-d complex", [[[1j, 2.0 + 0j]], [[3.0 + 0j, -4j]]]),
]


@pytest.mark.parametrize("data", [r[1] for r in ROUND_TRIPS], ids=[r[0] for r in ROUND_TRIPS])
def test_tolist_and_item_round_trip(data):
    a = tn.array(data)
    listed = a.tolist()
    assert reprs(listed) == reprs(data)
    element_type = complex if a.is_complex else float
    if a.ndim == 0:
        assert type(listed) is element_type
        assert reprs(a.item()) == reprs(data)
        return
    for index in itertools.product(*(range(n) for n in a.shape)):
        expected = lookup(data, index)
        assert type(lookup(listed, index)) is element_type
        got = a.item(*index)
        assert type(got) is element_type
        assert reprs(got) == reprs(expected)
        assert reprs(a.item(*(i - n for i, n in zip(index, a.shape)))) == reprs(expected)


@pytest.mark.parametrize(
    "make,expected",
    [
        (lambda: tn.array([1, 2]), [1.0, 2.0]),
        (lambda: tn.array([True, False]), [1.0, 0.0]),
        (lambda: tn.array([]), []),
        (lambda: tn.array([[], []]), [[], []]),
        (lambda: tn.array([[], [], []]).T, []),  # shape (0, 3)
        (lambda: c_2x3().T, [[1.0, 4.0], [2.0, 5.0], [3.0, 6.0]]),
        (lambda: tn.array([1, 2j]), [1 + 0j, 2j]),
    ],
    ids=["ints become floats", "bools become floats", "(0,)", "(2, 0)", "(0, 3)", "column-major", "complex"],
)
def test_tolist_forms(make, expected):
    a = make()
    listed = a.tolist()
    assert listed == expected
    assert {type(x) for x in flat(listed)} <= {complex if a.is_complex else float}


ITEM_CASES = [
    ((1,), 3.0),  # position (1, 0), not the second element in flat order
    ((1, 1), 4.0),
    ((-1, -1), 4.0),
    ((0, 1, 99), 2.0),  # arguments beyond the rank are ignored
    ((0, 1, "not converted"), 2.0),
    ((True,), 3.0),
    ((False, True), 2.0),
    ((type("Pos", (), {"__index__": lambda self: 1})(),), 3.0),
]


@pytest.mark.parametrize("args,expected", ITEM_CASES, ids=[repr(c[0]) for c in ITEM_CASES])
def test_item_positions_address_axes_from_the_first(args, expected):
    assert tn.array([[1, 2], [3, 4]]).item(*args) == expected


ITEM_ERRORS = [
    ("no args, two elements", lambda: tn.array([1, 2]).item(), ValueError,
     "item requires exactly one element array when no indices given"),
    ("no args, empty", lambda: tn.array([]).item(), ValueError,
     "item requires exactly one element array when no indices given"),
    ("past the end", lambda: tn.array([[1, 2], [3, 4]]).item(2), IndexError, "Index out of bounds"),
    ("negative past the start", lambda: tn.array([[1, 2], [3, 4]]).item(0, -3), IndexError, "Index out of bounds"),
    ("empty axis", lambda: tn.array([[], []]).item(1), IndexError, "Index out of bounds"),
    ("empty axis addressed", lambda: tn.array([[], []]).item(0, 0), IndexError, "Index out of bounds"),
    ("1-d past the end", lambda: tn.array([1.0]).item(1), IndexError, "Index out of bounds"),
]


@pytest.mark.parametrize("call,exc_type,text", [e[1:] for e in ITEM_ERRORS], ids=[e[0] for e in ITEM_ERRORS])
def test_item_errors(call, exc_type, text):
    exc = raised(call)
    assert type(exc) is exc_type
    assert str(exc) == text


@pytest.mark.parametrize("arg,exc_type", [(1.0, TypeError), ("1", TypeError), (2**64, OverflowError)],
                         ids=["float", "str", "beyond 64 bits"])
def test_item_argument_conversion_is_the_interpreters_without_note(arg, exc_type):
    exc = raised(lambda: tn.array([1.0, 2.0]).item(arg))
    assert type(exc) is exc_type
    assert getattr(exc, "__notes__", None) is None


@pytest.mark.parametrize("args", [(), (5,), ("x",), (1.5, None)], ids=["none", "int", "str", "several"])
def test_item_of_0d_array_converts_no_argument(args):
    assert tn.array(7.5).item(*args) == 7.5
    assert tn.array(1 + 2j).item(*args) == 1 + 2j


@pytest.mark.parametrize("data", [[[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]], [[1j, 2.0], [3.0, 4 - 4j]]],
                         ids=["real", "complex"])
def test_item_reads_column_major_storage_through_strides(data):
    a = tn.array(data)
    t = a.T
    for i, j in itertools.product(range(a.shape[0]), range(a.shape[1])):
        assert t.item(j, i) == a.item(i, j)


DEEP_TOLIST = r"""
import resource, threading
import tessary_native as tn

RANK = 5000
SHAPE = (2,) + (1,) * (RANK - 2) + (3,)


def rows(nested):
    # The innermost lists, checking every level's length on the way down.
    level = [nested]
    for n in SHAPE[:-1]:
        assert all(type(x) is list and len(x) == n for x in level)
        level = [y for x in level for y in x]
    return level


def work():
    real = tn.zeros(SHAPE) + tn.array([1.0, 2.0, 3.0])
    assert rows(real.tolist()) == [[1.0, 2.0, 3.0]] * 2
    assert rows((real + 1j).tolist()) == [[1 + 1j, 2 + 1j, 3 + 1j]] * 2
    # The conversions copy an array directly, whatever its rank: no deep
    # Python lists in between for their recursion guard to refuse.
    copied, kind = tn.build_array(real)
    assert kind == 0
    for a in (copied, tn.array(real), tn.array(real + 1j).real):
        assert a.shape == SHAPE and rows(a.tolist()) == [[1.0, 2.0, 3.0]] * 2
    # Memory stays linear in the rank: rank 16000 once peaked at 2 GB.
    deep = tn.zeros((1,) * 16000)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    listed = deep.tolist()
    grown_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
    assert grown_kib < 64 * 1024, grown_kib
    del listed


failures = []


def guarded():
    try:
        work()
    except BaseException as exc:
        failures.append(repr(exc))


threading.stack_size(256 * 1024)
t = threading.Thread(target=guarded)
t.start()
t.join()
print(failures or "ok")
"""


def test_tolist_of_thousands_of_axes_on_a_small_thread_stack():
    # In a child process: a stack overflow must fail this test, not the run.
    assert run_python(DEEP_TOLIST) == "ok"


NUMBER_SOURCES = [
    ("bytes that read as digits", lambda: tn.bytes_to_floats(b"12345678")),
    ("0-d", lambda: tn.array(2.5)),
    ("one element", lambda: tn.array([1.5])),
    ("one element, 2-d", lambda: tn.array([[1.0]])),
    ("empty", lambda: tn.array([])),
    ("complex 0-d", lambda: tn.array(1 + 2j)),
]


@pytest.mark.parametrize("make", [m[1] for m in NUMBER_SOURCES], ids=[m[0] for m in NUMBER_SOURCES])
@pytest.mark.parametrize("convert", [float, int, complex], ids=["float", "int", "complex"])
def test_arrays_do_not_convert_to_python_numbers(convert, make):
    exc = raised(lambda: convert(make()))
    assert type(exc) is TypeError
    assert str(exc) == "an ndarray cannot be converted to a Python number; use item()"


# ---- fill, astype and copy ---------------------------------------------------------------------

FILLS = [
    ("int", lambda: tn.array([1.0, 2.0]), 2, [2.0, 2.0]),
    ("True", lambda: tn.array([1.0, 2.0]), True, [1.0, 1.0]),
    ("__index__", lambda: tn.array([1.0]), type("I", (), {"__index__": lambda s: 3})(), [3.0]),
    ("0-d", lambda: tn.array(1.0), -0.0, -0.0),
    ("empty", lambda: tn.array([]), 1.0, []),
    ("column-major", lambda: c_2x3().T, 7.0, [[7.0, 7.0]] * 3),
    ("complex keeps imaginary parts", lambda: tn.array([1 + 2j, 3 + 4j]), 5.0, [5 + 2j, 5 + 4j]),
    ("nan", lambda: tn.array([[1.0], [2.0]]), NAN, [[NAN], [NAN]]),
]


@pytest.mark.parametrize("make,value,expected", [f[1:] for f in FILLS], ids=[f[0] for f in FILLS])
def test_fill(make, value, expected):
    a = make()
    shape = a.shape
    assert a.fill(value) is None
    assert reprs(a.tolist()) == reprs(expected)
    assert a.shape == shape


INTEGER_NAMES = ["i", "i8", "int", "i16", "i32", "i64", "int8", "intp", "int16", "int32", "int64", "INT64", "Int"]
COMPLEX_NAMES = ["c8", "c16", "cfloat", "complex", "cdouble", "complex64", "complex128", "COMPLEX128", "CFloat"]
OTHER_NAMES = ["float", "float64", "f8", "float32", "bool", "uint8", "int128", "c", "", "int64 ", " int",
               "\u0130", "\u0131nt", "\u212a", "int\u00e9"]
SOURCE = [1.7, -1.7, NAN, INF, -0.5, 0.1]


@pytest.mark.parametrize("name", INTEGER_NAMES)
def test_astype_integer_names_truncate_toward_zero(name):
    b = tn.array(SOURCE).astype(name)
    assert reprs(b.tolist()) == reprs([1.0, -1.0, NAN, INF, -0.0, 0.0])
    assert b.dtype == "float64"


@pytest.mark.parametrize("name", COMPLEX_NAMES)
def test_astype_complex_names_add_an_imaginary_part(name):
    b = tn.array(SOURCE).astype(name)
    assert b.dtype == "complex128"
    assert reprs(b.real.tolist()) == reprs(SOURCE)
    assert b.imag.tolist() == [0.0] * len(SOURCE)


@pytest.mark.parametrize("name", OTHER_NAMES, ids=[repr(n) for n in OTHER_NAMES])
def test_astype_other_names_copy_unchanged(name):
    b = tn.array(SOURCE).astype(name)
    assert b.dtype == "float64"
    assert reprs(b.tolist()) == reprs(SOURCE)  # float32 keeps 0.1 exactly, bool keeps 2.0 ...


@pytest.mark.parametrize(
    "name,expected_real,expected_imag",
    [("int", [1.0, -3.0], None), ("complex128", [1.5, -3.5], [2.0, -0.5]), ("float", [1.5, -3.5], None)],
)
def test_astype_of_complex_array(name, expected_real, expected_imag):
    b = tn.array([1.5 + 2j, -3.5 - 0.5j]).astype(name)
    assert b.real.tolist() == expected_real
    assert (b.imag.tolist() if b.is_complex else None) == expected_imag


def test_astype_integer_result_is_row_major_whatever_the_source_layout():
    b = c_2x3().T.astype("int")
    assert b.tolist() == [[1.0, 4.0], [2.0, 5.0], [3.0, 6.0]]
    assert memoryview(b).strides == (16, 8)


@pytest.mark.parametrize("method", [
    lambda a: a.copy(), lambda a: a.astype("float"), lambda a: a.astype("complex"), lambda a: a.astype("int"),
], ids=["copy", "astype other", "astype complex", "astype int"])
@pytest.mark.parametrize("data", [[[1.0, 2.0], [3.0, 4.0]], [1 + 1j, 2 - 2j], 3.0], ids=["real", "complex", "0-d"])
def test_copies_are_independent(method, data):
    a = tn.array(data)
    before = reprs(a.tolist())
    b = method(a)
    assert b is not a and type(b) is tn.ndarray
    b.fill(-9.0)
    assert reprs(a.tolist()) == before


def test_copy_keeps_complex_values_and_shape():
    a = tn.array([[1 + 2j, 3.0], [4.0, -5j]])
    b = a.copy()
    assert (b.shape, b.dtype, b.tolist()) == ((2, 2), "complex128", a.tolist())


# ---- iteration -----------------------------------------------------------------------------------

ITERATIONS = [
    ("2-d rows", [[1, 2, 3], [4, 5, 6]], [((3,), [1.0, 2.0, 3.0]), ((3,), [4.0, 5.0, 6.0])]),
    ("1-d elements", [1, 2, 3], [((), 1.0), ((), 2.0), ((), 3.0)]),
    ("0-d yields itself", 4.5, [((), 4.5)]),
    ("(0,) yields nothing", [], []),
    ("(3, 0) yields empty rows", [[], [], []], [((0,), [])] * 3),
    ("3-d", [[[1, 2]], [[3, 4]]], [((1, 2), [[1.0, 2.0]]), ((1, 2), [[3.0, 4.0]])]),
    ("complex elements", [1j, 2 + 3j], [((), 1j), ((), 2 + 3j)]),
    ("complex rows", [[1j, 2], [3, 4j]], [((2,), [1j, 2 + 0j]), ((2,), [3 + 0j, 4j])]),
    ("0-d complex", 1 + 1j, [((), 1 + 1j)]),
]


@pytest.mark.parametrize("data,expected", [i[1:] for i in ITERATIONS], ids=[i[0] for i in ITERATIONS])
def test_iteration_items(data, expected):
    a = tn.array(data)
    items = list(a)
    assert all(type(item) is tn.ndarray for item in items)
    assert [(item.shape, item.tolist()) for item in items] == expected
    assert all(item.is_complex == a.is_complex for item in items)


def test_iteration_of_column_major_array_follows_logical_order():
    a = c_2x3x4().T  # shape (4, 3, 2), column-major
    rows = [item.tolist() for item in a]
    assert rows == [[[a.item(i, j, k) for k in range(2)] for j in range(3)] for i in range(4)]


def test_iterator_is_a_snapshot():
    a = tn.array([[1.0, 2.0], [3.0, 4.0]])
    it = iter(a)
    first = next(it)
    a.fill(0.0)
    del a
    assert first.tolist() == [1.0, 2.0]
    assert next(it).tolist() == [3.0, 4.0]


def test_iterator_holds_no_reference_to_the_array():
    a = tn.array([1.0, 2.0])
    before = sys.getrefcount(a)
    it = iter(a)
    assert sys.getrefcount(a) == before
    del it


def test_iterating_a_huge_axis_without_elements_is_a_memory_error():
    # One item per row of 2^62 empty rows cannot be held: MemoryError, never
    # the panic exception of an internal failure.
    exc = raised(lambda: iter(tn.zeros((2 ** 62, 0))))
    assert type(exc) is MemoryError
    assert list(iter(tn.zeros((0, 2 ** 62)))) == []


def test_iterator_protocol():
    it = iter(tn.array([1.0]))
    assert type(it) is tn.ndarray_iter
    assert iter(it) is it
    assert next(it).tolist() == 1.0
    for _ in range(3):
        with pytest.raises(StopIteration):
            next(it)


def test_items_of_two_iterators_are_distinct_objects():
    a = tn.array([[1.0, 2.0]])
    x, y = next(iter(a)), next(iter(a))
    assert x is not y
    x.fill(5.0)
    assert y.tolist() == [1.0, 2.0]
    assert a.tolist() == [[1.0, 2.0]]


# ---- buffer export -----------------------------------------------------------------------------

class PyBuffer(ctypes.Structure):
    _fields_ = [
        ("buf", ctypes.c_void_p),
        ("obj", ctypes.c_void_p),
        ("len", ctypes.c_ssize_t),
        ("itemsize", ctypes.c_ssize_t),
        ("readonly", ctypes.c_int),
        ("ndim", ctypes.c_int),
        ("format", ctypes.c_char_p),
        ("shape", ctypes.POINTER(ctypes.c_ssize_t)),
        ("strides", ctypes.POINTER(ctypes.c_ssize_t)),
        ("suboffsets", ctypes.POINTER(ctypes.c_ssize_t)),
        ("internal", ctypes.c_void_p),
    ]


_get_buffer = ctypes.pythonapi.PyObject_GetBuffer
_get_buffer.argtypes = [ctypes.py_object, ctypes.POINTER(PyBuffer), ctypes.c_int]
_get_buffer.restype = ctypes.c_int
_release_buffer = ctypes.pythonapi.PyBuffer_Release
_release_buffer.argtypes = [ctypes.POINTER(PyBuffer)]
_release_buffer.restype = None


@contextlib.contextmanager
def buffer_request(obj, flags):
    """A buffer request with exactly these flags, as a C consumer makes it."""
    view = PyBuffer()
    _get_buffer(obj, ctypes.byref(view), flags)
    try:
        yield view
    finally:
        _release_buffer(ctypes.byref(view))


MEMORYVIEWS = [
    ("C order 2x3", c_2x3, (2, 3), (24, 8), 48, True, False),
    ("T of 2x3", lambda: c_2x3().T, (3, 2), (8, 24), 48, False, True),
    ("T of 2x3x4", lambda: c_2x3x4().T, (4, 3, 2), (8, 32, 96), 192, False, True),
    ("0-d", lambda: tn.array(2.5), (), (), 8, True, True),
    ("1-d", lambda: tn.array([1, 2, 3]), (3,), (8,), 24, True, True),
    ("(3, 0)", lambda: tn.array([[], [], []]), (3, 0), None, 0, True, True),  # steps of an empty array: any
    ("complex exports its real part", lambda: tn.array([[1 + 2j, 3], [4, 5 - 1j]]), (2, 2), (16, 8), 32, True, False),
]


@pytest.mark.parametrize("make,shape,strides,nbytes,c_contig,f_contig", [m[1:] for m in MEMORYVIEWS],
                         ids=[m[0] for m in MEMORYVIEWS])
def test_memoryview(make, shape, strides, nbytes, c_contig, f_contig):
    a = make()
    m = memoryview(a)
    assert (m.format, m.itemsize, m.ndim, m.shape) == ("d", 8, len(shape), shape)
    assert (m.nbytes, m.readonly) == (nbytes, True)
    if strides is not None:
        assert m.strides == strides
    assert (m.c_contiguous, m.f_contiguous) == (c_contig, f_contig)
    assert m.obj is a
    assert m.tolist() == a.real.tolist()
    m.release()


def test_memoryview_of_huge_axes_without_elements():
    # The byte count and the byte steps beside a 2^62 axis are computed
    # without overflow (the sanitizer build stops the child on one).
    out = run_python("""
import tessary_native as tn
for shape in [(2 ** 62, 0), (0, 2 ** 62), (0, 3, 2 ** 61)]:
    m = memoryview(tn.zeros(shape))
    print(m.shape == shape, m.nbytes, m.c_contiguous)
""")
    assert out.splitlines() == ["True 0 True"] * 3


def test_memoryview_is_read_only():
    m = memoryview(tn.array([1.0, 2.0]))
    with pytest.raises(TypeError):
        m[0] = 3.0


def test_view_sees_later_fills_and_keeps_the_array_alive():
    a = tn.array([1.0, 2.0])
    before = sys.getrefcount(a)
    m = memoryview(a)
    assert sys.getrefcount(a) == before + 1
    a.fill(2.5)
    assert m[0] == 2.5 and m.tolist() == [2.5, 2.5]
    m.release()
    assert sys.getrefcount(a) == before


def test_bytes_of_any_layout_are_in_logical_order():
    assert bytes(c_2x3().T) == bytes(tn.array([[1, 4], [2, 5], [3, 6]]))


REQUESTS = [
    ("simple", BUF_SIMPLE, None, None, None),
    ("shape only", BUF_ND, [2, 3], None, None),
    ("strides", BUF_STRIDES, [2, 3], [24, 8], None),
    ("C contiguous", BUF_C_CONTIGUOUS, [2, 3], [24, 8], None),
    ("any contiguous", BUF_ANY_CONTIGUOUS, [2, 3], [24, 8], None),
    ("full with format", BUF_FULL_RO, [2, 3], [24, 8], b"d"),
]


@pytest.mark.parametrize("flags,shape,strides,fmt", [r[1:] for r in REQUESTS], ids=[r[0] for r in REQUESTS])
def test_buffer_request_fields(flags, shape, strides, fmt):
    a = c_2x3()
    with buffer_request(a, flags) as view:
        assert (view.len, view.itemsize, view.readonly, view.ndim) == (48, 8, 1, 2)
        assert view.obj == id(a)
        assert view.format == fmt
        assert (view.shape[:2] if view.shape else None) == shape
        assert (view.strides[:2] if view.strides else None) == strides
        assert not view.suboffsets
        assert ctypes.string_at(view.buf, 48) == bytes(a)


NOT_C = "underlying buffer is not C-contiguous"

BUFFER_ERRORS = [
    ("writable", c_2x3, BUF_WRITABLE | BUF_STRIDES, "Object is not writable"),
    ("writable checked first", lambda: c_2x3().T, BUF_WRITABLE, "Object is not writable"),
    ("simple on column-major", lambda: c_2x3().T, BUF_SIMPLE, NOT_C),
    ("shape only on column-major", lambda: c_2x3().T, BUF_ND, NOT_C),
    ("C contiguous on column-major", lambda: c_2x3().T, BUF_C_CONTIGUOUS, NOT_C),
    ("C contiguous on 3-d column-major", lambda: c_2x3x4().T, BUF_C_CONTIGUOUS | BUF_FORMAT, NOT_C),
    ("Fortran contiguous on row-major", c_2x3, BUF_F_CONTIGUOUS, "underlying buffer is not Fortran contiguous"),
]


@pytest.mark.parametrize("make,flags,text", [b[1:] for b in BUFFER_ERRORS], ids=[b[0] for b in BUFFER_ERRORS])
def test_buffer_request_refused(make, flags, text):
    a = make()
    refs = sys.getrefcount(a)
    exc = raised(lambda: _get_buffer(a, ctypes.byref(PyBuffer()), flags))
    assert type(exc) is BufferError
    assert str(exc) == text
    # Nothing is left behind: no reference, no borrow.
    assert sys.getrefcount(a) == refs
    a.fill(1.0)


def test_buffer_request_without_view_record():
    exc = raised(lambda: _get_buffer(c_2x3(), None, BUF_STRIDES))
    assert type(exc) is BufferError
    assert str(exc) == "View is null"


@pytest.mark.parametrize("flags", [BUF_F_CONTIGUOUS, BUF_ANY_CONTIGUOUS, BUF_STRIDES])
def test_column_major_array_serves_requests_it_meets(flags):
    a = c_2x3().T
    with buffer_request(a, flags) as view:
        assert view.strides[:2] == [8, 24]


def test_releasing_a_view_during_an_exclusive_borrow_is_reported_as_unraisable(monkeypatch):
    a = tn.array([1.0, 2.0])
    m = memoryview(a)
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", seen.append)

    class ReleaseView:
        def __float__(self):
            m.release()
            return 3.0

    a.fill(ReleaseView())
    assert len(seen) == 1
    assert type(seen[0].exc_value) is RuntimeError
    assert str(seen[0].exc_value) == "Already mutably borrowed"
    assert seen[0].object is a
    assert a.tolist() == [3.0, 3.0]


# ---- properties, length and flags ----------------------------------------------------------------

PROPERTIES = [
    # name, maker, shape, ndim, size, dtype, len (or None for the TypeError), C, F
    ("0-d", lambda: tn.array(2.5), (), 0, 1, "float64", None, True, True),
    ("1-d", lambda: tn.array([1, 2, 3]), (3,), 1, 3, "float64", 3, True, True),
    ("2x3", c_2x3, (2, 3), 2, 6, "float64", 2, True, False),
    ("T of 2x3", lambda: c_2x3().T, (3, 2), 2, 6, "float64", 3, False, True),
    ("T of 2x3x4", lambda: c_2x3x4().T, (4, 3, 2), 3, 24, "float64", 4, False, True),
    ("column", lambda: tn.array([[1], [2]]), (2, 1), 2, 2, "float64", 2, True, True),
    ("(3, 0)", lambda: tn.array([[], [], []]), (3, 0), 2, 0, "float64", 3, True, True),
    ("(0, 3)", lambda: tn.array([[], [], []]).T, (0, 3), 2, 0, "float64", 0, True, True),
    ("complex 2x2", lambda: tn.array([[1j, 2], [3, 4]]), (2, 2), 2, 4, "complex128", 2, True, False),
    ("complex 0-d", lambda: tn.array(1j), (), 0, 1, "complex128", None, True, True),
]


@pytest.mark.parametrize("make,shape,ndim,size,dtype,length,c_contig,f_contig", [p[1:] for p in PROPERTIES],
                         ids=[p[0] for p in PROPERTIES])
def test_properties(make, shape, ndim, size, dtype, length, c_contig, f_contig):
    a = make()
    assert (a.shape, a.ndim, a.size, a.dtype, a.is_complex) == (shape, ndim, size, dtype, dtype == "complex128")
    assert all(type(n) is int for n in a.shape) and type(a.ndim) is int and type(a.size) is int
    if length is None:
        exc = raised(lambda: len(a))
        assert type(exc) is TypeError and str(exc) == "len() of unsized object"
        with pytest.raises(TypeError):
            bool(a)
    else:
        assert len(a) == length
        assert bool(a) is (length > 0)
    f = a.flags
    assert (f.C_CONTIGUOUS, f.F_CONTIGUOUS) == (c_contig, f_contig)
    assert (f.OWNDATA, f.WRITEABLE, f.ALIGNED, f.WRITEBACKIFCOPY, f.UPDATEIFCOPY) == (True, True, True, False, False)
    expected = "\n".join([
        f"  C_CONTIGUOUS : {str(c_contig).lower()}",
        f"  F_CONTIGUOUS : {str(f_contig).lower()}",
        "  OWNDATA : true",
        "  WRITEABLE : true",
        "  ALIGNED : true",
        "  WRITEBACKIFCOPY : false",
        "  UPDATEIFCOPY : false",
    ])
    assert repr(f) == str(f) == expected


def test_bool_ignores_the_elements():
    assert bool(tn.array([0.0])) is True
    assert bool(tn.array([[0.0, 0.0]])) is True


def test_flags_object_is_new_on_each_read():
    a = c_2x3()
    f, g = a.flags, a.flags
    assert f is not g
    assert type(f) is type(g)
    assert type(f).__name__ == "ArrayFlags"


def test_real_imag_and_T_of_complex_array():
    a = tn.array([[1 + 2j, 3 - 4j, 5j]])
    re, im, t = a.real, a.imag, a.T
    assert (re.dtype, re.is_complex, re.tolist()) == ("float64", False, [[1.0, 3.0, 0.0]])
    assert (im.dtype, im.is_complex, im.tolist()) == ("float64", False, [[2.0, -4.0, 5.0]])
    assert (t.dtype, t.shape, t.tolist()) == ("complex128", (3, 1), [[1 + 2j], [3 - 4j], [5j]])


def test_imag_of_real_array_is_zeros():
    a = c_2x3()
    im = a.imag
    assert (im.shape, im.dtype, im.tolist()) == ((2, 3), "float64", [[0.0] * 3] * 2)
    assert a.is_complex is False


@pytest.mark.parametrize("prop", ["real", "imag", "T"])
@pytest.mark.parametrize("data", [[[1.0, 2.0], [3.0, 4.0]], [[1j, 2.0], [3.0, 4j]], 5.0], ids=["real", "complex", "0-d"])
def test_array_properties_are_copies(prop, data):
    a = tn.array(data)
    before = reprs(a.tolist())
    r = getattr(a, prop)
    assert type(r) is tn.ndarray and r is not a
    r.fill(-1.0)
    assert reprs(a.tolist()) == before
    assert getattr(a, prop) is not r


def test_T_reverses_the_axes():
    a = c_2x3x4()
    t = a.T
    assert t.shape == (4, 3, 2)
    for i, j, k in itertools.product(range(2), range(3), range(4)):
        assert t.item(k, j, i) == a.item(i, j, k) == 100 * i + 10 * j + k
    assert t.T.tolist() == a.tolist()
    assert t.T.flags.C_CONTIGUOUS is True  # transposing again gives row-major storage


@pytest.mark.parametrize("data", [2.5, [1.0, 2.0], 1j], ids=["0-d", "1-d", "0-d complex"])
def test_T_of_fewer_than_two_axes_is_a_copy(data):
    a = tn.array(data)
    t = a.T
    assert (t.shape, t.tolist()) == (a.shape, a.tolist())


def test_property_docstrings():
    assert tn.ndarray.real.__doc__.startswith("The real part")
    assert tn.ndarray.imag.__doc__.startswith("The imaginary part")
    assert tn.ndarray.is_complex.__doc__.startswith("Whether the array is complex")
    assert tn.ndarray.shape.__doc__ is None


@pytest.mark.parametrize("prop", ["shape", "ndim", "size", "dtype", "is_complex", "real", "imag", "T", "flags"])
def test_properties_are_read_only(prop):
    a = c_2x3()
    with pytest.raises(AttributeError):
        setattr(a, prop, 1)


# ---- borrow conflicts --------------------------------------------------------------------------


def while_shared_borrowed(a, action):
    """Runs `action` while item() holds a shared borrow of `a` (its position
    argument is converted inside the call)."""
    box = {}

    class Position:
        def __index__(self):
            try:
                box["result"] = action()
            except BaseException as exc:  # noqa: BLE001
                box["exc"] = exc
            return 0

    a.item(Position())
    return box


MUT = ("RuntimeError", "Already mutably borrowed")
EXCL = ("RuntimeError", "Already borrowed")

UNDER_EXCLUSIVE = [
    ("tolist", lambda a: a.tolist(), MUT),
    ("item", lambda a: a.item(0), MUT),
    ("item: borrow before element count", lambda a: a.item(), MUT),
    ("copy", lambda a: a.copy(), MUT),
    ("astype", lambda a: a.astype("int"), MUT),
    ("fill", lambda a: a.fill(1.0), EXCL),
    ("shape", lambda a: a.shape, MUT),
    ("ndim", lambda a: a.ndim, MUT),
    ("size", lambda a: a.size, MUT),
    ("dtype", lambda a: a.dtype, MUT),
    ("is_complex", lambda a: a.is_complex, MUT),
    ("real", lambda a: a.real, MUT),
    ("imag", lambda a: a.imag, MUT),
    ("T", lambda a: a.T, MUT),
    ("flags", lambda a: a.flags, MUT),
    ("len", lambda a: len(a), MUT),
    ("iter", lambda a: iter(a), MUT),
    ("memoryview", lambda a: memoryview(a), MUT),
    # conversions read an array argument, at the top or nested, directly
    ("array", lambda a: tn.array(a), MUT),
    ("ndarray", lambda a: tn.ndarray([a]), MUT),
    ("array, in a tuple", lambda a: tn.array(([1.0, 2.0], a)), MUT),
    ("build_array", lambda a: tn.build_array(a), MUT),
    ("build_array, nested", lambda a: tn.build_array([[1.0, 2.0], a]), MUT),
]


@pytest.mark.parametrize("action,expected", [u[1:] for u in UNDER_EXCLUSIVE], ids=[u[0] for u in UNDER_EXCLUSIVE])
def test_conflicts_with_an_exclusive_borrow(action, expected):
    a = tn.array([1.0, 2.0])
    box = while_exclusively_borrowed(a, lambda: action(a))
    assert "exc" in box, box
    exc = box["exc"]
    assert (type(exc).__name__, str(exc)) == expected
    assert getattr(exc, "__notes__", None) is None
    # The borrow is released afterwards and the write happened.
    assert a.tolist() == [9.0, 9.0]
    a.fill(0.0)
    assert a.tolist() == [0.0, 0.0]


def test_exclusive_borrow_of_one_array_leaves_others_free():
    a, b = tn.array([1.0]), tn.array([2.0])
    box = while_exclusively_borrowed(a, lambda: (b.fill(3.0), b.tolist())[1])
    assert box == {"result": [3.0]}


SHARED_OK = [
    ("tolist", lambda a: a.tolist(), [1.0, 2.0]),
    ("copy", lambda a: a.copy().tolist(), [1.0, 2.0]),
    ("astype", lambda a: a.astype("complex").imag.tolist(), [0.0, 0.0]),
    ("T", lambda a: a.T.tolist(), [1.0, 2.0]),
    ("iter", lambda a: [x.tolist() for x in a], [1.0, 2.0]),
    ("memoryview", lambda a: memoryview(a).tolist(), [1.0, 2.0]),
    ("array", lambda a: tn.array(a).tolist(), [1.0, 2.0]),
    ("nested item", lambda a: a.item(1), 2.0),
]


@pytest.mark.parametrize("action,expected", [s[1:] for s in SHARED_OK], ids=[s[0] for s in SHARED_OK])
def test_reads_share_a_borrow(action, expected):
    a = tn.array([1.0, 2.0])
    assert while_shared_borrowed(a, lambda: action(a)) == {"result": expected}


def test_fill_conflicts_with_a_shared_borrow():
    a = tn.array([1.0, 2.0])
    box = while_shared_borrowed(a, lambda: a.fill(5.0))
    exc = box["exc"]
    assert (type(exc), str(exc)) == (RuntimeError, "Already borrowed")
    assert a.tolist() == [1.0, 2.0]
    a.fill(5.0)
    assert a.tolist() == [5.0, 5.0]


def test_failed_conversion_releases_every_borrow():
    a = tn.array([1.0, 2.0])
    with pytest.raises(TypeError):
        a.fill("x")
    with pytest.raises(TypeError):
        a.astype(None)
    with pytest.raises(IndexError):
        a.item(5)
    a.fill(4.0)
    assert a.tolist() == [4.0, 4.0]


# ---- the type objects ----------------------------------------------------------------------------

def test_ndarray_cannot_be_subclassed():
    with pytest.raises(TypeError):
        type("Sub", (tn.ndarray,), {})


@pytest.mark.parametrize("get_type", [lambda: type(iter(tn.array([1.0]))), lambda: type(tn.array(1.0).flags),
                                      lambda: tn.ndarray_iter], ids=["iterator", "ArrayFlags", "module attribute"])
def test_classes_without_constructor_cannot_be_called_or_subclassed(get_type):
    cls = get_type()
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_no_weak_references_and_no_attribute_assignment():
    a = tn.array([1.0])
    with pytest.raises(TypeError):
        weakref.ref(a)
    with pytest.raises(AttributeError):
        a.x = 1
    with pytest.raises(AttributeError):
        a.fill = None
    assert not hasattr(a, "__dict__")


@pytest.mark.parametrize("get_type,name", [
    (lambda: tn.ndarray, "ndarray"),
    (lambda: tn.ndarray_iter, "ndarray_iter"),
    (lambda: type(tn.array(1.0).flags), "ArrayFlags"),
    (lambda: tn.parallel_context, "parallel_context"),
    (lambda: tn.random.RandomState, "RandomState"),
    (lambda: tn.random.Generator, "Generator"),
])
def test_type_names(get_type, name):
    cls = get_type()
    assert (cls.__module__, cls.__qualname__, cls.__name__) == ("builtins", name, name)


def test_type_docstrings():
    assert tn.ndarray.__text_signature__ == "(data)"
    assert "imag" in tn.ndarray.__doc__
    assert type(tn.array(1.0).flags).__doc__.startswith("ArrayFlags - ")
    assert tn.ndarray_iter.__text_signature__ is None


# ---- the module ------------------------------------------------------------------------------------

def test_module_all_is_in_registration_order():
    names = tn.__all__
    assert type(names) is list
    assert names[:4] == ["ndarray", "ndarray_iter", "array", "build_array"]
    assert names[-2:] == ["random", "linalg"]
    for name in names:
        assert hasattr(tn, name), name
    repeated = {n for n in names if names.count(n) > 1}
    assert repeated <= {"polymul"}


def test_submodules_are_attributes_only():
    for name in ("random", "linalg"):
        sub = getattr(tn, name)
        assert inspect.ismodule(sub)
        assert sub.__name__ == name
        assert type(sub.__all__) is list
        assert f"tessary_native.{name}" not in sys.modules
        with pytest.raises(ModuleNotFoundError):
            importlib.import_module(f"tessary_native.{name}")


def test_module_attributes():
    assert not hasattr(tn, "ArrayFlags")
    assert not hasattr(tn, "rand")
    assert not hasattr(tn, "dot")
    assert tn.array.__module__ == "tessary_native"
    assert tn.build_array.__module__ == "tessary_native"
    assert tn.__doc__ in ("", None)


def test_a_second_module_object_shares_the_type_objects():
    spec = importlib.util.find_spec("tessary_native")
    fresh = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(fresh)
    assert fresh is not tn
    assert fresh.ndarray is tn.ndarray and fresh.ndarray_iter is tn.ndarray_iter
    assert fresh.array is not tn.array
    assert fresh.random is not tn.random
    assert fresh.__all__ == tn.__all__
    assert type(fresh.array([1.0])) is tn.ndarray
    assert math.isclose(fresh.array([0.5]).item(0), 0.5)
