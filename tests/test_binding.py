"""Argument parsing and argument conversion errors of the binding layer.

Every text here is part of the contract, so messages are compared whole, the
exception type exactly, and the argument note is checked both ways: conversion
errors carry it, parse errors do not.
"""
import inspect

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
