// Owning and borrowing handles for Python references.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace tessary {

// Owns one strong reference; releases it when destroyed.
class PyRef {
public:
    PyRef() noexcept = default;
    // Takes over a reference the caller already owns, without an increment; a null from a failed
    // API call gives an empty handle that tests false.
    static PyRef steal(PyObject* p) noexcept { return PyRef(p); }
    // Adds its own reference, so the caller keeps theirs; null stays null.
    static PyRef borrow(PyObject* p) noexcept {
        Py_XINCREF(p);
        return PyRef(p);
    }
    PyRef(const PyRef&) = delete;
    PyRef& operator=(const PyRef&) = delete;
    PyRef(PyRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    PyRef& operator=(PyRef&& o) noexcept {
        // Without this check, self-assignment would drop the only reference and then keep the
        // dangling pointer.
        if (this != &o) {
            Py_XDECREF(p_);
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    ~PyRef() { Py_XDECREF(p_); }

    PyObject* get() const noexcept { return p_; }
    // Hands the reference to the caller, who then owns it; the handle becomes empty.
    PyObject* release() noexcept { return std::exchange(p_, nullptr); }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    explicit PyRef(PyObject* p) noexcept : p_(p) {}
    PyObject* p_ = nullptr;
};

}  // namespace tessary
