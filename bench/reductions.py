"""Benchmarks of the reductions and statistics functions, each printed as a
ratio to a single-thread C++ loop of the same order measured in the same run
(bench/reductions_ref.cpp, built into build/bench/ and loaded through
ctypes), and of the pool's per-axis lanes against our own serial figure.

  PYTHONPATH=build/release python3 bench/reductions.py
"""
import ctypes
import os
import random

import tessary_native as tn
from common import ROOT, build, fmt_time, interleaved, machine, markdown, per_call

P, N, D = ctypes.c_void_p, ctypes.c_size_t, ctypes.c_double


def load():
    lib = ctypes.CDLL(build("libreductions_ref.so", [os.path.join(ROOT, "bench", "reductions_ref.cpp")], []))
    sigs = {
        "ref_sum8": ([P, N], D), "ref_max": ([P, N], D), "ref_argmax": ([P, N], N), "ref_var": ([P, N], D),
        "ref_prod": ([P, N], D), "ref_nth": ([P, N, N], D), "ref_sum_axis0": ([P, N, N, P], None),
        "ref_sum_axis1": ([P, N, N, P], None), "ref_histogram": ([P, N, N, P], None),
        "ref_bincount": ([P, N, P, N], N),
    }
    for name, (args, res) in sigs.items():
        getattr(lib, name).argtypes = args
        getattr(lib, name).restype = res
    return lib


def buffer_of(arr):
    """A ctypes copy of a contiguous array's elements."""
    return (ctypes.c_double * arr.size).from_buffer_copy(memoryview(arr))


def ptr(buf):
    return ctypes.cast(buf, ctypes.c_void_p)


def row(rows, name, ref_label, t_ours, t_ref, target="-"):
    rows.append((name, f"{ref_label} ({fmt_time(t_ref)})", fmt_time(t_ours), f"{t_ref / t_ours:.2f}", target))


def compare(rows, name, ours, ref, ref_label="C++ loop, 1 thread", target="-", rounds=5, calls=5):
    ours()
    ref()
    t_ours, t_ref = interleaved([ours, ref], rounds=rounds, calls=calls)
    row(rows, name, ref_label, t_ours, t_ref, target)


def pool_speedup(rows, name, fn, threads, rounds=5, calls=3):
    """Our figure on the pool against our own on one thread, measured in
    alternating blocks (the pool is rebuilt between blocks, not per call)."""
    saved = tn.get_num_threads()
    samples = {1: [], threads: []}
    try:
        for _ in range(rounds):
            for t in (1, threads):
                tn.set_num_threads(t)
                fn()
                samples[t].append(per_call(fn, calls))
    finally:
        tn.set_num_threads(saved)
    row(rows, f"{name}, {threads} threads", "ours on 1 thread", min(samples[threads]), min(samples[1]))


def main():
    lib = load()
    threads = tn.get_num_threads()
    rng = random.Random(1)
    rows = []
    n = 1 << 24
    x = tn.array([rng.uniform(-1.0, 1.0) for _ in range(n)])
    bx = buffer_of(x)
    px = ptr(bx)
    assert tn.sum(x).tolist() == lib.ref_sum8(px, n), "the reference must follow the same order"
    compare(rows, "sum, 2^24 elements", lambda: tn.sum(x), lambda: lib.ref_sum8(px, n),
            "C++ eight-lane loop, 1 thread", ">= 0.80", rounds=9)
    compare(rows, "max, 2^24 elements", lambda: tn.max(x), lambda: lib.ref_max(px, n))
    compare(rows, "argmax, 2^24 elements", lambda: tn.argmax(x), lambda: lib.ref_argmax(px, n))
    assert tn.var(x).tolist() == lib.ref_var(px, n)
    compare(rows, "var, 2^24 elements", lambda: tn.var(x), lambda: lib.ref_var(px, n))
    px1 = tn.array([1.0 + rng.uniform(-1e-9, 1e-9) for _ in range(n)])
    bp = buffer_of(px1)
    compare(rows, "prod, 2^24 elements", lambda: tn.prod(px1), lambda: lib.ref_prod(ptr(bp), n), calls=3)

    side = 4096
    m = x.tolist()[: side * side]
    mat = tn.array([m[i * side:(i + 1) * side] for i in range(side)])
    bm = buffer_of(mat)
    out = (ctypes.c_double * side)()
    compare(rows, "sum along axis 0, 4096 x 4096", lambda: tn.sum(mat, axis=0),
            lambda: lib.ref_sum_axis0(ptr(bm), side, side, ptr(out)))
    compare(rows, "sum along axis 1, 4096 x 4096", lambda: tn.sum(mat, axis=1),
            lambda: lib.ref_sum_axis1(ptr(bm), side, side, ptr(out)))

    # Per-axis lanes on the pool: against our own figure on one thread.
    for name, fn in (("var along axis 0, 4096 x 4096", lambda: tn.var(mat, axis=0)),
                     ("var along axis 1, 4096 x 4096", lambda: tn.var(mat, axis=1)),
                     ("prod along axis 1, 4096 x 4096", lambda: tn.prod(mat, axis=1))):
        pool_speedup(rows, name, fn, threads)
    # nansum goes to the pool from cheap / 4 lanes on: 2^18 lanes of 64.
    tall = tn.array([m[i * 64:(i + 1) * 64] for i in range(1 << 18)])
    pool_speedup(rows, "nansum along axis 1, 262144 x 64", lambda: tn.nansum(tall, axis=1), threads)
    nv = 10 ** 7
    vals = tn.array([rng.uniform(0.0, 100.0) for _ in range(nv)])
    edges = tn.array([float(k) for k in range(0, 101, 5)])
    pool_speedup(rows, "digitize, 10^7 values, 21 edges", lambda: tn.digitize(vals, edges), threads)

    bv = buffer_of(vals)
    pv = ptr(bv)
    compare(rows, "median, 10^7 elements", lambda: tn.median(vals), lambda: lib.ref_nth(pv, nv, nv // 2),
            "std::nth_element on a copy", calls=3)
    compare(rows, "percentile 90, 10^7 elements", lambda: tn.percentile(vals, 90.0),
            lambda: lib.ref_nth(pv, nv, (nv - 1) * 9 // 10), "std::nth_element on a copy", calls=3)
    counts = (ctypes.c_double * 100)()
    compare(rows, "histogram, 10^7 elements, 100 bins", lambda: tn.histogram(vals, 100),
            lambda: lib.ref_histogram(pv, nv, 100, ptr(counts)), calls=3)
    ints = tn.array([float(rng.randrange(1000)) for _ in range(nv)])
    bi = buffer_of(ints)
    room = (ctypes.c_double * 1000)()
    compare(rows, "bincount, 10^7 counts below 1000", lambda: tn.bincount(ints),
            lambda: lib.ref_bincount(ptr(bi), nv, ptr(room), 1000), calls=3)

    print(machine())
    print()
    print(markdown(("benchmark", "reference (same run)", "ours", "speed vs reference", "target"), rows))


if __name__ == "__main__":
    main()
