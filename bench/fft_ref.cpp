// Same-run references for bench/fft.py, loaded through ctypes: a plain
// iterative radix-2 transform (bit reversal, then log2 n butterfly sweeps
// with a precomputed twiddle table), our own engine called straight from
// C++ (no Python, no gathering), and a Horner loop for polynomial values.
#include <chrono>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

#include "fft/engine.hpp"

namespace {

using clk = std::chrono::steady_clock;

template <class F>
double best_seconds(int reps, F&& f) {
    double best = 1e30;
    for (int r = 0; r < reps; ++r) {
        const auto t0 = clk::now();
        f();
        best = std::fmin(best, std::chrono::duration<double>(clk::now() - t0).count());
    }
    return best;
}

void radix2(std::complex<double>* x, std::size_t n, const std::complex<double>* tw) {
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::size_t half = len / 2, step = n / len;
        for (std::size_t i = 0; i < n; i += len)
            for (std::size_t k = 0; k < half; ++k) {
                const std::complex<double> w = tw[k * step];
                const std::complex<double> a = x[i + k];
                const std::complex<double> b = x[i + k + half];
                // Written out: std::complex's product checks for NaN.
                const std::complex<double> t(b.real() * w.real() - b.imag() * w.imag(),
                                             b.real() * w.imag() + b.imag() * w.real());
                x[i + k] = a + t;
                x[i + k + half] = a - t;
            }
    }
}

}  // namespace

extern "C" {

// Seconds per forward transform of length n (a power of two), best of reps.
double ref_radix2_seconds(std::size_t n, int reps) {
    std::vector<std::complex<double>> tw(n / 2), x(n);
    for (std::size_t k = 0; k < n / 2; ++k)
        tw[k] = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n));
    for (std::size_t i = 0; i < n; ++i) x[i] = {std::sin(0.001 * static_cast<double>(i)), 0.0};
    radix2(x.data(), n, tw.data());
    return best_seconds(reps, [&] { radix2(x.data(), n, tw.data()); });
}

// Seconds per forward transform with our engine, plan made beforehand.
double engine_seconds(std::size_t n, int reps) {
    using namespace tessary::fft;
    const Plan plan(n, Direction::Forward);
    std::vector<Complex> x(n), scratch(plan.scratch_size());
    for (std::size_t i = 0; i < n; ++i) x[i] = {std::sin(0.001 * static_cast<double>(i)), 0.0};
    plan.execute(x.data(), scratch.data());
    return best_seconds(reps, [&] { plan.execute(x.data(), scratch.data()); });
}

// Seconds per evaluation of a degree-`deg` polynomial at n points by Horner.
double horner_seconds(std::size_t deg, std::size_t n, int reps) {
    std::vector<double> c(deg + 1), x(n), out(n);
    for (std::size_t j = 0; j <= deg; ++j) c[j] = 1.0 / static_cast<double>(j + 1);
    for (std::size_t i = 0; i < n; ++i) x[i] = -1.0 + 2.0 * static_cast<double>(i) / static_cast<double>(n);
    volatile double sink = 0;
    const double t = best_seconds(reps, [&] {
        for (std::size_t i = 0; i < n; ++i) {
            double h = 0.0;
            for (std::size_t j = 0; j <= deg; ++j) h = h * x[i] + c[j];
            out[i] = h;
        }
        sink = sink + out[n / 2];
    });
    return t;
}
}
