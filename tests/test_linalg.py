"""linalg products (dot, vdot, inner, matmul) and norm."""

import math
import random
from fractions import Fraction

import pytest

import tessary_native as tn
from helpers import close, notes, raised, run_in_threads, run_python, same, while_exclusively_borrowed

L = tn.linalg
INF = math.inf
NAN = math.nan


def rand_matrix(rng, rows, cols):
    return [[rng.randint(-9, 9) / 4 for _ in range(cols)] for _ in range(rows)]


def exact_matmul(a, b):
    return [[sum(Fraction(a[i][k]) * Fraction(b[k][j]) for k in range(len(b))) for j in range(len(b[0]))]
            for i in range(len(a))]


def layouts(nested):
    """The same values row-major and (for 2-D) column-major in memory."""
    yield tn.array(nested)
    if isinstance(nested, list) and nested and isinstance(nested[0], list) and nested[0]:
        transposed = [list(col) for col in zip(*nested)]
        yield tn.array(transposed).T


# ---- dot, vdot, inner -------------------------------------------------------

@pytest.mark.parametrize("m,k,n", [(2, 3, 4), (1, 1, 1), (5, 7, 3), (40, 33, 17)])
def test_dot_matrix_product_against_exact_values(m, k, n):
    rng = random.Random(m * 100 + k * 10 + n)
    a, b = rand_matrix(rng, m, k), rand_matrix(rng, k, n)
    want = exact_matmul(a, b)
    for x in layouts(a):
        for y in layouts(b):
            got = L.dot(x, y)
            assert got.shape == (m, n)
            close(got.tolist(), want)


def test_dot_vector_cases_against_exact_values():
    rng = random.Random(7)
    a = rand_matrix(rng, 4, 3)
    v3 = [rng.randint(-9, 9) / 8 for _ in range(3)]
    v4 = [rng.randint(-9, 9) / 8 for _ in range(4)]
    for x in layouts(a):
        got = L.dot(x, tn.array(v3))
        assert got.shape == (4,)
        close(got.tolist(), [row[0] for row in exact_matmul(a, [[v] for v in v3])])
        got = L.dot(tn.array(v4), x)
        assert got.shape == (3,)
        close(got.tolist(), exact_matmul([v4], a)[0])
    got = L.dot(tn.array(v3), tn.array(v3))
    assert got.shape == ()
    close(got.item(), sum(Fraction(v) ** 2 for v in v3))


def test_dot_long_vector_sum():
    values = [(-1) ** i * (i % 17) / 3 for i in range(1001)]
    got = L.dot(tn.array(values), tn.array(values[::-1])).item()
    close(got, sum(Fraction(x) * Fraction(y) for x, y in zip(values, values[::-1])))


@pytest.mark.parametrize("a,b,want_shape,want", [
    ([], [], (), 0.0),
    ([[], []], [[0.0] * 3] * 0, (2, 3), [[0.0] * 3] * 2),
    ([[], []], [], (2,), [0.0, 0.0]),
])
def test_dot_empty_operands(a, b, want_shape, want):
    if want_shape == (2, 3):
        b_arr = tn.zeros((0, 3))
    else:
        b_arr = tn.array(b)
    got = L.dot(tn.zeros((2, 0)) if a == [[], []] else tn.array(a), b_arr)
    assert got.shape == want_shape
    assert got.tolist() == want
    if want_shape == ():
        assert same(got.item(), 0.0)


@pytest.mark.parametrize("sa,sb,kind", [
    ((2, 3), (2,), "Incompatible"),
    ((3,), (2, 3), "Incompatible"),
    ((2, 3), (4, 5), "Incompatible"),
    ((), (3,), "Unsupported"),
    ((3,), (), "Unsupported"),
    ((2, 2, 2), (2,), "Unsupported"),
    ((2,), (2, 2, 2), "Unsupported"),
])
def test_dot_shape_errors(sa, sb, kind):
    exc = raised(lambda: L.dot(tn.zeros(sa), tn.zeros(sb)))
    assert type(exc) is ValueError
    assert str(exc) == f"{kind} shapes for dot product: {list(sa)} and {list(sb)}"


def test_vdot_sums_in_row_major_order_from_negative_zero():
    a = [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]
    b = [0.5, -1.0, 2.0, 0.25, 3.0, -2.0]
    for x in layouts(a):
        got = L.vdot(x, tn.array(b))
        assert type(got) is float
        assert got == 0.5 - 2.0 + 6.0 + 1.0 + 15.0 - 12.0
    # Strict left-to-right order: 1e16 + 1 + -1e16 loses the 1.
    assert L.vdot(tn.array([1e16, 1.0, -1e16]), tn.array([1.0, 1.0, 1.0])) == 0.0
    assert same(L.vdot(tn.array([]), tn.array([])), -0.0)
    assert same(L.vdot(tn.array(-0.0), tn.array(1.0)), -0.0)
    exc = raised(lambda: L.vdot(tn.zeros((2, 3)), tn.zeros(5)))
    assert type(exc) is ValueError and str(exc) == "vdot requires same number of elements: 6 vs 5"


def test_inner_vectors_and_matrices():
    assert L.inner(tn.array([1e16, 1.0, -1e16]), tn.array([1.0, 1.0, 1.0])).item() == 0.0
    got = L.inner(tn.array([]), tn.array([]))
    assert got.shape == () and same(got.item(), -0.0)
    rng = random.Random(3)
    a, b = rand_matrix(rng, 2, 3), rand_matrix(rng, 4, 3)
    want = exact_matmul(a, [list(col) for col in zip(*b)])
    for x in layouts(a):
        for y in layouts(b):
            got = L.inner(x, y)
            assert got.shape == (2, 4)
            close(got.tolist(), want)


@pytest.mark.parametrize("sa,sb,kind", [
    ((2, 3), (3, 4), "Incompatible"),
    ((3,), (4,), "Incompatible"),
    ((3,), (2, 3), "Unsupported"),
    ((), (), "Unsupported"),
    ((2, 2, 2), (2, 2, 2), "Unsupported"),
])
def test_inner_shape_errors(sa, sb, kind):
    exc = raised(lambda: L.inner(tn.zeros(sa), tn.zeros(sb)))
    assert type(exc) is ValueError
    assert str(exc) == f"{kind} shapes for inner product: {list(sa)} and {list(sb)}"


@pytest.mark.parametrize("func", ["dot", "inner"])
def test_products_ignore_imaginary_parts_and_return_ndarray(func):
    a = tn.array([[1 + 5j, 2.0], [3.0, 4 - 1j]])
    got = getattr(L, func)(a, tn.array([[1.0, 0.0], [0.0, 1.0]]))
    assert type(got) is tn.ndarray
    assert got.dtype == "float64"
    assert got.tolist() == [[1.0, 2.0], [3.0, 4.0]]
    assert L.vdot(tn.array([1 + 2j]), tn.array([3 + 4j])) == 3.0


@pytest.mark.parametrize("func", ["dot", "inner", "matmul"])
def test_zero_times_infinity_is_nan_in_every_kernel_path(func):
    f = getattr(L, func)
    inf_m = tn.array([[INF, 0.0], [0.0, 1.0]])
    zero_m = tn.zeros((2, 2))
    got = f(inf_m, zero_m).tolist()
    assert math.isnan(got[0][0]) and math.isnan(got[0][1]) and got[1] == [0.0, 0.0]
    # Blocked kernel sizes too.
    big = [[1.0] * 64 for _ in range(64)]
    big[3][5] = INF
    got = f(tn.array(big), tn.zeros((64, 64))).tolist()
    assert all(math.isnan(v) for v in got[3]) and got[4] == [0.0] * 64
    if func != "inner":
        got = f(inf_m, tn.zeros(2)).tolist()
        assert math.isnan(got[0]) and got[1] == 0.0
        got = f(tn.zeros(2), inf_m).tolist()
        assert math.isnan(got[0]) and got[1] == 0.0


# ---- matmul -------------------------------------------------------------------

def shaped(values, shape):
    """Nested lists of `shape` holding `values` in row-major order."""
    if not shape:
        return values[0]
    step = math.prod(shape[1:])
    return [shaped(values[i * step:(i + 1) * step], shape[1:]) for i in range(shape[0])]


def operand(rng, shape):
    if math.prod(shape) == 0:
        return tn.zeros(shape)
    return tn.array(shaped([rng.randint(-9, 9) / 2 for _ in range(math.prod(shape))], shape))


def exact_reference_matmul(a, b):
    """matmul by its table, in fractions: a vector, a matrix or a stack of
    matrices on the left, a vector or a matrix on the right."""
    if isinstance(a, list) and a and isinstance(a[0], list) and a[0] and isinstance(a[0][0], list):
        return [exact_reference_matmul(m, b) for m in a]
    vec_a = not (a and isinstance(a[0], list))
    vec_b = not (b and isinstance(b[0], list))
    ma = [a] if vec_a else a
    mb = [[v] for v in b] if vec_b else b
    k = len(mb)
    cols = len(mb[0]) if mb else 0
    out = [[float(sum((Fraction(r[j]) * Fraction(mb[j][c]) for j in range(k)), Fraction(0))) for c in range(cols)]
           for r in ma]
    if vec_b:
        out = [row[0] for row in out]
    return out[0] if vec_a else out


@pytest.mark.parametrize("sa,sb,want", [
    ((2, 3, 4), (4, 5), (2, 3, 5)),
    ((2, 3, 4, 5), (5, 6), (2, 3, 4, 6)),
    ((0, 3, 4), (4, 5), (0, 3, 5)),
    ((3,), (3,), ()),
    ((3,), (3, 2), (2,)),
    ((2, 3), (3,), (2,)),
    ((2, 0), (0, 3), (2, 3)),
    ((2, 2, 0), (0, 3), (2, 2, 3)),
])
def test_matmul_shapes_and_values(sa, sb, want):
    rng = random.Random(len(sa) * 10 + len(sb))
    x, y = operand(rng, sa), operand(rng, sb)
    got = L.matmul(x, y)
    assert got.shape == want
    if sa[-1] == 0:
        assert got.tolist() == shaped([0.0] * math.prod(want), want)
    elif math.prod(want):
        close(got.tolist(), exact_reference_matmul(x.tolist(), y.tolist()))
    if len(sa) >= 3 and math.prod(sa):
        # The stack read through a column-major copy gives the same values.
        assert L.matmul(x.T.T, y).tolist() == got.tolist()


@pytest.mark.parametrize("sa,sb,kind", [
    ((2, 3, 4), (4,), "Unsupported"),
    ((4,), (2, 4, 5), "Unsupported"),
    ((2, 2, 2), (2, 2, 2), "Unsupported"),
    ((), (3,), "Unsupported"),
    ((3, 3), (), "Unsupported"),
    ((2, 3), (4, 5), "Incompatible"),
    ((2, 3, 4), (3, 5), "Incompatible"),
])
def test_matmul_shape_errors(sa, sb, kind):
    exc = raised(lambda: L.matmul(tn.zeros(sa), tn.zeros(sb)))
    assert type(exc) is ValueError
    assert str(exc) == f"{kind} shapes for matmul: {list(sa)} and {list(sb)}"


def complex_matmul_exact(a, b):
    return [[sum(complex(a[i][k]) * complex(b[k][j]) for k in range(len(b))) for j in range(len(b[0]))]
            for i in range(len(a))]


@pytest.mark.parametrize("a,b", [
    ([[1 + 2j, 3.0], [0.5j, -1 - 1j]], [[2.0, 1j], [1 - 1j, 4.0]]),
    ([[1 + 2j, 3.0], [0.5j, -1 - 1j]], [[2.0, 1.0], [-1.0, 4.0]]),
    ([[1.0, 3.0], [0.5, -1.0]], [[2.0 + 1j, 1j], [1 - 1j, 4.0]]),
])
def test_matmul_complex_plain_and_stacked(a, b):
    want = complex_matmul_exact(a, b)
    got = L.matmul(tn.array(a), tn.array(b))
    assert got.dtype == "complex128"
    assert got.tolist() == want
    stacked = L.matmul(tn.array([a, a, a]), tn.array(b))
    assert stacked.shape == (3, 2, 2) and stacked.tolist() == [want] * 3
    # Complex vector-vector and vector-matrix forms.
    got = L.matmul(tn.array(a[0]), tn.array(b))
    assert got.tolist() == complex_matmul_exact([a[0]], b)[0]


def test_matmul_implied_imaginary_part_of_an_infinite_element():
    got = L.matmul(tn.array([INF]), tn.array([1 + 1j]))
    assert got.shape == () and got.dtype == "complex128"
    value = got.item()
    assert math.isnan(value.real) and math.isnan(value.imag)


def test_matmul_result_does_not_depend_on_operand_layout():
    b = L.inner(tn.array([[2.0]]), tn.array([[1.0], [3.0], [5.0]]))
    a = tn.array([[[1.0], [2.0]], [[3.0], [4.0]]])
    want = [[[2.0 * i * c for c in (1.0, 3.0, 5.0)] for i in row] for row in [[1.0, 2.0], [3.0, 4.0]]]
    assert L.matmul(a, b).tolist() == want
    assert L.matmul(a, tn.array([[2.0, 6.0, 10.0]])).tolist() == want
    # A column-major stack cannot be merged into rows in place.
    stack = [[[1.0, 2.0], [3.0, 4.0]], [[5.0, 6.0], [7.0, 8.0]], [[9.0, 1.0], [2.0, 3.0]]]
    reversed_axes = [[[stack[i][j][k] for i in range(3)] for j in range(2)] for k in range(2)]
    f_stack = tn.array(reversed_axes).T
    assert f_stack.tolist() == stack
    m = [[1.0, -1.0, 2.0], [0.5, 3.0, 1.0]]
    assert L.matmul(f_stack, tn.array(m)).tolist() == L.matmul(tn.array(stack), tn.array(m)).tolist()


def test_matmul_large_against_exact_values():
    rng = random.Random(11)
    a, b = rand_matrix(rng, 70, 65), rand_matrix(rng, 65, 80)
    close(L.matmul(tn.array(a), tn.array(b)).tolist(), exact_matmul(a, b))


@pytest.mark.parametrize("func", ["dot", "vdot", "inner", "matmul", "norm"])
def test_argument_errors_carry_the_parameter_note(func):
    f = getattr(L, func)
    args = (tn.zeros(2),) if func == "norm" else (tn.zeros(2), tn.zeros(2))
    exc = raised(lambda: f([1.0, 2.0], *args[1:]))
    assert type(exc) is TypeError
    assert str(exc) == "'list' object is not an instance of 'ndarray'"
    name = "x" if func == "norm" else "a"
    assert notes(exc) == [f"while processing '{name}'"]
    a = tn.zeros(2)
    box = while_exclusively_borrowed(a, lambda: f(*args[:-1], a) if func != "norm" else f(a))
    exc = box["exc"]
    assert type(exc) is RuntimeError and str(exc) == "Already mutably borrowed"
    assert notes(exc) == [f"while processing '{'x' if func == 'norm' else 'b'}'"]


def test_products_from_several_threads_at_once():
    rng = random.Random(5)
    a, b = rand_matrix(rng, 60, 50), rand_matrix(rng, 50, 40)
    x, y = tn.array(a), tn.array(b)
    want = L.matmul(x, y).tolist()
    want_inner = L.inner(x, x).tolist()
    v = tn.linspace(-1.0, 1.0, 100_000)
    want_norm, want_vdot = L.norm(v).item(), L.vdot(v, v)
    def work(_thread):
        for _ in range(20):
            assert L.matmul(x, y).tolist() == want
            assert L.dot(x, y).tolist() == want
            assert L.inner(x, x).tolist() == want_inner
            assert L.norm(v).item() == want_norm and L.vdot(v, v) == want_vdot

    run_in_threads(work)


# ---- norm ---------------------------------------------------------------------

@pytest.mark.parametrize("data,ord,want", [
    ([3.0, 4.0], None, 5.0),
    ([3.0, 4.0], 1, 7.0),
    ([3.0, 4.0], INF, 4.0),
    ([3.0, -4.0], 2, 5.0),
    ([3.0, -4.0], True, 7.0),
    ([[1.0, -2.0], [3.0, 4.0]], None, math.sqrt(30.0)),
    ([[1.0, -2.0], [3.0, 4.0]], 1, 6.0),
    ([[1.0, -2.0], [3.0, 4.0]], INF, 7.0),
    (-3.0, None, 3.0),
    (-3.0, 1, 3.0),
    (-3.0, INF, 3.0),
    (-3.0, 7, 3.0),
    (-3.0, NAN, 3.0),
    ([], 1, -0.0),
    ([], 2, -0.0),
    ([], INF, 0.0),
    ([1e200], None, 1e200),
    ([1e-200], None, 1e-200),
    ([3e200, 4e200], None, 5e200),
    ([3e-200, 4e-200], None, 5e-200),
    ([[3e200, 0.0], [0.0, 4e200]], None, 5e200),
    ([NAN, 1.0], 1, NAN),
    ([NAN, 1.0], 2, NAN),
    ([NAN, 1.0], INF, NAN),
    ([NAN], INF, NAN),
    ([[NAN, 1.0], [1.0, 1.0]], 1, NAN),
    ([[NAN, 1.0], [1.0, 1.0]], INF, NAN),
    ([INF, 1.0], 2, INF),
    ([[[1.0, -2.0], [3.0, -4.0]]], 1, 10.0),
    ([[[1.0, -2.0], [3.0, -4.0]]], 2, math.sqrt(30.0)),
    ([[[1.0, -2.0], [3.0, -4.0]]], INF, 4.0),
    ([[[1.0, -2.0], [3.0, -4.0]]], 3, 100.0 ** (1 / 3)),
    ([[[1.0, -2.0], [3.0, -4.0]]], -INF, 1.0),
    ([[[1.0, 0.0], [3.0, -4.0]]], 0, 3.0),
    ([[[1.0, -2.0], [3.0, -4.0]]], NAN, NAN),
])
def test_norm_whole_array(data, ord, want):
    got = L.norm(tn.array(data), ord) if ord is not None else L.norm(tn.array(data))
    assert type(got) is tn.ndarray and got.shape == ()
    if math.isnan(want) or want == 0.0 or want == INF:
        assert same(got.item(), want)
    else:
        close(got.item(), want, 1e-15)


def test_norm_keeps_sequential_bits_in_the_normal_range():
    values = [0.1 * i for i in range(1, 40)]
    s = -0.0
    for v in values:
        s += v * v
    assert L.norm(tn.array(values)).item() == math.sqrt(s)
    s = -0.0
    for v in values:
        s += abs(v)
    assert L.norm(tn.array(values), 1).item() == s


@pytest.mark.parametrize("shape,ord,message", [
    ((3,), 3, "Unsupported norm order for 1D array: 3"),
    ((3,), NAN, "Unsupported norm order for 1D array: NaN"),
    ((3,), 0.5, "Unsupported norm order for 1D array: 0.5"),
    ((3,), -1, "Unsupported norm order for 1D array: -1"),
    ((2, 2), -INF, "Unsupported norm order for matrix: -inf"),
    ((2, 2), 1e22, "Unsupported norm order for matrix: 10000000000000000000000"),
    # The shortest digits that read back, not the binary value's own digits (99999999999999991611392).
    ((3,), 1e23, "Unsupported norm order for 1D array: 1" + "0" * 23),
    ((2, 2), 1e300, "Unsupported norm order for matrix: 1" + "0" * 300),
    ((2, 2), -1.5e-7, "Unsupported norm order for matrix: -0.00000015"),
    ((3,), 5e-324, "Unsupported norm order for 1D array: 0." + "0" * 323 + "5"),
])
def test_norm_order_errors(shape, ord, message):
    exc = raised(lambda: L.norm(tn.zeros(shape), ord))
    assert type(exc) is ValueError and str(exc) == message


@pytest.mark.parametrize("ord", [1e23, 2.5, -0.0, 1.7976931348623157e308, 2.2250738585072014e-308, -INF, NAN])
def test_norm_order_text_is_the_text_file_form(tmp_path, ord):
    path = str(tmp_path / "order.txt")
    tn.save_text(path, tn.array([ord]))
    with open(path) as f:
        written = f.read().strip()
    exc = raised(lambda: L.norm(tn.zeros((3,)), ord, 0))
    assert str(exc) == "Unsupported norm order: " + written


@pytest.mark.parametrize("axis,want", [
    (-1, [math.sqrt(1 + 4 + 9), math.sqrt(16 + 25 + 36)]),
    (1, [math.sqrt(1 + 4 + 9), math.sqrt(16 + 25 + 36)]),
    (0, [math.sqrt(17), math.sqrt(29), math.sqrt(45)]),
    (-2, [math.sqrt(17), math.sqrt(29), math.sqrt(45)]),
])
def test_norm_along_an_axis(axis, want):
    for x in layouts([[1.0, -2.0, 3.0], [4.0, 5.0, -6.0]]):
        got = L.norm(x, axis=axis)
        assert got.shape == (len(want),)
        assert got.tolist() == want
    got = L.norm(tn.array([[1.0, -2.0, 3.0], [4.0, 5.0, -6.0]]), 1, 0).tolist()
    assert got == [5.0, 7.0, 9.0]
    got = L.norm(tn.array([[1.0, -2.0, 3.0], [4.0, 5.0, -6.0]]), INF, 1).tolist()
    assert got == [3.0, 6.0]


def test_norm_along_an_axis_edge_cases():
    got = L.norm(tn.array([3.0, 4.0]), axis=0)
    assert got.shape == () and got.item() == 5.0
    assert L.norm(tn.zeros((2, 0)), axis=0).shape == (0,)
    got = L.norm(tn.zeros((0, 3)), 2, 0)
    assert got.tolist() == [0.0, 0.0, 0.0] and all(same(v, 0.0) for v in got.tolist())
    assert L.norm(tn.array([[NAN, 1.0], [2.0, 2.0]]), INF, 0).tolist()[1] == 2.0
    assert math.isnan(L.norm(tn.array([[NAN, 1.0], [2.0, 2.0]]), INF, 0).tolist()[0])
    assert L.norm(tn.array([[1e200, 1e-200]]), 2, 1).tolist() == [1e200]
    assert L.norm(tn.array([[1e-200], [0.0]]), 2, 0).tolist() == [1e-200]
    got = L.norm(tn.zeros((2, 3, 4)) + tn.array(1.0), 2, 1)
    assert got.shape == (2, 4) and got.tolist() == [[math.sqrt(3.0)] * 4] * 2


@pytest.mark.parametrize("shape", [(2 ** 62, 0), (0, 2 ** 62)])
@pytest.mark.parametrize("ord", ["1", "float('inf')"])
def test_norm_of_empty_matrix_with_a_huge_axis_returns_at_once(shape, ord):
    # One empty line sum per row or column would be 2^62 loop turns.
    got = run_python(f"import tessary_native as tn; print(tn.linalg.norm(tn.zeros({shape}), {ord}).item())",
                     timeout=30)
    assert got == "0.0"


@pytest.mark.parametrize("shape,axis,ord,message", [
    ((2, 3), 2, None, "axis out of bounds"),
    ((2, 3), -3, None, "axis out of bounds"),
    ((), 0, None, "axis out of bounds"),
    ((2, 3), 0, 3, "Unsupported norm order: 3"),
    ((0, 3), 0, 3, "Unsupported norm order: 3"),
    ((2, 3), 0, -INF, "Unsupported norm order: -inf"),
    ((2, 3), 0, NAN, "Unsupported norm order: NaN"),
])
def test_norm_axis_errors(shape, axis, ord, message):
    exc = raised(lambda: L.norm(tn.zeros(shape), ord, axis))
    assert type(exc) is ValueError and str(exc) == message


def test_norm_argument_conversion():
    assert L.norm(tn.array([1 + 5j, 0.0])).item() == 1.0
    assert L.norm(x=tn.array([3.0, 4.0]), ord=2, axis=None).item() == 5.0
    for kw, kind in [({"ord": "2"}, TypeError), ({"axis": 1.5}, TypeError), ({"axis": 2 ** 64}, OverflowError)]:
        exc = raised(lambda: L.norm(tn.zeros(2), **kw))
        assert type(exc) is kind
        assert notes(exc) == [f"while processing '{next(iter(kw))}'"]
