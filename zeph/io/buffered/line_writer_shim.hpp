// zeph::io::LineWriterShim<W>: the line-buffering rules of a LineWriter,
// applied to a borrowed BufWriter.
//
// Every complete line reaches the inner writer at once; bytes after the
// last newline wait in the buffer:
// - write(data) with no newline: if the buffer ends with a completed line
//   (an earlier partial write), that is flushed first; then an ordinary
//   buffered write. With a newline at index k - 1: flush the buffer, hand
//   data[0..k) to the inner writer in one write, and buffer what follows
//   what was written: everything after the lines if they were all written;
//   else the rest of the lines only (nothing after the last newline) if it
//   fits the buffer; else the first `capacity` bytes of it, cut after their
//   last newline if there is one. The result counts the written and the
//   buffered bytes.
// - write_all(data): no newline as above; otherwise the lines up to and
//   including the last newline go out (directly when the buffer is empty,
//   else appended and flushed together), and the tail is buffered.
// - write_vectored: over a writer that is not vectored, write of the first
//   non-empty slice. Otherwise the slices up to the last one that holds a
//   newline go out in one inner write_vectored, and, if that wrote them
//   all, the following slices are buffered while each adds a byte.
// - flush is the BufWriter's flush.
//
// The rules run once, out of line, on the erased BufWriter.
#pragma once

#include "core/base.hpp"
#include "core/slice/slice.hpp"
#include "zeph/io/buffered/buf_writer.hpp"
#include "zeph/io/write.hpp"

namespace zeph::io::buffered {

namespace internal {

ZEPH_EXPORT Result<core::usize> shim_write(BufWriterRef w, core::Slice<const core::u8> data);
ZEPH_EXPORT Result<core::usize> shim_write_vectored(BufWriterRef w, core::Slice<const IoSlice> bufs);
ZEPH_EXPORT Result<void> shim_write_all(BufWriterRef w, core::Slice<const core::u8> data);

}  // namespace internal

template <class W> class LineWriterShim : public Write<LineWriterShim<W>> {
public:
    explicit LineWriterShim(BufWriter<W>& buffer) : buffer_(buffer) {}

    Result<core::usize> write(core::Slice<const core::u8> data) { return internal::shim_write(buffer_.erased(), data); }
    Result<core::usize> write_vectored(core::Slice<const IoSlice> bufs) {
        return internal::shim_write_vectored(buffer_.erased(), bufs);
    }
    bool is_write_vectored() const { return buffer_.is_write_vectored(); }
    Result<void> write_all(core::Slice<const core::u8> data) {
        return internal::shim_write_all(buffer_.erased(), data);
    }
    Result<void> flush() { return buffer_.flush(); }

private:
    BufWriter<W>& buffer_;
};

}  // namespace zeph::io::buffered

namespace zeph::io {
using buffered::LineWriterShim;
}  // namespace zeph::io
