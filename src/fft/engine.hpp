// The FFT engine: unnormalised complex transforms of any length, planned once
// and run many times. Plain C++ (no Python), so its own tests link it alone.
//
// Lengths whose prime factors are all small run as mixed-radix Stockham
// passes (radix 8, 4, 2, 9, 3, 5 and a generic odd radix); a length with a large
// prime factor runs as Bluestein's chirp convolution on a power-of-two
// transform, so every length costs O(n log n).
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "core/alloc.hpp"

namespace tessary::fft {

struct Complex {
    double re;
    double im;
};

// Forward: X_k = sum_j x_j exp(-2 pi i jk/n). Inverse: the same with +i.
// Neither is scaled.
enum class Direction : unsigned char { Forward, Inverse };

// Owned, 64-byte aligned storage of complex values (uninitialised).
class ComplexBuffer {
public:
    ComplexBuffer() = default;
    explicit ComplexBuffer(std::size_t n);
    Complex* data() const noexcept { return reinterpret_cast<Complex*>(buf_.data()); }
    std::size_t size() const noexcept { return buf_.size() / 2; }

private:
    Buffer buf_;
};

class PlanImpl;

// An immutable plan for one length and direction. Shareable between threads:
// execute() keeps all its working state on the caller's side.
class Plan {
public:
    Plan(std::size_t n, Direction dir);
    ~Plan();
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;

    std::size_t size() const noexcept { return n_; }
    Direction direction() const noexcept { return dir_; }
    // True when the plan convolves through a power-of-two transform.
    bool uses_bluestein() const noexcept;

    // Transforms data[0 .. n) in place. `scratch` holds scratch_size()
    // values; the overload without it allocates its own.
    void execute(Complex* data, Complex* scratch) const;
    void execute(Complex* data) const;
    std::size_t scratch_size() const noexcept;
    // Like execute(data, scratch), but leaves the result in whichever of the
    // two buffers the last pass wrote and returns it, saving a copy; the
    // other buffer's contents are then undefined.
    Complex* run(Complex* data, Complex* scratch) const;

private:
    std::size_t n_;
    Direction dir_;
    std::unique_ptr<PlanImpl> impl_;
};

// A plan cache for one thread: plans by length and direction, the most
// recently used kept first. Bounded, so a program that sweeps many lengths
// does not keep every table it ever built.
class Planner {
public:
    static constexpr std::size_t kCapacity = 32;

    std::shared_ptr<const Plan> plan(std::size_t n, Direction dir);
    std::size_t cached() const noexcept { return plans_.size(); }

private:
    std::vector<std::shared_ptr<const Plan>> plans_;
};

}  // namespace tessary::fft
