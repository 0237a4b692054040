// zeph::io::readbuf: the borrowed read buffer, BorrowedBuf and
// BorrowedCursor (also named in zeph::io).
//
//     core::u8 storage[4096];                       // need not be initialised
//     zeph::io::BorrowedBuf buf = zeph::io::BorrowedBuf::from_uninit(storage, sizeof storage);
//     ZEPH_TRY(reader.read_buf(buf.unfilled()));
//     use(buf.filled());
//
// A BorrowedBuf is a caller-owned region of fixed capacity that may be
// partly uninitialised, with two counters: `filled` (bytes holding data) and
// `init` (bytes known to be initialised), always filled <= init <= capacity.
// Readers that can write into uninitialised memory (descriptors) fill it
// without zeroing anything; the default read_buf zero-fills the unfilled
// tail once (ensure_init) and remembers it through `init`, so a buffer that
// is reused is never zeroed twice.
//
// A BorrowedCursor is a handle on the unfilled tail of one BorrowedBuf. It
// remembers the `filled` value at which it was made, so `written()` is what
// was added through it and its reborrows. Cursors are passed by value: they
// refer to the buffer, which sees every advance.
//
// Traps: `advance(n)` is the promise that n more bytes were written into the
// tail; it is checked against the capacity (a larger n panics with the
// slice-range message) but not that the bytes were written. `set_init` is
// an unchecked promise that bytes are initialised.
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/num.hpp"
#include "core/lang/source_location.hpp"
#include "core/slice/index.hpp"
#include "core/slice/slice.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/io/write.hpp"

namespace zeph::io::readbuf {

class BorrowedCursor;

class BorrowedBuf {
public:
    // A fully initialised region: init = capacity.
    static BorrowedBuf from(core::Slice<core::u8> bytes) { return BorrowedBuf(bytes.data(), bytes.len(), bytes.len()); }
    template <core::usize N> static BorrowedBuf from(core::u8 (&bytes)[N]) { return BorrowedBuf(bytes, N, N); }
    // A region none of whose bytes are known to be initialised (spare
    // capacity of a buffer, a stack array).
    static BorrowedBuf from_uninit(core::u8* ptr, core::usize capacity) { return BorrowedBuf(ptr, capacity, 0); }

    BorrowedBuf(const BorrowedBuf&) = delete;
    BorrowedBuf& operator=(const BorrowedBuf&) = delete;
    BorrowedBuf(BorrowedBuf&&) = default;

    core::usize capacity() const { return capacity_; }
    core::usize len() const { return filled_; }
    core::usize init_len() const { return init_; }
    core::Slice<const core::u8> filled() const { return core::Slice<const core::u8>(buf_, filled_); }
    core::Slice<core::u8> filled_mut() { return core::Slice<core::u8>(buf_, filled_); }

    // A cursor at the end of the filled part.
    inline BorrowedCursor unfilled();

    // filled <- 0; what is initialised stays known.
    BorrowedBuf& clear() {
        filled_ = 0;
        return *this;
    }
    // Promises that the first n bytes are initialised: init <- max(init, n).
    BorrowedBuf& set_init(core::usize n) {
        if (n > init_) init_ = n;
        return *this;
    }

private:
    friend class BorrowedCursor;
    BorrowedBuf(core::u8* buf, core::usize capacity, core::usize init)
        : buf_(buf), capacity_(capacity), filled_(0), init_(init) {}

    core::u8* buf_;
    core::usize capacity_;
    core::usize filled_;
    core::usize init_;
};

class BorrowedCursor : public Write<BorrowedCursor> {
public:
    // A cursor on the same tail that shares this one's starting point.
    BorrowedCursor reborrow() const { return BorrowedCursor(buf_, start_); }

    // Bytes that can still be written.
    core::usize capacity() const { return buf_->capacity_ - buf_->filled_; }
    // Bytes written through this cursor and its reborrows.
    core::usize written() const { return buf_->filled_ - start_; }

    // The initialised part of the tail, and the rest.
    core::Slice<const core::u8> init_ref() const {
        return core::Slice<const core::u8>(buf_->buf_ + buf_->filled_, buf_->init_ - buf_->filled_);
    }
    core::Slice<core::u8> init_mut() {
        return core::Slice<core::u8>(buf_->buf_ + buf_->filled_, buf_->init_ - buf_->filled_);
    }
    core::Slice<core::u8> uninit_mut() {
        return core::Slice<core::u8>(buf_->buf_ + buf_->init_, buf_->capacity_ - buf_->init_);
    }
    // The start of the tail, for a system call that fills it.
    core::u8* as_mut_ptr() { return buf_->buf_ + buf_->filled_; }
    core::usize init_len() const { return buf_->init_ - buf_->filled_; }

    // Zero-fills the uninitialised part once; afterwards the whole tail is
    // initialised.
    BorrowedCursor& ensure_init() {
        if (buf_->init_ < buf_->capacity_) {
            __builtin_memset(buf_->buf_ + buf_->init_, 0, buf_->capacity_ - buf_->init_);
            buf_->init_ = buf_->capacity_;
        }
        return *this;
    }
    // Promises that the first n bytes of the tail are initialised.
    BorrowedCursor& set_init(core::usize n) {
        buf_->set_init(buf_->filled_ + n);
        return *this;
    }

    // Marks n more bytes of the tail as written (and so initialised).
    // Panics if n exceeds the capacity.
    BorrowedCursor& advance(core::usize n, std::source_location caller = std::source_location::current()) {
        if (ZEPH_UNLIKELY(n > capacity())) core::slice::index::slice_end_index_len_fail(n, capacity(), caller);
        buf_->filled_ += n;
        if (buf_->filled_ > buf_->init_) buf_->init_ = buf_->filled_;
        return *this;
    }

    // Copies `bytes` into the tail and advances; panics with "assertion
    // failed: self.capacity() >= buf.len()" if they do not fit.
    ZEPH_EXPORT void append(core::Slice<const core::u8> bytes,
                            std::source_location caller = std::source_location::current());

    // As a writer: `write` appends everything (panicking if it does not
    // fit), `flush` does nothing.
    Result<core::usize> write(core::Slice<const core::u8> bytes) {
        append(bytes);
        return core::Ok(bytes.len());
    }
    Result<void> flush() { return core::Ok(); }

    const BorrowedBuf& buf() const { return *buf_; }
    core::usize start() const { return start_; }

private:
    friend class BorrowedBuf;
    BorrowedCursor(BorrowedBuf* buf, core::usize start) : buf_(buf), start_(start) {}

    BorrowedBuf* buf_;
    core::usize start_;
};

inline BorrowedCursor BorrowedBuf::unfilled() { return BorrowedCursor(this, filled_); }

}  // namespace zeph::io::readbuf

namespace zeph::io {
using readbuf::BorrowedBuf;
using readbuf::BorrowedCursor;
}  // namespace zeph::io

template <> struct core::fmt::Debug<zeph::io::BorrowedBuf> {
    static Result fmt(const zeph::io::BorrowedBuf& b, Formatter& f) {
        return f.debug_struct_field3_finish("BorrowedBuf", "init", b.init_len(), "filled", b.len(), "capacity",
                                            b.capacity());
    }
};
template <> struct core::fmt::Debug<zeph::io::BorrowedCursor> {
    static Result fmt(const zeph::io::BorrowedCursor& c, Formatter& f) {
        return f.debug_struct_field2_finish("BorrowedCursor", "buf", c.buf(), "start", c.start());
    }
};
