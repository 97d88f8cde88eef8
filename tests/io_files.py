"""Helpers shared by the array-file tests: NPY bytes built by hand, element
bit patterns and the operating-system reason texts."""

import os
import struct

# The six bytes every NPY file starts with.
MAGIC = bytes([0x93, 0x4E, 0x55, 0x4D, 0x50, 0x59])


def npy_bytes(header, data=b"", version=b"\x01\x00"):
    """An NPY file from a header text (str or bytes) and raw data bytes,
    with the 16-bit header length field."""
    if isinstance(header, str):
        header = header.encode()
    return MAGIC + version + struct.pack("<H", len(header)) + header + data


def f8(*values):
    """Little-endian float64 bytes."""
    return struct.pack(f"<{len(values)}d", *values)


def bits(values):
    """Bit patterns of a flat list of floats (NaN payloads and -0.0 kept)."""
    return [struct.unpack("<Q", struct.pack("<d", v))[0] for v in values]


def from_bits(*patterns):
    return [struct.unpack("<d", struct.pack("<Q", p))[0] for p in patterns]


def flat(nested):
    if not isinstance(nested, list):
        return [nested]
    return [x for item in nested for x in flat(item)]


def reason(err):
    """The reason text of an operating-system error number."""
    return f"{os.strerror(err)} (os error {err})"


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return str(path)


def member(name, data, method=0, flags=0, crc=None, csize=None, usize=None, payload=None):
    """One archive member for make_zip: `data` is the uncompressed content;
    the stored bytes are `payload` when given, else data deflated (method 8)
    or data itself. crc and the sizes may be forced to lie."""
    import zlib
    if payload is None:
        if method == 8:
            c = zlib.compressobj(9, zlib.DEFLATED, -15)
            payload = c.compress(data) + c.flush()
        else:
            payload = data
    if isinstance(name, str):
        name = name.encode()
    return dict(name=name, payload=payload, method=method, flags=flags,
                crc=zlib.crc32(data) if crc is None else crc,
                csize=len(payload) if csize is None else csize,
                usize=len(data) if usize is None else usize)


def make_zip(members, zip64=False):
    """A ZIP archive built field by field. With zip64, every central header
    stores 0xFFFFFFFF sizes and offset with a ZIP64 extra field, and the end
    record points to a ZIP64 end record."""
    out = bytearray()
    central = bytearray()
    for m in members:
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, m["flags"], m["method"], 0, 0x21,
                           m["crc"], m["csize"] & 0xFFFFFFFF, m["usize"] & 0xFFFFFFFF, len(m["name"]), 0)
        out += m["name"] + m["payload"]
        if zip64:
            extra = struct.pack("<HHQQQ", 1, 24, m["usize"], m["csize"], offset)
            sizes = (0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
        else:
            extra = b""
            sizes = (m["csize"], m["usize"], offset)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 20, m["flags"], m["method"], 0, 0x21,
                               m["crc"], sizes[0], sizes[1], len(m["name"]), len(extra), 0, 0, 0, 0, sizes[2])
        central += m["name"] + extra
    cd_offset = len(out)
    out += central
    n = len(members)
    if zip64:
        rec = len(out)
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, n, n, len(central), cd_offset)
        out += struct.pack("<IIQI", 0x07064B50, 0, rec, 1)
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    else:
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, n, n, len(central), cd_offset, 0)
    return bytes(out)
