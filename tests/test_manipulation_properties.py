"""Round trips of the shape functions on random shapes and storage orders:
each pair undoes the other, so any element the copy kernel misplaces shows."""
from hypothesis import given, settings, strategies as st

import tessary_native as tn

shapes = st.lists(st.integers(min_value=0, max_value=7), min_size=1, max_size=4)


@st.composite
def arrays(draw):
    """An array of distinct values in a random shape, stored in a random
    axis order (a permutation of a row-major array, copied as it lies)."""
    shape = draw(shapes)
    n = 1
    for d in shape:
        n *= d
    perm = draw(st.permutations(range(len(shape))))
    stored = [shape[p] for p in perm]
    base = tn.reshape(tn.arange(0.0, float(n)), stored) if n else tn.zeros(stored)
    inverse = [perm.index(a) for a in range(len(shape))]
    return tn.transpose_axes(base, inverse)


def same(a, b):
    return a.shape == b.shape and tn.flatten(a).tolist() == tn.flatten(b).tolist()


@settings(max_examples=150, deadline=None)
@given(arrays(), st.data())
def test_split_then_concatenate_gives_the_array_back(a, data):
    axis = data.draw(st.integers(0, a.ndim - 1))
    n = a.shape[axis]
    cuts = sorted(data.draw(st.lists(st.integers(0, n), max_size=4)))
    pieces = tn.split_rs(a, cuts, axis)
    if n == 0:
        assert pieces == []
        return
    assert same(tn.concatenate(pieces, axis), a)


@settings(max_examples=150, deadline=None)
@given(arrays(), st.data())
def test_roll_and_flip_undo_themselves(a, data):
    axis = data.draw(st.integers(0, a.ndim - 1))
    shift = data.draw(st.integers(-20, 20))
    assert same(tn.roll(tn.roll(a, shift, axis), -shift, axis), a)
    assert same(tn.flip(tn.flip(a, axis), axis), a)
    assert same(tn.flip(tn.flip(a)), a)


@settings(max_examples=150, deadline=None)
@given(arrays(), st.data())
def test_permutations_undo_themselves(a, data):
    perm = data.draw(st.permutations(range(a.ndim)))
    inverse = [perm.index(k) for k in range(a.ndim)]
    assert same(tn.transpose_axes(tn.transpose_axes(a, perm), inverse), a)
    assert same(tn.transpose(tn.transpose(a)), a)


@settings(max_examples=150, deadline=None)
@given(arrays(), st.data())
def test_delete_undoes_insert_along_an_axis(a, data):
    axis = data.draw(st.integers(0, a.ndim - 1))
    pos = data.draw(st.integers(0, a.shape[axis]))
    grown = tn.insert_rs(a, [pos], [-1.0], axis)
    assert grown.shape[axis] == a.shape[axis] + 1
    assert same(tn.delete_rs(grown, [pos], axis), a)


@settings(max_examples=150, deadline=None)
@given(arrays(), st.data())
def test_take_along_axis_with_identity_indices(a, data):
    axis = data.draw(st.integers(0, a.ndim - 1))
    if a.size == 0:
        return
    idx = tn.broadcast_to(
        tn.reshape(tn.arange(0.0, float(a.shape[axis])), [a.shape[axis] if k == axis else 1 for k in range(a.ndim)]),
        a.shape,
    )
    assert same(tn.take_along_axis(tn.flatten(a).reshape(a.shape), idx, axis), a)
