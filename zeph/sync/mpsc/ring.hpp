// A growable first-in first-out ring of T, the message store of the
// channels. Its capacity is a power of two (or zero before the first push);
// it doubles when full.
#pragma once

#include "alloc/alloc.hpp"
#include "core/alloc/layout.hpp"
#include "core/base.hpp"
#include "core/lang/placement_new.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"

namespace zeph::sync::mpsc::internal {

// The buffer of a ring: allocation and its failure, out of line.
ZEPH_EXPORT void* ring_allocate(core::usize size, core::usize align, core::usize count);
ZEPH_EXPORT void ring_free(void* ptr, core::usize size, core::usize align, core::usize count);

// The len_ live elements start at head_ and wrap past the end of the buffer; the other slots are
// raw memory.
template <class T> class Ring {
public:
    constexpr Ring() : buf_(nullptr), cap_(0), head_(0), len_(0) {}
    // Leaves the source empty without a buffer, so its destructor frees nothing.
    Ring(Ring&& other) : buf_(other.buf_), cap_(other.cap_), head_(other.head_), len_(other.len_) {
        other.buf_ = nullptr;
        other.cap_ = other.head_ = other.len_ = 0;
    }
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;
    Ring& operator=(Ring&&) = delete;
    ~Ring() {
        clear();
        if (buf_ != nullptr) ring_free(buf_, sizeof(T), alignof(T), cap_);
    }

    core::usize len() const { return len_; }
    bool is_empty() const { return len_ == 0; }

    void push(T&& value) {
        if (ZEPH_UNLIKELY(len_ == cap_)) grow();
        // Growing first matters: the mask needs a non-zero power of two. With cap_ 4, head_ 3 and
        // len_ 2, the slot is 5 & 3 = 1.
        new (static_cast<void*>(buf_ + ((head_ + len_) & (cap_ - 1)))) T(core::move(value));
        len_ += 1;
    }

    core::Option<T> pop() {
        if (len_ == 0) return core::None;
        T* slot = buf_ + head_;
        core::Option<T> out(core::move(*slot));
        slot->~T();
        head_ = (head_ + 1) & (cap_ - 1);
        len_ -= 1;
        return out;
    }

    // Destroys the elements but keeps the buffer for later pushes.
    void clear() {
        while (len_ != 0) {
            buf_[head_].~T();
            head_ = (head_ + 1) & (cap_ - 1);
            len_ -= 1;
        }
        head_ = 0;
    }

    // Moves no elements, so the receiver takes a whole batch in constant time under the lock and
    // leaves its own emptied buffer for the senders.
    friend void swap(Ring& a, Ring& b) {
        core::swap(a.buf_, b.buf_);
        core::swap(a.cap_, b.cap_);
        core::swap(a.head_, b.head_);
        core::swap(a.len_, b.len_);
    }

private:
    ZEPH_NOINLINE void grow() {
        const core::usize cap = cap_ == 0 ? 4 : cap_ * 2;
        T* fresh = static_cast<T*>(ring_allocate(sizeof(T), alignof(T), cap));
        // Unwraps the elements into queue order, which is why head_ restarts at 0: with cap_ 4 and
        // head_ 3, slots 3, 0, 1, 2 become 0 to 3. cap_ must keep its old value until the old
        // buffer is freed.
        for (core::usize i = 0; i < len_; ++i) {
            T* src = buf_ + ((head_ + i) & (cap_ - 1));
            new (static_cast<void*>(fresh + i)) T(core::move(*src));
            src->~T();
        }
        if (buf_ != nullptr) ring_free(buf_, sizeof(T), alignof(T), cap_);
        buf_ = fresh;
        cap_ = cap;
        head_ = 0;
    }

    T* buf_;
    core::usize cap_;
    core::usize head_;
    core::usize len_;
};

}  // namespace zeph::sync::mpsc::internal
