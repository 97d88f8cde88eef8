"""Delimited text files: save_text and load_text."""

import errno
import math
import os
import random
import struct
import subprocess
import sys
import time

import pytest

import tessary_native as tn
from helpers import notes, raised, while_exclusively_borrowed
from io_files import bits, flat, from_bits, reason, write

NAN, INF = math.nan, math.inf


def saved(tmp_path, a, **kw):
    path = str(tmp_path / "out.txt")
    assert tn.save_text(path, a, **kw) is None
    return open(path, "rb").read().decode()


def loaded(tmp_path, text, **kw):
    data = text.encode() if isinstance(text, str) else text
    return tn.load_text(write(tmp_path / "in.txt", data), **kw)


# ---- save_text ---------------------------------------------------------------------

@pytest.mark.parametrize("make, kw, text", [
    (lambda: tn.array([[1.0, 2.5], [3.0, -0.0]]), {}, "1 2.5\n3 -0\n"),
    (lambda: tn.array([1.9, -1.9, NAN]), {"fmt": "%d"}, "1 -1 0\n"),
    (lambda: tn.array([1.9, -1.9, NAN]), {"fmt": "%5.2f"}, "1.9 -1.9 NaN\n"),
    (lambda: tn.array([1e300, -INF, INF, 0.5, -0.5, -0.0]), {"fmt": "%i"},
     "9223372036854775807 -9223372036854775808 9223372036854775807 0 0 0\n"),
    (lambda: tn.array([9.2233720368547748e18, -9.2233720368547758e18]), {"fmt": "%d"},
     "9223372036854774784 -9223372036854775808\n"),
    (lambda: tn.array([2.5, 3.0]), {"fmt": "%5d"}, "2.5 3\n"),
    (lambda: tn.array([2.5, 3.0]), {"fmt": "value: %i!"}, "2 3\n"),
    (lambda: tn.array([2.5, 3.0]), {"fmt": "%%d"}, "2 3\n"),
    (lambda: tn.array([1.0, 2.0, 3.0]), {"delimiter": ","}, "1,2,3\n"),
    (lambda: tn.array([1.0, 2.0, 3.0]), {"delimiter": ""}, "123\n"),
    (lambda: tn.array([[1.0, 2.0], [3.0, 4.0]]), {"delimiter": " :: ", "fmt": "%d"}, "1 :: 2\n3 :: 4\n"),
    (lambda: tn.array([1.0, 2.0]), {"delimiter": "\u00e9"}, "1\u00e92\n"),
    (lambda: tn.zeros(0), {}, "\n"),
    (lambda: tn.zeros((0, 3)), {}, ""),
    (lambda: tn.zeros((2, 0)), {}, "\n\n"),
    (lambda: tn.zeros((2, 0, 3)), {}, ""),
    (lambda: tn.array(7.0), {}, "7\n"),
    (lambda: tn.array([[[1.0, 2.0]], [[3.0, 4.0]]]), {"delimiter": ","}, "1\n2\n3\n4\n"),
    (lambda: tn.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]).T, {}, "1 4\n2 5\n3 6\n"),
    (lambda: tn.array([[1 + 2j, 3j, -4 - 1j]]), {}, "1 0 -4\n"),
])
def test_saved_text(tmp_path, make, kw, text):
    assert saved(tmp_path, make(), **kw) == text


@pytest.mark.parametrize("value, text", [
    (2.5, "2.5"),
    (100.0, "100"),
    (-3.0, "-3"),
    (0.001, "0.001"),
    (1e-7, "0.0000001"),
    (1e20, "100000000000000000000"),
    (0.1 + 0.2, "0.30000000000000004"),
    (1 / 3, "0.3333333333333333"),
    (5e-324, "0." + "0" * 323 + "5"),
    (1.7976931348623157e308, "17976931348623157" + "0" * 292),
    (123456789012345678.0, "123456789012345680"),
    (-1.5e-10, "-0.00000000015"),
    (0.0, "0"),
    (-0.0, "-0"),
    (INF, "inf"),
    (-INF, "-inf"),
    (NAN, "NaN"),
    (from_bits(0xFFF8000000000001)[0], "NaN"),
])
def test_float_text(tmp_path, value, text):
    assert saved(tmp_path, tn.array([value])) == text + "\n"


def test_save_errors(tmp_path):
    path = str(tmp_path / "a.txt")
    a = tn.zeros(2)
    for kw, param in (({"fmt": None}, "fmt"), ({"delimiter": None}, "delimiter"), ({"fmt": 5}, "fmt")):
        exc = raised(lambda: tn.save_text(path, a, **kw))
        assert type(exc) is TypeError and notes(exc) == [f"while processing '{param}'"]
    exc = raised(lambda: tn.save_text(path, a, delimiter="\ud800"))
    assert type(exc) is UnicodeEncodeError and notes(exc) == ["while processing 'delimiter'"]
    exc = raised(lambda: tn.save_text(path, [1.0]))
    assert str(exc) == "'list' object is not an instance of 'ndarray'" and notes(exc) == ["while processing 'a'"]
    exc = raised(lambda: tn.save_text(None, a))
    assert str(exc) == "'None' is not an instance of 'str'" and notes(exc) == ["while processing 'filename'"]
    assert not os.path.exists(path)
    exc = raised(lambda: tn.save_text(str(tmp_path / "no" / "a.txt"), a))
    assert type(exc) is ValueError and str(exc) == "Failed to create file: " + reason(errno.ENOENT)
    exc = raised(lambda: tn.save_text("a\0.txt", a))
    assert str(exc) == "Failed to create file: file name contained an unexpected NUL byte"
    box = while_exclusively_borrowed(a, lambda: tn.save_text(path, a))
    assert str(box["exc"]) == "Already mutably borrowed" and notes(box["exc"]) == ["while processing 'a'"]
    assert not os.path.exists(path)


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="needs /dev/full")
def test_save_write_failure():
    exc = raised(lambda: tn.save_text("/dev/full", tn.zeros((3, 3))))
    assert type(exc) is ValueError and str(exc) == reason(errno.ENOSPC)


def test_save_keywords_and_signature(tmp_path):
    path = str(tmp_path / "k.txt")
    tn.save_text(filename=path, a=tn.array([1.0, 2.0]), fmt="%d", delimiter=";")
    assert open(path).read() == "1;2\n"
    assert tn.save_text.__text_signature__ == '(filename, a, fmt="%.18e", delimiter=" ")'
    assert tn.load_text.__text_signature__ == "(filename, delimiter=None, skiprows=0)"


# ---- load_text ---------------------------------------------------------------------

@pytest.mark.parametrize("text, kw, shape, values", [
    ("1 2 3\n4 5 6\n", {}, (2, 3), [1, 2, 3, 4, 5, 6]),
    ("1\n2\n3\n", {}, (3,), [1, 2, 3]),
    ("1 2 3", {}, (1, 3), [1, 2, 3]),
    ("", {}, (0,), []),
    ("\n\n  \n", {}, (0,), []),
    ("1,2\n3,4\n", {}, (0,), []),
    ("1,2\n3,4\n", {"delimiter": ","}, (2, 2), [1, 2, 3, 4]),
    ("1, 2\n 3 ,4 \n", {"delimiter": ","}, (2, 2), [1, 2, 3, 4]),
    ("1,,2\n", {"delimiter": ","}, (1, 2), [1, 2]),
    ("1::2::3\n", {"delimiter": "::"}, (1, 3), [1, 2, 3]),
    ("1:::2\n", {"delimiter": "::"}, (1,), [1]),
    ("123\n", {"delimiter": ""}, (1, 3), [1, 2, 3]),
    ("1\u00e92\n", {"delimiter": ""}, (1, 2), [1, 2]),
    ("1\u00e92\n", {"delimiter": "\u00e9"}, (1, 2), [1, 2]),
    ("# x y\n1 2\n", {}, (1, 2), [1, 2]),
    ("# 1 2\n3 4\n", {}, (2, 2), [1, 2, 3, 4]),
    # Only the total count is compared with rows x first row length.
    ("1 2\n3 4 5\n6\n", {}, (3, 2), [1, 2, 3, 4, 5, 6]),
    ("header line\n1 2\n", {"skiprows": 1}, (1, 2), [1, 2]),
    ("1\n2\n", {"skiprows": 10}, (0,), []),
    ("\n\n3 4\n5 6\n", {"skiprows": 2}, (2, 2), [3, 4, 5, 6]),
    ("1 2\n3 4\n", {"skiprows": 1}, (1, 2), [3, 4]),
    ("1 2\r\n3 4\r\n", {}, (2, 2), [1, 2, 3, 4]),
    ("1 2\r\n3 4\r", {}, (2, 2), [1, 2, 3, 4]),
    ("1\u00a02\u30003\u20284\n", {}, (1, 4), [1, 2, 3, 4]),
    ("1\x0b2\x0c3\t4\x1c5\n", {}, (1, 3), [1, 2, 3]),  # U+001C is not white space
    # A byte-order mark is not white space: it spoils the first piece.
    ("\ufeff1 2 3\n", {}, (1, 2), [2, 3]),
    ("\ufeff1\n2\n", {}, (1,), [2]),
    ("  7  \n", {}, (1,), [7]),
])
def test_loaded_arrays(tmp_path, text, kw, shape, values):
    a = loaded(tmp_path, text, **kw)
    assert type(a) is tn.ndarray and a.dtype == "float64"
    assert a.shape == shape
    assert flat(a.tolist()) == [float(v) for v in values]


@pytest.mark.parametrize("text", ["1 2\n3\n", "1\n2 3\n", "1 2 3\n4 5\n"])
def test_row_count_mismatch(tmp_path, text):
    exc = raised(lambda: loaded(tmp_path, text))
    assert type(exc) is ValueError and str(exc) == "ShapeError/IncompatibleShape: incompatible shapes"


@pytest.mark.parametrize("piece, value", [
    ("1e3", 1000.0), ("-inf", -INF), ("NaN", NAN), ("+.5", 0.5), ("5.", 5.0), ("INFINITY", INF),
    ("-Infinity", -INF), ("+nan", NAN), ("1E-2", 0.01), ("-0", -0.0), ("0e999999", 0.0), ("007", 7.0),
    ("1.5e+3", 1500.0), (".5e-1", 0.05),
    # Correct rounding, ties to even.
    ("9007199254740993", 9007199254740992.0), ("9007199254740995", 9007199254740996.0),
    ("0.1", 0.1), ("2.2250738585072011e-308", 2.225073858507201e-308),
    # Beyond the range: infinities and zeros of the right sign.
    ("1e400", INF), ("-1e400", -INF), ("1e-400", 0.0), ("-1e-400", -0.0), ("1" + "0" * 400, INF),
    ("0." + "0" * 400 + "1", 0.0), ("1e99999999999999999999", INF), ("-1e-99999999999999999999", -0.0),
    ("0.00001e-320", 0.0), ("100000e-328", 1e-323),
    ("2.4703282292062328e-324", 5e-324), ("2.4703282292062327e-324", 0.0), ("1.7976931348623159e308", INF),
    ("0.0000000000000000000000000000001e339", 1e308),
])
def test_number_pieces(tmp_path, piece, value):
    a = loaded(tmp_path, piece + "|9\n", delimiter="|")
    got = a.tolist()[0][0]
    assert bits([got]) == bits([value]) or (math.isnan(value) and math.isnan(got))


@pytest.mark.parametrize("piece", ["1_000", "0x10", "1,5", ".", "e5", "1e", "1e+", "+-1", "inf5", "nan(1)",
                                   "\u0661", "1 000", "++1", "-", "+", "1.2.3", ".e1", "1e1.5", "infinit",
                                   "in", "0b1", "\uff11", "1d5", ""])
def test_pieces_that_are_dropped(tmp_path, piece):
    assert loaded(tmp_path, piece + "|9\n", delimiter="|").tolist() == [9.0]


def test_long_lines_and_many_rows(tmp_path):
    row = " ".join(str(i) for i in range(5000))
    a = loaded(tmp_path, row + "\n" + row)
    assert a.shape == (2, 5000) and a.tolist()[1][4999] == 4999.0
    text = "".join(f"{i} {i + 0.5}\n" for i in range(20000))
    a = loaded(tmp_path, text)
    assert a.shape == (20000, 2) and a.tolist()[19999] == [19999.0, 19999.5]


def test_invalid_utf8(tmp_path):
    assert loaded(tmp_path, b"\xff\xfe bad\n1 2\n", skiprows=1).tolist() == [[1.0, 2.0]]
    for data in (b"1 2\n\xc3\x28\n", b"\xed\xa0\x80\n", b"1 \xc0\xaf\n", b"1 2\n3 \xe2\x82"):
        exc = raised(lambda: loaded(tmp_path, data))
        assert type(exc) is ValueError and str(exc) == "stream did not contain valid UTF-8"


def test_load_file_errors(tmp_path):
    exc = raised(lambda: tn.load_text(str(tmp_path / "none.txt")))
    assert type(exc) is ValueError and str(exc) == "Failed to open file: " + reason(errno.ENOENT)
    exc = raised(lambda: tn.load_text("x\0y"))
    assert str(exc) == "Failed to open file: file name contained an unexpected NUL byte"
    # A read error ends the call at once, skipped lines or not.
    for skip in (0, 5, 2 ** 64 - 1):
        exc = raised(lambda: tn.load_text(str(tmp_path), skiprows=skip))
        assert type(exc) is ValueError and str(exc) == reason(errno.EISDIR)


@pytest.mark.parametrize("kw, exc_type, param", [
    ({"skiprows": -1}, OverflowError, "skiprows"),
    ({"skiprows": 2 ** 64}, OverflowError, "skiprows"),
    ({"skiprows": 1.0}, TypeError, "skiprows"),
    ({"skiprows": None}, TypeError, "skiprows"),
    ({"delimiter": 1}, TypeError, "delimiter"),
    ({"delimiter": b","}, TypeError, "delimiter"),
])
def test_load_argument_errors(tmp_path, kw, exc_type, param):
    path = write(tmp_path / "a.txt", b"1 2\n")
    exc = raised(lambda: tn.load_text(path, **kw))
    assert type(exc) is exc_type and notes(exc) == [f"while processing '{param}'"]


def test_load_accepts_keywords_and_none(tmp_path):
    path = write(tmp_path / "a.txt", b"skip\n1 2\n")
    assert tn.load_text(filename=path, delimiter=None, skiprows=True).tolist() == [[1.0, 2.0]]
    assert tn.load_text(path, " ", 1).tolist() == [[1.0, 2.0]]


def random_doubles(rng, n):
    out = []
    while len(out) < n:
        v = struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
        if not math.isnan(v):
            out.append(v)
    return out


@pytest.mark.parametrize("delimiter", [" ", ",", "\t", ";;", "\u00a6"])
def test_round_trip_of_2d_arrays_is_bit_exact(tmp_path, delimiter):
    rng = random.Random(len(delimiter) + ord(delimiter[0]))
    values = random_doubles(rng, 60) + [-0.0, 0.0, INF, -INF, 5e-324, -1.7976931348623157e308, 1e-7, 1e22]
    rows = [values[i:i + 4] for i in range(0, len(values), 4)]
    path = str(tmp_path / "rt.txt")
    tn.save_text(path, tn.array(rows), delimiter=delimiter)
    b = tn.load_text(path, delimiter=None if delimiter == " " else delimiter)
    assert b.shape == (len(rows), 4)
    assert bits(flat(b.tolist())) == bits(values)


@pytest.mark.parametrize("make, shape", [
    (lambda: tn.array([1.0, 2.0, 3.0]), (1, 3)),
    (lambda: tn.array([4.0]), (1,)),
    (lambda: tn.array([[1.0], [2.0]]), (2,)),
    (lambda: tn.array(5.0), (1,)),
    (lambda: tn.array([[[1.0, 2.0]], [[3.0, 4.0]]]), (4,)),
    (lambda: tn.zeros((0, 2)), (0,)),
    (lambda: tn.zeros(0), (0,)),
])
def test_round_trip_shapes(tmp_path, make, shape):
    path = str(tmp_path / "s.txt")
    a = make()
    tn.save_text(path, a)
    b = tn.load_text(path)
    assert b.shape == shape and flat(b.tolist()) == flat(a.tolist())


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="needs FIFOs")
def test_fifo_with_a_writer_waiting_streams_its_lines(tmp_path):
    # The reader opens without waiting, yet a writer already blocked on the
    # FIFO's other end is seen, and its lines arrive whole.
    fifo = str(tmp_path / "fifo")
    os.mkfifo(fifo)
    code = f"print('ready', flush=True); open({fifo!r}, 'w').write('1 2\\n3 4\\n')"
    writer = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True)
    try:
        assert writer.stdout.readline() == "ready\n"
        time.sleep(0.2)  # from the print to the open: a handful of bytecodes
        assert tn.load_text(fifo).tolist() == [[1.0, 2.0], [3.0, 4.0]]
    finally:
        try:
            writer.wait(timeout=30)
        except subprocess.TimeoutExpired:
            writer.kill()
            writer.wait()
