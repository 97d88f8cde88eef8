"""The random generator, its seeding and the chunked parallel fill, checked
word for word against the generator written out in chacha_reference.py."""

import math
import os
import sys
import textwrap

import pytest

import tessary_native as tn
from chacha_reference import (Stream, block_bytes, chunk_seed, expand_seed, siphash13, u52, u53, u53o,
                              uniform_rule)
from helpers import notes, raised, run_in_threads, run_python

R = tn.random
GOLDEN = 0x9E3779B97F4A7C15
M64 = (1 << 64) - 1
CHUNK = 65536


def values(a):
    return a.tolist() if a.ndim else [a.tolist()]


def run_fresh(code, cpus=None):
    """Runs `code` in a new interpreter (fresh GLOBAL_SEED and pools) pinned to
    the given processors; returns its standard output, stripped."""
    prelude = "import os\n"
    if cpus is not None:
        prelude += f"os.sched_setaffinity(0, {set(cpus)!r})\n"
    prelude += "import tessary_native as tn\nR = tn.random\n"
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    env.pop("TESSARY_NUM_THREADS", None)
    return run_python(prelude + textwrap.dedent(code), env=env, timeout=None)


# ---- the block function and the seed expansion ------------------------------------------


@pytest.mark.parametrize("rounds, keystream", [
    # All-zero key, counter and stream number: the published keystreams.
    (20, "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
         "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586"),
    (12, "9bf49a6a0755f953811fce125f2683d50429c3bb49e074147e0089a52eae155f"
         "0564f879d27ae3c02ce82834acfa8c793a629f2ca0de6919610be82f411326be"),
])
def test_reference_block_matches_published_keystream(rounds, keystream):
    assert block_bytes([0] * 8, 0, rounds).hex() == keystream


def test_seed_expansion_and_first_draws_of_seed_zero_and_one():
    # Worked by hand from the expansion step and the first block.
    assert expand_seed(0) == [0xF973F2EC, 0x45CDB581, 0x7346F087, 0xAD6CAD06,
                              0xE3A3D0D0, 0x67E71733, 0x72EA9BF2, 0xFE7D8AD7]
    s = Stream(1)
    assert (s.draw(), s.draw()) == (0xF9681A64D3301861, 0xB0F4D125CC0D694A)
    rs = R.RandomState(1)
    assert rs.rand().tolist() == u52(0xF9681A64D3301861)
    assert rs.rand().tolist() == u52(0xB0F4D125CC0D694A)


@pytest.mark.parametrize("seed", [0, 1, 12345, M64])
def test_object_draws_follow_the_word_stream(seed):
    # Forty single values are forty consecutive draws: they cross block
    # boundaries (every 8 draws) and the four-block buffer (every 32).
    rs = R.RandomState(seed)
    got = [rs.rand().tolist() for _ in range(40)]
    s = Stream(seed)
    assert got == [u52(s.draw()) for _ in range(40)]


def test_bounded_words_and_draws_mix_in_one_stream():
    # permutation(3) takes two 32-bit words, then random() seeds from the
    # next draw: the draw straddles nothing and discards nothing.
    g = R.Generator(99)
    g.permutation(3)
    got = g.random().tolist()
    s = Stream(99)
    s.draw()
    assert got == u52(Stream(s.draw()).draw())


def test_chunk_seed_of_zero():
    assert chunk_seed(0, 0) == 0xE220A8397B1DCDAF


# ---- seeding ----------------------------------------------------------------------------


def test_seed_resets_the_thread_stream():
    R.seed(5)
    a = R.rand(3).tolist()
    b = R.rand(3).tolist()
    R.seed(5)
    assert R.rand(3).tolist() == a
    assert a != b
    R.seed(5)
    assert R.rand().tolist() == u52(Stream(5).draw())


def test_seed_drives_the_fill_seed():
    R.seed(77)
    x = R.rand(5).tolist()
    chunk = Stream(chunk_seed(Stream(77).draw(), 0))
    assert x == [u52(chunk.draw()) for _ in range(5)]


def test_global_seed_first_value_wins_in_a_fresh_process():
    out = run_fresh("""
        R.seed(1); R.seed(2)
        print(R.get_state(), R.get_state(), R.rand().tolist())
    """)
    state, again, u = out.split()
    s2 = Stream(2)
    assert (int(state), int(again), float(u)) == (1, 1, u52(s2.draw()))


def test_global_seed_fixed_by_first_use():
    out = run_fresh("""
        R.rand(2)
        R.seed(7)
        print(R.get_state(), R.rand().tolist())
    """)
    state, u = out.split()
    assert 0 <= int(state) <= M64 and int(state) != 7
    assert float(u) == u52(Stream(7).draw())


def test_thread_generator_derived_from_global_seed_and_thread_identifier():
    # The main thread only seeds (no identifier taken), so the first thread
    # that samples gets identifier 1.
    out = run_fresh("""
        import threading
        R.seed(5)
        box = []
        t = threading.Thread(target=lambda: box.append((R.rand().tolist(), R.rand(3).tolist())))
        t.start(); t.join()
        u = []
        t = threading.Thread(target=lambda: u.append(R.rand().tolist()))
        t.start(); t.join()
        print(repr((box[0], u[0])))
    """)
    (first, fill), second = eval(out)
    s = Stream((5 + siphash13(1) * GOLDEN) & M64)
    assert first == u52(s.draw())
    chunk = Stream(chunk_seed(s.draw(), 0))
    assert fill == [u52(chunk.draw()) for _ in range(3)]
    assert second == u52(Stream((5 + siphash13(2) * GOLDEN) & M64).draw())


@pytest.mark.parametrize("bad, kind", [(-1, OverflowError), (2**64, OverflowError), (1.5, TypeError),
                                       (None, TypeError)])
def test_seed_conversion_errors(bad, kind):
    state = R.get_state()
    exc = raised(lambda: R.seed(bad))
    assert type(exc) is kind and notes(exc) == ["while processing 'val'"]
    assert R.get_state() == state


@pytest.mark.parametrize("cls", ["RandomState", "Generator"])
def test_seeded_objects_repeat_and_unseeded_differ(cls):
    make = getattr(R, cls)
    a, b = make(3), make(seed=3)
    draw = (lambda o: o.rand(4)) if cls == "RandomState" else (lambda o: o.random(4))
    assert draw(a).tolist() == draw(b).tolist()
    R.seed(1)
    c = make()
    R.seed(1)
    d = make(None)
    assert draw(c).tolist() != draw(d).tolist()
    exc = raised(lambda: make(-1))
    assert type(exc) is OverflowError and notes(exc) == ["while processing 'seed'"]
    assert type(raised(lambda: make(1, 2))) is TypeError
    assert make.__doc__ == f"{cls}(seed=None)"


# ---- shapes -----------------------------------------------------------------------------


@pytest.mark.parametrize("size, shape", [
    (None, ()), ((), ()), ([], ()), (0, (0,)), (5, (5,)), (True, (1,)), ((2, 3), (2, 3)), ([2, 3], (2, 3)),
    ((2, 0), (2, 0)),
])
def test_parse_size(size, shape):
    assert R.normal(size=size).shape == shape
    assert R.Generator(1).random(size).shape == shape


@pytest.mark.parametrize("size, kind, message", [
    (-1, ValueError, "size must be an integer or tuple"),
    (2.5, ValueError, "size must be an integer or tuple"),
    ("3", ValueError, "size must be an integer or tuple"),
    (2**64, ValueError, "size must be an integer or tuple"),
    ((2, -1), OverflowError, None),
    ((2, 1.5), TypeError, None),
    ([2, None], TypeError, None),
])
def test_parse_size_errors_carry_no_note(size, kind, message):
    exc = raised(lambda: R.uniform(0.0, 1.0, size))
    assert type(exc) is kind and notes(exc) == []
    if message:
        assert str(exc) == message


def test_parse_size_of_a_list_that_shrinks_while_read():
    victim = [2, 3, 4]

    class Shrinks:
        def __index__(self):
            del victim[2:]
            return 5

    victim.insert(0, Shrinks())
    assert R.Generator(1).random(victim).shape == (5, 2)


@pytest.mark.parametrize("args, shape", [((2, "x", 3), (2, 3)), ((2.5,), ()), ((-1,), ()), ((True, 4), (1, 4)),
                                         ((), ()), ((None, 2**64, 3), (3,))])
def test_shape_from_positional_arguments(args, shape):
    assert R.rand(*args).shape == shape
    assert R.RandomState(1).randn(*args).shape == shape


# ---- the fill ---------------------------------------------------------------------------


def test_fill_chunks_follow_their_own_streams():
    # Element p of chunk k is draw p of the stream seeded by chunk_seed(seed,
    # k); the vector path computes 512 draws per batch, so the values around
    # position 512 cross a batch.
    rs = R.RandomState(11)
    x = rs.rand(CHUNK + 3).tolist()
    seed = Stream(11).draw()
    c0 = Stream(chunk_seed(seed, 0))
    first = [u52(c0.draw()) for _ in range(520)]
    assert x[:520] == first
    c1 = Stream(chunk_seed(seed, 1))
    assert x[CHUNK:] == [u52(c1.draw()) for _ in range(3)]
    assert x[:CHUNK] == R.RandomState(11).rand(CHUNK).tolist()


def test_fill_values_do_not_depend_on_the_shape():
    assert R.RandomState(4).rand(6).tolist() == [v for row in R.RandomState(4).rand(2, 3).tolist() for v in row]


def test_fill_of_an_empty_shape_still_takes_its_draw():
    a, b = R.RandomState(9), R.RandomState(9)
    assert a.rand(3, 0).shape == (3, 0)
    b.rand(1)
    assert a.rand(2).tolist() == b.rand(2).tolist()


@pytest.mark.parametrize("method, args, formula", [
    ("cauchy", (1.5, 2.0), lambda x: 1.5 + 2.0 * math.tan(u53(x) * 3.141592653589793)),
    ("weibull", (3.0, 2.0), lambda x: 3.0 * math.pow(-math.log(u53o(x)), 0.5)),
    ("uniform", (-2.0, 6.0), uniform_rule(-2.0, 6.0)),
    ("uniform", (1e16, 1e16 + 4), uniform_rule(1e16, 1e16 + 4)),
    ("uniform", (1.0, math.nextafter(1.0, 2.0)), uniform_rule(1.0, math.nextafter(1.0, 2.0))),
    ("random", (), u52),
])
def test_one_draw_fills_by_their_formula(method, args, formula):
    n = 700
    got = getattr(R.Generator(21), method)(*args, size=n).tolist()
    chunk = Stream(chunk_seed(Stream(21).draw(), 0))
    assert got == [formula(chunk.draw()) for _ in range(n)]


FILLS = """
    import hashlib
    g = R.Generator(2024)
    rs = R.RandomState(5)
    R.seed(3)
    n = 3 * 65536 + 17
    arrays = [g.random(n), g.standard_normal(n), g.exponential(2.0, n), g.gamma(0.5, 1.0, n), g.gamma(3.0, 2.0, n),
              g.beta(0.5, 0.7, n), g.beta(2.0, 3.0, n), g.cauchy(0.0, 1.0, n), g.weibull(1.0, 2.0, n),
              g.uniform(1.0, 4.0, n), g.normal(1.0, 2.0, (n, 2)), rs.rand(n), rs.randn(n), R.gamma(1.0, 2.0, n),
              R.beta(1.0, 1.0, n), R.exponential(1.0, n)]
    print(" ".join(hashlib.sha256(bytes(memoryview(a))).hexdigest()[:16] for a in arrays))
"""


def test_fills_identical_with_one_two_and_eight_threads():
    cpus = sorted(os.sched_getaffinity(0))
    counts = sorted({1, min(2, len(cpus)), min(8, len(cpus))})
    results = {k: run_fresh(FILLS, cpus[:k]) for k in counts}
    assert len(set(results.values())) == 1, results


def test_fills_from_several_python_threads_at_once():
    # Each thread seeds its own generator; the fills release the interpreter
    # lock and overlap on the default pool.
    def expected(i):
        R.seed(100 + i)
        return R.randn(200000).tolist(), R.Generator(i).standard_normal(200000).tolist()

    want = [expected(i) for i in range(4)]
    got = [None] * 4

    def work(i):
        R.seed(100 + i)
        got[i] = (R.randn(200000).tolist(), R.Generator(i).standard_normal(200000).tolist())

    run_in_threads(work)
    assert got == want


@pytest.mark.parametrize("call, kind, message", [
    (lambda: R.rand(2**62), MemoryError, None),
    (lambda: R.rand(2**32, 2**32), ValueError, "ShapeError/Overflow: arithmetic overflow"),
    (lambda: R.normal(size=(0, 2**64 - 1)), ValueError, "ShapeError/Overflow: arithmetic overflow"),
    (lambda: R.randint(0, 3, 2**61), MemoryError, None),
    (lambda: R.RandomState(1).rand(2**60), MemoryError, None),
    (lambda: R.Generator(1).integers(0, 5, size=2**62), MemoryError, None),
    (lambda: R.Generator(1).standard_normal(size=(2**40, 2**40)), ValueError,
     "ShapeError/Overflow: arithmetic overflow"),
])
def test_impossible_sizes_refused_before_allocation(call, kind, message):
    exc = raised(call)
    assert type(exc) is kind
    if message:
        assert str(exc) == message


def test_refused_size_leaves_object_generator_untouched():
    a, b = R.Generator(6), R.Generator(6)
    raised(lambda: a.random(2**62))
    raised(lambda: a.integers(0, 5, size=(2**40, 2**40)))
    assert a.random(3).tolist() == b.random(3).tolist()


def test_unseeded_objects_differ_across_fork():
    R.RandomState()  # the entropy source is running before the fork
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.write(write, repr(R.RandomState().rand(4).tolist()).encode())
        finally:
            os._exit(0)
    os.close(write)
    child = eval(os.read(read, 4096).decode())
    os.close(read)
    os.waitpid(pid, 0)
    assert child != R.RandomState().rand(4).tolist()
