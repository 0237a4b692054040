// alloc::raw_vec::RawVec<T>: the storage of every growable buffer, and the
// growth policy they all share.
//
// A RawVec is (pointer, capacity in elements). It allocates, grows, shrinks
// and frees, and knows nothing of which slots hold values: its owner passes
// the length in. While the capacity is 0 it owns no memory and its pointer
// is alignof(T) used as an address (never null, never dereferenced).
//
// Growth, for reserve and for a push into a full buffer:
//   required     = len + additional (overflow: CapacityOverflow)
//   new capacity = max(required, 2 × capacity, MIN_NON_ZERO_CAP)
//   bytes        = new capacity × sizeof(T) (above ISIZE_MAX: CapacityOverflow)
// then __vesk_realloc when the buffer owns memory, otherwise __vesk_alloc.
// A null result is AllocError and leaves the buffer as it was. The exact
// forms skip the doubling. The panicking forms are built on the fallible
// ones: CapacityOverflow panics with "capacity overflow", AllocError calls
// handle_alloc_error (which aborts).
//
// Elements of trivially copyable types move with the block (realloc may copy
// bytes); any other type is relocated into a new block with its move
// constructor, so such buffers grow by allocate, relocate, free.
#pragma once

#include "alloc/alloc.hpp"
#include "alloc/collections/try_reserve_error.hpp"
#include "alloc/internal/relocate.hpp"
#include "core/alloc/layout.hpp"
#include "core/base.hpp"
#include "core/meta.hpp"
#include "core/result/result.hpp"

namespace alloc::raw_vec {

using collections::TryReserveError;
using collections::TryReserveErrorKind;
using ReserveResult = core::Result<void, TryReserveError>;

// Panics with "capacity overflow".
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void capacity_overflow();

// The panicking forms' reaction to a failed reservation: capacity_overflow()
// or handle_alloc_error(layout).
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void handle_reserve_error(TryReserveError error);

template <class T> class RawVec {
public:
    static constexpr core::usize ELEMENT_SIZE = sizeof(T);
    static constexpr core::usize ALIGN = alignof(T);
    // The first capacity a buffer gets: small allocations cost about as much
    // as slightly larger ones, so tiny buffers start at a few elements.
    static constexpr core::usize MIN_NON_ZERO_CAP = sizeof(T) == 1 ? 8 : sizeof(T) <= 1024 ? 4 : 1;

    RawVec() : ptr_(dangling()), cap_(0) {}

    // Room for exactly `capacity` elements: no call when that is 0 bytes,
    // capacity_overflow() above ISIZE_MAX bytes, handle_alloc_error on null.
    static RawVec with_capacity(core::usize capacity) { return allocate_in(capacity, false); }
    // The same, with the memory zero-filled by the allocator.
    static RawVec with_capacity_zeroed(core::usize capacity) { return allocate_in(capacity, true); }

    // Takes ownership of a block from the shims holding `capacity` elements
    // (or the dangling pointer with capacity 0).
    static RawVec from_raw_parts(T* ptr, core::usize capacity) { return RawVec(ptr, capacity); }

    RawVec(RawVec&& other) : ptr_(other.ptr_), cap_(other.cap_) { other.reset_to_empty(); }
    RawVec& operator=(RawVec&& other) {
        if (this != &other) {
            free_block();
            ptr_ = other.ptr_;
            cap_ = other.cap_;
            other.reset_to_empty();
        }
        return *this;
    }
    RawVec(const RawVec&) = delete;
    RawVec& operator=(const RawVec&) = delete;

    ~RawVec() { free_block(); }

    T* ptr() const { return ptr_; }
    core::usize capacity() const { return cap_; }

    // Gives up the block without freeing it; this buffer becomes empty.
    T* release() {
        T* ptr = ptr_;
        reset_to_empty();
        return ptr;
    }

    // Ensures room for len + additional elements, with amortized growth.
    ZEPH_ALWAYS_INLINE void reserve(core::usize len, core::usize additional) {
        if (ZEPH_UNLIKELY(needs_to_grow(len, additional))) reserve_slow(len, additional);
    }
    // Grows a full buffer (len == capacity) for one more element.
    ZEPH_NOINLINE void reserve_for_push(core::usize len) { handle_reserve(grow_amortized(len, 1)); }
    // Ensures room for exactly len + additional elements (no doubling).
    void reserve_exact(core::usize len, core::usize additional) {
        if (needs_to_grow(len, additional)) handle_reserve(grow_exact(len, additional));
    }

    ReserveResult try_reserve(core::usize len, core::usize additional) {
        if (needs_to_grow(len, additional)) return grow_amortized(len, additional);
        return core::Ok();
    }
    ReserveResult try_reserve_exact(core::usize len, core::usize additional) {
        if (needs_to_grow(len, additional)) return grow_exact(len, additional);
        return core::Ok();
    }

    // Reduces the capacity to `len` (≤ capacity): frees the block when len is
    // 0, otherwise moves it into a block of exactly len elements.
    void shrink_to_fit(core::usize len);

private:
    RawVec(T* ptr, core::usize capacity) : ptr_(ptr), cap_(capacity) {}

    static T* dangling() { return reinterpret_cast<T*>(ALIGN); }

    void reset_to_empty() {
        ptr_ = dangling();
        cap_ = 0;
    }
    void free_block() {
        if (cap_ != 0) __vesk_dealloc(ptr_, cap_ * ELEMENT_SIZE, ALIGN);
    }

    // Lengths never exceed the capacity, so the subtraction cannot wrap.
    bool needs_to_grow(core::usize len, core::usize additional) const { return additional > cap_ - len; }

    static RawVec allocate_in(core::usize capacity, bool zeroed);

    ZEPH_NOINLINE void reserve_slow(core::usize len, core::usize additional) {
        handle_reserve(grow_amortized(len, additional));
    }
    static ZEPH_ALWAYS_INLINE void handle_reserve(ReserveResult result) {
        if (ZEPH_UNLIKELY(result.is_err())) handle_reserve_error(result.unwrap_err_unchecked());
    }

    ReserveResult grow_amortized(core::usize len, core::usize additional);
    ReserveResult grow_exact(core::usize len, core::usize additional);
    // Moves the len elements into a block of new_capacity elements.
    ReserveResult finish_grow(core::usize len, core::usize new_capacity);

    T* ptr_;
    core::usize cap_;
};

template <class T> RawVec<T> RawVec<T>::allocate_in(core::usize capacity, bool zeroed) {
    core::usize size;
    if (__builtin_mul_overflow(capacity, ELEMENT_SIZE, &size) || size > static_cast<core::usize>(core::ISIZE_MAX))
        capacity_overflow();
    if (size == 0) return RawVec();
    void* block = zeroed ? __vesk_alloc_zeroed(size, ALIGN) : __vesk_alloc(size, ALIGN);
    if (ZEPH_UNLIKELY(block == nullptr))
        ::alloc::alloc::handle_alloc_error(core::alloc::Layout::from_size_align_unchecked(size, ALIGN));
    return RawVec(static_cast<T*>(block), capacity);
}

template <class T> ReserveResult RawVec<T>::grow_amortized(core::usize len, core::usize additional) {
    core::usize required;
    if (__builtin_add_overflow(len, additional, &required))
        return core::Err(TryReserveError(TryReserveErrorKind::CapacityOverflow()));
    // Doubling cannot overflow: the capacity's byte size is at most ISIZE_MAX.
    core::usize capacity = core::max(cap_ * 2, required);
    capacity = core::max(MIN_NON_ZERO_CAP, capacity);
    return finish_grow(len, capacity);
}

template <class T> ReserveResult RawVec<T>::grow_exact(core::usize len, core::usize additional) {
    core::usize required;
    if (__builtin_add_overflow(len, additional, &required))
        return core::Err(TryReserveError(TryReserveErrorKind::CapacityOverflow()));
    return finish_grow(len, required);
}

template <class T> ReserveResult RawVec<T>::finish_grow(core::usize len, core::usize new_capacity) {
    core::usize new_size;
    if (__builtin_mul_overflow(new_capacity, ELEMENT_SIZE, &new_size) ||
        new_size > static_cast<core::usize>(core::ISIZE_MAX))
        return core::Err(TryReserveError(TryReserveErrorKind::CapacityOverflow()));
    if (new_size == 0) return core::Ok();
    void* block;
    if (cap_ == 0) {
        block = __vesk_alloc(new_size, ALIGN);
    } else if constexpr (internal::is_bitwise_relocatable_v<T>) {
        block = __vesk_realloc(ptr_, cap_ * ELEMENT_SIZE, ALIGN, new_size);
    } else {
        block = __vesk_alloc(new_size, ALIGN);
        if (block != nullptr) {
            internal::relocate_forward(static_cast<T*>(block), ptr_, len);
            __vesk_dealloc(ptr_, cap_ * ELEMENT_SIZE, ALIGN);
        }
    }
    if (ZEPH_UNLIKELY(block == nullptr))
        return core::Err(TryReserveError(
            TryReserveErrorKind::AllocError(core::alloc::Layout::from_size_align_unchecked(new_size, ALIGN))));
    ptr_ = static_cast<T*>(block);
    cap_ = new_capacity;
    return core::Ok();
}

template <class T> void RawVec<T>::shrink_to_fit(core::usize len) {
    if (len >= cap_) return;
    if (len == 0) {
        free_block();
        reset_to_empty();
        return;
    }
    core::usize new_size = len * ELEMENT_SIZE;
    void* block;
    if constexpr (internal::is_bitwise_relocatable_v<T>) {
        block = __vesk_realloc(ptr_, cap_ * ELEMENT_SIZE, ALIGN, new_size);
    } else {
        block = __vesk_alloc(new_size, ALIGN);
        if (block != nullptr) {
            internal::relocate_forward(static_cast<T*>(block), ptr_, len);
            __vesk_dealloc(ptr_, cap_ * ELEMENT_SIZE, ALIGN);
        }
    }
    if (ZEPH_UNLIKELY(block == nullptr))
        ::alloc::alloc::handle_alloc_error(core::alloc::Layout::from_size_align_unchecked(new_size, ALIGN));
    ptr_ = static_cast<T*>(block);
    cap_ = len;
}

}  // namespace alloc::raw_vec
