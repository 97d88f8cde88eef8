// Reference programs for bench/io.py: the same bytes written and read with
// plain open/write/read/close calls, and a text loader that splits lines on
// white space and converts each piece with std::from_chars. Built by io.py
// with the system compiler and loaded through ctypes.
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstring>
#include <vector>

extern "C" {

// Writes `head` (head_len bytes) then n doubles; 0 on success.
int ref_write(const char* path, const char* head, std::size_t head_len, const double* data, std::size_t n) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    bool ok = ::write(fd, head, head_len) == static_cast<ssize_t>(head_len);
    const char* p = reinterpret_cast<const char*>(data);
    std::size_t left = n * sizeof(double);
    while (ok && left > 0) {
        const ssize_t w = ::write(fd, p, left);
        ok = w > 0;
        if (ok) {
            p += w;
            left -= static_cast<std::size_t>(w);
        }
    }
    return ::close(fd) == 0 && ok ? 0 : -1;
}

// Reads the 128-byte prefix, then n doubles into `data`; 0 on success.
int ref_read(const char* path, double* data, std::size_t n) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char head[128];
    bool ok = ::read(fd, head, sizeof head) == sizeof head;
    char* p = reinterpret_cast<char*>(data);
    std::size_t left = n * sizeof(double);
    while (ok && left > 0) {
        const ssize_t r = ::read(fd, p, left);
        ok = r > 0;
        if (ok) {
            p += r;
            left -= static_cast<std::size_t>(r);
        }
    }
    ::close(fd);
    return ok ? 0 : -1;
}

// Parses every white-space separated number of the file into `out` (at
// most cap values); returns the count, or -1.
long ref_load_text(const char* path, double* out, std::size_t cap) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::vector<char> text;
    char buf[1 << 16];
    ssize_t r;
    while ((r = ::read(fd, buf, sizeof buf)) > 0) text.insert(text.end(), buf, buf + r);
    ::close(fd);
    std::size_t count = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && count < cap) {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r')) ++p;
        if (p == end) break;
        auto res = std::from_chars(p, end, out[count]);
        if (res.ec != std::errc()) return -1;
        ++count;
        p = res.ptr;
    }
    return static_cast<long>(count);
}

}
