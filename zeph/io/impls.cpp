/*
 * Out-of-line bulk and vectored operations of the in-memory streams, which move bytes and then
 * advance the stored view, or append to the borrowed vector.
 */
#include "zeph/io/impls.hpp"

#include "core/str/utf8.hpp"

namespace zeph::io {

Result<core::usize> SliceReader::read_vectored(core::Slice<IoSliceMut> bufs) {
    core::usize total = 0;
    for (IoSliceMut& buf : bufs) {
        // read has no error path, so the unchecked unwrap holds.
        core::usize n = read(buf.as_mut_slice()).unwrap_unchecked();
        total += n;
        if (bytes_.is_empty()) break;
    }
    return core::Ok(total);
}

Result<void> SliceReader::read_exact(core::Slice<core::u8> buf) {
    // Checked before copying, since sub_unchecked below needs buf.len() within the view.
    if (buf.len() > bytes_.len()) return core::Err(Error::from_static_message(error::READ_EXACT_EOF));
    internal::copy_bytes(buf.data(), bytes_.data(), buf.len());
    bytes_ = bytes_.sub_unchecked(buf.len(), bytes_.len());
    return core::Ok();
}

Result<core::usize> SliceReader::read_to_end(::alloc::vec::Vec<core::u8>& buf) {
    core::usize n = bytes_.len();
    buf.extend_from_slice(bytes_);
    bytes_ = bytes_.sub_unchecked(n, n);
    return core::Ok(n);
}

Result<core::usize> SliceReader::read_to_string(::alloc::string::String& buf) {
    // Validates everything left before appending, because as_mut_vec bypasses the string's UTF-8
    // guarantee; on error both buf and the view stay unchanged.
    if (core::str::from_utf8(bytes_).is_err()) return core::Err(Error::from_static_message(error::INVALID_UTF8));
    return read_to_end(buf.as_mut_vec());
}

Result<core::usize> SliceWriter::write_vectored(core::Slice<const IoSlice> bufs) {
    core::usize total = 0;
    for (const IoSlice& buf : bufs) {
        total += write(buf.as_slice()).unwrap_unchecked();
        // With 5 bytes of room, slices of 3 and 4 store 3 then 2, returning 5.
        if (bytes_.is_empty()) break;
    }
    return core::Ok(total);
}

Result<core::usize> VecWriter::write_vectored(core::Slice<const IoSlice> bufs) {
    core::usize total = total_len(bufs);
    // One reservation spares the loop repeated regrowth.
    vec_->reserve(total);
    for (const IoSlice& buf : bufs) vec_->extend_from_slice(buf.as_slice());
    return core::Ok(total);
}

}  // namespace zeph::io
