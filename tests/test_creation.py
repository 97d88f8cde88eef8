"""Creation functions: the shape argument, filled arrays, eye, ranges and
spaced sequences, meshgrid, and their size limits."""
import math

import pytest

import tessary_native as tn
from helpers import flat, notes, run_python, same

NAN = float("nan")
INF = float("inf")
SHAPE_OVERFLOW = "ShapeError/Overflow: arithmetic overflow"


# ---- registration -----------------------------------------------------------------------------

SIGNATURES = [
    ("zeros", "(shape)"),
    ("ones", "(shape)"),
    ("eye", "(n, m=None, k=0)"),
    ("arange", "(start, stop, step=1.0)"),
    ("linspace", "(start, stop, num=50, endpoint=True)"),
    ("full", "(shape, fill_value)"),
    ("empty", "(shape)"),
    ("zeros_like", "(a)"),
    ("ones_like", "(a)"),
    ("empty_like", "(a)"),
    ("full_like", "(a, fill_value)"),
    ("logspace", "(start, stop, num, base)"),
    ("geomspace", "(start, stop, num)"),
    ("meshgrid", '(*args, indexing="xy")'),
]


def test_creation_functions_follow_array_and_build_array_in_order():
    assert tn.__all__[2:18] == ["array", "build_array"] + [name for name, _ in SIGNATURES]


@pytest.mark.parametrize("name,sig", SIGNATURES, ids=[s[0] for s in SIGNATURES])
def test_text_signature(name, sig):
    assert getattr(tn, name).__text_signature__ == sig


# ---- shape argument and filled arrays ---------------------------------------------------------

SHAPES = [
    (3, (3,)),
    ((2, 3), (2, 3)),
    ([2, 3], (2, 3)),
    ((), ()),
    ([], ()),
    (True, (1,)),
    ((0, 5), (0, 5)),
    ((2, 0, 2), (2, 0, 2)),
]
FILLED = [
    (tn.zeros, 0.0),
    (tn.ones, 1.0),
    (tn.empty, 0.0),
    (lambda s: tn.full(s, 7.5), 7.5),
]


@pytest.mark.parametrize("shape,expected", SHAPES, ids=[repr(s) for s, _ in SHAPES])
@pytest.mark.parametrize("make,value", FILLED, ids=["zeros", "ones", "empty", "full"])
def test_filled_arrays(make, value, shape, expected):
    a = make(shape)
    assert a.shape == expected
    assert a.dtype == "float64"
    assert flat(a.tolist()) == [value] * math.prod(expected)


SHAPE_ERRORS = [
    (-1, TypeError, "Shape must be a tuple or integer"),
    (2.0, TypeError, "Shape must be a tuple or integer"),
    ("3", TypeError, "Shape must be a tuple or integer"),
    (None, TypeError, "Shape must be a tuple or integer"),
    (2**64, TypeError, "Shape must be a tuple or integer"),
    ((-1,), OverflowError, None),
    ((2**64,), OverflowError, None),
    ((2.0,), TypeError, None),
    ([3, -1], OverflowError, None),
    ([3, "a"], TypeError, None),
]


@pytest.mark.parametrize("shape,exc,text", SHAPE_ERRORS, ids=[repr(s) for s, _, _ in SHAPE_ERRORS])
@pytest.mark.parametrize("make", [tn.zeros, tn.ones, tn.empty, lambda s: tn.full(s, 1.0)],
                         ids=["zeros", "ones", "empty", "full"])
def test_shape_errors_carry_no_note(make, shape, exc, text):
    with pytest.raises(exc) as info:
        make(shape)
    assert type(info.value) is exc
    if text is not None:
        assert str(info.value) == text
    else:
        assert "Shape must be" not in str(info.value)  # the interpreter's own conversion error
    assert notes(info.value) == []


SIZE_LIMITS = [
    ("10**12 elements", lambda: tn.zeros((10**12,)), MemoryError),
    ("2**59 elements", lambda: tn.ones(2**59), MemoryError),
    ("2**60 elements", lambda: tn.zeros((2**30, 2**30)), ValueError),
    ("product overflows", lambda: tn.zeros((2**40, 2**40)), ValueError),
    ("overflow hidden by an empty axis", lambda: tn.empty((0, 2**40, 2**40)), ValueError),
    ("list shape overflows", lambda: tn.full([2**32, 2**32, 2], 1.0), ValueError),
    ("eye 10**7", lambda: tn.eye(10**7), MemoryError),
    ("eye overflows", lambda: tn.eye(2**32, 2**32), ValueError),
    ("arange 1e15", lambda: tn.arange(0, 1e15), MemoryError),
    ("arange saturated count", lambda: tn.arange(0, 1e300), ValueError),
    ("arange from -inf", lambda: tn.arange(-INF, 0), ValueError),
    ("linspace 10**15", lambda: tn.linspace(0, 1, 10**15), MemoryError),
    ("linspace 2**60", lambda: tn.linspace(0, 1, 2**60), ValueError),
    ("logspace 2**63", lambda: tn.logspace(0, 1, 2**63, 10), ValueError),
    ("geomspace 2**64-1", lambda: tn.geomspace(1, 2, 2**64 - 1), ValueError),
    ("meshgrid grid", lambda: tn.meshgrid(*[tn.zeros(2**16)] * 4), ValueError),
]


@pytest.mark.parametrize("call,exc", [c[1:] for c in SIZE_LIMITS], ids=[c[0] for c in SIZE_LIMITS])
def test_impossible_sizes_raise_before_allocation(call, exc):
    with pytest.raises(exc) as info:
        call()
    if exc is ValueError:
        assert str(info.value) == SHAPE_OVERFLOW


def test_full_writes_the_exact_bit_pattern():
    neg = tn.full((2, 2), -0.0)
    assert all(math.copysign(1, x) == -1.0 for x in flat(neg.tolist()))
    assert math.isnan(tn.full((1,), NAN).tolist()[0])
    assert tn.full(3, INF).tolist() == [INF] * 3


def test_full_converts_fill_value_before_the_shape():
    with pytest.raises(TypeError) as info:
        tn.full("x", "y")
    assert notes(info.value) == ["while processing 'fill_value'"]


LIKE = [
    (tn.zeros_like, 0.0),
    (tn.ones_like, 1.0),
    (tn.empty_like, 0.0),
    (lambda a: tn.full_like(a, -2.5), -2.5),
]


@pytest.mark.parametrize(
    "model",
    [tn.array([[1, 2, 3], [4, 5, 6]]), tn.array([[1, 2, 3], [4, 5, 6]]).T, tn.array([1 + 2j, 3j]), tn.array(4.0),
     tn.zeros((0, 3))],
    ids=["2x3", "transposed", "complex", "0-d", "empty"],
)
@pytest.mark.parametrize("make,value", LIKE, ids=["zeros_like", "ones_like", "empty_like", "full_like"])
def test_like_shaped_arrays_are_real(make, value, model):
    a = make(model)
    assert a.shape == model.shape
    assert a.dtype == "float64" and not a.is_complex
    assert flat(a.tolist()) == [value] * math.prod(model.shape)


def test_like_shaped_argument_errors():
    with pytest.raises(TypeError) as info:
        tn.zeros_like([1, 2])
    assert str(info.value) == "'list' object is not an instance of 'ndarray'"
    assert notes(info.value) == ["while processing 'a'"]
    with pytest.raises(TypeError) as info:
        tn.full_like(tn.zeros(2), None)
    assert notes(info.value) == ["while processing 'fill_value'"]


# ---- eye --------------------------------------------------------------------------------------

EYE = [
    ((3,), {}, [[1, 0, 0], [0, 1, 0], [0, 0, 1]]),
    ((3, None), {}, [[1, 0, 0], [0, 1, 0], [0, 0, 1]]),
    ((2, 3, -1), {}, [[0, 0, 0], [1, 0, 0]]),
    ((2, 3, 1), {}, [[0, 1, 0], [0, 0, 1]]),
    ((3, 2), {"k": -1}, [[0, 0], [1, 0], [0, 1]]),
    ((1, 3), {"k": 2}, [[0, 0, 1]]),
    ((3,), {"k": 5}, [[0] * 3] * 3),
    ((3,), {"k": -3}, [[0] * 3] * 3),
    ((2,), {"k": -2**31}, [[0, 0], [0, 0]]),
    ((2, 0), {}, [[], []]),
]


@pytest.mark.parametrize("args,kwargs,expected", EYE, ids=[f"{a}{k}" for a, k, _ in EYE])
def test_eye(args, kwargs, expected):
    assert tn.eye(*args, **kwargs).tolist() == expected


def test_eye_zero():
    assert tn.eye(0).shape == (0, 0)


EYE_ERRORS = [
    ({"n": 2, "k": 2**31}, OverflowError, "out of range integral type conversion attempted", "k"),
    ({"n": 2, "k": -(2**31) - 1}, OverflowError, "out of range integral type conversion attempted", "k"),
    ({"n": -1}, OverflowError, None, "n"),
    ({"n": 2, "m": -1}, OverflowError, None, "m"),
    ({"n": 2.0}, TypeError, None, "n"),
    ({"n": 2, "k": 0.5}, TypeError, None, "k"),
]


@pytest.mark.parametrize("kwargs,exc,text,param", EYE_ERRORS, ids=[repr(e[0]) for e in EYE_ERRORS])
def test_eye_errors(kwargs, exc, text, param):
    with pytest.raises(exc) as info:
        tn.eye(**kwargs)
    if text is not None:
        assert str(info.value) == text
    assert notes(info.value) == [f"while processing '{param}'"]


# ---- arange -----------------------------------------------------------------------------------

ARANGE = [
    ((0, 5), [0.0, 1.0, 2.0, 3.0, 4.0]),
    ((5, 0, -1.5), [5.0, 3.5, 2.0, 0.5]),
    ((0, -1), []),
    ((3, 3), []),
    ((0.5, 3), [0.5, 1.5, 2.5]),
    ((0, 0.3, 0.1), [0.0, 0.1, 0.2]),  # q = 2.9999999999999996
    ((1, 1.3, 0.1), [1.0, 1.1, 1.2]),  # q = 3.0000000000000004: early stop
    ((1.3, 1, -0.1), [1.3, 1.2, 1.1]),  # the same early stop going down
    ((0, 1, 0.1), [i * 0.1 for i in range(10)]),  # 3 * 0.1, not 0.1 + 0.1 + 0.1
    ((0, 10, INF), []),
    ((0, -10, -INF), []),
    ((0, 10, NAN), []),
    ((NAN, 1), []),
    ((0, NAN), []),
]


@pytest.mark.parametrize("args,expected", ARANGE, ids=[repr(a[0]) for a in ARANGE])
def test_arange(args, expected):
    got = tn.arange(*args).tolist()
    assert same(got, expected)


def test_arange_keywords_and_integral_objects():
    assert tn.arange(start=1, stop=4, step=2).tolist() == [1.0, 3.0]
    assert tn.arange(True, 3).tolist() == [1.0, 2.0]


@pytest.mark.parametrize("step", [0, 0.0, -0.0])
def test_arange_zero_step(step):
    with pytest.raises(ValueError) as info:
        tn.arange(0, 1, step)
    assert str(info.value) == "Step cannot be zero"
    assert notes(info.value) == []


def test_arange_argument_errors():
    with pytest.raises(TypeError) as info:
        tn.arange(0, 1, None)
    assert notes(info.value) == ["while processing 'step'"]
    with pytest.raises(TypeError) as info:
        tn.arange("0", 1)
    assert notes(info.value) == ["while processing 'start'"]
    with pytest.raises(TypeError) as info:
        tn.arange(0)
    assert str(info.value) == "arange() missing 1 required positional argument: 'stop'"


# ---- linspace, logspace, geomspace ------------------------------------------------------------

LINSPACE = [
    ((0, 1, 5), {}, [0.0, 0.25, 0.5, 0.75, 1.0]),
    ((0, 1, 5), {"endpoint": False}, [0.0, 0.2, 0.4, 0.6000000000000001, 0.8]),
    ((0, 1, 11), {}, [i * 0.1 for i in range(11)]),  # element 3 is 0.30000000000000004
    ((2, 7, 1), {}, [2.0]),
    ((2, 7, 1), {"endpoint": False}, [2.0]),
    ((3, 3, 4), {}, [3.0] * 4),
    ((1, 0, 3), {}, [1.0, 0.5, 0.0]),
    ((0, 1, 2), {"endpoint": False}, [0.0, 0.5]),
    # The last element is not replaced by stop.
    ((0, 0.9, 4), {}, [0.0, 0.3, 0.6, 0.8999999999999999]),
]


@pytest.mark.parametrize("args,kwargs,expected", LINSPACE, ids=[f"{a}{k}" for a, k, _ in LINSPACE])
def test_linspace(args, kwargs, expected):
    assert same(tn.linspace(*args, **kwargs).tolist(), expected)


def test_linspace_default_count():
    got = tn.linspace(0, 49)
    assert got.tolist() == [float(i) for i in range(50)]


LINSPACE_ERRORS = [
    ((0, 1, 0), {}, ValueError, "Number of samples must be positive", None),
    ((0, 1, -1), {}, OverflowError, None, "num"),
    ((0, 1, None), {}, TypeError, None, "num"),
    ((0, 1, 2.0), {}, TypeError, None, "num"),
    ((0, 1, 5), {"endpoint": 0}, TypeError, "'int' object is not an instance of 'bool'", "endpoint"),
    ((0, 1, 5), {"endpoint": None}, TypeError, "'None' is not an instance of 'bool'", "endpoint"),
]


@pytest.mark.parametrize("args,kwargs,exc,text,param", LINSPACE_ERRORS, ids=[f"{e[0]}{e[1]}" for e in LINSPACE_ERRORS])
def test_linspace_errors(args, kwargs, exc, text, param):
    with pytest.raises(exc) as info:
        tn.linspace(*args, **kwargs)
    if text is not None:
        assert str(info.value) == text
    assert notes(info.value) == ([f"while processing '{param}'"] if param else [])


SPACED = [
    (tn.logspace, (0, 3, 4, 10), [1.0, 10.0, 100.0, 1000.0]),
    (tn.logspace, (2, 5, 1, 10), [100.0]),
    (tn.logspace, (0, 2, 3, 2), [1.0, 2.0, 4.0]),
    (tn.logspace, (0, 1, 3, 4), [1.0, 2.0, 4.0]),
    (tn.geomspace, (5, 500, 1), [5.0]),
    (tn.geomspace, (-5, 500, 1), [-5.0]),
    (tn.geomspace, (1, 1000, 4), [1.0, 9.999999999999998, 99.99999999999996, 999.9999999999998]),
    (tn.geomspace, (-1, -100, 3), [NAN] * 3),
    (tn.geomspace, (0, 1, 3), [NAN] * 3),
]


@pytest.mark.parametrize("fn,args,expected", SPACED, ids=[f"{f.__name__}{a}" for f, a, _ in SPACED])
def test_logspace_and_geomspace(fn, args, expected):
    assert same(fn(*args).tolist(), expected)


@pytest.mark.parametrize("call", [lambda: tn.logspace(0, 1, 0, 10), lambda: tn.geomspace(-1, 0, 0)],
                         ids=["logspace", "geomspace"])
def test_spaced_sequences_need_samples(call):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == "Number of samples must be positive"


# ---- meshgrid ---------------------------------------------------------------------------------

X = [1.0, 2.0, 3.0]
Y = [4.0, 5.0]


@pytest.mark.parametrize(
    "kwargs,expected",
    [
        ({}, ([[1, 2, 3], [1, 2, 3]], [[4, 4, 4], [5, 5, 5]])),
        ({"indexing": "xy"}, ([[1, 2, 3], [1, 2, 3]], [[4, 4, 4], [5, 5, 5]])),
        ({"indexing": "ij"}, ([[1, 1], [2, 2], [3, 3]], [[4, 5], [4, 5], [4, 5]])),
    ],
    ids=["default", "xy", "ij"],
)
def test_meshgrid_two_inputs(kwargs, expected):
    gx, gy = tn.meshgrid(tn.array(X), tn.array(Y), **kwargs)
    assert (gx.tolist(), gy.tolist()) == expected


@pytest.mark.parametrize("indexing,shape", [("xy", (3, 2, 4)), ("ij", (2, 3, 4))])
def test_meshgrid_three_inputs(indexing, shape):
    inputs = [[10.0, 20.0], [1.0, 2.0, 3.0], [0.1, 0.2, 0.3, 0.4]]
    grids = tn.meshgrid(*(tn.array(v) for v in inputs), indexing=indexing)
    assert len(grids) == 3
    lists = [g.tolist() for g in grids]
    assert all(g.shape == shape for g in grids)
    axes = [1, 0, 2] if indexing == "xy" else [0, 1, 2]
    for p in [(i, j, k) for i in range(shape[0]) for j in range(shape[1]) for k in range(shape[2])]:
        for n in range(3):
            assert lists[n][p[0]][p[1]][p[2]] == inputs[n][p[axes[n]]]


@pytest.mark.parametrize("indexing", ["xy", "ij"])
def test_meshgrid_one_input_is_a_copy(indexing):
    x = tn.array(X)
    (g,) = tn.meshgrid(x, indexing=indexing)
    assert g.tolist() == X
    g.fill(0.0)
    assert x.tolist() == X


@pytest.mark.parametrize("indexing", ["IJ", "ji", "ijk", "", "i j"])
def test_meshgrid_other_words_mean_xy(indexing):
    gx, _ = tn.meshgrid(tn.array(X), tn.array(Y), indexing=indexing)
    assert gx.shape == (2, 3)


def test_meshgrid_empty_input_and_complex_input():
    gx, gy = tn.meshgrid(tn.array([]), tn.array(Y), indexing="ij")
    assert gx.shape == gy.shape == (0, 2)
    gz, gy = tn.meshgrid(tn.array([1 + 5j, 2 - 1j]), tn.array(Y))
    assert not gz.is_complex and gz.tolist() == [[1.0, 2.0], [1.0, 2.0]]


def test_meshgrid_with_an_empty_input_returns_at_once():
    # Grids without elements are not filled block by block: 2^40 blocks of
    # the two long inputs would be visited for nothing.
    out = run_python("""
import tessary_native as tn
r = tn.arange(0.0, 2.0 ** 20)
for indexing in ("xy", "ij"):
    print([g.shape for g in tn.meshgrid(r, r, tn.zeros((0,)), indexing=indexing)])
""", timeout=30)
    assert out.splitlines() == [str([(2 ** 20, 2 ** 20, 0)] * 3)] * 2


def test_meshgrid_outputs_are_independent():
    x, y = tn.array(X), tn.array(Y)
    gx, gy = tn.meshgrid(x, y)
    gx.fill(-1.0)
    assert x.tolist() == X and gy.tolist() == [[4, 4, 4], [5, 5, 5]]


MESHGRID_ERRORS = [
    ((), {}, ValueError, "Need at least one array", []),
    ((), {"indexing": 1}, TypeError, "'int' object is not an instance of 'str'", ["while processing 'indexing'"]),
    (("ARR",), {"indexing": None}, TypeError, "'None' is not an instance of 'str'", ["while processing 'indexing'"]),
    (("ARR", [1, 2]), {}, TypeError, "'list' object is not an instance of 'ndarray'", []),
    (("ARR", "2D"), {}, ValueError, "All inputs must be 1-D arrays", []),
    (("0D",), {}, ValueError, "All inputs must be 1-D arrays", []),
    (("ARR",), {"index": "ij"}, TypeError, "meshgrid() got an unexpected keyword argument 'index'", []),
]
STAND_INS = {"ARR": tn.array(X), "2D": tn.zeros((2, 2)), "0D": tn.array(1.0)}


@pytest.mark.parametrize("args,kwargs,exc,text,note", MESHGRID_ERRORS, ids=[e[3] for e in MESHGRID_ERRORS])
def test_meshgrid_errors(args, kwargs, exc, text, note):
    args = [STAND_INS.get(a, a) if isinstance(a, str) else a for a in args]
    with pytest.raises(exc) as info:
        tn.meshgrid(*args, **kwargs)
    assert str(info.value) == text
    assert notes(info.value) == note


def test_meshgrid_refuses_an_exclusively_borrowed_input():
    a = tn.array(X)
    seen = []

    class Probe:
        def __float__(self):
            try:
                tn.meshgrid(a)
            except RuntimeError as e:
                seen.append((str(e), notes(e)))
            return 0.0

    a.fill(Probe())
    assert seen == [("Already mutably borrowed", [])]
