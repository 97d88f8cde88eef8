"""Helpers shared by the shape-manipulation tests: the same logical values in
several storage orders, and the strides a result is stored with."""
import tessary_native as tn
from helpers import column_major

LAYOUT = "ShapeError/IncompatibleLayout: incompatible memory layout"
INCOMPATIBLE = "ShapeError/IncompatibleShape: incompatible shapes"
OUT_OF_BOUNDS = "ShapeError/OutOfBounds: out of bounds indexing"
OVERFLOW = "ShapeError/Overflow: arithmetic overflow"

M23 = [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]


def A(x):
    """Shorthand for tn.array in the tables."""
    return tn.array(x)


def strides(a):
    """Element strides of the exported buffer (bytes / 8)."""
    return tuple(s // 8 for s in memoryview(a).strides)


def mixed_order(nested):
    """A 3-D `nested` stored with its first axis innermost and the other two
    in row-major order (neither C nor F contiguous)."""
    rolled = tn.moveaxis(tn.array(nested), [0], [2])
    return tn.moveaxis(tn.array(rolled.tolist()), [2], [0])


def layouts(nested):
    """(name, array) pairs holding `nested` in each storage order it allows."""
    out = [("C", tn.array(nested)), ("F", column_major(nested))]
    if tn.array(nested).ndim == 3:
        out.append(("mixed", mixed_order(nested)))
    return out


def cube(shape):
    """Nested lists of 0, 1, 2, ... in row-major order."""
    count = 1
    for d in shape:
        count *= d
    values = [float(i) for i in range(count)]

    def build(offset, dims):
        if not dims:
            return values[offset]
        step = 1
        for d in dims[1:]:
            step *= d
        return [build(offset + i * step, dims[1:]) for i in range(dims[0])]

    return build(0, list(shape))
