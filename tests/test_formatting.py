"""Text forms of arrays: element texts, the nested-bracket layout with
wrapping, repr/str of ndarray and the _format_* functions."""
import math
import struct

import pytest
from hypothesis import given, strategies as st

import tessary_native as tn
from helpers import notes, run_python

NAN = float("nan")
INF = float("inf")
BELOW_1E16 = 9999999999999998.0  # the largest float64 below 1e16


def scalar(x):
    return tn.array(x)


# ---- element texts ----------------------------------------------------------------------------
# (x, repr text, str text, complex text), each read from a 0-d array, whose
# text is the element text unpadded.

ELEMENTS = [
    (0.0, "0", "0.", "0.+0.j"),
    (-0.0, "0", "-0.", "0.+0.j"),
    (1.0, "1", "1.", "1.+0.j"),
    (-3.0, "-3", "-3.", "-3.+0.j"),
    (2.5, "2.5", "2.5", "2.5+0.j"),
    (0.1, "0.1", "0.1", "0.1+0.j"),
    (1 / 3, "0.33333333", "0.33333333", "0.3333333333333333+0.j"),
    (3.14159265358979, "3.14159265", "3.14159265", "3.14159265358979+0.j"),
    (2 / 3, "0.66666667", "0.66666667", "0.6666666666666666+0.j"),
    # An exact tie at the ninth decimal: repr rounds it to even, str away
    # from zero.
    (1 / 512, "0.00195312", "0.00195313", "0.001953125+0.j"),
    (-1 / 512, "-0.00195312", "-0.00195313", "-0.001953125+0.j"),
    # x * 1e8 is 0.49999999999999994: adding a plain 0.5 would round it to 1.
    (4.9999999999999994e-09, "0", "0.", "0.000000004999999999999999+0.j"),
    (0.49999999999999994, "0.5", "0.5", "0.49999999999999994+0.j"),
    # Values that round to zero; only repr keeps the sign.
    (1e-9, "0", "0.", "0.000000001+0.j"),
    (-1e-9, "-0", "0.", "-0.000000001+0.j"),
    # The exponent form of str below 1e-10, without "+" or leading zeros.
    (1e-10, "0", "0.", "0.0000000001+0.j"),
    (9.9e-11, "0", "9.9000000000e-11", "0.000000000099+0.j"),
    (1e-11, "0", "1.0000000000e-11", "0.00000000001+0.j"),
    (-2.5e-300, "-0", "-2.5000000000e-300", "-0." + "0" * 299 + "25+0.j"),
    # Around 1e10 and 1e16.
    (1e10, "10000000000", "10000000000.", "10000000000.+0.j"),
    (1e10 - 0.5, "9999999999.5", "9999999999.5", "9999999999.5+0.j"),
    (1.5e10, "15000000000", "15000000000.", "15000000000.+0.j"),
    (1.5e10 + 0.25, "15000000000.25", "1.5000000000e10", "15000000000.25+0.j"),
    (BELOW_1E16, "9999999999999998", "9999999999999998.", "9999999999999998.+0.j"),
    (1e16, "10000000000000000", "1.0000000000e16", "10000000000000000+0.j"),
    (-1.5e20, "-150000000000000000000", "-1.5000000000e20", "-150000000000000000000+0.j"),
    # x * 1e8 overflows: str keeps the unrounded value, never "inf".
    (1e305, f"{1e305:.0f}", "1.0000000000e305", "1" + "0" * 305 + "+0.j"),
    (NAN, "nan", "nan", "nan+nanj"),
    (INF, "inf", "inf", "inf+0.j"),
    (-INF, "-inf", "-inf", "-inf+0.j"),
]


@pytest.mark.parametrize("x,repr_text,str_text,complex_text", ELEMENTS, ids=[repr(e[0]) for e in ELEMENTS])
def test_element_texts(x, repr_text, str_text, complex_text):
    a = scalar(x)
    assert str(a) == repr_text
    assert tn._format_int_val_str(a) == repr_text
    assert tn._format_float_str(a) == str_text
    assert tn._format_complex_str(a) == complex_text


COMPLEX_ELEMENTS = [
    (1 + 2j, "1.+2.j"),
    (0.5 - 1.5j, "0.5-1.5j"),
    (complex(-3, 0.25), "-3.+0.25j"),
    (complex(0.0, -0.0), "0.+0.j"),
    (complex(1e16, -1e-7), "10000000000000000-0.0000001j"),
    # A NaN part never hides the other part.
    (complex(NAN, 1), "nan+1.j"),
    (complex(1, NAN), "1.+nanj"),
    (complex(NAN, 0), "nan+0.j"),
    (complex(NAN, -2.5), "nan-2.5j"),
    (complex(-0.5, -NAN), "-0.5+nanj"),
    (complex(NAN, NAN), "nan+nanj"),
    (complex(-INF, INF), "-inf+infj"),
    (complex(1, -INF), "1.-infj"),
]


@pytest.mark.parametrize("z,text", COMPLEX_ELEMENTS, ids=[repr(c[0]) for c in COMPLEX_ELEMENTS])
def test_complex_element_shows_imaginary_part(z, text):
    a = tn.array(z)
    assert tn._format_complex_str(a) == text
    assert tn._format_complex_repr(a) == f"tessary.ndarray({text}) dtype=complex128"
    assert str(a) == text
    assert repr(a) == f"tessary.ndarray({text}) dtype=complex128"


@given(st.floats(allow_nan=False, allow_infinity=False))
def test_repr_element_is_the_correctly_rounded_fixed_text(x):
    if math.floor(x) == x and abs(x) < 1e16:
        expected = str(int(x))
    else:
        expected = ("%.8f" % x).rstrip("0").rstrip(".")
    assert str(scalar(x)) == expected


@given(st.floats(allow_nan=False, allow_infinity=False).filter(lambda x: math.floor(x) != x))
def test_complex_element_real_part_is_the_shortest_round_trip_text(x):
    text = tn._format_complex_str(scalar(x))
    assert text.endswith("+0.j")
    digits = text[: -len("+0.j")]
    assert "e" not in digits
    assert float(digits) == x
    # Shortest: as many significant digits as the interpreter's own repr.
    significant = lambda s: len(s.lstrip("-").replace(".", "").split("e")[0].strip("0"))
    assert significant(digits) == significant(repr(x))


def test_int_field_prints_the_bit_pattern():
    assert tn._format_int_str(tn.array([1.0])) == f"[{0x3FF0000000000000}]"
    raw = tn.bytes_to_floats(struct.pack("<3q", 5, -7, 123))
    assert tn._format_int_str(raw) == "[  5  -7 123]"
    assert tn._format_int_repr(raw) == "tessary.ndarray([  5  -7 123]) dtype=int64"
    assert tn._format_int_str(tn.bytes_to_floats(struct.pack("<q", -(2**63)))) == f"[{-(2**63)}]"


# ---- whole arrays -----------------------------------------------------------------------------

F = tn._format_float_str
REPR, STR = repr, str

WHOLE = [
    ("1-d", STR, [1.0, 2.5, -3.0], "[  1 2.5  -3]"),
    ("1-d repr", REPR, [1.0, 2.5, -3.0], "tessary.ndarray([  1 2.5  -3]) dtype=float64"),
    ("2-d", STR, [[1, 2, 3], [4, 5, 6]], "[[1 2 3]\n [4 5 6]]"),
    ("2-d repr keeps continuation unshifted", REPR, [[1, 2], [3, 4]], "tessary.ndarray([[1 2]\n [3 4]]) dtype=float64"),
    ("3-d", STR, [[[1, 2]], [[3, 4]]], "[[[1 2]]\n\n [[3 4]]]"),
    ("4-d", STR, [[[[1]]], [[[2]]]], "[[[[1]]]\n\n\n [[[2]]]]"),
    ("3-d rows and blocks", STR, [[[1, 2], [3, 4]], [[5, 6], [7, 8]]], "[[[1 2]\n  [3 4]]\n\n [[5 6]\n  [7 8]]]"),
    ("0-d repr", REPR, 2.5, "tessary.ndarray(2.5) dtype=float64"),
    ("positional", F, [1.5, -2.25, 10.0], "[ 1.5  -2.25 10.  ]"),
    ("scientific", F, [1e-5, 1.0, 123456.0], "[1.00000e-05 1.00000e+00 1.23456e+05]"),
    ("scientific negative", F, [-1e-5, 2.5e6], "[-1.0e-05  2.5e+06]"),
    ("scientific three-digit exponent", F, [1e100, 1.0], "[1.e+100 1.e+000]"),
    ("scientific non-finite", F, [1e-5, NAN, -INF], "[1.e-05    nan   -inf]"),
    ("positional non-finite", F, [1.0, NAN, -INF], "[  1.  nan -inf]"),
    ("positional nan only", F, [NAN, INF], "[nan inf]"),
    ("positional nan and -inf", F, [NAN, -INF], "[ nan -inf]"),
    ("positional nan after wide field", F, [1.0, NAN], "[ 1. nan]"),
    ("zeros", F, [0.0, 0.0], "[0. 0.]"),
    ("ratio exactly 1000 stays positional", F, [0.5, 500.0], "[  0.5 500. ]"),
    ("ratio above 1000", F, [0.5, 1000.0], "[5.e-01 1.e+03]"),
    ("1e8 is scientific", F, [1e8], "[1.e+08]"),
    ("below 1e8 is positional", F, [1e8 - 1], "[99999999.]"),
    ("1e-4 is positional", F, [1e-4], "[0.0001]"),
    ("below 1e-4 is scientific", F, [9.9e-5], "[9.9e-05]"),
    ("zero takes no part in the decision", F, [0.0, 1e-3], "[0.    0.001]"),
    ("0-d float repr", tn._format_float_repr, 3.0, "tessary.ndarray(3.) dtype=float64"),
    ("complex of real", tn._format_complex_str, [1.0, 2.5, NAN], "[  1.+0.j  2.5+0.j nan+nanj]"),
    ("complex nan parts", REPR, [complex(1, NAN), complex(NAN, 2), complex(NAN, NAN)],
     "tessary.ndarray([ 1.+nanj  nan+2.j nan+nanj]) dtype=complex128"),
    ("complex repr of real", tn._format_complex_repr, [1.0], "tessary.ndarray([1.+0.j]) dtype=complex128"),
    ("int val repr", tn._format_int_val_repr, [1.0, 2.0], "tessary.ndarray([1 2]) dtype=int64"),
    ("int val str", tn._format_int_val_str, [[-1.5], [20.0]], "[[-1.5]\n [  20]]"),
]


@pytest.mark.parametrize("entry,data,expected", [w[1:] for w in WHOLE], ids=[w[0] for w in WHOLE])
def test_whole_array_text(entry, data, expected):
    assert entry(tn.array(data)) == expected


def test_complex_columns_align_to_the_longest_element():
    # Both columns of the "complex columns" case are padded to 7 characters.
    text = tn._format_complex_str(tn.array([[1 + 2j, -0.5j], [10, 3 - 1j]]))
    assert text == "[[ 1.+2.j 0.-0.5j]\n [10.+0.j  3.-1.j]]"


EMPTY = [
    ((0,), "[]"),
    ((2, 0), "[[]\n []]"),
    ((0, 3), "[]"),
    ((3, 0, 2), "[[]\n\n []\n\n []]"),
    ((2, 1, 0), "[[[]]\n\n [[]]]"),
]
TEXTS = [str, tn._format_float_str, tn._format_int_str, tn._format_int_val_str, tn._format_complex_str]


@pytest.mark.parametrize("shape,expected", EMPTY, ids=[str(s) for s, _ in EMPTY])
@pytest.mark.parametrize("entry", TEXTS, ids=lambda f: getattr(f, "__name__", "str"))
def test_arrays_without_elements(shape, expected, entry):
    assert entry(tn.zeros(shape)) == expected


def test_empty_repr():
    assert repr(tn.array([])) == "tessary.ndarray([]) dtype=float64"


def test_texts_read_logical_order_of_a_transposed_array():
    t = tn.array([[1, 2, 3], [4, 5, 6]]).T  # stored column-major
    assert str(t) == "[[1 4]\n [2 5]\n [3 6]]"
    assert tn._format_float_str(t) == "[[1. 4.]\n [2. 5.]\n [3. 6.]]"
    assert tn._format_int_val_str(t) == "[[1 4]\n [2 5]\n [3 6]]"


def test_complex_transpose_pairs_real_and_imaginary_parts_by_position():
    z = tn.array([[1 + 1j, 2 + 2j], [3 + 3j, 4 + 4j]]).T
    assert str(z) == "[[1.+1.j 3.+3.j]\n [2.+2.j 4.+4.j]]"


# ---- wrapping ---------------------------------------------------------------------------------


def test_wrapping_of_thirty_values():
    a = tn.arange(0, 30)
    assert str(a) == (
        "[ 0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17 18 19 20 21 22 23\n"
        " 24 25 26 27 28 29]"
    )
    assert len(str(a).split("\n")[0]) == 72
    assert tn._format_float_str(a) == (
        "[ 0.  1.  2.  3.  4.  5.  6.  7.  8.  9. 10. 11. 12. 13. 14. 15. 16. 17.\n"
        " 18. 19. 20. 21. 22. 23. 24. 25. 26. 27. 28. 29.]"
    )


def test_wrapping_of_two_rows():
    a = tn.array([[float(30 * r + c) for c in range(30)] for r in range(2)])
    lines = str(a).split("\n")
    assert lines == [
        "[[ 0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17 18 19 20 21 22 23",
        "  24 25 26 27 28 29]",
        " [30 31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53",
        "  54 55 56 57 58 59]]",
    ]
    assert len(lines[0]) == 73


def test_wrapped_line_loses_field_padding_but_the_last_line_keeps_it():
    # Fields " 1.5" and "10. ": the padding of a field that ends a broken
    # line goes with the separator; the final field keeps its own.
    a = tn.array([1.5] + [10.0] * 20)
    assert tn._format_float_str(a) == (
        "[ 1.5 " + "10.  " * 12 + "10.\n"
        " " + "10.  " * 6 + "10. ]"
    )


def test_a_field_longer_than_the_line_stands_alone():
    big = f"{1e300:.0f}"
    pad = " " * (len(big) - 1)
    assert str(tn.array([1.0, 1e300, 2.0])) == f"[{pad}1\n {big}\n {pad}2]"


def test_deep_arrays_are_laid_out_without_recursion_limits():
    assert str(tn.zeros((1,) * 300)) == "[" * 300 + "0" + "]" * 300


def test_line_width_saturates_at_zero_in_deep_rows():
    # The row of a rank-80 array has line width 0: every field gets its own
    # line, indented under the first.
    text = str(tn.zeros((1,) * 79 + (3,)))
    indent = " " * 80
    assert text == "[" * 80 + "0\n" + indent + "0\n" + indent + "0" + "]" * 80


# ---- Python entry points ----------------------------------------------------------------------

FORMAT_FUNCTIONS = [
    "_format_complex_repr",
    "_format_complex_str",
    "_format_int_repr",
    "_format_int_str",
    "_format_float_repr",
    "_format_float_str",
    "_format_int_val_repr",
    "_format_int_val_str",
]


def test_format_functions_are_registered_in_order():
    names = tn.__all__
    start = names.index(FORMAT_FUNCTIONS[0])
    assert names[start : start + 8] == FORMAT_FUNCTIONS
    assert names.index("imax") < start  # the buffer group comes first
    for name in FORMAT_FUNCTIONS:
        assert getattr(tn, name).__text_signature__ == "(arr)"


@pytest.mark.parametrize("name", FORMAT_FUNCTIONS)
def test_format_function_refuses_non_array(name):
    with pytest.raises(TypeError) as info:
        getattr(tn, name)([1.0])
    assert str(info.value) == "'list' object is not an instance of 'ndarray'"
    assert notes(info.value) == ["while processing 'arr'"]
    assert getattr(tn, name)(arr=tn.array([2.0])) == getattr(tn, name)(tn.array([2.0]))


def test_texts_of_an_exclusively_borrowed_array():
    a = tn.array([1.0, 2.0])
    seen = []

    class Probe:
        def __float__(self):
            for call in (repr, str, tn._format_float_str):
                try:
                    call(a)
                except RuntimeError as e:
                    seen.append((str(e), notes(e)))
            return 0.0

    a.fill(Probe())  # holds the exclusive borrow while converting its value
    assert seen == [
        ("Already mutably borrowed", []),
        ("Already mutably borrowed", []),
        ("Already mutably borrowed", ["while processing 'arr'"]),
    ]


def test_zero_size_arrays_with_huge_axes_format_at_once():
    """A zero-size array whose rows could not all be written (2^62 "[]"
    rows) is a MemoryError at once, in every text and in tolist; an empty
    first axis gives "[]" whatever follows it."""
    out = run_python("""
import tessary_native as tn
texts = [repr, str, tn._format_complex_repr, tn._format_complex_str, tn._format_int_repr, tn._format_int_str,
         tn._format_float_repr, tn._format_float_str, tn._format_int_val_repr, tn._format_int_val_str,
         lambda a: a.tolist()]
for shape in [(2 ** 62, 0), (2 ** 31, 2 ** 31, 0), (3, 2 ** 60, 0, 2), (0, 2 ** 62)]:
    a = tn.zeros(shape)
    seen = []
    for text in texts:
        try:
            seen.append(str(text(a)))
        except MemoryError:
            seen.append("MemoryError")
    print(sorted(set(seen)))
""", timeout=60)
    assert out.split("\n") == ["['MemoryError']"] * 3 + [
        "['[]', 'tessary.ndarray([]) dtype=complex128', 'tessary.ndarray([]) dtype=float64', "
        "'tessary.ndarray([]) dtype=int64']"]


@pytest.mark.parametrize("shape, text, nested", [((3, 0), "[[]\n []\n []]", [[], [], []]),
                                                  ((2, 2, 0), "[[[]\n  []]\n\n [[]\n  []]]", [[[], []], [[], []]])])
def test_rows_of_zero_size_arrays_are_written_in_full(shape, text, nested):
    a = tn.zeros(shape)
    assert str(a) == tn._format_float_str(a) == tn._format_complex_str(a) == text
    assert a.tolist() == nested
