"""Argument parsing and argument conversion errors of the binding layer, and the module's
registration: its names in order and their text signatures.

Every text here is part of the contract, so messages are compared whole, the
exception type exactly, and the argument note is checked both ways: conversion
errors carry it, parse errors do not.
"""
import importlib.util
import inspect
import types

import pytest

import tessary_native as tn
from helpers import notes, raised

NOTE = "while processing '{}'"


class Holder:
    class Token:
        """A nested class: its qualified name differs from its plain name."""


# ---- parse errors ---------------------------------------------------------------

def arr():
    return tn.array([1.0, 2.0])


PARSE_ERRORS = [
    # missing
    ("array()", lambda: tn.array(), "array() missing 1 required positional argument: 'data'"),
    ("build_array()", lambda: tn.build_array(), "build_array() missing 1 required positional argument: 'data'"),
    ("ndarray()", lambda: tn.ndarray(), "ndarray.__new__() missing 1 required positional argument: 'data'"),
    ("fill()", lambda: arr().fill(), "ndarray.fill() missing 1 required positional argument: 'value'"),
    ("astype()", lambda: arr().astype(), "ndarray.astype() missing 1 required positional argument: 'dtype'"),
    ("add()", lambda: tn.add(), "add() missing 2 required positional arguments: 'x1' and 'x2'"),
    ("add(x2=a)", lambda: tn.add(x2=arr()), "add() missing 1 required positional argument: 'x1'"),
    # too many positionals, every parameter required
    ("array(1, 2)", lambda: tn.array(1, 2), "array() takes 1 positional arguments but 2 were given"),
    ("build_array(1, 2, 3)", lambda: tn.build_array(1, 2, 3),
     "build_array() takes 1 positional arguments but 3 were given"),
    ("ndarray([1], [2])", lambda: tn.ndarray([1], [2]),
     "ndarray.__new__() takes 1 positional arguments but 2 were given"),
    ("fill(1, 2)", lambda: arr().fill(1, 2), "ndarray.fill() takes 1 positional arguments but 2 were given"),
    ("astype('a', 'b')", lambda: arr().astype("a", "b"),
     "ndarray.astype() takes 1 positional arguments but 2 were given"),
    ("add(a, a, a)", lambda: tn.add(arr(), arr(), arr()), "add() takes 2 positional arguments but 3 were given"),
    # too many positionals, some parameters optional
    ("set_num_threads(1, 2)", lambda: tn.set_num_threads(1, 2),
     "set_num_threads() takes from 0 to 1 positional arguments but 2 were given"),
    ("set_parallel_thresholds(1, 2, 3, 4)", lambda: tn.set_parallel_thresholds(1, 2, 3, 4),
     "set_parallel_thresholds() takes from 0 to 3 positional arguments but 4 were given"),
    # unexpected keyword
    ("array(foo=1)", lambda: tn.array(foo=1), "array() got an unexpected keyword argument 'foo'"),
    ("ndarray(Data=1)", lambda: tn.ndarray(Data=1), "ndarray.__new__() got an unexpected keyword argument 'Data'"),
    ("item(x=1)", lambda: arr().item(x=1), "ndarray.item() got an unexpected keyword argument 'x'"),
    # *args collects positionals only; its name is no keyword
    ("item(args=1)", lambda: arr().item(args=1), "ndarray.item() got an unexpected keyword argument 'args'"),
    # keywords that no UTF-8 text can carry still name no parameter
    ("array(**{lone surrogate})", lambda: tn.array(**{"\udc80": 1}),
     "array() got an unexpected keyword argument '\udc80'"),
    ("ndarray(**{embedded NUL})", lambda: tn.ndarray([1], **{"da\x00ta": 2}),
     "ndarray.__new__() got an unexpected keyword argument 'da\x00ta'"),
    # multiple values
    ("array(1, data=2)", lambda: tn.array(1, data=2), "array() got multiple values for argument 'data'"),
    ("ndarray([1], data=[2])", lambda: tn.ndarray([1], data=[2]),
     "ndarray.__new__() got multiple values for argument 'data'"),
    ("add(a, x1=a)", lambda: tn.add(arr(), x1=arr()), "add() got multiple values for argument 'x1'"),
    ("fill(1, value=2)", lambda: arr().fill(1, value=2), "ndarray.fill() got multiple values for argument 'value'"),
    ("astype('i', dtype='i')", lambda: arr().astype("i", dtype="i"),
     "ndarray.astype() got multiple values for argument 'dtype'"),
]


@pytest.mark.parametrize("call,text", [p[1:] for p in PARSE_ERRORS], ids=[p[0] for p in PARSE_ERRORS])
def test_parse_error_text_without_note(call, text):
    exc = raised(call)
    assert type(exc) is TypeError
    assert str(exc) == text
    assert exc.args == (text,)
    assert notes(exc) == []


ORDER = [
    # surplus positionals win over keyword problems
    ("surplus before unknown keyword", lambda: tn.array(1, 2, foo=3),
     "array() takes 1 positional arguments but 2 were given"),
    ("surplus before duplicate", lambda: tn.ndarray([1], [2], data=[3]),
     "ndarray.__new__() takes 1 positional arguments but 2 were given"),
    # keyword problems in the order the keywords were given
    ("unknown keyword first", lambda: tn.array(1, foo=3, data=2), "array() got an unexpected keyword argument 'foo'"),
    ("duplicate first", lambda: tn.array(1, data=2, foo=3), "array() got multiple values for argument 'data'"),
    ("constructor keeps keyword order", lambda: tn.ndarray(zzz=1, aaa=2),
     "ndarray.__new__() got an unexpected keyword argument 'zzz'"),
    ("add: keyword order", lambda: tn.add(arr(), x3=1, x1=arr()), "add() got an unexpected keyword argument 'x3'"),
    ("set_num_threads: surplus first", lambda: tn.set_num_threads(1, 2, num_threads=3),
     "set_num_threads() takes from 0 to 1 positional arguments but 2 were given"),
    # keyword problems before missing arguments
    ("unknown keyword before missing", lambda: tn.build_array(foo=1),
     "build_array() got an unexpected keyword argument 'foo'"),
    ("add: unknown keyword before missing", lambda: tn.add(y=1), "add() got an unexpected keyword argument 'y'"),
    ("method: unknown keyword before missing", lambda: arr().fill(val=1),
     "ndarray.fill() got an unexpected keyword argument 'val'"),
]


@pytest.mark.parametrize("call,text", [p[1:] for p in ORDER], ids=[p[0] for p in ORDER])
def test_parse_errors_are_reported_in_order(call, text):
    exc = raised(call)
    assert type(exc) is TypeError
    assert str(exc) == text
    assert notes(exc) == []


def test_parse_error_runs_nothing():
    calls = []

    class Watch:
        def tolist(self):
            calls.append(1)
            return [1.0]

    a = tn.array([1.0, 2.0])
    with pytest.raises(TypeError):
        tn.array(Watch(), extra=1)
    with pytest.raises(TypeError):
        a.fill(Watch(), extra=1)
    assert calls == []
    assert a.tolist() == [1.0, 2.0]


# ---- conversion errors ------------------------------------------------------------

INSTANCE_CHECKS = [
    ([1], "'list' object is not an instance of 'str'"),
    (None, "'None' is not an instance of 'str'"),
    (1, "'int' object is not an instance of 'str'"),
    (2.5, "'float' object is not an instance of 'str'"),
    (b"int", "'bytes' object is not an instance of 'str'"),
    (Holder.Token(), "'Holder.Token' object is not an instance of 'str'"),
]


@pytest.mark.parametrize("value,text", INSTANCE_CHECKS, ids=[repr(v[0])[:20] for v in INSTANCE_CHECKS])
def test_instance_check_text_with_note(value, text):
    exc = raised(lambda: tn.array([1.0]).astype(value))
    assert type(exc) is TypeError
    assert str(exc) == text
    assert notes(exc) == [NOTE.format("dtype")]


NDARRAY_CHECKS = [
    ("list first", lambda a: tn.add([1.0], a), "'list' object is not an instance of 'ndarray'", "x1"),
    ("None second", lambda a: tn.add(a, None), "'None' is not an instance of 'ndarray'", "x2"),
    ("number second", lambda a: tn.add(a, 1.5), "'float' object is not an instance of 'ndarray'", "x2"),
    ("int by keyword", lambda a: tn.add(x2=a, x1=3), "'int' object is not an instance of 'ndarray'", "x1"),
    ("first bad argument wins", lambda a: tn.add((1,), None), "'tuple' object is not an instance of 'ndarray'", "x1"),
    ("nested class", lambda a: tn.add(a, Holder.Token()), "'Holder.Token' object is not an instance of 'ndarray'",
     "x2"),
]


@pytest.mark.parametrize("call,text,param", [c[1:] for c in NDARRAY_CHECKS], ids=[c[0] for c in NDARRAY_CHECKS])
def test_array_arguments_are_not_converted(call, text, param):
    exc = raised(lambda: call(tn.array([1.0])))
    assert type(exc) is TypeError
    assert str(exc) == text
    assert notes(exc) == [NOTE.format(param)]


@pytest.mark.parametrize(
    "value,exc_type",
    [(-1, OverflowError), (2**64, OverflowError), ("2", TypeError), (None, TypeError), (2.0, TypeError)],
    ids=["negative", "beyond 64 bits", "str", "None", "float"],
)
def test_unsigned_argument_conversion_error_has_note(value, exc_type):
    before = tn.get_num_threads()
    exc = raised(lambda: tn.set_num_threads(value))
    assert type(exc) is exc_type
    assert notes(exc) == [NOTE.format("num_threads")]
    assert tn.get_num_threads() == before


@pytest.mark.parametrize("which", [0, 1], ids=["x1", "x2"])
def test_borrow_failure_of_an_argument_carries_its_note(which):
    a, b = tn.array([1.0]), tn.array([2.0])
    seen = {}

    class Adder:
        def __float__(self):
            seen["exc"] = raised(lambda: tn.add(a, b) if which == 0 else tn.add(b, a))
            return 0.0

    a.fill(Adder())
    exc = seen["exc"]
    assert type(exc) is RuntimeError
    assert str(exc) == "Already mutably borrowed"
    assert notes(exc) == [NOTE.format(("x1", "x2")[which])]
    b.fill(5.0)  # every borrow of b was given back, the shared one included
    assert tn.add(a, b).tolist() == [5.0]


def test_instance_check_by_keyword_carries_the_same_note():
    exc = raised(lambda: tn.array([1.0]).astype(dtype=None))
    assert str(exc) == "'None' is not an instance of 'str'"
    assert notes(exc) == [NOTE.format("dtype")]


def test_str_without_utf8_form_raises_encoding_error_with_note():
    exc = raised(lambda: tn.array([1.0]).astype("int\udc80"))
    assert type(exc) is UnicodeEncodeError
    assert notes(exc) == [NOTE.format("dtype")]


class HookError(Exception):
    pass


class RaisingFloat:
    def __init__(self, exc):
        self.exc = exc

    def __float__(self):
        raise self.exc


@pytest.mark.parametrize(
    "value,exc_type",
    [
        ("2", TypeError),
        (None, TypeError),
        (1j, TypeError),
        (10**400, OverflowError),
        (RaisingFloat(HookError("from the hook")), HookError),
        (RaisingFloat(KeyboardInterrupt()), KeyboardInterrupt),
    ],
    ids=["str", "None", "complex", "huge int", "hook error", "BaseException from hook"],
)
def test_float_argument_conversion_error_passes_through_with_note(value, exc_type):
    a = tn.array([1.0, 2.0])
    exc = raised(lambda: a.fill(value))
    assert type(exc) is exc_type
    assert notes(exc) == [NOTE.format("value")]
    assert a.tolist() == [1.0, 2.0]


def test_hook_exception_keeps_its_own_message_and_gets_one_note():
    err = HookError("from the hook")
    exc = raised(lambda: tn.array([1.0]).fill(value=RaisingFloat(err)))
    assert exc is err
    assert str(exc) == "from the hook"
    assert notes(exc) == [NOTE.format("value")]


def test_note_that_cannot_be_added_is_dropped():
    class NoNotes(Exception):
        def add_note(self, note):
            raise RuntimeError("no notes here")

    err = NoNotes("kept")
    exc = raised(lambda: tn.array([1.0]).fill(RaisingFloat(err)))
    assert exc is err
    assert notes(exc) == []
    assert exc.__context__ is None


def test_borrow_failure_on_self_carries_no_note():
    a = tn.array([1.0])
    seen = {}

    class Reader:
        def __float__(self):
            seen["exc"] = raised(a.tolist)
            return 0.0

    a.fill(Reader())
    assert type(seen["exc"]) is RuntimeError
    assert str(seen["exc"]) == "Already mutably borrowed"
    assert notes(seen["exc"]) == []


# ---- keyword passing and text signatures --------------------------------------------------

def test_every_parameter_is_also_a_keyword():
    assert tn.array(data=[1, 2]).tolist() == [1.0, 2.0]
    assert tn.ndarray(data=[[1], [2]]).tolist() == [[1.0], [2.0]]
    arr_, kind = tn.build_array(data=[True])
    assert (arr_.tolist(), kind) == ([1.0], 2)
    a = tn.array([1.0, 2.0])
    assert a.fill(value=3) is None
    assert a.tolist() == [3.0, 3.0]
    assert tn.array([1.5]).astype(dtype="int").tolist() == [1.0]
    assert tn.add(x2=tn.array([1.0]), x1=tn.array([2.0])).tolist() == [3.0]


@pytest.mark.parametrize(
    "obj,sig",
    [
        (tn.array, "(data)"),
        (tn.build_array, "(data)"),
        (tn.ndarray, "(data)"),
        (tn.ndarray.fill, "(self, /, value)"),
        (tn.ndarray.astype, "(self, /, dtype)"),
        (tn.ndarray.item, "(self, /, *args)"),
        (tn.ndarray.copy, "(self, /)"),
        (tn.ndarray.tolist, "(self, /)"),
    ],
    ids=["array", "build_array", "ndarray", "fill", "astype", "item", "copy", "tolist"],
)
def test_text_signature_names_the_keywords(obj, sig):
    assert str(inspect.signature(obj)) == sig


@pytest.mark.parametrize("method", ["copy", "tolist"])
def test_methods_without_parameters_refuse_any_argument(method):
    with pytest.raises(TypeError):
        getattr(tn.array([1.0]), method)(1)


# ---- module registration ---------------------------------------------------------------------
# Every registration of the module in its order, by text signature. polymul comes twice: the
# mathematics run registers it with its own parameter names, the polynomial group again later.

TOP_LEVEL = [
    # creation
    "array(data)", "build_array(data)", "zeros(shape)", "ones(shape)", "eye(n, m=None, k=0)",
    "arange(start, stop, step=1.0)", "linspace(start, stop, num=50, endpoint=True)", "full(shape, fill_value)",
    "empty(shape)", "zeros_like(a)", "ones_like(a)", "empty_like(a)", "full_like(a, fill_value)",
    "logspace(start, stop, num, base)", "geomspace(start, stop, num)", 'meshgrid(*args, indexing="xy")',
    # mathematics
    "sin(x)", "cos(x)", "tan(x)", "sqrt(x)", "exp(x)", "log(x)", "log10(x)", "log2(x)", "log1p(x)", "abs(x)",
    "cosh(x)", "sinh(x)", "tanh(x)", "acosh(x)", "asinh(x)", "atanh(x)", "asin(x)", "acos(x)", "atan(x)",
    "expm1(x)", "trunc(x)", "fix(x)", "square(x)", "cbrt(x)", "sign(x)", "reciprocal(x)", "floor(x)", "ceil(x)",
    "round(x, ndigits)", "arctan2(y, x)", "deg2rad(x)", "rad2deg(x)", "hypot(x1, x2)", "gcd(x1, x2)", "lcm(x1, x2)",
    "nextafter(x1, x2)", "copysign(x1, x2)", "ldexp(x1, x2)", "signbit(x)", "rint(x)", "spacing(x)", "sinc(x)",
    "heaviside(x, h0)", "clip(a, a_min, a_max)", "cross(a, b)", "frexp(x)", "i0(x)",
    "interp(x, xp, fp, left=None, right=None)", 'convolve(a, v, mode="full")', 'correlate(a, v, mode="valid")',
    "unwrap(p, discont=None, axis=..., period=6.283185307179587)", "base_repr(number, base=2, padding=0)",
    "fmax(x1, x2)", "fmin(x1, x2)", "polymul(a1, a2)",
    # arithmetic
    "add(x1, x2)", "subtract(x1, x2)", "multiply(x1, x2)", "divide(x1, x2)", "power(x1, x2)", "mod_(x1, x2)",
    # comparison and logic
    "greater(x1, x2)", "less(x1, x2)", "equal(x1, x2)", "not_equal(x1, x2)", "greater_equal(x1, x2)",
    "less_equal(x1, x2)", "logical_and(x1, x2)", "logical_or(x1, x2)", "logical_xor(x1, x2)",
    "isclose(a, b, rtol=1e-05, atol=1e-08)", "allclose(a, b, rtol, atol)", "array_equal(a, b)", "all(a)", "any(a)",
    "isnan(x)", "isinf(x)", "isfinite(x)", "maximum(x1, x2)", "minimum(x1, x2)",
    # bitwise
    "invert(x)", "bitwise_and(x1, x2)", "bitwise_or(x1, x2)", "bitwise_xor(x1, x2)", "bitwise_not(x)",
    "left_shift(x1, x2)", "right_shift(x1, x2)", "binary_repr(num, width)", 'packbits(a, bitorder="big")',
    'unpackbits(a, count=None, bitorder="big")', "bitwise_count(x)",
    # statistics
    "sum(x, axis=None, keepdims=False)", "prod(x, axis=None, keepdims=False)", "mean(x, axis=None, keepdims=False)",
    "std(x, axis=None, ddof=0, keepdims=False)", "var(x, axis=None, ddof=0, keepdims=False)",
    "min(x, axis=None, keepdims=False)", "max(x, axis=None, keepdims=False)", "argmin(x)", "argmax(x)",
    "median(x, axis=None)", "average(a, axis=None, weights=None, returned=False)",
    "percentile(x, q, axis=None, keepdims=False)", "ptp(x, axis=None)", "histogram(a, bins=10, range=None)",
    "histogram2d_rs(x, y, bins=10)", "corrcoef_rs(a)", "cov(a, rowvar=True)", "bincount(x, minlength=0)",
    "gradient(f)", "diff(a, n=1, axis=...)", "trapz(y, dx=1.0)", "digitize(x, bins)", "argmax_axis(a, axis=None)",
    "argmin_axis(a, axis=None)", "nan_to_num(x, nan=0.0, posinf=None, neginf=None)",
    "ediff1d(ary, to_end=None, to_begin=None)", 'trim_zeros(filt, trim="fb")',
    "bincount_weighted(x, weights, minlength=0)", "nansum(x, axis=None, keepdims=False)",
    "nanprod(x, axis=None, keepdims=False)", "nanmax(x, axis=None, keepdims=False)",
    "nanmin(x, axis=None, keepdims=False)", "nanmean(x, axis=None, keepdims=False)",
    "nanvar(x, axis=None, ddof=0, keepdims=False)", "nanstd(x, axis=None, ddof=0, keepdims=False)",
    "nanargmax_axis(a, axis=None)", "nanargmin_axis(a, axis=None)", "nancumsum(x, axis=None)",
    "nancumprod(x, axis=None)",
    # sorting
    "sort(a, axis=...)", "argsort(a, axis=...)", "partition(a, kth, axis=...)", "argpartition(a, kth, axis=...)",
    "lexsort(keys)", "sort_complex(a, axis=...)", 'searchsorted(a, v, side="left")',
    'searchsorted_axis(a, v, side="left", axis=None)',
    # searching
    "where(condition, x=None, y=None)", "nonzero(a)", "nonzero_arrs(a)", "argwhere(a)", "flatnonzero(a)",
    "count_nonzero(a)", "extract(condition, a)", "select_rs(condlist, choicelist, default=0.0)", "ix_rs(args)",
    "_arange_arrays(shape)",
    # set operations
    "unique(a)", "unique_full(a, return_index=False, return_inverse=False, return_counts=False)",
    "unique_axis(a, axis, return_index=False, return_inverse=False, return_counts=False, sorted=True)",
    "unique_all_rs(x)", "intersect1d(ar1, ar2)", "union1d(ar1, ar2)", "setdiff1d(ar1, ar2)", "setxor1d(ar1, ar2)",
    "isin(element, test, invert=False)",
    # shape manipulation
    "concatenate(arrays, axis)", "stack(arrays, axis)", "transpose(a)", "transpose_axes(a, axes=None)",
    "moveaxis(a, source, destination)", "swapaxes(a, axis1, axis2)", "vstack(arrays)", "hstack(arrays)",
    "column_stack(arrays)", "tile(a, reps)", "squeeze(a)", "flatten(a)", 'flatten_full(a, order="C")',
    "reshape(a, shape)", "expand_dims(a, axis)", "broadcast_to(a, shape)", "roll(a, shift, axis)",
    "rot90(a, k=1, axis1=0, axis2=1)", "flip(a, axis=None)", "resize_rs(a, new_shape)",
    "delete_rs(a, indices, axis=None)", "insert_rs(a, indices, values, axis=None)",
    "split_rs(a, indices_or_sections, axis=0)", "diag(v, k=0)", "tril_indices(n, k=0, m=None)",
    "triu_indices(n, k=0, m=None)", "atleast_1d(a)", "atleast_2d(a)", "atleast_3d(a)",
    'ravel_multi_index(multi_index, dims, mode="raise", order="C")', 'unravel_index(indices, shape, order="C")',
    "place(arr, mask, vals)", "fill_diagonal(arr, vals, wrap=False)", "putmask(arr, mask, vals)",
    "take_along_axis(arr, indices, axis)", "put_along_axis(arr, indices, values, axis)",
    "diagonal_ext(a, offset=0, axis1=0, axis2=1)", "choose(a, choices)", "compress(condition, a, axis=None)",
    "copyto(dst, src)",
    # polynomials
    "polyval_rs(coef, x)", "polyder_rs(coef, m=1)", "polyint_rs(coef, m=1, k=0.0)", "polyroots_rs(coef)",
    "polyfit_rs(x, y, deg)", "polyadd(a, b)", "polysub(a, b)", "polymul(a, b)", "polydiv(u, v)",
    "poly_from_roots(roots)",
    # files
    "save_npy(filename, a)", "load_npy(filename)", 'save_text(filename, a, fmt="%.18e", delimiter=" ")',
    "load_text(filename, delimiter=None, skiprows=0)", "savez_npz(filename, arrays, names)", "load_npz(filename)",
    # buffer
    "bytes_to_floats(bytes, count=...)", "from_buffer_typed(bytes, typestr, shape)",
    "array_interface(arr, typestr)", "isum(values)", "imax(values)", "tuple_getitem(a, ranges)",
    # formatting
    "_format_complex_repr(arr)", "_format_complex_str(arr)", "_format_int_repr(arr)", "_format_int_str(arr)",
    "_format_float_repr(arr)", "_format_float_str(arr)", "_format_int_val_repr(arr)", "_format_int_val_str(arr)",
    # thread pool
    "set_num_threads(num_threads=0)", "get_num_threads()", "get_num_cpus()", "get_parallel_thresholds()",
    "set_parallel_thresholds(cheap=None, medium=None, expensive=None)",
    # further
    "getitem_multi(a, key, shape)", "getitem_scalar(a, indices)", "setitem_multi(a, key, shape, value)",
    "iscomplex_cpx(data)", "masked_select(a, mask, block)", "py_fft_ndarray(a)", "py_ifft_ndarray(a)",
    "py_rfft_ndarray(a)", "py_irfft_ndarray(a, n)",
]
RANDOM = [
    "seed(val)", "rand(*args)", "randn(*args)", "randint(low, high, size=None)",
    "uniform(low=0.0, high=1.0, size=None)", "normal(loc=0.0, scale=1.0, size=None)", "beta(a, b, size=None)",
    "gamma(shape_param, scale=1.0, size=None)", "exponential(scale=1.0, size=None)", "get_state()",
]
LINALG = [
    "dot(a, b)", "vdot(a, b)", "inner(a, b)", "matmul(a, b)", "inv(a)", "det(a)", "norm(x, ord=None, axis=None)",
    "solve(a, b)", "eig(a)", "eigvals(a)", "svd(a)", "qr(a)", "cholesky(a)", "matrix_power(a, n)", "pinv(a)",
    "trace(a)", "diagonal(a)", "svdvals(a)", "eigh(a)", "solve_banded(lower, upper, ab, b)",
]


def names(signatures):
    return [s.split("(", 1)[0] for s in signatures]


def signature_of(fn):
    return fn.__name__ + fn.__text_signature__


def test_module_adds_every_name_in_registration_order():
    functions = names(TOP_LEVEL)
    classes_after = functions.index("set_parallel_thresholds") + 1
    expected = (["ndarray", "ndarray_iter"] + functions[:classes_after] + ["parallel_context"]
                + functions[classes_after:] + ["random", "linalg"])
    assert tn.__all__ == expected
    assert len(tn.__all__) == 262


def test_submodules_add_their_names_in_order():
    assert tn.random.__all__ == names(RANDOM) + ["RandomState", "Generator"]
    assert tn.linalg.__all__ == names(LINALG)


@pytest.mark.parametrize(
    "module,signatures",
    [(tn, [s for s in TOP_LEVEL if s != "polymul(a1, a2)"]), (tn.random, RANDOM), (tn.linalg, LINALG)],
    ids=["top level", "random", "linalg"],
)
def test_text_signatures_are_the_registered_ones(module, signatures):
    assert [signature_of(getattr(module, name)) for name in names(signatures)] == signatures


def test_polymul_is_registered_twice_and_the_polynomial_one_stays():
    # A second module object, filled by the same execution step, whose attribute writes are recorded:
    # the first polymul is otherwise replaced before anyone can see it.
    spec = importlib.util.find_spec("tessary_native")
    module = spec.loader.create_module(spec)
    added = []

    class Recording(types.ModuleType):
        def __setattr__(self, name, value):
            added.append((name, value))
            super().__setattr__(name, value)

    module.__class__ = Recording
    spec.loader.exec_module(module)
    assert [name for name, _ in added if name != "__all__"] == module.__all__
    first, second = [value for name, value in added if name == "polymul"]
    assert (signature_of(first), signature_of(second)) == ("polymul(a1, a2)", "polymul(a, b)")
    assert module.polymul is second
    a, b = tn.array([1.0, 2.0]), tn.array([3.0, -1.0, 0.5])
    assert first(a1=a, a2=b).tolist() == second(a=a, b=b).tolist() == [3.0, 5.0, -1.5, 1.0]
    with pytest.raises(TypeError):
        first(a=a, b=b)
