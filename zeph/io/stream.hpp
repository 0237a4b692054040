// Stream types in a few lines: mixins that give a type both I/O interfaces
// over a descriptor, or forward every operation to another stream.
//
//     class Pipe : public zeph::io::FdStream<Pipe> {             // a reader and a writer
//     public:
//         const zeph::sys::unix_::fd::FileDesc& file_desc() const { return fd_; }
//     private:
//         zeph::sys::unix_::fd::FileDesc fd_;
//     };
//     ZEPH_TRY(pipe.write_all(bytes));                            // provided by Write
//     ZEPH_TRY(pipe.by_ref().take(16).read_to_end(head));         // one by_ref
//
//     class Handle : public zeph::io::ForwardWrite<Handle> {      // every operation
//     public:                                                     // to the locked stream
//         Lock io_target() const { return lock(); }
//     };
//
// - FdRead<Self> and FdWrite<Self> supply the required operations (read,
//   read_vectored, is_read_vectored, read_buf; write, write_vectored,
//   is_write_vectored, flush) as the descriptor's single system calls, and
//   Read<Self>/Write<Self> supply the provided ones on top, calling through
//   Self. A type overrides any of them by defining a member of the same name
//   (a socket's read as recv), and the provided operations then use it
//   (read_buf too: it is one `read` into the unfilled tail).
//   Self::file_desc() returns `const FileDesc&`, or a value that converts to
//   one (an unowned standard descriptor), used within one expression.
// - FdStream<Self> is both, with one by_ref(), as ReadWrite<Self>
//   (zeph/io/read.hpp) is for a type that defines its own operations.
// - ForwardRead<Self> and ForwardWrite<Self> hand every operation, the
//   provided ones included, to the stream that Self::io_target() returns: a
//   reference, or a temporary (a lock guard, a borrow) that is a stream or
//   dereferences to one and lives for the call. So the target's own
//   overrides (a buffered reader's read_exact, a line writer's write_all)
//   are kept, and a lock is taken once per operation.
#pragma once

#include "core/base.hpp"
#include "core/fmt/arguments.hpp"
#include "core/slice/slice.hpp"
#include "core/try.hpp"
#include "zeph/io/borrowed_buf.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/io/io_slice.hpp"
#include "zeph/io/read.hpp"
#include "zeph/io/write.hpp"
#include "zeph/sys/unix/fd.hpp"

namespace zeph::io {

// ------------------------------------------------------ over a descriptor

namespace internal {

// The descriptor that Self::file_desc() gave, whether a reference or a
// temporary that converts to one (which lives to the end of the caller's
// expression).
ZEPH_ALWAYS_INLINE const sys::unix_::fd::FileDesc& desc(const sys::unix_::fd::FileDesc& fd) { return fd; }

}  // namespace internal

template <class Self> class FdRead : public Read<Self> {
public:
    Result<core::usize> read(core::Slice<core::u8> buf) { return internal::desc(this->self().file_desc()).read(buf); }
    Result<core::usize> read_vectored(core::Slice<IoSliceMut> bufs) {
        return internal::desc(this->self().file_desc()).read_vectored_raw(iovec_ptr(bufs), bufs.len());
    }
    bool is_read_vectored() const { return true; }
    // One read (Self's own, if it has one) straight into the cursor's
    // unfilled tail, without zero-filling it: the kernel only writes there.
    Result<void> read_buf(BorrowedCursor cursor) {
        core::usize n = ZEPH_TRY(this->self().read(core::Slice<core::u8>(cursor.as_mut_ptr(), cursor.capacity())));
        cursor.advance(n);
        return core::Ok();
    }
};

template <class Self> class FdWrite : public Write<Self> {
public:
    Result<core::usize> write(core::Slice<const core::u8> bytes) {
        return internal::desc(this->self().file_desc()).write(bytes);
    }
    Result<core::usize> write_vectored(core::Slice<const IoSlice> bufs) {
        return internal::desc(this->self().file_desc()).write_vectored_raw(iovec_ptr(bufs), bufs.len());
    }
    bool is_write_vectored() const { return true; }
    // Writes go straight to the kernel: nothing to flush.
    Result<void> flush() { return core::Ok(); }
};

template <class Self> class FdStream : public FdRead<Self>, public FdWrite<Self> {
public:
    Self& by_ref() { return static_cast<Self&>(*this); }
};

// ------------------------------------------------------ forwarding

namespace internal {

// The stream behind an io_target() result: the value itself, or what it
// points to when it is a guard or a borrow.
template <class T> ZEPH_ALWAYS_INLINE decltype(auto) target_stream(T&& target) {
    if constexpr (requires { *target; })
        return *target;
    else
        return static_cast<T&>(target);
}

}  // namespace internal

template <class Self> class ForwardRead : public Read<Self> {
public:
    Result<core::usize> read(core::Slice<core::u8> buf) { return internal::target_stream(target()).read(buf); }
    Result<core::usize> read_vectored(core::Slice<IoSliceMut> bufs) {
        return internal::target_stream(target()).read_vectored(bufs);
    }
    bool is_read_vectored() const { return internal::target_stream(target()).is_read_vectored(); }
    Result<void> read_buf(BorrowedCursor cursor) { return internal::target_stream(target()).read_buf(cursor); }
    Result<core::usize> read_to_end(::alloc::vec::Vec<core::u8>& buf) {
        return internal::target_stream(target()).read_to_end(buf);
    }
    Result<core::usize> read_to_string(::alloc::string::String& buf) {
        return internal::target_stream(target()).read_to_string(buf);
    }
    Result<void> read_exact(core::Slice<core::u8> buf) { return internal::target_stream(target()).read_exact(buf); }
    Result<void> read_buf_exact(BorrowedCursor cursor) {
        return internal::target_stream(target()).read_buf_exact(cursor);
    }

private:
    decltype(auto) target() const { return this->self().io_target(); }
};

template <class Self> class ForwardWrite : public Write<Self> {
public:
    Result<core::usize> write(core::Slice<const core::u8> bytes) {
        return internal::target_stream(target()).write(bytes);
    }
    Result<core::usize> write_vectored(core::Slice<const IoSlice> bufs) {
        return internal::target_stream(target()).write_vectored(bufs);
    }
    bool is_write_vectored() const { return internal::target_stream(target()).is_write_vectored(); }
    Result<void> flush() { return internal::target_stream(target()).flush(); }
    Result<void> write_all(core::Slice<const core::u8> bytes) {
        return internal::target_stream(target()).write_all(bytes);
    }
    Result<void> write_all_vectored(core::Slice<IoSlice> bufs) {
        return internal::target_stream(target()).write_all_vectored(bufs);
    }
    Result<void> write_fmt(const core::fmt::Arguments& args) {
        return internal::target_stream(target()).write_fmt(args);
    }

private:
    decltype(auto) target() const { return this->self().io_target(); }
};

}  // namespace zeph::io
