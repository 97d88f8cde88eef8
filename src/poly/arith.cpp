// Sum, difference, product and long division of coefficient lists, and the
// monic polynomial of given roots. Each product is rounded before its sum,
// in the stated loop orders.
#include <algorithm>
#include <cmath>

#include "core/errors.hpp"
#include "poly/poly.hpp"

namespace tessary::poly {
namespace {

// Both operands aligned at the constant term onto zeros: each coefficient
// is (0.0 + a) then combined with b, so a lone -0.0 comes out +0.0.
template <bool Subtract>
NdArray add_or_sub(const NdArray& a_arr, const NdArray& b_arr) {
    const std::vector<double> a = coefficients(a_arr);
    const std::vector<double> b = coefficients(b_arr);
    const std::size_t n = std::max(a.size(), b.size());
    std::vector<double> r(n, 0.0);
    const std::size_t oa = n - a.size(), ob = n - b.size();
    for (std::size_t j = 0; j < a.size(); ++j) r[oa + j] = a[j] + r[oa + j];
    for (std::size_t j = 0; j < b.size(); ++j) {
        if constexpr (Subtract)
            r[ob + j] = r[ob + j] - b[j];
        else
            r[ob + j] = b[j] + r[ob + j];
    }
    return vector_result(r);
}

}  // namespace

NdArray polyadd(const NdArray& a, const NdArray& b) { return add_or_sub<false>(a, b); }
NdArray polysub(const NdArray& a, const NdArray& b) { return add_or_sub<true>(a, b); }

NdArray polymul(const NdArray& a_arr, const NdArray& b_arr) {
    const std::vector<double> a = coefficients(a_arr);
    const std::vector<double> b = coefficients(b_arr);
    // Two empty operands have no product length; the empty list is the one
    // sound answer.
    if (a.empty() && b.empty()) return vector_result(nullptr, 0);
    std::vector<double> r(a.size() + b.size() - 1, 0.0);
    if (!a.empty() && !b.empty())
        for (std::size_t i = 0; i < a.size(); ++i)
            for (std::size_t j = 0; j < b.size(); ++j) r[i + j] = a[i] * b[j] + r[i + j];
    return vector_result(r);
}

PyObject* polydiv(const NdArray& u_arr, const NdArray& v_arr) {
    const std::vector<double> u = coefficients(u_arr);
    const std::vector<double> v = coefficients(v_arr);
    if (v.empty() || std::fabs(v[0]) < 1e-300) throw_value_error("除数多项式不能为零或首项系数为零");
    std::vector<double> w = u;
    std::vector<double> q;
    std::vector<double> rem;
    if (u.size() < v.size()) {
        q = {0.0};
        rem = w;
    } else {
        const std::size_t k = u.size() - v.size() + 1;
        q.assign(k, 0.0);
        const double s = 1.0 / v[0];
        for (std::size_t j = 0; j < k; ++j) {
            q[j] = w[j] * s;
            for (std::size_t i = 0; i < v.size(); ++i) w[j + i] = w[j + i] - v[i] * q[j];
        }
        rem.assign(w.begin() + static_cast<std::ptrdiff_t>(k), w.end());
    }
    // Leading zeros of the remainder go (a NaN stops the trimming); the
    // quotient keeps its length.
    std::size_t first = 0;
    while (rem.size() - first >= 2 && std::fabs(rem[first]) < 1e-14) ++first;
    return wrap_ndarray_pair(vector_result(q), vector_result(rem.data() + first, rem.size() - first));
}

NdArray poly_from_roots(const NdArray& roots_arr) {
    const std::vector<double> roots = coefficients(roots_arr);
    std::vector<double> c{1.0};
    std::vector<double> d;
    for (double rho : roots) {
        d.assign(c.size() + 1, 0.0);
        for (std::size_t i = 0; i < c.size(); ++i) {
            d[i] = d[i] + c[i];
            d[i + 1] = d[i + 1] - c[i] * rho;
        }
        c.swap(d);
    }
    return vector_result(c);
}

}  // namespace tessary::poly
