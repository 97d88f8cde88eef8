"""A short tour of tessary_native: run with `make demo`."""

import tessary_native as tn

# Arrays come from nested Python data; every element is a float64.
a = tn.array([[1, 2, 3], [4, 5, 6]])
print("shape", a.shape, "ndim", a.ndim, "size", a.size, "dtype", a.dtype)
print("as lists", a.tolist())

# Complex data gives a complex array: a real part and an imaginary part.
z = tn.array([1 + 2j, 3 - 4j])
print("complex", z.dtype, z.tolist(), "real", z.real.tolist(), "imag", z.imag.tolist())

# build_array also reports what kind of Python numbers the data held.
arr, kind = tn.build_array([True, False, True])
print("build_array kind", kind, "(2 means booleans)", arr.tolist())

# The transpose is a copy stored column-major; buffer consumers see its strides.
t = a.T
view = memoryview(t)
print("T", t.tolist(), "strides in bytes", view.strides, "C-contiguous", view.c_contiguous)
view.release()

# Iteration walks the first axis from a snapshot.
for row in a:
    print("row", row.tolist())

# item() reads one element; fill() writes every element in place.
print("a.item(1, 2) =", a.item(1, 2))
b = a.copy()
b.fill(0.5)
print("filled copy", b.tolist(), "original unchanged", a.tolist())

# astype adapts values to a named type; storage stays float64.
print("astype int", tn.array([1.7, -1.7]).astype("int").tolist())

# Arrays print as text; creation functions make filled, ranged and spaced arrays.
print(repr(tn.linspace(0.0, 1.0, 5)))
print(tn.arange(0.0, 6.0, 1.0), tn.zeros((2, 2)).tolist(), tn.eye(2).tolist())

# Elementwise functions and operators broadcast: shapes (2, 3) and (3,) combine.
row = tn.array([10, 20, 30])
print("add", tn.add(a, row).tolist())
print("operators", (a * 2 - 1).tolist(), (1 / tn.array([2.0, -0.0])).tolist())
print("comparison", (a > 3).tolist(), "allclose", tn.allclose(a, a + 1e-12, 1e-9, 0.0))

# Large arrays run on the worker pool; its size can be set for a block of code.
big = tn.ones(1_000_000)
with tn.parallel_context(2) as workers:
    print("sum of a million ones on", workers, "workers:", tn.add(big, big).item(0) * 500_000)
print("threads now", tn.get_num_threads(), "of", tn.get_num_cpus(), "processors")
