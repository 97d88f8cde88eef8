// Tests of the FFT engine alone: every length against a direct transform in
// long double, round trips of long lengths, plans shared between threads
// and the plan cache's bound.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "fft/engine.hpp"
#include "fft/kernels.hpp"

using tessary::fft::Complex;
using tessary::fft::Direction;
using tessary::fft::Plan;
using tessary::fft::Planner;

namespace {

// Counts failed checks across all tests; main turns any nonzero count into exit status 1 after
// every test has run.
int g_failures = 0;

// The size_t argument is a label as much as a length: the kernel test passes P * 100 + s, and the
// planner test passes the cache size.
void check(bool ok, const char* what, std::size_t n, double value) {
    if (!ok) {
        ++g_failures;
        std::fprintf(stderr, "FAIL %s: n=%zu value=%.3e\n", what, n, value);
    }
}

// Equal seeds give equal signals. Braced initialisation runs its two draws left to right, so each
// element takes its real part before its imaginary part, and both lie in [-1, 1).
std::vector<Complex> random_signal(std::size_t n, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Complex> x(n);
    for (auto& v : x) v = {u(gen), u(gen)};
    return x;
}

// The direct transform with the angle reduced exactly (j*k mod n), summed
// in long double.
std::vector<Complex> direct(const std::vector<Complex>& x, Direction dir) {
    // Returns the transform of x in direction dir, with each output bin computed on its own.
    const std::size_t n = x.size();
    // Forward uses the kernel exp(-2 pi i j k / n) and inverse uses exp(+...). Neither is scaled
    // by 1/n, matching what the plans are compared against.
    const long double sign = dir == Direction::Forward ? -1.0L : 1.0L;
    std::vector<Complex> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        long double re = 0, im = 0;
        for (std::size_t j = 0; j < n; ++j) {
            // Reducing j*k first keeps the angle below 2 pi, so cosl and sinl never see large
            // arguments. For example, n = 7, j = 5, k = 4 gives t = 20 mod 7 = 6.
            const std::size_t t = (j * k) % n;
            const long double a = 2.0L * std::numbers::pi_v<long double> * t / n;
            const long double c = cosl(a), s = sign * sinl(a);
            // Complex product of x[j] with (c + i s), accumulated in long double.
            re += x[j].re * c - x[j].im * s;
            im += x[j].re * s + x[j].im * c;
        }
        // Narrowed to double only once the whole sum for bin k is finished.
        out[k] = {static_cast<double>(re), static_cast<double>(im)};
    }
    return out;
}

// Largest deviation relative to the root-mean-square size of the reference.
double relative_error(const std::vector<Complex>& got, const std::vector<Complex>& want) {
    double err = 0, norm = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        err = std::fmax(err, std::hypot(got[i].re - want[i].re, got[i].im - want[i].im));
        norm += want[i].re * want[i].re + want[i].im * want[i].im;
    }
    // An empty reference is treated as size 1 to avoid dividing by zero. With no elements both err
    // and norm are 0, so n = 0 reports an error of 0.
    norm = std::sqrt(norm / static_cast<double>(got.size() ? got.size() : 1));
    // For an all-zero reference the absolute deviation is returned instead.
    return norm > 0 ? err / norm : err;
}

// log2(n) ulps of the rms size: what a sound O(n log n) transform keeps.
double bound(std::size_t n) { return 4e-16 * (std::log2(static_cast<double>(n) + 1) + 1); }

// Every length from 0 to 130 is checked, including the empty and one-point plans, in both
// directions.
void test_against_direct() {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 130; ++n) lengths.push_back(n);
    // Generic radices, mixed factors and Bluestein lengths (prime factors
    // above the generic bound, alone and times small factors).
    for (std::size_t n : {143, 169, 210, 243, 256, 343, 360, 625, 961, 1009, 1024, 1331, 2 * 67 * 3, 4 * 127, 2003})
        lengths.push_back(n);
    // The signal is seeded by its length, so a failure at one n reproduces on its own.
    for (std::size_t n : lengths) {
        const auto x = random_signal(n, static_cast<unsigned>(n));
        for (Direction dir : {Direction::Forward, Direction::Inverse}) {
            auto y = x;
            // The plan transforms y in place. Worked bound: for n = 1024 the tolerance is 4e-16 *
            // (log2(1025) + 1), about 4.4e-15.
            Plan plan(n, dir);
            plan.execute(y.data());
            const double e = relative_error(y, direct(x, dir));
            check(e <= bound(n), dir == Direction::Forward ? "forward vs direct" : "inverse vs direct", n, e);
            // run() leaves the same bits in one of the two buffers.
            auto z = x;
            std::vector<Complex> scratch(plan.scratch_size());
            // run() may leave its result in either z or scratch. The check first requires r to be
            // one of those two buffers, then compares bits with execute().
            const Complex* r = plan.run(z.data(), scratch.data());
            // If r is neither buffer, same starts false and the comparison loop never runs.
            bool same = r == z.data() || r == scratch.data();
            for (std::size_t i = 0; same && i < n; ++i) same = r[i].re == y[i].re && r[i].im == y[i].im;
            check(same, "run() matches execute()", n, 0.0);
        }
    }
}

void test_round_trips() {
    // These lengths are too long for the direct transform, so each one is checked by a forward
    // then inverse round trip instead.
    for (std::size_t n : {std::size_t(1) << 20, std::size_t(531441), std::size_t(390625), std::size_t(999983),
                          std::size_t(823543), std::size_t(67 * 4096), std::size_t(2 * 3 * 5 * 7 * 11 * 13 * 17),
                          std::size_t(65537), std::size_t(1) << 17}) {
        const auto x = random_signal(n, 7);
        auto y = x;
        Plan fwd(n, Direction::Forward), inv(n, Direction::Inverse);
        fwd.execute(y.data());
        inv.execute(y.data());
        // The inverse is unscaled, so the round trip returns n times x; multiplying by 1/n
        // restores x.
        const double s = 1.0 / static_cast<double>(n);
        for (auto& v : y) v = {v.re * s, v.im * s};
        const double e = relative_error(y, x);
        // The tolerance is doubled because two transforms add their rounding.
        check(e <= 2 * bound(n), "round trip", n, e);
    }
}

// Impulses give exact results: x = delta at j0 transforms to the roots
// exp(-2 pi i j0 k / n), whose size is 1 everywhere.
void test_impulse_sizes() {
    // Setting x[1] = 1 makes j0 = 1, so every output should lie on the unit circle.
    for (std::size_t n : {std::size_t(12), std::size_t(999983), std::size_t(1) << 16}) {
        std::vector<Complex> x(n, Complex{0.0, 0.0});
        x[1] = {1.0, 0.0};
        // A temporary plan is enough, since nothing is reused.
        Plan(n, Direction::Forward).execute(x.data());
        double worst = 0;
        // worst holds the largest distance of any output's magnitude from 1.
        for (const auto& v : x) worst = std::fmax(worst, std::fabs(std::hypot(v.re, v.im) - 1.0));
        check(worst <= bound(n), "impulse magnitude", n, worst);
    }
}

// One const plan is run concurrently by four threads. Each works on its own copy, five times, and
// must reproduce the single-threaded bits.
void test_shared_plan() {
    // 3 * 5 * 4096 = 61440 points.
    const std::size_t n = 3 * 5 * 4096;
    const Plan plan(n, Direction::Forward);
    const auto x = random_signal(n, 3);
    auto expected = x;
    plan.execute(expected.data());
    std::vector<std::vector<Complex>> outs(4, x);
    std::vector<std::thread> threads;
    for (auto& out : outs)
        threads.emplace_back([&plan, &out] {
            for (int rep = 0; rep < 5; ++rep) {
                auto y = out;
                plan.execute(y.data());
                if (rep == 4) out = y;
            }
        });
    // All threads are joined before outs is read.
    for (auto& t : threads) t.join();
    for (const auto& out : outs) {
        bool same = true;
        for (std::size_t i = 0; i < n; ++i)
            same &= out[i].re == expected[i].re && out[i].im == expected[i].im;
        check(same, "shared plan gives the same bits on every thread", n, 0.0);
    }
}

// Both kernel builds run the same operations in the same order: every
// pass gives the same bits, for every radix, direction and stride.
void test_kernel_widths_agree() {
    // Fills in the CPU feature data that __builtin_cpu_supports reads.
    __builtin_cpu_init();
    // Without AVX2 the test returns early, counting neither a pass nor a failure.
    if (!__builtin_cpu_supports("avx2")) return;
    namespace d = tessary::fft::detail;
    const d::Kernels& base = d::baseline_kernels();
    const d::Kernels& wide = d::avx2_kernels();
    // cs and sn hold seven entries each, handed to every pass through PassArgs.
    const std::vector<double> cs = {1.0, 0.6234898018587336, -0.22252093395631434, -0.9009688679024191,
                                    -0.9009688679024191, -0.22252093395631434, 0.6234898018587336};
    const std::vector<double> sn = {0.0, 0.7818314824680298, 0.9749279121818236, 0.4338837391175582,
                                    -0.4338837391175582, -0.9749279121818236, -0.7818314824680298};
    // Radices with a dedicated kernel use it. P = 7 has none and falls to the generic pass in the
    // switch.
    for (unsigned P : {2u, 3u, 4u, 5u, 7u, 8u, 9u}) {
        for (std::size_t s : {1, 2, 3, 8, 9}) {
            // For example, P = 3, s = 8 gives n = 3 * 5 * 8 = 120 points.
            const std::size_t m = 5, n = P * m * s;
            const auto x = random_signal(n, P * 100 + static_cast<unsigned>(s));
            // Each pass takes m * (P - 1) twiddles, for example 40 for P = 9.
            const auto tw = random_signal(m * (P - 1), 11);
            // dir is used directly as the index into each kernel's two-entry table.
            for (int dir = 0; dir < 2; ++dir) {
                std::vector<Complex> y0(n), y1(n);
                auto run = [&](const d::Kernels& K, std::vector<Complex>& y) {
                    d::PassArgs a{x.data(), y.data(), m, s, tw.data(), P, cs.data(), sn.data()};
                    switch (P) {
                        case 2: K.radix2[dir](a); break;
                        case 3: K.radix3[dir](a); break;
                        case 4: K.radix4[dir](a); break;
                        case 5: K.radix5[dir](a); break;
                        case 8: K.radix8[dir](a); break;
                        case 9: K.radix9[dir](a); break;
                        default: K.generic[dir](a); break;
                    }
                };
                // Both builds read the same x and twiddles into separate outputs, so any
                // difference in output bits comes from the kernels.
                run(base, y0);
                run(wide, y1);
                bool same = true;
                for (std::size_t i = 0; i < n; ++i) same &= y0[i].re == y1[i].re && y0[i].im == y1[i].im;
                // The label P * 100 + s identifies the case, for example 709 for P = 7, s = 9.
                check(same, "baseline and AVX2 passes give the same bits", P * 100 + s, 0.0);
            }
        }
    }
}

void test_impossible_length() {
    // An odd length above 2^63 would overflow the doubled convolution
    // length if it were planned.
    const std::size_t n = (std::size_t(1) << 63) + 3;
    bool refused = false;
    try {
        // Construction itself must throw. Any std::exception counts as the refusal.
        Plan plan(n, Direction::Forward);
    } catch (const std::exception&) {
        refused = true;
    }
    check(refused, "a length no buffer can hold is refused at once", n, 0.0);
}

void test_planner() {
    Planner planner;
    auto a = planner.plan(100, Direction::Forward);
    // Asking again for the same length and direction must return the very plan obtained before.
    check(planner.plan(100, Direction::Forward) == a, "cached plan reused", 100, 0.0);
    check(planner.plan(100, Direction::Inverse) != a, "direction is part of the key", 100, 0.0);
    // Asks for 2 * kCapacity distinct lengths, twice what the cache may hold, then requires the
    // count to sit exactly at the capacity.
    for (std::size_t n = 2; n < 2 + 2 * Planner::kCapacity; ++n) planner.plan(n, Direction::Forward);
    check(planner.cached() == Planner::kCapacity, "cache stays bounded", planner.cached(), 0.0);
    // The evicted plan is still usable by whoever holds it.
    std::vector<Complex> y(100, Complex{1.0, 0.0});
    // a still refers to the length-100 forward plan, whether or not it stayed in the cache.
    a->execute(y.data());
    // A constant input of 100 ones sums to 100 in bin 0. 0.0 * y[1].re equals y[1].re only when
    // y[1].re is zero, so bin 1 must be exactly zero.
    check(y[0].re == 100.0 && y[1].re == 0.0 * y[1].re, "evicted plan still runs", 100, y[0].re);
}

}  // namespace

// The tests run in a fixed order and each adds to g_failures without stopping the others.
int main() {
    test_against_direct();
    test_round_trips();
    test_impulse_sizes();
    test_shared_plan();
    test_kernel_widths_agree();
    test_impossible_length();
    test_planner();
    // A nonzero count gives exit status 1.
    if (g_failures) {
        std::fprintf(stderr, "%d failure(s)\n", g_failures);
        return 1;
    }
    std::puts("fft engine: all tests passed");
    return 0;
}
