"""Small helpers shared by the test files."""

import math
import os
import struct
import subprocess
import sys
import threading

import pytest

import tessary_native as tn


def raised(call):
    """Run `call`, which must raise; return the exception."""
    with pytest.raises(BaseException) as info:
        call()
    return info.value


def flat(nested):
    """The scalars of a nested list in row-major order."""
    if not isinstance(nested, list):
        return [nested]
    return [x for item in nested for x in flat(item)]


def bits(x):
    """The 64-bit pattern of a float."""
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def from_bits(pattern):
    """The float with a 64-bit pattern."""
    return struct.unpack("<d", struct.pack("<Q", pattern))[0]


def nan_with(payload, negative=False):
    """A quiet NaN carrying `payload` in its low bits."""
    return from_bits((0xFFF8 if negative else 0x7FF8) << 48 | payload)


def same_bits(got, want):
    """Two lists of floats equal bit for bit (signed zeros and NaN payloads)."""
    return [bits(x) for x in got] == [bits(x) for x in want]


def bit_list(result):
    """The elements of a plain real result as bit patterns, in logical order."""
    assert type(result) is tn.ndarray
    assert not result.is_complex and result.dtype == "float64"
    return [bits(v) for v in flat(result.tolist())]


def column_major(nested):
    """`nested` stored column-major: the transpose of a row-major transpose."""
    return tn.transpose(tn.array(tn.transpose(tn.array(nested)).tolist()))


def filled(value, rows=2, cols=4):
    """A rows x cols nested list of `value`."""
    return [[value] * cols for _ in range(rows)]


def same(got, want):
    """Equal floats with equal signs (0.0 and -0.0 differ), NaN matching NaN;
    complex values part by part, lists and tuples element by element."""
    if isinstance(want, (list, tuple)):
        return isinstance(got, (list, tuple)) and len(got) == len(want) and all(
            same(g, w) for g, w in zip(got, want))
    if isinstance(got, complex) or isinstance(want, complex):
        got, want = complex(got), complex(want)
        return same(got.real, want.real) and same(got.imag, want.imag)
    if math.isnan(got) or math.isnan(want):
        return math.isnan(got) and math.isnan(want)
    return got == want and math.copysign(1.0, got) == math.copysign(1.0, want)


def close(got, want, rel=1e-12):
    """Asserts `got` is within `rel` (relative, and absolute near zero) of
    `want`, element by element through nested lists; complex values compare
    by distance."""
    if isinstance(want, list):
        assert isinstance(got, list) and len(got) == len(want), (got, want)
        for g, w in zip(got, want):
            close(g, w, rel)
        return
    if isinstance(want, complex) or isinstance(got, complex):
        assert abs(complex(got) - complex(want)) <= rel * max(1.0, abs(complex(want))), (got, want)
        return
    assert math.isclose(got, float(want), rel_tol=rel, abs_tol=rel), (got, want)


def notes(exc):
    """The notes of an exception, [] when it has none."""
    return getattr(exc, "__notes__", [])


def assert_raises(call, kind, text=None, note=None):
    """Runs `call`, which must raise exactly `kind`, with the text `text` when
    that is given, and the note naming parameter `note` when that is given
    (no note otherwise); returns the exception."""
    exc = raised(call)
    assert type(exc) is kind, exc
    if text is not None:
        assert str(exc) == text
    assert notes(exc) == ([f"while processing '{note}'"] if note is not None else [])
    return exc


def while_exclusively_borrowed(a, action):
    """Runs `action` while fill() holds the exclusive borrow of `a`; returns
    {"result": ...} or {"exc": ...} with what it returned or raised."""
    box = {}

    class Value:
        def __float__(self):
            try:
                box["result"] = action()
            except BaseException as exc:  # noqa: BLE001 - the caller inspects it
                box["exc"] = exc
            return 9.0

    a.fill(Value())
    return box


def run_python(code, env=None, timeout=60, preexec_fn=None):
    """Runs `code` in a fresh interpreter (the sanitizer environment, if any,
    is inherited), so that a crash fails the calling test instead of ending
    the run; returns its standard output, stripped."""
    done = subprocess.run([sys.executable, "-c", code], env=os.environ if env is None else env,
                          capture_output=True, text=True, timeout=timeout, preexec_fn=preexec_fn)
    assert done.returncode == 0, f"exit status {done.returncode}\n{done.stderr}"
    return done.stdout.strip()


def assert_pool_matches_serial(run, thresholds):
    """Calls `run` with every operation serial, then with every operation on
    the pool at 2 and at all CPUs' threads, then at the default cheap
    threshold; each result must equal the serial one. `thresholds` is the
    fixture of that name (it puts the settings back)."""
    thresholds(cheap=10**9)
    serial = run()
    for threads in sorted({2, tn.get_num_cpus()}):
        tn.set_num_threads(threads)
        thresholds(cheap=1)
        assert run() == serial, threads
    thresholds(cheap=262144)
    assert run() == serial


def assert_matches_written_out(f, x1, x2, full1, full2, pool, thresholds):
    """f on the operands that x1() and x2() build (0-d, broadcast or stored
    column-major) gives, bit for bit and in shape, f's serial result on the
    same operands written out in full (full1, full2). With `pool`, the first
    call runs with every operation on the pool."""
    want = f(tn.array(full1), tn.array(full2))
    if pool:
        thresholds(cheap=1)
    got = f(x1(), x2())
    assert got.shape == want.shape
    assert bit_list(got) == bit_list(want)


def run_in_threads(work, count=4):
    """Runs work(i) for i in range(count), each in its own Python thread, all at
    once; waits for every thread, then re-raises the first exception any of
    them raised, so a failed assertion inside `work` fails the calling test."""
    errors = []

    def guarded(i):
        try:
            work(i)
        except BaseException as exc:  # noqa: BLE001 - re-raised below
            errors.append(exc)

    threads = [threading.Thread(target=guarded, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise errors[0]
