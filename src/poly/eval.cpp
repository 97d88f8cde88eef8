// Evaluation, derivatives and antiderivatives.
#include <algorithm>
#include <bit>
#include <cmath>

#include "core/errors.hpp"
#include "poly/poly.hpp"

namespace tessary::poly {

std::vector<double> coefficients(const NdArray& a) { return c_order_vector(a.data); }

NdArray vector_result(const double* values, std::size_t n) {
    NdArray r;
    r.data = Float64Array::uninit(Shape{n});
    if (n > 0) std::copy(values, values + n, r.data.ptr);
    return r;
}

namespace {

// Points are evaluated in blocks: for each term the whole block takes its
// power and its product-and-sum, so the inner loops run across points and
// vectorise. Each point still sees exactly the operations of the scalar
// rule, in the same order: h = (v^e * c_j) + h for j = 0 .. L-1, with v^e
// by binary exponentiation. The squarings v^(2^b) are shared by all terms.
constexpr std::size_t kBlock = 256;

// One term for a whole block in a single loop: r = x or 1.0, times each of
// the K squarings in order, then h += r * c. K is fixed per instance so the
// loop over points vectorises.
template <unsigned K>
void term_k(const double* start, const double* const* factors, double cj, double* h, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        double r = start ? start[i] : 1.0;
        for (unsigned t = 0; t < K; ++t) r = r * factors[t][i];
        h[i] = r * cj + h[i];
    }
}

constexpr unsigned kFusedFactors = 8;
using TermFn = void (*)(const double*, const double* const*, double, double*, std::size_t);
constexpr TermFn fused_term[kFusedFactors + 1] = {term_k<0>, term_k<1>, term_k<2>, term_k<3>, term_k<4>,
                                                  term_k<5>, term_k<6>, term_k<7>, term_k<8>};

unsigned exponent_bits(std::size_t L) {
    const std::uint64_t top = L - 1;
    return top == 0 ? 1 : static_cast<unsigned>(std::bit_width(top));
}

// `sq` has room for exponent_bits(L) rows of kBlock values.
void eval_block(const double* c, std::size_t L, const double* x, double* out, std::size_t count,
                std::vector<double>& sq) {
    const std::uint64_t top = L - 1;
    const unsigned bits = exponent_bits(L);
    // sq[b][i] = x_i squared b times.
    std::copy(x, x + count, sq.begin());
    for (unsigned b = 1; b < bits; ++b) {
        const double* prev = sq.data() + (b - 1) * kBlock;
        double* cur = sq.data() + b * kBlock;
        for (std::size_t i = 0; i < count; ++i) cur[i] = prev[i] * prev[i];
    }
    double h[kBlock];
    double r[kBlock];
    for (std::size_t i = 0; i < count; ++i) h[i] = 0.0;
    for (std::size_t j = 0; j < L; ++j) {
        const std::uint64_t e = top - j;
        const double cj = c[j];
        // The squarings this power multiplies in, lowest first.
        const double* factors[64];
        unsigned k = 0;
        for (unsigned b = 1; b < bits; ++b)
            if ((e >> b) & 1) factors[k++] = sq.data() + b * kBlock;
        const double* start = (e & 1) ? x : nullptr;
        if (k <= kFusedFactors) {
            fused_term[k](start, factors, cj, h, count);
            continue;
        }
        if (start) {
            for (std::size_t i = 0; i < count; ++i) r[i] = x[i];
        } else {
            for (std::size_t i = 0; i < count; ++i) r[i] = 1.0;
        }
        for (unsigned t = 0; t < k; ++t)
            for (std::size_t i = 0; i < count; ++i) r[i] = r[i] * factors[t][i];
        for (std::size_t i = 0; i < count; ++i) h[i] = r[i] * cj + h[i];
    }
    std::copy(h, h + count, out);
}

}  // namespace

NdArray polyval(const NdArray& coef, const NdArray& x) {
    const std::vector<double> c = coefficients(coef);
    const std::vector<double> xs = coefficients(x);
    NdArray r;
    r.data = Float64Array::uninit(x.data.dim);
    double* out = r.data.ptr;
    const std::size_t n = xs.size();
    if (c.empty()) {
        std::fill(out, out + n, 0.0);
        return r;
    }
    std::vector<double> sq(static_cast<std::size_t>(exponent_bits(c.size())) * kBlock);
    for (std::size_t start = 0; start < n; start += kBlock) {
        const std::size_t count = std::min(kBlock, n - start);
        eval_block(c.data(), c.size(), xs.data() + start, out + start, count, sq);
    }
    return r;
}

NdArray polyder(const NdArray& coef, Opt<std::uint64_t> m_arg) {
    std::vector<double> c = coefficients(coef);
    const std::uint64_t m = m_arg.value.value_or(1);
    // An empty list has no terms, and its derivative has none either.
    if (m == 0 || c.empty()) return vector_result(c);
    // Each pass drops one term until one is left; the next makes it [0.0],
    // and every pass after that keeps [0.0], so a huge m stops early.
    if (m >= c.size()) return vector_result(std::vector<double>{0.0});
    for (std::uint64_t pass = 0; pass < m; ++pass) {
        const std::size_t n = c.size() - 1;
        for (std::size_t i = 0; i < n; ++i) c[i] = static_cast<double>(n - i) * c[i];
        c.pop_back();
    }
    return vector_result(c);
}

NdArray polyint(const NdArray& coef, Opt<std::uint64_t> m_arg, Opt<double> k_arg) {
    std::vector<double> c0 = coefficients(coef);
    const std::uint64_t m = m_arg.value.value_or(1);
    const double k = k_arg.value.value_or(0.0);
    if (m == 0) return vector_result(c0);
    // The result's length is known at once; an impossible one fails here,
    // before any pass runs.
    if (m > ~std::size_t(0) - c0.size()) throw_memory_error();
    const std::size_t total = c0.size() + static_cast<std::size_t>(m);
    Float64Array out = Float64Array::uninit(Shape{total});
    double* c = out.ptr;
    std::copy(c0.begin(), c0.end(), c);
    std::size_t L = c0.size();
    // Leading coefficients that a division by a positive whole number
    // returns unchanged (zeros, infinities, and NaNs already passed through
    // one division) are skipped: every coefficient underflows to zero within
    // a few hundred passes, so a huge m costs passes times a few hundred
    // instead of growing with the square of m. The bits are the same.
    std::size_t settled = 0;
    for (std::uint64_t pass = 0; pass < m; ++pass) {
        for (std::size_t i = settled; i < L; ++i) c[i] = c[i] / static_cast<double>(L - i);
        while (settled < L && (c[settled] == 0.0 || !std::isfinite(c[settled]))) ++settled;
        c[L++] = k;
    }
    NdArray r;
    r.data = std::move(out);
    return r;
}

}  // namespace tessary::poly
