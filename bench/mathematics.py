"""Benchmarks of the mathematics functions, each a ratio to a reference
measured in the same run.

  PYTHONPATH=build/release python3 bench/mathematics.py

Builds bench/mathematics_ref.cpp with bench/ref.cpp (for the touched output
buffers) into build/bench/ with the system g++, -march=native and OpenMP.
"""
import ctypes
import os
import random

import tessary_native as tn
from common import OUT, ROOT, RefArray, build, fmt_time, interleaved, machine, markdown


def load():
    sources = [os.path.join(ROOT, "bench", f) for f in ("ref.cpp", "mathematics_ref.cpp")]
    # The reference loops include the own routines' header: rebuild when it changes.
    own = os.path.join(ROOT, "src", "mathematics", "vmath_own.hpp")
    target = os.path.join(OUT, "libmathref.so")
    if os.path.exists(target) and os.path.getmtime(target) < os.path.getmtime(own):
        os.remove(target)
    include = "-I" + os.path.join(ROOT, "src")
    lib = ctypes.CDLL(build("libmathref.so", sources, ["-fopenmp", "-march=native", include, "-lsleef"]))
    p, n, i = ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int
    lib.ref_alloc.argtypes, lib.ref_alloc.restype = [n, i], p
    lib.ref_free.argtypes, lib.ref_free.restype = [p], None
    lib.ref_libm.argtypes, lib.ref_libm.restype = [i, p, p, n], None
    lib.ref_vector.argtypes, lib.ref_vector.restype = [i, p, p, n, i, i], None
    lib.ref_copy.argtypes, lib.ref_copy.restype = [p, p, n, i], None
    lib.ref_convolve.argtypes, lib.ref_convolve.restype = [p, n, p, n, p], None
    lib.ref_interp.argtypes, lib.ref_interp.restype = [p, n, p, p, n, p], None
    return lib


def with_thresholds(fn, **values):
    saved = tn.get_parallel_thresholds()
    tn.set_parallel_thresholds(**values)
    try:
        return fn()
    finally:
        tn.set_parallel_thresholds(**saved)


DOMAINS = {"exp": (-700.0, 700.0), "sin": (-100.0, 100.0), "log": (1e-3, 1e6), "cos": (-100.0, 100.0)}


def transcendental(lib, threads, rows):
    for which, name in enumerate(("exp", "sin", "log", "cos")):
        lo, hi = DOMAINS[name]
        f = getattr(tn, name)
        # serial: 2^22 elements with the pool off, against the scalar C library loop
        n = 1 << 22
        x = tn.linspace(lo, hi, n)
        rx = RefArray(lib, x, 1)
        out = lib.ref_alloc(n, 1)
        held = {}

        def ours():
            held["r"] = with_thresholds(lambda: f(x), expensive=n + 1)

        def ref():
            lib.ref_libm(which, rx.ptr, out, n)

        def library():
            lib.ref_vector(which, rx.ptr, out, n, 1, 0)

        def own():
            lib.ref_vector(which, rx.ptr, out, n, 1, 1)

        t_ours, t_ref, t_lib, t_own = interleaved([ours, ref, library, own], rounds=3, calls=3)
        lib.ref_free(out)
        rows.append((f"{name}, 2^22 elements, pool off", f"C library scalar loop, 1 thread ({fmt_time(t_ref)})",
                     fmt_time(t_ours), f"{t_ref / t_ours:.2f}x the loop's speed", ">= 4x"))
        rows.append((f"{name}, 2^22 elements, pool off",
                     f"vector maths library's 1-ulp routine loop, 1 thread ({fmt_time(t_lib)})",
                     fmt_time(t_ours), f"{t_lib / t_ours:.2f} of the loop's speed", "-"))
        rows.append((f"{name}, 2^22 elements, pool off",
                     f"own vector routine loop into a touched buffer, 1 thread ({fmt_time(t_own)})",
                     fmt_time(t_ours), f"{t_own / t_ours:.2f} of the loop's speed", "-"))
        # parallel: 2^24 elements with the defaults, against the same vector routine on all threads
        n = 1 << 24
        x = tn.linspace(lo, hi, n)
        rx = RefArray(lib, x, threads)
        out = lib.ref_alloc(n, threads)

        def ours_p():
            held["r"] = f(x)

        def ref_p():
            lib.ref_vector(which, rx.ptr, out, n, threads, 1)

        t_ours, t_ref = interleaved([ours_p, ref_p], rounds=5, calls=5)
        lib.ref_free(out)
        rows.append((f"{name}, 2^24 elements, defaults",
                     f"own vector routine loop into a touched buffer, {threads} threads ({fmt_time(t_ref)})",
                     fmt_time(t_ours), f"{t_ref / t_ours:.2f} of the loop's speed", ">= 0.70"))


def memory_bound(lib, threads, rows):
    n = 1 << 24
    x = tn.linspace(-1e6, 1e6, n)
    rx = RefArray(lib, x, threads)
    out = lib.ref_alloc(n, threads)
    held = {}

    def ref():
        lib.ref_copy(rx.ptr, out, n, threads)

    for name in ("sqrt", "floor", "abs"):
        f = getattr(tn, name)

        def ours():
            held["r"] = f(x)

        t_ours, t_ref = interleaved([ours, ref], rounds=5, calls=8)
        gbs = 2 * 8 * n / t_ref / 1e9
        rows.append((f"{name}, 2^24 elements, defaults",
                     f"copy loop into a touched buffer, {threads} threads ({fmt_time(t_ref)}, {gbs:.1f} GB/s)",
                     fmt_time(t_ours), f"{t_ref / t_ours:.2f} of the loop's speed", ">= 0.70"))
    lib.ref_free(out)


def sequences(lib, rows):
    rng = random.Random(3)
    a = tn.array([rng.uniform(-1, 1) for _ in range(100_000)])
    v = tn.array([rng.uniform(-1, 1) for _ in range(1_000)])
    ra, rv = RefArray(lib, a, 1), RefArray(lib, v, 1)
    acc = lib.ref_alloc(a.size + v.size - 1, 1)
    held = {}

    def ours():
        held["r"] = tn.convolve(a, v)

    def ref():
        lib.ref_convolve(ra.ptr, a.size, rv.ptr, v.size, acc)

    t_ours, t_ref = interleaved([ours, ref], rounds=3, calls=3)
    lib.ref_free(acc)
    rows.append(("convolve, 10^5 by 10^3", f"plain C++ double loop, 1 thread ({fmt_time(t_ref)})", fmt_time(t_ours),
                 f"{t_ref / t_ours:.2f} of the loop's speed", "report"))

    xp = tn.linspace(-1.0, 1.0, 10_000)
    fp = tn.array([rng.uniform(-1, 1) for _ in range(10_000)])
    x = tn.array([rng.uniform(-1.1, 1.1) for _ in range(1_000_000)])
    rx, rxp, rfp = RefArray(lib, x, 1), RefArray(lib, xp, 1), RefArray(lib, fp, 1)
    out = lib.ref_alloc(x.size, 1)

    def ours_i():
        held["r"] = tn.interp(x, xp, fp)

    def ref_i():
        lib.ref_interp(rx.ptr, x.size, rxp.ptr, rfp.ptr, xp.size, out)

    t_ours, t_ref = interleaved([ours_i, ref_i], rounds=3, calls=5)
    lib.ref_free(out)
    rows.append(("interp, 10^6 points into 10^4 knots", f"C++ loop with a binary search, 1 thread ({fmt_time(t_ref)})",
                 fmt_time(t_ours), f"{t_ref / t_ours:.2f}x the loop's speed", "report"))


def main():
    lib = load()
    threads = tn.get_num_threads()
    rows = []
    transcendental(lib, threads, rows)
    memory_bound(lib, threads, rows)
    sequences(lib, rows)
    print(machine())
    print()
    print(markdown(("benchmark", "reference (same run)", "ours", "ratio", "target"), rows))


if __name__ == "__main__":
    main()
