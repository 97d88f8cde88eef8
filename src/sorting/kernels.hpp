// Lane kernels of the sorts: a vectorised sort of values with NaN moved to
// the end in input order, and a stable arg-sort through (key, position)
// pairs. Shared with the unique-value functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/alloc.hpp"

namespace tessary::sorting {

// One 128-bit sort key: ordered by `hi`, then by `lo`.
struct KeyPos {
    std::uint64_t lo;  // position
    std::uint64_t hi;  // key
};

// Vectorised ascending sorts of any length.
void vq_sort(std::uint64_t* v, std::size_t n);
void vq_sort(std::int64_t* v, std::size_t n);
void vq_sort(KeyPos* v, std::size_t n);

// n 8-byte words from the array allocator: a large one comes from its cache
// of freed buffers on huge pages, where a new std::vector would write zeros
// into freshly faulted pages first.
template <class T>
class Words {
    static_assert(sizeof(T) == sizeof(double));

public:
    explicit Words(std::size_t n) : b_(n) {}
    T* data() const { return reinterpret_cast<T*>(b_.data()); }
    T* begin() const { return data(); }
    T* end() const { return data() + b_.size(); }
    std::size_t size() const { return b_.size(); }
    T& operator[](std::size_t i) const { return data()[i]; }

private:
    Buffer b_;
};

// Working memory of one thread's lanes, grown on demand and reused.
class Scratch {
public:
    double* doubles(std::size_t n) { return grow(a_, n); }
    KeyPos* pairs(std::size_t n) { return reinterpret_cast<KeyPos*>(grow(b_, 2 * n)); }
    std::uint64_t* keys(std::size_t n) { return reinterpret_cast<std::uint64_t*>(grow(d_, n)); }
    // A lane gathered from strided places (not used by the kernels here).
    double* lane(std::size_t n) { return grow(c_, n); }

private:
    static double* grow(Buffer& b, std::size_t n) {
        if (b.size() < n) b.allocate(n);
        return b.data();
    }
    Buffer a_, b_, c_, d_;
};

// Sorts v ascending by less-than, stably: values that compare equal keep
// their input order (-0.0 and +0.0 included), and NaNs end the array in
// their input order.
void sort_values(double* v, std::size_t n, Scratch& scratch);

// The same, reading v from src[0], src[stride], ... and writing dst[0 .. n);
// dst may be src when stride is 1.
void sort_values_into(const double* src, std::int64_t stride, std::size_t n, double* dst, Scratch& scratch);

// Fills pairs[0 .. n) with (position, key) for v[0], v[stride], ... and
// sorts them: the positions in stable ascending order of value, NaNs last
// in input order. Returns `pairs`.
KeyPos* order_positions(const double* v, std::size_t n, std::int64_t stride, Scratch& scratch);

}  // namespace tessary::sorting
