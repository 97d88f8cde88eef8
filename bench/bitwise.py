"""Benchmarks of the two-argument floating-point and integer functions, each
printed as a ratio to a plain multi-threaded C++ loop (bench/bitwise_ref.cpp)
measured in the same run, with the same element rule, writing into an already
touched buffer; ours make a new result on every call, as users call them.

  PYTHONPATH=build/release python3 bench/bitwise.py

Uses the build, buffer and timing helpers of bench/common.py.
"""
import ctypes
import os

import tessary_native as tn
from common import ROOT, RefArray, build, fmt_time, interleaved, machine, markdown

NAMES = ("atan2", "hypot", "copysign", "bitwise_and", "left_shift", "gcd")


def load_reference():
    sources = [os.path.join(ROOT, "bench", f) for f in ("ref.cpp", "bitwise_ref.cpp")]
    lib = ctypes.CDLL(build("libref_bitwise.so", sources, ["-fopenmp"]))
    p, n, i = ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int
    lib.ref_alloc.argtypes, lib.ref_alloc.restype = [n, i], p
    lib.ref_free.argtypes, lib.ref_free.restype = [p], None
    for name in NAMES:
        getattr(lib, "ref_" + name).argtypes = [p, p, p, n, i]
        getattr(lib, "ref_" + name).restype = None
    return lib


def S(value):
    """A 0-d array: the module functions take arrays only."""
    return tn.array(value)


def operands(n):
    """Deterministic operands built with the module itself (a list of 2^24
    Python floats would take longer than the benchmark)."""
    k = tn.arange(0.0, float(n))
    wave = tn.mod_(k * 0.6180339887498949, S(2.0)) - 1.0  # in [-1, 1)
    other = tn.mod_(k * 0.7548776662466927, S(2.0)) - 1.0
    ints = tn.mod_(k * 7919.0, S(1e12))  # whole numbers below 10^12
    ints2 = tn.mod_(k * 104729.0, S(1e12))
    return {
        "floats": (wave * 1e3, other * 1e3),
        "ints": (ints, ints2),
        "shift": (tn.mod_(ints, S(1e6)), tn.mod_(k, S(64.0))),
    }


CASES = [
    # ours, reference, operands, label, bar
    ("arctan2", "atan2", "floats", "arctan2, 2^24 elements", ">= 0.70"),
    ("hypot", "hypot", "floats", "hypot, 2^24 elements", ">= 0.70"),
    ("copysign", "copysign", "floats", "copysign, 2^24 elements", ">= 0.70"),
    ("bitwise_and", "bitwise_and", "ints", "bitwise_and, 2^24 elements", ">= 0.70"),
    ("left_shift", "left_shift", "shift", "left_shift, 2^24 elements", ">= 0.70"),
]


def measure(lib, threads, ours, ref_name, x, y, n, label, bar, rows, rounds=7, calls=5):
    rx, ry = RefArray(lib, x, threads), RefArray(lib, y, threads)
    rc = lib.ref_alloc(n, threads)
    ref_fn = getattr(lib, "ref_" + ref_name)
    holder = {}

    def mine():
        holder["r"] = ours(x, y)  # a new result each call, the previous one alive meanwhile

    def ref():
        ref_fn(rx.ptr, ry.ptr, rc, n, threads)

    ref()
    t_ours, t_ref = interleaved([mine, ref], rounds=rounds, calls=calls)
    lib.ref_free(rc)
    rows.append((label, f"C++ loop, {threads} threads ({fmt_time(t_ref)})", fmt_time(t_ours),
                 f"{t_ref / t_ours:.2f} of the loop's speed", bar))


def main():
    lib = load_reference()
    threads = tn.get_num_threads()
    rows = []
    n = 1 << 24
    ops = operands(n)
    for ours, ref_name, which, label, bar in CASES:
        measure(lib, threads, getattr(tn, ours), ref_name, *ops[which], n, label, bar, rows)
    m = 10 ** 7
    k = tn.arange(0.0, float(m))
    g1 = tn.mod_(k * 7919.0, S(2.0 ** 31))
    g2 = tn.mod_(k * 104729.0, S(2.0 ** 31))
    measure(lib, threads, tn.gcd, "gcd", g1, g2, m, "gcd, 10^7 pairs below 2^31", "report", rows, calls=3)

    print(machine())
    print()
    print(markdown(("benchmark", "reference (same run)", "ours", "ratio", "target"), rows))


if __name__ == "__main__":
    main()
