"""Python data into arrays: array(), the ndarray constructor and build_array()."""
import math
import sys

import pytest

import tessary_native as tn
from helpers import raised

NAN = float("nan")
INF = float("inf")


def parts(a):
    """(shape, real values, imaginary values or None) in logical order."""
    imag = a.imag.tolist() if a.is_complex else None
    return a.shape, a.real.tolist(), imag


# ---- hooks used by the data below -------------------------------------------------------

class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Float:
    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


class FloatFailsIndexWorks:
    """Only the integer step of the real pass accepts this object."""

    def __init__(self, value):
        self.value = value

    def __float__(self):
        raise ValueError("no float")

    def __index__(self):
        return self.value


class ToList:
    def __init__(self, value):
        self.value = value

    def tolist(self):
        return self.value


class ToListRaises:
    def tolist(self):
        raise KeyError("from tolist")


class FloatRaises:
    def __float__(self):
        raise ZeroDivisionError("from __float__")


# ---- array() and ndarray(): successful conversions --------------------------------------------

CONVERSIONS = [
    # scalars give 0-d arrays
    ("float", 3.5, ((), 3.5, None)),
    ("True", True, ((), 1.0, None)),
    ("int", 7, ((), 7.0, None)),
    ("int past 32 bits", 2**40, ((), 1099511627776.0, None)),
    ("int rounded to nearest double", 2**53 + 1, ((), 9007199254740992.0, None)),
    ("negative int past 32 bits", -(2**40) - 3, ((), -1099511627779.0, None)),
    # nesting
    ("empty", [], ((0,), [], None)),
    ("two empty rows", [[], []], ((2, 0), [[], []], None)),
    ("one empty row", [[]], ((1, 0), [[]], None)),
    ("2x2", [[1, 2], [3, 4]], ((2, 2), [[1.0, 2.0], [3.0, 4.0]], None)),
    ("2x1x3", [[[1, 2, 3]], [[4, 5, 6]]], ((2, 1, 3), [[[1.0, 2.0, 3.0]], [[4.0, 5.0, 6.0]]], None)),
    ("bools and ints", [True, False, 2], ((3,), [1.0, 0.0, 2.0], None)),
    ("ints past 32 bits in a list", [2**40, -(2**33)], ((2,), [1099511627776.0, -8589934592.0], None)),
    # tuples need the complex pass but stay real
    ("tuple", (1, 2), ((2,), [1.0, 2.0], None)),
    ("list of tuples", [(1, 2), (3, 4)], ((2, 2), [[1.0, 2.0], [3.0, 4.0]], None)),
    ("list and tuple rows", [[1, 2], (3, 4)], ((2, 2), [[1.0, 2.0], [3.0, 4.0]], None)),
    ("empty tuple", (), ((0,), [], None)),
    # complex numbers
    ("complex list", [1, 2j], ((2,), [1.0, 0.0], [0.0, 2.0])),
    ("complex scalar", 1j, ((), 0.0, 1.0)),
    ("complex with zero imaginary part", [1 + 0j], ((1,), [1.0], [0.0])),
    ("complex in a nested tuple", [(1, 2), (3, 4 - 5j)], ((2, 2), [[1.0, 2.0], [3.0, 4.0]], [[0.0, 0.0], [0.0, -5.0]])),
    # conversion hooks
    ("__index__ only", Index(4), ((), 4.0, None)),
    ("__index__ past 32 bits", Index(2**40), ((), 1099511627776.0, None)),
    ("__float__", Float(2.5), ((), 2.5, None)),
    ("__float__ inside a tuple", (Float(2.5), 1), ((2,), [2.5, 1.0], None)),
    ("__float__ raises, __index__ works", FloatFailsIndexWorks(5), ((), 5.0, None)),
    ("same, inside a list", [FloatFailsIndexWorks(-5), 1], ((2,), [-5.0, 1.0], None)),
    ("tolist", ToList([[1, 2], [3, 4]]), ((2, 2), [[1.0, 2.0], [3.0, 4.0]], None)),
    ("tolist of tolist", ToList(ToList(3)), ((), 3.0, None)),
    ("tolist giving complex", ToList([1j]), ((1,), [0.0], [1.0])),
    ("tolist inside a list", [ToList([1, 2]), [3, 4]], ((2, 2), [[1.0, 2.0], [3.0, 4.0]], None)),
    # arrays are copied with their own shape, at the top or nested
    ("0-d arrays inside a list", [tn.array(1.5), 2], ((2,), [1.5, 2.0], None)),
    ("array rows", [tn.array([1, 2]), tn.array([3, 4])], ((2, 2), [[1.0, 2.0], [3.0, 4.0]], None)),
    ("complex array inside a list", [tn.array(1j), 2], ((2,), [0.0, 2.0], [1.0, 0.0])),
    ("0-d array", tn.array(2.5), ((), 2.5, None)),
    ("one-element array", tn.array([5.0]), ((1,), [5.0], None)),
    ("one-element arrays inside a list", [tn.array([5.0]), tn.array([6.0])], ((2, 1), [[5.0], [6.0]], None)),
    ("axes after an empty one", tn.zeros((2, 0, 3)), ((2, 0, 3), [[], []], None)),
    ("two arrays of shape (0, 3)", [tn.zeros((0, 3)), tn.zeros((0, 3))], ((2, 0, 3), [[], []], None)),
    ("empty array in a tuple", (tn.zeros((0, 3)),), ((1, 0, 3), [[]], None)),
    ("transposed array", tn.array([[1, 2, 3], [4, 5, 6]]).T,
     ((3, 2), [[1.0, 4.0], [2.0, 5.0], [3.0, 6.0]], None)),
    ("swapped axes inside a list", [tn.swapaxes(tn.array([[[1, 2]], [[3, 4]]]), 0, 1)],
     ((1, 1, 2, 2), [[[[1.0, 2.0], [3.0, 4.0]]]], None)),
    ("complex array", tn.array([1 + 2j, 3]), ((2,), [1.0, 3.0], [2.0, 0.0])),
    ("transposed complex array", tn.array([[1j, 2], [3, 4 - 1j]]).T,
     ((2, 2), [[0.0, 3.0], [2.0, 4.0]], [[1.0, 0.0], [0.0, -1.0]])),
    ("empty complex array", tn.zeros((2, 0)) + 1j, ((2, 0), [[], []], [[], []])),
    ("complex and real arrays beside a list", [tn.array([1j, 2]), tn.array([3, 4]), [5, 6]],
     ((3, 2), [[0.0, 2.0], [3.0, 4.0], [5.0, 6.0]], [[1.0, 0.0], [0.0, 0.0], [0.0, 0.0]])),
]


@pytest.mark.parametrize("data,expected", [c[1:] for c in CONVERSIONS], ids=[c[0] for c in CONVERSIONS])
@pytest.mark.parametrize("convert", [tn.array, tn.ndarray], ids=["array", "ndarray"])
def test_conversion(convert, data, expected):
    a = convert(data)
    assert type(a) is tn.ndarray
    assert parts(a) == expected
    assert a.dtype == ("complex128" if expected[2] is not None else "float64")


def test_special_values_survive_unchanged():
    a = tn.array([-0.0, NAN, INF, -INF, 5e-324])
    values = a.tolist()
    assert math.copysign(1.0, values[0]) == -1.0
    assert math.isnan(values[1])
    assert values[2:] == [INF, -INF, 5e-324]


@pytest.mark.parametrize("data", [[[1.0, 2.0], [3.0, 4.0]], [1j, 2.0], 2.5, 3j, []], ids=["real", "complex", "0-d", "0-d complex", "empty"])
def test_array_of_an_array_is_an_independent_copy(data):
    a = tn.array(data)
    b = tn.array(a)
    assert b is not a
    assert parts(b) == parts(a)
    b.fill(-1.0)
    assert parts(tn.array(data)) == parts(a)


STRIDED_SOURCES = [
    ("transposed", lambda: tn.array([[1, 2, 3], [4, 5, 6]]).T),
    ("swapped axes", lambda: tn.swapaxes(tn.arange(0.0, 24.0).reshape((2, 3, 4)), 0, 1)),
    ("swapped complex", lambda: tn.swapaxes(tn.arange(0.0, 24.0).reshape((2, 3, 4)) * (1 - 2j), 2, 0)),
]


@pytest.mark.parametrize("make", [m[1] for m in STRIDED_SOURCES], ids=[m[0] for m in STRIDED_SOURCES])
@pytest.mark.parametrize("convert", [tn.array, tn.ndarray], ids=["array", "ndarray"])
def test_array_of_a_strided_array_is_a_row_major_copy_of_its_own(convert, make):
    source = make()
    expected = parts(source)
    b = convert(source)
    assert parts(b) == expected and b.dtype == source.dtype
    assert b.flags.C_CONTIGUOUS and b.flags.OWNDATA
    b.fill(-1.0)
    assert parts(source) == expected
    assert parts(convert([source, source]))[1:] == tuple(None if p is None else [p, p] for p in expected[1:])


HUGE_EMPTY = (2**61, 0, 3)


# Read directly: a round trip through nested lists would need 2^61 of them.
@pytest.mark.parametrize("convert,shape", [
    (tn.array, HUGE_EMPTY),
    (tn.ndarray, HUGE_EMPTY),
    (lambda a: tn.array([a]), (1,) + HUGE_EMPTY),
    (lambda a: tn.array((a + 1j,)), (1,) + HUGE_EMPTY),
    (lambda a: tn.build_array(a)[0], HUGE_EMPTY),
    (lambda a: tn.build_array([a])[0], (1,) + HUGE_EMPTY),
], ids=["array", "ndarray", "in a list", "complex in a tuple", "build_array", "build_array, in a list"])
def test_an_empty_array_with_a_huge_axis_keeps_its_shape(convert, shape):
    r = convert(tn.zeros(HUGE_EMPTY))
    assert r.shape == shape and r.size == 0


def test_constructor_keyword_form_matches_array():
    assert parts(tn.ndarray(data=[1, 2, 3])) == parts(tn.array([1, 2, 3])) == ((3,), [1.0, 2.0, 3.0], None)


# ---- array() and ndarray(): failures ---------------------------------------------------------

UNSUPPORTED = "Unsupported data type"
RAGGED = "All sub-arrays must have the same shape"

CONVERSION_ERRORS = [
    ("str", "abc", TypeError, UNSUPPORTED),
    ("bytes", b"ab", TypeError, UNSUPPORTED),
    ("None", None, TypeError, UNSUPPORTED),
    ("str in a list", [1, "a"], TypeError, UNSUPPORTED),
    ("dict", {}, TypeError, UNSUPPORTED),
    ("range is not iterated", range(3), TypeError, UNSUPPORTED),
    ("int beyond double range", 10**400, TypeError, UNSUPPORTED),
    ("same, in a list", [1, 10**400], TypeError, UNSUPPORTED),
    ("__index__ past 32 bits after __float__ fails", FloatFailsIndexWorks(2**40), TypeError, UNSUPPORTED),
    ("__index__ fallback does not exist in tuples", (FloatFailsIndexWorks(5),), TypeError, UNSUPPORTED),
    ("raising __float__", FloatRaises(), TypeError, UNSUPPORTED),
    ("raising tolist", ToListRaises(), TypeError, UNSUPPORTED),
    ("raising tolist in a list", [ToListRaises()], TypeError, UNSUPPORTED),
    ("tolist giving a str", ToList("12"), TypeError, UNSUPPORTED),
    ("ragged rows", [[1, 2], [3]], ValueError, RAGGED),
    ("number beside a list", [1, [2]], ValueError, RAGGED),
    ("ragged depth", [[[1]], [1]], ValueError, RAGGED),
    ("ragged tuples", [(1, 2), (3,)], ValueError, RAGGED),
    # the real pass fails on the tuple, the complex pass on the shapes: the
    # complex pass's error is the one raised
    ("tuple beside a number", [(1,), 2], ValueError, RAGGED),
    ("complex beside a list", [1j, [2]], ValueError, RAGGED),
]


@pytest.mark.parametrize(
    "data,exc_type,text", [c[1:] for c in CONVERSION_ERRORS], ids=[c[0] for c in CONVERSION_ERRORS]
)
@pytest.mark.parametrize("convert", [tn.array, tn.ndarray], ids=["array", "ndarray"])
def test_conversion_error(convert, data, exc_type, text):
    exc = raised(lambda: convert(data))
    assert type(exc) is exc_type
    assert str(exc) == text
    assert getattr(exc, "__notes__", None) is None  # no argument note on data errors


def test_hook_exception_never_leaks_and_is_not_chained_as_cause():
    exc = raised(lambda: tn.array([[1.0], ToListRaises()]))
    assert type(exc) is TypeError and str(exc) == UNSUPPORTED
    assert exc.__cause__ is None and exc.__context__ is None


def test_hooks_run_again_in_the_complex_pass():
    calls = []

    class Counting:
        def tolist(self):
            calls.append(1)
            return [1.0, 2.0]

    # The real pass converts the first row, then fails on the complex number
    # and starts over.
    a = tn.array([Counting(), [3j, 4]])
    assert parts(a) == ((2, 2), [[1.0, 2.0], [0.0, 4.0]], [[0.0, 0.0], [3.0, 0.0]])
    assert len(calls) == 2


@pytest.mark.parametrize("convert", [tn.array, tn.build_array], ids=["array", "build_array"])
def test_list_emptied_by_a_hook_during_conversion(convert):
    data = []

    class Clears:
        def __float__(self):
            data.clear()
            return 1.0

        def tolist(self):
            data.clear()
            return [1.0]

    data.extend([[1.0], Clears(), [2.0], [3.0]])
    # Any outcome is acceptable except reading past the list's end.
    try:
        result = convert(data)
    except (TypeError, ValueError):
        return
    a = result[0] if isinstance(result, tuple) else result
    assert a.size <= 4


# ---- deep nesting -------------------------------------------------------------------

def nested_list(depth):
    data = [1.0]
    for _ in range(depth):
        data = [data]
    return data


def nested_tuple(depth):
    data = (1.0,)
    for _ in range(depth):
        data = (data,)
    return data


class SelfToList:
    def tolist(self):
        return self


class DeeperToList:
    def tolist(self):
        return [DeeperToList()]


DEEP = [
    ("nested lists", lambda: nested_list(100_000)),
    ("nested tuples", lambda: nested_tuple(100_000)),
    ("tolist returning itself", SelfToList),
    ("tolist nesting without end", DeeperToList),
]

CONVERTERS = [tn.array, tn.ndarray, tn.build_array]


@pytest.mark.parametrize("make", [d[1] for d in DEEP], ids=[d[0] for d in DEEP])
@pytest.mark.parametrize("convert", CONVERTERS, ids=["array", "ndarray", "build_array"])
def test_deep_nesting_raises_recursion_error(convert, make):
    with pytest.raises(RecursionError):
        convert(make())
    # The guard is balanced again afterwards.
    assert convert(nested_list(50)) is not None


@pytest.mark.parametrize("convert", CONVERTERS, ids=["array", "ndarray", "build_array"])
def test_raised_recursion_limit_does_not_overflow_the_stack(convert):
    old = sys.getrecursionlimit()
    sys.setrecursionlimit(10**7)
    try:
        with pytest.raises(RecursionError):
            convert(nested_list(1_000_000))
        with pytest.raises(RecursionError):
            convert(SelfToList())
    finally:
        sys.setrecursionlimit(old)


def test_moderate_nesting_is_converted():
    a = tn.array(nested_list(200))
    assert a.ndim == 201 and a.size == 1


# ---- build_array and the kind code ---------------------------------------------------------

BUILD = [
    ("ints", [1, 2, 3], (3,), [1.0, 2.0, 3.0], 1),
    ("float and int", [1.0, 2], (2,), [1.0, 2.0], 0),
    ("bools", [True, False], (2,), [1.0, 0.0], 2),
    ("bool and int", [True, 1], (2,), [1.0, 1.0], 1),
    ("bool and float", [True, 1.5], (2,), [1.0, 1.5], 0),
    ("empty", [], (0,), [], 1),
    ("empty rows", [[], []], (2, 0), [[], []], 1),
    ("int scalar", 5, (), 5.0, 1),
    ("bool scalar", True, (), 1.0, 2),
    ("float scalar", 2.5, (), 2.5, 0),
    ("lists and tuples mix", ((1, 2), [3, 4]), (2, 2), [[1.0, 2.0], [3.0, 4.0]], 1),
    ("nested bools", [[True], [False]], (2, 1), [[1.0], [0.0]], 2),
    ("nested float deep inside", [[1, 2], [3, 4.5]], (2, 2), [[1.0, 2.0], [3.0, 4.5]], 0),
    ("ints past 32 bits", [2**40, 2**53 + 1], (2,), [1099511627776.0, 9007199254740992.0], 1),
    ("int subclass", [type("MyInt", (int,), {})(7)], (1,), [7.0], 1),
    ("float subclass", [type("MyFloat", (float,), {})(0.5)], (1,), [0.5], 0),
    ("tolist", ToList([True, False]), (2,), [1.0, 0.0], 2),
    # an array holds floats; an empty one adds no kind, and keeps every axis
    ("array", tn.array([1, 2]), (2,), [1.0, 2.0], 0),
    ("empty array", tn.array([]), (0,), [], 1),
    ("0-d array", tn.array(2.5), (), 2.5, 0),
    ("one-element array", tn.array([5.0]), (1,), [5.0], 0),
    ("axes after an empty one", tn.zeros((2, 0, 3)), (2, 0, 3), [[], []], 1),
    ("transposed array", tn.array([[1, 2], [3, 4]]).T, (2, 2), [[1.0, 3.0], [2.0, 4.0]], 0),
    ("array beside bools", [tn.array([1, 2]), [True, False]], (2, 2), [[1.0, 2.0], [1.0, 0.0]], 0),
    ("array of ints' values beside ints", [tn.array([1, 2]), (3, 4)], (2, 2), [[1.0, 2.0], [3.0, 4.0]], 0),
    ("empty arrays in a list", [tn.zeros((0, 3)), tn.zeros((0, 3))], (2, 0, 3), [[], []], 1),
    ("empty complex array: no element to refuse", tn.zeros((2, 0)) + 1j, (2, 0), [[], []], 1),
]


@pytest.mark.parametrize("data,shape,values,kind", [b[1:] for b in BUILD], ids=[b[0] for b in BUILD])
def test_build_array(data, shape, values, kind):
    result = tn.build_array(data)
    assert type(result) is tuple and len(result) == 2
    a, code = result
    assert type(a) is tn.ndarray and type(code) is int
    assert (a.shape, a.tolist(), code) == (shape, values, kind)
    assert a.is_complex is False


NON_NUMERIC = "non-numeric element"

BUILD_ERRORS = [
    ("complex", [1, 2j], TypeError, NON_NUMERIC),
    ("str", "12", TypeError, NON_NUMERIC),
    ("None in a list", [None], TypeError, NON_NUMERIC),
    ("__index__ object", Index(3), TypeError, NON_NUMERIC),
    ("__float__ object", [Float(1.0)], TypeError, NON_NUMERIC),
    ("raising tolist", [ToListRaises()], TypeError, NON_NUMERIC),
    ("complex array", tn.array([1j]), TypeError, NON_NUMERIC),
    ("complex array in a list", [tn.array([1.0]), tn.array([1j])], TypeError, NON_NUMERIC),
    ("ragged rows", [[1, 2], [3]], ValueError, RAGGED),
    ("number beside a list", [1, [2]], ValueError, RAGGED),
]


@pytest.mark.parametrize("data,exc_type,text", [b[1:] for b in BUILD_ERRORS], ids=[b[0] for b in BUILD_ERRORS])
def test_build_array_error(data, exc_type, text):
    exc = raised(lambda: tn.build_array(data))
    assert type(exc) is exc_type
    assert str(exc) == text


@pytest.mark.parametrize("data", [10**400, [1, 10**400], [[1], [-(10**400)]]], ids=["scalar", "list", "nested"])
def test_build_array_int_beyond_double_range_raises_the_interpreters_overflow(data):
    exc = raised(lambda: tn.build_array(data))
    assert type(exc) is OverflowError
    with pytest.raises(OverflowError) as reference:
        float(10**400)
    assert str(exc) == str(reference.value)


class IntWithRaisingFloat(int):
    def __float__(self):
        raise LookupError("from int.__float__")


@pytest.mark.parametrize("wrap", [lambda x: x, lambda x: [1, x], lambda x: [[1], [x]]],
                         ids=["scalar", "flat list", "nested"])
def test_int_subclass_whose_float_conversion_raises(wrap):
    # build_array passes the error on unchanged; array falls back to the
    # integer step.
    exc = raised(lambda: tn.build_array(wrap(IntWithRaisingFloat(3))))
    assert type(exc) is LookupError and str(exc) == "from int.__float__"
    assert tn.array(wrap(IntWithRaisingFloat(3))).tolist() == wrap(3.0)
