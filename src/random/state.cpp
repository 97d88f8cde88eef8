// Seeds and shapes of the random area.
#include "random/state.hpp"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>

#include "binding/function.hpp"
#include "binding/pyref.hpp"
#include "core/errors.hpp"

namespace tessary::random {
namespace {

// Reseeded from the operating system after this many draws.
constexpr std::uint32_t kEntropyReseed = 1u << 16;

// uses starts at the reseed limit, so a thread's first draw seeds gen from the operating system.
struct EntropySource {
    ChaCha12 gen;
    std::uint32_t uses = kEntropyReseed;
};

// One source per thread, so draws need no lock.
thread_local EntropySource t_entropy;

// A forked child would otherwise hand out its parent's next values: unseeded
// objects made on both sides after a fork must differ.
void reseed_entropy_in_child() noexcept { t_entropy.uses = kEntropyReseed; }

// Registered during static initialisation. The child holds only the forking thread, whose counter
// this resets, so its next entropy_draw reseeds.
[[maybe_unused]] const bool g_entropy_fork_handler = [] {
    return pthread_atfork(nullptr, nullptr, &reseed_entropy_in_child) == 0;
}();

std::uint64_t os_random_u64() {
    std::uint64_t v = 0;
    auto* p = reinterpret_cast<unsigned char*>(&v);
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked, so it loops; EINTR retries, and any other error
    // becomes an OSError from errno.
    while (got < sizeof v) {
        const ssize_t r = getrandom(p + got, sizeof v - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            PyErr_SetFromErrno(PyExc_OSError);
            throw PythonError();
        }
        got += static_cast<std::size_t>(r);
    }
    return v;
}

// Double-checked: g_seed is written before the release store of g_seed_set, so a reader that sees
// the flag by an acquire load also sees the seed.
std::mutex g_seed_lock;
std::atomic<bool> g_seed_set{false};
std::uint64_t g_seed = 0;

thread_local std::optional<ChaCha12> t_generator;

// A process-unique number per thread, handed out on first use.
std::atomic<std::uint64_t> g_next_thread_id{1};
thread_local std::uint64_t t_thread_id = 0;

std::uint64_t thread_id() {
    // Zero marks an unassigned id, and the counter starts at 1, so no thread receives zero.
    if (!t_thread_id) t_thread_id = g_next_thread_id.fetch_add(1, std::memory_order_relaxed);
    return t_thread_id;
}

// n must lie in 1..63, since a shift by 64 is undefined; the rounds below use only 13 to 32.
inline std::uint64_t rotl64(std::uint64_t v, int n) noexcept { return (v << n) | (v >> (64 - n)); }

// Returns false only for a PythonError, clearing it so the caller can try other forms; other
// exceptions propagate.
bool try_u64(PyObject* o, std::uint64_t& out) {
    try {
        out = uint64_from_object(o);
        return true;
    } catch (const PythonError&) {
        PyErr_Clear();
        return false;
    }
}

}  // namespace

std::uint64_t entropy_draw() {
    EntropySource& s = t_entropy;
    if (s.uses >= kEntropyReseed) {
        // If os_random_u64 throws, uses stays at the limit and the next call tries again.
        s.gen = ChaCha12(os_random_u64());
        s.uses = 0;
    }
    ++s.uses;
    return s.gen.next_u64();
}

std::uint64_t global_seed() {
    if (g_seed_set.load(std::memory_order_acquire)) return g_seed;
    std::lock_guard guard(g_seed_lock);
    if (!g_seed_set.load(std::memory_order_relaxed)) {
        g_seed = entropy_draw();  // a failure leaves it unset for the next user
        g_seed_set.store(true, std::memory_order_release);
    }
    return g_seed;
}

void offer_global_seed(std::uint64_t value) {
    // The first value wins; once set, whether by an offer or by global_seed's draw, later offers
    // are ignored.
    if (g_seed_set.load(std::memory_order_acquire)) return;
    std::lock_guard guard(g_seed_lock);
    if (!g_seed_set.load(std::memory_order_relaxed)) {
        g_seed = value;
        g_seed_set.store(true, std::memory_order_release);
    }
}

// m is absorbed as one block, then a block carrying only the length 8 in its top byte, with one
// round each, then three rounds after v2 ^= 0xff.
std::uint64_t siphash13(std::uint64_t m) noexcept {
    std::uint64_t v0 = 0x736f6d6570736575ull, v1 = 0x646f72616e646f6dull;
    std::uint64_t v2 = 0x6c7967656e657261ull, v3 = 0x7465646279746573ull;
    auto round = [&] {
        v0 += v1;
        v1 = rotl64(v1, 13);
        v1 ^= v0;
        v0 = rotl64(v0, 32);
        v2 += v3;
        v3 = rotl64(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl64(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl64(v1, 17);
        v1 ^= v2;
        v2 = rotl64(v2, 32);
    };
    v3 ^= m;
    round();
    v0 ^= m;
    const std::uint64_t tail = std::uint64_t{8} << 56;  // the length, no bytes left
    v3 ^= tail;
    round();
    v0 ^= tail;
    v2 ^= 0xff;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
}

ChaCha12& thread_generator() {
    if (!t_generator) {
        const std::uint64_t base = global_seed();
        // The sum wraps modulo 2^64; the seed depends on the shared seed and on the order in which
        // threads first took an id.
        t_generator.emplace(base + siphash13(thread_id()) * 0x9E3779B97F4A7C15ull);
    }
    return *t_generator;
}

// Only the calling thread's generator is replaced; other threads keep theirs.
void reseed_thread_generator(std::uint64_t value) { t_generator.emplace(value); }

// None or a missing size gives the empty shape; 3 gives {3}; (2, 3) gives {2, 3}. A tuple or list
// item that fails to convert raises.
Shape parse_size(PyObject* size) {
    Shape shape;
    if (!size || size == Py_None) return shape;
    std::uint64_t n;
    if (try_u64(size, n)) {
        shape.push_back(n);
        return shape;
    }
    if (PyTuple_Check(size)) {
        const Py_ssize_t len = PyTuple_GET_SIZE(size);
        for (Py_ssize_t i = 0; i < len; ++i) shape.push_back(uint64_from_object(PyTuple_GET_ITEM(size, i)));
        return shape;
    }
    if (PyList_Check(size)) {
        // An item's __index__ may shrink the list under us.
        const Py_ssize_t start_len = PyList_GET_SIZE(size);
        // The length is re-read on each pass, so the loop never indexes past a list that shrank.
        for (Py_ssize_t i = 0; i < start_len && i < PyList_GET_SIZE(size); ++i) {
            PyRef item = PyRef::borrow(PyList_GET_ITEM(size, i));
            shape.push_back(uint64_from_object(item.get()));
        }
        return shape;
    }
    throw_value_error("size must be an integer or tuple");
}

// Arguments that do not convert are skipped: rand(2, "x", 3) yields {2, 3}.
Shape shape_from_args(std::span<PyObject* const> args) {
    Shape shape;
    for (PyObject* a : args) {
        std::uint64_t n;
        if (try_u64(a, n)) shape.push_back(n);
    }
    return shape;
}

}  // namespace tessary::random
