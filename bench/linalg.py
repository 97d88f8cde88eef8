"""Benchmarks of the linalg submodule, each printed as a ratio to a reference
measured in the same run (the machines are shared and noisy).

  PYTHONPATH=build/release python3 bench/linalg.py

Builds bench/linalg_ref.cpp into build/bench/ (a plain triple loop, the BLAS
kernel called directly from C++, and plain loops for the stacked product,
the 2x2 stack inverse and the sum of squares), loads it through ctypes and
prints a markdown table.
"""
import ctypes
import functools
import os
import random
import subprocess
import sys

import tessary_native as tn
import common
from common import ROOT, best_of, build, fmt_time, markdown

interleaved = functools.partial(common.interleaved, pause=0)
L = tn.linalg


def load_reference():
    blas = subprocess.run(["pkg-config", "--cflags", "--libs", "openblas"], check=True,
                          capture_output=True, text=True).stdout.split()
    lib = ctypes.CDLL(build("liblinalg_ref.so", [os.path.join(ROOT, "bench", "linalg_ref.cpp")], blas))
    p, n, i = ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int
    lib.ref_triple_loop.argtypes = [p, p, p, n]
    lib.ref_dgemm.argtypes = [p, p, p, i]
    lib.ref_stack_matmul.argtypes = [p, p, p, n]
    lib.ref_inv2x2.argtypes = [p, p, n]
    lib.ref_norm.argtypes, lib.ref_norm.restype = [p, n], ctypes.c_double
    lib.ref_blas_threads.restype = i
    return lib


def c_copy(arr):
    data = memoryview(arr).tobytes()
    buf = (ctypes.c_double * (len(data) // 8)).from_buffer_copy(data)
    return buf


def c_out(n):
    return (ctypes.c_double * n)()


def random_matrix(n, seed):
    rng = random.Random(seed)
    return tn.array([[rng.uniform(-1.0, 1.0) for _ in range(n)] for _ in range(n)])


def square_matmul(lib, n, rows, triple):
    a, b = random_matrix(n, 1), random_matrix(n, 2)
    ca, cb, cc = c_copy(a), c_copy(b), c_out(n * n)
    holder = {}

    def ours():
        holder["r"] = L.matmul(a, b)

    def blas():
        lib.ref_dgemm(ca, cb, cc, n)

    t_ours, t_blas = interleaved([ours, blas], rounds=5, calls=3)
    threads = lib.ref_blas_threads()
    rows.append((f"matmul {n}x{n}", f"BLAS dgemm from C++, {threads} threads ({fmt_time(t_blas)})", fmt_time(t_ours),
                 f"{t_blas / t_ours:.2f} of dgemm's speed", ">= 0.90" if n == 2048 else "-"))
    if triple:
        t_loop = best_of(lambda: lib.ref_triple_loop(ca, cb, cc, n), rounds=1, calls=1)
        rows.append((f"matmul {n}x{n}", f"plain C++ triple loop, 1 thread ({fmt_time(t_loop)})", fmt_time(t_ours),
                     f"{t_loop / t_ours:.1f}x the loop's speed", "-"))


def stacked_matmul(lib, rows):
    k = 10_000
    rng = random.Random(3)
    a = tn.array([[[rng.uniform(-1, 1) for _ in range(3)] for _ in range(3)] for _ in range(k)])
    b = random_matrix(3, 4)
    ca, cb, cc = c_copy(a), c_copy(b), c_out(3 * k * 3)
    holder = {}

    def ours():
        holder["r"] = L.matmul(a, b)

    t_ours, t_ref = interleaved([ours, lambda: lib.ref_stack_matmul(ca, cb, cc, 3 * k)], rounds=7, calls=20)
    rows.append(("matmul (10^4, 3, 3) by (3, 3)", f"plain C++ loop, 1 thread ({fmt_time(t_ref)})", fmt_time(t_ours),
                 f"{t_ref / t_ours:.2f} of the loop's speed", "-"))


def stack_inverse(lib, rows):
    k = 100_000
    rng = random.Random(5)
    a = tn.array([[[rng.uniform(1, 2), rng.uniform(-1, 1)], [rng.uniform(-1, 1), rng.uniform(1, 2)]]
                  for _ in range(k)])
    ca, cc = c_copy(a), c_out(4 * k)
    holder = {}
    threads = tn.get_num_threads()

    def ours():
        holder["r"] = L.inv(a)

    t_ours, t_ref = interleaved([ours, lambda: lib.ref_inv2x2(ca, cc, k)], rounds=7, calls=10)
    tn.set_num_threads(1)
    try:
        t_one = interleaved([ours], rounds=7, calls=10)[0]
    finally:
        tn.set_num_threads(threads)
    rows.append(("inv of (10^5, 2, 2)", f"plain C++ loop, 1 thread ({fmt_time(t_ref)})", fmt_time(t_ours),
                 f"{t_ref / t_ours:.2f} of the loop's speed on {threads} threads "
                 f"({t_one / t_ours:.1f}x our 1-thread run)", "-"))


def norm_large(lib, rows):
    n = 1 << 24
    x = tn.linspace(-1.0, 1.0, n)
    cx = c_copy(x)
    holder = {}

    def ours():
        holder["r"] = L.norm(x)

    t_ours, t_ref = interleaved([ours, lambda: lib.ref_norm(cx, n)], rounds=5, calls=5)
    assert holder["r"].item() == lib.ref_norm(cx, n)
    rows.append(("norm, 2^24 elements", f"C++ loop in the same order, 1 thread ({fmt_time(t_ref)})",
                 fmt_time(t_ours), f"{t_ref / t_ours:.2f} of the loop's speed", ">= 0.70"))


def main():
    lib = load_reference()
    rows = []
    square_matmul(lib, 1000, rows, triple=True)
    if "--quick" not in sys.argv:
        square_matmul(lib, 2048, rows, triple=False)
    stacked_matmul(lib, rows)
    stack_inverse(lib, rows)
    norm_large(lib, rows)
    print(markdown(("operation", "reference (same run)", "ours", "ratio", "bar"), rows))


if __name__ == "__main__":
    main()
