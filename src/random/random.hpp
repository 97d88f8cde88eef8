// The random submodule: module functions and the two generator classes.
#pragma once

#include "binding/function.hpp"

namespace tessary::random {

// Sets the global seed through offer_global_seed and reseeds only the calling thread's generator.
void seed(std::uint64_t val);
// Returns the global seed, not the position of any generator.
std::uint64_t get_state();
NdArray rand(VarArgs args);
NdArray randn(VarArgs args);
NdArray randint(std::int64_t low, std::int64_t high, PyObject* size);
NdArray uniform(Opt<double> low, Opt<double> high, PyObject* size);
NdArray normal(Opt<double> loc, Opt<double> scale, PyObject* size);
NdArray beta(double a, double b, PyObject* size);
NdArray gamma(double shape_param, Opt<double> scale, PyObject* size);
NdArray exponential(Opt<double> scale, PyObject* size);

// Each builds its type once and afterwards returns the cached object.
PyTypeObject* random_state_type();
PyTypeObject* generator_type();

}  // namespace tessary::random
