"""Benchmarks of indexing, each printed as a ratio to a reference measured in
the same run:

- per-call cost of `a[i]`, `a[i, j]` (through getitem_multi, as the Python
  package calls it, and getitem_scalar), `a[i] = v`, `a[1:3]` (the slice
  method) and `a[mask]` on small arrays, against an empty fast-call C
  function (goal: at most 4x);
- a boolean-mask selection of 2^24 elements and a 10^7-element gather from a
  2^24-element array, against plain single-threaded C++ loops doing the same
  (bar: at least 0.6 of their speed; the gather runs on the pool);
- basic slicing `a[::2, 1::3]` of a 4096 x 4096 array against memcpy of the
  result's bytes.

  PYTHONPATH=build/release python3 bench/indexing.py
"""
import ctypes
import os
import random
import timeit

import tessary_native as tn
from common import ROOT, build, fmt_time, interleaved, load_empty, machine, markdown


def load_reference():
    lib = ctypes.CDLL(build("libindexing_ref.so", [os.path.join(ROOT, "bench", "indexing_ref.cpp")], []))
    p, n = ctypes.c_void_p, ctypes.c_size_t
    lib.ref_mask_select.argtypes, lib.ref_mask_select.restype = [p, p, n, p], n
    lib.ref_gather.argtypes, lib.ref_gather.restype = [p, p, n, p], None
    lib.ref_copy.argtypes, lib.ref_copy.restype = [p, p, n], None
    return lib


def buffer_of(arr):
    """A ctypes buffer holding a copy of an array's elements."""
    data = memoryview(arr).tobytes()
    buf = ctypes.create_string_buffer(data, len(data))
    return buf


def per_call_rows(empty, rows):
    number = 200_000

    def best(stmt, env):
        return min(timeit.Timer(stmt, globals=env).repeat(repeat=7, number=number)) / number

    v8 = tn.arange(0.0, 8.0, 1.0)
    m44 = tn.array([[float(4 * i + j) for j in range(4)] for i in range(4)])
    mask8 = tn.array([1.0, 0.0] * 4)
    env = {"f": empty, "v": v8, "m": m44, "i": 3, "j": 2, "k": (1, 2), "shape": m44.shape, "tn": tn,
           "s": slice(1, 3), "mask": mask8, "x": 2.5, "gm": tn.getitem_multi, "gs": tn.getitem_scalar}
    floor = min(best("f(v, i)", env), best("f(v, i)", env))
    cases = [
        ("a[i], 1-D (a float)", "v[i]"),
        ("a[i], 4x4 (a new row)", "m[i]"),
        ("a[i, j] via getitem_multi, 4x4", "gm(m, k, shape)"),
        ("a[i, j] via getitem_scalar, 4x4", "gs(m, k)"),
        ("a[i] = v, 1-D", "v[i] = x"),
        ("a[1:3] via __getitem_slice__, 1-D", "v.__getitem_slice__(s)"),
        ("a[mask], 8 elements", "v[mask]"),
    ]
    for name, stmt in cases:
        t = best(stmt, env)
        rows.append((name, f"empty fast-call C function ({fmt_time(floor)})", fmt_time(t),
                     f"{t / floor:.2f}x the empty call", "<= 4x"))


def large_rows(lib, rows):
    n = 1 << 24
    rng = random.Random(7)
    src = tn.arange(0.0, float(n), 1.0)
    mask = tn.array([float(rng.random() < 0.5) for _ in range(n)])
    m = 10_000_000
    idx = tn.array([float(rng.randrange(n)) for _ in range(m)])
    rsrc, rmask, ridx = buffer_of(src), buffer_of(mask), buffer_of(idx)
    out = ctypes.create_string_buffer(8 * max(n, m))
    holder = {}

    def ours_mask():
        holder["r"] = src[mask]

    def ref_mask():
        lib.ref_mask_select(rsrc, rmask, n, out)

    t_ours, t_ref = interleaved([ours_mask, ref_mask], rounds=5, calls=5)
    rows.append(("a[mask], 2^24 elements, half selected", f"C++ loop, 1 thread ({fmt_time(t_ref)})",
                 fmt_time(t_ours), f"{t_ref / t_ours:.2f} of the loop's speed", ">= 0.6"))

    def ours_gather():
        holder["r"] = tn.getitem_multi(src, (idx,), src.shape)

    def ref_gather():
        lib.ref_gather(rsrc, ridx, m, out)

    def serial_gather():
        saved = tn.get_parallel_thresholds()
        tn.set_parallel_thresholds(medium=m + 1)
        try:
            holder["r"] = tn.getitem_multi(src, (idx,), src.shape)
        finally:
            tn.set_parallel_thresholds(**saved)

    t_ours, t_serial, t_ref = interleaved([ours_gather, serial_gather, ref_gather], rounds=5, calls=5)
    rows.append(("a[[...]] gather of 10^7 from 2^24 (pool)", f"C++ loop, 1 thread ({fmt_time(t_ref)})",
                 fmt_time(t_ours), f"{t_ref / t_ours:.2f} of the loop's speed ({t_serial / t_ours:.1f}x our serial "
                 f"gather, {fmt_time(t_serial)})", ">= 0.6"))
    del holder["r"]

    big = tn.zeros((4096, 4096))
    key = (slice(None, None, 2), slice(1, None, 3))
    count = 2048 * 1365
    rbig = ctypes.create_string_buffer(8 * count)
    dst = ctypes.create_string_buffer(8 * count)

    def ours_slice():
        holder["r"] = tn.getitem_multi(big, key, big.shape)

    def ref_copy():
        lib.ref_copy(rbig, dst, count)

    t_ours, t_ref = interleaved([ours_slice, ref_copy], rounds=5, calls=5)
    rows.append(("a[::2, 1::3], 4096x4096", f"memcpy of the result's bytes ({fmt_time(t_ref)})",
                 fmt_time(t_ours), f"{t_ref / t_ours:.2f} of memcpy's speed", "-"))


def main():
    lib = load_reference()
    empty = load_empty()
    rows = []
    per_call_rows(empty, rows)
    large_rows(lib, rows)
    print(machine())
    print()
    print(markdown(("benchmark", "reference (same run)", "ours", "ratio", "target"), rows))


if __name__ == "__main__":
    main()
