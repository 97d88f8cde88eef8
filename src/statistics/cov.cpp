// The covariance matrix core and the correlation coefficients built on it.
#include <cmath>
#include <vector>

#include "core/errors.hpp"
#include "statistics/functions.hpp"
#include "statistics/reduce.hpp"

namespace tessary::stats {

Float64Array cov_matrix(const View& x, bool rowvar) {
    // A 0-d input has no axis to take variables from, and a third axis would
    // leave elements unread: both are refused rather than half-read.
    if (x.ndim() == 0 || x.ndim() > 2) throw_value_error("cov needs a 1-D or 2-D array");
    const RowMajorElements elements(x);
    const double* v = elements.data();
    std::size_t k, n, var_step, obs_step;
    if (x.ndim() == 1) {
        k = 1, n = x.dim[0], var_step = 0, obs_step = 1;
    } else if (rowvar) {
        k = x.dim[0], n = x.dim[1], var_step = x.dim[1], obs_step = 1;
    } else {
        k = x.dim[1], n = x.dim[0], var_step = 1, obs_step = x.dim[1];
    }
    Float64Array out = Float64Array::uninit(Shape{k, k});
    if (k == 0) return out;
    const double nd = static_cast<double>(n);
    // Deviations from each variable's mean, whose sum starts at -0.0.
    std::vector<double> dev(k * n);
    for (std::size_t r = 0; r < k; ++r) {
        const double* p = v + r * var_step;
        double s = -0.0;
        for (std::size_t j = 0; j < n; ++j) s = s + p[j * obs_step];
        const double m = s / nd;
        for (std::size_t j = 0; j < n; ++j) dev[r * n + j] = p[j * obs_step] - m;
    }
    // Scaled by the reciprocal, not divided by n - 1: the last bit differs.
    const double f = 1.0 / (nd - 1.0);
    for (std::size_t a = 0; a < k; ++a)
        for (std::size_t b = 0; b < k; ++b) {
            const double* da = dev.data() + a * n;
            const double* db = dev.data() + b * n;
            double s = 0.0;
            for (std::size_t j = 0; j < n; ++j) s = s + da[j] * db[j];
            out.ptr[a * k + b] = s * f;
        }
    return out;
}

NdArray cov(const NdArray& a, Opt<bool> rowvar) {
    return NdArray{cov_matrix(a.data, rowvar.value.value_or(true)), std::nullopt};
}

NdArray corrcoef_rs(const NdArray& a) {
    Float64Array c = cov_matrix(a.data, true);
    const std::size_t k = c.dim[0];
    std::vector<double> s(k);
    for (std::size_t v = 0; v < k; ++v) s[v] = std::sqrt(c.ptr[v * (k + 1)]);
    for (std::size_t v = 0; v < k; ++v)
        for (std::size_t w = 0; w < k; ++w) {
            const double p = s[v] * s[w];
            double& e = c.ptr[v * k + w];
            e = p == 0.0 ? 0.0 : e / p;
        }
    return NdArray{std::move(c), std::nullopt};
}

}  // namespace tessary::stats
