// The shape functions' copy kernel against a plain element-by-element copy,
// on random shapes with source and destination strides Python cannot build:
// gaps between rows, reversed axes, zero (repeating) source strides and
// permuted axis orders, serially and split across the pool. A guard region
// around each destination catches writes past its elements.
//
// Built and run by `meson test` (tests/cpp/meson.build).

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "manipulation/copy.hpp"
#include "threadpool/pool.hpp"

using namespace tessary;
using namespace tessary::manip;

namespace {

int failures = 0;

constexpr double kGuard = -12345.0;

// A strided view over `store`: axes in the order `perm` (last fastest), a
// gap of `gap` elements after each row, and reversed axes where `flip` says.
struct Layout {
    std::vector<double> store;
    View view;
};

Layout make_layout(const Shape& shape, const std::vector<std::size_t>& perm, std::size_t gap,
                   const std::vector<bool>& flip, bool zero_strides, std::mt19937& rng, std::size_t pad) {
    const std::size_t nd = shape.size();
    Strides strides(nd, 0);
    std::int64_t step = 1;
    for (std::size_t k = nd; k-- > 0;) {
        const std::size_t a = perm[k];
        strides[a] = step;
        step *= static_cast<std::int64_t>(std::max<std::size_t>(shape[a], 1));
        if (k == nd - 1) step += static_cast<std::int64_t>(gap);
    }
    Layout l;
    l.store.assign(static_cast<std::size_t>(step) + 2 * pad, kGuard);
    l.view.ptr = l.store.data() + pad;
    l.view.dim = shape;
    l.view.strides = strides;
    for (std::size_t a = 0; a < nd; ++a) {
        if (zero_strides && shape[a] > 1 && rng() % 4 == 0) l.view.strides[a] = 0;
        if (flip[a] && shape[a] > 0) {
            l.view.ptr += static_cast<std::int64_t>(shape[a] - 1) * l.view.strides[a];
            l.view.strides[a] = -l.view.strides[a];
        }
    }
    return l;
}

template <class F>
void each_index(const Shape& shape, F&& f) {
    std::size_t n = 1;
    for (std::size_t d : shape) n *= d;
    std::vector<std::size_t> idx(shape.size(), 0);
    for (std::size_t i = 0; i < n; ++i) {
        f(idx);
        for (std::size_t a = shape.size(); a-- > 0;) {
            if (++idx[a] < shape[a]) break;
            idx[a] = 0;
        }
    }
}

double& at(const View& v, const std::vector<std::size_t>& idx) {
    std::int64_t off = 0;
    for (std::size_t a = 0; a < idx.size(); ++a) off += static_cast<std::int64_t>(idx[a]) * v.strides[a];
    return v.ptr[off];
}

void one_case(std::mt19937& rng, int label) {
    const std::size_t nd = rng() % 4 + 1;
    Shape shape;
    for (std::size_t a = 0; a < nd; ++a) {
        const std::size_t pick = rng() % 10;
        shape.push_back(pick == 0 ? 1 : pick == 1 ? 0 : rng() % 45 + 2);
    }
    std::size_t count = 1;
    for (std::size_t d : shape) count *= d;
    if (count > 200000) return;
    auto perm_of = [&] {
        std::vector<std::size_t> p(nd);
        for (std::size_t a = 0; a < nd; ++a) p[a] = a;
        std::shuffle(p.begin(), p.end(), rng);
        return p;
    };
    auto flips = [&] {
        std::vector<bool> f(nd);
        for (std::size_t a = 0; a < nd; ++a) f[a] = rng() % 3 == 0;
        return f;
    };
    Layout src = make_layout(shape, perm_of(), rng() % 3, flips(), true, rng, 0);
    // Only reversed axes and gaps on the destination: a zero stride there
    // would write one element several times.
    Layout dst = make_layout(shape, perm_of(), rng() % 3, flips(), false, rng, 16);
    std::size_t i = 0;
    for (double& x : src.store) x = static_cast<double>(i++);
    copy_view(src.view, dst.view);
    // Every element lands where it belongs; nothing else in dst changes.
    std::vector<double> expect(dst.store.size(), kGuard);
    Layout shadow = dst;
    shadow.store = expect;
    shadow.view.ptr = shadow.store.data() + (dst.view.ptr - dst.store.data());
    each_index(shape, [&](const std::vector<std::size_t>& idx) { at(shadow.view, idx) = at(src.view, idx); });
    if (shadow.store != dst.store) {
        std::printf("FAIL case %d: ndim %zu count %zu\n", label, nd, count);
        ++failures;
    }
}

}  // namespace

int main() {
    std::mt19937 rng(20261212);
    for (int k = 0; k < 600; ++k) one_case(rng, k);
    // The same cases again with every copy split across the pool.
    set_parallel_threshold(WorkClass::cheap, 1);
    std::mt19937 again(20261212);
    for (int k = 0; k < 600; ++k) one_case(again, 1000 + k);
    if (failures) {
        std::printf("%d failures\n", failures);
        return 1;
    }
    std::printf("copy kernel: all cases pass\n");
    return 0;
}
