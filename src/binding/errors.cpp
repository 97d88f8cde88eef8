/*
 * Turns the C++ exception in flight into a pending Python exception at the binding boundary.
 * set_python_error_from_current rethrows it and maps each kind. Error goes through a fixed table
 * to a builtin exception class. PythonError keeps the exception already set. Panic and any
 * unrecognised std::exception print a report to stderr and raise the lazily made PanicException,
 * and allocation failures become MemoryError. add_argument_note appends the parameter name to
 * whatever is pending, and throw_not_instance builds the TypeError text that later goes through
 * this same conversion.
 */
#include "binding/errors.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "binding/pyref.hpp"
#include "core/errors.hpp"

namespace tessary {
namespace {

// The trailing return covers values outside the listed enumerators.
PyObject* exception_type(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Value: return PyExc_ValueError;
        case ErrorKind::Type: return PyExc_TypeError;
        case ErrorKind::Index: return PyExc_IndexError;
        case ErrorKind::Buffer: return PyExc_BufferError;
        case ErrorKind::NotImplemented: return PyExc_NotImplementedError;
        case ErrorKind::Overflow: return PyExc_OverflowError;
        case ErrorKind::Runtime: return PyExc_RuntimeError;
        case ErrorKind::Memory: return PyExc_MemoryError;
        case ErrorKind::Recursion: return PyExc_RecursionError;
        case ErrorKind::System: return PyExc_SystemError;
    }
    return PyExc_SystemError;
}

// Prints the thread name, kernel thread id and location to stderr before raising; SystemError
// stands in when the panic type could not be made.
void raise_panic(const std::string& message, const char* file, unsigned line, unsigned column) {
    char name[64] = "<unnamed>";
    pthread_getname_np(pthread_self(), name, sizeof name);
    long tid = syscall(SYS_gettid);
    std::fprintf(stderr, "\nthread '%s' (%ld) panicked at %s:%u:%u:\n%s\n", name, tid, file, line, column,
                 message.c_str());
    std::fflush(stderr);
    PyObject* type = panic_exception_type();
    PyErr_SetString(type ? type : PyExc_SystemError, message.c_str());
}

}  // namespace

// Cached in a function static; if creation fails the static stays null with the error pending and
// the next call tries again. It derives from BaseException, so "except Exception" does not catch
// it.
PyObject* panic_exception_type() noexcept {
    static PyObject* type = nullptr;
    if (!type) {
        type = PyErr_NewExceptionWithDoc("tessary_native.PanicException",
                                         "An internal invariant of tessary_native failed.", PyExc_BaseException,
                                         nullptr);
    }
    return type;
}

// Must run inside a catch handler: the bare rethrow with no exception in flight would call
// std::terminate.
void set_python_error_from_current() noexcept {
    try {
        throw;
    } catch (const Error& e) {
        if (e.kind() == ErrorKind::Memory && e.no_args()) {
            PyErr_NoMemory();
        } else if (e.no_args()) {
            PyErr_SetNone(exception_type(e.kind()));
        } else {
            // Built with its length: a message may quote user text holding NUL.
            PyObject* text = PyUnicode_DecodeUTF8(e.message().data(), static_cast<Py_ssize_t>(e.message().size()),
                                                  "replace");
            if (text) {
                PyErr_SetObject(exception_type(e.kind()), text);
                Py_DECREF(text);
            }
        }
    } catch (const PythonError&) {
        // Guarantees that a caller returning nullptr always leaves an exception set.
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    } catch (const Panic& p) {
        raise_panic(p.message(), p.where().file_name(), p.where().line(), p.where().column());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::length_error&) {
        // A container asked for more elements than it can ever hold (one
        // per row of an empty array's long axis, say): an impossible size.
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        // A std::exception carries no location, so this file and line are reported with column 0.
        raise_panic(e.what(), __FILE__, __LINE__, 0);
    } catch (...) {
        raise_panic("unknown C++ exception", __FILE__, __LINE__, 0);
    }
}

// Normalizes the pending error so the value is an exception instance, reattaches its traceback,
// calls add_note on it, then restores it with the same references.
void add_argument_note(std::string_view param) noexcept {
    if (!PyErr_Occurred()) return;
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    if (tb && value) PyException_SetTraceback(value, tb);
    std::string note = "while processing '";
    note.append(param);
    note.push_back('\'');
    if (value) {
        PyRef r = PyRef::steal(PyObject_CallMethod(value, "add_note", "s", note.c_str()));
        if (!r) PyErr_Clear();  // a note that cannot be added is dropped, not raised
    }
    PyErr_Restore(type, value, tb);
}

void throw_not_instance(PyObject* obj, const char* expected) {
    // None gets fixed wording. For anything else the type's qualified name is used, falling back
    // to tp_name, so 3 against "str" reads "'int' object is not an instance of 'str'".
    if (obj == Py_None) throw Error(ErrorKind::Type, std::string("'None' is not an instance of '") + expected + "'");
    std::string text = "'";
    PyRef qual = PyRef::steal(PyType_GetQualName(Py_TYPE(obj)));
    const char* q = qual ? PyUnicode_AsUTF8(qual.get()) : nullptr;
    if (!q) {
        PyErr_Clear();
        q = Py_TYPE(obj)->tp_name;
    }
    text += q;
    text += "' object is not an instance of '";
    text += expected;
    text += "'";
    throw Error(ErrorKind::Type, std::move(text));
}

}  // namespace tessary
