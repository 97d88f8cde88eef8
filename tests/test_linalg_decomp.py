"""linalg eigenvalues, singular values, QR, Cholesky, trace and diagonals."""

import itertools
import math
import random
from fractions import Fraction

import pytest

import tessary_native as tn
from helpers import close, flat, notes, raised, same_bits
from linalg_helpers import (candidate_side, exact_inverse, closed_form_cubic, closed_form_vectors3, conjugated, cubic_discriminant,
                            exact_eigenvalues2, exact_eigenvalues3, exact_product_error, exact_residual,
                            exact_residuals, random_invertible, characteristic_coefficients,
                            exact_singular_values2, identity,
                            matmul, orthonormality, rational_orthogonal, residual, transpose, unimodular,
                            with_eigenvalues)

L = tn.linalg
NAN = math.nan


def scale_of(a):
    return max(abs(v) for row in a for v in row) or 1.0


def check_eigenpairs(a, w, v, tol=1e-8):
    """Unit columns with A·v ≈ λ·v, relative to the matrix's scale."""
    n = len(a)
    s = scale_of(a)
    for k in range(n):
        col = [v[i][k] for i in range(n)]
        close(math.fsum(x * x for x in col), 1.0, 1e-12)
        av = [math.fsum(a[i][j] * col[j] for j in range(n)) for i in range(n)]
        close([x / s for x in av], [w[k] * c / s for c in col], tol)


EIG_CASES = [
    [[2.0, 0.0], [0.0, 1.0]],
    [[1.0, 2.0], [3.0, 4.0]],
    [[4.0, 1.0], [2.0, 3.0]],
    [[2.0, 1.0, 0.0], [1.0, 2.0, 1.0], [0.0, 1.0, 2.0]],
    [[1.0, 0.0, 0.0], [0.0, 2.0, 0.0], [0.0, 0.0, 3.0]],
    [[4.0, 1.0, -2.0], [1.0, 2.0, 0.0], [-2.0, 0.0, 3.0]],
    [[1.0, 1.0, 0.0], [0.0, 1.0, 1.0], [0.0, 0.0, 1.0]],
    [[1e6, 0.0, 0.0], [0.0, 1e6, 0.0], [0.0, 0.0, 2e6]],
    [[1e-7, 2e-7], [3e-7, 4e-7]],
    [[1e200, 0.0], [0.0, 3e199]],
]


@pytest.mark.parametrize("a", EIG_CASES)
@pytest.mark.parametrize("func", ["eig", "eigh"])
def test_eigen_pairs_satisfy_the_definition(func, a):
    w, v = getattr(L, func)(tn.array(a))
    assert type(w) is tn.ndarray and w.shape == (len(a),) and v.shape == (len(a), len(a))
    w, v = w.tolist(), v.tolist()
    assert w == sorted(w, reverse=True)
    check_eigenpairs(a, w, v)
    assert L.eigvals(tn.array(a)).tolist() == w


@pytest.mark.parametrize("a,w,v", [
    ([[2.0, 0.0], [0.0, 1.0]], [2.0, 1.0], [[1.0, 0.0], [0.0, -1.0]]),
    ([[1.0, 0.0], [0.0, 2.0]], [2.0, 1.0], [[0.0, -1.0], [1.0, 0.0]]),
    ([[1.0, 1.0], [0.0, 1.0]], [1.0, 1.0], [[1.0, 1.0], [0.0, 0.0]]),
])
def test_eig_order_two_candidates(a, w, v):
    got_w, got_v = L.eig(tn.array(a))
    assert got_w.tolist() == w and got_v.tolist() == v


@pytest.mark.parametrize("a,w,cols", [
    ([[2.0, 1.0, 0.0], [1.0, 2.0, 1.0], [0.0, 1.0, 2.0]], [2 + math.sqrt(2), 2.0, 2 - math.sqrt(2)],
     [[0.5, math.sqrt(0.5), 0.5], [math.sqrt(0.5), 0.0, -math.sqrt(0.5)], [0.5, -math.sqrt(0.5), 0.5]]),
    ([[1.0, 0.0, 0.0], [0.0, 2.0, 0.0], [0.0, 0.0, 3.0]], [3.0, 2.0, 1.0],
     [[0.0, 0.0, 1.0], [0.0, 1.0, 0.0], [1.0, 0.0, 0.0]]),
    # The candidates: r1 × r2 = (−1, 0, 0) for λ = 2, r0 × r2 = (0, −2, 0) for λ = 1.
    ([[2.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 3.0]], [3.0, 2.0, 1.0],
     [[0.0, 0.0, 1.0], [-1.0, 0.0, 0.0], [0.0, -1.0, 0.0]]),
    # The candidates (b, λ − a) are (b, b²/69.5...) and (b, −69.5...).
    ([[-2.204366420222809, -0.014964026848225453], [-0.014964026848225453, -71.72732182219404]],
     [-2.2043631993860657, -71.72732504303079], [[-0.9999999768361654, 0.00021523863192859076],
                                                 [-0.00021523863192859076, -0.9999999768361654]]),
])
def test_eigenvectors_are_oriented_like_the_closed_form_examples(a, w, cols):
    for func in ("eig", "eigh"):
        got_w, got_v = (x.tolist() for x in getattr(L, func)(tn.array(a)))
        close(got_w, w, 1e-15)
        close(transpose(got_v), cols, 1e-15)


@pytest.mark.parametrize("a", [
    [[1.0, 0.0, 0.0], [0.0, 2.0, 0.0], [0.0, 0.0, 2.0]],
    [[5.0, 0.0, 0.0], [0.0, -1.0, 0.0], [0.0, 0.0, -1.0]],
    [[2.0, 1.0, 1.0], [1.0, 2.0, 1.0], [1.0, 1.0, 2.0]],
])
def test_symmetric_double_root_has_two_independent_eigenvectors(a):
    w, v = (x.tolist() for x in L.eigh(tn.array(a)))
    check_eigenpairs(a, w, v, 1e-7)
    close(matmul(transpose(v), v), identity(3), 1e-12)


@pytest.mark.parametrize("a", [
    [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]],
    [[2.0, 0.0, 0.0], [0.0, 2.0, 0.0], [0.0, 0.0, 2.0]],
    [[0.3, 0.0, 0.0], [0.0, 0.3, 0.0], [0.0, 0.0, 0.3]],
    [[5.0, 1.0, 0.0], [0.0, 5.0, 1.0], [0.0, 0.0, 5.0]],
    [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 2.0]],
    # the double root comes out a few ulps off, in the leading columns
    [[1.0, 0.0, 0.0], [0.0, 2.0, 0.0], [0.0, 0.0, 2.0]],
    [[3.0, 0.0, 0.0], [0.0, -3.0, 0.0], [0.0, 0.0, -3.0]],
    [[3.0, 0.0], [0.0, 3.0]],
])
def test_repeated_eigenvalues(a):
    n = len(a)
    w, v = L.eig(tn.array(a))
    w, v = w.tolist(), v.tolist()
    assert all(math.isfinite(x) for x in w) and all(math.isfinite(x) for row in v for x in row)
    # A repeated root comes out within a few units in the last place (the
    # characteristic cubic alone would give it to the square root of the
    # rounding error), with true eigenvectors.
    check_eigenpairs(a, w, v, 1e-15)
    want = sorted((a[i][i] for i in range(n)), reverse=True)
    close(w, want, 1e-15)
    close(L.eigvals(tn.array(a)).tolist(), want, 1e-15)
    if all(a[i][j] == (a[0][0] if i == j else 0.0) for i in range(n) for j in range(n)):
        assert w == [a[0][0]] * n and v == identity(n)


@pytest.mark.parametrize("a", [
    [[0.0, -1.0], [1.0, 0.0]],
    [[0.0, -1.0, 0.0], [1.0, 0.0, 0.0], [0.0, 0.0, 1.0]],
    [[0.0, -1e-7], [1e-7, 0.0]],
    [[0.0, -1e-7, 0.0], [1e-7, 0.0, 0.0], [0.0, 0.0, 1e-7]],
    [[0.0, -1e8, 0.0], [1e8, 0.0, 0.0], [0.0, 0.0, 3e8]],
])
def test_complex_eigenvalues_are_refused(a):
    for func, message in [("eig", "eig does not support complex eigenvalues"),
                          ("eigh", "eig does not support complex eigenvalues"),
                          ("eigvals", "eigvals does not support complex eigenvalues")]:
        exc = raised(lambda: getattr(L, func)(tn.array(a)))
        assert type(exc) is ValueError and str(exc) == message


@pytest.mark.parametrize("shape,kind", [
    ((2, 3), "requires a square matrix"),
    ((3,), "requires a square matrix"),
    ((2, 2, 2), "requires a square matrix"),
    ((0, 0), "only supports 2x2 and 3x3 matrices"),
    ((1, 1), "only supports 2x2 and 3x3 matrices"),
    ((4, 4), "only supports 2x2 and 3x3 matrices"),
])
@pytest.mark.parametrize("func", ["eig", "eigh", "eigvals"])
def test_eigen_shape_errors(func, shape, kind):
    exc = raised(lambda: getattr(L, func)(tn.zeros(shape)))
    assert type(exc) is ValueError and str(exc) == f"{func} {kind}"


def test_eigen_of_complex_and_nan_input():
    w, v = L.eig(tn.array([[2.0 + 5j, 0.0], [0.0, 1.0]]))
    assert w.dtype == "float64" and w.tolist() == [2.0, 1.0]
    w = L.eigvals(tn.array([[NAN, 0.0], [0.0, 1.0]])).tolist()
    assert all(math.isnan(x) for x in w)


# ---- nearly coinciding eigenvalues ----------------------------------------------

def closed_form_eig2(a):
    """The closed form of order 2 (quadratic formula, candidates (b, λ − a)
    or (λ − d, c)) written out in Python floats."""
    (p, b), (c, d) = a
    t = d + p
    root = math.sqrt((d * p - c * b) * -4.0 + t * t)
    w = [(t + root) * 0.5, (t - root) * 0.5]
    cols = []
    for lam in w:
        x = (b, lam - p) if abs(b) > 1e-12 or abs(lam - p) > 1e-12 else (lam - d, c)
        n = math.sqrt(x[0] * x[0] + x[1] * x[1])
        cols.append((x[0] / n, x[1] / n))
    return w, [[cols[0][0], cols[1][0]], [cols[0][1], cols[1][1]]]


@pytest.mark.parametrize("a", [
    [[0.25, 0.5], [0.75, 1.0]],
    [[1.0, 0.5], [0.5, -0.5]],
    [[-1.0, 0.5], [0.25, 1.5]],
    [[1.5, -0.25], [0.75, -1.0]],
])
@pytest.mark.parametrize("k", [0, 2, -3, 700])
def test_well_separated_2x2_eigenpairs_keep_the_closed_form_bits(a, k):
    w, v = closed_form_eig2(a)
    got_w, got_v = (x.tolist() for x in L.eig(tn.array([[x * 2.0 ** k for x in row] for row in a])))
    assert got_w == [x * 2.0 ** k for x in w] and got_v == v
    assert L.eigvals(tn.array([[x * 2.0 ** k for x in row] for row in a])).tolist() == got_w


def test_eigenpairs_of_two_values_1e9_apart():
    a = [[1.0, 1e-9], [1e-9, 1.0]]
    assert L.eigvals(tn.array(a)).tolist() == [1.0 + 1e-9, 1.0 - 1e-9]
    w, v = (x.tolist() for x in L.eigh(tn.array(a)))
    h = math.sqrt(0.5)
    assert w == [1.0 + 1e-9, 1.0 - 1e-9]
    close(v, [[h, h], [h, -h]], 1e-15)
    assert orthonormality(v) <= 1e-15


def test_eigh_of_three_values_1e5_apart_on_the_diagonal():
    a = [[1 + 1e-5, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1 - 1e-5]]
    w, v = (x.tolist() for x in L.eigh(tn.array(a)))
    assert w == [1 + 1e-5, 1.0, 1 - 1e-5] and v == identity(3)


@pytest.mark.parametrize("d", [
    [2.0, 1.0], [1.0, 2.0], [1.0, 1.0], [-3.0, 0.0], [0.1, 0.1 + 2.0 ** -56], [1 + 2.0 ** -52, 1.0],
    [1.0, 2.0, 3.0], [3.0, 1.0, 2.0], [1.0, 1.0, 1.0], [0.0, -1.0, 0.0], [1e-300, 1e300, -5.0],
    [1 + 2.0 ** -52, 1.0, 1 - 2.0 ** -53], [0.1, 0.1 + 2.0 ** -56, 0.1 - 2.0 ** -57],
])
@pytest.mark.parametrize("func", ["eig", "eigh"])
def test_a_diagonal_matrix_gives_its_diagonal_and_the_axes(func, d):
    n = len(d)
    a = [[d[i] if i == j else 0.0 for j in range(n)] for i in range(n)]
    w, v = (x.tolist() for x in getattr(L, func)(tn.array(a)))
    assert w == sorted(d, reverse=True)
    assert L.eigvals(tn.array(a)).tolist() == w
    axes = []
    for k in range(n):
        col = [v[i][k] for i in range(n)]
        assert sorted(abs(x) for x in col) == [0.0] * (n - 1) + [1.0]
        axes.append(max(range(n), key=lambda i: abs(col[i])))
        assert d[axes[-1]] == w[k]
    assert sorted(axes) == list(range(n))


def check_symmetric_eigen(a, want, bound):
    """eig, eigh and eigvals agree; eigenvalues within `bound` plus eight
    units in the last place of the largest entry; residuals within 1e-13 of
    it; orthonormal eigenvectors."""
    m = scale_of(a)
    w, v = (x.tolist() for x in L.eigh(tn.array(a)))
    assert [x.tolist() for x in L.eig(tn.array(a))] == [w, v]
    assert L.eigvals(tn.array(a)).tolist() == w
    assert w == sorted(w, reverse=True)
    assert max(abs(x - y) for x, y in zip(w, sorted(want, reverse=True))) <= bound + 8 * math.ulp(m), (a, w, want)
    assert residual(a, w, v) <= 1e-13 * m, a
    assert orthonormality(v) <= 1e-14, a


@pytest.mark.parametrize("gap", [1.0, 1e-2, 1e-4, 1e-6, 1e-8, 1e-10, 1e-12, 1e-15, 0.0])
@pytest.mark.parametrize("cluster", ["pair of 2", "pair of 3", "triple"])
def test_symmetric_eigenpairs_from_separated_to_clustered(cluster, gap):
    rng = random.Random(f"{cluster} {gap}")
    for _ in range(20):
        c = rng.uniform(-1.0, 1.0)
        lams = [c + gap, c]
        if cluster == "pair of 3":
            lams.append(c + rng.uniform(-1.0, 1.0))
        elif cluster == "triple":
            lams.append(c + gap * rng.uniform(-3.0, 3.0))
        a, bound, _ = with_eigenvalues(rng, lams)
        check_symmetric_eigen(a, lams, bound)
        # Power-of-two multiples give the same eigenvalues scaled exactly.
        w = L.eigvals(tn.array(a)).tolist()
        for k in (600, -600):
            assert L.eigvals(tn.array([[x * 2.0 ** k for x in row] for row in a])).tolist() == [x * 2.0 ** k for x in w]


@pytest.mark.parametrize("eps", [1e-6, 1e-10, 1e-14, 1e-17, 1e-300])
@pytest.mark.parametrize("d", [[1.0, 1.0, 2.0], [1.0, 1 + 1e-12, 1 - 1e-12], [3.0, -1.0, 0.5], [0.5, 0.5, 0.5]])
def test_nearly_diagonal_symmetric_eigenpairs(d, eps):
    # The block [[d0, eps], [eps, d1]] beside d2, its rows and columns
    # permuted every way: the eigenvalues are known exactly.
    want = exact_eigenvalues2([[d[0], eps], [eps, d[1]]]) + [d[2]]
    block = [[d[0], eps, 0.0], [eps, d[1], 0.0], [0.0, 0.0, d[2]]]
    for perm in itertools.permutations(range(3)):
        check_symmetric_eigen([[block[perm[i]][perm[j]] for j in range(3)] for i in range(3)], want, 0.0)
    check_symmetric_eigen([[d[0], eps], [eps, d[1]]], want[:2], 0.0)
    # Every off-diagonal entry small: within eps·√6 of the diagonal (Weyl).
    dense = [[d[i] if i == j else eps * (i + j) / 3.0 for j in range(3)] for i in range(3)]
    check_symmetric_eigen(dense, d, eps * 3.0)


def random_2x2(rng, kind):
    if kind == "uniform":
        return [[rng.uniform(-1, 1), rng.uniform(-1, 1)], [rng.uniform(-1, 1), rng.uniform(-1, 1)]]
    m = rng.uniform(-1, 1)
    if kind == "nearly defective":  # b·c close to −((a − d)/2)²
        h, b = rng.uniform(-1, 1), rng.choice([-1, 1]) * rng.uniform(0.1, 1)
        return [[m + h, b], [-h * h / b * (1 + rng.uniform(-1e-9, 1e-9)), m - h]]
    g = 10 ** rng.uniform(-16, -1)  # nearly a multiple of the identity
    return [[m + g * rng.uniform(-1, 1), g * rng.uniform(-1, 1)], [g * rng.uniform(-1, 1), m]]


@pytest.mark.parametrize("kind", ["uniform", "nearly defective", "nearly scalar"])
def test_2x2_eigenpairs_against_exact_values(kind):
    rng = random.Random(kind)
    for _ in range(300):
        a = random_2x2(rng, kind)
        want = exact_eigenvalues2(a)
        if want is None:
            for func, text in [("eig", "eig does not support complex eigenvalues"),
                               ("eigvals", "eigvals does not support complex eigenvalues")]:
                exc = raised(lambda: getattr(L, func)(tn.array(a)))
                assert type(exc) is ValueError and str(exc) == text, a
            continue
        m = scale_of(a)
        w, v = (x.tolist() for x in L.eig(tn.array(a)))
        assert L.eigvals(tn.array(a)).tolist() == w
        assert max(abs(x - y) for x, y in zip(w, want)) <= 4 * math.ulp(m), (a, w, want)
        assert residual(a, w, v) <= 1e-13 * m, a


def check_unit_eigenpairs(a, w, v):
    """Unit columns whose exact residual ‖A·v − w·v‖ stays within 1e-13 of
    the largest entry."""
    for k in range(len(a)):
        assert abs(math.fsum(v[i][k] ** 2 for i in range(len(a))) - 1) <= 1e-15, (a, v)
    assert exact_residual(a, w, v) <= 1e-13 * scale_of(a), (a, w, v)


@pytest.mark.parametrize("a,directions", [
    # Triangular, eigenvalues 1e-12 apart or equal, one tiny coupling: the
    # closed form's candidate (λ − d, c) vanishes, while (b, λ − a) is exact.
    ([[1.0, 2.0 ** -41], [0.0, 1 + 2.0 ** -40]], [(1, 2), (1, 0)]),
    ([[1 + 2.0 ** -40, 2.0 ** -41], [0.0, 1.0]], [(1, 0), (1, -2)]),
    ([[1.5, -1e-15], [0.0, 1.5 + 2.0 ** -40]], [(-1e-15, 2.0 ** -40), (1, 0)]),
    # Defective: its one eigenvector in both columns.
    ([[1.0, 9e-13], [0.0, 1.0]], [(1, 0), (1, 0)]),
    # The lower-triangular mirror images.
    ([[1.0, 0.0], [2.0 ** -41, 1 + 2.0 ** -40]], [(0, 1), (-2, 1)]),
    ([[1.0, 0.0], [9e-13, 1.0]], [(0, 1), (0, 1)]),
    # The other entry subnormal beside them: the vanishing candidate is
    # (0, c), whose direction is lost to the tiny product b·c.
    ([[4251.5, 1.1e-9], [5e-322, 4251.5]], [(1, 0), (1, 0)]),
])
@pytest.mark.parametrize("k", [0, 500, -500])
@pytest.mark.parametrize("func", ["eig", "eigh"])
def test_2x2_eigenvectors_beside_a_vanishing_candidate(func, a, directions, k):
    scaled = [[x * 2.0 ** k for x in row] for row in a]
    w, v = (x.tolist() for x in getattr(L, func)(tn.array(scaled)))
    check_unit_eigenpairs(scaled, w, v)
    for col, (p, q) in enumerate(directions):
        # Parallel to the exact eigenvector, to rounding.
        cos = abs(v[0][col] * p + v[1][col] * q) / math.hypot(p, q)
        assert cos >= 1 - 1e-15, (col, v)
    # The scaling is exact and changes no bit of the vectors.
    w0, v0 = (x.tolist() for x in getattr(L, func)(tn.array(a)))
    assert v == v0 and w == [x * 2.0 ** k for x in w0]


def nearly_triangular_2x2(rng):
    """Nearly equal diagonal entries (equal, a few ulps or up to 1e-11
    apart), one off-diagonal entry 1e-16 to 1e-11 of them, the other zero
    or tiny to subnormal; scaled by 2^-500 to 2^500."""
    a = rng.uniform(0.5, 2) * rng.choice([-1, 1])
    d = rng.choice([a, a + math.ulp(a) * rng.randint(-2000, 2000),
                    a * (1 + rng.uniform(-1, 1) * 10 ** rng.uniform(-16, -11))])
    b = rng.choice([-1, 1]) * 10 ** rng.uniform(-16, -11)
    c = rng.choice([0.0, rng.choice([-1, 1]) * 10 ** rng.uniform(-320, -20)])
    if b * c < 0 and a == d:
        c = -c  # complex otherwise
    m = [[a, b], [c, d]] if rng.random() < 0.5 else [[a, c], [b, d]]
    k = rng.randint(-500, 500)
    return [[x * 2.0 ** k for x in row] for row in m]


@pytest.mark.parametrize("func", ["eig", "eigh"])
def test_nearly_triangular_2x2_eigenpairs(func):
    rng = random.Random(f"nearly triangular {func}")
    defective = 0
    for _ in range(1500):
        a = nearly_triangular_2x2(rng)
        want = exact_eigenvalues2(a)
        if want is None:
            continue
        w, v = (x.tolist() for x in getattr(L, func)(tn.array(a)))
        assert max(abs(x - y) for x, y in zip(w, want)) <= 4 * math.ulp(scale_of(a)), (a, w, want)
        check_unit_eigenpairs(a, w, v)
        (p, b), (c, d) = a
        if p == d and (b == 0) != (c == 0):
            # A Jordan block: its one eigenvector, along the axis of the
            # zero entry's column, in both columns.
            defective += 1
            axis = 0 if c == 0 else 1
            assert v[axis][0] == v[axis][1] and abs(v[axis][0]) == 1.0, (a, v)
            assert v[1 - axis] == [0.0, 0.0], (a, v)
    assert defective > 50

@pytest.mark.parametrize("a,real", [
    # The closed form's discriminant rounded below zero for these symmetric ones.
    ([[1 + 2.0 ** -52, 0.0], [0.0, 1.0]], True),
    ([[1 + 2.0 ** -52, 1e-20], [1e-20, 1.0]], True),
    # 1 ± 1e-9i and 1.5 ± 2^-30 i: there it rounded to zero.
    ([[1.0, 1e-9], [-1e-9, 1.0]], False),
    ([[1.5, 2.0 ** -30], [-(2.0 ** -30), 1.5]], False),
    # (a − d)² + 4bc = −8e-16.
    ([[1.0, 3e-8], [-1e-8, 1.0 + 2e-8]], False),
    # b·c underflows, or the discriminant's square would overflow.
    ([[1.0, 1e-162], [-1e-162, 1.0]], False),
    ([[1e300, 1e-10], [-1e-10, 1e300]], False),
    ([[1e-200, 1e-300], [-1e-300, 1e-200]], False),
    ([[1e300, 1e-300], [-1e-300, 1e300]], False),
    ([[1.0, 1e-162], [1e-162, 1.0]], True),
    # A double root: (a − d)² = −4bc exactly, at the top of the range too.
    ([[3.0, 1.0], [-1.0, 1.0]], True),
    ([[1.5 * 2.0 ** 1023, 2.0 ** 1023], [-(2.0 ** 1023), -0.5 * 2.0 ** 1023]], True),
    ([[1.5 * 2.0 ** 1023, 2.0 ** 1023], [-(2.0 ** 1023) * (1 + 2.0 ** -52), -0.5 * 2.0 ** 1023]], False),
])
def test_2x2_complex_eigenvalues_are_decided_exactly(a, real):
    for func in ("eig", "eigh", "eigvals"):
        if real:
            got = getattr(L, func)(tn.array(a))
            w = (got[0] if func != "eigvals" else got).tolist()
            if max(abs(x) for row in a for x in row) < 2.0 ** 1000:
                assert w == exact_eigenvalues2(a)
        else:
            exc = raised(lambda: getattr(L, func)(tn.array(a)))
            assert type(exc) is ValueError and str(exc).endswith("does not support complex eigenvalues")


def refused(a):
    """Whether eig, eigh and eigvals (which must agree) refuse `a` as having
    complex eigenvalues."""
    outcomes = []
    for func, text in [("eig", "eig does not support complex eigenvalues"),
                       ("eigh", "eig does not support complex eigenvalues"),
                       ("eigvals", "eigvals does not support complex eigenvalues")]:
        try:
            getattr(L, func)(tn.array(a))
            outcomes.append(False)
        except ValueError as exc:
            assert str(exc) == text
            outcomes.append(True)
    assert len(set(outcomes)) == 1, (a, outcomes)
    return outcomes[0]


def test_2x2_complex_test_follows_the_exact_discriminant_at_any_scale():
    rng = random.Random(28)
    seen = set()
    for _ in range(1500):
        # Entries from the subnormals to near overflow: of one scale, with
        # (a − d)² and −4bc nearly cancelling, or with b and c far below a
        # and d, whose difference is then small or zero.
        e = rng.randint(-1070, 1015)
        x = [rng.choice([-1, 1]) * rng.uniform(1, 2) * 2.0 ** (e + rng.randint(-3, 3)) for _ in range(4)]
        mode = rng.randrange(3)
        if mode == 1:
            x[3] = x[0] - 2 * math.sqrt(abs(x[1] * x[2])) * rng.choice([1, 1 + 2.0 ** -40])
        elif mode == 2:
            x[1], x[2] = (v * 2.0 ** -rng.randint(100, 1100) for v in x[1:3])
            x[3] = x[0] * rng.choice([1, 1 + 2.0 ** -52])
        a = [[x[0], x[1]], [x[2], x[3]]]
        if not all(math.isfinite(v) for v in x):
            continue
        (p, b), (c, d) = [[Fraction(v) for v in row] for row in a]
        complex_pair = (p - d) ** 2 + 4 * b * c < 0
        assert refused(a) == complex_pair, a
        seen.add(complex_pair)
    assert seen == {True, False}


@pytest.mark.parametrize("gap", [1.0, 1e-4, 1e-8, 1e-12, 0.0])
def test_non_symmetric_3x3_eigenpairs(gap):
    # Eigenvalues of a non-symmetric matrix move with the condition of its
    # eigenvectors: within a few units of the scale times that condition.
    rng = random.Random(f"non-symmetric {gap}")
    for _ in range(20):
        c = rng.uniform(-1.0, 1.0)
        lams = sorted([c + gap, c, c + rng.uniform(-1.0, 1.0)], reverse=True)
        a, bound, cond = with_eigenvalues(rng, lams, symmetric=False)
        m = scale_of(a)
        w, v = (x.tolist() for x in L.eig(tn.array(a)))
        assert L.eigvals(tn.array(a)).tolist() == w and w == sorted(w, reverse=True)
        assert max(abs(x - y) for x, y in zip(w, lams)) <= bound + 4 * cond * math.ulp(m), (a, w, lams)
        assert residual(a, w, v) <= 1e-13 * m, a


def nearly_defective_pair(rng, third):
    """S·J·S⁻¹ rounded once from exact rationals, for a random rational S and
    entries scaled by 2^k (k in -500..500): J holds a pair λ, λ + g joined
    by a coupling entry, g from 1e-2 down to 1e-12 or 0, beside a third
    eigenvalue far from the pair, or close to it and coupled to it."""
    s, si = random_invertible(rng, 3)
    lam = rng.uniform(-1, 1)
    g = rng.choice([0.0, 10 ** -rng.uniform(2, 12)])
    c = rng.choice([-1, 1]) * 10 ** rng.uniform(-2, 0.5)
    if third == "far":
        j = [[lam, c, 0], [0, lam + g, 0], [0, 0, lam + rng.choice([-1, 1]) * rng.uniform(0.3, 2)]]
    else:
        j = [[lam, c, rng.uniform(-1, 1)], [0, lam + g, rng.uniform(-1, 1)],
             [0, 0, lam + rng.choice([-1, 1]) * 10 ** -rng.uniform(1, 6)]]
    return similar_rounded(s, si, j, rng)


def similar_rounded(s, si, j, rng):
    """S·J·S⁻¹ from exact rationals, scaled by 2^k (k in -500..500) and
    rounded once to floats."""
    j = [[Fraction(x) for x in row] for row in j]
    scale = Fraction(2) ** rng.randint(-500, 500)
    return [[float(sum(s[i][p] * j[p][q] * si[q][l] for p in range(3) for q in range(3)) * scale) for l in range(3)]
            for i in range(3)]


def from_hex(rows):
    return [[float.fromhex(x) for x in row] for row in rows]


def nearly_derogatory(rng):
    """λI + x·yᵀ rounded once from exact rationals, with yᵀx = 0 or nearly
    (A − λI of rank one, all three eigenvalues together), sometimes plus a
    perturbation of 1e-12 to 1e-20, scaled by 2^k (k in -500..500)."""
    lam = Fraction(rng.choice([rng.uniform(-1, 1), 0.0, 10 ** -rng.uniform(1, 8)]))
    x = [Fraction(rng.randint(-9, 9), rng.randint(1, 9)) for _ in range(3)]
    if not any(x):
        x[0] = Fraction(1)
    y = [Fraction(rng.randint(-9, 9), rng.randint(1, 9)) for _ in range(3)]
    xx = sum(t * t for t in x)
    yx = sum(s * t for s, t in zip(y, x)) - Fraction(rng.choice([0.0, 10 ** -rng.uniform(6, 12)]))
    y = [s - yx / xx * t for s, t in zip(y, x)]
    exact = [[(lam if i == j else 0) + x[i] * y[j] for j in range(3)] for i in range(3)]
    eps = Fraction(rng.choice([0.0, 10 ** -rng.uniform(12, 20)]))
    exact = [[t + eps * Fraction(rng.uniform(-1, 1)) for t in row] for row in exact]
    scale = Fraction(2) ** rng.randint(-500, 500)
    return [[float(t * scale) for t in row] for row in exact]


def clustered_triple(rng):
    """S·T·S⁻¹ rounded once, T upper triangular with the diagonal λ, λ + g₁,
    λ + g₁ + g₂ (gaps 0 or 1e-1 down to 1e-14), scaled by 2^k."""
    s, si = random_invertible(rng, 3)
    lam = rng.uniform(-1, 1)
    g1, g2 = (rng.choice([0.0, 10 ** -rng.uniform(1, 14)]) * rng.choice([-1, 1]) for _ in range(2))
    t = [[lam, rng.uniform(-1, 1), rng.uniform(-1, 1)], [0, lam + g1, rng.uniform(-1, 1)], [0, 0, lam + g1 + g2]]
    return similar_rounded(s, si, t, rng)


def integer_jordan(rng):
    """S·B·S⁻¹ in integers for a unimodular S and a Jordan form B with a
    repeated eigenvalue, scaled by 2^k: its eigenvalues are exactly B's."""
    c = rng.choice([0, 1, -3, rng.randint(-10 ** 6, 10 ** 6)])
    c2 = c + rng.choice([-5, -1, 1, 7])
    b = rng.choice([[[c, 1, 0], [0, c, 1], [0, 0, c]], [[c, 1, 0], [0, c, 0], [0, 0, c]],
                    [[c, 1, 0], [0, c, 0], [0, 0, c2]], [[c, 0, 0], [0, c, 0], [0, 0, c2]]])
    return scaled_by(conjugated(unimodular(rng), b), rng.randint(-500, 500))


def eigenvalue_reach(d1, d2):
    """ε with ε(ε + d₁)(ε + d₂) = 1e-28, in units of the largest entry: how
    far the characteristic polynomial's rounding can move an eigenvalue d₁
    and d₂ from the other two (1e-28/(d₁d₂) apart, about 1e-14/√d₂ in a
    pair, 4.6e-10 in a triple)."""
    lo, hi = 0.0, 1e-9
    for _ in range(80):
        mid = (lo + hi) / 2
        if mid * (mid + d1) * (mid + d2) >= 1e-28:
            hi = mid
        else:
            lo = mid
    return hi


# A pair 2.2e-6 apart and 0.027 from the third eigenvalue, beside a largest
# entry of 2.05.
SPLIT_PAIR = from_hex([["-0x1.eb135ebeb8901p+0", "-0x1p+0", "0x1p+0"],
                       ["-0x1.fffffffffd5a2p-1", "-0x1.f8bb90c6736bfp+0", "0x1.06d41903dd6dfp+0"],
                       ["-0x1.fffffffffd5a2p+0", "-0x1.06d41903dd6dfp+1", "0x1.1bc0ba4524ddep+0"]])
# Found by searching around the worst of millions of matrices: a
# nearly derogatory triple 1e-11 off (its cubic blurs it to the cube root of
# the rounding), a residual at the bound below, a nearly defective pair and
# an integer Jordan form perturbed by a few ulps, a pair and a random matrix
# that came closest to the deflation's old bounds, and a triple within 3e-13
# of a multiple of the identity, whose own cubic would blur it to 5e-11.
FOUND = [
    from_hex([["-0x1.b245d909369a4p+78", "0x1.7fb855d11ef21p+78", "-0x1.a994970884112p+78"],
              ["-0x1.94a6766cd181ap+77", "0x1.4479909854c0dp+77", "-0x1.a994970884112p+77"],
              ["0x1.94a6766cd1817p+77", "-0x1.7fb855d11ef21p+77", "0x1.6e55d1cfb9df8p+77"]]),
    from_hex([["0x1.da6cbd43d194cp-1", "-0x1.426556ed224d1p-1", "-0x1.010b9bcae722ap+0"],
              ["0x1.83bf115af76a1p+0", "-0x1.170e885cd8e68p+0", "-0x1.010b9bfda20e0p+1"],
              ["-0x1.83bf120f5d2cep-2", "0x1.426556ed224d1p-2", "0x1.57b938eb7a851p-1"]]),
    from_hex([["-0x1.b5ca8442f1662p+0", "0x1.95d3f27d07fdbp+2", "0x1.0f885a5498230p+1"],
              ["-0x1.2c48c0bebbe9dp-2", "0x1.15c99e116ae75p+0", "0x1.74d7b955a5f8dp-2"],
              ["-0x1.2c1f29707728ep-1", "0x1.069d4c0a188d2p+1", "0x1.92b397797c6a6p-1"]]),
    from_hex([["-0x1.7ffffffffff5dp+1", "0x1.3ffffffffffffp+3", "-0x1.4000000000003p+3"],
              ["-0x1.ffffffffffffep+2", "0x1.4ffffffffffffp+4", "-0x1.4000000000000p+4"],
              ["-0x1.800000000001ap+2", "0x1.e000000000000p+3", "-0x1.c000000000000p+3"]]),
    from_hex([["-0x1.aa061591ce061p-432", "-0x1.1fef352e96a4dp-432", "-0x1.de55771640e3bp-433"],
              ["0x1.420de064fb155p-432", "0x1.bbd53d4cbe181p-433", "0x1.628282793bdf3p-433"],
              ["0x1.91f24afc9a0e1p-432", "0x1.0a56064c58897p-432", "0x1.cb7d6df8218acp-433"]]),
    from_hex([["-0x1.4172178132210p-2", "-0x1.5ab0f2a4e8a90p-3", "-0x1.2c222d74b30a0p-4"],
              ["-0x1.12aadeb456000p-7", "0x1.5b831483925e0p-1", "0x1.dfa4c00056d5ep-1"],
              ["0x1.1e35b7203fe80p-6", "0x1.ade16c473a884p-1", "-0x1.c11bcde028f9ap-1"]]),
    from_hex([["0x1.0fbf1a0a7687dp-1", "0x1.fbb38a6682d70p-47", "-0x1.ffffc380f4a04p-52"],
              ["0x1.f157f7a83e9a6p-47", "0x1.0fbf1a0a762d2p-1", "-0x1.fffd60d34d72ap-53"],
              ["-0x1.2208227d23401p-46", "0x1.7064b66d469cbp-47", "0x1.0fbf1a0a7640fp-1"]]),
]


# Three eigenvalues within about 1e-8 of the largest entry, with A − λI of
# rank one to about 1e-12: the deflated vector is rounding there, and the
# deflation alone splits the triple by up to 5e-4 of the largest entry.
NEARLY_DEROGATORY = [
    from_hex([["0x1.4200b7f7ca1d2p-1", "0x1.df541274eae5ap-1", "0x1.9ff0fc20ba49ep-1"],
              ["-0x1.5e3dacea55762p-2", "-0x1.49d81c276586cp-1", "-0x1.328f499fd578fp-2"],
              ["-0x1.551cac60493b8p-1", "-0x1.5811d020f39b1p-1", "-0x1.c3c65261e0035p-1"]]),
    from_hex([["-0x1.5c98ce4b9901ap-1", "-0x1.328f499fd578ap-2", "-0x1.5e3dacea55765p-2"],
              ["-0x1.5811d020f39b5p-1", "-0x1.d6870486137e4p-1", "-0x1.551cac60493bbp-1"],
              ["0x1.df541274eae5dp-1", "0x1.9ff0fc20ba496p-1", "0x1.2f4005d396a24p-1"]]),
    from_hex([["-0x1.29628738b2594p-1", "-0x1.551cac60493bap-1", "-0x1.5811d020f39b4p-1"],
              ["0x1.9ff0fc20ba498p-1", "0x1.dc648320f7c70p-1", "0x1.df541274eae5cp-1"],
              ["-0x1.328f499fd578ep-2", "-0x1.5e3dacea55765p-2", "-0x1.5ee8a1fc6fba3p-2"]]),
    from_hex([["0x1.723dc53abce75p-1", "0x1.d46302ac11153p-1", "-0x1.363044b6cb4cbp-1"],
              ["-0x1.c1c645f4280ecp-4", "-0x1.00f54d4dfb2e3p-7", "0x1.f1b622b0d3021p-4"],
              ["0x1.50d6a6ac0bfa9p-2", "0x1.196b417a98edbp-1", "-0x1.81c376b044e50p-3"]]),
]


@pytest.mark.parametrize("transposed", [False, True])
@pytest.mark.parametrize("k", [0, 500, -500])
@pytest.mark.parametrize("a", NEARLY_DEROGATORY)
def test_nearly_derogatory_3x3_eigenpairs(a, k, transposed):
    a = scaled_by(transpose(a) if transposed else a, k)
    m = scale_of(a)
    want = exact_eigenvalues3(a)
    w, v = (x.tolist() for x in L.eig(tn.array(a)))
    assert L.eigvals(tn.array(a)).tolist() == w
    assert max(abs(Fraction(x) - Fraction(y)) for x, y in zip(w, want)) <= 1e-9 * m, (w, want)
    assert max(exact_residuals(a, w, v)) <= 1e-13 * m, (w, v)
    assert max(abs(math.fsum(x * x for x in col) - 1) for col in zip(*v)) <= 1e-15


@pytest.mark.parametrize("kind", ["random", "clustered", "nearly defective, third far", "nearly defective, third near",
                                  "nearly derogatory", "integer Jordan", "found"])
def test_non_symmetric_3x3_eigenpairs_against_exact_values(kind):
    # The eigenvalues are the characteristic polynomial's roots in
    # double-double arithmetic, whose rounding moves an eigenvalue by at
    # most εM, ε(ε + d₁/M)(ε + d₂/M) = 1e-28 with d₁ <= d₂ its distances to
    # the other two returned: against exact values, within 2 ulp(M) + εM,
    # so never beyond 5e-10·M; and each eigenvector's residual within
    # 2e-14·M, whatever the clustering.
    rng = random.Random(f"exact {kind}")
    make = {"random": lambda: scaled_by([[rng.uniform(-1, 1) for _ in range(3)] for _ in range(3)],
                                        rng.randint(-500, 500)),
            "clustered": lambda: clustered_triple(rng),
            "nearly defective, third far": lambda: nearly_defective_pair(rng, "far"),
            "nearly defective, third near": lambda: nearly_defective_pair(rng, "near"),
            "nearly derogatory": lambda: nearly_derogatory(rng),
            "integer Jordan": lambda: integer_jordan(rng)}.get(kind)
    if kind == "found":
        cases = FOUND + [scaled_by(a, k) for a in [SPLIT_PAIR] + NEARLY_DEROGATORY for k in (-500, 0, 500)]
    else:
        cases = [make() for _ in range(300)]
    checked = close = 0
    for a in cases:
        want = exact_eigenvalues3(a)
        if want is None:  # a complex pair
            continue
        w, v = (x.tolist() for x in L.eig(tn.array(a)))
        assert L.eigvals(tn.array(a)).tolist() == w
        m = scale_of(a)
        residuals = exact_residuals(a, w, v)
        for k in range(3):
            d1, d2 = sorted(abs(w[k] - w[i]) / m for i in range(3) if i != k)
            err = abs(Fraction(w[k]) - Fraction(want[k]))
            assert err <= 2 * math.ulp(m) + eigenvalue_reach(d1, d2) * m, (a, k, w, want)
            assert residuals[k] <= 2e-14 * m, (a, k, w, v)
        checked += 1
        close += min(want[0] - want[1], want[1] - want[2]) < 1e-6 * m
    if kind == "found":
        assert checked == len(cases)
    else:  # rounding makes many of them complex
        assert checked >= 50 and (kind == "random" or close >= 30), (checked, close)


# Nearly defective pairs (2^-27 and 2^-30 of the largest entry apart) beside
# a third eigenvalue as large as the largest entry: their roots are found
# about the mean of the diagonal, and the far one came out two units of the
# largest entry off where its shift back was rounded on top of the root's
# own last place.
@pytest.mark.parametrize("a", [
    from_hex([["-0x1.da57b0dbe2bf5p-125", "-0x1.a7908471f1be9p-125", "-0x1.6edcd5c2b10b0p-127"],
              ["-0x1.af68bc9db7cdep-128", "0x1.6a00c0186dc08p-125", "-0x1.77f8bd1cb4466p-127"],
              ["-0x1.782fe1e677087p-135", "0x1.782fe1e677087p-131", "0x1.56ebfc04a4726p-125"]]),
    from_hex([["0x1.6d898082cbfbbp+224", "0x1.d8ddc652d7e92p+223", "-0x1.96afcc4ea8577p+223"],
              ["0x1.be834bbfa81c5p+220", "0x1.d34ea3b72e6dfp+223", "0x1.9718855d21560p+224"],
              ["-0x1.2c7221fe91878p+222", "0x1.b111339b8bd0ep+224", "-0x1.65926a0e55c28p+224"]]),
])
def test_3x3_eigenvalue_beside_a_nearly_defective_pair_is_rounded_once(a):
    want = exact_eigenvalues3(a)
    w = L.eigvals(tn.array(a)).tolist()
    far = max(range(3), key=lambda k: min(abs(w[k] - w[i]) for i in range(3) if i != k))
    assert abs(Fraction(w[far]) - Fraction(want[far])) <= math.ulp(scale_of(a)), (w, want)


def exact_real_root(a):
    """The one real eigenvalue of a 3x3 float matrix with a complex pair, by
    bisection on the exact sign of its characteristic cubic, which rises
    through it."""
    t, c1, det = characteristic_coefficients([[Fraction(x) for x in row] for row in a])

    def cubic(x):
        return ((x - t) * x + c1) * x - det

    lo, hi = Fraction(-4 * scale_of(a)), Fraction(4 * scale_of(a))
    for _ in range(1200):
        mid = (lo + hi) / 2
        lo, hi = (lo, mid) if cubic(mid) > 0 else (mid, hi)
    return lo


@pytest.mark.parametrize("a", [
    # A pair ±5.7e76i about -3.3e76 beside 6.6e76, below the rounding of
    # entries up to 1.2e157.
    from_hex([["0x1.ce6fbd8eb5c0ep-96", "-0x1.48b45e5f76770p-211", "0x1.3353400aacbd8p-935"],
              ["-0x0.00000000ea667p-1022", "-0x1.00223d0962434p-889", "-0x1.45858db68ac38p+522"],
              ["0x1.d1ea85d842fa2p+453", "0x1.90f647ca47b80p-758", "0x1.3dadbac604524p-166"]]),
    # A pair about 2.5e121 beside 0 (two proportional rows), below the
    # rounding of entries up to 1.5e142.
    from_hex([["0x1.7373737373737p+470", "0x1.7373737373737p+472", "0x1.999999999999ap+468"],
              ["-0x1.7373737373737p+468", "-0x1.7373737373737p+470", "-0x1.999999999999ap+466"],
              ["-0x1.4f0cbe0d59ea7p+402", "-0x1.403b101686aedp+404", "0x1.34eb26c7e2a50p+404"]]),
])
def test_3x3_pair_below_the_rounding_gives_its_real_part_twice(a):
    # Accepted as real: the pair comes back as its real part (t − λ)/2 twice,
    # beside the real eigenvalue λ, each within the cubic's reach of M.
    assert exact_eigenvalues3(a) is None
    m = scale_of(a)
    w = L.eigvals(tn.array(a)).tolist()
    lam = exact_real_root(a)
    real_part = (sum(Fraction(a[i][i]) for i in range(3)) - lam) / 2
    k = min(range(3), key=lambda i: abs(Fraction(w[i]) - lam))
    pair = w[:k] + w[k + 1:]
    assert abs(Fraction(w[k]) - lam) <= 1e-28 * m, (w, float(lam))
    assert pair[0] == pair[1] and abs(Fraction(pair[0]) - real_part) <= 1e-28 * m, (w, float(real_part))


@pytest.mark.parametrize("a", [
    [[0.0, 1000.0, 0.0], [0.0, 0.0, -10.0], [0.0, 10.0, 0.0]],   # 0, ±10i
    [[0.0, 1.0, 0.0], [0.0, 0.0, -0.03], [0.0, 0.03, 0.0]],      # 0, ±0.03i
])
def test_3x3_small_complex_pairs_beside_a_large_entry_are_refused(a):
    assert refused(a)


def scaled_by(a, k):
    return [[float(x) * 2.0 ** k for x in row] for row in a]


@pytest.mark.parametrize("k", [-600, -300, 0, 300, 600])
@pytest.mark.parametrize("spread", ["clustered", "separated"])
def test_3x3_complex_pairs_are_refused_at_any_scale(spread, k):
    # S·B·S⁻¹ in integers has exactly B's eigenvalues: μ ± iν beside λ,
    # which lies within a few ν of μ or far from it. Every pair whose ν
    # reaches 1e-8 of the largest entry is refused.
    rng = random.Random(f"pairs {spread} {k}")
    checked = 0
    for _ in range(60):
        nu = rng.randint(1, 9)
        mu = rng.choice([0, 1, -1]) * nu * rng.randint(0, 10 ** rng.randint(0, 7))
        lam = mu + (rng.randint(-3 * nu, 3 * nu) if spread == "clustered" else rng.choice([-1, 1]) * 10 ** 6)
        a = conjugated(unimodular(rng), [[lam, 0, 0], [0, mu, -nu], [0, nu, mu]])
        if nu < 1e-8 * max(abs(x) for row in a for x in row):
            continue
        checked += 1
        assert refused(scaled_by(a, k)), (a, k)
    assert checked >= 40


@pytest.mark.parametrize("k", [-600, 0, 600])
@pytest.mark.parametrize("form", ["triple block", "double block", "double block beside", "scalar", "double root"])
def test_real_3x3_jordan_forms_are_accepted(form, k):
    # Exactly real eigenvalues, defective or not, are never refused; a
    # defective one is known to the cube root of the rounding only.
    rng = random.Random(f"jordan {form} {k}")
    for _ in range(30):
        c = rng.choice([0, 1, -3, rng.randint(-10 ** 6, 10 ** 6)])
        c2 = c + rng.choice([-5, -1, 1, 7])
        b = {"triple block": [[c, 1, 0], [0, c, 1], [0, 0, c]],
             "double block": [[c, 1, 0], [0, c, 0], [0, 0, c]],
             "double block beside": [[c, 1, 0], [0, c, 0], [0, 0, c2]],
             "scalar": [[c, 0, 0], [0, c, 0], [0, 0, c]],
             "double root": [[c, 0, 0], [0, c, 0], [0, 0, c2]]}[form]
        want = sorted([b[0][0], b[1][1], b[2][2]], reverse=True)
        a = scaled_by(conjugated(unimodular(rng), b), k)
        assert not refused(a), a
        m = max(abs(x) for row in a for x in row) or 1.0
        w, v = (x.tolist() for x in L.eig(tn.array(a)))
        assert all(math.isfinite(x) for x in w + [y for row in v for y in row])
        assert max(abs(x - y * 2.0 ** k) for x, y in zip(w, want)) <= 1e-4 * m, (a, w, want)


@pytest.mark.parametrize("kind", ["nearly defective", "nearly double", "random"])
def test_3x3_refusal_errs_only_within_its_bound(kind):
    # Float matrices near a repeated eigenvalue, whose rounding may have
    # made the eigenvalues complex: refused only when they are complex
    # exactly (4P³ + Q² > 0), and accepted only when the imaginary part,
    # bounded below by that discriminant, stays under 1e-8 of the largest
    # entry: 4P³ + Q² = 108·ν²·((λ − μ)² + ν²)² ≤ 108·ν²·(45·M²)².
    rng = random.Random(f"bound {kind}")
    outcomes = set()
    for _ in range(150):
        if kind == "nearly defective":
            v = [[Fraction(rng.randint(-9, 9), rng.randint(1, 9)) for _ in range(3)] for _ in range(3)]
            try:
                a = [[float(x) for x in row] for row in conjugated_rational(v, rng)]
            except StopIteration:  # a singular V
                continue
        elif kind == "nearly double":
            c = rng.uniform(-1, 1)
            a, _, _ = with_eigenvalues(rng, [c, c * (1 + 1e-12), rng.uniform(-1, 1)], symmetric=False)
        else:
            a = [[rng.uniform(-1, 1) for _ in range(3)] for _ in range(3)]
        disc = cubic_discriminant(a)
        m = max(abs(x) for row in a for x in row)
        got = refused(a)
        outcomes.add(got)
        if got:
            assert disc > 0, a
        else:
            assert disc <= 0 or math.sqrt(disc / 108) / (45 * m * m) < 1e-8 * m, a
    assert outcomes == {True, False} or kind == "nearly double"


def conjugated_rational(v, rng):
    """V·J·V⁻¹ for a rational V and a Jordan block J of a random root."""
    vi = exact_inverse(v)
    c = Fraction(rng.randint(-99, 99), rng.randint(1, 99))
    j = [[c, 1, 0], [0, c, 1], [0, 0, c]]
    return [[sum(v[i][p] * j[p][q] * vi[q][l] for p in range(3) for q in range(3)) for l in range(3)]
            for i in range(3)]


def random_matrix(rng, kind, n):
    a = [[rng.uniform(-1, 1) for _ in range(n)] for _ in range(n)]
    if kind == "graded":  # entries falling by up to 8 orders per step
        g = 10 ** rng.uniform(0, 8)
        return [[a[i][j] * g ** -(i + j) for j in range(n)] for i in range(n)]
    if kind != "general":
        a = [[a[min(i, j)][max(i, j)] for j in range(n)] for i in range(n)]
    return a


@pytest.mark.parametrize("n", [2, 3])
@pytest.mark.parametrize("kind", ["symmetric", "general", "graded"])
def test_eigenvectors_point_like_the_closed_form_candidate(kind, n):
    # Each column has a positive inner product with the closed form's
    # candidate at its returned eigenvalue, wherever that product stands
    # clear of the candidate's rounding; that must be nearly every column.
    rng = random.Random(f"orientation {kind} {n}")
    checked = total = 0
    for _ in range(150):
        a = random_matrix(rng, kind, n)
        try:
            w, v = (x.tolist() for x in L.eig(tn.array(a)))
        except ValueError:
            continue
        assert [x.tolist() for x in L.eigh(tn.array(a))] == [w, v]
        for k in range(n):
            dot, scale = candidate_side(a, w[k], [v[i][k] for i in range(n)])
            total += 1
            if dot * dot > 1e-18 * scale:
                checked += 1
                assert dot > 0, (a, k, w, v)
    assert checked >= 0.95 * total > 0


@pytest.mark.parametrize("a", [
    # Far from normal: every eigenvalue negligible beside one huge entry,
    # so that A − λI is of rank two or one at the matrix's scale.
    [[5915276333.54237, -2.8557675943249667e-302, 1.3947918537454286e-278],
     [-1.2982770166329716e+300, 2.0048395258335377e-91, 9.645951207901124e-23],
     [3.8106169588580985e-193, 1.0409830074109314e+209, 7.041224801894107e+160]],
    [[-1.346794136822149e-307, -1.915202273783563e-276, -4.070253641603325e+52],
     [-6.04531397919235e-119, -25475782.469830364, -2.180821704283782e-141],
     [-2.6975670768272908e+306, -2.5087705468658176e+38, 6.743303646151186e+31]],
    [[-1.2910297570251143e-192, -1.747884241190795e-175, 1.3784934564042168e-85],
     [1.561619036466962e+299, -4.228313178999365e+180, 6.456403262305828e+134],
     [-1.2976176707728555e-69, -9.188126423765184e-119, -1.7557563803365229e-31]],
    # A complex pair far below the scale, taken as real.
    [[2.593827483272071e-125, -5e-324, -2.6335836987790336e-06],
     [3.3582728572469464e+261, 2.073992974578109e+152, -5.853454052202557e-28],
     [17480498273134.0, 1.9324400533630954e-140, 2.3911455376205032e-157]],
])
def test_non_symmetric_3x3_eigenvectors_far_from_normal(a):
    w, v = (x.tolist() for x in L.eig(tn.array(a)))
    assert exact_residual(a, w, v) <= 1e-13 * scale_of(a), (w, v)


def test_non_symmetric_3x3_with_entries_across_the_range():
    # Entries with random exponents: a residual within 1e-13 of the largest
    # entry, or a little more beside a nearly defective pair.
    rng = random.Random(19)
    for _ in range(300):
        a = [[rng.uniform(-1, 1) * 2.0 ** rng.randint(-1074, 1023) for _ in range(3)] for _ in range(3)]
        try:
            w, v = (x.tolist() for x in L.eig(tn.array(a)))
        except ValueError:
            continue
        assert exact_residual(a, w, v) <= 1e-12 * scale_of(a), a


@pytest.mark.parametrize("a", [
    [[NAN, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 2.0]],
    [[math.inf, 1.0, 0.0], [1.0, 1.0, 0.0], [0.0, 0.0, 2.0]],
    [[1.0, NAN], [NAN, 1.0]],
    [[math.inf, 0.0], [0.0, 1.0]],
])
def test_non_finite_entries_flow_into_the_eigenvalues(a):
    for func in ("eig", "eigh", "eigvals"):
        got = getattr(L, func)(tn.array(a))
        w = (got[0] if func != "eigvals" else got).tolist()
        assert all(math.isnan(x) for x in w), (func, w)


def non_finite_3x3(rng):
    a = [[rng.uniform(-2, 2) for _ in range(3)] for _ in range(3)]
    if rng.random() < 0.3:
        a = [[a[min(i, j)][max(i, j)] for j in range(3)] for i in range(3)]
    for _ in range(rng.randint(1, 2)):
        a[rng.randrange(3)][rng.randrange(3)] = rng.choice([math.inf, -math.inf, NAN])
    return a


@pytest.mark.parametrize("a", [
    [[1.0, 0.0, 0.0], [0.0, 1.0, 1.0], [0.0, -math.inf, 1.0]],
    [[NAN, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 2.0]],
    [[1.0, 0.0, 0.0], [0.0, 2.0, 0.0], [0.0, 0.0, math.inf]],
    [[1.0, math.inf, 0.0], [0.0, 2.0, 0.0], [0.0, 0.0, 3.0]],
    [[2.0, 1.0, 0.0], [1.0, 2.0, 1.0], [0.0, 1.0, -math.inf]],
] + [non_finite_3x3(random.Random(i)) for i in range(40)])
def test_non_finite_3x3_gives_nan_where_the_closed_form_does(a):
    # The characteristic cubic, its absolute test, its trigonometric roots
    # and the rows' cross products carry NaN and infinities into the
    # results; nothing else (no triple-root rule, no coordinate axis) may
    # stand in for a NaN they produce.
    reject, want_w = closed_form_cubic(a)
    if reject:
        assert refused(a)
        return
    want_v = closed_form_vectors3(a, want_w)
    w, v = (x.tolist() for x in L.eig(tn.array(a)))
    assert same_bits(flat([x.tolist() for x in L.eigh(tn.array(a))]), flat([w, v]))
    assert same_bits(L.eigvals(tn.array(a)).tolist(), w)
    for k in range(3):
        assert math.isnan(w[k]) if math.isnan(want_w[k]) else w[k] == want_w[k], (a, w, want_w)
        for i in range(3):
            if math.isnan(want_v[i][k]):
                assert math.isnan(v[i][k]), (a, v, want_v)
    # svdvals: the same cubic of AᵀA.
    g = [[(a[0][i] * a[0][j] + a[1][i] * a[1][j]) + a[2][i] * a[2][j] for j in range(3)] for i in range(3)]
    reject, want = closed_form_cubic(g)
    if reject:
        exc = raised(lambda: L.svdvals(tn.array(a)))
        assert str(exc) == "svdvals does not support complex singular values"
    else:
        got = L.svdvals(tn.array(a)).tolist()
        assert [math.isnan(x) for x in got] == [math.isnan(x) for x in want], (a, got, want)


# ---- svd, svdvals -------------------------------------------------------------

SVD_CASES = [
    [[3.0, 0.0], [0.0, 2.0]],
    [[1.0, 0.0], [0.0, 2.0]],
    [[1.0, 2.0], [3.0, 4.0]],
    [[1.0, 2.0], [2.0, 4.0]],
    [[0.0, 0.0], [0.0, 0.0]],
    [[0.0, 1.0], [0.0, 0.0]],
    [[0.6, -0.8], [0.8, 0.6]],
    [[1e-7, 2e-7], [3e-7, 4e-7]],
    [[1e200, 2e200], [3e200, 4e200]],
    [[-2.0, 1.0], [0.5, 3.0]],
]


@pytest.mark.parametrize("a", SVD_CASES)
def test_svd_reconstructs_the_matrix(a):
    u, s, vt = (x.tolist() for x in L.svd(tn.array(a)))
    assert s[0][1] == 0.0 and s[1][0] == 0.0 and s[0][0] >= s[1][1] >= 0.0
    for m in (u, vt):
        close(matmul(m, transpose(m)), identity(2))
    sc = scale_of(a)
    got = matmul(matmul(u, s), vt)
    close([[x / sc for x in row] for row in got], [[x / sc for x in row] for row in a], 1e-9)
    assert L.svdvals(tn.array(a)).tolist() == [s[0][0], s[1][1]]


def test_svd_examples():
    u, s, vt = (x.tolist() for x in L.svd(tn.array([[3.0, 0.0], [0.0, 2.0]])))
    assert (u, s, vt) == (identity(2), [[3.0, 0.0], [0.0, 2.0]], identity(2))
    u, s, vt = (x.tolist() for x in L.svd(tn.array([[1.0, 0.0], [0.0, 2.0]])))
    assert (u, s, vt) == ([[0.0, 1.0], [1.0, 0.0]], [[2.0, 0.0], [0.0, 1.0]], [[0.0, 1.0], [1.0, 0.0]])
    s = L.svd(tn.array([[1.0, 2.0], [3.0, 4.0]]))[1].tolist()
    close([s[0][0], s[1][1]], [5.4649857042190, 0.3659661906263], 1e-12)


@pytest.mark.parametrize("shape", [(3, 3), (4,), (2, 3), (2, 2, 2)])
def test_svd_shape_errors(shape):
    exc = raised(lambda: L.svd(tn.zeros(shape)))
    assert type(exc) is ValueError and str(exc) == "svd only supports 2x2 matrices"


@pytest.mark.parametrize("a,want", [
    ([[1.0, 2.0], [3.0, 4.0]], [5.4649857042190, 0.3659661906263]),
    ([[2.0, 1.0, 0.0], [1.0, 2.0, 1.0], [0.0, 1.0, 2.0]], [2 + math.sqrt(2), 2.0, 2 - math.sqrt(2)]),
    ([[1.0, 0.0, 0.0], [0.0, 2.0, 0.0], [0.0, 0.0, 3.0]], [3.0, 2.0, 1.0]),
    ([[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]], [1.0, 1.0, 1.0]),
    ([[0.0, 1.0, 0.0], [0.0, 0.0, 1.0], [1.0, 0.0, 0.0]], [1.0, 1.0, 1.0]),
    ([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0], [7.0, 8.0, 9.0]], None),
    ([[1e-7, 0.0, 0.0], [0.0, 2e-7, 0.0], [0.0, 0.0, 3e-7]], [3e-7, 2e-7, 1e-7]),
])
def test_svdvals(a, want):
    got = L.svdvals(tn.array(a)).tolist()
    assert all(math.isfinite(x) and x >= 0.0 for x in got)
    assert got == sorted(got, reverse=True)
    if want is None:
        # Rank 2: the squares sum to the Frobenius norm, the last is ~0.
        close(math.fsum(x * x for x in got), 285.0, 1e-10)
        assert got[2] < 1e-6
    else:
        close([x / want[0] for x in got], [x / want[0] for x in want], 1e-7)


@pytest.mark.parametrize("shape,message", [
    ((3,), "svdvals requires a 2D array"),
    ((2, 3), "svdvals only supports 2x2 and 3x3 matrices"),
    ((4, 4), "svdvals only supports 2x2 and 3x3 matrices"),
    ((1, 1), "svdvals only supports 2x2 and 3x3 matrices"),
])
def test_svdvals_shape_errors(shape, message):
    exc = raised(lambda: L.svdvals(tn.zeros(shape)))
    assert type(exc) is ValueError and str(exc) == message


@pytest.mark.parametrize("a", [
    [[NAN, 0.0], [0.0, 1.0]],
    [[1.0, 2.0], [3.0, NAN]],
    [[NAN, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]],
])
def test_singular_values_of_a_nan_matrix_are_nan(a):
    # the clamp of rounding-negative values must not turn NaN into 0.0
    assert all(math.isnan(x) for x in L.svdvals(tn.array(a)).tolist())
    if len(a) == 2:
        s = L.svd(tn.array(a))[1].tolist()
        assert math.isnan(s[0][0]) and math.isnan(s[1][1])


def closed_form_svd2(a):
    """The Gram form of svd (σ² the eigenvalues of AᵀA, right vectors
    (g01, μ − g00), left vectors A·v/σ) written out in Python floats."""
    (a00, a01), (a10, a11) = a
    g01, g00, g11 = a00 * a01 + a11 * a10, a10 * a10 + a00 * a00, a11 * a11 + a01 * a01
    t = g00 + g11
    root = math.sqrt((g11 * g00 - g01 * g01) * -4.0 + t * t)
    mu = [(t + root) * 0.5, (t - root) * 0.5]
    sigma = [math.sqrt(m) for m in mu]
    v, u = [], []
    for m, s in zip(mu, sigma):
        n = math.sqrt(g01 * g01 + (m - g00) * (m - g00))
        x = [g01 / n, (m - g00) / n]
        y = [(a00 * x[0] + a01 * x[1]) / s, (a10 * x[0] + a11 * x[1]) / s]
        n = math.sqrt(y[0] * y[0] + y[1] * y[1])
        v.append(x)
        u.append([y[0] / n, y[1] / n])
    return [[u[0][0], u[1][0]], [u[0][1], u[1][1]]], sigma, v


@pytest.mark.parametrize("a", [
    [[1.375, 0.375], [0.375, 1.375]],
    [[1.0, 0.5], [0.25, 0.75]],
    [[1.5, 1.0], [-0.25, 1.0]],
])
@pytest.mark.parametrize("k", [0, 3, -2, -700])
def test_well_separated_svd_keeps_the_gram_form_bits(a, k):
    u, sigma, vt = closed_form_svd2(a)
    x = tn.array([[e * 2.0 ** k for e in row] for row in a])
    got = [m.tolist() for m in L.svd(x)]
    assert got == [u, [[sigma[0] * 2.0 ** k, 0.0], [0.0, sigma[1] * 2.0 ** k]], vt]
    assert L.svdvals(x).tolist() == [sigma[0] * 2.0 ** k, sigma[1] * 2.0 ** k]


def check_svd2(a):
    """Singular values within six units in the last place of the largest
    entry, shared bit for bit with svdvals; orthonormal U and V; U·S·Vt
    within 1e-13 of that entry."""
    m = scale_of(a)
    u, s, vt = (x.tolist() for x in L.svd(tn.array(a)))
    sigma = [s[0][0], s[1][1]]
    assert L.svdvals(tn.array(a)).tolist() == sigma
    assert s[0][1] == s[1][0] == 0.0 and sigma[0] >= sigma[1] >= 0.0
    assert max(abs(x - y) for x, y in zip(sigma, exact_singular_values2(a))) <= 6 * math.ulp(m), (a, sigma)
    assert orthonormality(u) <= 1e-14 and orthonormality(transpose(vt)) <= 1e-14, a
    back = matmul(matmul(u, s), vt)
    assert max(abs(back[i][j] - a[i][j]) for i in range(2) for j in range(2)) <= 1e-13 * m, a


def test_svd_of_a_matrix_with_singular_values_1e9_apart():
    a = [[1.0, 1e-9], [0.0, 1.0]]
    check_svd2(a)
    # Oriented as the Gram form's (g01, μ − g00) would be: g01 = 1e-9 > 0.
    h = math.sqrt(0.5)
    close(L.svd(tn.array(a))[2].tolist(), [[h, h], [h, -h]], 1e-9)


def rotation(t):
    return [[math.cos(t), -math.sin(t)], [math.sin(t), math.cos(t)]]


@pytest.mark.parametrize("gap", [1e-2, 1e-6, 1e-10, 1e-14, 0.0])
@pytest.mark.parametrize("kind", ["nearly orthogonal", "nearly singular"])
def test_svd_of_nearly_orthogonal_and_nearly_singular_2x2(kind, gap):
    rng = random.Random(f"{kind} {gap}")
    for _ in range(40):
        s1 = rng.uniform(0.1, 2.0)
        s2 = s1 * (1.0 - gap if kind == "nearly orthogonal" else gap) * rng.choice([-1.0, 1.0])
        check_svd2(matmul(matmul(rotation(rng.uniform(0, 7)), [[s1, 0.0], [0.0, s2]]), rotation(rng.uniform(0, 7))))


def test_svd_of_random_2x2():
    rng = random.Random(5)
    for _ in range(300):
        check_svd2([[rng.uniform(-1, 1), rng.uniform(-1, 1)], [rng.uniform(-1, 1), rng.uniform(-1, 1)]])


TINY = 5e-324
EXTREME_SYMMETRIC = [
    [[1.0, TINY], [TINY, 1.0]],
    [[1e200, 1e-120], [1e-120, 1e200]],
    [[1.0, 3 * TINY], [3 * TINY, 1.0 + 2.0 ** -52]],
    [[1.0, 2.0 ** -1060], [2.0 ** -1060, 1.0 - 2.0 ** -1070]],
    [[1e300, 1e-300], [1e-300, 1e300]],
    [[-1e-300, 1e300], [1e300, 1e-300]],
    [[1.0, TINY, 0.0], [TINY, 1.0, 0.0], [0.0, 0.0, 0.5]],
    [[1e200, 1e-120, 0.0], [1e-120, 1e200, 1e-130], [0.0, 1e-130, 1e200]],
    [[1.0, 7 * TINY, 0.0], [7 * TINY, 1.0, 0.0], [0.0, 0.0, 1.0]],
]


@pytest.mark.parametrize("a", EXTREME_SYMMETRIC)
def test_symmetric_eigenpairs_at_extreme_ratios_of_the_entries(a):
    # Unit, orthogonal vectors with exact residuals within 1e-13 of the
    # largest entry, however far below it the off-diagonal entries lie.
    m = scale_of(a)
    for func in ("eig", "eigh"):
        w, v = (x.tolist() for x in getattr(L, func)(tn.array(a)))
        assert orthonormality(v) <= 1e-15, (a, v)
        assert exact_residual(a, w, v) <= 1e-13 * m, (a, w, v)


@pytest.mark.parametrize("a", [
    [[1.0, TINY], [TINY, 1.0]],
    [[1.0, 0.0], [2 * TINY, 1.0]],
    [[1e200, 1e-120], [1e-120, 1e200]],
    [[1e300, -1e-300], [1e-290, 1e300]],
    [[1.0, 2.0 ** -1070], [-(2.0 ** -1060), -1.0]],
    [[TINY, 1.0], [1.0, TINY]],
    [[1e-300, 1e300], [1e-300, 1e300]],
])
def test_svd_at_extreme_ratios_of_the_entries(a):
    m = scale_of(a)
    u, s, vt = (x.tolist() for x in L.svd(tn.array(a)))
    assert orthonormality(u) <= 1e-15 and orthonormality(transpose(vt)) <= 1e-15, (u, vt)
    assert exact_product_error((u, s, vt), a) <= 1e-13 * m, (a, u, s, vt)


def test_eigenpairs_and_svd_of_random_entries_across_the_range():
    # Entries with random exponents from the subnormals up: the bounds hold
    # for every finite input whose largest entry is normal.
    rng = random.Random(11)
    for _ in range(300):
        x = [rng.choice([-1, 1]) * rng.uniform(1, 2) * 2.0 ** rng.randint(-1074, 1000) for _ in range(3)]
        x[rng.randrange(3)] = rng.choice([-1, 1]) * rng.uniform(1, 2) * 2.0 ** rng.randint(-30, 30)
        if rng.random() < 0.5:  # nearly equal diagonal entries beside a tiny b
            x[2] = x[0] + rng.choice([0.0, x[1], x[0] * 2.0 ** -52])
        a = [[x[0], x[1]], [x[1], x[2]]]
        m = scale_of(a)
        w, v = (y.tolist() for y in L.eigh(tn.array(a)))
        assert orthonormality(v) <= 1e-14 and exact_residual(a, w, v) <= 1e-14 * m, a
        b = [[x[0], x[1]], [rng.choice([-1, 1]) * 2.0 ** rng.randint(-1074, 0) * m, x[2]]]
        parts = [y.tolist() for y in L.svd(tn.array(b))]
        assert orthonormality(parts[0]) <= 1e-15 and orthonormality(transpose(parts[2])) <= 1e-15, b
        assert exact_product_error(parts, b) <= 1e-13 * scale_of(b), b


def test_svdvals_3x3_keeps_the_gram_form():
    # σ² are the eigenvalues of AᵀA to a few units of ‖A‖², so a small σ is
    # known to about 1e-8 of ‖A‖ and a large one to a few units.
    rng = random.Random(3)
    for _ in range(20):
        q1, q2 = rational_orthogonal(rng, 3), rational_orthogonal(rng, 3)
        want = [1.0, 0.5, 1e-12]
        exact = [[sum(q1[i][k] * Fraction(want[k]) * q2[j][k] for k in range(3)) for j in range(3)] for i in range(3)]
        a = [[float(x) for x in row] for row in exact]
        got = L.svdvals(tn.array(a)).tolist()
        assert got == sorted(got, reverse=True)
        assert max(abs(x - y) for x, y in zip(got[:2], want[:2])) <= 1e-14
        assert abs(got[2] - want[2]) <= 2e-8


# ---- qr, cholesky -------------------------------------------------------------

QR_CASES = [
    [[1.0, 2.0], [3.0, 4.0]],
    [[1.0, 0.0], [0.0, 1.0]],
    [[1.0, 2.0], [2.0, 4.0]],
    [[0.0, 1.0], [0.0, 2.0]],
    [[2.0, 1.0, 0.0], [1.0, 3.0, -1.0], [0.5, 0.0, 4.0]],
    [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0], [7.0, 8.0, 9.0]],
    [[1.0, 2.0, 0.0], [2.0, 4.0, 0.0], [3.0, 6.0, 0.0]],
    [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]],
    [[1e200, 2e200], [3e200, 4e200]],
]


@pytest.mark.parametrize("a", QR_CASES)
def test_qr_defining_identities(a):
    n = len(a)
    q, r = (x.tolist() for x in L.qr(tn.array(a)))
    assert all(math.isfinite(x) for row in q + r for x in row)
    close(matmul(transpose(q), q), identity(n))
    for i in range(n):
        assert r[i][i] >= 0.0
        for j in range(i):
            assert r[i][j] == 0.0
    sc = scale_of(a)
    close([[x / sc for x in row] for row in matmul(q, r)], [[x / sc for x in row] for row in a], 1e-9)


def test_qr_examples():
    q, r = (x.tolist() for x in L.qr(tn.array([[1.0, 2.0], [3.0, 4.0]])))
    close(q, [[0.3162277660168, 0.9486832980505], [0.9486832980505, -0.3162277660168]], 1e-12)
    close(r, [[3.1622776601684, 4.4271887242357], [0.0, 0.6324555320337]], 1e-12)
    q, r = (x.tolist() for x in L.qr(tn.array(identity(3))))
    assert q == identity(3) and r == identity(3)


@pytest.mark.parametrize("shape,message", [
    ((3,), "qr requires a 2D array"),
    ((2, 3), "qr only supports 2x2 and 3x3 matrices"),
    ((4, 4), "qr only supports 2x2 and 3x3 matrices"),
])
def test_qr_shape_errors(shape, message):
    exc = raised(lambda: L.qr(tn.zeros(shape)))
    assert type(exc) is ValueError and str(exc) == message


@pytest.mark.parametrize("a,want", [
    ([[4.0, 2.0], [2.0, 3.0]], [[2.0, 0.0], [1.0, math.sqrt(2.0)]]),
    ([[4.0, 99.0], [2.0, 3.0]], [[2.0, 0.0], [1.0, math.sqrt(2.0)]]),
    ([[4.0, 12.0, -16.0], [12.0, 37.0, -43.0], [-16.0, -43.0, 98.0]], [[2.0, 0.0, 0.0], [6.0, 1.0, 0.0],
                                                                       [-8.0, 5.0, 3.0]]),
])
def test_cholesky(a, want):
    got = L.cholesky(tn.array(a)).tolist()
    assert got == want
    lower = [[a[i][j] if j <= i else a[j][i] for j in range(len(a))] for i in range(len(a))]
    close(matmul(got, transpose(got)), lower)


def test_cholesky_never_fails_on_values():
    got = L.cholesky(tn.array([[-1.0, 0.0], [0.0, 1.0]])).tolist()
    assert math.isnan(got[0][0]) and got[0][1] == 0.0 and math.isnan(got[1][0]) and math.isnan(got[1][1])
    got = L.cholesky(tn.array([[0.0, 0.0], [1.0, 1.0]])).tolist()
    assert got[0] == [0.0, 0.0] and got[1][0] == math.inf


@pytest.mark.parametrize("shape,message", [
    ((2, 3), "cholesky requires a square matrix"),
    ((3,), "cholesky requires a square matrix"),
    ((4, 4), "cholesky only supports 2x2 and 3x3 matrices"),
])
def test_cholesky_shape_errors(shape, message):
    exc = raised(lambda: L.cholesky(tn.zeros(shape)))
    assert type(exc) is ValueError and str(exc) == message


@pytest.mark.parametrize("func", ["svd", "svdvals", "qr", "cholesky"])
def test_decompositions_read_the_real_part(func):
    a = [[4.0, 2.0], [2.0, 3.0]]
    f = getattr(L, func)
    got = f(tn.array([[4.0 + 1j, 2.0], [2.0, 3.0 - 7j]]))
    want = f(tn.array(a))
    if isinstance(want, tuple):
        assert [x.tolist() for x in got] == [x.tolist() for x in want]
        assert all(x.dtype == "float64" for x in got)
    else:
        assert got.tolist() == want.tolist() and got.dtype == "float64"


# ---- trace and diagonal -------------------------------------------------------

def test_linalg_trace_and_diagonal():
    assert L.trace(tn.array([[1.0, 2.0], [3.0, 4.0]])) == 5.0
    t = L.trace(tn.zeros((0, 0)))
    assert t == 0.0 and math.copysign(1, t) == 1.0
    assert L.trace(tn.array([[1 + 1j, 0.0], [0.0, 2.0]])) == 3.0
    assert L.diagonal(tn.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])).tolist() == [1.0, 5.0]
    assert L.diagonal(tn.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]).T).tolist() == [1.0, 5.0]
    assert L.diagonal(tn.zeros((3, 0))).shape == (0,)
    for shape in [(2, 3), (3,), (2, 2, 2)]:
        exc = raised(lambda: L.trace(tn.zeros(shape)))
        assert type(exc) is ValueError and str(exc) == "trace requires a square matrix"
    for shape in [(3,), (2, 2, 2), ()]:
        exc = raised(lambda: L.diagonal(tn.zeros(shape)))
        assert type(exc) is ValueError and str(exc) == "diagonal requires a 2D array"


X = [[0.0, 1.0, 2.0], [3.0, 4.0, 5.0], [6.0, 7.0, 8.0]]


@pytest.mark.parametrize("args,want", [
    ((), [0.0, 4.0, 8.0]),
    ((1,), [1.0, 5.0]),
    ((-1,), [3.0, 7.0]),
    ((3,), []),
    ((-5,), []),
    ((2 ** 63 - 1,), []),
    ((-2 ** 63,), []),
    ((0, 1, 0), [0.0, 4.0, 8.0]),
    ((1, 1, 0), [3.0, 7.0]),
])
def test_ndarray_diagonal_and_trace(args, want):
    for x in (tn.array(X), tn.array(transpose(X)).T):
        assert x.diagonal(*args).tolist() == want
        t = x.trace(*args)
        assert type(t) is float and t == sum(want)
    assert math.copysign(1, tn.array(X).trace(3)) == -1.0


@pytest.mark.parametrize("offset,want", [(1, [1.0, 7.0]), (-1, [5.0]), (3, [3.0, 9.0]), (4, [4.0]), (5, []),
                                         (-2, [])])
def test_ndarray_diagonal_of_a_wide_array(offset, want):
    x = tn.array([[0.0, 1.0, 2.0, 3.0, 4.0], [5.0, 6.0, 7.0, 8.0, 9.0]])
    assert x.diagonal(offset).tolist() == want
    assert x.T.diagonal(-offset).tolist() == want


def test_ndarray_diagonal_of_three_axes():
    values = [[[100 * i + 10 * j + k for k in range(4)] for j in range(3)] for i in range(2)]
    a = tn.array(values)
    assert a.diagonal().tolist() == [0.0, 110.0]
    assert a.diagonal(0, 1, 2).tolist() == [0.0, 11.0, 22.0]
    assert a.diagonal(axis1=2, axis2=0).tolist() == [0.0, 101.0]
    assert a.diagonal(1, 0, 2).tolist() == [1.0, 102.0]
    assert a.trace(0, 1, 2) == 33.0
    # Nothing to read at index 0 of an empty other axis.
    assert tn.zeros((3, 3, 0)).diagonal().shape == (0,)
    assert tn.zeros((3, 3, 0)).trace() == 0.0


@pytest.mark.parametrize("kwargs,message", [
    ({"axis1": 2}, "axis1 out of bounds"),
    ({"axis2": 2}, "axis2 out of bounds"),
    ({"axis1": 5, "axis2": 7}, "axis1 out of bounds"),
    ({"axis1": 1, "axis2": 1}, "axis1 and axis2 cannot be the same"),
])
def test_ndarray_diagonal_axis_errors(kwargs, message):
    for method in ("diagonal", "trace"):
        exc = raised(lambda: getattr(tn.array(X), method)(**kwargs))
        assert type(exc) is ValueError and str(exc) == message


def test_ndarray_diagonal_argument_errors():
    for method in ("diagonal", "trace"):
        exc = raised(lambda: getattr(tn.array([1.0, 2.0]), method)())
        assert type(exc) is ValueError and str(exc) == "diagonal requires at least 2-D array"
        exc = raised(lambda: getattr(tn.array(X), method)(axis1=-1))
        assert type(exc) is OverflowError and notes(exc) == ["while processing 'axis1'"]
        exc = raised(lambda: getattr(tn.array(X), method)(offset=0.5))
        assert type(exc) is TypeError and notes(exc) == ["while processing 'offset'"]
    got = tn.array([[1 + 2j, 0.0], [0.0, 3.0]]).diagonal()
    assert got.dtype == "float64" and got.tolist() == [1.0, 3.0]
