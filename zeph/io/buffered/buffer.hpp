// The block of a BufReader and the reading logic over it, once for every
// reader type (the reader is reached through its ReadFns table).
//
// The block is a heap region of `capacity` bytes that may be partly
// uninitialised, with pos <= filled <= initialized <= capacity: bytes
// pos..filled are the unread data, and `initialized` remembers how much of
// the block was ever written, so a reader that needs initialised memory
// gets it zero-filled at most once.
#pragma once

#include "alloc/string.hpp"
#include "alloc/vec/vec.hpp"
#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/format_string.hpp"
#include "core/fmt/num.hpp"
#include "core/slice/slice.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/io/internal/copy.hpp"
#include "zeph/io/read.hpp"

namespace zeph::io::buffered {

// The capacity of BufReader::new_ and BufWriter::new_.
inline constexpr core::usize DEFAULT_BUF_SIZE = 8192;

namespace internal {

class Buffer {
public:
    // An uninitialised block of exactly `capacity` bytes.
    explicit Buffer(core::usize capacity)
        : block_(::alloc::vec::Vec<core::u8>::with_capacity(capacity)), pos_(0), filled_(0), initialized_(0) {}
    Buffer(Buffer&& other) = default;
    Buffer& operator=(Buffer&& other) = default;

    core::usize capacity() const { return block_.capacity(); }
    core::usize pos() const { return pos_; }
    core::usize filled() const { return filled_; }
    core::usize initialized() const { return initialized_; }
    // The unread bytes.
    core::Slice<const core::u8> buffer() const {
        return core::Slice<const core::u8>(block_.as_ptr() + pos_, filled_ - pos_);
    }
    core::usize available() const { return filled_ - pos_; }

    void consume(core::usize n) { pos_ = n < filled_ - pos_ ? pos_ + n : filled_; }
    // Moves the position back by n (at most pos) bytes, re-exposing them.
    void unconsume(core::usize n) { pos_ -= n < pos_ ? n : pos_; }
    void discard_buffer() { pos_ = filled_ = 0; }

    // Copies buffered bytes into `out` when all of them are there.
    bool try_read_exact(core::Slice<core::u8> out) {
        if (out.len() > filled_ - pos_) return false;
        ::zeph::io::internal::copy_bytes(out.data(), block_.as_ptr() + pos_, out.len());
        pos_ += out.len();
        return true;
    }

    // The unread bytes, refilling the empty block from the reader first.
    Result<core::Slice<const core::u8>> fill_buf(void* reader, const ReadFns& fns) {
        if (pos_ < filled_) return core::Ok(buffer());
        return refill(reader, fns);
    }
    ZEPH_EXPORT Result<core::Slice<const core::u8>> refill(void* reader, const ReadFns& fns);

    // The read operations of BufReader.
    ZEPH_EXPORT Result<core::usize> read(void* reader, const ReadFns& fns, core::Slice<core::u8> out);
    ZEPH_EXPORT Result<core::usize> read_vectored(void* reader, const ReadFns& fns, core::Slice<IoSliceMut> bufs);
    ZEPH_EXPORT Result<void> read_buf(void* reader, const ReadFns& fns, BorrowedCursor cursor);
    ZEPH_EXPORT Result<core::usize> read_to_end(void* reader, const ReadFns& fns, ::alloc::vec::Vec<core::u8>& out);
    ZEPH_EXPORT Result<core::usize> read_to_string(void* reader, const ReadFns& fns, ::alloc::string::String& out);
    // read_until over the block itself, without going through fill_buf and
    // consume for every piece.
    ZEPH_EXPORT Result<core::usize> read_until(void* reader, const ReadFns& fns, core::u8 delimiter,
                                               ::alloc::vec::Vec<core::u8>& out);

private:
    ::alloc::vec::Vec<core::u8> block_;  // length 0: the bytes live in its capacity
    core::usize pos_;
    core::usize filled_;
    core::usize initialized_;
};

// "{used}/{capacity}", the "buffer" field of the buffered types' Debug forms.
struct BufferFill {
    core::usize used;
    core::usize capacity;
};

}  // namespace internal

}  // namespace zeph::io::buffered

template <> struct core::fmt::Debug<zeph::io::buffered::internal::BufferFill> {
    static Result fmt(const zeph::io::buffered::internal::BufferFill& b, Formatter& f) {
        return f.write_fmt(format_args<"{}/{}">(b.used, b.capacity));
    }
};
