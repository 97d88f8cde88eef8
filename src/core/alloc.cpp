#include "core/alloc.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <pthread.h>

#include "core/errors.hpp"

namespace tessary {
namespace {

constexpr std::size_t kAlign = 64;
constexpr std::size_t kHugePage = std::size_t(1) << 21;
constexpr std::size_t kCacheSlots = 8;
constexpr std::size_t kCacheBytes = std::size_t(1) << 30;

alignas(kAlign) double g_empty_slot[8];

// Freed large buffers, reused by size: a loop that makes a new 128 MiB
// result per call would otherwise fault in 32768 fresh pages every time.
struct BufferCache {
    std::mutex mutex;
    void* ptr[kCacheSlots] = {};
    std::size_t bytes[kCacheSlots] = {};
    std::size_t total = 0;

    void* take(std::size_t want) {
        std::lock_guard<std::mutex> lock(mutex);
        for (std::size_t i = 0; i < kCacheSlots; ++i) {
            if (ptr[i] && bytes[i] == want) {
                void* p = ptr[i];
                ptr[i] = nullptr;
                total -= bytes[i];
                return p;
            }
        }
        return nullptr;
    }

    // Returns false when the buffer does not fit; the caller frees it.
    bool put(void* p, std::size_t size) {
        std::lock_guard<std::mutex> lock(mutex);
        if (size > kCacheBytes) return false;
        // Evict the oldest-looking entries until the new one fits.
        for (std::size_t i = 0; i < kCacheSlots && total + size > kCacheBytes; ++i) {
            if (ptr[i]) {
                munmap(ptr[i], bytes[i]);
                total -= bytes[i];
                ptr[i] = nullptr;
            }
        }
        for (std::size_t i = 0; i < kCacheSlots; ++i) {
            if (!ptr[i]) {
                ptr[i] = p;
                bytes[i] = size;
                total += size;
                return true;
            }
        }
        // Full: replace slot 0 so recent sizes win.
        munmap(ptr[0], bytes[0]);
        total -= bytes[0];
        ptr[0] = p;
        bytes[0] = size;
        total += size;
        return true;
    }

    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        for (std::size_t i = 0; i < kCacheSlots; ++i) {
            if (ptr[i]) munmap(ptr[i], bytes[i]);
            ptr[i] = nullptr;
        }
        total = 0;
    }
};

BufferCache& cache() {
    static BufferCache* c = new BufferCache();  // never destroyed: used until exit
    return *c;
}

std::size_t physical_limit_bytes() {
    static const std::size_t limit = [] {
        long pages = sysconf(_SC_PHYS_PAGES);
        long page = sysconf(_SC_PAGESIZE);
        if (pages <= 0 || page <= 0) return ~std::size_t(0);
        return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page);
    }();
    return limit;
}

std::size_t large_bytes(std::size_t n) { return (n * sizeof(double) + kHugePage - 1) & ~(kHugePage - 1); }

void* map_large(std::size_t bytes) {
    // Over-map by one huge page so the block can start on a 2 MiB boundary,
    // which lets the kernel back it with huge pages.
    void* raw = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    auto addr = reinterpret_cast<std::uintptr_t>(raw);
    std::uintptr_t aligned = (addr + kHugePage - 1) & ~(std::uintptr_t(kHugePage) - 1);
    if (aligned > addr) munmap(raw, aligned - addr);
    std::uintptr_t end = addr + bytes + kHugePage;
    if (end > aligned + bytes) munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

// Small buffers: a per-thread free list per 64-byte size class. Tiny arrays
// are created and dropped in hot loops, and the general aligned allocator
// costs more than the arithmetic on them. A block freed on another thread
// joins that thread's list; every block comes from aligned_alloc, so any
// thread may also hand it back to the system.
constexpr std::size_t kSmallClasses = 8;   // up to 512 bytes
constexpr std::size_t kSmallKeep = 64;     // blocks kept per class and thread

struct SmallCache {
    void* blocks[kSmallClasses][kSmallKeep];
    std::size_t count[kSmallClasses] = {};
    ~SmallCache() {
        for (std::size_t c = 0; c < kSmallClasses; ++c)
            for (std::size_t i = 0; i < count[c]; ++i) std::free(blocks[c][i]);
    }
};

// The cache is reached through a plain pointer (TLS descriptors make that
// one load); its owner object frees the blocks when the thread ends.
thread_local SmallCache* t_small_ptr = nullptr;
thread_local bool t_small_gone = false;

// The cache itself lives on the heap: a module whose thread-local block is
// small gets the loader's fast access path, a 4 KiB one does not.
struct SmallCacheOwner {
    SmallCache* cache = new SmallCache();
    SmallCacheOwner() { t_small_ptr = cache; }
    ~SmallCacheOwner() {
        t_small_ptr = nullptr;
        t_small_gone = true;  // buffers freed after this go straight back to the heap
        delete cache;
    }
};

[[maybe_unused]] SmallCache* small_cache() {
    if (SmallCache* c = t_small_ptr) [[likely]]
        return c;
    if (t_small_gone) return nullptr;
    thread_local SmallCacheOwner owner;
    return t_small_ptr;
}

void after_fork_child() {
    // The cache's mutex may have been held by a thread that does not exist
    // in the child; start over with a fresh cache and leak the old one.
    new (&cache()) BufferCache();
}

}  // namespace

double* alloc_doubles(std::size_t n) {
#ifndef TESSARY_SANITIZE
    // Tiny buffers first: they are the ones whose cost shows.
    if (n != 0 && n <= kSmallClasses * kAlign / sizeof(double)) {
        const std::size_t c = (n * sizeof(double) + kAlign - 1) / kAlign - 1;
        SmallCache* sc = small_cache();
        if (sc && sc->count[c] > 0) return static_cast<double*>(sc->blocks[c][--sc->count[c]]);
    }
#endif
    if (n == 0) return g_empty_slot;
    if (n > (~std::size_t(0) - kHugePage) / sizeof(double)) throw_memory_error();
    std::size_t bytes = n * sizeof(double);
    if (bytes > physical_limit_bytes()) throw_memory_error();
#ifdef TESSARY_SANITIZE
    // Sanitizer builds: every buffer from the plain heap, so every access is
    // checked against its exact bounds.
    void* plain = std::aligned_alloc(kAlign, (bytes + kAlign - 1) & ~(kAlign - 1));
    if (!plain) throw_memory_error();
    return static_cast<double*>(plain);
#endif
    if (bytes >= kLargeBufferBytes) {
        static std::once_flag once;
        std::call_once(once, [] { pthread_atfork(nullptr, nullptr, after_fork_child); });
        std::size_t want = large_bytes(n);
        if (void* p = cache().take(want)) return static_cast<double*>(p);
        void* p = map_large(want);
        if (!p) throw_memory_error();
        return static_cast<double*>(p);
    }
    std::size_t rounded = (bytes + kAlign - 1) & ~(kAlign - 1);
    void* p = std::aligned_alloc(kAlign, rounded);
    if (!p) throw_memory_error();
    return static_cast<double*>(p);
}

void free_doubles(double* p, std::size_t n) noexcept {
    if (p == nullptr || p == g_empty_slot) return;
#ifdef TESSARY_SANITIZE
    std::free(p);
    return;
#endif
    if (n * sizeof(double) >= kLargeBufferBytes) {
        std::size_t bytes = large_bytes(n);
        if (!cache().put(p, bytes)) munmap(p, bytes);
        return;
    }
#ifndef TESSARY_SANITIZE
    std::size_t rounded = (n * sizeof(double) + kAlign - 1) & ~(kAlign - 1);
    if (rounded <= kSmallClasses * kAlign) {
        std::size_t c = rounded / kAlign - 1;
        SmallCache* sc = small_cache();
        if (sc && sc->count[c] < kSmallKeep) {
            sc->blocks[c][sc->count[c]++] = p;
            return;
        }
    }
#endif
    std::free(p);
}

void release_buffer_cache() noexcept { cache().clear(); }

}  // namespace tessary
