"""Benchmarks of the sorting and set functions, each printed as a ratio to a
reference measured in the same run on the same data: bench/sorting_ref.cpp,
built with the system g++ -O3, times the standard library's std::sort,
std::stable_sort of (value, index) pairs, std::sort + std::unique and a
std::lower_bound loop, and Highway's vectorised sort alone (the floor of
our sort), on the values this script times the module on.

  PYTHONPATH=build/release python3 bench/sorting.py
"""
import array
import os
import random
import subprocess
import sys
import time

import tessary_native as tn

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "build", "bench")
N = 10_000_000
NEEDLES = 1_000_000
LANES = 1000
ROUNDS = 3


def build_reference():
    os.makedirs(OUT, exist_ok=True)
    src = os.path.join(ROOT, "bench", "sorting_ref.cpp")
    exe = os.path.join(OUT, "sorting_ref")
    if not os.path.exists(exe) or os.path.getmtime(exe) < os.path.getmtime(src):
        hwy = subprocess.run(["pkg-config", "--cflags", "--libs", "libhwy-contrib", "libhwy"], check=True,
                             capture_output=True, text=True).stdout.split()
        subprocess.run(["g++", "-std=c++20", "-O3", "-ffp-contract=off", src, "-o", exe, *hwy], check=True)
    return exe


def best_of(fn, rounds=ROUNDS):
    fn()  # first touch of result buffers
    best = float("inf")
    for _ in range(rounds):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def fmt(seconds):
    return f"{seconds * 1e3:.1f} ms"


def speed(reference, ours):
    return f"{reference / ours:.1f}x faster" if ours <= reference else f"{ours / reference:.1f}x slower"


def main():
    rng = random.Random(2024)
    values = array.array("d", (rng.uniform(-1.0, 1.0) for _ in range(N)))
    # Many repeats for unique and isin: 10^7 draws from 10^6 integers.
    repeats = array.array("d", (float(rng.randrange(1_000_000)) for _ in range(N)))
    needles = array.array("d", (rng.uniform(-1.0, 1.0) for _ in range(NEEDLES)))
    paths = {}
    for name, data in (("values", values), ("repeats", repeats), ("needles", needles)):
        paths[name] = os.path.join(OUT, f"sorting_{name}.bin")
        os.makedirs(OUT, exist_ok=True)
        with open(paths[name], "wb") as f:
            f.write(data.tobytes())

    exe = build_reference()

    def reference(values_path):
        out = subprocess.run([exe, values_path, paths["needles"], str(LANES), str(ROUNDS)],
                             check=True, capture_output=True, text=True).stdout
        return {k: float(v) for k, v in (line.split() for line in out.splitlines())}

    ref = reference(paths["values"])
    ref_rep = reference(paths["repeats"])

    a = tn.bytes_to_floats(values.tobytes())
    r = tn.bytes_to_floats(repeats.tobytes())
    width = N // LANES
    rows2d = tn.array([values[k * width:(k + 1) * width].tolist() for k in range(LANES)])
    sorted_a = tn.sort(a)
    needle_list = needles.tolist()
    search = tn.searchsorted

    ours = {
        "sort": best_of(lambda: tn.sort(a)),
        "argsort": best_of(lambda: tn.argsort(a)),
        "unique": best_of(lambda: tn.unique(r)),
        "isin": best_of(lambda: tn.isin(r, r)),
        "search": best_of(lambda: [search(sorted_a, v) for v in needle_list], rounds=2),
    }
    rows = [
        ("`sort`, 10^7 random doubles", f"`std::sort` of a copy ({fmt(ref['sort'])})", fmt(ours["sort"]),
         speed(ref['sort'], ours['sort']), ">= 10x"),
        ("`sort`, 10^7 random doubles", f"Highway's sort alone, of a copy ({fmt(ref['vqsort'])})", fmt(ours["sort"]),
         f"{ours['sort'] / ref['vqsort']:.2f}x its time", "-"),
        ("`argsort`, 10^7 random doubles", f"`std::stable_sort` of (value, index) pairs ({fmt(ref['stable_sort_pairs'])})",
         fmt(ours["argsort"]), speed(ref['stable_sort_pairs'], ours['argsort']), ">= 3x"),
        ("`unique`, 10^7 values with repeats", f"`std::sort` + `std::unique` of a copy ({fmt(ref_rep['sort_unique'])})",
         fmt(ours["unique"]), speed(ref_rep['sort_unique'], ours['unique']), "report"),
        ("`isin`, 10^7 elements in 10^7 test values", f"`std::sort` + `std::unique` of the test values ({fmt(ref_rep['sort_unique'])})",
         fmt(ours["isin"]), speed(ref_rep['sort_unique'], ours['isin']), "report"),
        ("`searchsorted`, 10^6 needles (one call each) into 10^7 sorted values",
         f"`std::lower_bound` in a loop ({fmt(ref['lower_bound_loop'])})", fmt(ours["search"]),
         speed(ref['lower_bound_loop'], ours['search']), "report"),
    ]
    ours_rows = best_of(lambda: tn.sort(rows2d))
    rows.append((f"`sort`, {LANES} lanes of {N // LANES} (pool)", f"`std::sort` of each lane, serial ({fmt(ref['sort_rows'])})",
                 fmt(ours_rows), speed(ref['sort_rows'], ours_rows), "-"))
    load = os.getloadavg()[0]
    print(f"Python {sys.version.split()[0]}, {tn.get_num_threads()} pool threads, {os.cpu_count()} CPUs, "
          f"load average {load:.1f}")
    print()
    print("| benchmark | reference (same run) | ours | ratio | target |")
    print("|---|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
