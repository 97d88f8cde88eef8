// The summation orders and flat positions of the reduction cores on layouts
// that Python cannot build yet: reversed axes, stepped rows, permuted axes.
// Expected values are built here with plain scalar loops in the stated order.
//
// Built and run by `meson test` (tests/cpp/meson.build).

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

#include "core/array.hpp"
#include "statistics/reduce.hpp"
#include "views.hpp"

using namespace tessary;
using tessary::testing::view_of;

namespace {

int failures = 0;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void check(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAIL %s\n", what);
        ++failures;
    }
}

void check_values(const Float64Array& got, const std::vector<double>& want, const char* what) {
    bool ok = got.buffer.size() == want.size();
    for (std::size_t k = 0; ok && k < want.size(); ++k) ok = same_bits(got.ptr[k], want[k]);
    check(ok, what);
}

// Reference eight-lane sum, written with scalar partial sums.
double ref_eight_lane(const std::vector<double>& e) {
    const std::size_t n = e.size(), m = n - n % 8;
    double p[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (std::size_t k = 0; k < m; k += 8)
        for (std::size_t j = 0; j < 8; ++j) p[j] = p[j] + e[k + j];
    double t = 0.0 + (p[0] + p[4]);
    t = t + (p[1] + p[5]);
    t = t + (p[2] + p[6]);
    t = t + (p[3] + p[7]);
    for (std::size_t k = m; k < n; ++k) t = t + e[k];
    return t;
}

double ref_left_to_right(const std::vector<double>& e) {
    double t = 0.0;
    for (double v : e) t = t + v;
    return t;
}

// Values whose sums depend on the order of the additions.
Float64Array noisy_buffer(std::size_t n) {
    Float64Array a = Float64Array::uninit(Shape{n});
    unsigned s = 12345;
    for (std::size_t k = 0; k < n; ++k) {
        s = s * 1103515245u + 12345u;
        const double mant = static_cast<double>((s >> 8) % 20001) / 10000.0 - 1.0;
        a.ptr[k] = mant * std::pow(10.0, static_cast<int>((s >> 4) % 13) - 6);
    }
    return a;
}

std::vector<double> storage(const Float64Array& base, std::size_t lo, std::size_t n) {
    return std::vector<double>(base.ptr + lo, base.ptr + lo + n);
}

std::vector<double> logical(const View& v) {
    std::vector<double> out(v.size());
    gather_c(v, out.data());
    return out;
}

void test_reversed_1d() {
    const Float64Array b = noisy_buffer(37);
    const View r = view_of(b, 36, {37}, {-1});
    const double want = ref_eight_lane(storage(b, 0, 37));
    check(same_bits(stats::whole_sum(r), want), "reversed 1-D: whole sum in storage order");
    // Summed like a 1-D array: the same block, the same order.
    check_values(stats::sum_reduce(r, 0, false), {want}, "reversed 1-D: axis 0 like the whole array");
    check(ref_left_to_right(logical(r)) != want, "reversed 1-D: the data tells the orders apart");
    // Positions count in logical order.
    std::vector<double> lv = logical(r);
    std::size_t amax = 0, amin = 0;
    for (std::size_t i = 1; i < lv.size(); ++i) {
        if (!(lv[amax] > lv[i])) amax = i;
        if (lv[amin] > lv[i]) amin = i;
    }
    check(stats::argmax_flat(r) == amax && stats::argmin_flat(r) == amin, "reversed 1-D: flat positions");
}

void test_reversed_2d_block() {
    const Float64Array b = noisy_buffer(12 * 9);
    const View r = view_of(b, 12 * 9 - 1, {12, 9}, {-9, -1});
    check(same_bits(stats::whole_sum(r), ref_eight_lane(storage(b, 0, 108))), "reversed 2-D: whole sum");
    // Whole variance: eight lanes over the squared deviations in storage order.
    const std::vector<double> st = storage(b, 0, 108);
    const double mean = ref_eight_lane(st) / 108.0;
    std::vector<double> sq;
    for (double e : st) sq.push_back((e - mean) * (e - mean));
    check_values(stats::var_reduce(r, std::nullopt, 0, false, false), {ref_eight_lane(sq) / 108.0},
                 "reversed 2-D: whole variance");
}

void test_stepped_rows() {
    const Float64Array b = noisy_buffer(10 * 40);
    // Every other element of each row: rows are not adjacent, so each is
    // summed left to right, and the row sums are added in order.
    const View v = view_of(b, 0, {10, 20}, {40, 2});
    const std::vector<double> lv = logical(v);
    double want = 0.0;
    for (std::size_t i = 0; i < 10; ++i)
        want = want + ref_left_to_right(std::vector<double>(lv.begin() + i * 20, lv.begin() + (i + 1) * 20));
    check(same_bits(stats::whole_sum(v), want), "stepped rows: row sums left to right");
    // Adjacent rows of a wider buffer: eight lanes per row.
    const View w = view_of(b, 3, {10, 20}, {40, 1});
    const std::vector<double> lw = logical(w);
    double want_w = 0.0;
    std::vector<double> rows;
    for (std::size_t i = 0; i < 10; ++i) {
        const double s = ref_eight_lane(std::vector<double>(lw.begin() + i * 20, lw.begin() + (i + 1) * 20));
        want_w = want_w + s;
        rows.push_back(s);
    }
    check(same_bits(stats::whole_sum(w), want_w), "adjacent rows of a non-block view: eight lanes per row");
    check_values(stats::sum_reduce(w, 1, false), rows, "adjacent rows: axis 1");
    // Whole variance of a non-block view: eight lanes over the row-major
    // array of squared deviations.
    const double mean = want / 200.0;
    std::vector<double> sq;
    for (double e : lv) sq.push_back((e - mean) * (e - mean));
    check_values(stats::var_reduce(v, std::nullopt, 1, false, false), {ref_eight_lane(sq) / 199.0},
                 "stepped rows: whole variance");
    // Product in logical order.
    double p = 1.0;
    for (double e : lv) p = p * e;
    check_values(stats::prod_reduce(v, std::nullopt, false), {p}, "stepped rows: product");
}

void test_permuted_3d() {
    // Shape (9, 3, 4) stored with axis 0 fastest, then axis 2, then axis 1.
    const Float64Array b = noisy_buffer(9 * 3 * 4);
    const View v = view_of(b, 0, {9, 3, 4}, {1, 36, 9});
    check(same_bits(stats::whole_sum(v), ref_eight_lane(storage(b, 0, 108))), "permuted 3-D: whole sum");
    auto at = [&](std::size_t i, std::size_t j, std::size_t k) { return b.ptr[i + 36 * j + 9 * k]; };
    // Axis 0 is innermost: eight lanes per lane.
    std::vector<double> want0;
    for (std::size_t j = 0; j < 3; ++j)
        for (std::size_t k = 0; k < 4; ++k) {
            std::vector<double> lane;
            for (std::size_t i = 0; i < 9; ++i) lane.push_back(at(i, j, k));
            want0.push_back(ref_eight_lane(lane));
        }
    check_values(stats::sum_reduce(v, 0, false), want0, "permuted 3-D: axis 0");
    // Axes 1 and 2 add sub-arrays left to right.
    std::vector<double> want2, want1;
    for (std::size_t i = 0; i < 9; ++i)
        for (std::size_t j = 0; j < 3; ++j) {
            std::vector<double> lane;
            for (std::size_t k = 0; k < 4; ++k) lane.push_back(at(i, j, k));
            want2.push_back(ref_left_to_right(lane));
        }
    for (std::size_t i = 0; i < 9; ++i)
        for (std::size_t k = 0; k < 4; ++k) {
            std::vector<double> lane;
            for (std::size_t j = 0; j < 3; ++j) lane.push_back(at(i, j, k));
            want1.push_back(ref_left_to_right(lane));
        }
    check_values(stats::sum_reduce(v, 2, false), want2, "permuted 3-D: axis 2");
    check_values(stats::sum_reduce(v, -2, false), want1, "permuted 3-D: axis 1");
    std::vector<double> means;
    for (double s : want2) means.push_back(s / 4.0);
    std::vector<double> var2;
    for (std::size_t i = 0; i < 9; ++i)
        for (std::size_t j = 0; j < 3; ++j) {
            double acc = 0.0;
            for (std::size_t k = 0; k < 4; ++k) {
                const double d = at(i, j, k) - means[i * 3 + j];
                acc = acc + d * d;
            }
            var2.push_back(acc / 4.0);
        }
    check_values(stats::var_reduce(v, 2, 0, false, false), var2, "permuted 3-D: variance along axis 2");
}

void test_extrema_of_reversed_rows() {
    const Float64Array b = noisy_buffer(6 * 5);
    b.ptr[7] = std::numeric_limits<double>::quiet_NaN();
    const View v = view_of(b, 29, {6, 5}, {-5, -1});
    const std::vector<double> lv = logical(v);
    double mx = -INFINITY;
    for (double e : lv)
        if (e > mx) mx = e;
    check_values(stats::max_reduce(v, std::nullopt, false), {mx}, "reversed: max skips NaN");
    std::vector<double> col_max;
    for (std::size_t j = 0; j < 5; ++j) {
        double m = -INFINITY;
        for (std::size_t i = 0; i < 6; ++i)
            if (lv[i * 5 + j] > m) m = lv[i * 5 + j];
        col_max.push_back(m);
    }
    check_values(stats::max_reduce(v, 0, false), col_max, "reversed: max along axis 0");
}

}  // namespace

int main() {
    test_reversed_1d();
    test_reversed_2d_block();
    test_stepped_rows();
    test_permuted_3d();
    test_extrema_of_reversed_rows();
    if (failures == 0) std::printf("statistics layouts: all passed\n");
    return failures == 0 ? 0 : 1;
}
