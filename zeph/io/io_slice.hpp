// zeph::io::IoSlice and IoSliceMut: the scatter/gather views of vectored I/O.
//
//     core::u8 head[4], body[64];
//     zeph::io::IoSliceMut parts[] = {zeph::io::IoSliceMut(head), zeph::io::IoSliceMut(body)};
//     fd.read_vectored(core::Slice<zeph::io::IoSliceMut>(parts));
//
// Each is laid out exactly like Linux's `struct iovec` (base address, then
// length, both 64-bit), so an array of them goes to readv/writev as it is:
// `iovec_ptr(slices)` gives the pointer. IoSlice views read-only bytes (for
// writes), IoSliceMut writable ones (for reads).
//
// `advance(n)` drops the first n bytes of one slice; `advance_slices(bufs, n)`
// drops n bytes from the front of a whole array, removing slices that are
// used up and shortening the first that is not. Both are contract checks:
// advancing past the end panics ("advancing IoSlice beyond its length",
// "advancing io slices beyond their length") at the caller's position.
// Debug prints the bytes as a list.
#pragma once

#include <sys/uio.h>

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/num.hpp"
#include "core/lang/source_location.hpp"
#include "core/slice/slice.hpp"

namespace zeph::io {

namespace internal {

[[noreturn]] ZEPH_EXPORT ZEPH_COLD void advance_io_slice_failed(core::panic::LocationRef caller);
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void advance_io_slices_failed(core::panic::LocationRef caller);

// The number of whole slices (given by their lengths) that `n` bytes use up,
// and what is left of n after them; shared by both slice kinds.
struct AdvancePlan {
    core::usize remove;
    core::usize left;
};
template <class S> AdvancePlan plan_advance(core::Slice<S> bufs, core::usize n) {
    AdvancePlan plan{0, n};
    for (const S& buf : bufs) {
        if (plan.left < buf.len()) break;
        plan.left -= buf.len();
        ++plan.remove;
    }
    return plan;
}

}  // namespace internal

class IoSlice {
public:
    constexpr IoSlice() : base_(nullptr), len_(0) {}
    constexpr explicit IoSlice(core::Slice<const core::u8> bytes) : base_(bytes.data()), len_(bytes.len()) {}
    template <core::usize N> constexpr explicit IoSlice(const core::u8 (&bytes)[N]) : base_(bytes), len_(N) {}

    constexpr core::Slice<const core::u8> as_slice() const { return core::Slice<const core::u8>(base_, len_); }
    constexpr const core::u8* data() const { return base_; }
    constexpr core::usize len() const { return len_; }
    constexpr bool is_empty() const { return len_ == 0; }

    // Drops the first n bytes; panics if n exceeds the length.
    void advance(core::usize n, std::source_location caller = std::source_location::current()) {
        if (ZEPH_UNLIKELY(n > len_)) internal::advance_io_slice_failed(caller);
        base_ += n;
        len_ -= n;
    }

    // Drops n bytes from the front of `bufs`: removes every slice that they
    // use up entirely (empty ones included) and advances the first remaining
    // slice by the rest. Panics if n exceeds the total length.
    static void advance_slices(core::Slice<IoSlice>& bufs, core::usize n,
                               std::source_location caller = std::source_location::current()) {
        internal::AdvancePlan plan = internal::plan_advance(bufs, n);
        bufs = bufs.sub_unchecked(plan.remove, bufs.len());
        if (bufs.is_empty()) {
            if (ZEPH_UNLIKELY(plan.left != 0)) internal::advance_io_slices_failed(caller);
        } else {
            bufs.get_unchecked(0).advance(plan.left, caller);
        }
    }

private:
    const core::u8* base_;
    core::usize len_;
};

class IoSliceMut {
public:
    constexpr IoSliceMut() : base_(nullptr), len_(0) {}
    constexpr explicit IoSliceMut(core::Slice<core::u8> bytes) : base_(bytes.data()), len_(bytes.len()) {}
    template <core::usize N> constexpr explicit IoSliceMut(core::u8 (&bytes)[N]) : base_(bytes), len_(N) {}

    constexpr core::Slice<const core::u8> as_slice() const { return core::Slice<const core::u8>(base_, len_); }
    constexpr core::Slice<core::u8> as_mut_slice() const { return core::Slice<core::u8>(base_, len_); }
    constexpr core::u8* data() const { return base_; }
    constexpr core::usize len() const { return len_; }
    constexpr bool is_empty() const { return len_ == 0; }

    void advance(core::usize n, std::source_location caller = std::source_location::current()) {
        if (ZEPH_UNLIKELY(n > len_)) internal::advance_io_slice_failed(caller);
        base_ += n;
        len_ -= n;
    }

    static void advance_slices(core::Slice<IoSliceMut>& bufs, core::usize n,
                               std::source_location caller = std::source_location::current()) {
        internal::AdvancePlan plan = internal::plan_advance(bufs, n);
        bufs = bufs.sub_unchecked(plan.remove, bufs.len());
        if (bufs.is_empty()) {
            if (ZEPH_UNLIKELY(plan.left != 0)) internal::advance_io_slices_failed(caller);
        } else {
            bufs.get_unchecked(0).advance(plan.left, caller);
        }
    }

private:
    core::u8* base_;
    core::usize len_;
};

// The layout promise that lets arrays of slices go to the kernel unchanged.
static_assert(sizeof(IoSlice) == sizeof(struct iovec) && alignof(IoSlice) == alignof(struct iovec));
static_assert(sizeof(IoSliceMut) == sizeof(struct iovec) && alignof(IoSliceMut) == alignof(struct iovec));
static_assert(__builtin_offsetof(struct iovec, iov_base) == 0 && __builtin_offsetof(struct iovec, iov_len) == 8);

// The slices as the `struct iovec` array that readv/writev take.
inline const struct iovec* iovec_ptr(core::Slice<const IoSlice> bufs) {
    return reinterpret_cast<const struct iovec*>(bufs.data());
}
inline struct iovec* iovec_ptr(core::Slice<IoSliceMut> bufs) { return reinterpret_cast<struct iovec*>(bufs.data()); }

// The saturating sum of the slices' lengths.
template <class S> core::usize total_len(core::Slice<S> bufs) {
    core::usize total = 0;
    for (const auto& buf : bufs)
        if (__builtin_add_overflow(total, buf.len(), &total)) return core::USIZE_MAX;
    return total;
}

}  // namespace zeph::io

template <> struct core::fmt::Debug<zeph::io::IoSlice> {
    static Result fmt(const zeph::io::IoSlice& s, Formatter& f) {
        return f.debug_list().entries(s.as_slice()).finish();
    }
};
template <> struct core::fmt::Debug<zeph::io::IoSliceMut> {
    static Result fmt(const zeph::io::IoSliceMut& s, Formatter& f) {
        return f.debug_list().entries(s.as_slice()).finish();
    }
};
