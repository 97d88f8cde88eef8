// The module-level sampling functions: each draws from the calling thread's
// generator; a non-empty shape takes one draw as the seed of a parallel fill.
#include "random/random.hpp"

#include "random/sampling.hpp"
#include "random/state.hpp"

namespace tessary::random {
namespace {

// Common road: the one value for an empty shape, else one draw seeding a
// fill. Parameters are checked before this point, so nothing is drawn (and
// GLOBAL_SEED is not fixed) by a call that fails its checks.
template <class One>
NdArray sample(const Shape& shape, const FillSpec& spec, One one) {
    if (shape.empty()) return scalar_result(one(thread_generator()));
    result_count(shape);
    const std::uint64_t seed = thread_generator().next_u64();
    return fill_result(shape, seed, spec);
}

}  // namespace

void seed(std::uint64_t val) {
    offer_global_seed(val);
    reseed_thread_generator(val);
}

std::uint64_t get_state() { return global_seed(); }

NdArray rand(VarArgs args) {
    const Shape shape = shape_from_args(args);
    return sample(shape, uniform_fill(kUnitUniform), [](auto& g) { return u52(g.next_u64()); });
}

NdArray randn(VarArgs args) {
    const Shape shape = shape_from_args(args);
    return sample(shape, {FillSpec::Kind::normal, 0.0, 1.0},
                  [](auto& g) { return standard_normal(g) * 1.0 + 0.0; });
}

NdArray randint(std::int64_t low, std::int64_t high, PyObject* size) {
    const Shape shape = parse_size(size);
    if (low >= high) throw_value_error("low > high (or equal if exclusive) in uniform distribution");
    result_count(shape);
    const std::uint64_t range = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
    return bounded_integers(thread_generator(), low, range, shape);
}

NdArray uniform(Opt<double> low_arg, Opt<double> high_arg, PyObject* size) {
    const double low = low_arg.value.value_or(0.0), high = high_arg.value.value_or(1.0);
    const Shape shape = parse_size(size);
    const UniformSampler sampler = make_uniform(low, high);
    return sample(shape, uniform_fill(sampler), sampler);
}

NdArray normal(Opt<double> loc_arg, Opt<double> scale_arg, PyObject* size) {
    const double loc = loc_arg.value.value_or(0.0), scale = scale_arg.value.value_or(1.0);
    const Shape shape = parse_size(size);
    check_normal_scale(scale);
    return sample(shape, {FillSpec::Kind::normal, loc, scale},
                  [=](auto& g) { return standard_normal(g) * scale + loc; });
}

NdArray beta(double a, double b, PyObject* size) {
    const Shape shape = parse_size(size);
    const BetaSampler sampler = make_beta(a, b);
    FillSpec spec{FillSpec::Kind::beta};
    spec.beta = &sampler;
    return sample(shape, spec, sampler);
}

NdArray gamma(double shape_param, Opt<double> scale_arg, PyObject* size) {
    const double scale = scale_arg.value.value_or(1.0);
    const Shape shape = parse_size(size);
    const GammaSampler sampler = make_gamma(shape_param, scale);
    FillSpec spec{FillSpec::Kind::gamma};
    spec.gamma = &sampler;
    return sample(shape, spec, sampler);
}

NdArray exponential(Opt<double> scale_arg, PyObject* size) {
    const double scale = scale_arg.value.value_or(1.0);
    const Shape shape = parse_size(size);
    const double m = exponential_multiplier(scale);
    return sample(shape, {FillSpec::Kind::exponential, m}, [m](auto& g) { return m * standard_exponential(g); });
}

}  // namespace tessary::random
