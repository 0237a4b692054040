// zeph::io::util: the trivial streams empty(), repeat(byte) and sink()
// (also named in zeph::io).
//
//     ZEPH_TRY(zeph::io::repeat(0).take(n).read_to_end(zeros));
//     ZEPH_TRY(zeph::io::sink().write_fmt(args));     // discards everything
//
// - Empty: every read returns 0, fill_buf is empty, and as a seekable
//   stream every seek, stream_len and stream_position returns 0.
// - Repeat: read fills the whole buffer with the byte and returns its
//   length; read_buf fills the cursor's whole remaining capacity (all of it
//   becomes filled and initialised).
// - Sink: write accepts everything and returns its length, write_vectored
//   the sum of the lengths; flush succeeds.
// Their Debug forms are "Empty { .. }", "Repeat { .. }" and "Sink { .. }".
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/slice/slice.hpp"
#include "zeph/io/buf_read.hpp"
#include "zeph/io/read.hpp"
#include "zeph/io/seek.hpp"
#include "zeph/io/write.hpp"

namespace zeph::io::util {

class Empty : public Read<Empty>, public BufRead<Empty>, public Seek<Empty> {
public:
    Result<core::usize> read(core::Slice<core::u8>) { return core::Ok(core::usize{0}); }
    Result<void> read_buf(BorrowedCursor) { return core::Ok(); }
    Result<core::Slice<const core::u8>> fill_buf() { return core::Ok(core::Slice<const core::u8>()); }
    void consume(core::usize) {}
    Result<core::u64> seek(SeekFrom) { return core::Ok(core::u64{0}); }
    Result<core::u64> stream_len() { return core::Ok(core::u64{0}); }
    Result<core::u64> stream_position() { return core::Ok(core::u64{0}); }
};

class Repeat : public Read<Repeat> {
public:
    explicit Repeat(core::u8 byte) : byte_(byte) {}

    Result<core::usize> read(core::Slice<core::u8> buf) {
        if (!buf.is_empty()) __builtin_memset(buf.data(), byte_, buf.len());
        return core::Ok(buf.len());
    }
    Result<core::usize> read_vectored(core::Slice<IoSliceMut> bufs) {
        core::usize total = 0;
        for (IoSliceMut& buf : bufs) total += read(buf.as_mut_slice()).unwrap_unchecked();
        return core::Ok(total);
    }
    bool is_read_vectored() const { return true; }
    Result<void> read_buf(BorrowedCursor cursor) {
        core::usize n = cursor.capacity();
        if (n != 0) __builtin_memset(cursor.as_mut_ptr(), byte_, n);
        cursor.advance(n);
        return core::Ok();
    }

    core::u8 byte() const { return byte_; }

private:
    core::u8 byte_;
};

class Sink : public Write<Sink> {
public:
    Result<core::usize> write(core::Slice<const core::u8> data) { return core::Ok(data.len()); }
    Result<core::usize> write_vectored(core::Slice<const IoSlice> bufs) { return core::Ok(total_len(bufs)); }
    bool is_write_vectored() const { return true; }
    Result<void> flush() { return core::Ok(); }
};

inline Empty empty() { return Empty(); }
inline Repeat repeat(core::u8 byte) { return Repeat(byte); }
inline Sink sink() { return Sink(); }

}  // namespace zeph::io::util

namespace zeph::io {
using util::Empty;
using util::empty;
using util::Repeat;
using util::repeat;
using util::Sink;
using util::sink;
}  // namespace zeph::io

template <> struct core::fmt::Debug<zeph::io::Empty> {
    static Result fmt(const zeph::io::Empty&, Formatter& f) { return f.debug_struct("Empty").finish_non_exhaustive(); }
};
template <> struct core::fmt::Debug<zeph::io::Repeat> {
    static Result fmt(const zeph::io::Repeat&, Formatter& f) {
        return f.debug_struct("Repeat").finish_non_exhaustive();
    }
};
template <> struct core::fmt::Debug<zeph::io::Sink> {
    static Result fmt(const zeph::io::Sink&, Formatter& f) { return f.debug_struct("Sink").finish_non_exhaustive(); }
};
