// Element storage: 64-byte aligned, uninitialised, MemoryError on failure.
// Large buffers are kept in a small cache when freed and backed by huge
// pages, because first-touching fresh pages costs far more than the
// arithmetic of a memory-bound kernel.
#pragma once

#include <cstddef>

namespace tessary {

// Buffers of at least this many bytes go through the cache and huge pages.
inline constexpr std::size_t kLargeBufferBytes = std::size_t(1) << 21;

// n doubles, uninitialised. n == 0 gives a valid, never-dereferenced pointer.
double* alloc_doubles(std::size_t n);
void free_doubles(double* p, std::size_t n) noexcept;

// Drop every cached buffer (tests and fork children).
void release_buffer_cache() noexcept;

// Owned storage of one array part.
class Buffer {
public:
    Buffer() noexcept = default;
    explicit Buffer(std::size_t n) : ptr_(alloc_doubles(n)), len_(n) {}
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    Buffer(Buffer&& o) noexcept : ptr_(o.ptr_), len_(o.len_) {
        o.ptr_ = nullptr;
        o.len_ = 0;
    }
    Buffer& operator=(Buffer&& o) noexcept {
        if (this != &o) {
            reset();
            ptr_ = o.ptr_;
            len_ = o.len_;
            o.ptr_ = nullptr;
            o.len_ = 0;
        }
        return *this;
    }
    ~Buffer() { reset(); }

    // Replaces the storage with n fresh elements. Used instead of assigning
    // a temporary Buffer, whose two-word copy through the stack stalls on
    // store forwarding in the hottest path of tiny results.
    void allocate(std::size_t n) {
        reset();
        ptr_ = alloc_doubles(n);
        len_ = n;
    }
    double* data() const noexcept { return ptr_; }
    std::size_t size() const noexcept { return len_; }
    void reset() noexcept {
        if (ptr_) free_doubles(ptr_, len_);
        ptr_ = nullptr;
        len_ = 0;
    }

private:
    double* ptr_ = nullptr;
    std::size_t len_ = 0;
};

}  // namespace tessary
