// The one boundary where C++ errors become Python exceptions.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string_view>

namespace tessary {

// Call inside a catch block: sets the Python exception for the exception in
// flight (Error, PythonError, Panic, bad_alloc or anything else).
[[gnu::cold, gnu::noinline]] void set_python_error_from_current() noexcept;

// Adds "while processing '<param>'" to the pending Python exception.
[[gnu::cold, gnu::noinline]] void add_argument_note(std::string_view param) noexcept;

// The panic exception type (derives from BaseException), made on first use.
PyObject* panic_exception_type() noexcept;

// Raises TypeError "'<type>' object is not an instance of '<expected>'", or
// the None form, as a C++ error.
[[noreturn, gnu::cold, gnu::noinline]] void throw_not_instance(PyObject* obj, const char* expected);

}  // namespace tessary
