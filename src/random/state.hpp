// Random state: the process-wide seed, each thread's generator, the
// operating-system-seeded source of unseeded objects, and the readers of
// `size` arguments.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <span>

#include "core/array.hpp"
#include "random/chacha.hpp"

namespace tessary::random {

// One draw from this thread's operating-system-seeded generator.
std::uint64_t entropy_draw();

// GLOBAL_SEED, fixed by the first of seed(val) and the first use.
std::uint64_t global_seed();
// Sets GLOBAL_SEED when still unset; the first value wins.
void offer_global_seed(std::uint64_t value);

// The calling thread's generator, derived from GLOBAL_SEED and the thread's
// identifier on first use. Used only with the interpreter lock held.
ChaCha12& thread_generator();
// seed(val) on this thread: the generator is seeded from val itself.
void reseed_thread_generator(std::uint64_t value);

// SipHash-1-3 of one 64-bit value (8 bytes little-endian) under key (0, 0).
std::uint64_t siphash13(std::uint64_t value) noexcept;

// `size`: None or absent, an unsigned 64-bit int, or a tuple or list of
// them. The empty shape means one value (a 0-d result).
Shape parse_size(PyObject* size);
// Positional dimensions: each one that converts to unsigned 64 bits counts,
// the others are skipped.
Shape shape_from_args(std::span<PyObject* const> args);

}  // namespace tessary::random
