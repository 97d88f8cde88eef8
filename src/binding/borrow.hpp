// Borrow guards on the atomic flag that ends every object of our classes:
// 0 free, n > 0 shared borrows, -1 one exclusive borrow. A conflict fails at
// once instead of waiting, because the holder may be this very thread.
//
// Every borrow is taken and given back with the interpreter lock held (the
// lock is released only inside bodies, between the two), so the updates
// never race and need no read-modify-write instruction: a relaxed load and
// store cost a fraction of a locked compare-exchange on every call. The
// module declares that it needs the interpreter lock for this reason.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include "core/errors.hpp"

namespace tessary {

using BorrowFlag = std::atomic<std::int64_t>;

inline constexpr const char* kAlreadyMutablyBorrowed = "Already mutably borrowed";
inline constexpr const char* kAlreadyBorrowed = "Already borrowed";

inline bool try_borrow_shared(BorrowFlag& flag) noexcept {
    const std::int64_t cur = flag.load(std::memory_order_relaxed);
    if (cur == -1) return false;
    flag.store(cur + 1, std::memory_order_relaxed);
    return true;
}

inline bool try_borrow_exclusive(BorrowFlag& flag) noexcept {
    if (flag.load(std::memory_order_relaxed) != 0) return false;
    flag.store(-1, std::memory_order_relaxed);
    return true;
}

inline void release_shared(BorrowFlag& flag) noexcept {
    flag.store(flag.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
}

inline void release_exclusive(BorrowFlag& flag) noexcept { flag.store(0, std::memory_order_relaxed); }

class SharedBorrow {
public:
    SharedBorrow() noexcept = default;
    explicit SharedBorrow(BorrowFlag& flag) : flag_(&flag) {
        if (!try_borrow_shared(flag)) [[unlikely]] {
            flag_ = nullptr;
            throw_error(ErrorKind::Runtime, kAlreadyMutablyBorrowed);
        }
    }
    // For callers to which a conflict means "not this operand" rather than an
    // error (the number slots then try the other one): test the guard.
    SharedBorrow(BorrowFlag& flag, std::nothrow_t) noexcept : flag_(try_borrow_shared(flag) ? &flag : nullptr) {}
    explicit operator bool() const noexcept { return flag_ != nullptr; }
    SharedBorrow(const SharedBorrow&) = delete;
    SharedBorrow& operator=(const SharedBorrow&) = delete;
    SharedBorrow(SharedBorrow&& o) noexcept : flag_(o.flag_) { o.flag_ = nullptr; }
    SharedBorrow& operator=(SharedBorrow&& o) noexcept {
        if (this != &o) {
            if (flag_) release_shared(*flag_);
            flag_ = o.flag_;
            o.flag_ = nullptr;
        }
        return *this;
    }
    ~SharedBorrow() {
        if (flag_) release_shared(*flag_);
    }

private:
    BorrowFlag* flag_ = nullptr;
};

class ExclusiveBorrow {
public:
    ExclusiveBorrow() noexcept = default;
    explicit ExclusiveBorrow(BorrowFlag& flag) : flag_(&flag) {
        if (!try_borrow_exclusive(flag)) [[unlikely]] {
            flag_ = nullptr;
            throw_error(ErrorKind::Runtime, kAlreadyBorrowed);
        }
    }
    ExclusiveBorrow(const ExclusiveBorrow&) = delete;
    ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
    ExclusiveBorrow(ExclusiveBorrow&& o) noexcept : flag_(o.flag_) { o.flag_ = nullptr; }
    ExclusiveBorrow& operator=(ExclusiveBorrow&& o) noexcept {
        if (this != &o) {
            if (flag_) release_exclusive(*flag_);
            flag_ = o.flag_;
            o.flag_ = nullptr;
        }
        return *this;
    }
    ~ExclusiveBorrow() {
        if (flag_) release_exclusive(*flag_);
    }

private:
    BorrowFlag* flag_ = nullptr;
};

}  // namespace tessary
