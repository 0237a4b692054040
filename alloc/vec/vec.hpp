// alloc::vec::Vec<T>: a growable array that owns its elements.
//
//     alloc::vec::Vec<int> v;
//     v.push(1);
//     v.insert(0, 7);               // 7 1
//     int last = v.remove(1);       // panics if the index is out of range
//     for (int x : v) ...
//
// A Vec is (data pointer, capacity, length): elements 0..len are initialized,
// the rest of the capacity is raw memory. Storage and growth are RawVec's
// (alloc/raw_vec.hpp); an empty Vec owns no memory and allocates nothing.
//
// Traps:
// - Move-only. Copies are explicit: clone() copies every element (through
//   the element's own clone() when it has one).
// - Growing moves the elements, so pointers and references into a Vec are
//   invalidated by any operation that may reallocate. push and insert take
//   their element by value, so pushing a copy of an element of the same Vec
//   is safe.
// - Elements are moved with their move constructors; only trivially copyable
//   types are moved as bytes. A move constructor or destructor that panics
//   while elements are being shifted may leave them unrecoverable.
// - operator[], insert, remove, swap_remove and split_off check their index
//   and panic at the caller's position.
#pragma once

#include "alloc/internal/relocate.hpp"
#include "alloc/internal/tracked_index.hpp"
#include "alloc/raw_vec.hpp"
#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/lang/source_location.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/panic/location_ref.hpp"
#include "core/panicking.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"

namespace alloc::vec {

namespace internal {

// The panics of the index-checked operations (index first, then length).
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void swap_remove_assert_failed(core::usize index, core::usize len,
                                                                  core::panic::LocationRef caller);
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void insert_assert_failed(core::usize index, core::usize len,
                                                             core::panic::LocationRef caller);
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void remove_assert_failed(core::usize index, core::usize len,
                                                             core::panic::LocationRef caller);
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void split_off_assert_failed(core::usize at, core::usize len,
                                                                core::panic::LocationRef caller);

}  // namespace internal

template <class T> class Vec {
public:
    using ReserveResult = raw_vec::ReserveResult;

    // The three words of a Vec, for handing its buffer to another owner.
    struct RawParts {
        T* ptr;
        core::usize len;
        core::usize capacity;
    };

    Vec() : buf_(), len_(0) {}
    static Vec new_() { return Vec(); }

    // An empty Vec with room for exactly `capacity` elements.
    static Vec with_capacity(core::usize capacity) { return Vec(raw_vec::RawVec<T>::with_capacity(capacity), 0); }

    // `len` elements whose bytes are all zero, from zero-filled memory.
    static Vec zeroed(core::usize len) requires core::is_trivially_copyable_v<T> {
        return Vec(raw_vec::RawVec<T>::with_capacity_zeroed(len), len);
    }

    // A copy of the elements of `items`, in a buffer of exactly their count.
    static Vec from(core::Slice<const T> items) {
        Vec out = with_capacity(items.len());
        out.extend_from_slice(items);
        return out;
    }
    // The bytes of `text`, in a buffer of exactly their count.
    static Vec from(core::Str text) requires __is_same(T, core::u8) {
        return from(core::Slice<const core::u8>(text.bytes(), text.len()));
    }

    // Takes over a buffer from into_raw_parts (or a block of `capacity`
    // elements from the shims whose first `len` are initialized).
    static Vec from_raw_parts(T* ptr, core::usize len, core::usize capacity) {
        return Vec(raw_vec::RawVec<T>::from_raw_parts(ptr, capacity), len);
    }
    // Gives up the buffer; this Vec becomes empty and owns nothing.
    RawParts into_raw_parts() {
        RawParts parts{buf_.ptr(), len_, buf_.capacity()};
        buf_.release();
        len_ = 0;
        return parts;
    }

    Vec(Vec&& other) : buf_(core::move(other.buf_)), len_(other.len_) { other.len_ = 0; }
    Vec& operator=(Vec&& other) {
        if (this != &other) {
            clear();
            buf_ = core::move(other.buf_);
            len_ = other.len_;
            other.len_ = 0;
        }
        return *this;
    }
    Vec(const Vec&) = delete;
    Vec& operator=(const Vec&) = delete;

    ~Vec() { internal_destroy_all(); }

    // A copy of every element in a buffer of exactly their count.
    Vec clone() const { return from(as_slice()); }

    core::usize len() const { return len_; }
    core::usize capacity() const { return buf_.capacity(); }
    bool is_empty() const { return len_ == 0; }

    T* as_mut_ptr() { return buf_.ptr(); }
    const T* as_ptr() const { return buf_.ptr(); }
    core::Slice<T> as_mut_slice() { return core::Slice<T>(buf_.ptr(), len_); }
    core::Slice<const T> as_slice() const { return core::Slice<const T>(buf_.ptr(), len_); }
    operator core::Slice<const T>() const { return as_slice(); }

    T* begin() { return buf_.ptr(); }
    T* end() { return buf_.ptr() + len_; }
    const T* begin() const { return buf_.ptr(); }
    const T* end() const { return buf_.ptr() + len_; }

    // Checked indexing: panics with the bounds-check message at the caller.
    T& operator[](::alloc::internal::TrackedIndex i) {
        if (ZEPH_UNLIKELY(i.index >= len_)) core::panicking::panic_bounds_check(i.index, len_, i.caller);
        return buf_.ptr()[i.index];
    }
    const T& operator[](::alloc::internal::TrackedIndex i) const {
        if (ZEPH_UNLIKELY(i.index >= len_)) core::panicking::panic_bounds_check(i.index, len_, i.caller);
        return buf_.ptr()[i.index];
    }
    // The element at `index`, or null past the end.
    T* get(core::usize index) { return index < len_ ? buf_.ptr() + index : nullptr; }
    const T* get(core::usize index) const { return index < len_ ? buf_.ptr() + index : nullptr; }

    // Appends an element, growing a full buffer by the amortized policy.
    ZEPH_ALWAYS_INLINE void push(T value) {
        if (ZEPH_UNLIKELY(len_ == buf_.capacity())) buf_.reserve_for_push(len_);
        new (static_cast<void*>(buf_.ptr() + len_)) T(core::move(value));
        ++len_;
    }

    // Removes and returns the last element; None when empty.
    core::Option<T> pop() {
        if (len_ == 0) return core::None;
        --len_;
        T* slot = buf_.ptr() + len_;
        core::Option<T> out(core::move(*slot));
        slot->~T();
        return out;
    }

    // Inserts `element` at `index` (≤ len), shifting the later ones up.
    void insert(core::usize index, T element, std::source_location caller = std::source_location::current()) {
        if (ZEPH_UNLIKELY(index > len_)) internal::insert_assert_failed(index, len_, caller);
        if (len_ == buf_.capacity()) buf_.reserve_for_push(len_);
        T* slot = buf_.ptr() + index;
        ::alloc::internal::relocate_backward(slot + 1, slot, len_ - index);
        new (static_cast<void*>(slot)) T(core::move(element));
        ++len_;
    }

    // Removes and returns the element at `index` (< len), shifting the later
    // ones down.
    T remove(core::usize index, std::source_location caller = std::source_location::current()) {
        if (ZEPH_UNLIKELY(index >= len_)) internal::remove_assert_failed(index, len_, caller);
        T* slot = buf_.ptr() + index;
        T out(core::move(*slot));
        slot->~T();
        ::alloc::internal::relocate_forward(slot, slot + 1, len_ - index - 1);
        --len_;
        return out;
    }

    // Removes and returns the element at `index` (< len), putting the last
    // element in its place.
    T swap_remove(core::usize index, std::source_location caller = std::source_location::current()) {
        if (ZEPH_UNLIKELY(index >= len_)) internal::swap_remove_assert_failed(index, len_, caller);
        T* slot = buf_.ptr() + index;
        T out(core::move(*slot));
        slot->~T();
        --len_;
        if (index != len_) ::alloc::internal::relocate_forward(slot, buf_.ptr() + len_, 1);
        return out;
    }

    // Moves the elements from `at` (≤ len) on into a new Vec and returns it;
    // this Vec keeps its capacity.
    Vec split_off(core::usize at, std::source_location caller = std::source_location::current()) {
        if (ZEPH_UNLIKELY(at > len_)) internal::split_off_assert_failed(at, len_, caller);
        if (at == 0) {
            // The new Vec can take over the whole buffer.
            Vec replacement = with_capacity(buf_.capacity());
            core::swap(*this, replacement);
            return replacement;
        }
        core::usize other_len = len_ - at;
        Vec other = with_capacity(other_len);
        len_ = at;
        ::alloc::internal::relocate_forward(other.buf_.ptr(), buf_.ptr() + at, other_len);
        other.len_ = other_len;
        return other;
    }

    // Moves every element of `other` to the end of this Vec, leaving `other`
    // empty (with its capacity).
    void append(Vec& other) {
        if (&other == this || other.len_ == 0) return;
        reserve(other.len_);
        ::alloc::internal::relocate_forward(buf_.ptr() + len_, other.buf_.ptr(), other.len_);
        len_ += other.len_;
        other.len_ = 0;
    }

    // Appends copies of `items`. They may be elements of this same Vec.
    void extend_from_slice(core::Slice<const T> items) {
        const T* src = items.data();
        core::usize n = items.len();
        if (n == 0) return;
        if (n > buf_.capacity() - len_) {
            // Growing moves the buffer: find a source inside it again after.
            core::usize base = reinterpret_cast<core::usize>(buf_.ptr());
            core::usize at = reinterpret_cast<core::usize>(src);
            bool inside = at >= base && at < base + len_ * sizeof(T);
            buf_.reserve(len_, n);
            if (inside) src = buf_.ptr() + (at - base) / sizeof(T);
        }
        T* dst = buf_.ptr() + len_;
        if constexpr (core::is_trivially_copyable_v<T>) {
            __builtin_memcpy(static_cast<void*>(dst), static_cast<const void*>(src), n * sizeof(T));
            len_ += n;
        } else {
            // The length follows each copy, so a copy that panics leaves a
            // Vec that destroys exactly what was made.
            for (core::usize i = 0; i < n; ++i) {
                new (static_cast<void*>(dst + i)) T(::alloc::internal::clone_value(src[i]));
                ++len_;
            }
        }
    }

    // Appends every element of an iterable range, each converted to T.
    template <class Range> void extend(Range&& range) {
        for (auto&& item : range) push(T(core::forward<decltype(item)>(item)));
    }

    // Keeps the first `len` elements and destroys the rest; no effect when
    // len ≥ the length. The capacity is unchanged.
    void truncate(core::usize len) {
        if (len >= len_) return;
        core::usize removed = len_ - len;
        // The length drops first: should a destructor panic, the Vec does
        // not destroy the same elements again.
        len_ = len;
        ::alloc::internal::destroy_range(buf_.ptr() + len, removed);
    }
    void clear() { truncate(0); }

    // Truncates to `new_len`, or appends copies of `value` up to it. Taken
    // by value, so it may be a copy of an element of this Vec.
    void resize(core::usize new_len, T value) {
        if (new_len <= len_) {
            truncate(new_len);
            return;
        }
        reserve(new_len - len_);
        while (len_ + 1 < new_len) {
            new (static_cast<void*>(buf_.ptr() + len_)) T(::alloc::internal::clone_value(value));
            ++len_;
        }
        new (static_cast<void*>(buf_.ptr() + len_)) T(core::move(value));
        ++len_;
    }

    // Declares the first `len` slots (≤ capacity) initialized, for code that
    // writes into the spare capacity through as_mut_ptr().
    void set_len(core::usize len) { len_ = len; }

    // Capacity for at least `additional` more elements (amortized growth);
    // panics with "capacity overflow" or aborts through handle_alloc_error.
    void reserve(core::usize additional) { buf_.reserve(len_, additional); }
    // Capacity for exactly `additional` more elements, if it is short.
    void reserve_exact(core::usize additional) { buf_.reserve_exact(len_, additional); }
    // As reserve / reserve_exact, reporting failure instead; the Vec is then
    // unchanged.
    ReserveResult try_reserve(core::usize additional) { return buf_.try_reserve(len_, additional); }
    ReserveResult try_reserve_exact(core::usize additional) { return buf_.try_reserve_exact(len_, additional); }
    // Reduces the capacity to the length (freeing the buffer when empty).
    void shrink_to_fit() {
        if (buf_.capacity() > len_) buf_.shrink_to_fit(len_);
    }

    friend bool operator==(const Vec& a, const Vec& b) { return equal(a.as_slice(), b.as_slice()); }
    friend bool operator==(const Vec& a, core::Slice<const T> b) { return equal(a.as_slice(), b); }
    // Lexicographic order, element by element.
    friend auto operator<=>(const Vec& a, const Vec& b) requires ::core::cmp::Ordered<T> {
        return a.as_slice() <=> b.as_slice();
    }
    friend auto operator<=>(const Vec& a, core::Slice<const T> b) requires ::core::cmp::Ordered<T> {
        return a.as_slice() <=> b;
    }

private:
    Vec(raw_vec::RawVec<T>&& buf, core::usize len) : buf_(core::move(buf)), len_(len) {}

    void internal_destroy_all() { ::alloc::internal::destroy_range(buf_.ptr(), len_); }

    static bool equal(core::Slice<const T> a, core::Slice<const T> b) {
        if (a.len() != b.len()) return false;
        for (core::usize i = 0; i < a.len(); ++i)
            if (!(a.get_unchecked(i) == b.get_unchecked(i))) return false;
        return true;
    }

    raw_vec::RawVec<T> buf_;
    core::usize len_;
};

}  // namespace alloc::vec
// [1, 2, 3]
template <class T> struct core::fmt::Debug<::alloc::vec::Vec<T>> {
    static Result fmt(const ::alloc::vec::Vec<T>& v, Formatter& f) {
        return f.debug_list().entries(v.as_slice()).finish();
    }
};
