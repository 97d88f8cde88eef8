// The four transforms of a flattened array: gather the elements in logical
// order into one complex buffer, transform it with this thread's plan, build
// the result. The interpreter lock is released from the gather to the
// result's values; only the wrapper touches Python objects.

#include "binding/gil.hpp"
#include "core/errors.hpp"
#include "fft/engine.hpp"
#include "fft/fft.hpp"

namespace tessary::fft {
namespace {

// Each thread plans with its own planners, one per direction, so no lock is
// ever taken; a plan stays alive while it runs even if the cache drops it.
std::shared_ptr<const Plan> thread_plan(std::size_t n, Direction dir) {
    thread_local Planner forward;
    thread_local Planner inverse;
    return (dir == Direction::Forward ? forward : inverse).plan(n, dir);
}

// Transforms n values; returns where the result is: `data` itself or the
// scratch buffer `spare`, which the call allocates when it needs one.
const Complex* transform(Complex* data, std::size_t n, Direction dir, ComplexBuffer& spare) {
    if (n <= 1) return data;
    const std::shared_ptr<const Plan> plan = thread_plan(n, dir);
    spare = ComplexBuffer(plan->scratch_size());
    return plan->run(data, spare.data());
}

// f(i, x) for the i-th element x in logical row-major order.
template <class F>
void walk_values(const View& v, F&& f) {
    std::size_t i = 0;
    if (v.is_c_contiguous()) {
        const double* p = v.ptr;
        const std::size_t n = v.size();
        for (; i < n; ++i) f(i, p[i]);
        return;
    }
    for_each_element(v, [&](double x) {
        f(i, x);
        ++i;
    });
}

ComplexBuffer gather(const NdArray& a) {
    ComplexBuffer buf(a.data.size());
    Complex* out = buf.data();
    if (!a.imag) {
        walk_values(a.data, [out](std::size_t i, double x) { out[i] = {x, 0.0}; });
    } else {
        walk_values(a.data, [out](std::size_t i, double x) { out[i].re = x; });
        walk_values(*a.imag, [out](std::size_t i, double x) { out[i].im = x; });
    }
    return buf;
}

NdArray complex_result(const Complex* v, std::size_t n, double scale = 1.0) {
    NdArray r;
    r.data = Float64Array::uninit(Shape{n});
    r.imag = Float64Array::uninit(Shape{n});
    double* re = r.data.ptr;
    double* im = r.imag->ptr;
    if (scale == 1.0) {
        for (std::size_t i = 0; i < n; ++i) {
            re[i] = v[i].re;
            im[i] = v[i].im;
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            re[i] = v[i].re * scale;
            im[i] = v[i].im * scale;
        }
    }
    return r;
}

}  // namespace

NdArray fft_flat(const NdArray& a) {
    ReleaseGil unlocked;
    ComplexBuffer buf = gather(a), spare;
    const Complex* res = transform(buf.data(), buf.size(), Direction::Forward, spare);
    return complex_result(res, buf.size());
}

NdArray ifft_flat(const NdArray& a) {
    ReleaseGil unlocked;
    ComplexBuffer buf = gather(a), spare;
    const std::size_t n = buf.size();
    const Complex* res = transform(buf.data(), n, Direction::Inverse, spare);
    // A multiplication by the reciprocal, not a division by n: its bits are
    // part of the result.
    const double s = n > 0 ? 1.0 / static_cast<double>(n) : 1.0;
    return complex_result(res, n, s);
}

NdArray rfft_flat(const NdArray& a) {
    ReleaseGil unlocked;
    ComplexBuffer buf = gather(a), spare;
    const std::size_t n = buf.size();
    const Complex* res = transform(buf.data(), n, Direction::Forward, spare);
    return complex_result(res, n == 0 ? 0 : n / 2 + 1);
}

NdArray irfft_flat(const NdArray& a, std::optional<std::uint64_t> n_arg) {
    ReleaseGil unlocked;
    const std::size_t m = a.data.size();
    if (m == 0) {
        NdArray r;
        r.data = Float64Array::uninit(Shape{0});
        return r;
    }
    const std::size_t N = n_arg ? static_cast<std::size_t>(*n_arg) : 2 * m - 2;
    // The output buffer first: an impossible length fails here, before any
    // planning or copying.
    ComplexBuffer spec(N);
    ComplexBuffer given = gather(a);
    const Complex* X = given.data();
    Complex* S = spec.data();
    // The given values, then the conjugate mirror of X_1, X_2, ... from the
    // end backwards, zeros in any gap between them. The spectrum need not be
    // Hermitian (X_0 may have an imaginary part), so the whole complex
    // inverse is taken and its imaginary parts dropped.
    for (std::size_t i = 0; i < N; ++i) {
        if (i < m)
            S[i] = X[i];
        else if (N - i < m)
            S[i] = {X[N - i].re, -X[N - i].im};
        else
            S[i] = {0.0, 0.0};
    }
    ComplexBuffer spare;
    const Complex* res = transform(S, N, Direction::Inverse, spare);
    NdArray r;
    r.data = Float64Array::uninit(Shape{N});
    if (N > 0) {
        const double s = 1.0 / static_cast<double>(N);
        double* out = r.data.ptr;
        for (std::size_t i = 0; i < N; ++i) out[i] = res[i].re * s;
    }
    return r;
}

}  // namespace tessary::fft
