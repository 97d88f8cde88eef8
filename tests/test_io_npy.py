"""NPY array files: save_npy and load_npy."""

import errno
import os
import struct

import pytest

import tessary_native as tn
from helpers import notes, raised, run_python, while_exclusively_borrowed
from io_files import MAGIC, bits, f8, flat, from_bits, npy_bytes, reason, write

HEAD = "{'descr': '<f8', 'fortran_order': False, 'shape': ("


def written_header(shape_text):
    """The header the writer must produce: the text, spaces up to the next
    64-byte boundary of the whole prefix, and a line feed."""
    text = HEAD + shape_text + "), }"
    header_len = -(-(10 + len(text) + 1) // 64) * 64 - 10
    return (text + " " * (header_len - len(text) - 1) + "\n").encode()


def nested(shape, start=1.0):
    """Nested lists of shape `shape` counting up from `start`."""
    if not shape:
        return start
    step = 1
    for d in shape[1:]:
        step *= d
    return [nested(shape[1:], start + i * step) for i in range(shape[0])]


def test_three_values_byte_for_byte(tmp_path):
    path = str(tmp_path / "x.npy")
    assert tn.save_npy(path, tn.array([1.0, 2.0, 3.0])) is None
    data = open(path, "rb").read()
    text = b"{'descr': '<f8', 'fortran_order': False, 'shape': (3,), }"
    assert len(text) == 57
    assert data == MAGIC + b"\x01\x00\x76\x00" + text + b" " * 60 + b"\n" + f8(1.0, 2.0, 3.0)
    assert len(data) == 152 and data[128:136] == bytes.fromhex("000000000000F03F")


@pytest.mark.parametrize("make, shape_text, values", [
    (lambda: tn.array(7.0), "", [7.0]),
    (lambda: tn.zeros((2, 0)), "2, 0", []),
    (lambda: tn.zeros(0), "0,", []),
    (lambda: tn.array(nested((2, 3, 4))), "2, 3, 4", [float(i) for i in range(1, 25)]),
    # Stored column-major: written in logical row-major order all the same.
    (lambda: tn.array(nested((3, 2))).T, "2, 3", [1.0, 3.0, 5.0, 2.0, 4.0, 6.0]),
    (lambda: tn.array(nested((2, 3, 4))).T, "4, 3, 2",
     [float(1 + k * 1 + j * 4 + i * 12) for k in range(4) for j in range(3) for i in range(2)]),
    # Complex: the real parts alone, with nothing marking the rest.
    (lambda: tn.array([[1 + 5j, 2 - 1j], [3, 4j]]), "2, 2", [1.0, 2.0, 3.0, 0.0]),
    (lambda: tn.array(nested((1, 1, 1, 1, 1, 1))), "1, 1, 1, 1, 1, 1", [1.0]),
])
def test_written_bytes(tmp_path, make, shape_text, values):
    path = str(tmp_path / "a.npy")
    tn.save_npy(path, make())
    data = open(path, "rb").read()
    assert data == MAGIC + b"\x01\x00" + struct.pack("<H", len(written_header(shape_text))) + \
        written_header(shape_text) + f8(*values)
    assert (len(data) - 8 * len(values)) % 64 == 0


@pytest.mark.parametrize("shape, prefix_len, spaces", [
    ((1,) * 20 + (10,), 128, 0),  # the text and line feed fill the first block exactly
    ((1,) * 20 + (2,), 128, 1),
    ((1,) * 21 + (2,), 192, 62),  # two characters more move the data to the next block
])
def test_header_padding_at_block_edges(tmp_path, shape, prefix_len, spaces):
    path = str(tmp_path / "a.npy")
    tn.save_npy(path, tn.zeros(shape))
    data = open(path, "rb").read()
    header = written_header(", ".join(map(str, shape)))
    assert len(header) + 10 == prefix_len
    assert header.endswith(b"), }" + b" " * spaces + b"\n")
    assert data == MAGIC + b"\x01\x00" + struct.pack("<H", len(header)) + header + f8(*[0.0] * shape[-1])
    assert tn.load_npy(path).shape == shape


SPECIALS = from_bits(0x7FF8000000000001, 0xFFF0000000000000, 0x8000000000000000, 0x0000000000000001,
                     0x7FEFFFFFFFFFFFFF, 0xFFF4000000000000)


@pytest.mark.parametrize("make", [
    lambda: tn.array(SPECIALS),
    lambda: tn.array([SPECIALS[:3], SPECIALS[3:]]),
    lambda: tn.array([SPECIALS[:3], SPECIALS[3:]]).T,
    lambda: tn.array(-0.0),
    lambda: tn.zeros((0, 3)),
    lambda: tn.zeros((3, 0, 2)),
    lambda: tn.array(nested((2, 3, 4, 5))),
])
def test_round_trip_keeps_shape_and_bits(tmp_path, make):
    a = make()
    path = str(tmp_path / "r.npy")
    tn.save_npy(path, a)
    b = tn.load_npy(path)
    assert type(b) is tn.ndarray and b.dtype == "float64"
    assert b.shape == a.shape
    assert bits(flat(b.tolist())) == bits(flat(a.tolist()))


def test_load_returns_plain_ndarray_that_owns_its_data(tmp_path):
    path = str(tmp_path / "a.npy")
    tn.save_npy(path, tn.array([[1.0, 2.0], [3.0, 4.0]]))
    b = tn.load_npy(filename=path)
    assert b.flags.C_CONTIGUOUS and b.flags.OWNDATA
    b.fill(0.0)
    assert tn.load_npy(path).tolist() == [[1.0, 2.0], [3.0, 4.0]]


@pytest.mark.parametrize("header, data, shape, values", [
    # Another writer's padding and version: only the 16-bit length field counts.
    ("{'descr': '<f8', 'fortran_order': False, 'shape': (2, 3), }\n", f8(*range(6)), (2, 3), list(range(6))),
    ("{'shape':(3,),'descr':'<f8'}" + " " * 300 + "\n", f8(1, 2, 3), (3,), [1, 2, 3]),
    # The order flag and element type are not looked at.
    ("{'descr': '<f8', 'fortran_order': True, 'shape': (2, 2), }", f8(1, 3, 2, 4), (2, 2), [1, 3, 2, 4]),
    ("{'descr': '<i8', 'fortran_order': False, 'shape': (2,), }", struct.pack("<2q", 1, -1), (2,),
     from_bits(1, 0xFFFFFFFFFFFFFFFF)),
    ("{'descr': '>f8', 'fortran_order': False, 'shape': (1,), }", struct.pack(">d", 1.0), (1,),
     from_bits(0x000000000000F03F)),
    # Short data: missing values are 0.0 and a partial last value is dropped.
    ("{'shape': (4,)}", f8(1, 2) + b"\x00\x00\x00\x00\x00\x00\xF0", (4,), [1, 2, 0, 0]),
    ("{'shape': (2, 2)}", b"", (2, 2), [0, 0, 0, 0]),
    # Bytes after the last value are never read.
    ("{'shape': (2,)}", f8(1, 2, 3, 4) + b"junk", (2,), [1, 2]),
    # No usable shape: a 0-d array from the first eight data bytes.
    ("{'descr': '<f8'}", f8(5, 6), (), [5]),
    ("{'shape': ()}", f8(5), (), [5]),
    ("{'shape': (x)}", f8(5), (), [5]),
    ("[1, 2, 3]", f8(5), (), [5]),
    ("", f8(5), (), [5]),
])
def test_lenient_reading(tmp_path, header, data, shape, values):
    path = write(tmp_path / "f.npy", npy_bytes(header, data, version=b"\x03\x07"))
    a = tn.load_npy(path)
    assert a.shape == shape
    assert bits(flat(a.tolist())) == bits([float(v) for v in values])


@pytest.mark.parametrize("text, shape", [
    ("'shape': (3,)", (3,)),
    ("'shape': (3)", (3,)),
    ("'shape': ( 3 , )", (3,)),
    ("'shape': (+3,)", (3,)),
    ("'shape': (2, 3)", (2, 3)),
    ("'shape': (2, x, 3)", (2, 3)),
    ("'shape': (2, -1, 3)", (2, 3)),
    ("'shape': (2, +, 3, ,)", (2, 3)),
    ("'shape': (18446744073709551616, 2)", (2,)),
    ("'shape': (9223372036854775807, 0)", (9223372036854775807, 0)),
    ("'shape': (\u00a02\u3000,\u20033\u2029)", (2, 3)),
    ("'shape': (2\u00a0\u00a03)", ()),
    ("'shape': (\uff12,)", ()),
    ("'shape'", ()),
    ("'shape': )(2,)", ()),
    ("shape", ()),
    ("shape\u00e9(2,)", (2,)),
    ("'shape': 2, 3", ()),
    ("'shape': [2, 3]", ()),
    ("'descr': (4,), 'shape': (2,)", (2,)),
    ("'shape': (2,), 'other': (3,)", (2,)),
])
def test_shape_text(tmp_path, text, shape):
    n = 1
    for d in shape:
        n *= d
    path = write(tmp_path / "s.npy", npy_bytes("{" + text + "}", f8(*range(min(n, 8)))))
    assert tn.load_npy(path).shape == shape


def test_header_bytes_that_are_not_utf8(tmp_path):
    path = write(tmp_path / "s.npy", npy_bytes(b"{'\xff\xfe': 1, 'shape': (\xc3, 2, \xe2\x80, 3)}", f8(*range(6))))
    a = tn.load_npy(path)
    assert a.shape == (2, 3) and a.tolist() == [[0, 1, 2], [3, 4, 5]]


@pytest.mark.parametrize("content, message", [
    (b"", "failed to fill whole buffer"),
    (MAGIC[:5], "failed to fill whole buffer"),
    (MAGIC[:5] + bytes([0x58]), "Not a valid .npy file"),
    (b"PK\x03\x04\x14\x00" + b"\x00" * 200, "Not a valid .npy file"),
    (MAGIC + b"\x01", "failed to fill whole buffer"),
    (MAGIC + b"\x01\x00\x76", "failed to fill whole buffer"),
    # A header length beyond the end of the file.
    (MAGIC + b"\x01\x00\xff\xff{'shape': (3,)}", "failed to fill whole buffer"),
    # Element counts beyond 64 bits.
    (npy_bytes("{'shape': (4294967296, 4294967296)}", f8(1)), "ShapeError/Overflow: arithmetic overflow"),
    (npy_bytes("{'shape': (1099511627776, 1099511627776)}"), "ShapeError/Overflow: arithmetic overflow"),
    (npy_bytes("{'shape': (3037000500, 3037000500, 0)}"), "ShapeError/Overflow: arithmetic overflow"),
    (npy_bytes("{'shape': (18446744073709551615, 0)}"), "ShapeError/Overflow: arithmetic overflow"),
])
def test_malformed_files(tmp_path, content, message):
    path = write(tmp_path / "bad.npy", content)
    exc = raised(lambda: tn.load_npy(path))
    assert type(exc) is ValueError and str(exc) == message


@pytest.mark.parametrize("shape", ["(2305843009213693952,)", "(1048576, 1048576, 1048576)"])
def test_count_that_fits_but_cannot_be_stored(tmp_path, shape):
    path = write(tmp_path / "big.npy", npy_bytes("{'shape': " + shape + "}", f8(1)))
    assert type(raised(lambda: tn.load_npy(path))) is MemoryError


def test_missing_file_directory_and_nul(tmp_path):
    exc = raised(lambda: tn.load_npy(str(tmp_path / "none.npy")))
    assert type(exc) is ValueError and str(exc) == "Failed to open file: " + reason(errno.ENOENT)
    exc = raised(lambda: tn.load_npy(str(tmp_path)))
    assert type(exc) is ValueError and str(exc) == reason(errno.EISDIR)
    exc = raised(lambda: tn.load_npy("a\0b.npy"))
    assert str(exc) == "Failed to open file: file name contained an unexpected NUL byte"


def test_save_failures(tmp_path):
    a = tn.array([1.0])
    target = tmp_path / "missing" / "a.npy"
    exc = raised(lambda: tn.save_npy(str(target), a))
    assert type(exc) is ValueError and str(exc) == "Failed to create file: " + reason(errno.ENOENT)
    assert not target.parent.exists()
    exc = raised(lambda: tn.save_npy(str(tmp_path / "a\0b"), a))
    assert str(exc) == "Failed to create file: file name contained an unexpected NUL byte"
    assert os.listdir(tmp_path) == []
    exc = raised(lambda: tn.save_npy(str(tmp_path), a))
    assert str(exc) == "Failed to create file: " + reason(errno.EISDIR)


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="needs FIFOs")
def test_fifo_without_a_partner_does_not_block(tmp_path):
    # Opening a FIFO waits for its other end; with nobody there the call
    # used to block for good, the interpreter lock held. A child process
    # with a timeout turns such a hang into a failure.
    fifo = str(tmp_path / "fifo")
    os.mkfifo(fifo)
    out = run_python(f"""
import tessary_native as tn
fifo = {fifo!r}
calls = [lambda: tn.load_npy(fifo), lambda: tn.load_npz(fifo), lambda: tn.load_text(fifo),
         lambda: tn.save_npy(fifo, tn.array([1.0])), lambda: tn.save_text(fifo, tn.array([1.0])),
         lambda: tn.savez_npz(fifo, [tn.array([1.0])], ["a"])]
for call in calls:
    try:
        print(repr(call().tolist()))
    except ValueError as exc:
        print(exc)
""", timeout=30)
    no_reader = "Failed to create file: " + reason(errno.ENXIO)
    assert out.splitlines() == ["failed to fill whole buffer", "invalid Zip archive: Could not find EOCD", "[]",
                                no_reader, no_reader, no_reader]


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="needs /dev/full")
def test_write_failure_reports_the_reason():
    exc = raised(lambda: tn.save_npy("/dev/full", tn.zeros(10)))
    assert type(exc) is ValueError and str(exc) == reason(errno.ENOSPC)


def test_relative_path(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    tn.save_npy("rel.npy", tn.array([4.0]))
    assert tn.load_npy("rel.npy").tolist() == [4.0]
    assert os.path.getsize(tmp_path / "rel.npy") == 136


def test_existing_file_is_truncated(tmp_path):
    path = write(tmp_path / "a.npy", b"x" * 1000)
    tn.save_npy(path, tn.array(1.0))
    assert os.path.getsize(path) == 136


def test_argument_errors(tmp_path):
    path = str(tmp_path / "a.npy")
    exc = raised(lambda: tn.save_npy(3, tn.zeros(1)))
    assert type(exc) is TypeError and str(exc) == "'int' object is not an instance of 'str'"
    assert notes(exc) == ["while processing 'filename'"]
    exc = raised(lambda: tn.save_npy(tmp_path / "a.npy", tn.zeros(1)))
    assert type(exc) is TypeError and notes(exc) == ["while processing 'filename'"]
    exc = raised(lambda: tn.save_npy(path, [1.0]))
    assert type(exc) is TypeError and str(exc) == "'list' object is not an instance of 'ndarray'"
    assert notes(exc) == ["while processing 'a'"]
    exc = raised(lambda: tn.load_npy(None))
    assert type(exc) is TypeError and str(exc) == "'None' is not an instance of 'str'"
    exc = raised(lambda: tn.load_npy("\udc80.npy"))
    assert type(exc) is UnicodeEncodeError and notes(exc) == ["while processing 'filename'"]
    assert not os.path.exists(path)


def test_exclusively_borrowed_array(tmp_path):
    a = tn.zeros(2)
    box = while_exclusively_borrowed(a, lambda: tn.save_npy(str(tmp_path / "a.npy"), a))
    exc = box["exc"]
    assert type(exc) is RuntimeError and str(exc) == "Already mutably borrowed"
    assert notes(exc) == ["while processing 'a'"]
    assert not (tmp_path / "a.npy").exists()


def test_signatures():
    assert tn.save_npy.__text_signature__ == "(filename, a)"
    assert tn.load_npy.__text_signature__ == "(filename)"


def test_header_length_limit(tmp_path):
    # The largest header that fits the 16-bit field ends 65536 bytes in.
    path = str(tmp_path / "a.npy")
    tn.save_npy(path, tn.zeros((1,) * 21820))
    assert os.path.getsize(path) == 65536 + 8
    assert tn.load_npy(path).ndim == 21820
    exc = raised(lambda: tn.save_npy(str(tmp_path / "b.npy"), tn.zeros((1,) * 21830)))
    assert type(exc) is ValueError and str(exc) == "the array has too many axes for an NPY header"
    assert not (tmp_path / "b.npy").exists()


def test_failed_write_keeps_what_was_written(tmp_path):
    path = str(tmp_path / "limit.npy")
    out = run_python(f"""
import os, resource, signal, tessary_native as tn
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))
try:
    tn.save_npy({path!r}, tn.zeros(1000))
except ValueError as e:
    print(e)
print(os.path.getsize({path!r}))
""")
    assert out.splitlines() == [reason(errno.EFBIG), "1000"]
    assert open(path, "rb").read(128) == MAGIC + b"\x01\x00\x76\x00" + written_header("1000,")
