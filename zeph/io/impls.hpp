// Readers and writers over memory: byte views and growable byte buffers.
//
//     zeph::io::SliceReader in(bytes);         // reads from the front of a view
//     ZEPH_TRY(in.read_exact(header));
//     zeph::io::VecWriter out(vec);            // appends to a Vec<u8>
//     ZEPH_TRY(out.write_fmt(core::fmt::format_args<"{}\n">(n)));
//
// - SliceReader (a read-only view) is a Read and a BufRead: read copies
//   min(request, remaining) bytes from the front and shortens the view (a
//   single byte is stored directly, without a block copy); read_vectored
//   fills the slices in order; read_exact of more than remains fails with
//   UnexpectedEof "failed to fill whole buffer" and consumes nothing;
//   read_to_end appends the whole view and empties it; fill_buf is the view.
// - SliceWriter (a writable view) is a Write: write copies what fits and
//   shortens the view from the front; write_all of more than fits copies
//   what fits and fails with WriteZero "failed to write whole buffer".
// - VecWriter (a growable byte buffer, borrowed) is a Write that appends
//   everything; write_vectored reserves the total first; flush does nothing.
#pragma once

#include "alloc/string.hpp"
#include "alloc/vec/vec.hpp"
#include "core/base.hpp"
#include "core/slice/slice.hpp"
#include "zeph/io/buf_read.hpp"
#include "zeph/io/internal/copy.hpp"
#include "zeph/io/read.hpp"
#include "zeph/io/write.hpp"

namespace zeph::io {

class SliceReader : public Read<SliceReader>, public BufRead<SliceReader> {
public:
    constexpr SliceReader() = default;
    constexpr explicit SliceReader(core::Slice<const core::u8> bytes) : bytes_(bytes) {}
    explicit SliceReader(core::Str text) : bytes_(text.as_bytes()) {}

    // What is left to read.
    core::Slice<const core::u8> remaining() const { return bytes_; }

    Result<core::usize> read(core::Slice<core::u8> buf) {
        core::usize n = buf.len() < bytes_.len() ? buf.len() : bytes_.len();
        internal::copy_bytes(buf.data(), bytes_.data(), n);
        bytes_ = bytes_.sub_unchecked(n, bytes_.len());
        return core::Ok(n);
    }
    ZEPH_EXPORT Result<core::usize> read_vectored(core::Slice<IoSliceMut> bufs);
    bool is_read_vectored() const { return true; }
    Result<void> read_buf(BorrowedCursor cursor) {
        core::usize n = cursor.capacity() < bytes_.len() ? cursor.capacity() : bytes_.len();
        cursor.append(bytes_.sub_unchecked(0, n));
        bytes_ = bytes_.sub_unchecked(n, bytes_.len());
        return core::Ok();
    }
    ZEPH_EXPORT Result<void> read_exact(core::Slice<core::u8> buf);
    ZEPH_EXPORT Result<core::usize> read_to_end(::alloc::vec::Vec<core::u8>& buf);
    ZEPH_EXPORT Result<core::usize> read_to_string(::alloc::string::String& buf);

    Result<core::Slice<const core::u8>> fill_buf() { return core::Ok(bytes_); }
    void consume(core::usize n) { bytes_ = bytes_.slice_from(n); }

private:
    core::Slice<const core::u8> bytes_;
};

class SliceWriter : public Write<SliceWriter> {
public:
    constexpr explicit SliceWriter(core::Slice<core::u8> bytes) : bytes_(bytes) {}

    // The part not written yet.
    core::Slice<core::u8> remaining() const { return bytes_; }

    Result<core::usize> write(core::Slice<const core::u8> data) {
        core::usize n = data.len() < bytes_.len() ? data.len() : bytes_.len();
        internal::copy_bytes(bytes_.data(), data.data(), n);
        bytes_ = bytes_.sub_unchecked(n, bytes_.len());
        return core::Ok(n);
    }
    ZEPH_EXPORT Result<core::usize> write_vectored(core::Slice<const IoSlice> bufs);
    bool is_write_vectored() const { return true; }
    Result<void> write_all(core::Slice<const core::u8> data) {
        core::usize n = write(data).unwrap_unchecked();
        if (n == data.len()) return core::Ok();
        return core::Err(Error::from_static_message(error::WRITE_ALL_EOF));
    }
    Result<void> flush() { return core::Ok(); }

private:
    core::Slice<core::u8> bytes_;
};

class VecWriter : public Write<VecWriter> {
public:
    explicit VecWriter(::alloc::vec::Vec<core::u8>& vec) : vec_(&vec) {}

    ::alloc::vec::Vec<core::u8>& get_mut() const { return *vec_; }

    Result<core::usize> write(core::Slice<const core::u8> data) {
        vec_->extend_from_slice(data);
        return core::Ok(data.len());
    }
    ZEPH_EXPORT Result<core::usize> write_vectored(core::Slice<const IoSlice> bufs);
    bool is_write_vectored() const { return true; }
    Result<void> write_all(core::Slice<const core::u8> data) {
        vec_->extend_from_slice(data);
        return core::Ok();
    }
    Result<void> flush() { return core::Ok(); }

private:
    ::alloc::vec::Vec<core::u8>* vec_;
};

}  // namespace zeph::io
