// The error values of the library: C++ exceptions that only the binding
// layer turns into Python exceptions. Kernels and pool jobs throw these; no
// Python object is touched to build them, so they may be thrown anywhere.
#pragma once

#include <cstdint>
#include <exception>
#include <source_location>
#include <string>

namespace tessary {

// One Python exception class per kind the library raises.
enum class ErrorKind : std::uint8_t {
    Value,
    Type,
    Index,
    Buffer,
    NotImplemented,
    Overflow,
    Runtime,
    Memory,
    Recursion,
    System,
};

// A pending exception: the Python object is created only when it is raised.
class Error : public std::exception {
public:
    Error(ErrorKind kind, std::string message, bool no_args = false)
        : kind_(kind), message_(std::move(message)), no_args_(no_args) {}
    ErrorKind kind() const noexcept { return kind_; }
    const std::string& message() const noexcept { return message_; }
    // OverflowError of len() carries no argument at all.
    bool no_args() const noexcept { return no_args_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    ErrorKind kind_;
    std::string message_;
    bool no_args_;
};

// The interpreter already holds the exception (a failed C-API call); the
// wrapper only has to return the failure value.
class PythonError : public std::exception {
public:
    const char* what() const noexcept override { return "Python exception set"; }
};

// A broken internal invariant. Raised in Python as the panic exception after
// a report on standard error; never an abort.
class Panic : public std::exception {
public:
    Panic(std::string message, std::source_location where)
        : message_(std::move(message)), where_(where) {}
    const std::string& message() const noexcept { return message_; }
    const std::source_location& where() const noexcept { return where_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
    std::source_location where_;
};

[[noreturn, gnu::cold, gnu::noinline]] void throw_error(ErrorKind kind, std::string message);
[[noreturn, gnu::cold, gnu::noinline]] void throw_value_error(std::string message);
[[noreturn, gnu::cold, gnu::noinline]] void throw_type_error(std::string message);
[[noreturn, gnu::cold, gnu::noinline]] void throw_index_error(std::string message);
[[noreturn, gnu::cold, gnu::noinline]] void throw_memory_error();
[[noreturn, gnu::cold, gnu::noinline]] void throw_panic(
    std::string message, std::source_location where = std::source_location::current());

// An internal invariant; a failure becomes the panic exception.
inline void check_invariant(bool ok, const char* message,
                            std::source_location where = std::source_location::current()) {
    if (!ok) [[unlikely]] throw_panic(message, where);
}

// Refusals of the array container, reported as "ShapeError/<Kind>: <text>".
enum class ShapeErrorKind : std::uint8_t {
    IncompatibleShape = 1,
    IncompatibleLayout = 2,
    RangeLimited = 3,
    OutOfBounds = 4,
    Unsupported = 5,
    Overflow = 6,
};

std::string shape_error_message(ShapeErrorKind kind);
[[noreturn, gnu::cold, gnu::noinline]] void throw_shape_error(ShapeErrorKind kind);

}  // namespace tessary
