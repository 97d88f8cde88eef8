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


def random_invertible(rng, n):
    """A random n x n matrix of small rationals and its exact inverse."""
    while True:
        v = [[Fraction(rng.randint(-9, 9), rng.randint(1, 9)) for _ in range(n)] for _ in range(n)]
        try:
            return v, exact_inverse(v)
        except StopIteration:  # singular
            continue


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
            v, vi = random_invertible(rng, n)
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


def exact_residuals(a, w, v):
    """‖A·v_k − w_k·v_k‖ for each column v_k of v, from exact products (no
    rounding below the subnormal grid)."""
    n = len(a)
    out = []
    for k in range(n):
        col = [Fraction(v[i][k]) for i in range(n)]
        r = [sum(Fraction(a[i][j]) * col[j] for j in range(n)) - Fraction(w[k]) * col[i] for i in range(n)]
        square = sum(x * x for x in r)
        # The square root through logarithms, which take integers of any size.
        out.append(math.exp((math.log(square.numerator) - math.log(square.denominator)) / 2) if square else 0.0)
    return out


def exact_residual(a, w, v):
    """max_k ‖A·v_k − w_k·v_k‖ over the columns v_k of v, exactly."""
    return max(exact_residuals(a, w, v))


def exact_product_error(parts, a):
    """max |(U·S·Vt − A)_ij| for parts = (U, S, Vt), exactly."""
    u, s, vt = ([[Fraction(x) for x in row] for row in m] for m in parts)
    n = len(a)
    back = [[sum(u[i][k] * s[k][l] * vt[l][j] for k in range(n) for l in range(n)) for j in range(n)]
            for i in range(n)]
    return float(max(abs(back[i][j] - Fraction(a[i][j])) for i in range(n) for j in range(n)))


# ---- orientation against the closed form's candidate ------------------------


def prescaled(a):
    """a·2^-e as exact Fractions, with its largest entry in [1, 2): the
    frame whose absolute tolerances the closed form's branches use."""
    big = max(abs(x) for row in a for x in row)
    e = math.frexp(big)[1] - 1 if big else 0
    return [[Fraction(x) * Fraction(2) ** -e for x in row] for row in a], e


def _cross(x, y):
    return [x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]]


def candidate_side(a, lam, col):
    """The inner product of an eigenvector with the closed form's candidate
    at the eigenvalue lam, exactly, over the scale below which it is lost
    in rounding: (b, λ − a), else (λ − d, c), for order 2; the first of the
    rows' cross products of A − λI longer than 1e-12, else the last, for
    order 3 (all in the prescaled frame)."""
    s, e = prescaled(a)
    lam = Fraction(lam) * Fraction(2) ** -e
    col = [Fraction(x) for x in col]
    tol = Fraction(1e-12) ** 2
    if len(a) == 2:
        (p, b), (c, d) = s
        cand = [b, lam - p] if b * b > tol or (lam - p) ** 2 > tol else [lam - d, c]
        scale = sum(x * x for x in cand)
    else:
        rows = [[s[i][j] - (lam if i == j else 0) for j in range(3)] for i in range(3)]
        for i, j in [(0, 1), (0, 2), (1, 2)]:
            cand = _cross(rows[i], rows[j])
            if sum(x * x for x in cand) > tol:
                break
        scale = sum(x * x for x in rows[i]) * sum(x * x for x in rows[j])
    dot = sum(x * y for x, y in zip(cand, col))
    return dot, scale


# ---- matrices with known eigenvalues, exact in floats ------------------------


def unimodular(rng):
    """A random 3x3 integer matrix of determinant ±1 (its inverse is
    integral too), from a few integer row operations."""
    s = [[int(i == j) for j in range(3)] for i in range(3)]
    for _ in range(4):
        i, j = rng.sample(range(3), 2)
        k = rng.choice([-2, -1, 1, 2])
        s[i] = [x + k * y for x, y in zip(s[i], s[j])]
    return s


def conjugated(s, b):
    """S·B·S⁻¹ in integers, for a unimodular S and an integer B: its
    eigenvalues are exactly B's."""
    si = [[int(x) for x in row] for row in exact_inverse([[Fraction(x) for x in row] for row in s])]
    return [[sum(s[i][k] * b[k][l] * si[l][j] for k in range(3) for l in range(3)) for j in range(3)] for i in range(3)]


def characteristic_coefficients(m):
    """t, c1 and det of x³ − t·x² + c1·x − det, the characteristic cubic of a
    3x3 matrix of Fractions, exactly."""
    t = m[0][0] + m[1][1] + m[2][2]
    c1 = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) + (m[0][0] * m[2][2] - m[0][2] * m[2][0]) + \
        (m[1][1] * m[2][2] - m[1][2] * m[2][1])
    det = (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
           + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]))
    return t, c1, det


def cubic_discriminant(a):
    """4P³ + Q² (P = 3p, Q = 27q of the depressed characteristic cubic) of a
    3x3 float matrix, exactly: positive when it has a complex pair."""
    t, c1, det = characteristic_coefficients([[Fraction(x) for x in row] for row in a])
    p3 = 3 * c1 - t * t
    q27 = -2 * t ** 3 + 9 * t * c1 - 27 * det
    return 4 * p3 ** 3 + q27 ** 2


def exact_eigenvalues3(a):
    """The eigenvalues of a 3x3 float matrix, descending, each the nearest
    double or within 1e-50 of the largest entry; None when two of them are
    complex.

    From the exact characteristic cubic x³ − t·x² + c·x − d of the matrix
    brought to a largest entry in [1, 2). Three distinct real roots lie
    within 2r of t/3, with r = sqrt((t²/3 − c)/3), one beyond each of
    t/3 ± r (where the cubic turns) and one between: Newton's method from
    t/3 + 2r, t/3 − 2r and t/3 runs on a stretch where the cubic keeps its
    curvature, so it approaches each root from one side and never jumps to
    another, however close two of them are. A repeated root comes out
    exactly."""
    s, e = prescaled(a)
    t, c, d = characteristic_coefficients(s)
    # The depressed cubic y³ + p·y + q in y = x − t/3, and its 4P³ + Q² of
    # cubic_discriminant, 27 times the negated product of the squared
    # differences of the roots.
    p = c - t * t / 3
    q = -2 * t ** 3 / 27 + t * c / 3 - d
    disc = 108 * p ** 3 + 729 * q ** 2
    if disc > 0:
        return None
    if p == 0:  # with a zero discriminant, q = 0 too: a triple root
        xs = [t / 3] * 3
    elif disc == 0:  # y³ + p·y + q = (y − m)²·(y + 2m)
        m = -3 * q / (2 * p)
        xs = [t / 3 + m, t / 3 + m, t / 3 - 2 * m]
    else:
        # The roots lie within 12 of each other, so the closest two are at
        # least sqrt(|disc|)/750 apart and the cubic's slope at each root at
        # least |disc|/6e5: digits beyond those the discriminant lacks keep
        # the rounding of its values far below 1e-55 in the roots. Horner's
        # form rounds in proportion to c·x and d near a small root, which
        # then keeps its relative accuracy.
        lost = max(0, (disc.denominator.bit_length() - abs(disc.numerator).bit_length()) * 0.302)
        with localcontext() as ctx:
            ctx.prec = 75 + int(lost)
            td, cd, dd, pd = (Decimal(v.numerator) / Decimal(v.denominator) for v in (t, c, d, p))
            mid, r = td / 3, (-pd / 3).sqrt()
            xs = []
            for x in (mid + 2 * r, mid, mid - 2 * r):
                for _ in range(4000):
                    step = (((x - td) * x + cd) * x - dd) / ((3 * x - 2 * td) * x + cd)
                    x -= step
                    if abs(step) <= Decimal("1e-56") * abs(x):  # at 0, once x is 0
                        break
                else:
                    raise ArithmeticError(f"no convergence for {a}")
                xs.append(Fraction(x))
    return sorted((float(x * Fraction(2) ** e) for x in xs), reverse=True)


# ---- the closed forms in IEEE arithmetic, non-finite values included ---------


def _div(x, y):
    if y != 0 or math.isnan(y):
        return x / y if not math.isnan(y) else math.nan
    if x == 0 or math.isnan(x):
        return math.nan
    return math.copysign(math.inf, x) * math.copysign(1.0, y)


def _ieee_sqrt(x):
    return math.nan if math.isnan(x) or x < 0 else math.sqrt(x)


def _cos(x):
    return math.nan if math.isinf(x) else math.cos(x)


def closed_form_cubic(a):
    """(rejected, w) of the order-3 closed form: the characteristic cubic,
    its absolute 1e-10 test and its trigonometric roots, in the stated order
    of evaluation."""
    t = (a[0][0] + a[1][1]) + a[2][2]
    m01 = a[1][1] * a[0][0] - a[0][1] * a[1][0]
    m02 = a[2][2] * a[0][0] - a[2][0] * a[0][2]
    m12 = a[2][2] * a[1][1] - a[1][2] * a[2][1]
    c1 = (m01 + m02) + m12
    g = a[1][0] * a[2][2] - a[1][2] * a[2][0]
    h = a[1][0] * a[2][1] - a[2][0] * a[1][1]
    det = a[0][2] * h + (a[0][0] * m12 - a[0][1] * g)
    p = _div(t * t, -3.0) + c1
    q = (_div(t * (2.0 * (t * t)), -27.0) - _div(t * c1, -3.0)) - det
    if _div((p * p) * p, 27.0) + (q * q) * 0.25 > 1e-10:
        return True, None
    m = _ieee_sqrt(_div(p, -3.0))
    r = _div(-q, ((m * m) * m) * 2.0)
    if r < -1.0:
        r = -1.0
    if r > 1.0:
        r = 1.0
    phi = math.acos(r) / 3.0
    u = _div(t, -3.0)
    return False, [_cos(phi) * (2.0 * m) - u, _cos(phi - 2.0943951023931953) * (2.0 * m) - u,
                   _cos(phi + (-4.1887902047863905)) * (2.0 * m) - u]


def closed_form_vectors3(a, w):
    """The order-3 closed form's eigenvectors: the first cross product of
    the rows of A − λI longer than 1e-12, else the last, over its length."""
    cols = []
    for lam in w:
        rows = [[a[i][j] - (lam if i == j else 0.0) for j in range(3)] for i in range(3)]
        for i, j in [(0, 1), (0, 2), (1, 2)]:
            x = _cross(rows[i], rows[j])
            n = _ieee_sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2])
            if n > 1e-12:
                break
        cols.append([_div(c, n) for c in x])
    return [[cols[k][i] for k in range(3)] for i in range(3)]
