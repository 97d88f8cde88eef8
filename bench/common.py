"""Plumbing shared by the benchmark scripts: where the references are built,
building them, timing on a shared and noisy machine, and the printed table.
"""
import ctypes
import importlib.util
import os
import statistics
import subprocess
import sys
import sysconfig
import time

import tessary_native as tn

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
OUT = os.path.join(ROOT, "build", "bench")
# The module's own flags where they touch the arithmetic: no contraction into
# fused multiply-add, no errno from the math functions.
FLAGS = ["-std=c++20", "-O3", "-ffp-contract=off", "-fno-math-errno", "-fPIC", "-shared"]


def build(target, sources, extra):
    """Builds the shared library `target` in OUT from `sources` with FLAGS and
    `extra`, unless it is newer than all of them; returns its path."""
    os.makedirs(OUT, exist_ok=True)
    path = os.path.join(OUT, target)
    newest = max(os.path.getmtime(s) for s in sources)
    if not os.path.exists(path) or os.path.getmtime(path) < newest:
        subprocess.run(["g++", *FLAGS, *sources, "-o", path, *extra], check=True)
    return path


def load_empty():
    """The empty fast-call C function of bench/empty_ext.cpp: the per-call floor."""
    suffix = sysconfig.get_config_var("EXT_SUFFIX")
    path = build("bench_empty" + suffix, [os.path.join(ROOT, "bench", "empty_ext.cpp")],
                 ["-I" + sysconfig.get_paths()["include"]])
    spec = importlib.util.spec_from_file_location("bench_empty", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.empty


class RefArray:
    """A reference buffer (bench/ref.cpp's allocator) holding a copy of one of
    our arrays."""

    def __init__(self, lib, arr, threads):
        self.lib = lib
        self.ptr = lib.ref_alloc(arr.size, threads)
        if not self.ptr:
            raise MemoryError
        data = memoryview(arr).tobytes()
        ctypes.memmove(self.ptr, data, len(data))

    def __del__(self):
        self.lib.ref_free(self.ptr)


def per_call(fn, calls):
    """Median seconds per call over `calls` timed calls."""
    times = []
    for _ in range(calls):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def best_of(fn, rounds, calls, warm=False):
    """The best of `rounds` block medians of `calls` calls each (after one
    untimed call when `warm`): a block in which another process preempted us
    says nothing about the code."""
    if warm:
        fn()
    return min(per_call(fn, calls) for _ in range(rounds))


def interleaved(fns, rounds, calls, pause=0.02, warm=True):
    """Per-call times of several functions measured in alternating blocks, so
    that drift of a shared machine falls on all of them alike. Each block gives
    its median; the best block of each function counts, since a block in which
    another process preempted one of the threads says nothing about the code
    (a parallel loop waits for its slowest thread). Before each block: a
    `pause` in which the other side's threads stop spinning and sleep, and one
    untimed call when `warm`."""
    samples = [[] for _ in fns]
    for _ in range(rounds):
        for k, fn in enumerate(fns):
            if pause:
                time.sleep(pause)
            if warm:
                fn()
            samples[k].append(per_call(fn, calls))
    return [min(s) for s in samples]


def fmt_time(seconds):
    if seconds >= 1:
        return f"{seconds:.2f} s"
    if seconds >= 1e-3:
        return f"{seconds * 1e3:.2f} ms"
    if seconds >= 1e-6:
        return f"{seconds * 1e6:.2f} us"
    return f"{seconds * 1e9:.1f} ns"


def machine():
    """One line on what the figures were measured on."""
    load = ", ".join(f"{x:.1f}" for x in os.getloadavg())
    return (f"Python {sys.version.split()[0]}, {tn.get_num_threads()} pool threads, {os.cpu_count()} CPUs, "
            f"load average {load}")


def markdown(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines)
