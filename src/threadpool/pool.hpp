// Our worker pools: named threads, fork-join with chunk splitting, the
// process-wide GLOBAL_POOL slot that set_num_threads replaces, the default pool
// of the random fills and cumulative methods, and the parallel thresholds.
// Nothing here touches Python objects; every entry point may be called with or
// without the interpreter lock.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "function_ref.hpp"

namespace tessary {

// ---------------------------------------------------------------------------
// Pools and handles

// A set of worker threads. Opaque: reached only through a PoolHandle held by
// whoever submits work, or through current_worker_pool() inside a job.
class Pool;

// Counted shared handle. The release of the last handle tells the workers to
// finish what is queued and exit; nobody waits for them (the threads are
// detached), so a replaced pool disappears on its own once its last job ends.
using PoolHandle = std::shared_ptr<Pool>;

// Names the worker of a given index; a worker keeps the first 15 bytes.
using WorkerNamer = std::string (*)(std::size_t index);

// "tessary-wk-" followed by the index in decimal: the names of every pool that
// GLOBAL_POOL holds.
std::string worker_thread_name(std::size_t index);

// Builds a pool of max(workers, 1) threads. When a thread cannot be started
// for lack of memory or address space, throws the memory Error; any other
// refusal is a Panic naming the call that failed. Either way the workers
// already started exit on their own and no pool is returned.
PoolHandle make_pool(std::size_t workers, WorkerNamer namer = &worker_thread_name);

std::size_t worker_count(const Pool& pool) noexcept;

// The pool whose worker the calling thread is, or nullptr on any other thread
// (every thread that runs Python code).
Pool* current_worker_pool() noexcept;
// Index of the calling worker within its pool; only meaningful on a worker.
std::size_t current_worker_index() noexcept;
inline bool is_worker_of(const Pool& pool) noexcept { return current_worker_pool() == &pool; }

// ---------------------------------------------------------------------------
// Running work

// One job on `pool`, the caller waiting until it is done:
//  - caller is a worker of `pool`: the job runs right here, inline;
//  - caller is no worker: the job is queued and the caller sleeps (after a
//    short spin) until a worker has run it; it does no pool work itself;
//  - caller is a worker of another pool: the job is queued and the caller keeps
//    running its own pool's work while it waits, so two pools that feed each
//    other cannot deadlock.
// A C++ exception thrown by the job is rethrown here.
void run_in_pool(Pool& pool, FunctionRef<void()> job);
inline void run_in_pool(const PoolHandle& pool, FunctionRef<void()> job) { run_in_pool(*pool, job); }

// Runs task(i, migrated) for every i in [0, n) on `pool` and returns when all
// are done. `migrated` is true when the task runs on another thread than the
// one that called. A worker of `pool` takes tasks itself; other callers wait as
// in run_in_pool. Nested calls from inside tasks are fine at any depth. When a
// task throws, tasks not yet started are skipped and the first exception is
// rethrown once every started task has finished.
void fork_join(Pool& pool, std::size_t n, FunctionRef<void(std::size_t task, bool migrated)> task);

// Chunk splitting of [0, n) into pieces of at least `grain` items (the last
// aside), at most a few per worker so that uneven chunks still balance.
namespace detail {
inline constexpr std::size_t kChunksPerWorker = 4;

inline std::size_t chunk_count(std::size_t n, std::size_t grain, std::size_t workers) noexcept {
  grain = std::max<std::size_t>(grain, 1);
  const std::size_t by_grain = n / grain + (n % grain != 0);
  return std::max<std::size_t>(1, std::min(by_grain, std::max<std::size_t>(workers, 1) * kChunksPerWorker));
}

// Chunk i of `chunks` near-equal pieces of [0, n): the first n % chunks pieces
// get one item more. Written without n * i, which could overflow.
inline std::pair<std::size_t, std::size_t> chunk_bounds(std::size_t n, std::size_t chunks,
                                                        std::size_t i) noexcept {
  const std::size_t base = n / chunks, extra = n % chunks;
  const std::size_t lo = i * base + std::min(i, extra);
  return {lo, lo + base + (i < extra)};
}
}  // namespace detail

// body(lo, hi) over disjoint chunks covering [0, n).
template <class F>
void parallel_for(Pool& pool, std::size_t n, std::size_t grain, F&& body) {
  if (n == 0) return;
  const std::size_t chunks = detail::chunk_count(n, grain, worker_count(pool));
  fork_join(pool, chunks, [&](std::size_t i, bool) {
    const auto [lo, hi] = detail::chunk_bounds(n, chunks, i);
    body(lo, hi);
  });
}

// The outer axis of an array of `outer` rows of `inner` elements each, split so
// that each chunk holds at least `grain_elements` elements: body(row_lo, row_hi).
template <class F>
void parallel_for_rows(Pool& pool, std::size_t outer, std::size_t inner, std::size_t grain_elements,
                       F&& body) {
  const std::size_t grain_rows =
      inner == 0 ? outer : std::max<std::size_t>(1, grain_elements / inner + (grain_elements % inner != 0));
  parallel_for(pool, outer, grain_rows, std::forward<F>(body));
}

// Recursive halving of a piece of work (the elementwise engine's splitting
// rule): a piece is cut in two while the splitting budget lasts, the two halves
// run as a fork-join pair, and leaves run `leaf`. The budget starts at the
// pool's worker count and halves at every level; a half picked up by another
// thread restarts it at max(workers, budget / 2), so work spreads to idle
// workers on demand. Cutting stops after kMaxHalvingDepth levels, that is at
// 1024 leaves at most. `cut(piece, first, second)` returns false when the piece
// cannot be cut (for instance one element); the result must not depend on
// where the cuts fall. Pieces are small values (default-constructible and
// copyable, kept on the stack of the thread that cut them). Called from outside
// the pool, the whole splitting runs as one job on it.
inline constexpr unsigned kMaxHalvingDepth = 10;

namespace detail {
template <class Piece, class Cut, class Leaf>
struct Halving {
  Pool& pool;
  std::size_t workers;
  Cut& cut;
  Leaf& leaf;

  void step(Piece& piece, unsigned depth, std::size_t budget, bool migrated) {
    std::size_t next_budget = 0;
    bool may_cut = false;
    if (depth < kMaxHalvingDepth) {
      if (migrated) {
        next_budget = std::max(workers, budget / 2);
        may_cut = true;
      } else if (budget > 0) {
        next_budget = budget / 2;
        may_cut = true;
      }
    }
    if (may_cut) {
      Piece halves[2];
      if (cut(static_cast<const Piece&>(piece), halves[0], halves[1])) {
        fork_join(pool, 2, [&](std::size_t i, bool m) { step(halves[i], depth + 1, next_budget, m); });
        return;
      }
    }
    leaf(piece);
  }
};
}  // namespace detail

template <class Piece, class Cut, class Leaf>
void split_by_halving(Pool& pool, Piece whole, Cut&& cut, Leaf&& leaf) {
  detail::Halving<Piece, std::remove_reference_t<Cut>, std::remove_reference_t<Leaf>> halving{
      pool, worker_count(pool), cut, leaf};
  if (is_worker_of(pool)) {
    halving.step(whole, 0, halving.workers, false);
  } else {
    run_in_pool(pool, [&] { halving.step(whole, 0, halving.workers, false); });
  }
}

// ---------------------------------------------------------------------------
// Thread settings

// Strict parse of TESSARY_NUM_THREADS: optional single "+", then ASCII digits
// only (leading zeros allowed), no blanks, no "-", at least one digit, value
// within 64 bits. nullopt when invalid; 0 is returned as 0.
std::optional<std::uint64_t> parse_num_threads(std::string_view text) noexcept;

// Processors this process may run on: its affinity mask, limited by a cgroup
// cpu quota (v2 cpu.max, v1 cfs quota/period). 1 when unknown. Asked anew each
// call: affinity and quotas can change under a running process.
std::uint64_t processor_count() noexcept;

// ceil(quota / period) from the text of a cgroup v2 cpu.max file; nullopt for
// "max" (no limit) or unreadable text.
std::optional<std::uint64_t> cpu_limit_from_cpu_max(std::string_view text) noexcept;
// The same from the cgroup v1 cpu.cfs_quota_us and cpu.cfs_period_us texts;
// a quota of -1 means no limit.
std::optional<std::uint64_t> cpu_limit_from_cfs(std::string_view quota, std::string_view period) noexcept;

// TESSARY_NUM_THREADS (read from the environment at each call) when valid and
// above 0, capped at processor_count(); otherwise processor_count().
std::uint64_t default_num_threads() noexcept;

// ---------------------------------------------------------------------------
// GLOBAL_POOL

// Worker count of the pool in GLOBAL_POOL; 0 until the first pool is built.
// Written only under GLOBAL_POOL's write lock, read without a lock: a reader
// may briefly see the count of the pool just before or after the one it uses.
extern std::atomic<std::uint64_t> CURRENT_NUM_THREADS;

// A handle to the installed pool, building the first one (default_num_threads
// workers) when the slot is empty.
PoolHandle get_global_pool();
// Builds a pool of min(max(n, 1), processor_count()) workers and installs it
// in place of the current one (always a new pool, even at the same size).
PoolHandle rebuild_global_pool(std::uint64_t n);
// A copy of the installed handle without building anything; empty before the
// first build.
PoolHandle peek_global_pool();
// Puts back a pool and count saved earlier (the exit of a thread-count
// context). A handle saved before a fork names a pool without threads in the
// child: a new pool of the same size is installed instead.
void restore_global_pool(PoolHandle saved, std::uint64_t saved_count);

// get_global_pool() + run_in_pool(): the job runs on the pool that was
// installed when the call began, even if another thread replaces it meanwhile.
inline void run_in_global_pool(FunctionRef<void()> job) {
  const PoolHandle handle = get_global_pool();
  run_in_pool(*handle, job);
}

template <class F>
void parallel_for(std::size_t n, std::size_t grain, F&& body) {
  if (n == 0) return;
  const PoolHandle handle = get_global_pool();
  parallel_for(*handle, n, grain, std::forward<F>(body));
}

// The process-wide default pool of the random fills and the cumulative
// methods: processor_count() workers named "tessary-dp-" plus the index, built
// on first use, independent of GLOBAL_POOL and its settings.
PoolHandle default_pool();

// ---------------------------------------------------------------------------
// Parallel thresholds: element counts from which an operation of each class of
// work goes to the pool. Relaxed atomics: each decision reads its threshold
// once and sees either the old or the new value of a concurrent store.

enum class WorkClass : std::uint8_t { cheap, medium, expensive };

struct ParallelThresholds {
  std::atomic<std::uint64_t> cheap{262144};    // memory-bound: add, multiply, ...
  std::atomic<std::uint64_t> medium{49152};    // sqrt, reciprocal, gathers
  std::atomic<std::uint64_t> expensive{32768};  // sin, exp, log, ...

  std::atomic<std::uint64_t>& of(WorkClass c) noexcept {
    return c == WorkClass::cheap ? cheap : c == WorkClass::medium ? medium : expensive;
  }
};

inline ParallelThresholds PARALLEL_THRESHOLDS;

inline std::uint64_t parallel_threshold(WorkClass c) noexcept {
  return PARALLEL_THRESHOLDS.of(c).load(std::memory_order_relaxed);
}
// The caller refuses 0 before storing; every threshold stays at least 1 so that
// an empty operation never goes to the pool.
inline void set_parallel_threshold(WorkClass c, std::uint64_t value) noexcept {
  PARALLEL_THRESHOLDS.of(c).store(value, std::memory_order_relaxed);
}
inline bool goes_parallel(WorkClass c, std::uint64_t elements) noexcept {
  return elements >= parallel_threshold(c);
}

}  // namespace tessary
