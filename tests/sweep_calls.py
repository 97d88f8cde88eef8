"""The calls of the hostile-argument sweep: the tables of argument shapes
and defaults, the walker that turns every registered callable into a list
of calls, and the child process that runs the calls it is sent and answers
after each one (the supervisor is test_call_sweep.py)."""

import ctypes
import inspect
import itertools
import math
import os
import resource
import signal
import sys
import types

import tessary_native as tn

# ---------------------------------------------------------------------------
# Tables


class Array:
    """An array argument: its text in reports, its shape, and how to make a
    fresh one for every call (some calls write into their arguments)."""

    def __init__(self, label, shape, make):
        self.label, self.shape, self.make = label, shape, make


# Arrays that have broken kernels before: a single element at every small
# rank, nothing at all, nothing along one axis of astronomical length (the
# other axis must never be walked), a layout that is not row-major, and a
# complex value. Zeros where it matters, so values read as sizes or
# positions are small and valid.
HOSTILE = [
    Array("zeros(())", (), lambda: tn.zeros(())),
    Array("zeros((1,))", (1,), lambda: tn.zeros((1,))),
    Array("zeros((1, 1))", (1, 1), lambda: tn.zeros((1, 1))),
    Array("zeros((1, 1, 1))", (1, 1, 1), lambda: tn.zeros((1, 1, 1))),
    Array("zeros((0,))", (0,), lambda: tn.zeros((0,))),
    Array("zeros((2**62, 0))", (2**62, 0), lambda: tn.zeros((2**62, 0))),
    Array("zeros((0, 2**62))", (0, 2**62), lambda: tn.zeros((0, 2**62))),
    Array("transpose(zeros((2, 3)))", (3, 2), lambda: tn.transpose(tn.zeros((2, 3)))),
    Array("complex (2, 2)", (2, 2), lambda: tn.array([[1j, 0.0], [1 + 1j, 1.0]])),
]

# What the other array parameters take while one of them is hostile: its
# values are 0 and 1, valid positions along any axis of length 2 or 3.
PLAIN = Array("plain (2, 3)", (2, 3), lambda: tn.array([[1.0, 0.0, 1.0], [0.0, 1.0, 1.0]]))


class Form:
    """How an array-taking parameter holds its array: `wrap` turns the
    array's maker into the argument, `label` formats the array's text."""

    def __init__(self, wrap, label):
        self.wrap, self.label = wrap, label


ONE = Form(lambda make: make(), "{}")
LIST = Form(lambda make: [make(), make()], "[{0}, {0}]")
TUPLE = Form(lambda make: (make(), make()), "({0}, {0})")
KEY = Form(lambda make: (make(),), "({},)")
VAR = Form(lambda make: [make(), make()], "*[{0}, {0}]")


def saved_by(suffix, save):
    """A loader's file parameter: a file the matching writer made from the
    array, so the loader meets the hostile shapes in a file header."""

    def wrap(make):
        path = os.path.join(_tmpdir, "load" + suffix)
        save(path, make())
        return path

    return Form(wrap, "file of {}")


# Parameters that take arrays, by name.
ARRAY_PARAMS = {
    **dict.fromkeys(
        "a x x1 x2 y b v p xp fp f filt ary coef roots u ar1 ar2 element test"
        " condition mask weights dst src vals arr ab data self".split(),
        ONE,
    ),
    **dict.fromkeys("arrays keys condlist choicelist choices multi_index".split(), LIST),
}


class Choices(tuple):
    """Each value is tried in turn (crossed with the other parameters)."""


class FromShape:
    """A value made from the shape of the call's first array; a callable
    without arrays takes each hostile shape in turn."""

    def __init__(self, label, make):
        self.label, self.make = label, make


class Fresh:
    """A value made anew in the child for every call."""

    def __init__(self, label, make):
        self.label, self.make = label, make


OMIT = "(default)"  # leave the parameter out: the callable's own default
AXES = Choices((OMIT, 0, 1, -1))
REQUIRED_AXES = Choices((0, 1, -1))
AXES_OR_NONE = Choices((None, 0, 1, -1))
SHAPE = FromShape("{}", tuple)

# Valid values for the parameters that take no array, by name. A parameter
# that has a default and is not listed keeps its default.
DEFAULTS = {
    "axis": AXES,
    "keepdims": Choices((False, True)),
    "axis1": 0,
    "axis2": 1,
    "source": [0],
    "destination": [1],
    "ddof": 0,
    "n": 1,
    "m": 1,
    "k": 1,
    "deg": 1,
    "kth": [0],
    "q": 50.0,
    "a_min": 0.0,
    "a_max": 1.0,
    "fill_value": 1.5,
    "value": 1.5,
    "h0": 0.5,
    "ndigits": 1,
    "rtol": 1e-5,
    "atol": 1e-8,
    "number": 5,
    "num": 3,
    "width": 8,
    "start": 1.0,
    "stop": 8.0,
    "base": 10.0,
    "block": 1,
    "lower": 0,
    "upper": 1,
    "shift": 1,
    "reps": [2, 2],
    "new_shape": [2, 3],
    "indices_or_sections": 2,
    "repeats": 2,
    "dtype": "complex128",
    "return_index": True,
    "return_inverse": True,
    "return_counts": True,
    "py_slice": slice(None),
    "shape": SHAPE,
    "size": SHAPE,
    "dims": (2, 3),
    "typestr": "<f8",
    "bytes": FromShape("zero bytes for {}", lambda s: bytes(8 * math.prod(s))),
    "indices": FromShape("zeros for {}", lambda s: [0] * len(s)),
    "ranges": FromShape("whole ranges of {}", lambda s: [(0, n, 1) for n in s]),
    "values": [1.5],
    "names": ["a", "b"],
    "seed": 7,
    "val": 7,
    "low": 0,
    "high": 5,
    "lam": 1.5,
    "shape_param": 2.0,
}

# Where a callable departs from the tables above: an array form or a value
# per parameter, or the name of another callable whose entry it shares.
OVERRIDES = {
    "take_along_axis": {"indices": ONE},
    "put_along_axis": {"indices": ONE, "values": ONE},
    "unravel_index": {"indices": ONE, "shape": (2, 3)},
    "ndarray.take": {"indices": ONE, "axis": AXES_OR_NONE},
    "ndarray.put": {"indices": ONE, "values": ONE},
    "roll": {"axis": AXES_OR_NONE},
    "getitem_multi": {"key": KEY},
    "setitem_multi": {"key": KEY, "value": ONE},
    "ix_rs": {"args": TUPLE},
    "meshgrid": {"args": VAR},
    "digitize": {"bins": ONE},
    "searchsorted": {"v": 0.5},
    "delete_rs": {"indices": [0]},
    "insert_rs": {"indices": [0], "values": [1.5]},
    "isum": {"values": [1, 2]},
    "imax": "isum",
    "iscomplex_cpx": {"data": [1.0, 2j]},
    "base_repr": {"base": OMIT},
    "ndarray.item": {"args": []},
    "ndarray.__setitem_slice__": {"value": ONE},
    "save_npy": {"filename": Fresh("<tmp>.npy", lambda: os.path.join(_tmpdir, "out.npy"))},
    "save_text": {"filename": Fresh("<tmp>.txt", lambda: os.path.join(_tmpdir, "out.txt"))},
    "savez_npz": {"filename": Fresh("<tmp>.npz", lambda: os.path.join(_tmpdir, "out.npz"))},
    "load_npy": {"filename": saved_by(".npy", lambda path, a: tn.save_npy(path, a))},
    "load_text": {"filename": saved_by(".txt", lambda path, a: tn.save_text(path, a))},
    "load_npz": {"filename": saved_by(".npz", lambda path, a: tn.savez_npz(path, [a, a], ["a", "b"]))},
    "linalg.matrix_power": {"n": 2},
    # The samplers' a, b and p are numbers.
    "random.beta": {"a": 2.0, "b": 2.0},
    "Generator.beta": "random.beta",
    "Generator.weibull": {"a": 2.0},
    "Generator.binomial": {"n": 5, "p": 0.5},
    "Generator.choice": {"size": 2},
    "random.rand": {"args": FromShape("*{}", list)},
    "random.randn": "random.rand",
    "RandomState.rand": "random.rand",
    "RandomState.randn": "random.rand",
}

# Calls whose documented answer is unbounded work are left out: the text
# file of a (2**62, 0) array is 2**62 empty lines.
UNBOUNDED = {("save_text", "zeros((2**62, 0))"), ("load_text", "zeros((2**62, 0))")}

# ---------------------------------------------------------------------------
# The walker


def class_signature(cls):
    """A constructor without a text signature states it in the head of the
    class docstring ("RandomState(seed=None)")."""
    try:
        return inspect.signature(cls)
    except ValueError:
        head = cls.__doc__.split("\n", 1)[0]
        params = head[head.index("(") + 1 : head.rindex(")")]
        return inspect.signature(eval(f"lambda {params}: None"))


def registered():
    """(qualified name, callable, signature) for every callable: the
    functions and classes of the module and its two submodules, and the
    methods of ndarray, RandomState and Generator."""
    for module, prefix in ((tn, ""), (tn.random, "random."), (tn.linalg, "linalg.")):
        for name in dict.fromkeys(module.__all__):
            obj = getattr(module, name)
            if inspect.ismodule(obj):
                continue
            signature = class_signature(obj) if isinstance(obj, type) else inspect.signature(obj)
            yield prefix + name, obj, signature
    for cls in (tn.ndarray, tn.random.RandomState, tn.random.Generator):
        for name, attr in sorted(vars(cls).items()):
            # The methods of the class's own table (__round__ and the slice
            # methods among them), not the interpreter's slot wrappers.
            if isinstance(attr, types.MethodDescriptorType):
                yield f"{cls.__name__}.{name}", attr, inspect.signature(attr)


def kind_of(qualname, param):
    """A parameter's array form, or its value: plain, Choices, FromShape,
    Fresh or OMIT."""
    name = "args" if param.kind is param.VAR_POSITIONAL else param.name
    override = OVERRIDES.get(qualname, {})
    override = OVERRIDES[override] if isinstance(override, str) else override
    if name in override:
        return override[name]
    if name == "self" and not qualname.startswith("ndarray."):
        cls = getattr(tn.random, qualname.split(".")[0])
        return Fresh(f"{cls.__name__}(7)", lambda: cls(7))
    if name in ARRAY_PARAMS:
        return ARRAY_PARAMS[name]
    if name in DEFAULTS:
        value = DEFAULTS[name]
        return REQUIRED_AXES if value is AXES and param.default is param.empty else value
    if param.default is not param.empty or param.kind is param.VAR_POSITIONAL:
        return OMIT
    raise LookupError(f"{qualname}: no value for the required parameter {name!r}")


class Call:
    """One call: per parameter its text and a maker of its value."""

    def __init__(self, qualname, target, args):
        self.qualname, self.target, self.args = qualname, target, args

    def describe(self):
        parts = []
        for param, text, _ in self.args:
            named = param.kind not in (param.VAR_POSITIONAL, param.POSITIONAL_ONLY)
            parts.append(f"{param.name}={text}" if named else text)
        return f"{self.qualname}({', '.join(parts)})"

    def run(self):
        positional, keywords = [], {}
        for param, _, make in self.args:
            if param.kind is param.VAR_POSITIONAL:
                positional.extend(make())
            elif param.kind is param.POSITIONAL_ONLY:
                positional.append(make())
            else:
                keywords[param.name] = make()
        return self.target(*positional, **keywords)


def arguments(kind, array, subject):
    """The (text, maker) choices of one parameter in one row."""
    if isinstance(kind, Form):
        return [(kind.label.format(array.label), lambda: kind.wrap(array.make))]
    if isinstance(kind, FromShape):
        text = kind.label.format(subject).replace(str(2**62), "2**62")
        return [(text, lambda: kind.make(subject))]
    if isinstance(kind, Fresh):
        return [(kind.label, kind.make)]
    values = kind if isinstance(kind, Choices) else [kind]
    # None stands for a parameter left out.
    return [None if value is OMIT else (repr(value), lambda value=value: value) for value in values]


def calls_of(qualname, target, signature):
    """The calls of one callable: each array parameter takes each hostile
    array while the others take the plain one, then all of them take the
    same hostile array; the other parameters take every combination of
    their table values. A callable without arrays takes each hostile shape
    for its shape-like parameters."""
    params = list(signature.parameters.values())
    kinds = [kind_of(qualname, param) for param in params]
    arrays = [i for i, kind in enumerate(kinds) if isinstance(kind, Form)]

    # A row holds one array per array parameter; FromShape values are made
    # from the first one's shape (a callable without arrays: a bare shape).
    rows = []
    for i in arrays:
        rows += [[hostile if j == i else PLAIN for j in arrays] for hostile in HOSTILE]
    if len(arrays) > 1:
        rows += [[hostile] * len(arrays) for hostile in HOSTILE]
    if not arrays:
        shaped = any(isinstance(kind, FromShape) for kind in kinds)
        rows = [[hostile] for hostile in HOSTILE] if shaped else [[PLAIN]]

    for row in rows:
        if any((qualname, array.label) in UNBOUNDED for array in row):
            continue
        given = dict(zip(arrays, row))
        choices = [arguments(kind, given.get(i), row[0].shape) for i, kind in enumerate(kinds)]
        for combo in itertools.product(*choices):
            args = [(param, *choice) for param, choice in zip(params, combo) if choice is not None]
            yield Call(qualname, target, args)


def all_calls():
    return [call for entry in registered() for call in calls_of(*entry)]


# ---------------------------------------------------------------------------
# The child

_tmpdir = None


def child_main(tmpdir, address_limit):
    """Reads call numbers on standard input and answers each on standard
    output once the call has returned or raised: "ok", or "bad" with the
    exception when it is one that only a broken call raises."""
    global _tmpdir
    _tmpdir = tmpdir
    if sys.platform.startswith("linux"):
        # A hung call holds the interpreter lock, so only the kernel can end
        # this process if the test dies: SIGKILL when the parent goes.
        PR_SET_PDEATHSIG = 1
        ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    if address_limit:
        # An attempted huge allocation fails as MemoryError instead of
        # swapping the machine.
        resource.setrlimit(resource.RLIMIT_AS, (address_limit, address_limit))
    # The library may write on file descriptor 1 too; answers get their own.
    answers = os.fdopen(os.dup(1), "w", buffering=1)
    os.dup2(2, 1)
    calls = all_calls()
    answers.write(f"hello {len(calls)} {tn.__file__}\n")
    for line in sys.stdin:
        index = int(line)
        os.write(2, f"\n-- sweep call {index}\n".encode())
        answer = "ok"
        try:
            calls[index].run()
        except Exception as error:
            # SystemError means the module returned NULL without setting an
            # exception (or the reverse): a broken wrapper, not an answer.
            if isinstance(error, SystemError):
                answer = f"bad {type(error).__name__}: {error}"
        except BaseException as error:
            # The binding layer's panic derives from BaseException.
            answer = f"bad {type(error).__name__}: {error}"
        answers.write(answer.replace("\n", " ") + "\n")


if __name__ == "__main__":
    child_main(sys.argv[1], int(sys.argv[2]))
