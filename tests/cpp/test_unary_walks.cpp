// The one-array map and the early-stopping row-major walks on layouts that
// Python cannot build yet: reversed axes, steps other than 1, permuted axes
// that are not column-major.
//
// Built and run by `meson test` (tests/cpp/meson.build).

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <vector>

#include "core/array.hpp"
#include "core/row_runs.hpp"
#include "elementwise/unary.hpp"
#include "views.hpp"

using namespace tessary;
using tessary::testing::view_of;

namespace {

int failures = 0;

void check(bool ok, const char* what, const char* label) {
    if (!ok) {
        std::printf("FAIL %s: %s\n", label, what);
        ++failures;
    }
}

// Each element becomes a value that tells its source apart, NaN included.
struct Mark {
    static double apply(double x) { return std::isnan(x) ? -1.0 : 2.0 * x + 1.0; }
};

// The same rule with a batch form; counts how the map used it. A rule with a
// batch form must see every element through it, strided runs included.
std::atomic<std::size_t> g_batched{0};
std::atomic<std::size_t> g_single{0};
struct MarkBatch {
    static double apply(double x) {
        ++g_single;
        return Mark::apply(x);
    }
    static void batch(const double* in, double* out, std::size_t n) {
        g_batched += n;
        for (std::size_t i = 0; i < n; ++i) out[i] = Mark::apply(in[i]);
    }
};

// Elements in logical row-major order, through an independent walk.
std::vector<double> logical(const View& v) {
    std::vector<double> out(v.size());
    gather_c(v, out.data());
    return out;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

struct Case {
    const char* label;
    View view;
    std::vector<std::int64_t> serial_strides;    // a block keeps its strides, anything else is row-major
    std::vector<std::int64_t> parallel_strides;  // the order the view prefers
};

void check_map(const Case& c, bool parallel) {
    const char* label = c.label;
    set_parallel_threshold(WorkClass::cheap, parallel ? 1 : 1u << 30);
    Float64Array out = unary_map(c.view, Mark{}, WorkClass::cheap);
    const auto& want_strides = parallel ? c.parallel_strides : c.serial_strides;
    check(out.dim == c.view.dim, "shape", label);
    check(std::vector<std::int64_t>(out.strides.begin(), out.strides.end()) == want_strides, "strides", label);
    std::vector<double> want = logical(c.view);
    for (double& x : want) x = Mark::apply(x);
    check(same_bits(logical(out), want), "values", label);
    // The result fills exactly its own buffer.
    double* low = nullptr;
    check(out.is_block(&low) && low == out.buffer.data(), "one block from the buffer start", label);

    g_batched = 0;
    g_single = 0;
    Float64Array batched = unary_map(c.view, MarkBatch{}, WorkClass::cheap);
    check(std::vector<std::int64_t>(batched.strides.begin(), batched.strides.end()) == want_strides,
          "strides of a batch rule", label);
    check(same_bits(logical(batched), want), "values of a batch rule", label);
    check(g_batched == c.view.size() && g_single == 0, "every element through the batch form", label);
}

void test_unary_map_layouts() {
    Float64Array base = Float64Array::uninit(Shape{24});
    for (std::size_t i = 0; i < 24; ++i) base.ptr[i] = static_cast<double>(i);
    base.ptr[5] = std::numeric_limits<double>::quiet_NaN();
    Float64Array long_base = Float64Array::uninit(Shape{2100});
    for (std::size_t i = 0; i < 2100; ++i) long_base.ptr[i] = static_cast<double>(i) * 0.5;

    const Case cases[] = {
        {"reversed 1-d", view_of(base, 11, {12}, {-1}), {-1}, {1}},
        {"2-d, first axis reversed", view_of(base, 8, {3, 4}, {-4, 1}), {-4, 1}, {4, 1}},
        {"2-d, both axes reversed", view_of(base, 11, {3, 4}, {-4, -1}), {-4, -1}, {4, 1}},
        {"3-d permuted block", view_of(base, 0, {3, 4, 2}, {4, 1, 12}), {4, 1, 12}, {8, 2, 1}},
        {"step 2", view_of(base, 1, {6}, {2}), {1}, {1}},
        {"long step 3, several gathered pieces", view_of(long_base, 2, {700}, {3}), {1}, {1}},
        {"long 2-d with gaps, reversed", view_of(long_base, 2099, {3, 600}, {-700, -1}), {600, 1}, {600, 1}},
        {"2-d with gaps", view_of(base, 0, {2, 3}, {12, 2}), {3, 1}, {3, 1}},
        {"2-d with gaps, first axis unit", view_of(base, 0, {4, 3}, {1, 8}), {3, 1}, {1, 4}},
        {"0-d", view_of(base, 5, {}, {}), {}, {}},
        {"empty", view_of(base, 0, {0, 3}, {-3, 1}), {-3, 1}, {-3, 1}},  // never parallel
    };
    const std::uint64_t saved = parallel_threshold(WorkClass::cheap);
    for (const Case& c : cases) {
        check_map(c, false);
        check_map(c, true);
    }
    // A serial-only map never reads the threshold.
    set_parallel_threshold(WorkClass::cheap, 1);
    Float64Array out = unary_map(cases[0].view, Mark{}, std::nullopt);
    check(out.strides[0] == -1, "serial-only map keeps the block layout at threshold 1", "serial only");
    set_parallel_threshold(WorkClass::cheap, saved);
}

void test_row_runs() {
    Float64Array base = Float64Array::uninit(Shape{48});
    for (std::size_t i = 0; i < 48; ++i) base.ptr[i] = static_cast<double>(i);
    const View reversed = view_of(base, 11, {12}, {-1});
    const View gaps = view_of(base, 40, {3, 4}, {-12, 2});
    const View permuted = view_of(base, 0, {2, 3, 2}, {1, 8, 24});
    const View rows = view_of(base, 0, {2, 6}, {6, 1});  // one flat run

    const View* views[] = {&reversed, &gaps, &permuted, &rows};
    for (const View* a : views) {
        for (const View* b : views) {
            std::vector<double> seen_a, seen_b;
            const bool all = all_pairs(*a, *b, [&](double x, double y) {
                seen_a.push_back(x);
                seen_b.push_back(y);
                return true;
            });
            check(all, "every pair passes", "all_pairs");
            check(same_bits(seen_a, logical(*a)) && same_bits(seen_b, logical(*b)), "pairs in row-major order",
                  "all_pairs");
        }
        // Stops at the first failing element: the seventh.
        const std::vector<double> order = logical(*a);
        std::size_t calls = 0;
        const bool all = all_elements(*a, [&](double x) {
            ++calls;
            return x != order[6];
        });
        check(!all && calls == 7, "stops at the deciding element", "all_elements");
    }
    const View empty = view_of(base, 0, {3, 0}, {1, 1});
    check(all_elements(empty, [](double) { return false; }), "an empty view holds for every predicate", "empty");
}

}  // namespace

int main() {
    test_unary_map_layouts();
    test_row_runs();
    if (failures == 0) std::printf("all passed\n");
    return failures == 0 ? 0 : 1;
}
