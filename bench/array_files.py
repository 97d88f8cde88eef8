"""Benchmarks of the array files, each printed as a ratio to a reference
measured in the same run (the machines are shared and noisy).

  PYTHONPATH=build/release python3 bench/array_files.py [--quick]

Builds bench/array_files_ref.cpp into build/bench/ (the same bytes written and read
with plain write/read calls, and a text loader built on std::from_chars),
loads it through ctypes and prints a markdown table. Files go to /dev/shm
when it exists, so every figure is with a warm page cache.
"""
import ctypes
import functools
import os
import sys
import tempfile
import zipfile

import tessary_native as tn
import common
from common import ROOT, best_of, build, fmt_time, markdown

# The files are large: single calls, no warm-up call before each one.
interleaved = functools.partial(common.interleaved, calls=1, pause=0, warm=False)


def load_reference():
    lib = ctypes.CDLL(build("libarray_files_ref.so", [os.path.join(ROOT, "bench", "array_files_ref.cpp")], []))
    p, n, s = ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p
    lib.ref_write.argtypes, lib.ref_write.restype = [s, s, n, p, n], ctypes.c_int
    lib.ref_read.argtypes, lib.ref_read.restype = [s, p, n], ctypes.c_int
    lib.ref_load_text.argtypes, lib.ref_load_text.restype = [s, p, n], ctypes.c_long
    return lib


def npy_files(lib, work, rows, log2n):
    n = 1 << log2n
    a = tn.linspace(-1.0, 1.0, n)
    ours_path = os.path.join(work, "ours.npy")
    ref_path = os.path.join(work, "ref.npy").encode()
    tn.save_npy(ours_path, a)
    head = open(ours_path, "rb").read(128)
    data = (ctypes.c_double * n).from_buffer_copy(memoryview(a).cast("B"))
    back = (ctypes.c_double * n)()
    holder = {}

    def ref_write():
        assert lib.ref_write(ref_path, head, 128, data, n) == 0

    def ref_read():
        assert lib.ref_read(ref_path, back, n) == 0

    def load():
        holder["a"] = None
        holder["a"] = tn.load_npy(ours_path)

    t_save, t_ref_w = interleaved([lambda: tn.save_npy(ours_path, a), ref_write], rounds=7)
    assert open(ours_path, "rb").read() == open(ref_path, "rb").read()
    t_load, t_ref_r = interleaved([load, ref_read], rounds=7)
    assert tn.array_equal(holder["a"], a)
    mb = 8 * n / 1e6
    rows.append((f"save_npy, 2^{log2n} elements ({mb:.0f} MB)",
                 f"C++ open/write/close of the same bytes ({fmt_time(t_ref_w)})", fmt_time(t_save),
                 f"{t_ref_w / t_save:.2f} of its speed", ">= 0.70"))
    rows.append((f"load_npy, 2^{log2n} elements", f"C++ open/read/close into a reused buffer ({fmt_time(t_ref_r)})",
                 fmt_time(t_load), f"{t_ref_r / t_load:.2f} of its speed", ">= 0.70"))


def npz_files(work, rows, log2n):
    n = 1 << log2n
    # Values with some redundancy, as measured data often has.
    a = tn.round(tn.linspace(0.0, 1000.0, n), 2)
    stored = os.path.join(work, "stored.npz")
    deflated = os.path.join(work, "deflated.npz")
    t_save = best_of(lambda: tn.savez_npz(stored, [a], ["a"]), 5, 1)
    with zipfile.ZipFile(stored) as z, zipfile.ZipFile(deflated, "w", zipfile.ZIP_DEFLATED) as d:
        d.writestr("a.npy", z.read("a.npy"))
    holder = {}

    def load(path):
        holder["a"] = None
        holder["a"] = tn.load_npz(path)

    t_stored, t_deflated = interleaved([lambda: load(stored), lambda: load(deflated)], rounds=5)
    assert tn.array_equal(holder["a"][0][1], a)
    size_s, size_d = os.path.getsize(stored) / 1e6, os.path.getsize(deflated) / 1e6
    rows.append((f"savez_npz, 2^{log2n} elements, stored", "-", f"{fmt_time(t_save)}, {size_s:.1f} MB", "-", "-"))
    rows.append((f"load_npz, 2^{log2n} elements, stored ({size_s:.1f} MB)",
                 f"the same array deflated ({size_d:.1f} MB, {fmt_time(t_deflated)})", fmt_time(t_stored),
                 f"{t_deflated / t_stored:.1f}x faster than inflating", "-"))


def text_files(lib, work, rows, lines):
    cols = 10
    path = os.path.join(work, "t.txt")
    flat = tn.round(tn.linspace(-500.0, 500.0, lines * cols), 3).tolist()
    a = tn.array([flat[i * cols:(i + 1) * cols] for i in range(lines)])
    t_save = best_of(lambda: tn.save_text(path, a), 3, 1)
    out = (ctypes.c_double * (lines * cols))()
    holder = {}

    def load():
        holder["a"] = None
        holder["a"] = tn.load_text(path)

    t_load, t_ref = interleaved([load, lambda: lib.ref_load_text(path.encode(), out, lines * cols)], rounds=5)
    assert holder["a"].shape == (lines, cols) and lib.ref_load_text(path.encode(), out, lines * cols) == lines * cols
    mb = os.path.getsize(path) / 1e6
    rows.append((f"load_text, {lines} lines x {cols} columns ({mb:.0f} MB)",
                 f"C++ read + std::from_chars loop ({fmt_time(t_ref)})", fmt_time(t_load),
                 f"{t_ref / t_load:.2f} of its speed", "-"))
    rows.append((f"save_text, {lines} lines x {cols} columns", "-", fmt_time(t_save), "-", "-"))


def main():
    quick = "--quick" in sys.argv
    lib = load_reference()
    rows = []
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(dir=base) as work:
        npy_files(lib, work, rows, 22 if quick else 25)
        npz_files(work, rows, 20 if quick else 24)
        text_files(lib, work, rows, 100_000 if quick else 1_000_000)
    print(markdown(("operation", "reference (same run)", "ours", "ratio", "bar"), rows))


if __name__ == "__main__":
    main()
