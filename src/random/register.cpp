// The random submodule's functions and classes, in registration order.
#include "module.hpp"
#include "random/random.hpp"

namespace tessary {

// Static storage keeps these rows alive after this call returns, for anything that holds on to
// pointers into them.
void register_random_functions(PyObject* module) {
    static PyMethodDef rows[] = {
        def<"seed(val)", "", random::seed>(),
        def<"rand(*args)", "", random::rand>(),
        def<"randn(*args)", "", random::randn>(),
        def<"randint(low, high, size=None)", "", random::randint>(),
        def<"uniform(low=0.0, high=1.0, size=None)", "", random::uniform>(),
        def<"normal(loc=0.0, scale=1.0, size=None)", "", random::normal>(),
        def<"beta(a, b, size=None)", "", random::beta>(),
        def<"gamma(shape_param, scale=1.0, size=None)", "", random::gamma>(),
        def<"exponential(scale=1.0, size=None)", "", random::exponential>(),
        def<"get_state()", "", random::get_state>(),
    };
    add_functions(module, rows);
    // The type objects become module attributes under these names, after the functions; a type
    // object is a PyObject, hence the casts.
    add_to_module(module, "RandomState", reinterpret_cast<PyObject*>(random::random_state_type()));
    add_to_module(module, "Generator", reinterpret_cast<PyObject*>(random::generator_type()));
}

}  // namespace tessary
