"""Helpers shared by the array-file tests: NPY bytes built by hand, element
bit patterns and the operating-system reason texts."""

import os
import struct

MAGIC = b"\x93NUMPY"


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
