// Guard for one level of recursion over Python data (nested lists, tolist()
// results): deep data ends in RecursionError, never in a stack overflow.
//
// The interpreter's recursion limit alone is not enough: a caller may raise
// it far beyond what the native stack holds, and a thread may run on a small
// stack. So each level also checks how much of this thread's stack is left.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/errors.hpp"

namespace tessary {

namespace detail {

// Lowest address this thread may reach before the guard refuses another
// level; 0 when the stack bounds cannot be read (only the interpreter's
// limit applies then).
inline std::uintptr_t stack_floor() noexcept {
    thread_local std::uintptr_t floor = [] {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0) return std::uintptr_t(0);
        void* base = nullptr;
        std::size_t size = 0;
        const int rc = pthread_attr_getstack(&attr, &base, &size);
        pthread_attr_destroy(&attr);
        if (rc != 0 || !base) return std::uintptr_t(0);
        // Headroom for one more level: our frames plus a tolist() call into
        // the interpreter. Sanitizer builds have much larger frames.
#ifdef TESSARY_SANITIZE
        constexpr std::size_t kMaxReserve = std::size_t(1) << 20;
#else
        constexpr std::size_t kMaxReserve = std::size_t(256) << 10;
#endif
        const std::size_t reserve = std::clamp(size / 4, std::size_t(16) << 10, kMaxReserve);
        return reinterpret_cast<std::uintptr_t>(base) + reserve;
    }();
    return floor;
}

}  // namespace detail

class RecursionGuard {
public:
    // `where` completes the interpreter's message, e.g. " while converting".
    explicit RecursionGuard(const char* where) {
        const std::uintptr_t here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        if (here < detail::stack_floor()) [[unlikely]] {
            PyErr_Format(PyExc_RecursionError, "maximum recursion depth exceeded%s", where);
            throw PythonError();
        }
        if (Py_EnterRecursiveCall(where)) throw PythonError();
    }
    RecursionGuard(const RecursionGuard&) = delete;
    RecursionGuard& operator=(const RecursionGuard&) = delete;
    ~RecursionGuard() { Py_LeaveRecursiveCall(); }
};

}  // namespace tessary
