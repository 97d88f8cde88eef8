"""Small helpers shared by the test files."""

import os
import subprocess
import sys

import pytest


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


def notes(exc):
    """The notes of an exception, [] when it has none."""
    return getattr(exc, "__notes__", [])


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
