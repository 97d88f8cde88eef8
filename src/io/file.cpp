#include "io/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tessary::io {
namespace {

// A single read or write moves at most this much: the kernel caps one call
// a little below 2 GiB anyway.
constexpr std::size_t kMaxChunk = std::size_t(1) << 30;

constexpr std::string_view kNulReason = "file name contained an unexpected NUL byte";

[[noreturn, gnu::cold]] void throw_reason(std::string_view reason) { throw_value_error(std::string(reason)); }

// The path as a C string; a NUL inside cannot name a file.
std::string c_path(std::string_view path, std::string_view prefix) {
    if (path.find('\0') != std::string_view::npos) throw_prefixed(prefix, kNulReason);
    return std::string(path);
}

// Opens without waiting: a FIFO with no process on its other end would
// otherwise block the call for good, with the interpreter lock held and
// signals unseen. Reads and writes then block as usual, so a FIFO whose
// partner is present streams normally; one without a writer reads as
// empty, one without a reader refuses to open (ENXIO).
int open_no_wait(const std::string& p, int flags, std::string_view prefix) {
    int fd;
    do fd = ::open(p.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) throw_os_error(errno, prefix);
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) < 0) {
        const int err = errno;
        ::close(fd);
        throw_os_error(err, prefix);
    }
    return fd;
}

}  // namespace

std::string os_error_reason(int err) {
    char buf[256];
    // The GNU form returns a pointer that may or may not be `buf`.
    const char* text = strerror_r(err, buf, sizeof buf);
    return std::string(text) + " (os error " + std::to_string(err) + ")";
}

void throw_os_error(int err, std::string_view prefix) { throw_prefixed(prefix, os_error_reason(err)); }

void throw_prefixed(std::string_view prefix, std::string_view message) {
    std::string text;
    text.reserve(prefix.size() + message.size());
    text.append(prefix);
    text.append(message);
    throw_value_error(std::move(text));
}

File File::open_read(std::string_view path) {
    constexpr std::string_view prefix = "Failed to open file: ";
    return File(open_no_wait(c_path(path, prefix), O_RDONLY, prefix));
}

File File::create(std::string_view path) {
    constexpr std::string_view prefix = "Failed to create file: ";
    return File(open_no_wait(c_path(path, prefix), O_WRONLY | O_CREAT | O_TRUNC, prefix));
}

File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        close_quietly();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

File::~File() { close_quietly(); }

std::size_t File::read_some(void* buf, std::size_t n) {
    for (;;) {
        const ssize_t r = ::read(fd_, buf, std::min(n, kMaxChunk));
        if (r >= 0) return static_cast<std::size_t>(r);
        if (errno != EINTR) throw_os_error(errno);
    }
}

std::size_t File::read_up_to(void* buf, std::size_t n) {
    auto* p = static_cast<unsigned char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        const std::size_t r = read_some(p + done, n - done);
        if (r == 0) break;
        done += r;
    }
    return done;
}

void File::read_exact(void* buf, std::size_t n) {
    if (read_up_to(buf, n) != n) throw_reason("failed to fill whole buffer");
}

void File::pread_exact(void* buf, std::size_t n, std::uint64_t offset) {
    auto* p = static_cast<unsigned char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        if (offset > static_cast<std::uint64_t>(INT64_MAX) - done) throw_reason("failed to fill whole buffer");
        const ssize_t r = ::pread(fd_, p + done, std::min(n - done, kMaxChunk), static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno);
        }
        if (r == 0) throw_reason("failed to fill whole buffer");
        done += static_cast<std::size_t>(r);
    }
}

std::uint64_t File::size() {
    struct stat st;
    if (::fstat(fd_, &st) != 0) throw_os_error(errno);
    if (S_ISDIR(st.st_mode)) throw_os_error(EISDIR);
    return st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
}

void File::write_all(const void* buf, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(buf);
    while (n > 0) {
        const ssize_t r = ::write(fd_, p, std::min(n, kMaxChunk));
        if (r < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno);
        }
        if (r == 0) throw_reason("failed to write whole buffer");
        p += r;
        n -= static_cast<std::size_t>(r);
    }
}

void File::pwrite_all(const void* buf, std::size_t n, std::uint64_t offset) {
    const auto* p = static_cast<const unsigned char*>(buf);
    while (n > 0) {
        const ssize_t r = ::pwrite(fd_, p, std::min(n, kMaxChunk), static_cast<off_t>(offset));
        if (r < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno);
        }
        if (r == 0) throw_reason("failed to write whole buffer");
        p += r;
        offset += static_cast<std::uint64_t>(r);
        n -= static_cast<std::size_t>(r);
    }
}

void File::close() {
    const int fd = fd_;
    fd_ = -1;
    // The descriptor is gone after close() whatever it reports, EINTR
    // included, so it is never retried.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) throw_os_error(errno);
}

void File::close_quietly() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace tessary::io
