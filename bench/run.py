"""Benchmarks of the elementwise functions, each printed as a ratio to a
reference measured in the same run (the machines are shared and noisy, so
only same-run ratios mean anything).

  python3 bench/run.py          (or: make bench)

Builds, with the system g++ into build/bench/: the reference loops of
bench/ref.cpp (plain OpenMP loops, loaded through ctypes), the empty
fast-call function of bench/empty_ext.cpp (the per-call floor), and, when it
is there and builds, the pool's own fork-join benchmark bench/pool_bench.cpp.
Then prints the operators' table of bench/operators.py.
"""
import ctypes
import glob
import os
import random
import subprocess
import timeit

import tessary_native as tn
from common import OUT, ROOT, RefArray, build, fmt_time, interleaved, load_empty, machine, markdown


def load_reference():
    lib = ctypes.CDLL(build("libref.so", [os.path.join(ROOT, "bench", "ref.cpp")], ["-fopenmp"]))
    p, n, i = ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int
    lib.ref_alloc.argtypes, lib.ref_alloc.restype = [n, i], p
    lib.ref_free.argtypes, lib.ref_free.restype = [p], None
    for name in ("ref_add", "ref_pow", "ref_fmod"):
        getattr(lib, name).argtypes = [p, p, p, n, i]
        getattr(lib, name).restype = None
    return lib


def with_cheap(value, fn):
    saved = tn.get_parallel_thresholds()
    tn.set_parallel_thresholds(cheap=value)
    try:
        return fn()
    finally:
        tn.set_parallel_thresholds(**saved)


def large_add(lib, threads, rows):
    n = 1 << 24
    a = tn.arange(0.0, float(n))
    b = tn.full(n, 0.5)
    ra, rb = RefArray(lib, a, threads), RefArray(lib, b, threads)
    rc = lib.ref_alloc(n, threads)
    holder = {}

    def ours():
        holder["r"] = tn.add(a, b)  # a new result each call, the previous one still alive meanwhile

    def ref():
        lib.ref_add(ra.ptr, rb.ptr, rc, n, threads)

    ref()
    t_ours, t_ref = interleaved([ours, ref], rounds=7, calls=10)
    lib.ref_free(rc)
    gbs = 3 * 8 * n / t_ref / 1e9
    rows.append(("add, 2^24 elements, new result per call",
                 f"C++ loop into a touched buffer, {threads} threads ({fmt_time(t_ref)}, {gbs:.1f} GB/s)",
                 fmt_time(t_ours), f"{t_ref / t_ours:.2f} of the loop's speed", ">= 0.70"))


def per_call_cost(empty, rows):
    one = (tn.array([1.5]), tn.array([2.5]))
    thousand = (tn.arange(0.0, 1000.0), tn.arange(1.0, 1001.0))
    number = 200_000

    def best(stmt, env):
        timer = timeit.Timer(stmt, globals=env)
        return min(timer.repeat(repeat=7, number=number)) / number

    t_empty = best("f(a, b)", {"f": empty, "a": one[0], "b": one[1]})
    t_one = best("f(a, b)", {"f": tn.add, "a": one[0], "b": one[1]})
    t_empty2 = best("f(a, b)", {"f": empty, "a": one[0], "b": one[1]})
    t_thousand = best("f(a, b)", {"f": tn.add, "a": thousand[0], "b": thousand[1]})
    floor = min(t_empty, t_empty2)
    rows.append(("add, 1 element", f"empty fast-call C function ({fmt_time(floor)})", fmt_time(t_one),
                 f"{t_one / floor:.2f}x the empty call", "<= 3x"))
    rows.append(("add, 1000 elements", "the same empty call", fmt_time(t_thousand),
                 f"{t_thousand / floor:.2f}x the empty call", "-"))


def power_mod(lib, threads, rows):
    n = 1 << 20
    rng = random.Random(1)
    base = tn.array([rng.uniform(0.5, 2.0) for _ in range(n)])
    expo = tn.array([rng.uniform(-3.0, 3.0) for _ in range(n)])
    num = tn.array([rng.uniform(-1e3, 1e3) for _ in range(n)])
    den = tn.array([rng.uniform(0.1, 10.0) for _ in range(n)])
    for name, ref_name, x, y in (("power", "ref_pow", base, expo), ("mod_", "ref_fmod", num, den)):
        f = getattr(tn, name)
        ref_fn = getattr(lib, ref_name)
        rx, ry = RefArray(lib, x, threads), RefArray(lib, y, threads)
        rc = lib.ref_alloc(n, threads)
        holder = {}

        def serial():
            holder["r"] = with_cheap(n + 1, lambda: f(x, y))

        def parallel():
            holder["r"] = with_cheap(262144, lambda: f(x, y))

        def ref1():
            ref_fn(rx.ptr, ry.ptr, rc, n, 1)

        def refn():
            ref_fn(rx.ptr, ry.ptr, rc, n, threads)

        t_s, t_p, t_r1, t_rn = interleaved([serial, parallel, ref1, refn], rounds=7, calls=5)
        lib.ref_free(rc)
        rows.append((f"{name}, 2^20 elements, serial", f"C++ loop, 1 thread ({fmt_time(t_r1)})", fmt_time(t_s),
                     f"{t_r1 / t_s:.2f} of the loop's speed", "-"))
        rows.append((f"{name}, 2^20 elements, parallel", f"C++ loop, {threads} threads ({fmt_time(t_rn)})",
                     fmt_time(t_p), f"{t_rn / t_p:.2f} of the loop's speed ({t_s / t_p:.1f}x our serial)", "-"))


def pool_bench():
    """The pool's own fork-join benchmark, when present and buildable."""
    source = os.path.join(ROOT, "bench", "pool_bench.cpp")
    if not os.path.exists(source):
        return "bench/pool_bench.cpp not present: skipped"
    path = os.path.join(OUT, "pool_bench")
    sources = [source] + sorted(glob.glob(os.path.join(ROOT, "src", "threadpool", "*.cpp")))
    sources = [s for s in sources if not s.endswith("bindings.cpp")]
    try:
        subprocess.run(["g++", "-std=c++20", "-O3", "-pthread", "-I" + os.path.join(ROOT, "src"), *sources,
                        "-o", path], check=True, capture_output=True, text=True)
        done = subprocess.run([path], check=True, capture_output=True, text=True, timeout=600)
    except (subprocess.CalledProcessError, subprocess.TimeoutExpired) as exc:
        return f"bench/pool_bench.cpp did not build or run: skipped ({type(exc).__name__})"
    return done.stdout.rstrip()


def operators_table():
    try:
        import operators
    except ImportError as exc:
        return f"bench/operators.py not usable: skipped ({exc})"
    return markdown(("benchmark", "time", "reference", "ratio", "bar"), operators.rows())


def main():
    os.makedirs(OUT, exist_ok=True)
    lib = load_reference()
    empty = load_empty()
    threads = tn.get_num_threads()
    rows = []
    large_add(lib, threads, rows)
    per_call_cost(empty, rows)
    power_mod(lib, threads, rows)

    print(machine())
    print()
    print(markdown(("benchmark", "reference (same run)", "ours", "ratio", "target"), rows))
    print()
    print(pool_bench())
    print()
    print("Operators:")
    print()
    print(operators_table())


if __name__ == "__main__":
    main()
