"""Benchmarks of the shape functions' copy kernel, each printed as a ratio to
a reference measured in the same run (the machines are shared and noisy):

- a transposed copy of a 4096 x 4096 array (`flatten` of a column-major
  transpose, which must reorder every element) and `transpose` itself (a
  block copy that keeps the permuted strides);
- `concatenate` of eight arrays of 2^21 elements, `tile` and `repeat` (along
  an axis) to 2^24 elements;
- `roll` and `flip` of 2^24 elements;

against `memcpy` of the result's bytes into an already-touched buffer, one
thread, built here with the system compiler and loaded through ctypes. A plain
C++ transposing loop (no tiles) is printed beside the transposed copy. Copies
of at least the cheap threshold run on the pool; the rows marked serial raise
the threshold to show the one-thread kernel.

  PYTHONPATH=build/release python3 bench/manipulation.py
"""
import ctypes
import os
import subprocess

import tessary_native as tn
import common
from common import OUT, fmt_time, markdown

REFERENCE = r"""
#include <cstddef>
#include <cstdlib>
#include <cstring>

extern "C" {
double* ref_alloc(std::size_t n) {
    void* p = std::aligned_alloc(64, (n * sizeof(double) + 63) / 64 * 64);
    if (p) std::memset(p, 0, n * sizeof(double));  // touched, as the bars say
    return static_cast<double*>(p);
}
void ref_free(double* p) { std::free(p); }
void ref_memcpy(double* d, const double* s, std::size_t n) { std::memcpy(d, s, n * sizeof(double)); }
// The obvious transposing loop: writes in order, reads down the columns.
void ref_transpose(double* d, const double* s, std::size_t rows, std::size_t cols) {
    for (std::size_t j = 0; j < cols; ++j)
        for (std::size_t i = 0; i < rows; ++i) d[j * rows + i] = s[i * cols + j];
}
}
"""


def load_reference():
    os.makedirs(OUT, exist_ok=True)
    src = os.path.join(OUT, "manip_ref.cpp")
    lib = os.path.join(OUT, "libmanip_ref.so")
    stale = not os.path.exists(src) or not os.path.exists(lib) or open(src).read() != REFERENCE
    if stale:
        with open(src, "w") as f:
            f.write(REFERENCE)
        subprocess.run(["g++", "-std=c++20", "-O3", "-fPIC", "-shared", src, "-o", lib], check=True)
    dll = ctypes.CDLL(lib)
    p, n = ctypes.c_void_p, ctypes.c_size_t
    dll.ref_alloc.argtypes, dll.ref_alloc.restype = [n], p
    dll.ref_free.argtypes, dll.ref_free.restype = [p], None
    dll.ref_memcpy.argtypes, dll.ref_memcpy.restype = [p, p, n], None
    dll.ref_transpose.argtypes, dll.ref_transpose.restype = [p, p, n, n], None
    return dll


def serial(fn):
    """Runs fn with the cheap threshold out of reach: the copy on one thread."""
    saved = tn.get_parallel_thresholds()
    tn.set_parallel_thresholds(cheap=1 << 62)
    try:
        return fn()
    finally:
        tn.set_parallel_thresholds(**saved)


def main():
    ref = load_reference()
    rows = []
    held = {}

    def measure(name, make, count, bar, plain=None):
        src = ref.ref_alloc(count)
        dst = ref.ref_alloc(count)

        def ours():
            held["r"] = make()  # a new result each call, as users call it

        def memcpy():
            ref.ref_memcpy(dst, src, count)

        fns = [ours, memcpy] + ([lambda: plain(dst, src)] if plain else [])
        times = common.interleaved(fns, rounds=5, calls=3, pause=0)
        ref.ref_free(src)
        ref.ref_free(dst)
        t_ours, t_copy = times[0], times[1]
        gbs = 2 * 8 * count / t_copy / 1e9
        rows.append((name, f"memcpy of {8 * count >> 20} MiB, 1 thread ({fmt_time(t_copy)}, {gbs:.1f} GB/s)",
                     fmt_time(t_ours), f"{t_copy / t_ours:.2f} of memcpy", bar))
        if plain:
            rows.append((name, f"plain C++ transposing loop ({fmt_time(times[2])})", fmt_time(t_ours),
                         f"{times[2] / t_ours:.2f}x the loop's speed", "-"))

    side = 4096
    a = tn.reshape(tn.arange(0.0, float(side * side)), (side, side))
    t = tn.transpose(a)
    measure("transposed copy 4096 x 4096 (flatten of .T)", lambda: tn.flatten(t), side * side, ">= 0.50",
            plain=lambda d, s: ref.ref_transpose(d, s, side, side))
    measure("transposed copy 4096 x 4096, serial", lambda: serial(lambda: tn.flatten(t)), side * side, "-")
    measure("transpose 4096 x 4096 (block kept)", lambda: tn.transpose(a), side * side, "-")

    n21 = 1 << 21
    parts = [tn.arange(float(k * n21), float((k + 1) * n21)) for k in range(8)]
    measure("concatenate 8 x 2^21", lambda: tn.concatenate(parts, 0), 8 * n21, ">= 0.60")
    measure("concatenate 8 x 2^21, serial", lambda: serial(lambda: tn.concatenate(parts, 0)), 8 * n21, "-")
    measure("tile 2^21 by [8]", lambda: tn.tile(parts[0], [8]), 8 * n21, ">= 0.60")
    measure("repeat 2^21 by 8 along axis 0", lambda: parts[0].repeat(8, 0), 8 * n21, ">= 0.60")
    measure("repeat 2^21 by 8, each value", lambda: parts[0].repeat(8), 8 * n21, "-")

    n24 = 1 << 24
    big = tn.arange(0.0, float(n24))
    big2 = tn.reshape(big, (4096, 4096))
    measure("roll 2^24", lambda: tn.roll(big, 12345, 0), n24, "report")
    measure("roll 4096 x 4096 along axis 1", lambda: tn.roll(big2, 5, 1), n24, "report")
    measure("flip 2^24", lambda: tn.flip(big), n24, "report")
    measure("flip 4096 x 4096 along axis 1", lambda: tn.flip(big2, 1), n24, "report")

    print(markdown(("operation", "reference (same run)", "ours", "ratio", "bar"), rows))


if __name__ == "__main__":
    main()
