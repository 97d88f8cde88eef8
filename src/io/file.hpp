// Files of the array readers and writers: a descriptor owned for one call,
// with the reason texts every failure reports ("No such file or directory
// (os error 2)", "failed to fill whole buffer", ...).
//
// Every failure throws ValueError carrying the reason alone; callers that
// owe a prefix ("Failed to open file: ", "i/o error: ") add it themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessary::io {

// "<C library description> (os error <n>)".
std::string os_error_reason(int err);

// Throws ValueError "<prefix><reason>" for errno `err`.
[[noreturn, gnu::cold, gnu::noinline]] void throw_os_error(int err, std::string_view prefix = {});
// Throws ValueError "<prefix><message>" (prefix first).
[[noreturn, gnu::cold, gnu::noinline]] void throw_prefixed(std::string_view prefix, std::string_view message);

// Runs `body`; a ValueError it throws leaves with `prefix` put before its
// text. Other errors pass unchanged.
template <class F>
decltype(auto) with_prefix(std::string_view prefix, F&& body);

class File {
public:
    // Opens for reading; a failure raises "Failed to open file: <reason>".
    static File open_read(std::string_view path);
    // Creates or truncates for writing (mode 0666 before the umask); a
    // failure raises "Failed to create file: <reason>".
    static File create(std::string_view path);

    File() noexcept = default;
    File(File&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    File& operator=(File&& o) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Reads up to n bytes, retrying interrupted calls; 0 only at the end.
    std::size_t read_some(void* buf, std::size_t n);
    // Reads until n bytes or the end of the file; returns the count read.
    std::size_t read_up_to(void* buf, std::size_t n);
    // Exactly n bytes, else "failed to fill whole buffer".
    void read_exact(void* buf, std::size_t n);
    // Exactly n bytes at `offset`, else "failed to fill whole buffer".
    void pread_exact(void* buf, std::size_t n, std::uint64_t offset);
    // Size of the open file; a directory raises the error its first read
    // would give, whatever size the file system reports for it.
    std::uint64_t size();

    // All n bytes, retrying interrupted calls; "failed to write whole
    // buffer" when the system accepts none.
    void write_all(const void* buf, std::size_t n);
    void pwrite_all(const void* buf, std::size_t n, std::uint64_t offset);

    // Closes and reports a failure the system only gives at close.
    void close();
    // Closes and ignores any failure (the call is already failing).
    void close_quietly() noexcept;

private:
    explicit File(int fd) noexcept : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace tessary::io

#include "core/errors.hpp"

namespace tessary::io {

template <class F>
decltype(auto) with_prefix(std::string_view prefix, F&& body) {
    try {
        return body();
    } catch (const Error& e) {
        if (e.kind() != ErrorKind::Value) throw;
        throw_prefixed(prefix, e.message());
    }
}

}  // namespace tessary::io
