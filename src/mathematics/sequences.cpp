// Functions of whole sequences: interp, convolve and correlate, unwrap,
// cross, and the integer text of base_repr.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "binding/gil.hpp"
#include "core/errors.hpp"
#include "elementwise/unary.hpp"
#include "mathematics/mathematics.hpp"

namespace tessary::math {
namespace {

// Builds a one-dimensional real array of values.size() elements from the vector's contents; the
// imaginary part is not set here.
NdArray vector_array(const std::vector<double>& values) {
    NdArray r;
    Shape shape;
    shape.push_back(values.size());
    r.data = Float64Array::from_values(std::move(shape), values.data());
    return r;
}

// Piecewise-linear value at v through (xp[i], fp[i]). An x that lies in no
// interval (NaN, or any x when xp starts with NaN) gives NaN.
struct InterpPoint {
    const double* xp;
    const double* fp;
    std::size_t n;
    double left, right;
    // Returns left when v <= xp[0] and right when v >= xp[n - 1], so a tie with the first sample
    // gives left rather than fp[0]. Between them a halving search leaves base at the last index
    // whose sample is <= v. For xp = {0, 1, 2, 3} and v = 1.5: mid 2 fails, mid 1 holds, so base =
    // 1, k = 2, and the value lies between fp[1] and fp[2].
    double apply(double v) const {
        if (v <= xp[0]) return left;
        if (v >= xp[n - 1]) return right;
        std::size_t base = 0, size = n;
        while (size > 1) {
            const std::size_t half = size / 2;
            const std::size_t mid = base + half;
            if (v >= xp[mid]) base = mid;
            size -= half;
        }
        // k is the upper end of the interval. It is 0 only when v >= xp[0] is false after both end
        // tests failed, which a NaN in v or xp[0] causes.
        const std::size_t k = v >= xp[base] ? base + 1 : base;
        if (k == 0) return NAN;
        const double a = xp[k - 1], b = xp[k], fa = fp[k - 1], fb = fp[k];
        // Equal neighbouring samples would give 0 / 0; the left value of the pair is taken
        // instead.
        if (a == b) return fa;
        return fa + ((v - a) * (fb - fa)) / (b - a);
    }
};

// acc[i + j] += v[j] * a[i], each product rounded before the addition. Built
// for several vector widths: separate multiplies and adds give the same bits
// at every width.
__attribute__((target_clones("avx512f", "avx2", "default"))) void accumulate_products(
    const double* a, std::size_t n, const double* __restrict v, std::size_t m, double* __restrict acc) {
    // Row i adds a[i] times all of v into acc shifted by i. Each output element therefore receives
    // its terms in increasing i, whatever the vector width.
    for (std::size_t i = 0; i < n; ++i) {
        const double ai = a[i];
        double* __restrict row = acc + i;
        for (std::size_t j = 0; j < m; ++j) row[j] = row[j] + v[j] * ai;
    }
}

std::vector<double> convolve_full(const std::vector<double>& a, const std::vector<double>& v,
                                  std::string_view mode, bool& bad_mode) {
    bad_mode = false;
    const std::size_t n = a.size(), m = v.size();
    if (n == 0 || m == 0) return {};
    // The full convolution has n + m - 1 entries. The buffer must start at zero because products
    // are only ever added into it.
    std::vector<double> acc(n + m - 1, 0.0);
    accumulate_products(a.data(), n, v.data(), m, acc.data());
    std::size_t first, count;
    // The modes slice the full result. With n = 5 and m = 3: full keeps all 7; same starts at 1
    // and keeps 5; valid starts at 2 and keeps 3.
    if (mode == "full") {
        first = 0;
        count = acc.size();
    } else if (mode == "same") {
        first = (m - 1) / 2;
        count = n;
    } else if (mode == "valid") {
        first = std::min(n, m) - 1;
        count = std::max(n, m) - std::min(n, m) + 1;
    } else {
        // The unknown mode is only flagged here, after the products are already computed. The
        // error is raised by the caller outside the unlocked block.
        bad_mode = true;
        return {};
    }
    return std::vector<double>(acc.begin() + static_cast<std::ptrdiff_t>(first),
                               acc.begin() + static_cast<std::ptrdiff_t>(first + count));
}

NdArray convolve_flat(std::vector<double> a, std::vector<double> v, std::string_view mode) {
    bool bad_mode;
    std::vector<double> out;
    {
        // The interpreter lock is released only around the arithmetic. throw_value_error runs
        // after this block has closed.
        ReleaseGil unlocked;
        out = convolve_full(a, v, mode, bad_mode);
    }
    if (bad_mode) throw_value_error("unsupported mode: " + std::string(mode));
    return vector_array(out);
}

}  // namespace

NdArray interp(const NdArray& x, const NdArray& xp, const NdArray& fp, std::optional<double> left,
               std::optional<double> right) {
    // Both sample arrays are flattened in C order, and xp is not checked for sorting. Extra fp
    // values beyond the length of xp are ignored, and left and right default to fp's first and
    // last values.
    const std::vector<double> xs = c_order_vector(xp.data);
    const std::vector<double> fs = c_order_vector(fp.data);
    if (xs.empty() || fs.empty()) throw_value_error("array of sample points is empty");
    if (fs.size() < xs.size()) throw_value_error("fp has fewer elements than xp");
    const InterpPoint rule{xs.data(), fs.data(), xs.size(), left.value_or(fs.front()), right.value_or(fs.back())};
    // The parallel choice is made from x's element count while the lock is still held.
    const bool parallel = goes_parallel(WorkClass::expensive, x.data.size());
    NdArray r;
    ReleaseGil unlocked;
    r.data = unary_map_decided(x.data, rule, parallel);
    return r;
}

NdArray convolve(const NdArray& a, const NdArray& v, Opt<std::string_view> mode) {
    return convolve_flat(c_order_vector(a.data), c_order_vector(v.data), mode.value.value_or("full"));
}

// Correlation is convolution with v reversed; only the default mode differs from convolve.
NdArray correlate(const NdArray& a, const NdArray& v, Opt<std::string_view> mode) {
    std::vector<double> reversed = c_order_vector(v.data);
    std::reverse(reversed.begin(), reversed.end());
    return convolve_flat(c_order_vector(a.data), std::move(reversed), mode.value.value_or("valid"));
}

NdArray unwrap(const NdArray& p, std::optional<double> discont, Opt<std::int64_t> axis, Opt<double> period) {
    // A 0-d array has no axis to unwrap and comes back as a copy.
    if (p.data.ndim() == 0) return p.clone();
    const double per = period.value.value_or(6.283185307179587);
    const double disc = discont.value_or(0.5 * per);
    const auto ndim = static_cast<std::int64_t>(p.data.ndim());
    std::int64_t ax = axis.value.value_or(-1);
    if (ax < 0) ax += ndim;
    if (ax < 0 || ax >= ndim) throw_value_error("axis out of bounds");
    const std::vector<double> x = c_order_vector(p.data);
    std::vector<double> y = x;
    // outer is the product of the extents before the axis and inner the product of those after it.
    // In C order, element (b, t, l) sits at b*len*inner + t*inner + l. For a shape {2, 3, 4} on
    // axis 1, the stride along the axis is 4.
    std::size_t outer = 1, inner = 1;
    const auto a = static_cast<std::size_t>(ax);
    for (std::size_t k = 0; k < a; ++k) outer *= p.data.dim[k];
    for (std::size_t k = a + 1; k < p.data.ndim(); ++k) inner *= p.data.dim[k];
    const std::size_t len = p.data.dim[a];
    // An array without elements has nothing to correct: its outer blocks are
    // not visited, however many there are.
    if (len > 1 && !x.empty()) {
        for (std::size_t b = 0; b < outer; ++b)
            for (std::size_t l = 0; l < inner; ++l) {
                const std::size_t s0 = b * len * inner + l;
                // c is the running correction for one line. Differences are taken between original
                // values, not corrected ones, and the first element of each line is left as
                // copied. With per = 2π and values 3.0, -3.0, d = -6 < -π, so c becomes +2π and
                // the output is about 3.283.
                double c = 0.0;
                for (std::size_t t = 1; t < len; ++t) {
                    const std::size_t s = s0 + t * inner;
                    const double d = x[s] - x[s - inner];
                    if (d > disc) {
                        c = c - per;
                    } else if (d < -disc) {
                        c = c + per;
                    }
                    y[s] = x[s] + c;
                }
            }
    }
    NdArray r;
    r.data = Float64Array::from_values(p.data.dim, y.data());
    return r;
}

NdArray cross(const NdArray& a, const NdArray& b) {
    // Only the total element count is checked, so any shape holding three values is accepted. The
    // result is always one-dimensional.
    if (a.data.size() != 3 || b.data.size() != 3) throw_value_error("Cross product requires 3-element vectors");
    const std::vector<double> u = c_order_vector(a.data), v = c_order_vector(b.data);
    return vector_array({u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]});
}

PyObject* base_repr(std::int64_t number, Opt<std::uint32_t> base_arg, Opt<std::uint64_t> padding_arg) {
    const std::uint32_t base = base_arg.value.value_or(2);
    const std::uint64_t padding = padding_arg.value.value_or(0);
    // A base outside [2, 36] gives an empty string, not an error.
    if (base < 2 || base > 36) return PyUnicode_FromStringAndSize("", 0);
    constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // The magnitude is negated in unsigned arithmetic, so the most negative int64 gives 2^63.
    std::uint64_t m = number < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(number)
                                 : static_cast<std::uint64_t>(number);
    char digits[64];
    std::size_t nd = 0;
    // Digits are produced least significant first, and a zero still yields one digit. At most 64
    // digits arise, in base 2.
    for (;;) {
        digits[nd++] = kDigits[m % base];
        if (m < base) break;
        m /= base;
    }
    const std::uint64_t sign = number < 0 ? 1 : 0;
    // The text must fit a Python str; a padding beyond that is refused before
    // anything is built.
    constexpr auto kMaxLength = static_cast<std::uint64_t>(PY_SSIZE_T_MAX);
    // The bound is written as a subtraction so that sign + padding + nd cannot wrap around.
    if (padding > kMaxLength - nd - sign) throw_memory_error();
    const std::uint64_t length = sign + padding + nd;
    // A maximum character of 127 makes a one-byte string, so its data can be written as chars.
    PyObject* s = PyUnicode_New(static_cast<Py_ssize_t>(length), 127);
    if (!s) throw PythonError();
    auto* out = static_cast<char*>(PyUnicode_DATA(s));
    std::size_t k = 0;
    if (sign) out[k++] = '-';
    std::fill(out + k, out + k + padding, '0');
    k += padding;
    // The digits are copied in reverse, giving the most significant digit first.
    for (std::size_t i = nd; i-- > 0;) out[k++] = digits[i];
    return s;
}

}  // namespace tessary::math
