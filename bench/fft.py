"""Benchmarks of the Fourier transforms and of polynomial evaluation, each
printed as a ratio to a reference measured in the same run (the machines are
shared and noisy).

  PYTHONPATH=build/release python3 bench/fft.py

Builds bench/fft_ref.cpp with the engine's sources into build/bench/ (a plain
iterative radix-2 transform, the engine called straight from C++, and a
Horner loop), loads it through ctypes and prints a markdown table.
"""
import ctypes
import math
import os
import subprocess

import tessary_native as tn
from common import FLAGS, OUT, ROOT, best_of, fmt_time, markdown

# Objects as well as the shared library are built here.
FLAGS = [f for f in FLAGS if f != "-shared"]


def load_reference():
    os.makedirs(OUT, exist_ok=True)
    src = os.path.join(ROOT, "src")
    sources = [os.path.join(ROOT, "bench", "fft_ref.cpp"), os.path.join(src, "fft", "engine.cpp"),
               os.path.join(src, "fft", "kernels.cpp"), os.path.join(src, "core", "alloc.cpp"),
               os.path.join(src, "core", "errors.cpp")]
    avx2 = os.path.join(src, "fft", "kernels.cpp")
    headers = [os.path.join(src, "fft", h) for h in ("engine.hpp", "kernels.hpp")]
    path = os.path.join(OUT, "libfft_ref.so")
    newest = max(os.path.getmtime(s) for s in sources + headers)
    if not os.path.exists(path) or os.path.getmtime(path) < newest:
        obj = os.path.join(OUT, "fft_kernels_avx2.o")
        subprocess.run(["g++", *FLAGS, "-I" + src, "-DFFT_AVX2", "-mavx2", "-c", avx2, "-o", obj], check=True)
        subprocess.run(["g++", *FLAGS, "-shared", "-I" + src, *sources, obj, "-o", path, "-pthread"], check=True)
    lib = ctypes.CDLL(path)
    n, i, d = ctypes.c_size_t, ctypes.c_int, ctypes.c_double
    lib.ref_radix2_seconds.argtypes, lib.ref_radix2_seconds.restype = [n, i], d
    lib.engine_seconds.argtypes, lib.engine_seconds.restype = [n, i], d
    lib.horner_seconds.argtypes, lib.horner_seconds.restype = [n, n, i], d
    return lib


def nlogn(n):
    return n * math.log2(n)


def main():
    lib = load_reference()
    rows = []
    reps = 7
    ref = {}
    for k in (19, 20, 21):
        ref[k] = lib.ref_radix2_seconds(1 << k, reps)

    def ref_for(n):
        # The radix-2 loop at the nearest power of two, scaled by n log n.
        k = min(ref, key=lambda k: abs((1 << k) - n))
        return ref[k] * nlogn(n) / nlogn(1 << k)

    ours_2_20 = None
    for label, n in (("2^20", 1 << 20), ("3^12", 3 ** 12), ("5^8", 5 ** 8), ("prime 999983", 999983)):
        t_engine = lib.engine_seconds(n, reps)
        x = tn.array([math.sin(0.001 * i) for i in range(n)])
        tn.py_fft_ndarray(x)  # the plan is made once per thread
        t_call = best_of(lambda: tn.py_fft_ndarray(x), 5, 5)
        t_ref = ref_for(n)
        if n == 1 << 20:
            ours_2_20 = t_engine
        rows.append((f"complex FFT, {label}, engine from C++", f"radix-2 loop ({fmt_time(t_ref)})", fmt_time(t_engine),
                     f"{t_ref / t_engine:.2f}x the loop's speed"))
        rows.append((f"py_fft_ndarray, {label}", f"radix-2 loop ({fmt_time(t_ref)})", fmt_time(t_call),
                     f"{t_ref / t_call:.2f}x the loop's speed"))
        if n == 999983:
            rows.append(("prime 999983 against our 2^20", f"engine at 2^20 ({fmt_time(ours_2_20)})", fmt_time(t_engine),
                         f"{t_engine / ours_2_20:.2f}x the time (bar <= 10x)"))

    npts, deg = 10 ** 6, 100
    coef = tn.array([1.0 / (j + 1) for j in range(deg + 1)])
    pts = tn.array([-1.0 + 2.0 * i / npts for i in range(npts)])
    t_horner = lib.horner_seconds(deg, npts, 5)
    t_val = best_of(lambda: tn.polyval_rs(coef, pts), rounds=3, calls=3)
    rows.append(("polyval_rs, degree 100, 10^6 points (sum of powers)", f"Horner loop ({fmt_time(t_horner)})",
                 fmt_time(t_val), f"{t_horner / t_val:.2f}x the loop's speed"))

    print(markdown(("operation", "reference (same run)", "ours", "ratio"), rows))


if __name__ == "__main__":
    main()
