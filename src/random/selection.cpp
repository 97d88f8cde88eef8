// Generator.choice, shuffle and permutation: one draw seeds a sub-generator
// before `a` is examined, so a call that fails on `a` still advances the
// object's generator.
#include <vector>

#include "binding/errors.hpp"
#include "random/fill.hpp"
#include "random/object.hpp"
#include "random/sampling.hpp"

namespace tessary::random {
namespace {

// An argument's borrow failure carries the argument's note, like the
// conversions of the binding layer.
[[noreturn, gnu::cold]] void argument_borrow_error(const char* message) {
    try {
        throw_error(ErrorKind::Runtime, message);
    } catch (...) {
        set_python_error_from_current();
        add_argument_note("a");
        throw PythonError();
    }
}

SharedBorrow borrow_shared(PyObject* a) {
    SharedBorrow b(as_ndarray(a)->borrow_flag, std::nothrow);
    if (!b) argument_borrow_error(kAlreadyMutablyBorrowed);
    return b;
}

// The real elements of an array in row-major order, copied under a shared
// borrow that ends before any value is drawn.
std::vector<double> population_of_array(PyObject* a) {
    SharedBorrow borrow = borrow_shared(a);
    return c_order_vector(as_ndarray(a)->value.data);
}

std::vector<double> population_of_list(PyObject* a) {
    std::vector<double> v;
    // An item's __float__ may change the list: re-read its length each time.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(a); ++i) {
        PyRef item = PyRef::borrow(PyList_GET_ITEM(a, i));
        v.push_back(float_from_object(item.get()));
    }
    return v;
}

// Fisher-Yates from the end: v[i - 1] swaps with v[U(i)] for i = L .. 2.
template <class T>
void shuffle_procedure(ChaCha12& g, T* v, std::size_t len) {
    for (std::size_t i = len; i >= 2; --i) {
        const std::size_t j = BoundedIndex(i)(g);
        std::swap(v[i - 1], v[j]);
    }
}

NdArray vector_result(const Shape& shape, const double* values) {
    NdArray r;
    r.data = Float64Array::from_values(shape, values);
    return r;
}

PyObject* g_choice(Rng self, PyObject* a, std::optional<std::uint64_t> size, Opt<bool> replace_arg) {
    const bool replace = replace_arg.value.value_or(true);
    const std::uint64_t count = size ? *size : 1;
    ChaCha12 sub = self->split();
    std::vector<double> population;
    if (is_ndarray(a))
        population = population_of_array(a);
    else if (PyList_Check(a))
        population = population_of_list(a);
    else
        throw_type_error("a must be array-like");
    const std::size_t n = population.size();
    if (n == 0) throw_value_error("a must be non-empty");
    if (!replace && count > n) throw_value_error("Cannot take a larger sample than population when 'replace=false'");
    const Shape shape{count};
    checked_sample_count(shape);
    NdArray r;
    r.data = Float64Array::uninit(shape);
    double* out = r.data.ptr;
    if (replace) {
        const BoundedIndex bound(n);
        for (std::size_t k = 0; k < count; ++k) out[k] = population[bound(sub)];
    } else {
        // All n indices are shuffled, however small the sample.
        std::vector<std::uint64_t> index(n);
        for (std::size_t i = 0; i < n; ++i) index[i] = i;
        shuffle_procedure(sub, index.data(), n);
        for (std::size_t k = 0; k < count; ++k) out[k] = population[index[k]];
    }
    if (!size) return to_python(out[0]);
    return to_python(std::move(r));
}

PyObject* g_permutation(Rng self, PyObject* a) {
    ChaCha12 sub = self->split();
    std::uint64_t n = 0;
    bool is_count = true;
    try {
        n = uint64_from_object(a);
    } catch (const PythonError&) {
        PyErr_Clear();
        is_count = false;
    }
    if (is_count) {
        const Shape shape{n};
        checked_sample_count(shape);
        NdArray r;
        r.data = Float64Array::uninit(shape);
        for (std::size_t i = 0; i < n; ++i) r.data.ptr[i] = static_cast<double>(i);
        shuffle_procedure(sub, r.data.ptr, n);
        return to_python(std::move(r));
    }
    if (!is_ndarray(a)) throw_type_error("Expected integer or ndarray");
    // Shuffling the copied values directly applies the same swaps as
    // shuffling an index vector and gathering through it.
    std::vector<double> values = population_of_array(a);
    shuffle_procedure(sub, values.data(), values.size());
    Shape shape = as_ndarray(a)->value.data.dim;
    return to_python(vector_result(shape, values.data()));
}

// Shuffles `a` in place, real and imaginary parts alike, under an exclusive
// borrow of it.
PyObject* g_shuffle(Rng self, PyObject* a) {
    ChaCha12 sub = self->split();
    if (!is_ndarray(a)) throw_type_error("Expected ndarray");
    BorrowFlag& flag = as_ndarray(a)->borrow_flag;
    const std::int64_t state = flag.load(std::memory_order_relaxed);
    if (state == -1) argument_borrow_error(kAlreadyMutablyBorrowed);
    if (state != 0) argument_borrow_error(kAlreadyBorrowed);
    ExclusiveBorrow borrow(flag);
    NdArray& v = as_ndarray(a)->value;
    if (v.data.ndim() != 1) throw_value_error("shuffle only works for 1D arrays");
    const std::size_t len = v.data.dim[0];
    std::vector<std::size_t> index(len);
    for (std::size_t i = 0; i < len; ++i) index[i] = i;
    shuffle_procedure(sub, index.data(), len);
    auto apply = [&](Float64Array& part) {
        std::vector<double> old(len);
        if (len) gather_c(part, old.data());
        const std::int64_t step = part.strides[0];
        for (std::size_t k = 0; k < len; ++k) part.ptr[static_cast<std::int64_t>(k) * step] = old[index[k]];
    };
    apply(v.data);
    if (v.imag) apply(*v.imag);
    Py_RETURN_NONE;
}

}  // namespace

PyMethodDef choice_row() { return method<"Generator", "choice($self, a, size=None, replace=True)", "", g_choice>(); }
PyMethodDef shuffle_row() { return method<"Generator", "shuffle($self, a)", "", g_shuffle>(); }
PyMethodDef permutation_row() { return method<"Generator", "permutation($self, a)", "", g_permutation>(); }

}  // namespace tessary::random
