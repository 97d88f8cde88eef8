// RandomState: the module functions' sampling on the object's own generator.
// A fill takes one draw under the lock as its seed; a single value and every
// randint value are drawn straight from the generator under the lock.
#include "random/object.hpp"
#include "random/random.hpp"
#include "random/sampling.hpp"
#include "random/state.hpp"

namespace tessary::random {
namespace {

// Cached RandomState type, null until random_state_type() first builds it.
PyTypeObject* g_random_state_type = nullptr;

template <class One>
NdArray sample(Rng self, const Shape& shape, const FillSpec& spec, One one) {
    // Unlike Generator, a scalar is sampled from self->gen itself with the lock held throughout,
    // so the generator advances by however many draws the sampler takes. A fill still takes a
    // single draw as its seed.
    if (shape.empty()) {
        std::lock_guard guard(self->lock);
        return scalar_result(one(self->gen));
    }
    // Checked before the draw, so if result_count throws, nothing is taken from the generator.
    result_count(shape);
    return fill_result(shape, self->draw(), spec);
}

// Takes ChaCha12 by its concrete type, which fits because the scalar path passes self->gen; rand
// and random share it.
double one_uniform(ChaCha12& g) { return u52(g.next_u64()); }

NdArray rs_rand(Rng self, VarArgs args) {
    return sample(self, shape_from_args(args), uniform_fill(kUnitUniform), one_uniform);
}

NdArray rs_randn(Rng self, VarArgs args) {
    return sample(self, shape_from_args(args), {FillSpec::Kind::normal, 0.0, 1.0},
                  [](auto& g) { return 0.0 + 1.0 * standard_normal(g); });
}

NdArray rs_randint(Rng self, std::int64_t low, std::optional<std::int64_t> high, PyObject* size) {
    const Shape shape = parse_size(size);
    // The one-argument form draws from 0 .. low - 1, so randint(5) gives 0 .. 4.
    const std::int64_t lo = high ? low : 0, hi = high ? *high : low;
    if (lo >= hi) throw_value_error("low > high (or equal if exclusive) in uniform distribution");
    result_count(shape);
    // Because lo < hi, the difference is 1 .. 2^64 - 1 in unsigned arithmetic: lo = -2^63 and hi =
    // 2^63 - 1 give 2^64 - 1.
    const std::uint64_t range = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
    // Every value of the array is drawn under the lock, straight from the object's generator
    // rather than through a fill seed.
    std::lock_guard guard(self->lock);
    return bounded_integers(self->gen, lo, range, shape);
}

NdArray rs_random(Rng self, PyObject* size) {
    return sample(self, parse_size(size), uniform_fill(kUnitUniform), one_uniform);
}

NdArray rs_normal(Rng self, Opt<double> loc_arg, Opt<double> scale_arg, PyObject* size) {
    const double loc = loc_arg.value.value_or(0.0), scale = scale_arg.value.value_or(1.0);
    const Shape shape = parse_size(size);
    check_normal_scale(scale);
    return sample(self, shape, {FillSpec::Kind::normal, loc, scale},
                  [=](auto& g) { return loc + scale * standard_normal(g); });
}

NdArray rs_uniform(Rng self, Opt<double> low_arg, Opt<double> high_arg, PyObject* size) {
    const double low = low_arg.value.value_or(0.0), high = high_arg.value.value_or(1.0);
    const Shape shape = parse_size(size);
    const UniformSampler sampler = make_uniform(low, high);
    return sample(self, shape, uniform_fill(sampler), sampler);
}

// reseed builds the new generator before taking the lock, then swaps it in under the lock.
void rs_seed(Rng self, std::uint64_t val) { self->reseed(val); }

PyObject* construct_random_state(std::optional<std::uint64_t> seed) {
    return new_rng_object(g_random_state_type, seed);
}

PyObject* random_state_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return Callable<"RandomState", "RandomState(seed=None)", construct_random_state>::construct(
        reinterpret_cast<PyObject*>(type), args, kwargs);
}

}  // namespace

// The members were placement-constructed in memory from tp_alloc, so the destructor runs
// explicitly. The type is read first because tp_free releases the object, and the reference each
// instance holds on its heap type is dropped last.
void rng_dealloc(PyObject* self) {
    PyTypeObject* tp = Py_TYPE(self);
    reinterpret_cast<RngObject*>(self)->~RngObject();
    tp->tp_free(self);
    Py_DECREF(tp);
}

PyObject* new_rng_object(PyTypeObject* type, std::optional<std::uint64_t> seed) {
    // Unseeded objects come from operating-system entropy, never from
    // GLOBAL_SEED, so seed() does not make them reproducible.
    const std::uint64_t s = seed ? *seed : entropy_draw();
    // tp_alloc returns raw object memory, so each C++ member is started with placement new before
    // the object is used. A failed allocation throws PythonError with nothing constructed.
    PyObject* o = type->tp_alloc(type, 0);
    if (!o) throw PythonError();
    auto* r = reinterpret_cast<RngObject*>(o);
    new (&r->lock) std::mutex();
    new (&r->gen) ChaCha12(s);
    new (&r->borrow_flag) BorrowFlag(0);
    return o;
}

// The same once-only build as generator_type, with the RandomState method table.
PyTypeObject* random_state_type() {
    if (g_random_state_type) return g_random_state_type;
    static PyMethodDef methods[] = {
        method<"RandomState", "rand($self, *args)", "", rs_rand>(),
        method<"RandomState", "randn($self, *args)", "", rs_randn>(),
        method<"RandomState", "randint($self, low, high=None, size=None)", "", rs_randint>(),
        method<"RandomState", "random($self, size=None)", "", rs_random>(),
        method<"RandomState", "normal($self, loc=0.0, scale=1.0, size=None)", "", rs_normal>(),
        method<"RandomState", "uniform($self, low=0.0, high=1.0, size=None)", "", rs_uniform>(),
        method<"RandomState", "seed($self, val)", "", rs_seed>(),
        {nullptr, nullptr, 0, nullptr},
    };
    static PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>("RandomState(seed=None)")},
        {Py_tp_new, reinterpret_cast<void*>(random_state_new)},
        {Py_tp_dealloc, reinterpret_cast<void*>(rng_dealloc)},
        {Py_tp_methods, methods},
        {0, nullptr},
    };
    // Shares RngObject's layout and rng_dealloc with Generator; only the methods differ.
    static PyType_Spec spec = {"builtins.RandomState", sizeof(RngObject), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};
    PyObject* t = PyType_FromSpec(&spec);
    if (!t) throw_panic("failed to create the RandomState type");
    g_random_state_type = reinterpret_cast<PyTypeObject*>(t);
    return g_random_state_type;
}

}  // namespace tessary::random
