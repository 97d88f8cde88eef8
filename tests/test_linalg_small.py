"""linalg inv, det, solve, solve_banded, matrix_power and pinv."""

import math
from fractions import Fraction

import pytest

import tessary_native as tn
from helpers import close, notes, raised, run_in_threads
from linalg_helpers import exact_inverse as exact_fraction_inverse, identity, matmul

L = tn.linalg
INF = math.inf
NAN = math.nan


def exact_inverse(a):
    """The inverse computed in fractions, rounded once."""
    return [[float(v) for v in row] for row in exact_fraction_inverse([[Fraction(v) for v in row] for row in a])]


WELL = [
    [[1.0, 2.0], [3.0, 4.0]],
    [[4.0, -1.5], [0.25, 3.0]],
    [[2.0, 1.0, 0.0], [1.0, 3.0, -1.0], [0.5, 0.0, 4.0]],
    [[0.0, 1.0, 2.0], [1.0, 0.0, 3.0], [4.0, -3.0, 8.0]],
]


# ---- inv and det ----------------------------------------------------------------

@pytest.mark.parametrize("a", WELL)
def test_inverse_against_exact_values_and_identity(a):
    want = exact_inverse(a)
    for x in (tn.array(a), tn.array([list(c) for c in zip(*a)]).T):
        got = L.inv(x).tolist()
        close(got, want)
        close(matmul(a, got), identity(len(a)))


def test_inverse_uses_the_reciprocal_of_the_determinant():
    # [[a11·r, (-a01)·r], [(-a10)·r, a00·r]] with r = 1/det computed once.
    a, b, c, d = 3.0, 1.0, 1.0, 7.0
    r = 1.0 / (a * d - b * c)
    assert L.inv(tn.array([[a, b], [c, d]])).tolist() == [[d * r, -b * r], [-c * r, a * r]]
    assert L.inv(tn.array([[1.0, 2.0], [3.0, 4.0]])).tolist() == [[-2.0, 1.0], [1.5, -0.5]]


@pytest.mark.parametrize("a", [
    [[1.0, 2.0], [2.0, 4.0]],
    [[0.0, 0.0], [0.0, 0.0]],
    [[-1.0, 0.0], [0.0, 0.0]],
    [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0], [7.0, 8.0, 9.0]],
])
def test_inverse_of_singular_matrix(a):
    exc = raised(lambda: L.inv(tn.array(a)))
    assert type(exc) is ValueError and str(exc) == "Singular matrix"


@pytest.mark.parametrize("scale", [1e-160, 1e160, 2.0 ** -600, 1e300])
@pytest.mark.parametrize("n", [2, 3])
def test_inverse_of_scaled_matrices_neither_overflows_nor_underflows(scale, n):
    got = L.inv(tn.array([[scale if i == j else 0.0 for j in range(n)] for i in range(n)])).tolist()
    close(got, [[1 / scale if i == j else 0.0 for j in range(n)] for i in range(n)], 1e-15)
    a = [[v * scale for v in row] for row in WELL[2 if n == 3 else 0]]
    want = [[v / scale for v in row] for row in exact_inverse(WELL[2 if n == 3 else 0])]
    close(L.inv(tn.array(a)).tolist(), want)


def test_inverse_with_nan_flows_through():
    got = L.inv(tn.array([[NAN, 1.0], [2.0, 3.0]])).tolist()
    assert all(math.isnan(v) for row in got for v in row)


@pytest.mark.parametrize("shape,message", [
    ((0, 0), "inv only supports 2x2 and 3x3 matrices"),
    ((1, 1), "inv only supports 2x2 and 3x3 matrices"),
    ((4, 4), "inv only supports 2x2 and 3x3 matrices"),
    ((2, 3), "inv requires a square matrix"),
    ((5, 3, 3), "inv requires a square matrix"),
    ((3,), "inv requires a square matrix"),
    ((), "inv requires a square matrix"),
    ((2, 2, 2, 2), "inv requires a square matrix"),
])
def test_inverse_shape_errors(shape, message):
    exc = raised(lambda: L.inv(tn.zeros(shape)))
    assert type(exc) is ValueError and str(exc) == message


def test_inverse_of_a_complex_matrix_uses_its_real_part():
    got = L.inv(tn.array([[1 + 9j, 2.0], [3.0, 4 - 2j]]))
    assert got.dtype == "float64" and got.tolist() == [[-2.0, 1.0], [1.5, -0.5]]


def test_stack_inverse():
    mats = [[[1.0, 2.0], [3.0, 4.0]], [[1.0, 2.0], [2.0, 4.0]], [[2.0, 0.0], [0.0, 8.0]],
            [[1e-160, 0.0], [0.0, 1e-160]]]
    got = L.inv(tn.array(mats)).tolist()
    assert got[0] == [[-2.0, 1.0], [1.5, -0.5]]
    # The singular matrix gives the plain formula's infinities, no error.
    assert got[1] == [[INF, -INF], [-INF, INF]]
    assert got[2] == [[0.5, 0.0], [0.0, 0.125]]
    close(got[3], [[1e160, 0.0], [0.0, 1e160]], 1e-15)
    empty = L.inv(tn.zeros((0, 2, 2)))
    assert empty.shape == (0, 2, 2)


def test_large_stack_inverse_matches_one_by_one(thresholds):
    mats = [[[1.0 + i % 7, 2.0], [3.0, 4.0 + i % 5]] for i in range(5000)]
    got = L.inv(tn.array(mats)).tolist()
    for i in (0, 1, 2, 999, 4999):
        assert got[i] == L.inv(tn.array(mats[i])).tolist()
    tn.set_num_threads(1)
    assert L.inv(tn.array(mats)).tolist() == got


def complex_inverse_2x2(m):
    (a, b), (c, d) = m
    det = a * d - b * c
    return [[d / det, -b / det], [-c / det, a / det]]


def test_complex_stack_inverse():
    mats = [[[1 + 1j, 2.0], [3.0, 4 - 1j]], [[2j, 0.0], [0.0, -1j]], [[1e-200j, 0.0], [0.0, 1e-200]]]
    got = L.inv(tn.array(mats))
    assert got.dtype == "complex128" and got.shape == (3, 2, 2)
    values = got.tolist()
    close(values[0], complex_inverse_2x2(mats[0]))
    close(values[1], complex_inverse_2x2(mats[1]))
    close(values[2], [[-1e200j, 0.0], [0.0, 1e200]], 1e-15)
    # A singular complex matrix gives NaN everywhere, no error.
    nan = L.inv(tn.array([[[1j, 1j], [1j, 1j]]])).tolist()[0]
    assert all(math.isnan(v.real) and math.isnan(v.imag) for row in nan for v in row)


@pytest.mark.parametrize("a,want", [
    ([[1.0, 2.0], [3.0, 4.0]], -2.0),
    ([[1.0, 2.0], [2.0, 4.0]], 0.0),
    ([[2.0, 1.0, 0.0], [1.0, 3.0, -1.0], [0.5, 0.0, 4.0]], 2.0 * 12 - 1.0 * 4.5 + 0.0),
    ([[1e-160, 0.0, 0.0], [0.0, 1e-160, 0.0], [0.0, 0.0, 1e300]], 1e-20),
    ([[1e-200, 0.0], [0.0, 1e-200]], 0.0),
    ([[1e200, 0.0], [0.0, 1e200]], INF),
    ([[NAN, 0.0], [0.0, 1.0]], NAN),
])
def test_det(a, want):
    got = L.det(tn.array(a))
    assert type(got) is float
    if math.isnan(want):
        assert math.isnan(got)
    else:
        close(got, want, 1e-15)


@pytest.mark.parametrize("shape,message", [
    ((2, 2, 2), "det requires a square matrix"),
    ((2, 3), "det requires a square matrix"),
    ((3,), "det requires a square matrix"),
    ((1, 1), "det only supports 2x2 and 3x3 matrices"),
    ((4, 4), "det only supports 2x2 and 3x3 matrices"),
])
def test_det_shape_errors(shape, message):
    exc = raised(lambda: L.det(tn.zeros(shape)))
    assert type(exc) is ValueError and str(exc) == message


def test_det_of_complex_matrix_uses_its_real_part():
    assert L.det(tn.array([[1 + 5j, 2.0], [3.0, 4.0]])) == -2.0


# ---- solve and solve_banded -------------------------------------------------------

def test_solve_examples():
    a = tn.array([[1.0, 2.0], [3.0, 4.0]])
    assert L.solve(a, tn.array([5.0, 6.0])).tolist() == [-4.0, 4.5]
    assert L.solve(a, tn.array([[5.0, 1.0], [6.0, 0.0]])).tolist() == [[-4.0, -2.0], [4.5, 1.5]]
    got = L.solve(a, tn.zeros((2, 0)))
    assert got.shape == (2, 0)
    a3 = WELL[2]
    b3 = [1.0, -2.0, 0.5]
    x = L.solve(tn.array(a3), tn.array(b3)).tolist()
    close([sum(a3[i][j] * x[j] for j in range(3)) for i in range(3)], b3)
    close(x, [sum(Fraction(v) * Fraction(b) for v, b in zip(row, b3)) for row in exact_inverse(a3)])


@pytest.mark.parametrize("sa,sb,message", [
    ((2, 3), (2,), "solve requires a square matrix A"),
    ((2,), (2,), "solve requires a square matrix A"),
    ((2, 2), (), "b must be 1D or 2D"),
    ((2, 2), (2, 2, 1), "b must be 1D or 2D"),
    ((2, 2), (3,), "Incompatible shapes: A [2, 2] and b [3]"),
    ((4, 4), (3,), "Incompatible shapes: A [4, 4] and b [3]"),
    ((4, 4), (4,), "solve only supports 2x2 and 3x3 matrices"),
    ((1, 1), (1,), "solve only supports 2x2 and 3x3 matrices"),
])
def test_solve_shape_errors(sa, sb, message):
    exc = raised(lambda: L.solve(tn.zeros(sa), tn.zeros(sb)))
    assert type(exc) is ValueError and str(exc) == message


def test_solve_singularity_tests():
    tiny = tn.array([[1e-7, 0.0], [0.0, 1e-7]])
    close(L.solve(tiny, tn.array([1.0, 2.0])).tolist(), [1e7, 2e7])
    # A complex system is refused only relative to the matrix's scale.
    close(L.solve(tiny, tn.array([1j, 2.0])).tolist(), [1e7j, 2e7])
    exc = raised(lambda: L.solve(tn.array([[1.0, 2.0], [2.0, 4.0]]), tn.array([1.0, 1.0])))
    assert type(exc) is ValueError and str(exc) == "Singular matrix"
    exc = raised(lambda: L.solve(tn.array([[1.0, 2.0], [2.0, 4.0]]), tn.array([1j, 1.0])))
    assert type(exc) is ValueError and str(exc) == "Singular matrix"
    exc = raised(lambda: L.solve(tn.array([[1.0, 1.0], [1.0, 1.0 + 1e-13]]), tn.array([1j, 1.0])))
    assert type(exc) is ValueError and str(exc) == "Singular matrix"


def test_solve_complex_systems():
    a = tn.array([[1.0 + 0j, 0.0], [0.0, 1j]])
    got = L.solve(a, tn.array([2.0 + 1j, 3.0]))
    assert got.dtype == "complex128"
    close(got.tolist(), [2 + 1j, -3j])
    m = [[1 + 1j, 2.0, 0.5j], [0.0, 3 - 1j, 1.0], [1j, 1.0, 2.0]]
    b = [1.0, 2j, -1.0 + 1j]
    x = L.solve(tn.array(m), tn.array(b)).tolist()
    close([sum(m[i][j] * x[j] for j in range(3)) for i in range(3)], b)
    # Real operands with a complex right-hand side: a complex result even
    # when the imaginary parts are all zero.
    got = L.solve(tn.array([[1.0, 2.0], [3.0, 4.0]]), tn.array([5.0 + 0j, 6.0]))
    assert got.dtype == "complex128" and got.tolist() == [-4 + 0j, 4.5 + 0j]


def test_solve_banded():
    ab = tn.array([[0.0, 1.0, 2.0], [4.0, 5.0, 6.0], [7.0, 8.0, 0.0]])
    dense = [[4.0, 1.0, 0.0], [7.0, 5.0, 2.0], [0.0, 8.0, 6.0]]
    b = [1.0, 2.0, 3.0]
    want = L.solve(tn.array(dense), tn.array(b)).tolist()
    assert L.solve_banded(1, 1, ab, tn.array(b)).tolist() == want
    # The corners hold no matrix element and are never read.
    ab2 = tn.array([[99.0, 1.0, 2.0], [4.0, 5.0, 6.0], [7.0, 8.0, -99.0]])
    assert L.solve_banded(1, 1, ab2, tn.array(b)).tolist() == want
    assert L.solve_banded(0, 0, tn.array([[2.0, 4.0]]), tn.array([2.0, 4.0])).tolist() == [1.0, 1.0]
    assert L.solve_banded(lower=0, upper=1, ab=tn.array([[0.0, 1.0], [2.0, 4.0]]),
                          b=tn.array([3.0, 4.0])).tolist() == [1.0, 1.0]
    got = L.solve_banded(0, 0, tn.array([[2.0, 4.0]]), tn.array([2j, 4.0]))
    assert got.dtype == "complex128" and got.tolist() == [1j, 1 + 0j]


@pytest.mark.parametrize("args,message", [
    ((1, 0, (1, 2), (2,)), "ab rows must equal lower + upper + 1"),
    ((0, 0, (1, 2, 1), (2,)), "ab must be a 2D array"),
    ((0, 0, (1, 2), ()), "b must be 1D or 2D"),
    ((0, 0, (1, 2), (3,)), "b dimensions must match matrix size"),
    ((0, 0, (1, 4), (4,)), "solve_banded only supports 2x2 and 3x3 systems"),
    ((0, 0, (1, 2), (2,)), "Singular matrix"),
    # lower + upper + 1 wraps to 1 in 64 bits; it must not pass the row check.
    ((2 ** 64 - 1, 1, (1, 2), (2,)), "ab rows must equal lower + upper + 1"),
    ((2 ** 63, 2 ** 63 - 1, (1, 2), (2,)), "ab rows must equal lower + upper + 1"),
])
def test_solve_banded_errors(args, message):
    lower, upper, sab, sb = args
    exc = raised(lambda: L.solve_banded(lower, upper, tn.zeros(sab), tn.ones(sb)))
    assert type(exc) is ValueError and str(exc) == message


@pytest.mark.parametrize("kw,kind", [({"lower": -1}, OverflowError), ({"upper": 2 ** 64}, OverflowError),
                                     ({"lower": 1.0}, TypeError)])
def test_solve_banded_argument_errors(kw, kind):
    args = {"lower": 0, "upper": 0, "ab": tn.ones((1, 2)), "b": tn.ones(2)}
    args.update(kw)
    exc = raised(lambda: L.solve_banded(**args))
    assert type(exc) is kind and notes(exc) == [f"while processing '{next(iter(kw))}'"]


# ---- matrix_power and pinv --------------------------------------------------------

@pytest.mark.parametrize("n,want", [
    (5, [[1.0, 5.0], [0.0, 1.0]]),
    (-2, [[1.0, -2.0], [0.0, 1.0]]),
    (0, [[1.0, 0.0], [0.0, 1.0]]),
    (1, [[1.0, 1.0], [0.0, 1.0]]),
])
def test_matrix_power_examples(n, want):
    assert L.matrix_power(tn.array([[1.0, 1.0], [0.0, 1.0]]), n).tolist() == want


def test_matrix_power_multiplies_sequentially_on_the_right():
    a = [[0.1, 0.7, 0.3], [0.2, 0.9, 0.4], [0.6, 0.5, 0.8]]
    r = a
    for _ in range(6):
        r = [[sum((r[i][l] * a[l][j] for l in range(3)), 0.0) for j in range(3)] for i in range(3)]
    assert L.matrix_power(tn.array(a), 7).tolist() == r
    assert L.matrix_power(tn.array([[NAN, 1.0], [1.0, 1.0]]), 0).tolist() == [[1.0, 0.0], [0.0, 1.0]]
    assert L.matrix_power(tn.array([[1 + 3j, 0.0], [0.0, 2.0]]), 2).tolist() == [[1.0, 0.0], [0.0, 4.0]]
    inv = L.inv(tn.array(a)).tolist()
    close(L.matrix_power(tn.array(a), -1).tolist(), inv)


def test_matrix_power_errors():
    singular = tn.array([[1.0, 2.0], [2.0, 4.0]])
    exc = raised(lambda: L.matrix_power(singular, -1))
    assert type(exc) is ValueError and str(exc) == "Singular matrix"
    assert L.matrix_power(singular, 3).tolist() == [[25.0, 50.0], [50.0, 100.0]]
    for shape, msg in [((4, 4), "matrix_power only supports 2x2 and 3x3 matrices"),
                       ((2, 3), "matrix_power requires a square matrix"),
                       ((3, 2, 2), "matrix_power requires a square matrix"),
                       ((), "matrix_power requires a square matrix")]:
        exc = raised(lambda: L.matrix_power(tn.zeros(shape), 2))
        assert type(exc) is ValueError and str(exc) == msg
    # The exponent is converted before the shape is looked at.
    exc = raised(lambda: L.matrix_power(tn.zeros(3), 2147483648))
    assert type(exc) is OverflowError and str(exc) == "out of range integral type conversion attempted"
    assert notes(exc) == ["while processing 'n'"]
    exc = raised(lambda: L.matrix_power(tn.zeros(3), 2.5))
    assert type(exc) is TypeError and notes(exc) == ["while processing 'n'"]


def test_pinv():
    assert L.pinv(tn.array([[1.0, 0.0], [0.0, 1.0], [0.0, 0.0]])).tolist() == [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0]]
    for a in WELL:
        assert L.pinv(tn.array(a)).tolist() == L.inv(tn.array(a)).tolist()
    tall = [[1.0, 2.0], [3.0, 4.0], [5.0, 7.0], [-1.0, 0.5]]
    p = L.pinv(tn.array(tall)).tolist()
    assert len(p) == 2 and len(p[0]) == 4
    close(matmul(p, tall), identity(2))
    # Wide matrices: Aᵀ(AAᵀ)⁻¹, a right inverse.
    wide = [[1.0, 2.0, 3.0], [0.0, 1.0, -1.0]]
    p = L.pinv(tn.array(wide)).tolist()
    assert len(p) == 3 and len(p[0]) == 2
    close(matmul(wide, p), identity(2))
    close(matmul(matmul(wide, p), wide), wide)
    close(L.pinv(tn.array([[1.0, 0.0, 0.0], [0.0, 2.0, 0.0]])).tolist(), [[1.0, 0.0], [0.0, 0.5], [0.0, 0.0]])


@pytest.mark.parametrize("shape,message", [
    ((4, 4), "inv only supports 2x2 and 3x3 matrices"),
    ((5, 1), "inv only supports 2x2 and 3x3 matrices"),
    ((1, 1), "inv only supports 2x2 and 3x3 matrices"),
    ((1, 3), "inv only supports 2x2 and 3x3 matrices"),
    ((0, 2), "inv only supports 2x2 and 3x3 matrices"),
    ((2, 5), "inv only supports 2x2 and 3x3 matrices"),
    ((3,), "pinv requires a 2D array"),
    ((4, 2), "Singular matrix"),
])
def test_pinv_errors(shape, message):
    exc = raised(lambda: L.pinv(tn.zeros(shape)))
    assert type(exc) is ValueError and str(exc) == message


def test_small_routines_read_elements_through_the_strides():
    a = [[2.0, 1.0, 0.0], [1.0, 3.0, -1.0], [0.5, 0.0, 4.0]]
    f = tn.array([list(c) for c in zip(*a)]).T
    assert L.det(f) == L.det(tn.array(a))
    assert L.inv(f).tolist() == L.inv(tn.array(a)).tolist()
    assert L.solve(f, tn.array([1.0, 2.0, 3.0])).tolist() == L.solve(tn.array(a), tn.array([1.0, 2.0, 3.0])).tolist()
    assert L.matrix_power(f, 3).tolist() == L.matrix_power(tn.array(a), 3).tolist()


def test_stack_inverse_from_several_threads():
    mats = tn.array([[[1.0 + i % 3, 2.0], [3.0, 4.0]] for i in range(3000)])
    want = L.inv(mats).tolist()
    def work(_thread):
        for _ in range(10):
            assert L.inv(mats).tolist() == want

    run_in_threads(work)
