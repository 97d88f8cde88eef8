// The pool engine: worker threads, the table of open task groups they take
// work from, and the ways a caller waits for its group.
//
// A fork-join call publishes a task group in one slot of a fixed table owned by
// the pool. Workers (and the publishing thread, when it is one of them) claim
// task indices from the slot with a compare-and-swap and count them done; the
// publisher waits until the count is complete. The group description lives on
// the publisher's stack, so no allocation happens per call. Slots carry a
// generation number beside the next-task index: a worker holding a stale view
// of a slot that was closed and reused fails its claim instead of running a
// task of the wrong group.
//
// Idle workers spin on the pool's epoch counter for a while before sleeping on
// it with a futex: waking a sleeping thread costs 50-70 us here, and back-to-back
// parallel calls must not pay that each time.
//
// Waking sleepers is itself slow (each wake is a ~17 us system call for the
// waker), so a publisher wakes one sleeper only. The others are woken once a
// task of the group has run longer than a wake costs (seen by the worker that
// ran it, or by a caller watching its group): short work is finished by the
// threads already awake, long work gets every worker it has tasks for.

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <source_location>

#include "core/errors.hpp"
#include "pool_internal.hpp"

namespace tessary {
namespace {

// How long an idle worker watches for new work before it sleeps, and how long
// a waiting caller watches its group before it sleeps. Both are about the cost
// of one wake-up, so that spinning never costs more than sleeping would.
constexpr std::int64_t kWorkerSpinNs = 100'000;
constexpr std::int64_t kCallerSpinNs = 200'000;
// A worker of another pool sleeps in short naps so that it sees its own
// pool's new work even though nobody wakes it for that.
constexpr long kForeignNapNs = 200'000;
// A spinning thread starts yielding its processor after this long: the
// scheduler tends to put a woken worker on the processor of the thread that
// woke it, which is the waiting caller, and a pure spin would keep it out.
constexpr std::int64_t kYieldAfterNs = 3'000;
// A task at least this long shows that the group's remaining tasks are worth
// waking more sleepers for (about the waker's cost of one wake).
constexpr std::int64_t kWakeWorthNs = 20'000;

constexpr unsigned kSlotWords = 4;
constexpr unsigned kSlots = 64 * kSlotWords;
// Next-task value of a closed slot: above any task count.
constexpr std::uint32_t kClosed = 0xffffffffu;
// Task counts stay below kClosed; larger ranges are grouped into this many.
constexpr std::size_t kMaxTasks = std::size_t{1} << 31;

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "futex words must be plain 32-bit atomics");

inline void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

inline std::int64_t now_ns() noexcept {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// One step of a bounded spin: pause, and now and then look at the clock;
// yields the processor once the spin has lasted kYieldAfterNs. False when
// the spin has lasted `limit_ns` and the caller should go to sleep.
class Spin {
 public:
  explicit Spin(std::int64_t limit_ns) noexcept : start_(now_ns()), limit_(limit_ns) {}
  bool again() noexcept {
    cpu_relax();
    if ((++steps_ & 15) != 0) return true;
    const std::int64_t spent = now_ns() - start_;
    if (spent > limit_) return false;
    if (spent > kYieldAfterNs) sched_yield();
    return true;
  }

 private:
  std::int64_t start_, limit_;
  unsigned steps_ = 0;
};

// The futex calls fail harmlessly (EAGAIN, EINTR, ETIMEDOUT): every caller
// rechecks its condition in a loop.
inline void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t expected,
                       const timespec* timeout = nullptr) noexcept {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, timeout,
          nullptr, 0);
}
inline void futex_wake(std::atomic<std::uint32_t>& word, int count) noexcept {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr,
          nullptr, 0);
}

using TaskFn = FunctionRef<void(std::size_t, bool)>;

// Bumped in a forked child: pools of an older generation have no threads here.
std::atomic<std::uint64_t> g_fork_generation{0};

struct WorkerRecord {
  Pool* pool = nullptr;
  std::size_t index = 0;
};
thread_local WorkerRecord tls_worker;

// A per-thread address, used to tell whether a task runs on its publisher.
inline const void* this_thread_id() noexcept { return &tls_worker; }

// One fork-join call, on the publisher's stack for the duration of the call.
struct Group {
  Group(TaskFn t, const void* p) noexcept : task(t), publisher(p) {}
  TaskFn task;
  const void* publisher;
  std::atomic<bool> failed{false};
  std::exception_ptr error;  // written once, by the task that set `failed`
};

struct alignas(64) Slot {
  // generation << 32 | next task index (kClosed when the slot is not open)
  std::atomic<std::uint64_t> claim{kClosed};
  std::atomic<std::uint32_t> count{0};
  std::atomic<Group*> group{nullptr};
  // Completed tasks: the publisher's futex word. On its own line because
  // every finishing task writes it while others still claim.
  alignas(64) std::atomic<std::uint32_t> done{0};
  std::atomic<std::uint32_t> publisher_sleeps{0};
};

struct Claimed {
  unsigned slot;
  std::uint32_t index;
  std::uint32_t count;
};

}  // namespace

class Pool {
 public:
  Pool(std::size_t workers, std::uint64_t generation) : workers_(workers), generation_(generation) {
    for (auto& w : free_) w.store(~std::uint64_t{0}, std::memory_order_relaxed);
    for (auto& w : open_) w.store(0, std::memory_order_relaxed);
  }

  std::size_t workers() const noexcept { return workers_; }
  bool usable_here() const noexcept {
    return generation_ == g_fork_generation.load(std::memory_order_relaxed);
  }

  void add_ref() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void drop_ref() noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  // The last handle is gone: workers finish what is queued and exit.
  void shut_down() noexcept {
    // In a forked child the pool's threads do not exist; leave its memory as
    // the parent left it rather than act on a copy of their state.
    if (!usable_here()) return;
    stop_.store(true, std::memory_order_seq_cst);
    epoch_.fetch_add(1, std::memory_order_seq_cst);
    futex_wake(epoch_, INT_MAX);
    drop_ref();
  }

  void worker_loop(std::size_t index) noexcept;
  void wait_started(std::uint32_t workers) noexcept {
    for (std::uint32_t s; (s = started_.load(std::memory_order_acquire)) < workers;) futex_wait(started_, s);
  }
  void run_group(std::size_t n, TaskFn task);

  // Runs one task of any open group; false when there was none to claim.
  bool run_one() noexcept {
    for (unsigned w = 0; w < kSlotWords; ++w) {
      std::uint64_t mask = open_[w].load(std::memory_order_acquire);
      while (mask != 0) {
        const unsigned slot = w * 64 + static_cast<unsigned>(__builtin_ctzll(mask));
        mask &= mask - 1;
        Claimed c;
        if (try_claim(slot, c)) {
          execute(c);
          return true;
        }
      }
    }
    return false;
  }

 private:
  int acquire_slot() noexcept;
  void release_slot(unsigned slot) noexcept;
  void publish(unsigned slot, std::uint32_t n, Group& group) noexcept;
  void announce() noexcept;
  bool try_claim(unsigned slot, Claimed& out) noexcept;
  void execute(const Claimed& c) noexcept;
  void call_for_help(const Slot& s, std::uint32_t n) noexcept;
  void wait_group(unsigned slot, std::uint32_t n, Pool* help, bool foreign) noexcept;

  const std::size_t workers_;
  const std::uint64_t generation_;
  // One reference for the handles (dropped by shut_down) plus one per live
  // worker thread: the pool is freed by whichever of them goes last.
  std::atomic<std::uint32_t> refs_{1};
  std::atomic<bool> stop_{false};
  // Workers that have entered their loop; make_pool waits for all of them.
  std::atomic<std::uint32_t> started_{0};
  alignas(64) std::atomic<std::uint32_t> epoch_{0};
  alignas(64) std::atomic<std::uint32_t> sleepers_{0};
  alignas(64) std::atomic<std::uint64_t> free_[kSlotWords];  // bit set: slot unused
  alignas(64) std::atomic<std::uint64_t> open_[kSlotWords];  // bit set: tasks may be left to claim
  Slot slots_[kSlots];
};

namespace {

void run_serially(std::size_t n, TaskFn task) {
  // First exception wins and the tasks after it are skipped, as on the pool.
  for (std::size_t i = 0; i < n; ++i) task(i, false);
}

}  // namespace

int Pool::acquire_slot() noexcept {
  // Start at a per-thread word so that concurrent publishers rarely collide.
  const unsigned start =
      static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this_thread_id()) >> 6) % kSlotWords;
  for (unsigned k = 0; k < kSlotWords; ++k) {
    const unsigned w = (start + k) % kSlotWords;
    std::uint64_t mask = free_[w].load(std::memory_order_relaxed);
    while (mask != 0) {
      const unsigned bit = static_cast<unsigned>(__builtin_ctzll(mask));
      if (free_[w].compare_exchange_weak(mask, mask & ~(std::uint64_t{1} << bit),
                                         std::memory_order_acquire, std::memory_order_relaxed)) {
        return static_cast<int>(w * 64 + bit);
      }
    }
  }
  return -1;
}

void Pool::release_slot(unsigned slot) noexcept {
  Slot& s = slots_[slot];
  const std::uint64_t gen = s.claim.load(std::memory_order_relaxed) >> 32;
  s.claim.store(gen << 32 | kClosed, std::memory_order_relaxed);
  free_[slot / 64].fetch_or(std::uint64_t{1} << (slot % 64), std::memory_order_release);
}

void Pool::publish(unsigned slot, std::uint32_t n, Group& group) noexcept {
  Slot& s = slots_[slot];
  const std::uint64_t gen = (s.claim.load(std::memory_order_relaxed) >> 32) + 1;
  s.count.store(n, std::memory_order_relaxed);
  s.group.store(&group, std::memory_order_relaxed);
  s.done.store(0, std::memory_order_relaxed);
  s.publisher_sleeps.store(0, std::memory_order_relaxed);
  // Release: a worker that sees the new generation sees count and group too.
  s.claim.store((gen & 0xffffffffu) << 32, std::memory_order_release);
  open_[slot / 64].fetch_or(std::uint64_t{1} << (slot % 64), std::memory_order_release);
}

void Pool::announce() noexcept {
  // Pairs with the sleeper's increment-then-recheck: either this load sees the
  // sleeper, or the sleeper sees the new epoch and does not sleep.
  epoch_.fetch_add(1, std::memory_order_seq_cst);
  if (sleepers_.load(std::memory_order_seq_cst) != 0) futex_wake(epoch_, 1);
}

bool Pool::try_claim(unsigned slot, Claimed& out) noexcept {
  Slot& s = slots_[slot];
  std::uint64_t c = s.claim.load(std::memory_order_acquire);
  for (;;) {
    const std::uint32_t next = static_cast<std::uint32_t>(c);
    // May belong to a newer generation than `c`; then the exchange fails.
    const std::uint32_t n = s.count.load(std::memory_order_relaxed);
    if (next >= n) return false;
    if (s.claim.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
      // The last index is taken: stop advertising the slot. This happens
      // before the task is counted done, so before the slot can be reused.
      if (next + 1 == n) {
        open_[slot / 64].fetch_and(~(std::uint64_t{1} << (slot % 64)), std::memory_order_relaxed);
      }
      out = {slot, next, n};
      return true;
    }
  }
}

void Pool::call_for_help(const Slot& s, std::uint32_t n) noexcept {
  const auto next = static_cast<std::uint32_t>(s.claim.load(std::memory_order_relaxed));
  const std::uint32_t sleeping = sleepers_.load(std::memory_order_relaxed);
  if (next < n && sleeping != 0) {
    futex_wake(epoch_, static_cast<int>(std::min<std::uint32_t>({n - next, sleeping, INT_MAX})));
  }
}

void Pool::execute(const Claimed& c) noexcept {
  Slot& s = slots_[c.slot];
  // Valid: the group cannot end before this task is counted done.
  Group& g = *s.group.load(std::memory_order_relaxed);
  // Timed only while some worker sleeps: otherwise nobody could be woken.
  const std::int64_t started = sleepers_.load(std::memory_order_relaxed) != 0 ? now_ns() : 0;
  if (!g.failed.load(std::memory_order_relaxed)) {
    try {
      g.task(c.index, g.publisher != this_thread_id());
    } catch (...) {
      if (!g.failed.exchange(true, std::memory_order_acq_rel)) g.error = std::current_exception();
    }
  }
  if (started != 0 && now_ns() - started >= kWakeWorthNs) call_for_help(s, c.count);
  // After this increment the group (on the publisher's stack) may be gone;
  // only the slot, owned by the pool, is touched.
  const std::uint32_t done = s.done.fetch_add(1, std::memory_order_seq_cst) + 1;
  if (done == c.count && s.publisher_sleeps.load(std::memory_order_seq_cst) != 0) futex_wake(s.done, 1);
}

void Pool::wait_group(unsigned slot, std::uint32_t n, Pool* help, bool foreign) noexcept {
  Slot& s = slots_[slot];
  Spin spin(kCallerSpinNs);
  // A waiter that runs no task of its own watches for long work: tasks still
  // waiting while none has finished for kWakeWorthNs. It then wakes the
  // sleepers those tasks need and stops spinning, since its processor is
  // better left to them.
  const bool idle_waiter = help != this;
  std::uint32_t last_done = 0;
  std::int64_t last_progress = now_ns();
  for (std::uint32_t done; (done = s.done.load(std::memory_order_acquire)) != n;) {
    if (help != nullptr && help->run_one()) continue;
    if (idle_waiter && sleepers_.load(std::memory_order_relaxed) != 0) {
      const std::int64_t now = now_ns();
      const auto next = static_cast<std::uint32_t>(s.claim.load(std::memory_order_relaxed));
      if (done != last_done || next <= done || next >= n) {
        last_done = done;  // progress, or nothing running, or nothing waiting
        last_progress = now;
      } else if (now - last_progress >= kWakeWorthNs) {
        call_for_help(s, n);
        break;
      }
    }
    if (!spin.again()) break;
  }
  for (;;) {
    s.publisher_sleeps.store(1, std::memory_order_seq_cst);
    const std::uint32_t done = s.done.load(std::memory_order_seq_cst);
    if (done == n) return;
    if (foreign) {
      if (help->run_one()) continue;
      const timespec nap{0, kForeignNapNs};
      futex_wait(s.done, done, &nap);
    } else {
      futex_wait(s.done, done);
    }
  }
}

void Pool::run_group(std::size_t n, TaskFn task) {
  if (n == 0) return;
  WorkerRecord& me = tls_worker;
  if (!usable_here()) {
    run_serially(n, task);
    return;
  }
  if (n >= kMaxTasks) {
    // Grouped so that task counts fit the slot's 32-bit fields.
    const std::size_t groups = kMaxTasks - 1;
    run_group(groups, [&](std::size_t gi, bool migrated) {
      const auto [lo, hi] = detail::chunk_bounds(n, groups, gi);
      for (std::size_t i = lo; i < hi; ++i) task(i, migrated);
    });
    return;
  }
  const bool participant = me.pool == this;
  if (participant && n == 1) {
    task(0, false);
    return;
  }
  // A worker of another pool keeps that pool going while it waits.
  Pool* help = participant ? this : (me.pool != nullptr && me.pool->usable_here() ? me.pool : nullptr);

  int slot = acquire_slot();
  if (slot < 0) {
    if (participant) {
      // Every slot is open: the table is busy enough that this thread's own
      // share is best done right here.
      run_serially(n, task);
      return;
    }
    // Outside callers must not run pool work; slots free up as groups end.
    while ((slot = acquire_slot()) < 0) {
      if (help == nullptr || !help->run_one()) sched_yield();
    }
  }
  const unsigned s = static_cast<unsigned>(slot);
  Group group(task, this_thread_id());
  const auto count = static_cast<std::uint32_t>(n);
  publish(s, count, group);
  announce();
  if (participant) {
    Claimed c;
    while (try_claim(s, c)) execute(c);
  }
  wait_group(s, count, help, help != nullptr && !participant);
  release_slot(s);
  if (group.failed.load(std::memory_order_relaxed)) std::rethrow_exception(group.error);
}

void Pool::worker_loop(std::size_t index) noexcept {
  tls_worker = {this, index};
  started_.fetch_add(1, std::memory_order_release);
  futex_wake(started_, 1);
  for (;;) {
    // Read before looking for work: a group published after this read bumps
    // the epoch, so the sleep below cannot miss it.
    const std::uint32_t epoch = epoch_.load(std::memory_order_acquire);
    if (run_one()) continue;
    if (stop_.load(std::memory_order_acquire)) break;
    Spin spin(kWorkerSpinNs);
    bool changed = false;
    while (!(changed = epoch_.load(std::memory_order_relaxed) != epoch)) {
      if (!spin.again()) break;
    }
    if (changed) continue;
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    if (epoch_.load(std::memory_order_seq_cst) == epoch && !stop_.load(std::memory_order_seq_cst)) {
      futex_wait(epoch_, epoch);
    }
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
  }
  tls_worker = {};
  drop_ref();
}

// ---------------------------------------------------------------------------

namespace {

struct WorkerStart {
  Pool* pool;
  std::size_t index;
  char name[16];  // the kernel keeps 15 characters and the terminator
};

// The worker names itself before it counts as started: the pool's builder
// returns only then, so every worker of a pool it hands out bears its name.
// (Naming another thread goes through /proc and can fail; naming oneself
// cannot.)
void* worker_entry(void* arg) {
  const WorkerStart start = *static_cast<WorkerStart*>(arg);
  delete static_cast<WorkerStart*>(arg);
  pthread_setname_np(pthread_self(), start.name);
  start.pool->worker_loop(start.index);
  return nullptr;
}

}  // namespace

std::string worker_thread_name(std::size_t index) { return "tessary-wk-" + std::to_string(index); }

namespace {

// pthread_create reports a stack it cannot map, or any other shortage, as
// EAGAIN: that is memory exhaustion, which the caller can survive and retry
// later. Any other refusal is a fault of ours, reported at its call.
[[noreturn]] void thread_start_failed(int err, std::source_location where = std::source_location::current()) {
  std::string message = std::string("the worker pool could not be created: ") + std::strerror(err);
  if (err == EAGAIN || err == ENOMEM) throw Error(ErrorKind::Memory, std::move(message));
  throw Panic(std::move(message), where);
}

// Attributes of the workers: detached, everything else at the defaults.
class WorkerAttributes {
 public:
  WorkerAttributes() {
    if (int err = pthread_attr_init(&attr_); err != 0) thread_start_failed(err);
    pthread_attr_setdetachstate(&attr_, PTHREAD_CREATE_DETACHED);
  }
  ~WorkerAttributes() { pthread_attr_destroy(&attr_); }
  WorkerAttributes(const WorkerAttributes&) = delete;
  WorkerAttributes& operator=(const WorkerAttributes&) = delete;
  const pthread_attr_t* get() const noexcept { return &attr_; }

 private:
  pthread_attr_t attr_;
};

// Every signal blocked on the calling thread while it lives. New threads
// inherit the mask: signals go to the threads that run the interpreter,
// never to a worker in the middle of a kernel.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() noexcept {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous_);
  }
  ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

PoolHandle make_pool(std::size_t workers, WorkerNamer namer) {
  workers = std::max<std::size_t>(workers, 1);
  Pool* pool = new Pool(workers, g_fork_generation.load(std::memory_order_relaxed));
  // Built before any thread starts: whatever fails below, the handle's
  // release stops the workers already started, and nothing else refers to
  // the pool.
  PoolHandle handle(pool, [](Pool* p) { p->shut_down(); });
  {
    const WorkerAttributes attr;
    const AllSignalsBlocked blocked;
    for (std::size_t i = 0; i < workers; ++i) {
      const std::string name = namer(i);
      auto* start = new (std::nothrow) WorkerStart{pool, i, {}};
      if (start == nullptr) thread_start_failed(ENOMEM);
      name.copy(start->name, sizeof start->name - 1);
      pool->add_ref();
      pthread_t tid;
      if (int err = pthread_create(&tid, attr.get(), &worker_entry, start); err != 0) {
        delete start;
        pool->drop_ref();
        thread_start_failed(err);
      }
    }
  }
  // Return only once every thread is past its start-up: a fork() right after
  // a build must not catch a new thread inside the runtime's thread set-up,
  // which may hold allocator locks that are not reset in the child.
  pool->wait_started(static_cast<std::uint32_t>(workers));
  return handle;
}

std::size_t worker_count(const Pool& pool) noexcept { return pool.workers(); }

Pool* current_worker_pool() noexcept { return tls_worker.pool; }
std::size_t current_worker_index() noexcept { return tls_worker.index; }

void fork_join(Pool& pool, std::size_t n, FunctionRef<void(std::size_t, bool)> task) {
  pool.run_group(n, task);
}

void run_in_pool(Pool& pool, FunctionRef<void()> job) {
  if (tls_worker.pool == &pool || !pool.usable_here()) {
    job();
    return;
  }
  pool.run_group(1, [&](std::size_t, bool) { job(); });
}

namespace detail {

bool pool_usable_here(const Pool& pool) noexcept { return pool.usable_here(); }

void forget_pools_after_fork() noexcept {
  g_fork_generation.fetch_add(1, std::memory_order_relaxed);
  tls_worker = {};
}

}  // namespace detail
}  // namespace tessary
