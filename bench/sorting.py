"""Benchmarks of the sorting and set functions, each printed as a ratio to a
reference measured in the same run on the same data: bench/sorting_ref.cpp,
built with the system g++ -O3, times the standard library's std::sort,
std::stable_sort of (value, index) pairs, std::sort + std::unique and a
std::lower_bound loop, and Highway's vectorised sort alone (the floor of
our sort), on the values this script times the module on.

  PYTHONPATH=build/release python3 bench/sorting.py
"""
import array
import functools
import os
import random
import subprocess

import tessary_native as tn
import common
from common import OUT, ROOT, fmt_time, machine, markdown

N = 10_000_000
NEEDLES = 1_000_000
LANES = 1000
ROUNDS = 3
# The best single call of ROUNDS, after one untimed call that first touches
# the result buffers.
best_of = functools.partial(common.best_of, rounds=ROUNDS, calls=1, warm=True)


def build_reference():
    os.makedirs(OUT, exist_ok=True)
    src = os.path.join(ROOT, "bench", "sorting_ref.cpp")
    exe = os.path.join(OUT, "sorting_ref")
    if not os.path.exists(exe) or os.path.getmtime(exe) < os.path.getmtime(src):
        hwy = subprocess.run(["pkg-config", "--cflags", "--libs", "libhwy-contrib", "libhwy"], check=True,
                             capture_output=True, text=True).stdout.split()
        subprocess.run(["g++", "-std=c++20", "-O3", "-ffp-contract=off", src, "-o", exe, *hwy], check=True)
    return exe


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
        ("`sort`, 10^7 random doubles", f"`std::sort` of a copy ({fmt_time(ref['sort'])})", fmt_time(ours["sort"]),
         speed(ref['sort'], ours['sort']), ">= 10x"),
        ("`sort`, 10^7 random doubles", f"Highway's sort alone, of a copy ({fmt_time(ref['vqsort'])})", fmt_time(ours["sort"]),
         f"{ours['sort'] / ref['vqsort']:.2f}x its time", "-"),
        ("`argsort`, 10^7 random doubles", f"`std::stable_sort` of (value, index) pairs ({fmt_time(ref['stable_sort_pairs'])})",
         fmt_time(ours["argsort"]), speed(ref['stable_sort_pairs'], ours['argsort']), ">= 3x"),
        ("`unique`, 10^7 values with repeats", f"`std::sort` + `std::unique` of a copy ({fmt_time(ref_rep['sort_unique'])})",
         fmt_time(ours["unique"]), speed(ref_rep['sort_unique'], ours['unique']), "report"),
        ("`isin`, 10^7 elements in 10^7 test values", f"`std::sort` + `std::unique` of the test values ({fmt_time(ref_rep['sort_unique'])})",
         fmt_time(ours["isin"]), speed(ref_rep['sort_unique'], ours['isin']), "report"),
        ("`searchsorted`, 10^6 needles (one call each) into 10^7 sorted values",
         f"`std::lower_bound` in a loop ({fmt_time(ref['lower_bound_loop'])})", fmt_time(ours["search"]),
         speed(ref['lower_bound_loop'], ours['search']), "report"),
    ]
    ours_rows = best_of(lambda: tn.sort(rows2d))
    rows.append((f"`sort`, {LANES} lanes of {N // LANES} (pool)", f"`std::sort` of each lane, serial ({fmt_time(ref['sort_rows'])})",
                 fmt_time(ours_rows), speed(ref['sort_rows'], ours_rows), "-"))
    print(machine())
    print()
    print(markdown(("benchmark", "reference (same run)", "ours", "ratio", "target"), rows))


if __name__ == "__main__":
    main()
