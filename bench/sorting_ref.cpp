// Reference timings for bench/sorting.py: the standard library's sorts and
// searches, and the vectorised library sort alone, on the very data the
// module is timed on.
//
//   sorting_ref <values.bin> <needles.bin> <lanes> <rounds>
//
// values.bin holds 10^7 float64 values; needles.bin the search needles.
// Prints one "name seconds" line per figure (the best of `rounds`).
#include <hwy/contrib/sort/vqsort.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

std::vector<double> read_doubles(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) std::exit(2);
    std::fseek(f, 0, SEEK_END);
    const long bytes = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    std::vector<double> v(static_cast<std::size_t>(bytes) / sizeof(double));
    if (std::fread(v.data(), sizeof(double), v.size(), f) != v.size()) std::exit(2);
    std::fclose(f);
    return v;
}

template <class F>
double best_of(int rounds, F&& f) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, s);
    }
    return best;
}

volatile std::size_t g_sink;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const std::vector<double> x = read_doubles(argv[1]);
    const std::vector<double> needles = read_doubles(argv[2]);
    const std::size_t lanes = std::strtoull(argv[3], nullptr, 10);
    const int rounds = std::atoi(argv[4]);
    const std::size_t n = x.size();

    // Like the module's sort, each reference makes a sorted copy of its input.
    std::vector<double> work(n);
    std::printf("sort %.6f\n", best_of(rounds, [&] {
        std::copy(x.begin(), x.end(), work.begin());
        std::sort(work.begin(), work.end());
    }));

    // The vectorised library sort alone, on a copy: the floor of the module's sort.
    const hwy::Sorter sorter;
    std::printf("vqsort %.6f\n", best_of(rounds, [&] {
        std::copy(x.begin(), x.end(), work.begin());
        sorter(work.data(), n, hwy::SortAscending());
    }));

    std::vector<std::pair<double, std::size_t>> pairs(n);
    std::printf("stable_sort_pairs %.6f\n", best_of(rounds, [&] {
        for (std::size_t i = 0; i < n; ++i) pairs[i] = {x[i], i};
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }));

    std::printf("sort_unique %.6f\n", best_of(rounds, [&] {
        std::copy(x.begin(), x.end(), work.begin());
        std::sort(work.begin(), work.end());
        g_sink = static_cast<std::size_t>(std::unique(work.begin(), work.end()) - work.begin());
    }));

    std::copy(x.begin(), x.end(), work.begin());
    std::sort(work.begin(), work.end());
    std::printf("lower_bound_loop %.6f\n", best_of(rounds, [&] {
        std::size_t sum = 0;
        for (double v : needles) sum += static_cast<std::size_t>(std::lower_bound(work.begin(), work.end(), v) - work.begin());
        g_sink = sum;
    }));

    // The same values as `lanes` rows, each sorted with std::sort, serially.
    const std::size_t len = n / lanes;
    std::printf("sort_rows %.6f\n", best_of(rounds, [&] {
        std::copy(x.begin(), x.end(), work.begin());
        for (std::size_t r = 0; r < lanes; ++r) std::sort(work.begin() + r * len, work.begin() + (r + 1) * len);
    }));
    return 0;
}
