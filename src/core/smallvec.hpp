// A vector of trivially copyable values with room for four inline, used for
// shapes and strides: nearly every array has rank <= 4, and a heap
// allocation per shape list would dominate the cost of tiny operations.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <span>
#include <type_traits>

namespace tessary {

// Up to N values live in inline_. After the first growth past N, heap_ owns the data and inline_
// is ignored.
template <class T, std::size_t N = 4>
class SmallVec {
    static_assert(std::is_trivially_copyable_v<T>, "SmallVec holds plain values only.");

public:
    SmallVec() noexcept = default;
    explicit SmallVec(std::size_t n, T value = T{}) { resize(n, value); }
    SmallVec(std::initializer_list<T> init) { assign(init.begin(), init.size()); }
    SmallVec(std::span<const T> s) { assign(s.data(), s.size()); }
    SmallVec(const T* p, std::size_t n) { assign(p, n); }
    // Copying goes through assign, so a copy stays inline whenever it fits, even if the source is
    // on the heap.
    SmallVec(const SmallVec& o) { assign(o.data(), o.size_); }
    SmallVec(SmallVec&& o) noexcept { steal(o); }
    SmallVec& operator=(const SmallVec& o) {
        if (this != &o) assign(o.data(), o.size_);
        return *this;
    }
    // The old heap block is freed before taking the other's storage, so nothing leaks.
    SmallVec& operator=(SmallVec&& o) noexcept {
        if (this != &o) {
            release();
            steal(o);
        }
        return *this;
    }
    ~SmallVec() { release(); }

    // A non-null heap_ is the only sign that the data has moved off the inline slots.
    T* data() noexcept { return heap_ ? heap_ : inline_; }
    const T* data() const noexcept { return heap_ ? heap_ : inline_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    T& operator[](std::size_t i) noexcept { return data()[i]; }
    const T& operator[](std::size_t i) const noexcept { return data()[i]; }
    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + size_; }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + size_; }
    T& back() noexcept { return data()[size_ - 1]; }
    const T& back() const noexcept { return data()[size_ - 1]; }
    operator std::span<const T>() const noexcept { return {data(), size_}; }
    std::span<const T> span() const noexcept { return {data(), size_}; }

    // Capacity never shrinks. On malloc failure, bad_alloc is thrown and the old storage and size
    // are left unchanged. With N=4, reserve(6) copies the current elements into a new block of 6.
    void reserve(std::size_t n) {
        if (n <= capacity()) return;
        T* p = static_cast<T*>(std::malloc(n * sizeof(T)));
        if (!p) throw std::bad_alloc();
        if (size_) std::memcpy(p, data(), size_ * sizeof(T));
        if (heap_) std::free(heap_);
        heap_ = p;
        cap_ = n;
    }
    void resize(std::size_t n, T value = T{}) {
        reserve(n);
        T* d = data();
        for (std::size_t i = size_; i < n; ++i) d[i] = value;
        size_ = n;
    }
    void push_back(T v) {
        // Growth doubles the capacity: 4, then 8, then 16.
        if (size_ == capacity()) reserve(std::max<std::size_t>(2 * capacity(), N));
        data()[size_++] = v;
    }
    // push_back only grows the vector and may move its storage, so data() is read afterwards. The
    // tail then shifts right by one and pos is overwritten. pos must not exceed the old size.
    void insert(std::size_t pos, T v) {
        push_back(v);
        T* d = data();
        std::memmove(d + pos + 1, d + pos, (size_ - 1 - pos) * sizeof(T));
        d[pos] = v;
    }
    // pos must be below size; nothing checks it.
    void erase(std::size_t pos) {
        T* d = data();
        std::memmove(d + pos, d + pos + 1, (size_ - 1 - pos) * sizeof(T));
        --size_;
    }
    // A heap block is kept, so refilling does not allocate again.
    void clear() noexcept { size_ = 0; }

    friend bool operator==(const SmallVec& a, const SmallVec& b) noexcept {
        // A plain loop: shapes are short, and a library call costs more here.
        if (a.size_ != b.size_) return false;
        const T* x = a.data();
        const T* y = b.data();
        for (std::size_t i = 0; i < a.size_; ++i)
            if (x[i] != y[i]) return false;
        return true;
    }

private:
    std::size_t capacity() const noexcept { return heap_ ? cap_ : N; }
    // size_ is zeroed first so that reserve copies none of the old contents into a new block.
    void assign(const T* p, std::size_t n) {
        size_ = 0;
        reserve(n);
        if (n) std::memcpy(data(), p, n * sizeof(T));
        size_ = n;
    }
    // The heap pointer is taken over and the other vector's copy is set to null, so its destructor
    // frees nothing. Inline values are copied in full. The other vector is left empty.
    void steal(SmallVec& o) noexcept {
        size_ = o.size_;
        if (o.heap_) {
            heap_ = o.heap_;
            cap_ = o.cap_;
            o.heap_ = nullptr;
        } else {
            std::memcpy(inline_, o.inline_, sizeof(inline_));
        }
        o.size_ = 0;
    }
    void release() noexcept {
        if (heap_) std::free(heap_);
        heap_ = nullptr;
    }

    T* heap_ = nullptr;
    std::size_t size_ = 0;
    // Meaningful only while heap_ is non-null.
    std::size_t cap_ = 0;
    T inline_[N];
};

}  // namespace tessary
