"""Small helpers shared by the test files."""

import pytest


def raised(call):
    """Run `call`, which must raise; return the exception."""
    with pytest.raises(BaseException) as info:
        call()
    return info.value


def flat(nested):
    """The scalars of a nested list in row-major order."""
    if not isinstance(nested, list):
        return [nested]
    return [x for item in nested for x in flat(item)]


def notes(exc):
    """The notes of an exception, [] when it has none."""
    return getattr(exc, "__notes__", [])


def while_exclusively_borrowed(a, action):
    """Runs `action` while fill() holds the exclusive borrow of `a`; returns
    {"result": ...} or {"exc": ...} with what it returned or raised."""
    box = {}

    class Value:
        def __float__(self):
            try:
                box["result"] = action()
            except BaseException as exc:  # noqa: BLE001 - the caller inspects it
                box["exc"] = exc
            return 9.0

    a.fill(Value())
    return box
