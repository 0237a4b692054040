// zeph::io::Read<Self>: the byte-source interface, with its provided
// operations and adapters (Bytes, Chain, Take); the Reader concept; DynRead,
// an owned type-erased reader.
//
//     class Pipe : public zeph::io::Read<Pipe> {
//     public:
//         zeph::io::Result<core::usize> read(core::Slice<core::u8> buf);  // required
//     };
//     ::alloc::vec::Vec<core::u8> all;
//     core::usize n = ZEPH_TRY(pipe.read_to_end(all));                   // provided
//     ZEPH_TRY(pipe.take(512).read_to_end(all));                         // borrows pipe
//
// How the four interfaces (Read, Write, BufRead, Seek) are expressed
// ------------------------------------------------------------------
// Each is a CRTP mixin: a stream type derives from Read<itself> (Write<...>,
// BufRead<...>, Seek<...>) and defines the required operations as ordinary
// members. The mixin supplies every provided operation; its bodies call the
// stream through `self()`, that is through the concrete type, so
// - a type overrides a provided operation just by defining a member of the
//   same name and signature, which hides the mixin's (a descriptor's
//   read_buf that reads into uninitialised memory, a buffered reader's
//   read_exact fast path), and the other provided operations then use it;
// - generic code is a template constrained by the concepts Reader, Writer,
//   BufferedReader and Seeker and calls through the concrete type: no
//   virtual call, and the mixins are empty bases, so a File is exactly one
//   descriptor;
// - a reference is itself a reader: generic code takes `R&`, and adapters
//   hold `R` or `R&` (on an lvalue, take/chain/bytes/lines borrow; on an
//   rvalue they take the stream over). `by_ref()` names the lvalue.
// Provided operations that are not templates on an element type have their
// bodies out of line, once, in zeph/io/*.cpp: the mixin hands them the
// stream as (pointer, table of its operations), the table (ReadFns,
// WriteFns, BufReadFns) being one constant per type made from the type's own
// members, so overrides are kept even there. The same tables, with a box
// header, are the vtables of DynRead and DynWrite, the owned boxed forms
// (output capture, custom streams): every operation of a boxed stream,
// provided ones included, is the boxed type's own.
//
// A type that is both a reader and a writer derives from ReadWrite<itself>
// (or FdStream, zeph/io/stream.hpp), which gives it one by_ref.
//
// Provided behaviour (Interrupted is retried only by the looping ones):
// - read_vectored reads into the first non-empty slice; is_read_vectored is
//   false.
// - read_to_end appends until a read returns 0: it reads into the spare
//   capacity through read_buf (zero-filling no byte twice), grows by the
//   buffer policy (reserve 32 when full, so the capacity at least doubles),
//   and when a buffer the caller sized exactly is full it probes with a
//   32-byte read before growing, so such a buffer is never reallocated.
// - read_to_string is read_to_end under the UTF-8 guard (zeph/io/buf_read.hpp).
// - read_exact loops on read; a stream that ends first is UnexpectedEof
//   "failed to fill whole buffer" (the bytes read stay in the buffer).
// - read_buf zero-fills the cursor's tail once, reads into it and advances;
//   read_buf_exact loops on read_buf with the same end-of-stream error.
//
// A count above the length of the buffer handed to `read` is a broken
// contract of the reader: every provided operation and adapter checks the
// count before it advances anything and panics with the slice-range message
// ("range end index N out of range for slice of length L", or the start
// form) rather than run past the buffer.
#pragma once

#include "alloc/boxed.hpp"
#include "alloc/string.hpp"
#include "alloc/vec/vec.hpp"
#include "core/base.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "core/try.hpp"
#include "zeph/io/borrowed_buf.hpp"
#include "zeph/io/buf_read.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/io/io_slice.hpp"
#include "zeph/io/write.hpp"

namespace zeph::io {

template <class Self> class Read;

// A reader: derives from Read<itself> and has `read`.
template <class R>
concept Reader = __is_base_of(Read<R>, R) && requires(R& r, core::Slice<core::u8> buf) {
    { r.read(buf) } -> core::same_as<Result<core::usize>>;
};

// The operations of a reader over an erased pointer to it.
struct ReadFns {
    Result<core::usize> (*read)(void* self, core::Slice<core::u8> buf);
    Result<core::usize> (*read_vectored)(void* self, core::Slice<IoSliceMut> bufs);
    bool (*is_read_vectored)(const void* self);
    Result<core::usize> (*read_to_end)(void* self, ::alloc::vec::Vec<core::u8>& buf);
    Result<core::usize> (*read_to_string)(void* self, ::alloc::string::String& buf);
    Result<void> (*read_exact)(void* self, core::Slice<core::u8> buf);
    Result<void> (*read_buf)(void* self, BorrowedCursor cursor);
    Result<void> (*read_buf_exact)(void* self, BorrowedCursor cursor);

    template <class R> static constexpr ReadFns for_type();
};

namespace internal {

template <class R> struct ReadThunks {
    static Result<core::usize> read(void* self, core::Slice<core::u8> buf) { return static_cast<R*>(self)->read(buf); }
    static Result<core::usize> read_vectored(void* self, core::Slice<IoSliceMut> bufs) {
        return static_cast<R*>(self)->read_vectored(bufs);
    }
    static bool is_read_vectored(const void* self) { return static_cast<const R*>(self)->is_read_vectored(); }
    static Result<core::usize> read_to_end(void* self, ::alloc::vec::Vec<core::u8>& buf) {
        return static_cast<R*>(self)->read_to_end(buf);
    }
    static Result<core::usize> read_to_string(void* self, ::alloc::string::String& buf) {
        return static_cast<R*>(self)->read_to_string(buf);
    }
    static Result<void> read_exact(void* self, core::Slice<core::u8> buf) {
        return static_cast<R*>(self)->read_exact(buf);
    }
    static Result<void> read_buf(void* self, BorrowedCursor cursor) { return static_cast<R*>(self)->read_buf(cursor); }
    static Result<void> read_buf_exact(void* self, BorrowedCursor cursor) {
        return static_cast<R*>(self)->read_buf_exact(cursor);
    }
};

}  // namespace internal

template <class R> constexpr ReadFns ReadFns::for_type() {
    using T = internal::ReadThunks<R>;
    return ReadFns{&T::read,           &T::read_vectored, &T::is_read_vectored, &T::read_to_end,
                   &T::read_to_string, &T::read_exact,    &T::read_buf,         &T::read_buf_exact};
}

template <class R> inline constexpr ReadFns read_fns = ReadFns::for_type<R>();

namespace internal {

// The 32-byte probe of read_to_end, and its first reservation.
inline constexpr core::usize PROBE_SIZE = 32;

ZEPH_EXPORT Result<core::usize> default_read_to_end(void* self, const ReadFns& fns, ::alloc::vec::Vec<core::u8>& buf);
ZEPH_EXPORT Result<core::usize> default_read_to_string(void* self, const ReadFns& fns, ::alloc::string::String& buf);
ZEPH_EXPORT Result<void> default_read_exact(void* self, const ReadFns& fns, core::Slice<core::u8> buf);
ZEPH_EXPORT Result<void> default_read_buf_exact(void* self, const ReadFns& fns, BorrowedCursor cursor);

// Panics with "number of read bytes exceeds limit".
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void take_limit_exceeded(
    core::panic::LocationRef caller = std::source_location::current());

}  // namespace internal

template <class R> class Bytes;
template <class A, class B> class Chain;
template <class R> class Take;

template <class Self> class Read {
public:
    Result<core::usize> read_vectored(core::Slice<IoSliceMut> bufs) {
        for (IoSliceMut& buf : bufs)
            if (!buf.is_empty()) return self().read(buf.as_mut_slice());
        return self().read(core::Slice<core::u8>());
    }
    bool is_read_vectored() const { return false; }

    Result<core::usize> read_to_end(::alloc::vec::Vec<core::u8>& buf) {
        return internal::default_read_to_end(&self(), read_fns<Self>, buf);
    }
    Result<core::usize> read_to_string(::alloc::string::String& buf) {
        return internal::default_read_to_string(&self(), read_fns<Self>, buf);
    }
    Result<void> read_exact(core::Slice<core::u8> buf) {
        return internal::default_read_exact(&self(), read_fns<Self>, buf);
    }
    Result<void> read_buf(BorrowedCursor cursor) {
        cursor.ensure_init();
        core::usize n = ZEPH_TRY(self().read(cursor.init_mut()));
        cursor.advance(n);
        return core::Ok();
    }
    Result<void> read_buf_exact(BorrowedCursor cursor) {
        return internal::default_read_buf_exact(&self(), read_fns<Self>, cursor);
    }

    Self& by_ref() { return self(); }

    // One byte per read of a one-byte buffer.
    Bytes<Self&> bytes() & { return Bytes<Self&>(self()); }
    Bytes<Self> bytes() && { return Bytes<Self>(core::move(self())); }
    // This stream to its end, then `next`.
    template <class Next> Chain<Self&, Next> chain(Next&& next) & {
        return Chain<Self&, Next>(self(), core::forward<Next>(next));
    }
    template <class Next> Chain<Self, Next> chain(Next&& next) && {
        return Chain<Self, Next>(core::move(self()), core::forward<Next>(next));
    }
    // At most `limit` bytes of this stream.
    Take<Self&> take(core::u64 limit) & { return Take<Self&>(self(), limit); }
    Take<Self> take(core::u64 limit) && { return Take<Self>(core::move(self()), limit); }

protected:
    Self& self() { return static_cast<Self&>(*this); }
    const Self& self() const { return static_cast<const Self&>(*this); }
};

// Both interfaces, for a type that is a reader and a writer, with one
// by_ref (each interface has its own). Descriptor-backed streams get their
// required operations too from FdStream (zeph/io/stream.hpp).
template <class Self> class ReadWrite : public Read<Self>, public Write<Self> {
public:
    Self& by_ref() { return static_cast<Self&>(*this); }
};

// The bytes of a reader, one per read: next() is None at the end, an error
// is an item, Interrupted is retried.
template <class R> class Bytes {
public:
    explicit Bytes(R&& inner) : inner_(core::forward<R>(inner)) {}

    core::Option<Result<core::u8>> next() {
        core::u8 byte = 0;
        for (;;) {
            Result<core::usize> r = inner_.read(core::Slice<core::u8>(&byte, 1));
            if (r.is_ok()) {
                core::usize n = r.unwrap_unchecked();
                if (n == 0) return core::None;
                if (ZEPH_UNLIKELY(n > 1)) core::slice::index::slice_end_index_len_fail(n, 1);
                return Result<core::u8>(core::Ok(byte));
            }
            if (!internal::is_interrupted(r.unwrap_err_unchecked()))
                return Result<core::u8>(core::Err(core::move(r).unwrap_err_unchecked()));
        }
    }

    internal::NextIterator<Bytes, Result<core::u8>> begin() {
        return internal::NextIterator<Bytes, Result<core::u8>>(*this);
    }
    internal::NextEnd end() { return {}; }

    core::remove_reference_t<R>& get_mut() { return inner_; }

private:
    R inner_;
};

// The first reader until it ends, then the second.
template <class A, class B> class Chain : public Read<Chain<A, B>>, public BufRead<Chain<A, B>> {
public:
    Chain(A&& first, B&& second)
        : first_(core::forward<A>(first)), second_(core::forward<B>(second)), done_first_(false) {}

    Result<core::usize> read(core::Slice<core::u8> buf) {
        if (!done_first_) {
            core::usize n = ZEPH_TRY(first_.read(buf));
            if (n != 0 || buf.is_empty()) return core::Ok(n);
            done_first_ = true;
        }
        return second_.read(buf);
    }
    Result<core::usize> read_vectored(core::Slice<IoSliceMut> bufs) {
        if (!done_first_) {
            core::usize n = ZEPH_TRY(first_.read_vectored(bufs));
            if (n != 0 || total_len(bufs) == 0) return core::Ok(n);
            done_first_ = true;
        }
        return second_.read_vectored(bufs);
    }
    Result<core::usize> read_to_end(::alloc::vec::Vec<core::u8>& buf) {
        core::usize n = 0;
        if (!done_first_) {
            n = ZEPH_TRY(first_.read_to_end(buf));
            done_first_ = true;
        }
        core::usize m = ZEPH_TRY(second_.read_to_end(buf));
        return core::Ok(n + m);
    }

    Result<core::Slice<const core::u8>> fill_buf() requires(
        BufferedReader<core::remove_reference_t<A>>&& BufferedReader<core::remove_reference_t<B>>) {
        if (!done_first_) {
            core::Slice<const core::u8> available = ZEPH_TRY(first_.fill_buf());
            if (!available.is_empty()) return core::Ok(available);
            done_first_ = true;
        }
        return second_.fill_buf();
    }
    void consume(core::usize n) requires(
        BufferedReader<core::remove_reference_t<A>>&& BufferedReader<core::remove_reference_t<B>>) {
        if (!done_first_)
            first_.consume(n);
        else
            second_.consume(n);
    }

    core::remove_reference_t<A>& first_mut() { return first_; }
    core::remove_reference_t<B>& second_mut() { return second_; }
    const core::remove_reference_t<A>& first_ref() const { return first_; }
    const core::remove_reference_t<B>& second_ref() const { return second_; }

private:
    A first_;
    B second_;
    bool done_first_;
};

// At most `limit` more bytes of a reader.
template <class R> class Take : public Read<Take<R>>, public BufRead<Take<R>> {
public:
    Take(R&& inner, core::u64 limit) : inner_(core::forward<R>(inner)), limit_(limit) {}

    core::u64 limit() const { return limit_; }
    void set_limit(core::u64 limit) { limit_ = limit; }
    core::remove_reference_t<R>& get_mut() { return inner_; }
    const core::remove_reference_t<R>& get_ref() const { return inner_; }
    core::remove_reference_t<R> into_inner() && requires(__is_same(R, core::remove_reference_t<R>)) {
        return core::move(inner_);
    }

    Result<core::usize> read(core::Slice<core::u8> buf) {
        if (limit_ == 0) return core::Ok(core::usize{0});
        core::usize max = limit_ < buf.len() ? static_cast<core::usize>(limit_) : buf.len();
        core::usize n = ZEPH_TRY(inner_.read(buf.sub_unchecked(0, max)));
        check_count(n, max);
        limit_ -= n;
        return core::Ok(n);
    }

    // Reads straight into the cursor (no zero-filling when the inner reader
    // does not need it), through a sub-buffer when the limit is below the
    // cursor's capacity.
    Result<void> read_buf(BorrowedCursor cursor) {
        if (limit_ == 0) return core::Ok();
        if (limit_ < cursor.capacity()) {
            core::usize limit = static_cast<core::usize>(limit_);
            BorrowedBuf sub = BorrowedBuf::from_uninit(cursor.as_mut_ptr(), limit);
            sub.set_init(core::min(limit, cursor.init_len()));
            BorrowedCursor inner_cursor = sub.unfilled();
            ZEPH_TRY(inner_.read_buf(inner_cursor.reborrow()));
            core::usize filled = sub.len();
            core::usize new_init = sub.init_len() - filled;
            cursor.advance(filled);
            cursor.set_init(new_init);
            limit_ -= filled;
        } else {
            core::usize before = cursor.written();
            ZEPH_TRY(inner_.read_buf(cursor.reborrow()));
            limit_ -= cursor.written() - before;
        }
        return core::Ok();
    }

    Result<core::Slice<const core::u8>> fill_buf() requires BufferedReader<core::remove_reference_t<R>> {
        if (limit_ == 0) return core::Ok(core::Slice<const core::u8>());
        core::Slice<const core::u8> available = ZEPH_TRY(inner_.fill_buf());
        core::usize cap = limit_ < available.len() ? static_cast<core::usize>(limit_) : available.len();
        return core::Ok(available.sub_unchecked(0, cap));
    }
    void consume(core::usize n) requires BufferedReader<core::remove_reference_t<R>> {
        if (n > limit_) n = static_cast<core::usize>(limit_);
        limit_ -= n;
        inner_.consume(n);
    }

private:
    void check_count(core::usize n, core::usize max) const {
        if (ZEPH_UNLIKELY(n > limit_)) internal::take_limit_exceeded();
        if (ZEPH_UNLIKELY(n > max)) core::slice::index::slice_end_index_len_fail(n, max);
    }

    R inner_;
    core::u64 limit_;
};

// The operation table of a boxed reader.
struct ReadVtable : ::alloc::boxed::VtableHeader {
    ReadFns fns;

    template <class R> static constexpr ReadVtable for_type() {
        return ReadVtable{::alloc::boxed::VtableHeader::for_type<R>(), ReadFns::for_type<R>()};
    }
};

// An owned reader of any type, on the heap: (data, table), two words. Every
// operation, the provided ones included, goes to the boxed type's own.
class DynRead : public Read<DynRead> {
public:
    template <class R>
    requires(Reader<core::remove_cvref_t<R>> && !__is_same(core::remove_cvref_t<R>, DynRead)) static DynRead
        new_(R&& reader) {
        return DynRead(::alloc::boxed::DynBox<ReadVtable>::new_(core::forward<R>(reader)));
    }

    Result<core::usize> read(core::Slice<core::u8> buf) { return fns().read(data(), buf); }
    Result<core::usize> read_vectored(core::Slice<IoSliceMut> bufs) { return fns().read_vectored(data(), bufs); }
    bool is_read_vectored() const { return fns().is_read_vectored(data()); }
    Result<core::usize> read_to_end(::alloc::vec::Vec<core::u8>& buf) { return fns().read_to_end(data(), buf); }
    Result<core::usize> read_to_string(::alloc::string::String& buf) { return fns().read_to_string(data(), buf); }
    Result<void> read_exact(core::Slice<core::u8> buf) { return fns().read_exact(data(), buf); }
    Result<void> read_buf(BorrowedCursor cursor) { return fns().read_buf(data(), cursor); }
    Result<void> read_buf_exact(BorrowedCursor cursor) { return fns().read_buf_exact(data(), cursor); }

    void* data() const { return box_.data(); }
    const ReadFns& fns() const { return box_.vtable().fns; }

private:
    explicit DynRead(::alloc::boxed::DynBox<ReadVtable>&& box) : box_(core::move(box)) {}

    ::alloc::boxed::DynBox<ReadVtable> box_;
};

}  // namespace zeph::io
