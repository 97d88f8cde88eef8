"""NPZ archives: savez_npz and load_npz, checked with zipfile and against
hand-built archives, hostile ones included."""

import os
import struct
import zipfile
import zlib

import pytest

import tessary_native as tn
from helpers import notes, raised, run_python, while_exclusively_borrowed
from io_files import MAGIC, bits, f8, flat, from_bits, make_zip, member, npy_bytes, reason, write


def npy_of(values, shape_text):
    """The NPY bytes our writer produces for a 1-row header of up to 62 characters."""
    text = "{'descr': '<f8', 'fortran_order': False, 'shape': (" + shape_text + "), }"
    return npy_bytes(text + " " * (117 - len(text)) + "\n", f8(*values))


def local_header(name, data, flags=0):
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, flags, 0, 0, 0x21, zlib.crc32(data), len(data), len(data),
                       len(name), 0) + name


def central_header(name, data, offset, flags=0):
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x030A, 10, flags, 0, 0, 0x21, zlib.crc32(data),
                       len(data), len(data), len(name), 0, 0, 0, 0, 0x81A40000, offset) + name


def end_record(count, cd_size, cd_offset):
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, cd_size, cd_offset, 0)


def test_one_member_archive_byte_for_byte(tmp_path):
    path = str(tmp_path / "a.npz")
    assert tn.savez_npz(path, [tn.array([1.0, 2.0, 3.0])], ["x"]) is None
    data = open(path, "rb").read()
    npy = npy_of([1.0, 2.0, 3.0], "3,")
    assert len(npy) == 152 and zlib.crc32(npy) == 0x441DC12A
    want = local_header(b"x.npy", npy) + npy + central_header(b"x.npy", npy, 0) + end_record(1, 51, 187)
    assert len(want) == 260
    assert data == want


def test_two_members_and_non_ascii_name(tmp_path):
    path = str(tmp_path / "a.npz")
    tn.savez_npz(path, [tn.array(5.0), tn.zeros((2, 0))], ["é", "b.npy"])
    first, second = npy_of([5.0], ""), npy_of([], "2, 0")
    name1 = "é.npy".encode()
    l1 = local_header(name1, first, 0x0800) + first
    l2 = local_header(b"b.npy", second) + second
    cd = central_header(name1, first, 0, 0x0800) + central_header(b"b.npy", second, len(l1))
    assert open(path, "rb").read() == l1 + l2 + cd + end_record(2, len(cd), len(l1) + len(l2))


def test_zipfile_reads_what_we_write(tmp_path):
    path = str(tmp_path / "a.npz")
    arrays = [tn.array([[1.5, -0.0], [float("inf"), 2.0]]), tn.array(7.0), tn.zeros(0),
              tn.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]).T, tn.array([1 + 2j, 3 - 4j])]
    names = ["m", "s.npy", "empty", "dir/t", "c"]
    tn.savez_npz(path, arrays, names)
    with zipfile.ZipFile(path) as z:
        assert z.testzip() is None
        infos = z.infolist()
        assert [i.filename for i in infos] == ["m.npy", "s.npy", "empty.npy", "dir/t.npy", "c.npy"]
        for info, a in zip(infos, arrays):
            assert info.compress_type == zipfile.ZIP_STORED
            assert info.date_time == (1980, 1, 1, 0, 0, 0)
            assert info.create_system == 3 and info.external_attr >> 16 == 0o100644
            raw = z.read(info)
            single = write(tmp_path / "one.npy", raw)
            b = tn.load_npy(single)
            assert b.shape == a.shape
            assert bits(flat(b.tolist())) == bits(flat(a.real.tolist() if a.is_complex else a.tolist()))
    got = tn.load_npz(path)
    assert [n for n, _ in got] == ["m", "s", "empty", "dir/t", "c"]
    assert got[4][1].tolist() == [1.0, 3.0] and got[4][1].dtype == "float64"
    assert got[3][1].tolist() == [[1.0, 4.0], [2.0, 5.0], [3.0, 6.0]]


@pytest.mark.parametrize("name, member_name", [
    ("x", "x.npy"),
    ("x.npy", "x.npy"),
    ("W.NPY", "W.NPY.npy"),
    ("data.npz", "data.npz.npy"),
    ("", ".npy"),
    ("npy", "npy.npy"),
    (".npy", ".npy"),
    ("a/b\\c d", "a/b\\c d.npy"),
])
def test_member_names(tmp_path, name, member_name):
    path = str(tmp_path / "a.npz")
    tn.savez_npz(path, [tn.zeros(1)], [name])
    with zipfile.ZipFile(path) as z:
        assert z.namelist() == [member_name]
        assert z.infolist()[0].flag_bits == 0


def test_round_trip_many_arrays_in_order(tmp_path):
    specials = from_bits(0x7FF8000000000123, 0x8000000000000000, 0xFFF0000000000000, 1)
    arrays = [tn.array([float(i) * k for i in range(k + 1)]) for k in range(20)] + [tn.array(specials)]
    names = [f"a{k}" for k in range(21)]
    path = str(tmp_path / "many.npz")
    tn.savez_npz(filename=path, arrays=arrays, names=names)
    got = tn.load_npz(filename=path)
    assert [n for n, _ in got] == names
    for (_, b), a in zip(got, arrays):
        assert type(b) is tn.ndarray and b.shape == a.shape
        assert bits(flat(b.tolist())) == bits(flat(a.tolist()))


def test_empty_archive(tmp_path):
    path = str(tmp_path / "e.npz")
    tn.savez_npz(path, [], [])
    assert open(path, "rb").read() == end_record(0, 0, 0)
    assert tn.load_npz(path) == []
    with zipfile.ZipFile(path) as z:
        assert z.namelist() == []


def test_duplicate_member_leaves_valid_archive(tmp_path):
    path = str(tmp_path / "d.npz")
    exc = raised(lambda: tn.savez_npz(path, [tn.array([1.0]), tn.array([2.0])], ["w", "w.npy"]))
    assert type(exc) is ValueError and str(exc) == "invalid Zip archive: Duplicate filename: w.npy"
    assert notes(exc) == []
    with zipfile.ZipFile(path) as z:
        assert z.namelist() == ["w.npy"] and z.testzip() is None
    assert [(n, a.tolist()) for n, a in tn.load_npz(path)] == [("w", [1.0])]


@pytest.mark.parametrize("arrays, names, exc_type, message", [
    ((tn.zeros(1),), ["x"], TypeError, "'tuple' object is not an instance of 'list'"),
    ([tn.zeros(1)], ("x",), TypeError, "'tuple' object is not an instance of 'list'"),
    (None, [], TypeError, "'None' is not an instance of 'list'"),
    ([tn.zeros(1), tn.zeros(1)], ["a", "b", "c"], ValueError, "arrays and names length mismatch"),
])
def test_refused_before_the_file_is_created(tmp_path, arrays, names, exc_type, message):
    path = tmp_path / "n.npz"
    exc = raised(lambda: tn.savez_npz(str(path), arrays, names))
    assert type(exc) is exc_type and str(exc) == message and notes(exc) == []
    assert not path.exists()


class Names(list):
    pass


def test_list_subclasses_are_accepted(tmp_path):
    path = str(tmp_path / "s.npz")
    tn.savez_npz(path, Names([tn.zeros(1)]), Names(["q"]))
    assert [n for n, _ in tn.load_npz(path)] == ["q"]


@pytest.mark.parametrize("second, name, exc_type, message", [
    (3, "b", TypeError, "'int' object is not an instance of 'ndarray'"),
    (tn.zeros(1), 4, TypeError, "'int' object is not an instance of 'str'"),
    (tn.zeros(1), "\udc80", UnicodeEncodeError, None),
])
def test_bad_item_leaves_archive_of_earlier_members(tmp_path, second, name, exc_type, message):
    path = str(tmp_path / "p.npz")
    exc = raised(lambda: tn.savez_npz(path, [tn.array([1.0, 2.0]), second], ["a", name]))
    assert type(exc) is exc_type and notes(exc) == []
    if message is not None:
        assert str(exc) == message
    with zipfile.ZipFile(path) as z:
        assert z.namelist() == ["a.npy"] and z.testzip() is None
    assert [(n, a.tolist()) for n, a in tn.load_npz(path)] == [("a", [1.0, 2.0])]


def test_exclusively_borrowed_item(tmp_path):
    a = tn.zeros(2)
    path = str(tmp_path / "b.npz")
    box = while_exclusively_borrowed(a, lambda: tn.savez_npz(path, [tn.zeros(1), a], ["x", "y"]))
    exc = box["exc"]
    assert type(exc) is RuntimeError and str(exc) == "Already mutably borrowed" and notes(exc) == []
    assert [n for n, _ in tn.load_npz(path)] == ["x"]


def test_filename_errors(tmp_path):
    exc = raised(lambda: tn.savez_npz(1, [], []))
    assert type(exc) is TypeError and notes(exc) == ["while processing 'filename'"]
    exc = raised(lambda: tn.load_npz(b"a.npz"))
    assert type(exc) is TypeError and str(exc) == "'bytes' object is not an instance of 'str'"
    assert notes(exc) == ["while processing 'filename'"]
    exc = raised(lambda: tn.savez_npz(str(tmp_path / "no" / "a.npz"), [], []))
    assert str(exc) == "Failed to create file: " + reason(2)
    exc = raised(lambda: tn.load_npz(str(tmp_path / "none.npz")))
    assert str(exc) == "Failed to open file: " + reason(2)
    exc = raised(lambda: tn.load_npz("x\0.npz"))
    assert str(exc) == "Failed to open file: file name contained an unexpected NUL byte"
    exc = raised(lambda: tn.savez_npz("x\0.npz", [], []))
    assert str(exc) == "Failed to create file: file name contained an unexpected NUL byte"


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="needs /dev/full")
def test_write_failures_surface():
    exc = raised(lambda: tn.savez_npz("/dev/full", [tn.zeros(4)], ["a"]))
    assert type(exc) is ValueError and str(exc) == "i/o error: " + reason(28)
    exc = raised(lambda: tn.savez_npz("/dev/full", [], []))
    assert type(exc) is ValueError and str(exc) == "i/o error: " + reason(28)


# ---- reading archives made elsewhere -------------------------------------------

X = npy_of([1.0, 2.0, 3.0], "3,")


def test_deflated_members_from_zipfile(tmp_path):
    path = str(tmp_path / "z.npz")
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED) as z:
        z.writestr("a.npy", X)
        z.writestr("readme.txt", "hello")
        z.writestr("big.npy", npy_of([float(i % 7) for i in range(10000)], "100, 100")[:128] +
                   f8(*[float(i % 7) for i in range(10000)]))
        z.writestr("stored.npy", X, compress_type=zipfile.ZIP_STORED)
    got = tn.load_npz(path)
    assert [n for n, _ in got] == ["a", "big", "stored"]
    assert got[0][1].tolist() == [1.0, 2.0, 3.0]
    assert got[1][1].shape == (100, 100) and flat(got[1][1].tolist()) == [float(i % 7) for i in range(10000)]


@pytest.mark.parametrize("members, want", [
    # Skipped without error: other names, text under an NPY name, short data.
    ([member("readme.txt", b"hi"), member("data.bin", X), member("x.npy", b"plain text, not an array"),
      member("s.npy", MAGIC + b"\x01"), member("k.npy", X)], [("k", [1.0, 2.0, 3.0])]),
    # A header length beyond the member: not NPY data.
    ([member("h.npy", X[:8] + b"\xff\xff" + X[10:])], []),
    ([member("a.npy.npy", X), member(".npy", X), member("b.NPY", X)], [("a", [1.0, 2.0, 3.0]), ("", [1.0, 2.0, 3.0])]),
    # More values than the header names: the rest is ignored.
    ([member("m.npy", npy_bytes("{'shape': (2,)}", f8(1, 2, 3, 4, 5)))], [("m", [1.0, 2.0])]),
    # Fewer: padded with 0.0, a partial value dropped.
    ([member("p.npy", npy_bytes("{'shape': (4,)}", f8(1) + b"\x01\x02"))], [("p", [1.0, 0.0, 0.0, 0.0])]),
    ([member("z.npy", npy_bytes("{'shape': (2,)}", f8(1, 2)), method=8)], [("z", [1.0, 2.0])]),
    # Duplicate names in the directory: both are read.
    ([member("d.npy", X), member("d.npy", npy_bytes("{'shape': ()}", f8(9)))], [("d", [1.0, 2.0, 3.0]), ("d", 9.0)]),
])
def test_reading_members(tmp_path, members, want):
    path = write(tmp_path / "m.npz", make_zip(members))
    assert [(n, a.tolist()) for n, a in tn.load_npz(path)] == want


def test_names_without_utf8_flag_are_code_page_437(tmp_path):
    path = write(tmp_path / "c.npz", make_zip([member(b"\x80\xe1\xff.npy", X), member("\u00e9\u4e2d.npy".encode(), X, flags=0x800),
                                               member(b"\xff\xfe.npy", X, flags=0x800)]))
    assert [n for n, _ in tn.load_npz(path)] == ["\u00c7\u00df\u00a0", "\u00e9\u4e2d", "\ufffd\ufffd"]


def test_zip64_records_are_read(tmp_path):
    path = write(tmp_path / "z64.npz", make_zip([member("a.npy", X), member("b.npy", X, method=8)], zip64=True))
    with zipfile.ZipFile(path) as z:
        assert z.namelist() == ["a.npy", "b.npy"]
    assert [(n, a.tolist()) for n, a in tn.load_npz(path)] == [("a", [1.0, 2.0, 3.0]), ("b", [1.0, 2.0, 3.0])]


def test_archive_of_65536_members_uses_zip64_end_records(tmp_path):
    n = 65536
    path = str(tmp_path / "many.npz")
    one = tn.array(1.0)
    tn.savez_npz(path, [one] * n, [str(k) for k in range(n)])
    data = open(path, "rb").read()
    end = data[-22:]
    cd_size = sum(46 + len(str(k)) + 4 for k in range(n))
    assert struct.unpack("<IHHHHIIH", end)[3:] == (0xFFFF, 0xFFFF, 0xFFFFFFFF, len(data) - 22 - 20 - 56 - cd_size, 0)
    locator = struct.unpack("<IIQI", data[-42:-22])
    assert locator[0] == 0x07064B50 and locator[2] == len(data) - 22 - 20 - 56 and locator[3] == 1
    rec = struct.unpack("<IQHHIIQQQQ", data[locator[2]:locator[2] + 56])
    cd_offset = end[16:20]
    assert rec[:8] == (0x06064B50, 44, 10, 10, 0, 0, n, n)
    assert rec[9] == struct.unpack("<I", cd_offset)[0] and rec[9] + rec[8] == locator[2]
    with zipfile.ZipFile(path) as z:
        assert len(z.infolist()) == n and z.read("65535.npy") == npy_of([1.0], "")
    got = tn.load_npz(path)
    assert len(got) == n and got[-1][0] == "65535" and got[-1][1].tolist() == 1.0


def test_not_an_archive(tmp_path):
    npy = write(tmp_path / "x.npy", X)
    for path in (npy, write(tmp_path / "empty", b""), write(tmp_path / "short", b"PK\x05\x06")):
        exc = raised(lambda: tn.load_npz(path))
        assert type(exc) is ValueError and str(exc) == "invalid Zip archive: Could not find EOCD"
    exc = raised(lambda: tn.load_npz(str(tmp_path)))
    assert type(exc) is ValueError and str(exc) == "i/o error: " + reason(21)


@pytest.mark.parametrize("members, message", [
    ([member("x.npy", X, crc=1)], "Invalid checksum"),
    ([member("x.npy", X, payload=X[:-1] + b"\x00")], "Invalid checksum"),
    ([member("x.npy", X, method=8, payload=b"\xff\xff\xff\xff")], "corrupt deflate stream"),
    # A stream cut short: the member is not complete.
    ([member("x.npy", X, method=8, payload=zlib.compress(X)[2:20])], "corrupt deflate stream"),
    ([member("readme.txt", b"x", flags=1), member("a.npy", X)], "unsupported Zip archive: Password required to decrypt file"),
    ([member("readme.txt", b"x", method=12)], "compression method not supported: 12"),
    ([member("a.npy", X, method=14)], "compression method not supported: 14"),
    ([member("a.npy", npy_bytes("{'shape': (4294967296, 4294967296)}"))], "ShapeError/Overflow: arithmetic overflow"),
    # The whole member is checked before its header is acted on.
    ([member("a.npy", npy_bytes("{'shape': (4294967296, 4294967296)}"), crc=5)], "Invalid checksum"),
    ([member("a.npy", npy_bytes("{'shape': (1099511627776,)}"), crc=5)], "Invalid checksum"),
    # Declared sizes far beyond the file: refused before anything is allocated.
    ([member("x.npy", X, csize=1 << 40, usize=1 << 40)], None),
])
def test_damaged_members(tmp_path, members, message):
    path = write(tmp_path / "d.npz", make_zip(members, zip64=message is None))
    exc = raised(lambda: tn.load_npz(path))
    assert type(exc) is ValueError and str(exc) == (message or "failed to fill whole buffer")


def test_crc_is_not_checked_for_skipped_members(tmp_path):
    path = write(tmp_path / "s.npz", make_zip([member("notes.txt", b"abc", crc=7), member("a.npy", X)]))
    assert [n for n, _ in tn.load_npz(path)] == ["a"]


def test_inflating_stops_at_the_declared_size(tmp_path):
    values = [float(i) for i in range(1000)]
    full = npy_bytes("{'shape': (1000,)}", f8(*values))
    cut = full[:len(full) - 8 * 990]
    # Declared as 10 values' worth: the stream is cut there; the CRC of the
    # cut data matches, so the array is the ten values padded with 0.0.
    path = write(tmp_path / "cut.npz", make_zip([member("a.npy", full, method=8, usize=len(cut), crc=zlib.crc32(cut))]))
    (name, a), = tn.load_npz(path)
    assert a.shape == (1000,) and a.tolist() == values[:10] + [0.0] * 990
    # With the CRC of the whole data the cut member fails its check.
    path = write(tmp_path / "bomb.npz", make_zip([member("a.npy", full, method=8, usize=len(cut))]))
    assert str(raised(lambda: tn.load_npz(path))) == "Invalid checksum"


def test_zip_bomb_allocates_nothing_large(tmp_path):
    # 400 MB of zeros deflate to about 400 KB; declared as 200 bytes.
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    chunk = bytes(1 << 20)
    payload = b"".join(c.compress(chunk) for _ in range(400)) + c.flush()
    path = write(tmp_path / "bomb.npz", make_zip([member("a.npy", bytes(200), method=8, payload=payload, usize=200,
                                                        crc=zlib.crc32(bytes(200)))]))
    out = run_python(f"""
import resource, tessary_native as tn
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(tn.load_npz({path!r}))
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before < 50000)
""")
    # The 200 bytes inflated are zeros, not NPY data: the member is skipped.
    assert out.splitlines() == ["[]", "True"]


def test_huge_declared_size_of_a_small_stream(tmp_path):
    # The declared size is only an upper bound: nothing of that size is
    # allocated, and the stream's real end ends the member.
    path = write(tmp_path / "h.npz", make_zip([member("a.npy", X, method=8, usize=1 << 62)], zip64=True))
    assert [(n, a.tolist()) for n, a in tn.load_npz(path)] == [("a", [1.0, 2.0, 3.0])]


def good_archive():
    return make_zip([member("a.npy", X), member("b.npy", X, method=8), member("c.txt", b"abc")])


def patched(data, offset, fmt, value):
    return data[:offset] + struct.pack(fmt, value) + data[offset + struct.calcsize(fmt):]


def hostile_archives():
    data = good_archive()
    cd = struct.unpack("<I", data[-6:-2])[0]
    yield "entry count beyond directory", patched(patched(data, len(data) - 12, "<H", 60000), len(data) - 14, "<H", 60000)
    yield "directory offset beyond file", patched(data, len(data) - 6, "<I", 0x7FFFFFF0)
    yield "directory size beyond file", patched(data, len(data) - 10, "<I", 0x7FFFFFF0)
    yield "multi-disk", patched(data, len(data) - 18, "<H", 1)
    yield "bad central signature", patched(data, cd, "<I", 0x12345678)
    yield "name length beyond directory", patched(data, cd + 28, "<H", 0xFFFF)
    yield "extra length beyond directory", patched(data, cd + 30, "<H", 0xFFFF)
    yield "local offset beyond file", patched(data, cd + 42, "<I", 0xFFFFFFF0)
    yield "local header signature", patched(data, 0, "<I", 0)
    yield "local name length beyond file", patched(data, 26, "<H", 0xFFFF)
    yield "zip64 locator to nowhere", data[:-22] + struct.pack("<IIQI", 0x07064B50, 0, 1 << 60, 1) + data[-22:]
    yield "zip64 record with bad signature", data[:-22] + bytes(56) + struct.pack("<IIQI", 0x07064B50, 0, len(data) - 22, 1) + data[-22:]
    for cut in (1, 10, 22, 30, 60, 100, 200, 300):
        yield f"truncated by {cut}", data[:-cut]
    for cut in (30, 100, 180, 250):
        yield f"head only {cut}", data[:cut]
    zip64 = make_zip([member("a.npy", X)], zip64=True)
    yield "zip64 extra too short", zip64.replace(struct.pack("<HH", 1, 24), struct.pack("<HH", 1, 8))
    yield "zip64 counts beyond directory", patched(zip64, len(zip64) - 22 - 20 - 56 + 32, "<Q", 1 << 62)


@pytest.mark.parametrize("label, data", list(hostile_archives()))
def test_hostile_archives_raise_clean_errors(tmp_path, label, data):
    path = write(tmp_path / "h.npz", data)
    exc = raised(lambda: tn.load_npz(path))
    assert type(exc) is ValueError, label
    assert str(exc).startswith(("invalid Zip archive: ", "unsupported Zip archive: ")) or \
        str(exc) in ("failed to fill whole buffer", "corrupt deflate stream", "Invalid checksum"), str(exc)


def test_signatures():
    assert tn.savez_npz.__text_signature__ == "(filename, arrays, names)"
    assert tn.load_npz.__text_signature__ == "(filename)"
    assert tn.load_npz.__doc__ is None


def test_failed_member_write_still_finalizes_the_archive(tmp_path):
    # A file size limit makes the member's data fail after its header.
    path = str(tmp_path / "limit.npz")
    out = run_python(f"""
import resource, signal, zipfile, tessary_native as tn
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))
try:
    tn.savez_npz({path!r}, [tn.zeros(2), tn.zeros(200)], ["a", "b"])
except ValueError as e:
    print(e)
with zipfile.ZipFile({path!r}) as z:
    print([(i.filename, i.file_size) for i in z.infolist()], z.testzip())
print([n for n, _ in tn.load_npz({path!r})])
""")
    assert out.splitlines() == [reason(27), "[('a.npy', 144), ('b.npy', 0)] None", "['a']"]


def test_member_name_beyond_the_length_field(tmp_path):
    path = str(tmp_path / "long.npz")
    exc = raised(lambda: tn.savez_npz(path, [tn.zeros(1), tn.zeros(1)], ["a", "n" * 65532]))
    assert type(exc) is ValueError and str(exc) == "invalid Zip archive: file name too long"
    with zipfile.ZipFile(path) as z:
        assert z.namelist() == ["a.npy"]
    # The longest name that fits.
    tn.savez_npz(path, [tn.zeros(1)], ["n" * 65531])
    assert [n for n, _ in tn.load_npz(path)] == ["n" * 65531]


@pytest.mark.parametrize("compression", [zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED])
def test_members_larger_than_one_read_piece(tmp_path, compression):
    # 3 MB of data: read and inflated in several pieces.
    n = 3 * 2 ** 17
    values = [float(i % 1000) / 8 for i in range(n)]
    data = npy_of([], f"{n},")[:128] + f8(*values)
    path = str(tmp_path / "big.npz")
    with zipfile.ZipFile(path, "w", compression=compression) as z:
        z.writestr("v.npy", data)
    (name, a), = tn.load_npz(path)
    assert name == "v" and a.shape == (n,) and a.tolist() == values


def test_member_count_that_fits_but_cannot_be_stored(tmp_path):
    path = write(tmp_path / "m.npz", make_zip([member("a.npy", npy_bytes("{'shape': (2305843009213693952,)}", f8(1)))]))
    assert type(raised(lambda: tn.load_npz(path))) is MemoryError


def test_members_sharing_their_bytes_are_refused(tmp_path):
    # One small DEFLATE stream of 64 MiB of zeros, listed 2000 times by the
    # directory: reading every entry would inflate 128 GiB from a file of
    # about 170 KB. Sound archives never share bytes between members.
    data = npy_bytes("{'shape': (3,)}", f8(1, 2, 3)) + bytes(64 << 20)
    one = make_zip([member("a.npy", data, method=8)])
    end = one[-22:]
    cd_size, cd_offset = struct.unpack("<II", end[12:20])
    central = one[cd_offset:cd_offset + cd_size]
    k = 2000
    archive = (one[:cd_offset] + central * k
               + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, k, k, cd_size * k, cd_offset, 0))
    path = write(tmp_path / "overlap.npz", archive)
    out = run_python(f"""
import tessary_native as tn
try:
    tn.load_npz({path!r})
except ValueError as exc:
    print(exc)
""", timeout=60)
    assert out == "invalid Zip archive: overlapping members"
