"""Arrays as raw bytes: the array-interface dictionary, typed decoding with
from_buffer_typed, bytes_to_floats, and the integer helpers isum and imax."""
import struct

import pytest

import tessary_native as tn
from helpers import notes, same

NAN = float("nan")
INF = float("inf")
INVALID = "invalid array interface typestr"
UNSUPPORTED = "unsupported array interface typestr"
MAX_F32 = float.fromhex("0x1.fffffep127")
HALFWAY_F32 = float.fromhex("0x1.ffffffp127")
ABOVE_MAX_F32 = float.fromhex("0x1.fffffefffffffp127")  # rounds down to MAX_F32


def test_registration_order_and_signatures():
    names = [n for n in tn.__all__ if n in {"bytes_to_floats", "from_buffer_typed", "array_interface", "isum", "imax"}]
    assert names == ["bytes_to_floats", "from_buffer_typed", "array_interface", "isum", "imax"]
    assert tn.bytes_to_floats.__text_signature__ == "(bytes, count=...)"
    assert tn.from_buffer_typed.__text_signature__ == "(bytes, typestr, shape)"
    assert tn.array_interface.__text_signature__ == "(arr, typestr)"


# ---- the interface dictionary -----------------------------------------------------------------


def test_interface_property_of_a_2d_array():
    a = tn.array([[1.5, -2.0], [0.1, 3.0]])
    d = a.__array_interface__
    assert list(d) == ["shape", "typestr", "data", "version"]
    assert d == {"shape": (2, 2), "typestr": "<f8", "data": struct.pack("<4d", 1.5, -2.0, 0.1, 3.0), "version": 3}
    assert tn.array_interface(a, "<f8") == d


@pytest.mark.parametrize(
    "make,shape,values",
    [
        (lambda: tn.array([[1, 2, 3], [4, 5, 6]]).T, (3, 2), [1, 4, 2, 5, 3, 6]),
        (lambda: tn.array([1 + 2j, 3 - 4j]), (2,), [1, 3]),
        (lambda: tn.array(2.5), (), [2.5]),
        (lambda: tn.zeros((2, 0)), (2, 0), []),
    ],
    ids=["transposed: logical order", "complex: real part only", "0-d", "empty"],
)
def test_interface_data_in_row_major_logical_order(make, shape, values):
    d = make().__array_interface__
    assert d["shape"] == shape
    assert d["data"] == struct.pack(f"<{len(values)}d", *values)


# (type string, struct code, input values, stored values)
CONVERSIONS = [
    ("b1", "B", [0.0, -0.0, 2.0, NAN, -1e-300], [0, 0, 1, 1, 1]),
    # Nearest float32; from halfway between the largest float32 and 2**128 on,
    # infinity.
    ("f4", "f", [1.5, 0.1, -0.0, 1e39, -1e39, HALFWAY_F32, ABOVE_MAX_F32, NAN],
     [1.5, 0.10000000149011612, -0.0, INF, -INF, INF, MAX_F32, NAN]),
    ("f8", "d", [0.1, -0.0, INF, -INF, 5e-324, NAN], [0.1, -0.0, INF, -INF, 5e-324, NAN]),
    ("i1", "b", [3.7, -3.7, 300, -1e9, NAN, 127.9, -128.9], [3, -3, 127, -128, 0, 127, -128]),
    ("i2", "h", [40000, -40000, -2.9, NAN], [32767, -32768, -2, 0]),
    ("i4", "i", [3e9, -3e9, 7.9, 2147483647.5, NAN], [2147483647, -2147483648, 7, 2147483647, 0]),
    ("i8", "q", [1e19, -1e19, -5.5, 2.0**62, NAN, INF, -INF], [2**63 - 1, -(2**63), -5, 2**62, 0, 2**63 - 1, -(2**63)]),
    ("u1", "B", [3.7, -3.7, 300, -1e9, NAN, 255.5], [3, 0, 255, 0, 0, 255]),
    ("u2", "H", [70000, 65535.9, -0.5], [65535, 65535, 0]),
    ("u4", "I", [5e9, 1.5, -INF], [4294967295, 1, 0]),
    ("u8", "Q", [2e19, -1, 12345.9, NAN, INF, 2.0**63], [2**64 - 1, 0, 12345, 0, 2**64 - 1, 2**63]),
]


@pytest.mark.parametrize("order", ["<", ">", "|", "="])
@pytest.mark.parametrize("kind_size,code,values,stored", CONVERSIONS, ids=[c[0] for c in CONVERSIONS])
def test_round_trip_through_every_type_string(order, kind_size, code, values, stored):
    typestr = order + kind_size
    a = tn.array(values)
    d = tn.array_interface(a, typestr)
    assert d["typestr"] == typestr and d["shape"] == (len(values),) and d["version"] == 3
    want = stored
    endian = ">" if order == ">" else "<"
    unpacked = list(struct.unpack(f"{endian}{len(values)}{code}", d["data"]))
    assert same([float(v) for v in unpacked], [float(v) for v in want])
    back = tn.from_buffer_typed(d["data"], typestr, [len(values)])
    assert back.shape == (len(values),) and not back.is_complex
    assert same(back.tolist(), [float(v) for v in want])


def test_big_endian_reverses_each_item_and_one_byte_orders_agree():
    a = tn.array([1.0, -2.5])
    little = tn.array_interface(a, "<f8")["data"]
    big = tn.array_interface(a, ">f8")["data"]
    assert big == little[7::-1] + little[:7:-1]
    b = tn.array([1, 200])
    assert tn.array_interface(b, "|u1")["data"] == tn.array_interface(b, "<u1")["data"] == bytes([1, 200])


def test_round_trip_keeps_the_shape():
    a = tn.array([[[1, 2], [3, 4]], [[5, 6], [7, 8]]])
    d = tn.array_interface(a, ">i2")
    back = tn.from_buffer_typed(d["data"], ">i2", d["shape"])
    assert back.shape == (2, 2, 2) and back.tolist() == a.tolist()


TYPESTR_PARSE = [
    ("<f+8", None),
    ("<f08", None),
    ("<f0000000000000000000000008", None),
    ("", INVALID),
    ("<", INVALID),
    ("<f", INVALID),
    ("f8", INVALID),
    ("<f-8", INVALID),
    ("<f8 ", INVALID),
    ("<f 8", INVALID),
    ("<f+", INVALID),
    ("<f++8", INVALID),
    ("<f-", INVALID),
    ("<f18446744073709551616", INVALID),  # 2**64
    ("<é8", INVALID),  # the size would start inside a character
    ("€8", INVALID),
    ("<c16", UNSUPPORTED),
    ("<f2", UNSUPPORTED),
    ("<i3", UNSUPPORTED),
    ("<b2", UNSUPPORTED),
    ("<F8", UNSUPPORTED),
    ("<f0", UNSUPPORTED),
    ("<f18446744073709551615", UNSUPPORTED),
    ("é8", UNSUPPORTED),  # parses: the kind is the "8" after the first character
]


@pytest.mark.parametrize("typestr,error", TYPESTR_PARSE, ids=[repr(t) for t, _ in TYPESTR_PARSE])
def test_type_string_parse_in_array_interface(typestr, error):
    a = tn.array([1.5, 2.0])
    if error is None:
        assert tn.array_interface(a, typestr)["data"] == a.__array_interface__["data"]
        return
    with pytest.raises(ValueError) as info:
        tn.array_interface(a, typestr)
    assert str(info.value) == error
    assert notes(info.value) == []
    empty = tn.array([])
    if error == UNSUPPORTED:
        # No element is converted, so no kind is checked.
        assert tn.array_interface(empty, typestr) == {"shape": (0,), "typestr": typestr, "data": b"", "version": 3}
    else:
        with pytest.raises(ValueError, match=INVALID):
            tn.array_interface(empty, typestr)


def test_array_interface_argument_errors():
    with pytest.raises(TypeError) as info:
        tn.array_interface([1.0], "<f8")
    assert notes(info.value) == ["while processing 'arr'"]
    with pytest.raises(TypeError) as info:
        tn.array_interface(tn.zeros(1), b"<f8")
    assert str(info.value) == "'bytes' object is not an instance of 'str'"
    assert notes(info.value) == ["while processing 'typestr'"]


def test_array_interface_of_an_exclusively_borrowed_array():
    a = tn.array([1.0])
    seen = []

    class Probe:
        def __float__(self):
            for call in (lambda: a.__array_interface__, lambda: tn.array_interface(a, "<f8")):
                try:
                    call()
                except RuntimeError as e:
                    seen.append((str(e), notes(e)))
            return 0.0

    a.fill(Probe())
    assert seen == [("Already mutably borrowed", []), ("Already mutably borrowed", ["while processing 'arr'"])]


# ---- from_buffer_typed ------------------------------------------------------------------------

F8x4 = struct.pack("<4d", 1.0, 2.0, 3.0, 4.0)

FROM_BUFFER = [
    ("exact size", F8x4, "<f8", [2, 2], [[1.0, 2.0], [3.0, 4.0]]),
    ("surplus bytes ignored", F8x4 + b"\x01\x02\x03", "<f8", (2, 2), [[1.0, 2.0], [3.0, 4.0]]),
    ("big-endian i2", bytes([1, 0]), ">i2", [1], [256.0]),
    ("little-endian i2", bytes([1, 0]), "<i2", [1], [1.0]),
    ("empty with an unsupported kind", b"", "<c16", [0], []),
    ("empty axis among others", b"", "<f8", [3, 0], [[], [], []]),
    ("0-d", struct.pack("<d", 2.5), "<f8", [], 2.5),
    ("b1 reads any non-zero byte as 1", bytes([0, 7, 255]), "|b1", [3], [0.0, 1.0, 1.0]),
    ("i8 rounds to the nearest float64", struct.pack("<q", 2**63 - 1), "<i8", [1], [9.223372036854776e18]),
    ("u8 rounds to the nearest float64", struct.pack("<Q", 2**64 - 1), "<u8", [1], [1.8446744073709552e19]),
    ("f4 widens exactly", struct.pack("<f", 0.1), "<f4", [1], [0.10000000149011612]),
]


@pytest.mark.parametrize("data,typestr,shape,expected", [f[1:] for f in FROM_BUFFER], ids=[f[0] for f in FROM_BUFFER])
def test_from_buffer_typed(data, typestr, shape, expected):
    a = tn.from_buffer_typed(data, typestr, shape)
    assert a.shape == tuple(shape)
    assert a.tolist() == expected


def test_from_buffer_typed_accepts_a_bytes_subclass():
    class Raw(bytes):
        pass

    assert tn.from_buffer_typed(Raw(F8x4), "<f8", [4]).tolist() == [1.0, 2.0, 3.0, 4.0]


FROM_BUFFER_ERRORS = [
    ("one byte short", F8x4[:31], "<f8", [2, 2], ValueError, "buffer smaller than shape requires", None),
    ("size before kind", b"", "<c16", [1], ValueError, "buffer smaller than shape requires", None),
    ("count times size overflows", F8x4, "<f8", [2**62], ValueError, "buffer smaller than shape requires", None),
    ("wrapped count too large", b"", "<b1", [2**32, 2**32 + 1], ValueError, "buffer smaller than shape requires", None),
    ("unsupported kind", F8x4, "<c16", [1], ValueError, UNSUPPORTED, None),
    ("size 0", F8x4, "<f0", [0], ValueError, INVALID, None),
    ("invalid before size check", b"", "<f-8", [9], ValueError, INVALID, None),
    ("product wraps to 0", b"", "<f8", [2**63, 2], ValueError, "ShapeError/Overflow: arithmetic overflow", None),
    ("overflow beside an empty axis", b"", "<f8", [0, 2**40, 2**40], ValueError, "ShapeError/Overflow: arithmetic overflow", None),
    ("bytearray", bytearray(F8x4), "<f8", [4], TypeError, "'bytearray' object is not an instance of 'bytes'", "bytes"),
    ("memoryview", memoryview(F8x4), "<f8", [4], TypeError, "'memoryview' object is not an instance of 'bytes'", "bytes"),
    ("typestr not a str", F8x4, 8, [4], TypeError, "'int' object is not an instance of 'str'", "typestr"),
    ("shape a str", F8x4, "<f8", "4", TypeError, "a str cannot be taken as a sequence of values", "shape"),
    ("shape an int", F8x4, "<f8", 4, TypeError, "'int' object is not an instance of 'Sequence'", "shape"),
    ("negative length", F8x4, "<f8", [-1], OverflowError, None, "shape"),
    ("float length", F8x4, "<f8", [2.0], TypeError, None, "shape"),
]


@pytest.mark.parametrize("data,typestr,shape,exc,text,param", [f[1:] for f in FROM_BUFFER_ERRORS], ids=[f[0] for f in FROM_BUFFER_ERRORS])
def test_from_buffer_typed_errors(data, typestr, shape, exc, text, param):
    with pytest.raises(exc) as info:
        tn.from_buffer_typed(data, typestr, shape)
    assert type(info.value) is exc
    if text is not None:
        assert str(info.value) == text
    assert notes(info.value) == ([f"while processing '{param}'"] if param else [])


# ---- bytes_to_floats --------------------------------------------------------------------------

TWENTY = struct.pack("<2d", 1.5, -0.25) + b"\xff\xfe\xfd\xfc"


@pytest.mark.parametrize(
    "kwargs,expected",
    [({}, [1.5, -0.25]), ({"count": 1}, [1.5]), ({"count": 5}, [1.5, -0.25]), ({"count": -3}, [1.5, -0.25]),
     ({"count": 0}, [])],
    ids=["all", "1", "5", "-3", "0"],
)
def test_bytes_to_floats(kwargs, expected):
    a = tn.bytes_to_floats(TWENTY, **kwargs)
    assert a.shape == (len(expected),) and a.tolist() == expected


def test_bytes_to_floats_keeps_bits_and_needs_whole_values():
    assert tn.bytes_to_floats(b"\x01" * 7).tolist() == []
    nan_payload = struct.pack("<Q", 0x7FF0000000000001)
    a = tn.bytes_to_floats(nan_payload)
    assert a.__array_interface__["data"] == nan_payload


def test_bytes_to_floats_argument_errors():
    with pytest.raises(TypeError) as info:
        tn.bytes_to_floats(TWENTY, None)
    assert notes(info.value) == ["while processing 'count'"]
    with pytest.raises(TypeError) as info:
        tn.bytes_to_floats(bytearray(TWENTY))
    assert notes(info.value) == ["while processing 'bytes'"]
    with pytest.raises(OverflowError) as info:
        tn.bytes_to_floats(TWENTY, 2**63)
    assert notes(info.value) == ["while processing 'count'"]


# ---- isum and imax ----------------------------------------------------------------------------

INTEGERS = [
    (tn.isum, [1, 2, 3], 6),
    (tn.isum, [], 0),
    (tn.isum, (-5, 5), 0),
    (tn.isum, [2**63 - 1, 1, -1], 2**63 - 1),  # only the total must fit
    (tn.isum, [-(2**63), 0], -(2**63)),
    (tn.imax, [-5, -2], -2),
    (tn.imax, (3, 9, 1), 9),
    (tn.imax, [-(2**63)], -(2**63)),
    (tn.imax, range(4), 3),
]


@pytest.mark.parametrize("fn,values,expected", INTEGERS, ids=[f"{f.__name__}{v!r}" for f, v, _ in INTEGERS])
def test_integer_helpers(fn, values, expected):
    got = fn(values)
    assert type(got) is int and got == expected


INTEGER_ERRORS = [
    (tn.isum, [2**63 - 1, 1], OverflowError, "integer sum does not fit in 64 bits", None),
    (tn.isum, [-(2**63), -1], OverflowError, "integer sum does not fit in 64 bits", None),
    (tn.imax, [], ValueError, "max() arg is an empty sequence", None),
    (tn.isum, "12", TypeError, "a str cannot be taken as a sequence of values", "values"),
    (tn.imax, 5, TypeError, "'int' object is not an instance of 'Sequence'", "values"),
    (tn.isum, [1.5], TypeError, None, "values"),
    (tn.imax, [2**63], OverflowError, None, "values"),
]


@pytest.mark.parametrize("fn,values,exc,text,param", INTEGER_ERRORS, ids=[f"{e[0].__name__}{e[1]!r}" for e in INTEGER_ERRORS])
def test_integer_helper_errors(fn, values, exc, text, param):
    with pytest.raises(exc) as info:
        fn(values)
    if text is not None:
        assert str(info.value) == text
    assert notes(info.value) == ([f"while processing '{param}'"] if param else [])
