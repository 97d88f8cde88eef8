// Unit and stress tests of the worker pool, which Python cannot reach directly:
// fork-join, nesting, failures, pool replacement under load, fork, names.
//
// Built and run by `meson test` (tests/cpp/meson.build; `make test-cpp` runs
// them in the release and the sanitizer build directories). For a thread
// sanitizer run, set up a third directory:
//   meson setup build/tsan -Db_sanitize=thread && meson test -C build/tsan pool

#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "threadpool/pool.hpp"

#if defined(__SANITIZE_THREAD__)
// The fork tests start threads in a child forked from a threaded parent, which
// is what the module must survive under os.fork().
// Visible: the build hides symbols by default, and the runtime looks it up.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() {
  return "die_after_fork=0";
}
#endif

using namespace tessary;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------------------
// A small harness: each test counts as failed when any CHECK fails in it; a
// watchdog ends the run when a test hangs, since a hang is the failure that
// matters most for a pool.

int g_check_failures = 0;
std::mutex g_check_mutex;

void check(bool ok, const char* what, const char* file, int line) {
  if (ok) return;
  std::lock_guard lock(g_check_mutex);
  ++g_check_failures;
  std::fprintf(stderr, "  CHECK failed: %s (%s:%d)\n", what, file, line);
}
#define CHECK(cond) check(static_cast<bool>(cond), #cond, __FILE__, __LINE__)

struct Watchdog {
  std::mutex m;
  std::condition_variable cv;
  std::string current;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  bool finished = false;
  std::atomic<bool> running{false};

  void watch() {
    running = true;
    std::unique_lock lock(m);
    while (!finished) {
      if (std::chrono::steady_clock::now() > deadline) {
        std::fprintf(stderr, "TIMEOUT: test '%s' did not finish (deadlock?)\n", current.c_str());
        std::fflush(stderr);
        _exit(2);
      }
      cv.wait_for(lock, 100ms);
    }
  }
};
Watchdog g_watchdog;

std::size_t cpus() { return static_cast<std::size_t>(processor_count()); }

// Runs `body` in a forked child and reports whether it exited with 0 within
// `limit`; a child still running then is killed and counts as a hang.
bool in_child(const std::function<bool()>& body, std::chrono::seconds limit = 20s) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    bool ok = false;
    try {
      ok = body();
    } catch (...) {
      ok = false;
    }
    std::fflush(nullptr);
    _exit(ok ? 0 : 1);  // no exit-time handlers: the parent's pools are leaked on purpose
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 || std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      std::fprintf(stderr, "  child timed out\n");
      return false;
    }
    std::this_thread::sleep_for(5ms);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Names of this process's threads, from /proc/self/task/*/comm.
std::multiset<std::string> thread_names() {
  std::multiset<std::string> names;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return names;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    if (std::getline(in, name)) names.insert(name);
  }
  closedir(dir);
  return names;
}

std::size_t count_with_prefix(const std::multiset<std::string>& names, const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& name : names) n += name.rfind(prefix, 0) == 0;
  return n;
}

// Sum of i*i + 1 over [lo, hi): cheap, but wrong if a chunk is lost or doubled.
std::uint64_t serial_sum(std::size_t lo, std::size_t hi) {
  std::uint64_t s = 0;
  for (std::size_t i = lo; i < hi; ++i) s += std::uint64_t{i} * i + 1;
  return s;
}

// Every index of [0, n) visited exactly once by parallel_for on `pool`.
bool covers_once(Pool& pool, std::size_t n, std::size_t grain) {
  std::vector<std::atomic<std::uint8_t>> hits(n);
  std::atomic<std::uint64_t> total{0};
  parallel_for(pool, n, grain, [&](std::size_t lo, std::size_t hi) {
    if (lo > hi || hi > n) total.fetch_add(1u << 31);  // poison the sum on a bad chunk
    for (std::size_t i = lo; i < hi; ++i) hits[i].fetch_add(1, std::memory_order_relaxed);
    total.fetch_add(serial_sum(lo, hi), std::memory_order_relaxed);
  });
  for (auto& h : hits)
    if (h.load() != 1) return false;
  return total.load() == serial_sum(0, n);
}

// ---------------------------------------------------------------------------
// Thread settings

void test_parse_num_threads() {
  struct Row {
    const char* text;
    std::optional<std::uint64_t> expected;
  };
  const Row rows[] = {
      {"4", 4},
      {"+8", 8},
      {"08", 8},
      {"0004", 4},
      {"0", 0},
      {"+0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"++4", std::nullopt},
      {" 4", std::nullopt},
      {"4 ", std::nullopt},
      {"4.0", std::nullopt},
      {"abc", std::nullopt},
      {"four", std::nullopt},
      {"4a", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"\xc3\xa9", std::nullopt},
  };
  for (const auto& row : rows) {
    const auto got = parse_num_threads(row.text);
    if (got != row.expected) std::fprintf(stderr, "  parse_num_threads(\"%s\")\n", row.text);
    CHECK(got == row.expected);
  }
}

void test_default_num_threads_env() {
  const std::uint64_t c = processor_count();
  struct Row {
    const char* value;  // nullptr: unset
    std::uint64_t expected;
  };
  const std::string above = std::to_string(c + 5);
  const std::vector<Row> rows = {
      {nullptr, c},
      {"1", 1},
      {"+8", std::min<std::uint64_t>(8, c)},
      {"08", std::min<std::uint64_t>(8, c)},
      {"0", c},
      {"", c},
      {"+", c},
      {"-1", c},
      {"abc", c},
      {" 1", c},
      {"99999999999999999999", c},
      {above.c_str(), c},
  };
  for (const auto& row : rows) {
    if (row.value == nullptr)
      unsetenv("TESSARY_NUM_THREADS");
    else
      setenv("TESSARY_NUM_THREADS", row.value, 1);
    const auto got = default_num_threads();
    if (got != row.expected)
      std::fprintf(stderr, "  TESSARY_NUM_THREADS=%s gave %llu\n", row.value ? row.value : "(unset)",
                   static_cast<unsigned long long>(got));
    CHECK(got == row.expected);
  }
  unsetenv("TESSARY_NUM_THREADS");
}

void test_cpu_quota_parsers() {
  struct V2 {
    const char* text;
    std::optional<std::uint64_t> expected;
  };
  const V2 v2[] = {
      {"max 100000\n", std::nullopt}, {"200000 100000\n", 2}, {"150000 100000", 2}, {"50000 100000", 1},
      {"100000 100000", 1},           {"0 100000", std::nullopt}, {"garbage", std::nullopt},
      {"", std::nullopt},             {"100000 0", std::nullopt},
  };
  for (const auto& row : v2) CHECK(cpu_limit_from_cpu_max(row.text) == row.expected);
  struct V1 {
    const char* quota;
    const char* period;
    std::optional<std::uint64_t> expected;
  };
  const V1 v1[] = {
      {"-1\n", "100000\n", std::nullopt},
      {"400000\n", "100000\n", 4},
      {"250000", "100000", 3},
      {"x", "100000", std::nullopt},
  };
  for (const auto& row : v1) CHECK(cpu_limit_from_cfs(row.quota, row.period) == row.expected);
}

void test_processor_count_within_affinity() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const std::uint64_t pc = processor_count();
  CHECK(pc >= 1);
  if (sched_getaffinity(0, sizeof set, &set) == 0) CHECK(pc <= static_cast<std::uint64_t>(CPU_COUNT(&set)));
}

void test_worker_thread_name() {
  const std::pair<std::size_t, const char*> rows[] = {
      {0, "tessary-wk-0"}, {7, "tessary-wk-7"}, {12, "tessary-wk-12"}, {1234, "tessary-wk-1234"}};
  for (const auto& [i, name] : rows) CHECK(worker_thread_name(i) == name);
}

// In a child (no other pools): the workers carry their names, and the threads
// of a pool whose last handle is released go away by themselves.
void test_thread_names_and_exit() {
  CHECK(in_child([] {
    PoolHandle pool = make_pool(3);
    const auto names = thread_names();
    bool ok = count_with_prefix(names, "tessary-wk-") == 3;
    for (int i = 0; i < 3; ++i) ok = ok && names.count("tessary-wk-" + std::to_string(i)) == 1;
    if (!ok) std::fprintf(stderr, "  names of a 3-worker pool are wrong\n");
    pool.reset();
    for (int tries = 0; tries < 500 && count_with_prefix(thread_names(), "tessary-wk-") != 0; ++tries)
      std::this_thread::sleep_for(10ms);
    const bool gone = count_with_prefix(thread_names(), "tessary-wk-") == 0;
    if (!gone) std::fprintf(stderr, "  workers of a released pool did not exit\n");
    PoolHandle dp = default_pool();
    const bool dp_named = count_with_prefix(thread_names(), "tessary-dp-") == worker_count(*dp);
    return ok && gone && dp_named;
  }));
}

void test_thresholds() {
  CHECK(parallel_threshold(WorkClass::cheap) == 262144);
  CHECK(parallel_threshold(WorkClass::medium) == 49152);
  CHECK(parallel_threshold(WorkClass::expensive) == 32768);
  const WorkClass classes[] = {WorkClass::cheap, WorkClass::medium, WorkClass::expensive};
  for (WorkClass c : classes) {
    const std::uint64_t before = parallel_threshold(c);
    set_parallel_threshold(c, 1000);
    CHECK(parallel_threshold(c) == 1000);
    CHECK(!goes_parallel(c, 999));
    CHECK(goes_parallel(c, 1000));
    for (WorkClass other : classes)
      if (other != c) CHECK(parallel_threshold(other) != 1000);
    set_parallel_threshold(c, before);
    CHECK(!goes_parallel(c, 0));
  }
}

// ---------------------------------------------------------------------------
// Fork-join

void test_fork_join_runs_each_task_once() {
  for (std::size_t workers : {std::size_t{1}, std::size_t{2}, cpus()}) {
    PoolHandle pool = make_pool(workers);
    for (std::size_t n : {0, 1, 2, 7, 8, 9, 100, 1000}) {
      std::vector<std::atomic<int>> runs(n);
      std::atomic<int> on_workers{0};
      fork_join(*pool, n, [&](std::size_t i, bool migrated) {
        runs[i].fetch_add(1);
        on_workers += is_worker_of(*pool) && migrated;
      });
      bool once = true;
      for (auto& r : runs) once = once && r.load() == 1;
      CHECK(once);
      // Called from outside: every task runs on a worker, none on the caller.
      CHECK(on_workers.load() == static_cast<int>(n));
    }
  }
}

void test_parallel_for_matches_serial() {
  struct Row {
    std::size_t workers, n, grain;
  };
  const std::size_t c = cpus();
  const Row rows[] = {{1, 1000, 1},     {2, 1, 1},       {c, 7, 1},        {c, 1000, 0},
                      {c, 100000, 64},  {c, 12345, 5000}, {c, 12345, 20000}, {3, 999983, 1}};
  for (const auto& row : rows) {
    PoolHandle pool = make_pool(row.workers);
    CHECK(covers_once(*pool, row.n, row.grain));
  }
  // Rows of an outer axis: each chunk holds whole rows and at least the grain.
  PoolHandle pool = make_pool(c);
  const std::size_t outer = 1000, inner = 37;
  std::vector<std::atomic<int>> row_hits(outer);
  std::atomic<bool> small_chunk{false};
  parallel_for_rows(*pool, outer, inner, 500, [&](std::size_t lo, std::size_t hi) {
    if ((hi - lo) * inner < 500 && hi != outer) small_chunk = true;
    for (std::size_t r = lo; r < hi; ++r) row_hits[r]++;
  });
  bool once = true;
  for (auto& h : row_hits) once = once && h.load() == 1;
  CHECK(once);
  CHECK(!small_chunk.load());
}

void test_global_parallel_for() {
  std::atomic<std::uint64_t> total{0};
  parallel_for(50000, 100, [&](std::size_t lo, std::size_t hi) { total += serial_sum(lo, hi); });
  CHECK(total.load() == serial_sum(0, 50000));
}

struct Range {
  std::size_t lo = 0, hi = 0;
};

struct HalvingRun {
  std::size_t leaves = 0, min_len = SIZE_MAX;
  bool covered_once = false;
};

HalvingRun run_halving(Pool& pool, std::size_t n, std::chrono::microseconds leaf_time) {
  std::vector<std::atomic<int>> hits(n);
  std::atomic<std::size_t> leaves{0}, min_len{SIZE_MAX};
  split_by_halving(
      pool, Range{0, n},
      [](const Range& r, Range& a, Range& b) {
        if (r.hi - r.lo <= 1) return false;
        const std::size_t mid = r.lo + (r.hi - r.lo) / 2;
        a = {r.lo, mid};
        b = {mid, r.hi};
        return true;
      },
      [&](Range& r) {
        leaves++;
        std::size_t m = min_len.load();
        while (r.hi - r.lo < m && !min_len.compare_exchange_weak(m, r.hi - r.lo)) {
        }
        for (std::size_t i = r.lo; i < r.hi; ++i) hits[i]++;
        if (leaf_time.count() > 0) std::this_thread::sleep_for(leaf_time);
      });
  HalvingRun run{leaves.load(), min_len.load(), true};
  for (auto& h : hits) run.covered_once = run.covered_once && h.load() == 1;
  return run;
}

void test_halving_splitter() {
  // One worker: nothing is ever taken over, so the budget of 1 allows exactly
  // one cut.
  PoolHandle one = make_pool(1);
  const HalvingRun single = run_halving(*one, 1000, 0us);
  CHECK(single.covered_once);
  CHECK(single.leaves == 2);
  // A piece of one element is never cut.
  PoolHandle pool = make_pool(std::max<std::size_t>(cpus(), 2));
  CHECK(run_halving(*pool, 1, 0us).leaves == 1);
  const HalvingRun three = run_halving(*pool, 3, 0us);
  CHECK(three.covered_once && three.leaves == 3);
  // Slow leaves make idle workers take pieces over, which restarts the budget;
  // the depth cap still bounds the split at 1024 leaves.
  for (std::size_t n : {std::size_t{5000}, std::size_t{1} << 20}) {
    const HalvingRun run = run_halving(*pool, n, 200us);
    CHECK(run.covered_once);
    // Without any take-over the budget allows floor(log2(workers)) + 1 levels.
    std::size_t untouched_leaves = 1;
    for (std::size_t budget = worker_count(*pool); budget > 0; budget /= 2) untouched_leaves *= 2;
    CHECK(run.leaves >= untouched_leaves);
    CHECK(run.leaves <= 1024);
    CHECK(run.min_len >= n / 1024);
  }
}

void test_nested_fork_join() {
  PoolHandle pool = make_pool(std::max<std::size_t>(cpus(), 2));
  constexpr std::size_t kN = 8;
  std::vector<std::atomic<int>> hits(kN * kN * kN);
  std::atomic<bool> left_pool{false};
  parallel_for(*pool, kN, 1, [&](std::size_t a0, std::size_t a1) {
    for (std::size_t a = a0; a < a1; ++a) {
      parallel_for(*pool, kN, 1, [&](std::size_t b0, std::size_t b1) {
        for (std::size_t b = b0; b < b1; ++b) {
          parallel_for(*pool, kN, 1, [&](std::size_t c0, std::size_t c1) {
            if (!is_worker_of(*pool)) left_pool = true;
            for (std::size_t c = c0; c < c1; ++c) hits[(a * kN + b) * kN + c]++;
          });
        }
      });
    }
  });
  bool once = true;
  for (auto& h : hits) once = once && h.load() == 1;
  CHECK(once);
  CHECK(!left_pool.load());

  // A chain deeper than the pool's table of open groups: the inner levels run
  // on the publishing worker instead of blocking.
  std::atomic<int> leaves{0};
  std::function<void(int)> dive = [&](int depth) {
    if (depth == 0) {
      leaves++;
      return;
    }
    fork_join(*pool, 2, [&](std::size_t i, bool) { dive(i == 0 ? depth - 1 : 0); });
  };
  run_in_pool(*pool, [&] { dive(400); });
  CHECK(leaves.load() == 401);
}

void test_run_in_pool_cases() {
  PoolHandle a = make_pool(2), b = make_pool(2);
  const auto caller = std::this_thread::get_id();
  // From outside: the job runs on a worker of the pool.
  std::thread::id job_thread;
  Pool* job_pool = nullptr;
  run_in_pool(a, [&] {
    job_thread = std::this_thread::get_id();
    job_pool = current_worker_pool();
  });
  CHECK(job_thread != caller);
  CHECK(job_pool == a.get());
  // From a worker of the same pool: inline, on that very thread.
  bool inline_same_thread = false;
  run_in_pool(a, [&] {
    const auto outer = std::this_thread::get_id();
    run_in_pool(a, [&] { inline_same_thread = std::this_thread::get_id() == outer; });
  });
  CHECK(inline_same_thread);
  // From a worker of another pool: the job moves to that pool.
  Pool* inner_pool = nullptr;
  run_in_pool(a, [&] { run_in_pool(b, [&] { inner_pool = current_worker_pool(); }); });
  CHECK(inner_pool == b.get());
}

// Two single-worker pools handing a job back and forth: each waiting worker
// must keep serving its own pool, or the second hop back deadlocks.
void test_pools_feeding_each_other() {
  PoolHandle a = make_pool(1), b = make_pool(1);
  std::function<void(int)> hop = [&](int left) {
    if (left == 0) return;
    Pool& next = (left % 2 == 0) ? *a : *b;
    run_in_pool(next, [&] { hop(left - 1); });
  };
  for (int round = 0; round < 50; ++round) hop(8);
  // The same with fork-joins whose tasks cross over.
  std::atomic<int> inner{0};
  fork_join(*a, 4, [&](std::size_t, bool) {
    fork_join(*b, 4, [&](std::size_t, bool) { fork_join(*a, 3, [&](std::size_t, bool) { inner++; }); });
  });
  CHECK(inner.load() == 48);
}

// ---------------------------------------------------------------------------
// Failures

void test_exceptions_reach_the_caller() {
  PoolHandle pool = make_pool(std::max<std::size_t>(cpus(), 2));
  PoolHandle other = make_pool(2);
  std::atomic<int> running{0};
  auto guarded = [&](auto&& f) {
    running++;
    try {
      f();
    } catch (...) {
      running--;
      throw;
    }
    running--;
  };
  struct Row {
    const char* name;
    std::function<void()> start;
    std::set<std::string> accepted;  // messages the caller may see
  };
  const std::vector<Row> rows = {
      {"one task of many",
       [&] {
         fork_join(*pool, 64, [&](std::size_t i, bool) {
           guarded([&] {
             std::this_thread::sleep_for(50us);
             if (i == 17) throw std::runtime_error("task 17");
           });
         });
       },
       {"task 17"}},
      {"every task",
       [&] {
         fork_join(*pool, 16, [&](std::size_t i, bool) {
           guarded([&] { throw std::runtime_error("task " + std::to_string(i)); });
         });
       },
       [] {
         std::set<std::string> s;
         for (int i = 0; i < 16; ++i) s.insert("task " + std::to_string(i));
         return s;
       }()},
      {"a run_in_pool job", [&] { run_in_pool(*pool, [] { throw std::invalid_argument("job"); }); }, {"job"}},
      {"a nested fork-join",
       [&] {
         parallel_for(*pool, 8, 1, [&](std::size_t, std::size_t) {
           parallel_for(*pool, 8, 1, [&](std::size_t lo, std::size_t) {
             guarded([&] {
               if (lo == 5) throw std::out_of_range("nested");
             });
           });
         });
       },
       {"nested"}},
      {"a job on another pool",
       [&] { run_in_pool(*pool, [&] { run_in_pool(*other, [] { throw std::runtime_error("other"); }); }); },
       {"other"}},
      {"a halving leaf",
       [&] {
         split_by_halving(
             *pool, Range{0, 64},
             [](const Range& r, Range& x, Range& y) {
               if (r.hi - r.lo <= 1) return false;
               x = {r.lo, (r.lo + r.hi) / 2};
               y = {(r.lo + r.hi) / 2, r.hi};
               return true;
             },
             [](Range& r) {
               if (r.lo == 0) throw std::runtime_error("leaf");
             });
       },
       {"leaf"}},
  };
  for (const auto& row : rows) {
    std::string caught;
    try {
      row.start();
    } catch (const std::exception& e) {
      caught = e.what();
    }
    if (!row.accepted.count(caught)) std::fprintf(stderr, "  %s: caught '%s'\n", row.name, caught.c_str());
    CHECK(row.accepted.count(caught) == 1);
    // Rethrown only once every started task had finished.
    CHECK(running.load() == 0);
    // The pools stay usable.
    CHECK(covers_once(*pool, 10000, 10));
    CHECK(covers_once(*other, 1000, 10));
  }
  // A thrown value of a non-exception type travels the same way.
  bool caught_int = false;
  try {
    fork_join(*pool, 4, [](std::size_t i, bool) {
      if (i == 2) throw 42;
    });
  } catch (int v) {
    caught_int = v == 42;
  }
  CHECK(caught_int);
}

// ---------------------------------------------------------------------------
// GLOBAL_POOL and the default pool

void test_global_pool_settings() {
  const std::uint64_t c = processor_count();
  PoolHandle first = get_global_pool();
  CHECK(first != nullptr);
  CHECK(CURRENT_NUM_THREADS.load() == worker_count(*first));
  CHECK(get_global_pool() == first);
  struct Row {
    std::uint64_t requested, expected;
  };
  const Row rows[] = {{3, std::min<std::uint64_t>(3, c)}, {0, 1}, {1, 1}, {1000000, c}, {c, c}};
  for (const auto& row : rows) {
    PoolHandle before = get_global_pool();
    PoolHandle built = rebuild_global_pool(row.requested);
    CHECK(built != before);  // a new pool every time, even at the same size
    CHECK(worker_count(*built) == row.expected);
    CHECK(CURRENT_NUM_THREADS.load() == row.expected);
    CHECK(get_global_pool() == built);
    CHECK(peek_global_pool() == built);
    // The replaced pool still works while a handle holds it.
    CHECK(covers_once(*before, 5000, 10));
  }
  // Save, replace, restore, as a thread-count context does.
  const PoolHandle saved = peek_global_pool();
  const std::uint64_t saved_count = CURRENT_NUM_THREADS.load();
  rebuild_global_pool(2);
  restore_global_pool(saved, saved_count);
  CHECK(get_global_pool() == saved);
  CHECK(CURRENT_NUM_THREADS.load() == saved_count);
  rebuild_global_pool(c);
}

void test_default_pool() {
  PoolHandle d = default_pool();
  CHECK(d == default_pool());
  CHECK(worker_count(*d) == processor_count());
  rebuild_global_pool(1);
  CHECK(default_pool() == d);
  CHECK(default_pool() != get_global_pool());
  CHECK(covers_once(*d, 100000, 100));
  rebuild_global_pool(processor_count());
}

// Many threads use the global pool while others keep replacing it and
// restoring it, as set_num_threads and nested thread-count contexts do.
void test_replace_while_running() {
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, jobs{0};
  std::vector<std::thread> threads;
  const std::uint64_t c = processor_count();
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(t);
      while (!stop.load()) {
        const std::size_t n = 1000 + rng() % 50000;
        std::atomic<std::uint64_t> total{0};
        parallel_for(n, 64, [&](std::size_t lo, std::size_t hi) { total += serial_sum(lo, hi); });
        if (total.load() != serial_sum(0, n)) wrong++;
        run_in_global_pool([&] {
          std::atomic<std::uint64_t> inner{0};
          parallel_for(*current_worker_pool(), 3000, 10,
                       [&](std::size_t lo, std::size_t hi) { inner += serial_sum(lo, hi); });
          if (inner.load() != serial_sum(0, 3000)) wrong++;
        });
        jobs++;
      }
    });
  }
  // The replacers take turns: a pool and its count saved while another
  // replacer is between its rebuild and its restore would not belong together.
  std::mutex replacing;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(100 + t);
      while (!stop.load()) {
        std::lock_guard turn(replacing);
        get_global_pool();
        const PoolHandle saved = peek_global_pool();
        const std::uint64_t saved_count = CURRENT_NUM_THREADS.load();
        rebuild_global_pool(1 + rng() % c);
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
        restore_global_pool(saved, saved_count);
      }
    });
  }
  std::this_thread::sleep_for(1500ms);
  stop = true;
  for (auto& th : threads) th.join();
  CHECK(wrong.load() == 0);
  CHECK(jobs.load() > 0);
  // Quiet again: the reported count is that of the installed pool.
  CHECK(CURRENT_NUM_THREADS.load() == worker_count(*get_global_pool()));
}

// More outside callers at once than the pool has slots for open groups.
void test_many_outside_callers() {
  PoolHandle pool = make_pool(2);
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 300; ++t) {
    threads.emplace_back([&] {
      run_in_pool(*pool, [&] {
        std::this_thread::sleep_for(200us);
        done++;
      });
    });
  }
  for (auto& th : threads) th.join();
  CHECK(done.load() == 300);
}

// ---------------------------------------------------------------------------
// fork()

bool child_after_fork(const PoolHandle& from_parent) {
  bool ok = CURRENT_NUM_THREADS.load() == 0 && !peek_global_pool();
  // Nothing of the parent's pools runs here: a job sent to a pool held from
  // before the fork runs on the caller instead of waiting forever.
  bool ran = false;
  run_in_pool(*from_parent, [&] { ran = true; });
  ok = ok && ran;
  std::atomic<std::uint64_t> total{0};
  parallel_for(200000, 1000, [&](std::size_t lo, std::size_t hi) { total += serial_sum(lo, hi); });
  ok = ok && total.load() == serial_sum(0, 200000);
  PoolHandle fresh = get_global_pool();
  ok = ok && fresh != from_parent && CURRENT_NUM_THREADS.load() == worker_count(*fresh);
  ok = ok && covers_once(*default_pool(), 100000, 100);
  // Restoring a handle saved before the fork installs a working pool.
  restore_global_pool(from_parent, 2);
  PoolHandle restored = get_global_pool();
  ok = ok && restored != from_parent && covers_once(*restored, 100000, 100);
  return ok;
}

void test_fork_gives_fresh_pools() {
  PoolHandle held = get_global_pool();
  // Every pool replaced or released by the tests before has let its threads
  // go; only the installed pool's workers are left. (Waiting for that also
  // keeps exiting threads out of the forks below.)
  std::size_t workers_alive = 0;
  for (int tries = 0; tries < 500; ++tries) {
    workers_alive = count_with_prefix(thread_names(), "tessary-wk-");
    if (workers_alive == worker_count(*held)) break;
    std::this_thread::sleep_for(10ms);
  }
  CHECK(workers_alive == worker_count(*held));
  CHECK(covers_once(*held, 100000, 100));
  CHECK(covers_once(*default_pool(), 100000, 100));
  CHECK(in_child([&] { return child_after_fork(held); }));

  // Fork while other threads are inside the pools and replacing them. The
  // replaced pools are kept until the forks are over so that no thread exits
  // during a fork. Under AddressSanitizer nothing is rebuilt during the forks:
  // its allocator, unlike the C library's, is not made consistent in a child
  // forked while another thread allocates, so a build racing the fork can
  // leave the child's allocator locked whatever the pool does.
#if defined(__SANITIZE_ADDRESS__)
  constexpr bool kRebuildDuringFork = false;
#else
  constexpr bool kRebuildDuringFork = true;
#endif
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  std::vector<PoolHandle> replaced;
  std::atomic<int> started{0};
  for (int t = 0; t < 3; ++t) {
    busy.emplace_back([&, t] {
      started++;
      while (!stop.load()) {
        if (t == 0 && kRebuildDuringFork && replaced.size() < 64) {  // every kept pool keeps its threads
          replaced.push_back(get_global_pool());
          rebuild_global_pool(2);
        }
        std::atomic<std::uint64_t> total{0};
        parallel_for(20000, 100, [&](std::size_t lo, std::size_t hi) { total += serial_sum(lo, hi); });
      }
    });
  }
  // New threads set themselves up (and allocate) before they run their
  // function: fork only once they are all running.
  while (started.load() < 3) std::this_thread::yield();
  for (int k = 0; k < 5; ++k) {
    CHECK(in_child([&] { return child_after_fork(held); }));
    // A child of a child too.
    CHECK(in_child([&] {
      parallel_for(1000, 10, [](std::size_t, std::size_t) {});
      return in_child([&] { return child_after_fork(held); });
    }));
  }
  stop = true;
  for (auto& th : busy) th.join();
  CHECK(replaced.empty() != kRebuildDuringFork);
  replaced.clear();
  CHECK(covers_once(*get_global_pool(), 100000, 100));  // the parent is unharmed
}

}  // namespace

int main() {
  struct Test {
    const char* name;
    void (*run)();
  };
  const Test tests[] = {
      {"parse_num_threads", test_parse_num_threads},
      {"default_num_threads_env", test_default_num_threads_env},
      {"cpu_quota_parsers", test_cpu_quota_parsers},
      {"processor_count_within_affinity", test_processor_count_within_affinity},
      {"worker_thread_name", test_worker_thread_name},
      {"thread_names_and_exit", test_thread_names_and_exit},
      {"thresholds", test_thresholds},
      {"fork_join_runs_each_task_once", test_fork_join_runs_each_task_once},
      {"parallel_for_matches_serial", test_parallel_for_matches_serial},
      {"global_parallel_for", test_global_parallel_for},
      {"halving_splitter", test_halving_splitter},
      {"nested_fork_join", test_nested_fork_join},
      {"run_in_pool_cases", test_run_in_pool_cases},
      {"pools_feeding_each_other", test_pools_feeding_each_other},
      {"exceptions_reach_the_caller", test_exceptions_reach_the_caller},
      {"global_pool_settings", test_global_pool_settings},
      {"default_pool", test_default_pool},
      {"replace_while_running", test_replace_while_running},
      {"many_outside_callers", test_many_outside_callers},
      {"fork_gives_fresh_pools", test_fork_gives_fresh_pools},
  };
  std::thread watchdog([] { g_watchdog.watch(); });
  // A thread still setting itself up may hold allocator locks; the fork tests
  // must not copy those into a child.
  while (!g_watchdog.running.load()) std::this_thread::yield();
  int passed = 0, failed = 0;
  // POOL_TEST_ONLY=<substring> runs the matching tests only.
  const char* only = std::getenv("POOL_TEST_ONLY");
  for (const auto& test : tests) {
    if (only != nullptr && std::string(test.name).find(only) == std::string::npos) continue;
    {
      std::lock_guard lock(g_watchdog.m);
      g_watchdog.current = test.name;
      g_watchdog.deadline = std::chrono::steady_clock::now() + 120s;
    }
    const int before = g_check_failures;
    test.run();
    const bool ok = g_check_failures == before;
    std::printf("%s %s\n", ok ? "PASS" : "FAIL", test.name);
    std::fflush(stdout);
    (ok ? passed : failed)++;
  }
  {
    std::lock_guard lock(g_watchdog.m);
    g_watchdog.finished = true;
  }
  g_watchdog.cv.notify_all();
  watchdog.join();
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
