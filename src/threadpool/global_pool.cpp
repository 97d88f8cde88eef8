// The process-wide pool slots: GLOBAL_POOL (sized by the thread settings) and
// the default pool, and what happens to them in a forked child.

#include <pthread.h>

#include <mutex>
#include <new>
#include <shared_mutex>

#include "pool_internal.hpp"

namespace tessary {

std::atomic<std::uint64_t> CURRENT_NUM_THREADS{0};

namespace {

// A slot object that is never destroyed: worker threads and late callers may
// still use it while the process runs its exit-time destructors. In a forked
// child it is built afresh over the old bytes, which drops (leaks) whatever the
// parent's copy held without running any destructor on it: the parent's lock
// may have been held by a thread that does not exist here.
template <class T>
class ProcessSlot {
 public:
  ProcessSlot() { ::new (static_cast<void*>(bytes_)) T(); }
  T& get() noexcept { return *std::launder(reinterpret_cast<T*>(bytes_)); }
  void renew_in_child() noexcept { ::new (static_cast<void*>(bytes_)) T(); }

 private:
  alignas(T) unsigned char bytes_[sizeof(T)];
};

struct GlobalSlot {
  std::shared_mutex lock;
  PoolHandle pool;
};

struct DefaultSlot {
  std::mutex lock;
  PoolHandle pool;
};

ProcessSlot<GlobalSlot> g_global;
ProcessSlot<DefaultSlot> g_default;

std::string default_pool_thread_name(std::size_t index) { return "tessary-dp-" + std::to_string(index); }

void after_fork_in_child() noexcept {
  // Only the forking thread exists now; nothing allocates here.
  detail::forget_pools_after_fork();
  g_global.renew_in_child();
  g_default.renew_in_child();
  CURRENT_NUM_THREADS.store(0, std::memory_order_relaxed);
}

// Registered while the library loads, before any pool can exist.
[[maybe_unused]] const bool g_fork_handler_registered = [] {
  return pthread_atfork(nullptr, nullptr, &after_fork_in_child) == 0;
}();

std::uint64_t capped_count(std::uint64_t n) noexcept {
  return std::min(std::max<std::uint64_t>(n, 1), processor_count());
}

}  // namespace

PoolHandle get_global_pool() {
  GlobalSlot& slot = g_global.get();
  {
    std::shared_lock read(slot.lock);
    if (slot.pool) return slot.pool;
  }
  std::unique_lock write(slot.lock);
  if (slot.pool) return slot.pool;  // built by another thread in between
  const std::uint64_t n = default_num_threads();
  slot.pool = make_pool(n);
  CURRENT_NUM_THREADS.exchange(n);
  return slot.pool;
}

PoolHandle rebuild_global_pool(std::uint64_t n) {
  const std::uint64_t count = capped_count(n);
  // Built outside the lock: starting threads is slow and readers must not wait.
  PoolHandle fresh = make_pool(count);
  PoolHandle old;
  {
    GlobalSlot& slot = g_global.get();
    std::unique_lock write(slot.lock);
    old = std::exchange(slot.pool, fresh);
    CURRENT_NUM_THREADS.exchange(count);
  }
  // `old` goes here, after the unlock; if it was the last handle, its workers
  // finish their queue and exit without anyone waiting for them.
  return fresh;
}

PoolHandle peek_global_pool() {
  GlobalSlot& slot = g_global.get();
  std::shared_lock read(slot.lock);
  return slot.pool;
}

void restore_global_pool(PoolHandle saved, std::uint64_t saved_count) {
  if (!saved) return;
  if (!detail::pool_usable_here(*saved)) {
    saved_count = capped_count(saved_count);
    saved = make_pool(saved_count);
  }
  PoolHandle old;
  {
    GlobalSlot& slot = g_global.get();
    std::unique_lock write(slot.lock);
    old = std::exchange(slot.pool, std::move(saved));
    CURRENT_NUM_THREADS.exchange(saved_count);
  }
}

PoolHandle default_pool() {
  DefaultSlot& slot = g_default.get();
  std::lock_guard guard(slot.lock);
  if (!slot.pool) slot.pool = make_pool(processor_count(), &default_pool_thread_name);
  return slot.pool;
}

}  // namespace tessary
