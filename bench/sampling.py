"""Benchmarks of the random fills, each printed as a ratio to a reference
measured in the same run:

- `Generator.random`, module `rand`, `Generator.standard_normal` and
  `Generator.integers` of 2^24 elements, seeded, against an 8-thread C++ loop
  that writes the same number of uniform doubles, chunk by chunk, from the
  module's scalar block function (one block at a time) into a touched buffer
  (bar for the uniform fill: at least 0.5 of the loop's speed);
- each one's throughput against the memory write bandwidth (the same buffer
  written with a constant by the same threads).

    PYTHONPATH=build/release python3 bench/sampling.py
"""
import ctypes
import os

import tessary_native as tn
from common import ROOT, build, fmt_time, interleaved, markdown

THREADS = 8
N = 1 << 24


def load_reference():
    sources = [os.path.join(ROOT, "bench", "ref.cpp"), os.path.join(ROOT, "bench", "sampling_ref.cpp"),
               os.path.join(ROOT, "src", "random", "chacha.cpp")]
    lib = ctypes.CDLL(build("libsampling_ref.so", sources, ["-fopenmp", "-I" + os.path.join(ROOT, "src")]))
    p, n, i = ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int
    lib.ref_alloc.argtypes, lib.ref_alloc.restype = [n, i], p
    lib.ref_free.argtypes, lib.ref_free.restype = [p], None
    lib.ref_random_uniform.argtypes, lib.ref_random_uniform.restype = [p, n, i, ctypes.c_uint64], None
    lib.ref_write.argtypes, lib.ref_write.restype = [p, n, i], None
    return lib


def rows():
    lib = load_reference()
    buf = lib.ref_alloc(N, THREADS)
    g = tn.random.Generator(2024)
    tn.random.seed(2024)
    holder = {}
    cases = [
        ("`Generator.random`, 2^24, seeded", lambda: g.random(N), ">= 0.5"),
        ("module `rand`, 2^24, seeded", lambda: tn.random.rand(N), ">= 0.5"),
        ("`Generator.standard_normal`, 2^24", lambda: g.standard_normal(N), "-"),
        ("`Generator.integers(0, 1000)`, 2^24 (serial by definition)", lambda: g.integers(0, 1000, size=N), "-"),
    ]

    def ref():
        lib.ref_random_uniform(buf, N, THREADS, 2024)

    def write():
        lib.ref_write(buf, N, THREADS)

    fns = [ref, write]
    for _, fn, _ in cases:
        fns.append(lambda fn=fn: holder.__setitem__("r", fn()))
    times = interleaved(fns, rounds=5, calls=5)
    lib.ref_free(buf)
    t_ref, t_write = times[0], times[1]
    gbs = lambda t: 8 * N / t / 1e9  # noqa: E731
    out = []
    for (name, _, bar), t in zip(cases, times[2:]):
        out.append((name,
                    f"C++ loop, scalar block function, {THREADS} threads ({fmt_time(t_ref)}, {gbs(t_ref):.1f} GB/s)",
                    f"{fmt_time(t)} ({gbs(t):.1f} GB/s)",
                    f"{t_ref / t:.2f} of the loop's speed; {t_write / t:.2f} of write bandwidth "
                    f"({gbs(t_write):.1f} GB/s)", bar))
    return out


def main():
    print(markdown(("operation", "reference", "ours", "ratio", "bar"), rows()))


if __name__ == "__main__":
    main()
