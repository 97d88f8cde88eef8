"""Benchmarks of the ndarray operators, each printed as a ratio to a reference
measured in the same run:

- per-call cost of `a + 1.0` and `a + b` on 1-element arrays against an empty
  fast-call C function (bar: at most 3x), with an empty C function that
  releases and re-takes the interpreter lock as a second reference, since the
  operators release it for every call;
- `a * b` on 2**24 elements against the module function `multiply` (a new
  result each call, as users call both).

Runs on its own (`PYTHONPATH=build/release python3 bench/operators.py`) or
from another script through `rows()`; `reference_functions()` builds the
empty C functions (a compiler and the interpreter's headers are needed).
"""
import os
import subprocess
import sys
import sysconfig
import tempfile
import timeit
import importlib.util

import tessary_native as tn

_REFERENCE_SOURCE = r"""
#define PY_SSIZE_T_CLEAN
#include <Python.h>

static PyObject* empty(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    (void)self; (void)args; (void)nargs;
    Py_RETURN_NONE;
}

static PyObject* empty_unlocked(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    (void)self; (void)args; (void)nargs;
    Py_BEGIN_ALLOW_THREADS
    Py_END_ALLOW_THREADS
    Py_RETURN_NONE;
}

static PyMethodDef methods[] = {
    {"empty", (PyCFunction)(void (*)(void))empty, METH_FASTCALL, ""},
    {"empty_unlocked", (PyCFunction)(void (*)(void))empty_unlocked, METH_FASTCALL, ""},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef def = {PyModuleDef_HEAD_INIT, "_bench_reference", "", -1, methods};

PyMODINIT_FUNC PyInit__bench_reference(void) { return PyModule_Create(&def); }
"""

_reference = None


def reference_functions():
    """(empty, empty_unlocked): METH_FASTCALL C functions that do nothing, the
    second releasing and re-taking the interpreter lock on the way."""
    global _reference
    if _reference is None:
        workdir = tempfile.mkdtemp(prefix="tessary-bench-")
        source = os.path.join(workdir, "reference.c")
        target = os.path.join(workdir, "_bench_reference" + sysconfig.get_config_var("EXT_SUFFIX"))
        with open(source, "w") as f:
            f.write(_REFERENCE_SOURCE)
        compiler = os.environ.get("CC", "cc")
        subprocess.run([compiler, "-O2", "-shared", "-fPIC", "-I", sysconfig.get_paths()["include"], source,
                        "-o", target], check=True)
        spec = importlib.util.spec_from_file_location("_bench_reference", target)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        _reference = (module.empty, module.empty_unlocked)
    return _reference


def per_call_ns(statement, names, number=1_000_000, repeat=9):
    """Best time per call in nanoseconds (the loop's own cost included, as in
    the reference)."""
    return min(timeit.repeat(statement, globals=names, number=number, repeat=repeat)) / number * 1e9


def best_seconds(call, repeat):
    return min(timeit.repeat(call, number=1, repeat=repeat))


def rows():
    """(name, figure, reference, ratio, bar) rows."""
    empty, empty_unlocked = reference_functions()
    a, b = tn.array([1.5]), tn.array([2.0])
    names = {"a": a, "b": b, "empty": empty, "empty_unlocked": empty_unlocked}
    floor = per_call_ns("empty(a, b)", names)
    unlocked = per_call_ns("empty_unlocked(a, b)", names)
    out = [("empty fast-call C function", f"{floor:.1f} ns", "", "", ""),
           ("empty C function releasing the lock", f"{unlocked:.1f} ns", "empty call", f"{unlocked / floor:.2f}x", "")]
    for expression in ("a + 1.0", "a + b", "2.0 - a", "a ** 2.0", "-a", "abs(a)"):
        t = per_call_ns(expression, names)
        bar = "<= 3x" if expression in ("a + 1.0", "a + b") else ""
        out.append((f"{expression} (1 element)", f"{t:.1f} ns", "empty call", f"{t / floor:.2f}x", bar))
        if expression in ("a + 1.0", "a + b"):
            out.append((f"{expression} (1 element)", f"{t:.1f} ns", "empty call releasing the lock",
                        f"{t / unlocked:.2f}x", ""))

    n = 1 << 24
    x = tn.linspace(-1.0, 1.0, n)
    y = tn.linspace(3.0, 0.5, n)
    for _ in range(2):  # warm the pool and the buffer cache
        x * y
        tn.multiply(x, y)
    module = best_seconds(lambda: tn.multiply(x, y), 15)
    operator = best_seconds(lambda: x * y, 15)
    out.append(("multiply(x, y), 2**24 elements", f"{module * 1e3:.2f} ms", "", "", ""))
    out.append(("x * y, 2**24 elements", f"{operator * 1e3:.2f} ms", "multiply(x, y)",
                f"{operator / module:.2f}x", ""))
    return out


def main():
    table = rows()
    widths = [max(len(r[i]) for r in table) for i in range(5)]
    header = ("benchmark", "time", "reference", "ratio", "bar")
    widths = [max(w, len(h)) for w, h in zip(widths, header)]
    print(f"operators ({tn.get_num_threads()} threads)")
    for row in (header,) + tuple(table):
        print("  ".join(cell.ljust(w) for cell, w in zip(row, widths)).rstrip())


if __name__ == "__main__":
    sys.exit(main())
