// The Python face of the worker pool: thread counts, parallel_context and
// the parallel thresholds.
#include <new>

#include "binding/function.hpp"
#include "module.hpp"
#include "threadpool/pool.hpp"

namespace tessary {
namespace {

// ---- thread counts -------------------------------------------------------------

// The worker count a request of n asks for: n capped at the processors, or
// the default (TESSARY_NUM_THREADS, read now) for 0.
std::uint64_t requested_count(std::uint64_t n) {
    if (n == 0) return default_num_threads();
    // With 8 processors, a request of 16 gives 8 and a request of 3 gives 3. rebuild_global_pool
    // caps the count again, and on that side a count of 0 would become 1.
    return std::min<std::uint64_t>(n, processor_count());
}

void set_num_threads(Opt<std::uint64_t> num_threads) {
    // A missing argument counts as 0. The old pool is swapped out under the lock, and callers that
    // still hold a handle to it keep it alive.
    rebuild_global_pool(requested_count(num_threads.value.value_or(0)));
}

std::uint64_t get_num_threads() {
    std::uint64_t n = CURRENT_NUM_THREADS.load(std::memory_order_relaxed);
    // Zero means that no global pool has been built yet, or that this is a forked child that reset
    // the count. get_global_pool builds a pool with the default count and stores that count, so
    // the second load reads it.
    if (n == 0) {
        get_global_pool();
        n = CURRENT_NUM_THREADS.load(std::memory_order_relaxed);
    }
    return n;
}

std::uint64_t get_num_cpus() { return processor_count(); }

// ---- thresholds --------------------------------------------------------------------

PyObject* get_parallel_thresholds() {
    // PyRef owns each new reference, so on any throw below, the dictionary and the current value
    // are released rather than leaked.
    PyRef d = PyRef::steal(PyDict_New());
    if (!d) throw PythonError();
    for (auto [name, cls] : {std::pair{"cheap", WorkClass::cheap}, std::pair{"medium", WorkClass::medium},
                             std::pair{"expensive", WorkClass::expensive}}) {
        PyRef v = PyRef::steal(PyLong_FromUnsignedLongLong(parallel_threshold(cls)));
        // PyDict_SetItemString takes its own reference to v, so the PyRef still drops one
        // reference at the end of each iteration.
        if (!v || PyDict_SetItemString(d.get(), name, v.get()) < 0) throw PythonError();
    }
    return d.release();
}

// Each threshold is checked and stored in turn, so an earlier valid value is
// kept when a later one is refused.
void set_parallel_thresholds(std::optional<std::uint64_t> cheap, std::optional<std::uint64_t> medium,
                             std::optional<std::uint64_t> expensive) {
    // Each optional argument is paired with the class it sets and the message its refusal raises,
    // so one loop handles all three.
    const struct {
        std::optional<std::uint64_t> value;
        WorkClass cls;
        const char* message;
    } items[] = {
        {cheap, WorkClass::cheap, "cheap 阈值必须 >= 1"},
        {medium, WorkClass::medium, "medium 阈值必须 >= 1"},
        {expensive, WorkClass::expensive, "expensive 阈值必须 >= 1"},
    };
    for (const auto& item : items) {
        // None leaves that class's threshold unchanged. Only zero is refused, so 1 is the smallest
        // accepted value.
        if (!item.value) continue;
        if (*item.value == 0) throw_value_error(item.message);
        set_parallel_threshold(item.cls, *item.value);
    }
}

// ---- parallel_context ------------------------------------------------------------------

struct ContextObject {
    PyObject_HEAD
    std::uint64_t new_count;
    // Holding this handle keeps the pool that was replaced at construction alive until __exit__
    // puts it back or the object is freed.
    PoolHandle saved_pool;  // empty once restored
    std::uint64_t saved_count;
    // Guards the fields: __enter__ takes it shared while reading new_count, and __exit__ takes it
    // exclusively while moving saved_pool out.
    BorrowFlag borrow_flag;
};

PyTypeObject* g_context_type = nullptr;

ContextObject* as_context(PyObject* o) { return reinterpret_cast<ContextObject*>(o); }

PyObject* context_construct(Opt<std::uint64_t> num_threads) {
    const std::uint64_t n = num_threads.value.value_or(0);
    get_global_pool();  // makes sure a pool and its count exist to be saved
    const std::uint64_t saved_count = CURRENT_NUM_THREADS.load(std::memory_order_relaxed);
    PoolHandle saved = peek_global_pool();
    const std::uint64_t c = requested_count(n);
    // The switch happens here at construction, not in __enter__. An object that is built but never
    // used in a with statement still changes the global pool.
    rebuild_global_pool(c);
    PyTypeObject* tp = g_context_type;
    PyObject* o = tp->tp_alloc(tp, 0);
    if (!o) throw PythonError();  // the new pool stays installed
    ContextObject* ctx = as_context(o);
    ctx->new_count = c;
    // tp_alloc hands back zero-filled memory with no C++ constructors run, so the non-trivial
    // members are built in place.
    new (&ctx->saved_pool) PoolHandle(std::move(saved));
    ctx->saved_count = saved_count;
    new (&ctx->borrow_flag) BorrowFlag(0);
    return o;
}

PyObject* context_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return Callable<"parallel_context", "__new__(num_threads=0)", context_construct>::construct(
        reinterpret_cast<PyObject*>(type), args, kwargs);
}

void context_dealloc(PyObject* self) {
    PyTypeObject* tp = Py_TYPE(self);
    // If __exit__ never ran, the pool installed at construction stays global, and dropping this
    // handle may release the last reference to the saved pool.
    as_context(self)->saved_pool.~PoolHandle();  // restores nothing
    tp->tp_free(self);
    // Instances of a heap type hold a reference to their type, which is released here after the
    // memory is freed.
    Py_DECREF(tp);
}

std::uint64_t context_enter(PyObject* self) {
    SharedBorrow borrow(as_context(self)->borrow_flag);
    // With parallel_context(num_threads=16) on 8 processors, `as n` binds 8.
    return as_context(self)->new_count;
}

bool context_exit(PyObject* self, PyObject*, PyObject*, PyObject*) {
    ContextObject* ctx = as_context(self);
    ExclusiveBorrow borrow(ctx->borrow_flag);
    PoolHandle saved = std::move(ctx->saved_pool);
    // The moved-from handle is reset explicitly, so a second __exit__ finds it empty and restores
    // nothing.
    ctx->saved_pool.reset();
    // restore_global_pool replaces a saved pool that cannot run in this process, as after a fork,
    // with a fresh pool of the saved count.
    if (saved) restore_global_pool(std::move(saved), ctx->saved_count);
    // Returning False lets any exception raised in the with block propagate.
    return false;
}

PyTypeObject* parallel_context_type() {
    // The type is built once and reused. g_context_type is set only after PyType_FromSpec
    // succeeds, so a failed build is retried on the next call.
    if (g_context_type) return g_context_type;
    // tp_methods needs the null row to end it, and the type keeps pointers into this array, hence
    // the static storage.
    static PyMethodDef methods[] = {
        method<"parallel_context", "__enter__($self)", "", context_enter>(),
        method<"parallel_context", "__exit__($self, _exc_type, _exc_val, _exc_tb)", "", context_exit>(),
        {nullptr, nullptr, 0, nullptr},
    };
    static PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>(
                        "parallel_context(num_threads=0)\n--\n\n"
                        "Parallel context manager: installs a worker pool of `num_threads` workers (0: the "
                        "default) at construction and puts the previous pool back on exit.\n\n"
                        "    with parallel_context(num_threads=4):\n"
                        "        c = linalg.matmul(a, b)\n"
                        "    # the previous thread count is back here")},
        {Py_tp_new, reinterpret_cast<void*>(context_new)},
        {Py_tp_dealloc, reinterpret_cast<void*>(context_dealloc)},
        {Py_tp_methods, methods},
        {0, nullptr},
    };
    // The prefix before the last dot becomes the type's __module__. The immutable flag refuses
    // attribute assignment on the type.
    static PyType_Spec spec = {"builtins.parallel_context", sizeof(ContextObject), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};
    PyObject* t = PyType_FromSpec(&spec);
    if (!t) throw PythonError();
    g_context_type = reinterpret_cast<PyTypeObject*>(t);
    return g_context_type;
}

}  // namespace

void register_threadpool_functions(PyObject* module) {
    static PyMethodDef rows[] = {
        def<"set_num_threads(num_threads=0)",
            "Set the number of worker threads; 0 means automatic (the processor count, or "
            "TESSARY_NUM_THREADS).\n\n    set_num_threads(8)\n    set_num_threads(0)\n    print(get_num_threads())",
            set_num_threads>(),
        def<"get_num_threads()", "Get the current number of worker threads.", get_num_threads>(),
        def<"get_num_cpus()", "Get the number of processors available to this process.", get_num_cpus>(),
        def<"get_parallel_thresholds()",
            "The element counts from which work goes parallel: cheap (memory-bound: addition, subtraction, "
            "multiplication, division), medium (square root, reciprocal) and expensive (compute-bound: sine, "
            "exponential, logarithm).",
            get_parallel_thresholds>(),
        def<"set_parallel_thresholds(cheap=None, medium=None, expensive=None)",
            "Set the parallel thresholds; None keeps a value.\n\n"
            "    set_parallel_thresholds(expensive=1024, medium=2048, cheap=8192)  # smaller arrays go parallel\n"
            "    set_parallel_thresholds(cheap=262144, medium=49152, expensive=32768)  # the initial values",
            set_parallel_thresholds>(),
    };
    add_functions(module, rows);
    add_to_module(module, "parallel_context", reinterpret_cast<PyObject*>(parallel_context_type()));
}

}  // namespace tessary
