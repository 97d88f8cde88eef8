"""Helpers shared by the linalg tests: plain list-of-lists matrices, and exact
references for eigenvalues and singular values."""

import math
from decimal import Decimal, localcontext
from fractions import Fraction


def matmul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(len(b))) for j in range(len(b[0]))] for i in range(len(a))]


def transpose(a):
    return [list(c) for c in zip(*a)]


def identity(n):
    return [[1.0 if i == j else 0.0 for j in range(n)] for i in range(n)]


# ---- exact references for eigenvalues and singular values --------------------


def exact_inverse(a):
    """The inverse of a matrix of Fractions, by Gauss-Jordan in Fractions."""
    n = len(a)
    m = [list(row) + [Fraction(int(i == j)) for j in range(n)] for i, row in enumerate(a)]
    for c in range(n):
        p = next(r for r in range(c, n) if m[r][c] != 0)
        m[c], m[p] = m[p], m[c]
        pivot = m[c][c]
        m[c] = [v / pivot for v in m[c]]
        for r in range(n):
            if r != c and m[r][c] != 0:
                f = m[r][c]
                m[r] = [x - f * y for x, y in zip(m[r], m[c])]
    return [row[n:] for row in m]


def _inf_norm(m):
    return max(sum(abs(x) for x in row) for row in m)


def rational_orthogonal(rng, n):
    """An exactly orthogonal rational matrix: the Cayley transform
    (I - S)(I + S)^-1 of a random rational skew-symmetric S."""
    s = [[Fraction(0)] * n for _ in range(n)]
    for i in range(n):
        for j in range(i + 1, n):
            s[i][j] = Fraction(rng.randint(-999, 999), rng.randint(1, 999))
            s[j][i] = -s[i][j]
    plus = [[Fraction(int(i == j)) + s[i][j] for j in range(n)] for i in range(n)]
    minus = [[Fraction(int(i == j)) - s[i][j] for j in range(n)] for i in range(n)]
    inv = exact_inverse(plus)
    return [[sum(minus[i][k] * inv[k][j] for k in range(n)) for j in range(n)] for i in range(n)]


def with_eigenvalues(rng, lams, symmetric=True):
    """A float matrix V·diag(lams)·V^-1 rounded once from exact rationals (V
    orthogonal when `symmetric`, else a random rational matrix), with the
    bound on how far its eigenvalues can lie from `lams`: the Frobenius norm
    of the rounding (Weyl) for a symmetric matrix, cond_inf(V)·‖rounding‖_inf
    (Bauer-Fike) otherwise. Returns (matrix, bound, cond_inf(V))."""
    n = len(lams)
    while True:
        if symmetric:
            v = rational_orthogonal(rng, n)
            vi = [list(col) for col in zip(*v)]
        else:
            v = [[Fraction(rng.randint(-9, 9), rng.randint(1, 9)) for _ in range(n)] for _ in range(n)]
            try:
                vi = exact_inverse(v)
            except StopIteration:
                continue
        break
    exact = [[sum(v[i][k] * Fraction(lams[k]) * vi[k][j] for k in range(n)) for j in range(n)] for i in range(n)]
    a = [[float(x) for x in row] for row in exact]
    err = [[Fraction(a[i][j]) - exact[i][j] for j in range(n)] for i in range(n)]
    if symmetric:
        return a, math.sqrt(float(sum(x * x for row in err for x in row))), 1.0
    cond = float(_inf_norm(v) * _inf_norm(vi))
    return a, cond * float(_inf_norm(err)), cond


def _sqrt(x):
    with localcontext() as ctx:
        ctx.prec = 60
        return (Decimal(x.numerator) / Decimal(x.denominator)).sqrt()


def exact_eigenvalues2(a):
    """The eigenvalues of a 2x2 float matrix, descending and correctly
    rounded; None when they are complex."""
    (p, q), (r, s) = [[Fraction(x) for x in row] for row in a]
    disc = (p - s) ** 2 + 4 * q * r
    if disc < 0:
        return None
    with localcontext() as ctx:
        ctx.prec = 60
        mid = Decimal((p + s).numerator) / Decimal((p + s).denominator)
        root = _sqrt(disc)
        return [float((mid + root) / 2), float((mid - root) / 2)]


def exact_singular_values2(a):
    """The singular values of a 2x2 float matrix, descending, correctly
    rounded."""
    (p, q), (r, s) = [[Fraction(x) for x in row] for row in a]
    t = p * p + q * q + r * r + s * s
    det = p * s - q * r
    with localcontext() as ctx:
        ctx.prec = 60
        root = _sqrt(t * t - 4 * det * det)
        half = Decimal(t.numerator) / Decimal(t.denominator)
        return [float(((half + root) / 2).sqrt()), float(((half - root) / 2).sqrt())]


def residual(a, w, v):
    """max_k ‖A·v_k − w_k·v_k‖ over the columns v_k of v."""
    n = len(a)
    worst = 0.0
    for k in range(n):
        col = [v[i][k] for i in range(n)]
        r = [math.fsum([a[i][j] * col[j] for j in range(n)] + [-w[k] * col[i]]) for i in range(n)]
        worst = max(worst, math.sqrt(math.fsum(x * x for x in r)))
    return worst


def orthonormality(v):
    """max |(VᵀV − I)_kl| for the columns of v."""
    n = len(v)
    return max(abs(math.fsum(v[i][k] * v[i][l] for i in range(n)) - (k == l)) for k in range(n) for l in range(n))
