// Releases the interpreter lock for the life of the guard. No Python object
// may be touched while it is alive.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace tessary {

class ReleaseGil {
public:
    ReleaseGil() noexcept : state_(PyEval_SaveThread()) {}
    ReleaseGil(const ReleaseGil&) = delete;
    ReleaseGil& operator=(const ReleaseGil&) = delete;
    ~ReleaseGil() { PyEval_RestoreThread(state_); }

private:
    PyThreadState* state_;
};

}  // namespace tessary
