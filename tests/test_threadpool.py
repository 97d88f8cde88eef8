"""Worker pool settings from Python: thread counts, parallel_context, the
environment variable, worker names, thresholds, fork and concurrency."""

import json
import os
import resource
import threading

import pytest

import helpers
import tessary_native as tn

CPUS = tn.get_num_cpus()


@pytest.fixture(autouse=True)
def restore_pool(thresholds):
    """Every test here may change the pool or the thresholds."""
    yield


def run_python(code, env_value=None, timeout=60, preexec_fn=None):
    env = dict(os.environ)
    env.pop("TESSARY_NUM_THREADS", None)
    if env_value is not None:
        env["TESSARY_NUM_THREADS"] = env_value
    return helpers.run_python(code, env, timeout, preexec_fn)


@pytest.mark.parametrize(
    "value, expected",
    [
        (None, CPUS),
        ("1", 1),
        ("+1", 1),
        ("0001", 1),
        (str(CPUS), CPUS),
        (str(CPUS + 8), CPUS),  # capped at the processors
        ("0", CPUS),
        ("", CPUS),
        ("+", CPUS),
        ("-", CPUS),
        ("-1", CPUS),
        (" 1", CPUS),
        ("1 ", CPUS),
        ("1.0", CPUS),
        ("++1", CPUS),
        ("one", CPUS),
        (str(2**64), CPUS),  # does not fit in 64 bits
    ],
)
def test_environment_sets_the_default_size(value, expected):
    out = run_python("import tessary_native as t; print(t.get_num_threads(), t.get_num_cpus())", value)
    assert out == f"{expected} {CPUS}"


def test_environment_is_read_again_by_set_num_threads_zero():
    code = (
        "import os, tessary_native as t\n"
        "t.set_num_threads(1)\n"
        "os.environ['TESSARY_NUM_THREADS'] = '1'\n"
        "t.set_num_threads(0)\n"
        "a = t.get_num_threads()\n"
        "del os.environ['TESSARY_NUM_THREADS']\n"
        "t.set_num_threads()\n"
        "print(a, t.get_num_threads())\n"
    )
    assert run_python(code) == f"1 {CPUS}"


@pytest.mark.parametrize(
    "request_, expected",
    [(1, 1), (True, 1), (CPUS, CPUS), (CPUS + 100, CPUS), (2**64 - 1, CPUS)],
)
def test_set_num_threads(request_, expected):
    assert tn.set_num_threads(request_) is None
    assert tn.get_num_threads() == expected


@pytest.mark.parametrize(
    "bad, kind, text",
    [
        (None, TypeError, "'NoneType' object cannot be interpreted as an integer"),
        (2.0, TypeError, "'float' object cannot be interpreted as an integer"),
        ("2", TypeError, "'str' object cannot be interpreted as an integer"),
        (-1, OverflowError, "can't convert negative int to unsigned"),
        (2**64, OverflowError, "int too big to convert"),
    ],
)
def test_set_num_threads_refuses_non_counts(bad, kind, text):
    tn.set_num_threads(1)
    with pytest.raises(kind) as info:
        tn.set_num_threads(bad)
    assert str(info.value) == text
    assert info.value.__notes__ == ["while processing 'num_threads'"]
    assert tn.get_num_threads() == 1


def test_get_num_cpus_takes_no_arguments():
    with pytest.raises(TypeError):
        tn.get_num_cpus(1)


def test_parallel_context_switches_at_construction_and_restores_on_exit():
    tn.set_num_threads(CPUS)
    ctx = tn.parallel_context(num_threads=1)
    assert tn.get_num_threads() == 1  # before any with-statement
    assert ctx.__enter__() == 1
    assert ctx.__exit__(None, None, None) is False
    assert tn.get_num_threads() == CPUS
    tn.set_num_threads(1)
    assert ctx.__exit__(None, None, None) is False  # a second exit changes nothing
    assert tn.get_num_threads() == 1


def test_parallel_context_nesting_and_exceptions():
    tn.set_num_threads(CPUS)
    with pytest.raises(KeyError):
        with tn.parallel_context(1) as outer:
            assert outer == 1
            with tn.parallel_context(CPUS + 5) as inner:
                assert inner == CPUS
                assert tn.get_num_threads() == CPUS
            assert tn.get_num_threads() == 1
            raise KeyError("inside")
    assert tn.get_num_threads() == CPUS


@pytest.mark.parametrize("env_value, expected", [(None, CPUS), ("1", 1), ("0", CPUS)])
def test_parallel_context_zero_means_the_default_read_now(monkeypatch, env_value, expected):
    tn.set_num_threads(CPUS)
    if env_value is None:
        monkeypatch.delenv("TESSARY_NUM_THREADS", raising=False)
    else:
        monkeypatch.setenv("TESSARY_NUM_THREADS", env_value)
    with tn.parallel_context() as n:
        assert n == tn.get_num_threads() == expected
    assert tn.get_num_threads() == CPUS


def test_parallel_context_argument_errors():
    with pytest.raises(TypeError) as info:
        tn.parallel_context(None)
    assert info.value.__notes__ == ["while processing 'num_threads'"]
    with pytest.raises(TypeError) as info:
        tn.parallel_context(1, 2)
    assert str(info.value) == "parallel_context.__new__() takes from 0 to 1 positional arguments but 2 were given"
    ctx = tn.parallel_context(1)
    with pytest.raises(TypeError) as info:
        ctx.__exit__(None)
    assert str(info.value) == (
        "parallel_context.__exit__() missing 2 required positional arguments: '_exc_val' and '_exc_tb'"
    )
    ctx.__exit__(None, None, None)


def test_worker_threads_are_named():
    tn.set_num_threads(CPUS)
    tn.set_parallel_thresholds(cheap=1)
    a = tn.array([float(i) for i in range(1000)])
    assert tn.add(a, a).tolist() == [2.0 * i for i in range(1000)]
    names = []
    for task in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{task}/comm") as f:
                names.append(f.read().strip())
        except OSError:
            pass  # a replaced pool's worker that exited while we looked
    expected = {f"tessary-wk-{i}" for i in range(CPUS)}
    assert expected <= set(names)


def test_thresholds_defaults_and_order():
    code = "import tessary_native as t; print(list(t.get_parallel_thresholds().items()))"
    assert run_python(code) == "[('cheap', 262144), ('medium', 49152), ('expensive', 32768)]"


def test_thresholds_set_and_keep():
    tn.set_parallel_thresholds(expensive=1024)
    assert tn.get_parallel_thresholds()["expensive"] == 1024
    before = tn.get_parallel_thresholds()
    assert tn.set_parallel_thresholds() is None
    assert tn.set_parallel_thresholds(None, None, None) is None
    assert tn.get_parallel_thresholds() == before


@pytest.mark.parametrize(
    "kwargs, text, stored",
    [
        ({"cheap": 0}, "cheap 阈值必须 >= 1", {}),
        ({"medium": 0}, "medium 阈值必须 >= 1", {}),
        ({"expensive": 0}, "expensive 阈值必须 >= 1", {}),
        # Each value is checked and stored in turn: the earlier one stays.
        ({"cheap": 1000, "medium": 0}, "medium 阈值必须 >= 1", {"cheap": 1000}),
        ({"cheap": 7, "medium": 8, "expensive": 0}, "expensive 阈值必须 >= 1", {"cheap": 7, "medium": 8}),
    ],
)
def test_thresholds_refuse_zero_after_earlier_stores(kwargs, text, stored):
    before = tn.get_parallel_thresholds()
    with pytest.raises(ValueError) as info:
        tn.set_parallel_thresholds(**kwargs)
    assert str(info.value) == text
    assert tn.get_parallel_thresholds() == {**before, **stored}


@pytest.mark.parametrize(
    "value, kind",
    [(-5, OverflowError), (1.5, TypeError), ("8", TypeError), (2**64, OverflowError)],
)
def test_thresholds_conversion_errors_change_nothing(value, kind):
    before = tn.get_parallel_thresholds()
    with pytest.raises(kind) as info:
        tn.set_parallel_thresholds(cheap=100, medium=value)
    assert info.value.__notes__ == ["while processing 'medium'"]
    assert tn.get_parallel_thresholds() == before


def test_threshold_boundary_gives_equal_results():
    values = [float(i % 97) - 40.0 for i in range(5000)]
    a = tn.array(values)
    serial = tn.multiply(a, a).tolist()
    tn.set_parallel_thresholds(cheap=5000)  # exactly n: runs on the pool
    assert tn.multiply(a, a).tolist() == serial
    tn.set_parallel_thresholds(cheap=5001)
    assert tn.multiply(a, a).tolist() == serial


def test_pool_replaced_while_threads_compute():
    """Parallel calls from several Python threads while other threads keep
    replacing the pool: every call completes with the right values."""
    tn.set_parallel_thresholds(cheap=1)
    n = 20000
    a = tn.array([float(i) for i in range(n)])
    expected = [2.0 * i for i in range(n)]
    failures = []
    stop = threading.Event()

    def compute():
        for _ in range(40):
            if tn.add(a, a).tolist() != expected:
                failures.append("wrong values")

    def replace():
        k = 0
        while not stop.is_set():
            k += 1
            with tn.parallel_context(1 + k % CPUS):
                tn.set_num_threads(1 + (k + 1) % CPUS)

    workers = [threading.Thread(target=compute) for _ in range(4)]
    changers = [threading.Thread(target=replace) for _ in range(2)]
    for t in workers + changers:
        t.start()
    for t in workers:
        t.join(timeout=120)
    stop.set()
    for t in changers:
        t.join(timeout=120)
    assert not any(t.is_alive() for t in workers + changers), "a thread hung"
    assert failures == []


def test_fork_child_gets_a_working_pool():
    code = (
        "import os, sys, tessary_native as t\n"
        "t.set_parallel_thresholds(cheap=1)\n"
        "a = t.array([1.0] * 4096)\n"
        "t.add(a, a)\n"  # the parent's pool exists and has run work
        "pid = os.fork()\n"
        "if pid == 0:\n"
        "    ok = t.add(a, a).tolist() == [2.0] * 4096 and t.get_num_threads() >= 1\n"
        "    os._exit(0 if ok else 3)\n"
        "_, status = os.waitpid(pid, 0)\n"
        "print(os.waitstatus_to_exitcode(status))\n"
    )
    assert run_python(code, timeout=60) == "0"


POOL_UNDER_MEMORY_PRESSURE = r"""
import json, os, resource, time
import tessary_native as tn

ROOM = {room}
tn.set_parallel_thresholds(cheap=1)  # every operation goes to the pool
a = tn.linspace(0.0, 1.0, 4096)
doubled = [2 * x for x in a.tolist()]
soft, hard = resource.getrlimit(resource.RLIMIT_AS)


def squeeze():
    with open("/proc/self/status") as f:
        size = next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmSize:"))
    resource.setrlimit(resource.RLIMIT_AS, (size + ROOM, hard))


def release():
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))


def refusal(call):
    try:
        call()
    except MemoryError as exc:
        return str(exc)
    return "no MemoryError"


def workers():
    # Every thread but the interpreter's, as no other runs here: a worker
    # that has not yet run still bears the interpreter's name.
    return sum(task != str(os.getpid()) for task in os.listdir("/proc/self/task"))


# Nothing else runs that could map memory between the measure and the limit.
assert os.listdir("/proc/self/task") == [str(os.getpid())], "other threads are running"
squeeze()
first = [refusal(lambda: a + a), refusal(lambda: a + a), refusal(tn.get_num_threads)]
release()
deadline = time.monotonic() + 30
while workers() and time.monotonic() < deadline:
    time.sleep(0.01)
leftover = workers()
built = [(a + a).tolist() == doubled, tn.get_num_threads()]
squeeze()
rebuild = refusal(lambda: tn.set_num_threads(0))
kept = [tn.get_num_threads(), (a + a).tolist() == doubled]
release()
print(json.dumps([first, leftover, built, rebuild, kept]))
"""
STACK = 64 << 20


def big_thread_stacks():
    """New threads get STACK-byte stacks (the default stack size is read from
    this limit when the interpreter starts)."""
    _, hard = resource.getrlimit(resource.RLIMIT_STACK)
    resource.setrlimit(resource.RLIMIT_STACK, (STACK if hard == resource.RLIM_INFINITY else min(STACK, hard), hard))


@pytest.mark.parametrize("room, min_cpus", [(16 << 20, 1), (STACK + (16 << 20), 2)],
                         ids=["no worker starts", "some workers start"])
def test_pool_build_without_memory_raises_memory_error_and_can_be_retried(room, min_cpus):
    if CPUS < min_cpus:
        pytest.skip("needs a pool of more than one worker")
    # The matrix library starts its own threads when the module loads, and
    # each maps a large buffer whenever it gets to run: on a busy machine that
    # lands after the squeeze has measured the address space and eats the
    # room meant for the pool. With its threads off, the address space only
    # changes when the test itself acts.
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1")
    env.pop("TESSARY_NUM_THREADS", None)
    out = json.loads(helpers.run_python(POOL_UNDER_MEMORY_PRESSURE.format(room=room), env, preexec_fn=big_thread_stacks))
    first, leftover, built, rebuild, kept = out
    # Each attempt fails the same way: no half-built pool was kept.
    for text in first + [rebuild]:
        assert text.startswith("the worker pool could not be created: ")
    assert leftover == 0  # the workers started before the failure have exited
    assert built == [True, CPUS]
    # A failed replacement leaves the installed pool in place.
    assert kept == [CPUS, True]
