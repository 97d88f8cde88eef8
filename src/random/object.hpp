// The object behind RandomState and Generator: a generator behind its own
// lock, and the borrow flag that every method holds shared for the call.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <mutex>

#include "binding/function.hpp"
#include "random/chacha.hpp"

namespace tessary::random {

struct RngObject {
    PyObject_HEAD
    std::mutex lock;  // taken only with the interpreter lock held, for draws
    ChaCha12 gen;
    BorrowFlag borrow_flag;

    // One draw under the lock: a fill seed, or the seed of a sub-generator.
    std::uint64_t draw() {
        std::lock_guard guard(lock);
        return gen.next_u64();
    }
    ChaCha12 split() { return ChaCha12(draw()); }
    void reseed(std::uint64_t value) {
        ChaCha12 fresh(value);
        std::lock_guard guard(lock);
        gen = fresh;
    }
};

// `self` of a method, shared-borrowed before any parameter is converted.
struct Rng {
    RngObject* obj;
    RngObject* operator->() const noexcept { return obj; }
};

PyObject* new_rng_object(PyTypeObject* type, std::optional<std::uint64_t> seed);
void rng_dealloc(PyObject* self);

}  // namespace tessary::random

namespace tessary {
template <>
struct Arg<random::Rng> {
    random::RngObject* obj;
    SharedBorrow borrow;
    explicit Arg(PyObject* o)
        : obj(reinterpret_cast<random::RngObject*>(o)), borrow(reinterpret_cast<random::RngObject*>(o)->borrow_flag) {}
    random::Rng get() const { return {obj}; }
};
}  // namespace tessary
