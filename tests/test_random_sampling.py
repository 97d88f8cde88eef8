"""The sampling functions of the random submodule, RandomState and
Generator: argument rules and error texts, exact values where a formula
fixes them (checked against chacha_reference.py), and the distributions of
the samplers checked statistically with fixed seeds and generous bounds."""

import inspect
import math

import pytest

import tessary_native as tn
from chacha_reference import Stream, chunk_seed, u52, uniform_rule
from helpers import assert_raises, notes, raised, run_in_threads, while_exclusively_borrowed

R = tn.random
INF = float("inf")
NAN = float("nan")
UNIFORM_RANGE = "low > high (or equal if exclusive) in uniform distribution"
NON_FINITE = "Non-finite range in uniform distribution"
VARIATION = "variation parameter is non-finite in (log)normal distribution"
ALPHA = "alpha is not positive in beta distribution"
BETA = "beta is not positive in beta distribution"
SHAPE = "shape is not positive in gamma distribution"
SCALE = "scale is not positive in gamma distribution"
LAMBDA = "lambda is negative (including -0.0) or NaN in exponential distribution"


def lemire(stream, lo, rng):
    """One bounded integer of the widening-multiplication rule."""
    threshold = (2**64 - rng) % rng
    while True:
        m = stream.draw() * rng
        if m & (2**64 - 1) >= threshold:
            return lo + (m >> 64)


def index32(stream, n):
    threshold = (2**32 - n) % n
    while True:
        p = stream.word() * n
        if p & 0xFFFFFFFF >= threshold:
            return p >> 32


def fisher_yates(stream, v):
    for i in range(len(v), 1, -1):
        j = index32(stream, i)
        v[i - 1], v[j] = v[j], v[i - 1]
    return v


def sub_stream(seed, skip=0):
    """The sub-generator of the call that takes draw number `skip` of an
    object seeded with `seed`."""
    s = Stream(seed)
    for _ in range(skip):
        s.draw()
    return Stream(s.draw())


def check_value_error(call, message):
    exc = raised(call)
    assert type(exc) is ValueError and str(exc) == message


def stats(values):
    n = len(values)
    mean = math.fsum(values) / n
    var = math.fsum((v - mean) ** 2 for v in values) / (n - 1)
    return mean, var


# ---- module functions -------------------------------------------------------------------


def test_module_functions_registered_in_order_with_signatures():
    names = ["seed", "rand", "randn", "randint", "uniform", "normal", "beta", "gamma", "exponential", "get_state",
             "RandomState", "Generator"]
    assert R.__all__ == names
    assert not hasattr(tn, "randn")
    sigs = {"seed": "(val)", "rand": "(*args)", "randint": "(low, high, size=None)",
            "uniform": "(low=0.0, high=1.0, size=None)", "gamma": "(shape_param, scale=1.0, size=None)",
            "exponential": "(scale=1.0, size=None)", "get_state": "()"}
    for name, sig in sigs.items():
        assert getattr(R, name).__text_signature__ == sig


def test_one_value_results_are_zero_d_arrays_in_the_unit_interval():
    for a in (R.rand(), R.uniform(), R.randn(), R.normal(), R.beta(2.0, 2.0), R.gamma(2.0), R.exponential()):
        assert a.shape == () and a.dtype == "float64"
    assert 0.0 <= R.rand().tolist() < 1.0 and 0.0 <= R.uniform().tolist() < 1.0


def test_rand_of_zero_elements_advances_by_one_draw():
    R.seed(3)
    assert R.rand(0).shape == (0,)
    s = Stream(3)
    s.draw()
    assert R.rand().tolist() == u52(s.draw())


def test_rand_equals_uniform_on_the_unit_interval():
    R.seed(1)
    a = R.rand(3).tolist()
    R.seed(1)
    assert R.uniform(0.0, 1.0, 3).tolist() == a


def test_randint_draws_serially_from_the_thread_stream():
    R.seed(4)
    got = R.randint(-3, 3, 7).tolist()
    s = Stream(4)
    assert got == [float(lemire(s, -3, 6)) for _ in range(7)]
    R.seed(4)
    got = R.randint(-2**63, 2**63 - 1, 4).tolist()
    s = Stream(4)
    assert got == [float(lemire(s, -2**63, 2**64 - 1)) for _ in range(4)]
    assert R.randint(2, 3).tolist() == 2.0
    assert set(R.randint(-3, 3, 1000).tolist()) == {-3.0, -2.0, -1.0, 0.0, 1.0, 2.0}


@pytest.mark.parametrize("call, message", [
    (lambda: R.randint(5, 5), UNIFORM_RANGE),
    (lambda: R.randint(6, 5), UNIFORM_RANGE),
    (lambda: R.uniform(1.0, 1.0), UNIFORM_RANGE),
    (lambda: R.uniform(NAN, 1.0), UNIFORM_RANGE),
    (lambda: R.uniform(0.0, INF), NON_FINITE),
    (lambda: R.uniform(-1e308, 1e308), NON_FINITE),
    (lambda: R.normal(0.0, INF), VARIATION),
    (lambda: R.normal(0.0, NAN, 3), VARIATION),
    (lambda: R.beta(0.0, 1.0), ALPHA),
    (lambda: R.beta(1.0, 0.0), BETA),
    (lambda: R.beta(0.0, 0.0), ALPHA),
    (lambda: R.beta(NAN, 1.0), ALPHA),
    (lambda: R.gamma(0.0), SHAPE),
    (lambda: R.gamma(1.0, 0.0), SCALE),
    (lambda: R.gamma(-1.0, -1.0), SHAPE),
    (lambda: R.exponential(-0.0), LAMBDA),
    (lambda: R.exponential(-1.0), LAMBDA),
    (lambda: R.exponential(NAN), LAMBDA),
    (lambda: R.uniform(1.0, 0.0, size="x"), "size must be an integer or tuple"),
])
def test_module_distribution_checks_draw_nothing(call, message):
    R.seed(12)
    check_value_error(call, message)
    assert R.rand().tolist() == u52(Stream(12).draw())


@pytest.mark.parametrize("call, kind, note", [
    (lambda: R.randint(5), TypeError, None),
    (lambda: R.randint(0, None), TypeError, "high"),
    (lambda: R.randint(0, 2**63), OverflowError, "high"),
    (lambda: R.normal(None), TypeError, "loc"),
    (lambda: R.uniform(0.0, "1"), TypeError, "high"),
    (lambda: R.gamma(scale=1.0), TypeError, None),
    (lambda: R.rand(size=3), TypeError, None),
    (lambda: R.beta(1.0, 1.0, sizes=3), TypeError, None),
])
def test_module_argument_errors(call, kind, note):
    assert_raises(call, kind, note=note)


@pytest.mark.parametrize("call, expected", [
    (lambda: R.normal(0.0, 0.0, 3), [0.0] * 3),
    (lambda: R.gamma(INF, 1.0, 3), [INF] * 3),
    (lambda: R.gamma(2.0, INF, 2), [INF] * 2),
    (lambda: R.exponential(0.0, 3), [0.0] * 3),
    (lambda: R.exponential(INF, 2), [INF] * 2),
    (lambda: R.exponential(1e-310, 2), [0.0] * 2),
])
def test_module_degenerate_parameters(call, expected):
    assert call().tolist() == expected


def test_uniform_never_exceeds_high():
    assert all(v < 1.0 for v in R.Generator(1).uniform(0.0, 1.0, 100000).tolist())


# Every value is below high. The scale is stepped down only while low + scale
# * (1 - 2^-52) exceeds high, so values can still round onto high; they become
# the largest float below it. Over a range one float wide, or (1e16, 1e16 + 2)
# whose floats are 2 apart, every value is low: as one value (from several
# seeds, so that some draws lie in the upper half of u), a fill of one chunk
# and a parallel fill, in all three forms.
def module_uniform(seed, low, high, size):
    R.seed(seed)
    return R.uniform(low, high, size)


UNIFORM_FORMS = {
    "module": module_uniform,
    "RandomState": lambda seed, low, high, size: R.RandomState(seed).uniform(low, high, size),
    "Generator": lambda seed, low, high, size: R.Generator(seed).uniform(low, high, size),
}
NARROWEST = [(1.0, math.nextafter(1.0, 2.0)), (1e16, 1e16 + 2), (-1.0, math.nextafter(-1.0, 0.0)),
             (math.nextafter(0.0, -1.0), 0.0), (math.nextafter(1e308, 0.0), 1e308)]


@pytest.mark.parametrize("form", UNIFORM_FORMS)
@pytest.mark.parametrize("size", [None, 1000, 3 * 65536 + 5])
@pytest.mark.parametrize("low, high", NARROWEST)
def test_uniform_over_the_narrowest_ranges_gives_low(form, size, low, high):
    got = []
    for seed in range(16) if size is None else [3]:
        values = UNIFORM_FORMS[form](seed, low, high, size).tolist()
        got += values if size else [values]
    assert set(got) == {low}


# The values of each form, one value and a fill, bit for bit as the model
# gives them: values below high keep the bits of low + scale * u, those that
# round onto high become the float below it ((1e16, 1e16 + 4) rounds a
# quarter of the draws onto high).
def uniform_model(form, seed, low, high, size):
    rule = uniform_rule(low, high)
    if form == "Generator" and size is None:
        return rule(Stream(Stream(seed).draw()).draw())
    if size is None:
        return rule(Stream(seed).draw())
    chunk = Stream(chunk_seed(Stream(seed).draw(), 0))
    return [rule(chunk.draw()) for _ in range(size)]


@pytest.mark.parametrize("form", UNIFORM_FORMS)
@pytest.mark.parametrize("low, high", [(0.1, 0.7), (-3.5, 1e-3), (1e16, 1e16 + 4), (2.0, 3.0), (5.0, 5.000000000000001)])
@pytest.mark.parametrize("size", [None, 600])
def test_uniform_values_follow_the_model(form, low, high, size):
    got = UNIFORM_FORMS[form](41, low, high, size).tolist()
    assert got == uniform_model(form, 41, low, high, size)
    assert all(low <= v < high for v in (got if size else [got]))


@pytest.mark.parametrize("form", UNIFORM_FORMS)
@pytest.mark.parametrize("low, high", [(5.0, 5.0), (-0.0, 0.0), (1e16, 1e16), (INF, INF)])
def test_uniform_over_an_empty_range_raises(form, low, high):
    check_value_error(lambda: UNIFORM_FORMS[form](3, low, high, None), UNIFORM_RANGE)


def test_normal_with_negative_scale_mirrors():
    R.seed(2)
    a = R.normal(0.0, 2.0, 5).tolist()
    R.seed(2)
    assert R.normal(0.0, -2.0, 5).tolist() == [-v for v in a]


def test_exponential_multiplier_is_one_over_one_over_scale():
    R.seed(8)
    e = R.exponential(1.0, 6).tolist()
    R.seed(8)
    assert R.exponential(49.0, 6).tolist() == [v * 49.00000000000001 for v in e]


# ---- the samplers' distributions --------------------------------------------------------


def normal_cdf(x):
    return 0.5 * math.erfc(-x / math.sqrt(2.0))


def test_standard_normal_distribution():
    n = 1 << 21
    z = R.Generator(17).standard_normal(n).tolist()
    for x in (-3.654152885361009, -2.0, -0.5, 0.0, 0.3, 1.0, 3.0, 3.654152885361009, 4.5):
        p = normal_cdf(x)
        frac = sum(1 for v in z if v <= x) / n
        assert abs(frac - p) < 6 * math.sqrt(p * (1 - p) / n) + 1e-6, x
    mean, var = stats(z)
    assert abs(mean) < 0.005 and abs(var - 1.0) < 0.005


def test_standard_exponential_distribution():
    n = 1 << 21
    e = R.Generator(18).exponential(1.0, n).tolist()
    for x in (0.01, 0.5, 1.0, 3.0, 7.0, 7.69711747013105, 9.0):
        p = -math.expm1(-x)
        frac = sum(1 for v in e if v <= x) / n
        assert abs(frac - p) < 6 * math.sqrt(p * (1 - p) / n) + 1e-6, x
    assert min(e) >= 0.0


@pytest.mark.parametrize("method, args, mean, var", [
    ("gamma", (0.5, 2.0), 1.0, 2.0),
    ("gamma", (1.0, 3.0), 3.0, 9.0),
    ("gamma", (3.5, 0.5), 1.75, 0.875),
    ("beta", (0.5, 0.5), 0.5, 0.125),
    ("beta", (2.0, 3.0), 0.4, 0.04),
    ("beta", (0.3, 4.0), 0.3 / 4.3, 1.2 / (4.3**2 * 5.3)),
    ("beta", (5.0, 0.8), 5.0 / 5.8, 4.0 / (5.8**2 * 6.8)),
    ("binomial", (20, 0.3), 6.0, 4.2),
    ("binomial", (1000, 0.4), 400.0, 240.0),
    ("binomial", (1000, 0.9), 900.0, 90.0),
    ("binomial", (10**17, 1e-17), 1.0, 1.0),
    # BTPE with n beyond 2^53, where n + 1 - m and n + 1 - y round alike.
    ("binomial", (2**64 - 1, 1e-17), (2**64 - 1) * 1e-17, (2**64 - 1) * 1e-17),
    ("poisson", (3.0,), 3.0, 3.0),
    ("poisson", (30.0,), 30.0, 30.0),
    ("poisson", (1e6,), 1e6, 1e6),
    ("weibull", (2.0,), 2.0, 4.0),
    ("logistic", (1.0, 2.0), 1.0, 4.0 * math.pi**2 / 3),
    ("laplace", (-1.0, 0.5), -1.0, 0.5),
])
def test_sampler_moments(method, args, mean, var):
    n = 200000
    values = getattr(R.Generator(31), method)(*args, size=n).tolist()
    m, v = stats(values)
    assert abs(m - mean) < 6 * math.sqrt(var / n)
    assert abs(v - var) < 0.05 * var


def test_discrete_samplers_give_whole_numbers_in_range():
    g = R.Generator(5)
    for values, top in ((g.binomial(1000, 0.4, 5000), 1000), (g.binomial(30, 0.95, 5000), 30),
                        (g.poisson(40.0, 5000), None), (g.poisson(0.5, 5000), None)):
        vals = values.tolist()
        assert all(v == math.floor(v) and v >= 0 for v in vals)
        if top is not None:
            assert max(vals) <= top


def test_module_samplers_match_the_generator_samplers_in_distribution():
    n = 200000
    R.seed(9)
    m, v = stats(R.gamma(2.0, 1.5, n).tolist())
    assert abs(m - 3.0) < 0.03 and abs(v - 4.5) < 0.2
    m, v = stats(R.beta(2.0, 2.0, n).tolist())
    assert abs(m - 0.5) < 0.005 and abs(v - 0.05) < 0.003


# ---- RandomState ------------------------------------------------------------------------


def test_random_state_method_table():
    names = [k for k in vars(R.RandomState) if not k.startswith("_")]
    assert names == ["rand", "randn", "randint", "random", "normal", "uniform", "seed"]
    assert inspect.signature(R.RandomState.randint).parameters.keys() == {"self", "low", "high", "size"}


def test_random_state_uniform_family_agrees():
    a = R.RandomState(7).rand(3).tolist()
    assert R.RandomState(7).random(3).tolist() == a
    assert R.RandomState(7).uniform(0.0, 1.0, 3).tolist() == a
    chunk = Stream(chunk_seed(Stream(7).draw(), 0))
    assert a == [u52(chunk.draw()) for _ in range(3)]


def test_random_state_fill_takes_one_draw_whatever_the_size():
    a, b = R.RandomState(7), R.RandomState(7)
    a.rand(10**6)
    b.rand(1)
    assert a.rand(2).tolist() == b.rand(2).tolist()


def test_random_state_seed_restores_and_leaves_global_state():
    state = R.get_state()
    rs = R.RandomState(7)
    first = rs.randn(4).tolist()
    rs.uniform(size=9)
    assert rs.seed(7) is None
    assert rs.randn(4).tolist() == first
    assert R.get_state() == state
    exc = raised(lambda: rs.seed(-3))
    assert type(exc) is OverflowError and notes(exc) == ["while processing 'val'"]


def test_random_state_randint():
    rs = R.RandomState(1)
    v = rs.randint(5)
    assert v.shape == () and v.tolist() == float(lemire(Stream(1), 0, 5))
    got = R.RandomState(1).randint(-4, 9, (2, 2)).tolist()
    s = Stream(1)
    assert [x for row in got for x in row] == [float(lemire(s, -4, 13)) for _ in range(4)]
    assert R.RandomState(1).randint(5, None, (2, 2)).shape == (2, 2)
    for args in ((0,), (-5,), (3, 3), (4, 3)):
        check_value_error(lambda: R.RandomState(1).randint(*args), UNIFORM_RANGE)


def test_random_state_single_values_come_straight_from_its_stream():
    rs = R.RandomState(1)
    assert rs.rand().shape == () and rs.randn().shape == ()
    assert rs.rand(2, "x").shape == (2,)
    rs = R.RandomState(30)
    s = Stream(30)
    assert rs.random().tolist() == u52(s.draw())
    assert rs.uniform(2.0, 3.0).tolist() == uniform_rule(2.0, 3.0)(s.draw())


def test_random_state_failed_call_leaves_sequence():
    a, b = R.RandomState(1), R.RandomState(1)
    check_value_error(lambda: a.normal(0.0, NAN), VARIATION)
    check_value_error(lambda: a.uniform(3.0, 2.0), UNIFORM_RANGE)
    check_value_error(lambda: a.random("x"), "size must be an integer or tuple")
    assert a.rand(3).tolist() == b.rand(3).tolist()


# ---- Generator --------------------------------------------------------------------------


GENERATOR_METHODS = ["random", "standard_normal", "integers", "choice", "shuffle", "permutation", "uniform",
                     "normal", "beta", "gamma", "exponential", "binomial", "poisson", "weibull", "logistic",
                     "cauchy", "laplace"]


def test_generator_method_table():
    assert [k for k in vars(R.Generator) if not k.startswith("_")] == GENERATOR_METHODS
    assert R.Generator.integers.__text_signature__ == "($self, low, high=None, size=None, endpoint=False)"
    assert R.Generator.choice.__text_signature__ == "($self, a, size=None, replace=True)"


def test_generator_results_are_arrays():
    g = R.Generator(1)
    for a in (g.random(), g.random(size=()), g.integers(3), g.logistic(), g.poisson(2.0), g.cauchy()):
        assert type(a) is tn.ndarray and a.shape == ()
    assert g.random(size=0).shape == (0,)
    x = g.random(size=(2, 3))
    assert x.shape == (2, 3) and all(0.0 <= v < 1.0 for row in x.tolist() for v in row)


def test_generator_single_value_and_size_one_fill_differ_as_defined():
    assert R.Generator(4).random().tolist() == u52(sub_stream(4).draw())
    d = Stream(4).draw()
    assert R.Generator(4).random(size=1).tolist() == [u52(Stream(chunk_seed(d, 0)).draw())]


def test_generator_integers_exact_values():
    got = R.Generator(6).integers(-5, 1000, size=6).tolist()
    s = sub_stream(6)
    assert got == [float(lemire(s, -5, 1005)) for _ in range(6)]
    assert R.Generator(6).integers(-5, 1000).tolist() == got[0]
    # All 2^64 values: each draw read as a signed integer.
    got = R.Generator(6).integers(-2**63, 2**63 - 1, size=3, endpoint=True).tolist()
    s = sub_stream(6)
    assert got == [float(x - 2**64 if x >= 2**63 else x) for x in (s.draw() for _ in range(3))]


@pytest.mark.parametrize("args, kwargs, allowed", [
    ((5,), {}, set(range(5))),
    ((5,), {"endpoint": True}, set(range(6))),
    ((3, 3), {"endpoint": True}, {3}),
    ((-2, 1), {}, {-2, -1, 0}),
])
def test_generator_integers_ranges(args, kwargs, allowed):
    vals = set(R.Generator(2).integers(*args, size=600, **kwargs).tolist())
    assert vals == {float(v) for v in allowed}


def test_generator_integers_wide_ranges():
    g = R.Generator(3)
    assert g.integers(0, 2**63 - 1, size=4, endpoint=True).shape == (4,)
    assert g.integers(-2**63, 2**63 - 1, size=4).shape == (4,)
    assert all(0 <= v <= 2.0**62 for v in g.integers(0, 2**62, size=50).tolist())


@pytest.mark.parametrize("call, kind, message, note", [
    (lambda g: g.integers(0), ValueError, "high must be > low", None),
    (lambda g: g.integers(-3), ValueError, "high must be > low", None),
    (lambda g: g.integers(3, 3), ValueError, "high must be > low", None),
    (lambda g: g.integers(4, 3), ValueError, "high must be > low", None),
    (lambda g: g.integers(4, 3, endpoint=True), ValueError, "high must be > low", None),
    (lambda g: g.integers(5, 0, size="x"), ValueError, "high must be > low", None),
    (lambda g: g.uniform(1.0, 0.0, size="x"), ValueError, "size must be an integer or tuple", None),
    (lambda g: g.integers(5, endpoint=1), TypeError, None, "endpoint"),
    (lambda g: g.integers(2**63), OverflowError, None, "low"),
    (lambda g: g.uniform(2.0, 2.0), ValueError, UNIFORM_RANGE, None),
    (lambda g: g.uniform(NAN, 1.0), ValueError, UNIFORM_RANGE, None),
    (lambda g: g.uniform(-1e308, 1e308), ValueError, NON_FINITE, None),
    (lambda g: g.uniform(0.0, INF), ValueError, NON_FINITE, None),
    (lambda g: g.normal(0.0, INF), ValueError, VARIATION, None),
    (lambda g: g.normal(0.0, NAN), ValueError, VARIATION, None),
    (lambda g: g.normal(None), TypeError, None, "loc"),
    (lambda g: g.beta(0.0, 1.0), ValueError, ALPHA, None),
    (lambda g: g.beta(0.0, 0.0), ValueError, ALPHA, None),
    (lambda g: g.beta(NAN, 1.0), ValueError, ALPHA, None),
    (lambda g: g.beta(1.0, 0.0), ValueError, BETA, None),
    (lambda g: g.gamma(0.0), ValueError, SHAPE, None),
    (lambda g: g.gamma(1.0, 0.0), ValueError, SCALE, None),
    (lambda g: g.exponential(-0.0), ValueError, LAMBDA, None),
    (lambda g: g.exponential(-1.0), ValueError, LAMBDA, None),
    (lambda g: g.exponential(-INF), ValueError, LAMBDA, None),
    (lambda g: g.binomial(10, -0.1), ValueError, "p < 0 or is NaN in binomial distribution", None),
    (lambda g: g.binomial(10, NAN), ValueError, "p < 0 or is NaN in binomial distribution", None),
    (lambda g: g.binomial(10, 1.5), ValueError, "p > 1 in binomial distribution", None),
    (lambda g: g.binomial(-1, 0.5), OverflowError, None, "n"),
    (lambda g: g.binomial(2.0, 0.5), TypeError, None, "n"),
    (lambda g: g.poisson(0.0), ValueError, "lambda is not positive in Poisson distribution", None),
    (lambda g: g.poisson(-1.0), ValueError, "lambda is not positive in Poisson distribution", None),
    (lambda g: g.poisson(INF), ValueError, "lambda is infinite or nan in Poisson distribution", None),
    (lambda g: g.poisson(NAN), ValueError, "lambda is infinite or nan in Poisson distribution", None),
    (lambda g: g.poisson(2e19), ValueError,
     "lambda is too large in Poisson distribution, see Poisson::MAX_LAMBDA", None),
    (lambda g: g.poisson(), TypeError, None, None),
    (lambda g: g.weibull(0.0), ValueError, "scale is not positive in Weibull distribution", None),
    (lambda g: g.weibull(1.0, 0.0), ValueError, "shape is not positive in Weibull distribution", None),
    (lambda g: g.cauchy(0.0, 0.0), ValueError, "scale is not positive in Cauchy distribution", None),
    (lambda g: g.cauchy(0.0, -1.0), ValueError, "scale is not positive in Cauchy distribution", None),
    (lambda g: g.random(size=-1), ValueError, "size must be an integer or tuple", None),
])
def test_generator_checks_draw_nothing(call, kind, message, note):
    g = R.Generator(40)
    assert_raises(lambda: call(g), kind, message, note)
    assert g.random().tolist() == u52(sub_stream(40).draw())


@pytest.mark.parametrize("call, expected", [
    (lambda g: g.exponential(0.0, 3), [0.0] * 3),
    (lambda g: g.exponential(INF, 2), [INF] * 2),
    (lambda g: g.binomial(10, 0.0, 3), [0.0] * 3),
    (lambda g: g.binomial(10, 1.0, 3), [10.0] * 3),
    (lambda g: g.binomial(0, 0.3, 3), [0.0] * 3),
    (lambda g: g.binomial(2**64 - 1, 1.0, 1), [float(2**64 - 1)]),
    (lambda g: g.gamma(INF, size=2), [INF] * 2),
    (lambda g: g.beta(1e300, 1e300, 3), [0.5] * 3),
    (lambda g: g.beta(1e300, 3e300, 2), [0.25] * 2),
    (lambda g: g.beta(1e-300, 5.0, 2), [0.0] * 2),
])
def test_generator_degenerate_parameters(call, expected):
    assert call(R.Generator(3)).tolist() == expected


def test_poisson_accepts_its_upper_limit():
    assert R.Generator(1).poisson(1.844e19).tolist() > 1e19


@pytest.mark.parametrize("method, formula", [
    ("logistic", lambda u, loc, s: math.log(u / (1.0 - u)) * s + loc),
    ("laplace", lambda u, loc, s: loc + s * math.log(2.0 * u) if u < 0.5 else loc - s * math.log(2.0 * (1.0 - u))),
])
@pytest.mark.parametrize("loc, scale", [(0.5, 2.0), (0.5, -2.0)])
def test_serial_formulas(method, formula, loc, scale):
    got = getattr(R.Generator(13), method)(loc, scale, size=50).tolist()
    s = sub_stream(13)
    assert got == [formula(u52(s.draw()), loc, scale) for _ in range(50)]


def test_weibull_single_value_formula():
    u = sub_stream(2).draw()
    expected = 3.0 * math.pow(-math.log(((u >> 11) + 1) * 2.0**-53), 0.5)
    assert R.Generator(2).weibull(3.0, 2.0).tolist() == expected


def test_generator_every_call_takes_exactly_one_draw():
    g, h = R.Generator(50), R.Generator(50)
    g.integers(0, 10, size=1000)
    g.poisson(100.0, size=50)
    g.standard_normal(size=(300, 300))
    raised(lambda: g.uniform(1.0, 0.0))
    g.choice([1.0, 2.0], size=7, replace=True)
    for _ in range(4):
        h.random()
    assert g.normal(size=4).tolist() == h.normal(size=4).tolist()


def test_generator_shared_by_threads_serialises_its_draws():
    g = R.Generator(60)
    def work(_thread):
        for _ in range(50):
            g.random(3)

    run_in_threads(work)
    assert g.random().tolist() == u52(sub_stream(60, 200).draw())


# ---- choice, permutation, shuffle -------------------------------------------------------


def test_choice_results():
    x = tn.array([1.5, 2.5, 3.5])
    g = R.Generator(70)
    v = g.choice(x)
    assert type(v) is float and v in (1.5, 2.5, 3.5)
    assert g.choice(x, size=1).shape == (1,)
    assert g.choice(x, size=0).shape == (0,)
    assert set(g.choice([1, 2, 3], 50).tolist()) == {1.0, 2.0, 3.0}
    assert set(g.choice(tn.array([[1.0, 2.0], [3.0, 4.0]]), 100).tolist()) == {1.0, 2.0, 3.0, 4.0}
    assert set(g.choice(tn.array([1 + 5j, 2 - 1j]), 50).tolist()) == {1.0, 2.0}
    assert sorted(g.choice(x, 3, replace=False).tolist()) == [1.5, 2.5, 3.5]


def test_choice_exact_draws():
    x = [10.0, 20.0, 30.0, 40.0, 50.0]
    got = R.Generator(71).choice(x, 8).tolist()
    s = sub_stream(71)
    assert got == [x[index32(s, 5)] for _ in range(8)]
    got = R.Generator(71).choice(x, 2, replace=False).tolist()
    order = fisher_yates(sub_stream(71), list(range(5)))
    assert got == [x[i] for i in order[:2]]


@pytest.mark.parametrize("call, kind, message, note", [
    (lambda g: g.choice((1, 2, 3)), TypeError, "a must be array-like", None),
    (lambda g: g.choice(5), TypeError, "a must be array-like", None),
    (lambda g: g.choice(None), TypeError, "a must be array-like", None),
    (lambda g: g.choice([]), ValueError, "a must be non-empty", None),
    (lambda g: g.choice(tn.array([])), ValueError, "a must be non-empty", None),
    (lambda g: g.choice(["x"]), TypeError, None, None),
    (lambda g: g.choice(tn.array([1.0, 2.0, 3.0]), 4, replace=False), ValueError,
     "Cannot take a larger sample than population when 'replace=false'", None),
    (lambda g: g.permutation(-1), TypeError, "Expected integer or ndarray", None),
    (lambda g: g.permutation(2.0), TypeError, "Expected integer or ndarray", None),
    (lambda g: g.permutation([1, 2]), TypeError, "Expected integer or ndarray", None),
    (lambda g: g.shuffle([1.0, 2.0]), TypeError, "Expected ndarray", None),
    (lambda g: g.shuffle(tn.array([[1.0, 2.0]])), ValueError, "shuffle only works for 1D arrays", None),
    (lambda g: g.shuffle(tn.array(1.0)), ValueError, "shuffle only works for 1D arrays", None),
])
def test_selection_errors_after_the_draw(call, kind, message, note):
    g = R.Generator(72)
    assert_raises(lambda: call(g), kind, message)
    assert g.random().tolist() == u52(sub_stream(72, 1).draw())


@pytest.mark.parametrize("call, kind, note", [
    (lambda g: g.choice([1.0], size=(2,)), TypeError, "size"),
    (lambda g: g.choice([1.0], size=-1), OverflowError, "size"),
    (lambda g: g.choice([1.0], replace=1), TypeError, "replace"),
])
def test_choice_conversion_errors_draw_nothing(call, kind, note):
    g = R.Generator(73)
    exc = raised(lambda: call(g))
    assert type(exc) is kind and notes(exc) == [f"while processing '{note}'"]
    assert g.random().tolist() == u52(sub_stream(73).draw())


def test_permutation():
    g = R.Generator(74)
    assert g.permutation(0).shape == (0,)
    assert g.permutation(1).tolist() == [0.0]
    assert g.permutation(True).tolist() == [0.0]
    assert sorted(g.permutation(5).tolist()) == [0.0, 1.0, 2.0, 3.0, 4.0]
    got = R.Generator(75).permutation(9).tolist()
    assert got == [float(v) for v in fisher_yates(sub_stream(75), list(range(9)))]
    assert R.Generator(75).permutation(tn.array([float(i) for i in range(9)])).tolist() == got
    m = tn.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])
    p = R.Generator(76).permutation(m)
    assert p.shape == (2, 3) and sorted(v for row in p.tolist() for v in row) == [1, 2, 3, 4, 5, 6]
    assert m.tolist() == [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]
    assert R.Generator(76).permutation(tn.array([1 + 1j, 2 + 2j])).dtype == "float64"


def test_shuffle_in_place_follows_the_permutation():
    a = tn.array([float(i) for i in range(9)])
    assert R.Generator(75).shuffle(a) is None
    assert a.tolist() == R.Generator(75).permutation(9).tolist()
    c = tn.array([1 + 10j, 2 + 20j, 3 + 30j, 4 + 40j])
    R.Generator(77).shuffle(c)
    assert sorted((v.real, v.imag) for v in c.tolist()) == [(1, 10), (2, 20), (3, 30), (4, 40)]
    assert all(v.imag == 10 * v.real for v in c.tolist())


@pytest.mark.parametrize("method", ["choice", "permutation", "shuffle"])
def test_selection_on_an_exclusively_borrowed_array(method):
    g = R.Generator(78)
    a = tn.array([1.0, 2.0, 3.0])
    box = while_exclusively_borrowed(a, lambda: getattr(g, method)(a))
    exc = box["exc"]
    assert type(exc) is RuntimeError and str(exc) == "Already mutably borrowed"
    assert g.random().tolist() == u52(sub_stream(78, 1).draw())


@pytest.mark.parametrize("call, kind", [
    (lambda g: g.choice([1.0, 2.0], size=2**62), MemoryError),
    (lambda g: g.choice(tn.array([1.0]), size=2**64 - 1), ValueError),
    (lambda g: g.permutation(2**63), ValueError),
    (lambda g: g.permutation(2**62), MemoryError),
])
def test_selection_impossible_sizes(call, kind):
    assert type(raised(lambda: call(R.Generator(1)))) is kind


# ---- the ziggurat samplers, step by step --------------------------------------------------


def _tables():
    import os
    import re

    path = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "src", "random",
                        "ziggurat_tables.hpp")
    text = open(path).read()
    out = {}
    for name in ("kNormalX", "kNormalF", "kExpX", "kExpF"):
        body = re.search(name + r"\[257\] = \{(.*?)\};", text, re.S).group(1)
        out[name] = [float.fromhex(t) for t in body.replace("\n", " ").split(",")]
    for name in ("kNormalR", "kExpR"):
        out[name] = float.fromhex(re.search(name + r" = (\S+);", text).group(1))
    return out


ZIG = _tables()


@pytest.mark.parametrize("prefix, f, tail", [
    ("Normal", lambda x: math.exp(-0.5 * x * x), lambda r: math.sqrt(math.pi / 2) * math.erfc(r / math.sqrt(2))),
    ("Exp", lambda x: math.exp(-x), lambda r: math.exp(-r)),
])
def test_ziggurat_layers_have_equal_areas(prefix, f, tail):
    x, fx, r = ZIG[f"k{prefix}X"], ZIG[f"k{prefix}F"], ZIG[f"k{prefix}R"]
    v = r * f(r) + tail(r)
    assert x[1] == r and x[256] == 0.0 and math.isclose(x[0] * f(r), v, rel_tol=1e-14)
    assert all(math.isclose(fx[i], f(x[i]), rel_tol=1e-14) for i in range(257))
    for i in range(1, 256):
        assert math.isclose(x[i] * (fx[i + 1] - fx[i]), v, rel_tol=1e-9), i


def ziggurat_normal(s):
    x, fx, r = ZIG["kNormalX"], ZIG["kNormalF"], ZIG["kNormalR"]
    while True:
        d = s.draw()
        i = d & 0xFF
        u = 2.0 * u52(d) - 1.0
        z = u * x[i]
        if abs(z) < x[i + 1]:
            return z
        if i == 0:
            while True:
                a = -math.log((((s.draw() >> 11) + 1) * 2.0**-53)) / r
                b = -math.log((((s.draw() >> 11) + 1) * 2.0**-53))
                if not b + b < a * a:
                    return -(r + a) if u < 0.0 else r + a
        y = fx[i + 1] + ((s.draw() >> 11) * 2.0**-53) * (fx[i] - fx[i + 1])
        if y < math.exp(-0.5 * z * z):
            return z


def ziggurat_exponential(s):
    x, fx, r = ZIG["kExpX"], ZIG["kExpF"], ZIG["kExpR"]
    while True:
        d = s.draw()
        i = d & 0xFF
        z = ((d >> 11) * 2.0**-53) * x[i]
        if z < x[i + 1]:
            return z
        if i == 0:
            return r - math.log((s.draw() >> 11) * 2.0**-53)
        y = fx[i + 1] + ((s.draw() >> 11) * 2.0**-53) * (fx[i] - fx[i + 1])
        if y < math.exp(-z):
            return z


def test_normal_values_follow_the_ziggurat_steps():
    # Layer from the low 8 bits, position from the top 52, wedge and tail
    # draws after it: 6000 values reach the wedges and the tail.
    n = 6000
    got = R.Generator(3).standard_normal(n).tolist()
    s = Stream(chunk_seed(Stream(3).draw(), 0))
    want = [ziggurat_normal(s) for _ in range(n)]
    assert got == want
    assert max(abs(v) for v in want) > ZIG["kNormalR"]
    rs = R.RandomState(3)
    s = Stream(3)
    assert [rs.randn().tolist() for _ in range(50)] == [ziggurat_normal(s) for _ in range(50)]


def test_exponential_values_follow_the_ziggurat_steps():
    n = 6000
    got = R.Generator(4).exponential(1.0, n).tolist()
    s = Stream(chunk_seed(Stream(4).draw(), 0))
    want = [ziggurat_exponential(s) for _ in range(n)]
    assert got == want
    assert max(want) > ZIG["kExpR"]


def open_unit(s):
    return ((s.draw() >> 12) + 0.5) * 2.0**-52


def knuth_poisson(s, lam):
    limit, k, p = math.exp(-lam), 0, 1.0
    while True:
        k += 1
        p *= (s.draw() >> 11) * 2.0**-53
        if not p > limit:
            return k - 1


def binomial_inversion(s, n, p):
    q = min(p, 1.0 - p)
    ratio, a, r0 = q / (1.0 - q), (n + 1) * (q / (1.0 - q)), (1.0 - q) ** n
    while True:
        u, x, pr = (s.draw() >> 11) * 2.0**-53, 0, r0
        while u > pr:
            u -= pr
            x += 1
            if x > min(n, 110):
                break
            pr *= a / x - ratio
        else:
            return float(n - x if p > 0.5 else x)


def marsaglia_tsang(s, shape, scale):
    d = (shape + 1.0 if shape < 1.0 else shape) - 1.0 / 3.0
    c = 1.0 / math.sqrt(9.0 * d)
    while True:
        while True:
            x = ziggurat_normal(s)
            v = 1.0 + c * x
            if v > 0.0:
                break
        v = v * v * v
        u = open_unit(s)
        if u < 1.0 - 0.0331 * (x * x * (x * x)) or math.log(u) < 0.5 * x * x + d * (1.0 - v + math.log(v)):
            y = d * v * scale
            return y * math.pow(open_unit(s), 1.0 / shape) if shape < 1.0 else y


@pytest.mark.parametrize("method, args, step", [
    ("poisson", (4.5,), lambda s: float(knuth_poisson(s, 4.5))),
    ("poisson", (11.5,), lambda s: float(knuth_poisson(s, 11.5))),
    ("binomial", (20, 0.3), lambda s: binomial_inversion(s, 20, 0.3)),
    ("binomial", (20, 0.7), lambda s: binomial_inversion(s, 20, 0.7)),
])
def test_serial_samplers_follow_their_methods(method, args, step):
    got = getattr(R.Generator(23), method)(*args, size=300).tolist()
    s = sub_stream(23)
    assert got == [step(s) for _ in range(300)]


@pytest.mark.parametrize("shape, scale", [(2.5, 1.5), (0.4, 2.0)])
def test_gamma_fill_follows_marsaglia_tsang(shape, scale):
    got = R.Generator(24).gamma(shape, scale, size=500).tolist()
    s = Stream(chunk_seed(Stream(24).draw(), 0))
    assert got == [marsaglia_tsang(s, shape, scale) for _ in range(500)]


def binomial_pmf(n, p):
    return lambda k: math.exp(math.lgamma(n + 1) - math.lgamma(k + 1) - math.lgamma(n - k + 1) + k * math.log(p) +
                              (n - k) * math.log1p(-p)) if 0 <= k <= n else 0.0


def poisson_pmf(lam):
    return lambda k: math.exp(k * math.log(lam) - lam - math.lgamma(k + 1)) if k >= 0 else 0.0


@pytest.mark.parametrize("method, args, pmf", [
    ("binomial", (100, 0.35), binomial_pmf(100, 0.35)),     # BTPE
    ("binomial", (400, 0.8), binomial_pmf(400, 0.8)),       # BTPE, reflected
    ("binomial", (50, 0.1), binomial_pmf(50, 0.1)),         # inversion
    ("poisson", (25.0,), poisson_pmf(25.0)),                # method PD
    ("poisson", (300.5,), poisson_pmf(300.5)),              # method PD
    ("poisson", (5.0,), poisson_pmf(5.0)),                  # Knuth
])
def test_discrete_samplers_match_their_probabilities(method, args, pmf):
    n = 200000
    counts = {}
    for v in getattr(R.Generator(41), method)(*args, size=n).tolist():
        counts[int(v)] = counts.get(int(v), 0) + 1
    # Pool the outcomes into cells of at least 50 expected counts.
    lo, hi = min(counts), max(counts)
    chi2, cells, exp_acc, obs_acc = 0.0, 0, 0.0, 0
    for k in range(lo - 50, hi + 51):
        exp_acc += n * pmf(k)
        obs_acc += counts.get(k, 0)
        if exp_acc >= 50:
            chi2 += (obs_acc - exp_acc) ** 2 / exp_acc
            cells += 1
            exp_acc, obs_acc = 0.0, 0
    df = cells - 1
    assert chi2 < df + 6 * math.sqrt(2 * df), (chi2, df)


@pytest.mark.parametrize("method, args, cdf", [
    ("beta", (0.5, 0.5), lambda x: 2.0 / math.pi * math.asin(math.sqrt(x))),   # Cheng BC
    ("beta", (1.0, 0.3), lambda x: 1.0 - (1.0 - x) ** 0.3),                    # BC
    ("beta", (3.0, 1.0), lambda x: x**3),                                      # BC, swapped
    ("beta", (2.0, 2.0), lambda x: 3 * x * x - 2 * x**3),                      # Cheng BB
    ("beta", (3.0, 2.0), lambda x: 4 * x**3 - 3 * x**4),                       # BB
    ("beta", (2.0, 3.0), lambda x: 1.0 - (4 * (1 - x) ** 3 - 3 * (1 - x) ** 4)),  # BB, swapped
    ("gamma", (2.0, 1.0), lambda x: 1.0 - math.exp(-x) * (1.0 + x)),
    ("gamma", (0.5, 1.0), lambda x: math.erf(math.sqrt(x))),
])
def test_continuous_samplers_match_their_distribution(method, args, cdf):
    n = 200000
    values = sorted(getattr(R.Generator(42), method)(*args, size=n).tolist())
    # Largest gap between the empirical and exact distribution functions.
    d = max(max(abs((i + 1) / n - cdf(v)), abs(i / n - cdf(v))) for i, v in enumerate(values))
    assert d < 2.0 / math.sqrt(n), d
