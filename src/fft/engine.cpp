// Plans of the FFT engine: factorisation, twiddle tables, Bluestein's
// convolution and the per-thread plan cache.
#include "fft/engine.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>

#include "core/errors.hpp"
#include "fft/kernels.hpp"

namespace tessary::fft {

ComplexBuffer::ComplexBuffer(std::size_t n) {
    if (n > ~std::size_t(0) / 2) throw_memory_error();
    buf_.allocate(2 * n);
}

namespace detail {
namespace {

const Kernels& pick_kernels() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return avx2_kernels();
    return baseline_kernels();
}

const Kernels& kernels() {
    static const Kernels& k = pick_kernels();
    return k;
}

// exp(sign * 2 pi i t / N) for t < N, from two tables of about sqrt(N)
// entries each: the angle splits as t = hi*B + lo, and the two factors are
// multiplied in long double before rounding, so every value is within about
// half an ulp of the true root whatever N is.
class Roots {
public:
    Roots(std::size_t N, int sign) : N_(N), sign_(sign) {
        B_ = 1;
        while (B_ * B_ < N_) ++B_;
        lo_.resize(B_);
        hi_.resize((N_ + B_ - 1) / B_ + 1);
        for (std::size_t i = 0; i < lo_.size(); ++i) lo_[i] = angle(i);
        for (std::size_t i = 0; i < hi_.size(); ++i) hi_[i] = angle(i * B_);
    }

    Complex operator()(std::size_t t) const {
        const LC& a = hi_[t / B_];
        const LC& b = lo_[t % B_];
        return {static_cast<double>(a.re * b.re - a.im * b.im), static_cast<double>(a.re * b.im + a.im * b.re)};
    }

private:
    struct LC {
        long double re, im;
    };
    LC angle(std::size_t t) const {
        const long double pi = std::numbers::pi_v<long double>;
        const long double a = 2.0L * pi * static_cast<long double>(t % N_) / static_cast<long double>(N_);
        long double s, c;
        sincosl(a, &s, &c);
        return {c, sign_ * s};
    }

    std::size_t N_, B_ = 1;
    int sign_;
    std::vector<LC> lo_, hi_;
};

struct Pass {
    unsigned radix;
    std::size_t m, s;
    std::size_t tw_offset;
    std::size_t table_offset;  // generic radix: its cos/sin tables
};

std::vector<unsigned> factorise(std::size_t n) {
    std::vector<unsigned> f;
    // Radix 8 where it fits: fewer sweeps through memory for long lengths.
    while (n % 8 == 0) {
        f.push_back(8);
        n /= 8;
    }
    while (n % 4 == 0) {
        f.push_back(4);
        n /= 4;
    }
    if (n % 2 == 0) {
        f.push_back(2);
        n /= 2;
    }
    while (n % 9 == 0) {
        f.push_back(9);
        n /= 9;
    }
    for (unsigned p : {3u, 5u}) {
        while (n % p == 0) {
            f.push_back(p);
            n /= p;
        }
    }
    for (std::size_t p = 7; p * p <= n; p += 2) {
        while (n % p == 0) {
            f.push_back(static_cast<unsigned>(p));
            n /= p;
        }
        if (p > kMaxGenericRadix) break;  // a larger factor means Bluestein anyway
    }
    if (n > 1) f.push_back(n > kMaxGenericRadix ? kMaxGenericRadix + 1 : static_cast<unsigned>(n));
    return f;
}

bool is_generic(unsigned radix) { return radix > 5 && radix != 8 && radix != 9; }

bool needs_bluestein(std::size_t n) {
    for (unsigned f : factorise(n))
        if (f > kMaxGenericRadix) return true;
    return false;
}

}  // namespace

// Mixed-radix Stockham passes; the result of the last pass lands in the
// caller's buffer (one copy when the pass count is odd).
class MixedRadix {
public:
    MixedRadix(std::size_t n, Direction dir) : n_(n), inverse_(dir == Direction::Inverse) {
        const std::vector<unsigned> factors = factorise(n);
        const Roots roots(n, inverse_ ? 1 : -1);
        std::size_t tw_count = 0, table_count = 0;
        {
            std::size_t len = n;
            for (unsigned P : factors) {
                len /= P;
                tw_count += len * (P - 1);
                if (is_generic(P)) table_count += 2 * P;
            }
        }
        twiddles_ = ComplexBuffer(tw_count);
        tables_.resize(table_count);
        std::size_t len = n, s = 1, tw = 0, tab = 0;
        for (unsigned P : factors) {
            const std::size_t m = len / P;
            passes_.push_back({P, m, s, tw, tab});
            // Twiddle w^(p*k) of this pass's length len = P*m, taken from
            // the length-n roots at the index p*k*(n/len).
            const std::size_t step = n / len;
            Complex* t = twiddles_.data() + tw;
            for (std::size_t p = 0; p < m; ++p)
                for (unsigned k = 1; k < P; ++k) t[p * (P - 1) + (k - 1)] = roots(p * k * step);
            tw += m * (P - 1);
            if (is_generic(P)) {
                const Roots small(P, 1);
                for (unsigned j = 0; j < P; ++j) {
                    const Complex c = small(j);
                    tables_[tab + j] = c.re;
                    tables_[tab + P + j] = c.im;
                }
                tab += 2 * P;
            }
            len = m;
            s *= P;
        }
    }

    std::size_t size() const noexcept { return n_; }

    void execute(Complex* data, Complex* scratch) const {
        Complex* res = run(data, scratch);
        if (res != data) std::memcpy(data, res, n_ * sizeof(Complex));
    }

    // The passes ping-pong between the two buffers; returns the last one
    // written.
    Complex* run(Complex* data, Complex* scratch) const {
        const Kernels& K = kernels();
        const int dir = inverse_ ? 1 : 0;
        Complex* src = data;
        Complex* dst = scratch;
        for (const Pass& ps : passes_) {
            PassArgs a{src, dst, ps.m, ps.s, twiddles_.data() + ps.tw_offset, ps.radix, nullptr, nullptr};
            switch (ps.radix) {
                case 2: K.radix2[dir](a); break;
                case 3: K.radix3[dir](a); break;
                case 4: K.radix4[dir](a); break;
                case 5: K.radix5[dir](a); break;
                case 8: K.radix8[dir](a); break;
                case 9: K.radix9[dir](a); break;
                default:
                    a.cos_table = tables_.data() + ps.table_offset;
                    a.sin_table = a.cos_table + ps.radix;
                    K.generic[dir](a);
                    break;
            }
            std::swap(src, dst);
        }
        return src;
    }

private:
    std::size_t n_;
    bool inverse_;
    std::vector<Pass> passes_;
    ComplexBuffer twiddles_;
    std::vector<double> tables_;
};

// Bluestein: with the chirp c_j = exp(sign * pi i j^2 / n), the transform is
// X_k = c_k * sum_j (x_j c_j) * conj(c_(k-j)), a convolution computed with
// power-of-two transforms of length M >= 2n - 1.
class Bluestein {
public:
    Bluestein(std::size_t n, Direction dir) : n_(n), M_(convolution_length(n)), fwd_(M_, Direction::Forward) {
        const int sign = dir == Direction::Inverse ? 1 : -1;
        // j^2 mod 2n, so the angle pi j^2 / n stays below 2 pi exactly.
        const Roots roots(2 * n, sign);
        chirp_ = ComplexBuffer(n);
        const unsigned __int128 two_n = 2 * static_cast<unsigned __int128>(n);
        for (std::size_t j = 0; j < n; ++j) {
            const auto sq = static_cast<unsigned __int128>(j) * j;
            chirp_.data()[j] = roots(static_cast<std::size_t>(sq % two_n));
        }
        // The spectrum of conj(c) laid out circularly, scaled by 1/M so the
        // inverse step needs no extra pass.
        kernel_ = ComplexBuffer(M_);
        Complex* b = kernel_.data();
        for (std::size_t j = 0; j < M_; ++j) b[j] = {0.0, 0.0};
        for (std::size_t j = 0; j < n; ++j) {
            const Complex c = {chirp_.data()[j].re, -chirp_.data()[j].im};
            b[j] = c;
            if (j > 0) b[M_ - j] = c;
        }
        ComplexBuffer tmp(M_);
        fwd_.execute(b, tmp.data());
        const double inv_m = 1.0 / static_cast<double>(M_);
        for (std::size_t j = 0; j < M_; ++j) b[j] = {b[j].re * inv_m, b[j].im * inv_m};
    }

    std::size_t scratch_size() const noexcept { return 2 * M_; }

    void execute(Complex* data, Complex* scratch) const {
        Complex* a = scratch;
        Complex* work = scratch + M_;
        const Complex* c = chirp_.data();
        for (std::size_t j = 0; j < n_; ++j) a[j] = mul(data[j], c[j]);
        for (std::size_t j = n_; j < M_; ++j) a[j] = {0.0, 0.0};
        Complex* f = fwd_.run(a, work);
        // Inverse transform as conj(forward(conj(.))): conjugate the
        // product here and the result below.
        const Complex* b = kernel_.data();
        for (std::size_t j = 0; j < M_; ++j) {
            const Complex p = mul(f[j], b[j]);
            f[j] = {p.re, -p.im};
        }
        const Complex* g = fwd_.run(f, f == a ? work : a);
        for (std::size_t k = 0; k < n_; ++k) data[k] = mul({g[k].re, -g[k].im}, c[k]);
    }

private:
    static std::size_t convolution_length(std::size_t n) {
        std::size_t M = 1;
        while (M < 2 * n - 1) M *= 2;
        return M;
    }
    static Complex mul(Complex a, Complex w) {
        return {a.re * w.re - a.im * w.im, a.re * w.im + a.im * w.re};
    }

    std::size_t n_, M_;
    MixedRadix fwd_;
    ComplexBuffer chirp_;
    ComplexBuffer kernel_;
};

}  // namespace detail

class PlanImpl {
public:
    PlanImpl(std::size_t n, Direction dir) {
        if (detail::needs_bluestein(n))
            bluestein.emplace(n, dir);
        else
            mixed.emplace(n, dir);
    }
    std::optional<detail::MixedRadix> mixed;
    std::optional<detail::Bluestein> bluestein;
};

Plan::Plan(std::size_t n, Direction dir) : n_(n), dir_(dir) {
    // No buffer of such a length can exist, and Bluestein's doubled length
    // would overflow.
    if (n > (std::size_t(1) << 58)) throw_memory_error();
    if (n > 1) impl_ = std::make_unique<PlanImpl>(n, dir);
}

Plan::~Plan() = default;

bool Plan::uses_bluestein() const noexcept { return impl_ && impl_->bluestein.has_value(); }

std::size_t Plan::scratch_size() const noexcept {
    if (!impl_) return 0;
    return impl_->bluestein ? impl_->bluestein->scratch_size() : n_;
}

void Plan::execute(Complex* data, Complex* scratch) const {
    if (!impl_) return;  // lengths 0 and 1: the transform is the identity
    if (impl_->bluestein)
        impl_->bluestein->execute(data, scratch);
    else
        impl_->mixed->execute(data, scratch);
}

Complex* Plan::run(Complex* data, Complex* scratch) const {
    if (!impl_) return data;
    if (impl_->bluestein) {
        impl_->bluestein->execute(data, scratch);
        return data;
    }
    return impl_->mixed->run(data, scratch);
}

void Plan::execute(Complex* data) const {
    if (!impl_) return;
    ComplexBuffer scratch(scratch_size());
    execute(data, scratch.data());
}

std::shared_ptr<const Plan> Planner::plan(std::size_t n, Direction dir) {
    for (std::size_t i = 0; i < plans_.size(); ++i) {
        if (plans_[i]->size() == n && plans_[i]->direction() == dir) {
            std::rotate(plans_.begin(), plans_.begin() + static_cast<std::ptrdiff_t>(i),
                        plans_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return plans_.front();
        }
    }
    auto made = std::make_shared<const Plan>(n, dir);
    if (plans_.size() == kCapacity) plans_.pop_back();
    plans_.insert(plans_.begin(), made);
    return made;
}

}  // namespace tessary::fft
