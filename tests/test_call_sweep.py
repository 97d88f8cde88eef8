"""Every registered callable, called with hostile array shapes, returns or
raises a Python exception in good time. The calls (sweep_calls.py) run in
child processes that answer after each one, so a crash or a hang fails this
test with the call named instead of ending the run."""

import os
import re
import select
import subprocess
import sys
import threading
import time

import tessary_native as tn

import sweep_calls

# The calls take at most a few milliseconds, also under the sanitizers; a
# call still running after this long hangs. The sanitizer build gets more.
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")
TIMEOUT = 5.0 if SANITIZED else 3.0
# A child whose resident memory passes this has a call that runs away.
RSS_LIMIT = 4 << 30
# The release child also caps its address space, so an attempted huge
# allocation fails as MemoryError; the sanitizer's shadow memory needs a
# huge reservation, so that build relies on allocator_may_return_null.
ADDRESS_LIMIT = 0 if SANITIZED else 8 << 30
# A hang holds its child for the whole timeout: several children share the
# calls, each taking the next one when it is free.
CHILDREN = max(2, min(8, os.cpu_count() or 1))

# The first line of a sanitizer or panic report says what a crash was.
REPORT_LINE = re.compile(rb"ERROR: AddressSanitizer: [\w-]+(?: on unknown address)?|runtime error: .*|panicked at .*")


def resident_bytes(pid):
    try:
        with open(f"/proc/{pid}/statm") as statm:
            return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
    except (OSError, ValueError, IndexError):
        return 0


class Child:
    """A child process that runs the calls it is sent, one at a time."""

    def __init__(self, workdir):
        self.stderr_path = os.path.join(workdir, "stderr")
        env = dict(os.environ)
        # The child must load this very build, whatever its working directory.
        build = os.path.dirname(os.path.abspath(tn.__file__))
        env["PYTHONPATH"] = os.pathsep.join(filter(None, [build, env.get("PYTHONPATH")]))
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen(
                [sys.executable, sweep_calls.__file__, workdir, str(ADDRESS_LIMIT)],
                env=env,
                stdin=subprocess.PIPE,
                stdout=subprocess.PIPE,
                stderr=stderr,
            )
        self.buffered = b""

    def answer(self, timeout):
        """The next line the child writes; "hang" if none comes within
        `timeout` seconds, "memory" if its resident memory runs away first,
        "" if it dies."""
        deadline = time.monotonic() + timeout
        out = self.process.stdout.fileno()
        while b"\n" not in self.buffered:
            if select.select([out], [], [], 0.05)[0]:
                chunk = os.read(out, 65536)
                if not chunk:
                    return ""
                self.buffered += chunk
            elif resident_bytes(self.process.pid) > RSS_LIMIT:
                return "memory"
            elif time.monotonic() > deadline:
                return "hang"
        line, self.buffered = self.buffered.split(b"\n", 1)
        return line.decode()

    def run(self, index):
        try:
            self.process.stdin.write(f"{index}\n".encode())
            self.process.stdin.flush()
        except BrokenPipeError:
            return ""  # it died after its last answer
        return self.answer(TIMEOUT)

    def death(self, index):
        """How the child ended during call `index`, with the first report
        line it wrote on standard error after the call began."""
        code = self.process.wait()
        how = f"crash signal {-code}" if code < 0 else f"exit status {code}"
        with open(self.stderr_path, "rb") as stderr:
            text = stderr.read()
        start = text.rfind(f"\n-- sweep call {index}\n".encode())
        found = REPORT_LINE.search(text, max(start, 0))
        return how + (f" ({found.group().decode(errors='replace').strip()})" if found else "")

    def stop(self, kill=False):
        if kill:
            self.process.kill()
        self.process.stdin.close()
        self.process.wait()
        self.process.stdout.close()


def supervise(calls, take, workdir, failures):
    """Takes call numbers from `take()` until none is left and runs them in
    a child, starting a new one after each crash or hang; appends one line
    per failed call to `failures`."""
    os.makedirs(workdir, exist_ok=True)
    child = None
    try:
        for index in iter(take, None):
            if child is None:
                child = Child(workdir)
                hello = child.answer(60.0)
                if hello != f"hello {len(calls)} {tn.__file__}":
                    failures.append(f"the child walked other calls or another module: {hello!r}")
                    return
            answer = child.run(index)
            if answer == "ok":
                continue
            if answer.startswith("bad "):
                failures.append(f"{calls[index].describe()}: raised {answer[4:]}")
                continue
            if answer in ("hang", "memory"):
                child.stop(kill=True)
                answer = "memory runaway" if answer == "memory" else "hang"
            else:
                answer = child.death(index)
                child.stop()
            failures.append(f"{calls[index].describe()}: {answer}")
            child = None
    except BaseException as error:  # a thread's exception would be lost
        failures.append(f"the supervisor failed: {error!r}")
        raise
    finally:
        if child is not None:
            child.stop()


def test_every_registered_callable_is_reached():
    """A new registration without a table entry fails here (LookupError)
    instead of being skipped by the sweep."""
    reached = {call.qualname for call in sweep_calls.all_calls()}
    names = {name for name in tn.__all__ if name not in ("random", "linalg")}
    names |= {"random." + name for name in tn.random.__all__}
    names |= {"linalg." + name for name in tn.linalg.__all__}
    assert names <= reached


def test_hostile_shapes_neither_crash_nor_hang(tmp_path):
    calls = sweep_calls.all_calls()
    numbers = iter(range(len(calls)))
    lock = threading.Lock()

    def take():
        with lock:
            return next(numbers, None)

    failures = []
    threads = [
        threading.Thread(target=supervise, args=(calls, take, str(tmp_path / str(n)), failures), daemon=True)
        for n in range(CHILDREN)
    ]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not failures, f"{len(failures)} calls failed:\n" + "\n".join(sorted(failures))
