// Generator: one draw from the object's generator per call. A fill method
// with a non-empty shape uses it as the fill seed; everything else seeds a
// sub-generator that the call owns, and draws its values serially from it.
#include <algorithm>
#include <cmath>
#include <vector>

#include "binding/function.hpp"
#include "random/object.hpp"
#include "random/random.hpp"
#include "random/sampling.hpp"
#include "random/state.hpp"

namespace tessary::random {
namespace {

// Cached type object, null until generator_type() first builds it; construct_generator passes it
// to new_rng_object.
PyTypeObject* g_generator_type = nullptr;

// Fill path: the empty shape takes its one value from a sub-generator.
template <class One>
NdArray fill_or_one(Rng self, const Shape& shape, const FillSpec& spec, One one) {
    // A scalar takes one locked draw as the seed of a fresh sub-generator and samples from that
    // sub-generator. The object's generator therefore advances by exactly one draw, however many
    // draws the sampler itself takes.
    if (shape.empty()) {
        ChaCha12 sub = self->split();
        return scalar_result(one(sub));
    }
    result_count(shape);
    // The draw becomes the fill seed, so the array follows from this one word with the shape and
    // spec, whichever pool threads compute its chunks.
    return fill_result(shape, self->draw(), spec);
}

// Serial path: every value from the sub-generator, in row-major order. Long
// runs read the same stream through larger refills.
template <class One>
NdArray serial(Rng self, const Shape& shape, One one) {
    // The empty shape is one scalar value, hence the floor of 1. A shape with a zero dimension,
    // such as (3, 0), gives n = 0 and writes nothing.
    const std::size_t n = std::max<std::size_t>(result_count(shape), shape.empty() ? 1 : 0);
    // Taken before the branch and for every n, including 0, so each serial call advances the
    // object's generator by exactly one draw.
    const std::uint64_t seed = self->draw();
    NdArray r;
    r.data = Float64Array::uninit(shape);
    double* out = r.data.ptr;
    // The threshold only chooses how the sub-generator buffers its words. Both types read the same
    // stream from one seed, so a result does not change when its length crosses 64.
    if (n < 64) {
        ChaCha12 sub(seed);
        for (std::size_t i = 0; i < n; ++i) out[i] = one(sub);
    } else {
        ChaCha12Bulk sub(seed);
        for (std::size_t i = 0; i < n; ++i) out[i] = one(sub);
    }
    return r;
}

NdArray g_random(Rng self, PyObject* size) {
    return fill_or_one(self, parse_size(size), uniform_fill(kUnitUniform),
                       [](auto& g) { return u52(g.next_u64()); });
}

NdArray g_standard_normal(Rng self, PyObject* size) {
    return fill_or_one(self, parse_size(size), {FillSpec::Kind::normal, 0.0, 1.0},
                       [](auto& g) { return standard_normal(g) * 1.0 + 0.0; });
}

// With high omitted, low becomes the upper bound and 0 the lower: integers(5) gives 0 .. 4, or 0
// .. 5 with endpoint.
NdArray g_integers(Rng self, std::int64_t low, std::optional<std::int64_t> high, PyObject* size,
                   Opt<bool> endpoint_arg) {
    const bool endpoint = endpoint_arg.value.value_or(false);
    const std::int64_t lo = high ? low : 0, hi = high ? *high : low;
    // Bounds are checked before size is parsed. With endpoint, lo == hi is accepted and gives
    // range 1, so every value equals lo.
    if (endpoint ? hi < lo : hi <= lo) throw_value_error("high must be > low");
    const Shape shape = parse_size(size);
    // The count of values, 1 .. 2^64 - 1; 0 stands for all 2^64 of them,
    // where every draw is a value as it is.
    const std::uint64_t range =
        static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) + (endpoint ? 1 : 0);
    // The unsigned sum wraps to 0 only for the full int64 span. For lo = -2^63, hi = 2^63 - 1 with
    // endpoint, (2^64 - 1) + 1 = 0, and each draw is read as a signed value as it is.
    if (range == 0)
        return serial(self, shape, [](auto& g) { return static_cast<double>(static_cast<std::int64_t>(g.next_u64())); });
    // Adding in unsigned arithmetic and casting back handles negative lo. With lo = -3 and an
    // offset of 2, 2^64 - 3 + 2 is 2^64 - 1, which reads as -1.
    const Bounded64 bound(range);
    return serial(self, shape, [lo, bound](auto& g) {
        return static_cast<double>(static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + bound(g)));
    });
}

// make_uniform runs before any draw. The spec only points at this local sampler, which lives until
// fill_or_one has returned.
NdArray g_uniform(Rng self, Opt<double> low_arg, Opt<double> high_arg, PyObject* size) {
    const double low = low_arg.value.value_or(0.0), high = high_arg.value.value_or(1.0);
    const Shape shape = parse_size(size);
    const UniformSampler sampler = make_uniform(low, high);
    return fill_or_one(self, shape, uniform_fill(sampler), sampler);
}

NdArray g_normal(Rng self, Opt<double> loc_arg, Opt<double> scale_arg, PyObject* size) {
    const double loc = loc_arg.value.value_or(0.0), scale = scale_arg.value.value_or(1.0);
    const Shape shape = parse_size(size);
    check_normal_scale(scale);
    return fill_or_one(self, shape, {FillSpec::Kind::normal, loc, scale},
                       [=](auto& g) { return standard_normal(g) * scale + loc; });
}

NdArray g_beta(Rng self, double a, double b, PyObject* size) {
    const Shape shape = parse_size(size);
    const BetaSampler sampler = make_beta(a, b);
    FillSpec spec{FillSpec::Kind::beta};
    spec.beta = &sampler;
    return fill_or_one(self, shape, spec, sampler);
}

NdArray g_gamma(Rng self, double shape_param, Opt<double> scale_arg, PyObject* size) {
    const double scale = scale_arg.value.value_or(1.0);
    const Shape shape = parse_size(size);
    const GammaSampler sampler = make_gamma(shape_param, scale);
    FillSpec spec{FillSpec::Kind::gamma};
    spec.gamma = &sampler;
    return fill_or_one(self, shape, spec, sampler);
}

NdArray g_exponential(Rng self, Opt<double> scale_arg, PyObject* size) {
    const double scale = scale_arg.value.value_or(1.0);
    const Shape shape = parse_size(size);
    // FillSpec keeps the multiplier m in p0. The fill computes m * x and this lambda x * m, the
    // same product, since floating multiplication is commutative.
    const double m = exponential_multiplier(scale);
    return fill_or_one(self, shape, {FillSpec::Kind::exponential, m},
                       [m](auto& g) { return standard_exponential(g) * m; });
}

NdArray g_binomial(Rng self, std::uint64_t n, double p, PyObject* size) {
    const Shape shape = parse_size(size);
    // The negated test rejects NaN as well as negative p. Binomial has no fill kind, so every size
    // is drawn serially.
    if (!(p >= 0.0)) throw_value_error("p < 0 or is NaN in binomial distribution");
    if (p > 1.0) throw_value_error("p > 1 in binomial distribution");
    const BinomialSampler sampler(n, p);
    return serial(self, shape, sampler);
}

NdArray g_poisson(Rng self, double lam, PyObject* size) {
    const Shape shape = parse_size(size);
    if (!std::isfinite(lam)) throw_value_error("lambda is infinite or nan in Poisson distribution");
    if (!(lam > 0.0)) throw_value_error("lambda is not positive in Poisson distribution");
    if (lam >= 12.0 && lam > 1.844e19)
        throw_value_error("lambda is too large in Poisson distribution, see Poisson::MAX_LAMBDA");
    const PoissonSampler sampler(lam);
    return serial(self, shape, sampler);
}

// `a` is the scale and `scale` the shape; the messages name them so.
NdArray g_weibull(Rng self, double a, Opt<double> scale_arg, PyObject* size) {
    const double scale = scale_arg.value.value_or(1.0);
    const Shape shape = parse_size(size);
    if (!(a > 0.0)) throw_value_error("scale is not positive in Weibull distribution");
    if (!(scale > 0.0)) throw_value_error("shape is not positive in Weibull distribution");
    // This maps onto the fill's b * pow(-log(u), a) with a = p0 = 1 / scale and b = p1 = a. For a
    // = 2 and scale = 4, both paths give 2 * (-log u)^0.25.
    const double inv = 1.0 / scale;
    return fill_or_one(self, shape, {FillSpec::Kind::weibull, inv, a},
                       [=](auto& g) { return a * std::pow(-std::log(u53o(g.next_u64())), inv); });
}

NdArray g_logistic(Rng self, Opt<double> loc_arg, Opt<double> scale_arg, PyObject* size) {
    const double loc = loc_arg.value.value_or(0.0), scale = scale_arg.value.value_or(1.0);
    const Shape shape = parse_size(size);
    // Inverse of the logistic distribution function: u = 0.5 gives log(1) = 0, so the value is
    // loc. There is no fill kind, so large arrays are drawn serially.
    return serial(self, shape, [=](auto& g) {
        const double u = u52(g.next_u64());
        return std::log(u / (1.0 - u)) * scale + loc;
    });
}

NdArray g_cauchy(Rng self, Opt<double> loc_arg, Opt<double> scale_arg, PyObject* size) {
    const double loc = loc_arg.value.value_or(0.0), scale = scale_arg.value.value_or(1.0);
    const Shape shape = parse_size(size);
    if (!(scale > 0.0)) throw_value_error("scale is not positive in Cauchy distribution");
    // The fill's a + b * tan(u * pi) and this tan(pi * u) * scale + loc differ only in the order
    // of commutative operands, so the same word gives the same value on both paths.
    return fill_or_one(self, shape, {FillSpec::Kind::cauchy, loc, scale}, [=](auto& g) {
        return std::tan(3.141592653589793 * u53(g.next_u64())) * scale + loc;
    });
}

NdArray g_laplace(Rng self, Opt<double> loc_arg, Opt<double> scale_arg, PyObject* size) {
    const double loc = loc_arg.value.value_or(0.0), scale = scale_arg.value.value_or(1.0);
    const Shape shape = parse_size(size);
    return serial(self, shape, [=](auto& g) {
        const double u = u52(g.next_u64());
        // Splits at u = 0.5 into two exponential tails: u = 0.25 gives loc + scale * log(0.5),
        // about loc - 0.693 * scale, and u = 0.75 gives about loc + 0.693 * scale.
        return u < 0.5 ? loc + scale * std::log(2.0 * u) : loc - scale * std::log(2.0 * (1.0 - u));
    });
}

PyObject* construct_generator(std::optional<std::uint64_t> seed) { return new_rng_object(g_generator_type, seed); }

PyObject* generator_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return Callable<"Generator", "Generator(seed=None)", construct_generator>::construct(
        reinterpret_cast<PyObject*>(type), args, kwargs);
}

}  // namespace

// The rows of choice, shuffle and permutation (selection.cpp).
PyMethodDef choice_row();
PyMethodDef shuffle_row();
PyMethodDef permutation_row();

PyTypeObject* generator_type() {
    if (g_generator_type) return g_generator_type;
    // Static, because the built type keeps referring to this table for as long as it lives; the
    // all-null row ends the table.
    static PyMethodDef methods[] = {
        method<"Generator", "random($self, size=None)", "", g_random>(),
        method<"Generator", "standard_normal($self, size=None)", "", g_standard_normal>(),
        method<"Generator", "integers($self, low, high=None, size=None, endpoint=False)", "", g_integers>(),
        choice_row(),
        shuffle_row(),
        permutation_row(),
        method<"Generator", "uniform($self, low=0.0, high=1.0, size=None)", "", g_uniform>(),
        method<"Generator", "normal($self, loc=0.0, scale=1.0, size=None)", "", g_normal>(),
        method<"Generator", "beta($self, a, b, size=None)", "", g_beta>(),
        method<"Generator", "gamma($self, shape_param, scale=1.0, size=None)", "", g_gamma>(),
        method<"Generator", "exponential($self, scale=1.0, size=None)", "", g_exponential>(),
        method<"Generator", "binomial($self, n, p, size=None)", "", g_binomial>(),
        method<"Generator", "poisson($self, lam, size=None)", "", g_poisson>(),
        method<"Generator", "weibull($self, a, scale=1.0, size=None)", "", g_weibull>(),
        method<"Generator", "logistic($self, loc=0.0, scale=1.0, size=None)", "", g_logistic>(),
        method<"Generator", "cauchy($self, loc=0.0, scale=1.0, size=None)", "", g_cauchy>(),
        method<"Generator", "laplace($self, loc=0.0, scale=1.0, size=None)", "", g_laplace>(),
        {nullptr, nullptr, 0, nullptr},
    };
    static PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>("Generator(seed=None)")},
        {Py_tp_new, reinterpret_cast<void*>(generator_new)},
        {Py_tp_dealloc, reinterpret_cast<void*>(rng_dealloc)},
        {Py_tp_methods, methods},
        {0, nullptr},
    };
    // The basic size is sizeof(RngObject), so tp_alloc reserves room for the lock, generator and
    // borrow flag that new_rng_object constructs in place.
    static PyType_Spec spec = {"builtins.Generator", sizeof(RngObject), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};
    PyObject* t = PyType_FromSpec(&spec);
    if (!t) throw_panic("failed to create the Generator type");
    g_generator_type = reinterpret_cast<PyTypeObject*>(t);
    return g_generator_type;
}

}  // namespace tessary::random
