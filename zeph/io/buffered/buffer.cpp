/*
 * Moves bytes from a type-erased reader, reached through a `void*` and its `ReadFns` table, by way
 * of one reusable block. Unread bytes lie between `pos_` and `filled_`; when the two are equal the
 * block is spent and the next request either refills it or goes around it. Copying paths advance
 * `pos_` only after the bytes have been handed over.
 */
#include "zeph/io/buffered/buffer.hpp"

#include "core/slice/memchr.hpp"
#include "core/str/utf8.hpp"
#include "core/try.hpp"
#include "zeph/io/impls.hpp"

namespace zeph::io::buffered::internal {

// Overwrites the block from its start, so call it only when `pos_ == filled_`; unread bytes would
// be lost otherwise.
Result<core::Slice<const core::u8>> Buffer::refill(void* reader, const ReadFns& fns) {
    BorrowedBuf buf = BorrowedBuf::from_uninit(block_.as_mut_ptr(), block_.capacity());
    // Carries over how much of the block earlier reads initialized, so that part need not be
    // zeroed again.
    buf.set_init(initialized_);
    // An error leaves the block empty (it was empty on entry).
    ZEPH_TRY(fns.read_buf(reader, buf.unfilled()));
    pos_ = 0;
    filled_ = buf.len();
    initialized_ = buf.init_len();
    return core::Ok(buffer());
}

Result<core::usize> Buffer::read(void* reader, const ReadFns& fns, core::Slice<core::u8> out) {
    // A large read into an empty buffer goes straight to the reader.
    if (pos_ == filled_ && out.len() >= capacity()) {
        // The old bytes must go even though all are read: `seek_relative` could otherwise step
        // back into them after the stream has moved past.
        discard_buffer();
        return fns.read(reader, out);
    }
    // Unread bytes are served without topping up: with 3 left, a request for 10 returns 3.
    core::Slice<const core::u8> available = ZEPH_TRY(fill_buf(reader, fns));
    core::usize n = out.len() < available.len() ? out.len() : available.len();
    ::zeph::io::internal::copy_bytes(out.data(), available.data(), n);
    consume(n);
    return core::Ok(n);
}

Result<core::usize> Buffer::read_vectored(void* reader, const ReadFns& fns, core::Slice<IoSliceMut> bufs) {
    if (pos_ == filled_ && total_len(bufs) >= capacity()) {
        discard_buffer();
        return fns.read_vectored(reader, bufs);
    }
    core::Slice<const core::u8> available = ZEPH_TRY(fill_buf(reader, fns));
    SliceReader rest(available);
    core::usize n = rest.read_vectored(bufs).unwrap_unchecked();
    consume(n);
    return core::Ok(n);
}

Result<void> Buffer::read_buf(void* reader, const ReadFns& fns, BorrowedCursor cursor) {
    if (pos_ == filled_ && cursor.capacity() >= capacity()) {
        discard_buffer();
        return fns.read_buf(reader, cursor);
    }
    core::Slice<const core::u8> available = ZEPH_TRY(fill_buf(reader, fns));
    core::usize n = cursor.capacity() < available.len() ? cursor.capacity() : available.len();
    cursor.append(available.sub_unchecked(0, n));
    consume(n);
    return core::Ok();
}

Result<core::usize> Buffer::read_to_end(void* reader, const ReadFns& fns, ::alloc::vec::Vec<core::u8>& out) {
    // Counted before the discard, which would make it 0. If the inner read then fails, these bytes
    // are already in `out`.
    core::usize buffered = available();
    out.extend_from_slice(buffer());
    discard_buffer();
    core::usize n = ZEPH_TRY(fns.read_to_end(reader, out));
    return core::Ok(buffered + n);
}

Result<core::usize> Buffer::read_until(void* reader, const ReadFns& fns, core::u8 delimiter,
                                       ::alloc::vec::Vec<core::u8>& out) {
    core::usize total = 0;
    for (;;) {
        if (pos_ == filled_) {
            Result<core::Slice<const core::u8>> r = refill(reader, fns);
            if (r.is_err()) {
                // The block is still spent, so the loop retries the refill.
                if (::zeph::io::internal::is_interrupted(r.unwrap_err_unchecked())) continue;
                return core::Err(core::move(r).unwrap_err_unchecked());
            }
        }
        core::Slice<const core::u8> available = buffer();
        core::Option<core::usize> found = core::slice::memchr::memchr(delimiter, available);
        // The delimiter is included: for "ab;cd" and ';' the index is 2, `used` is 3 and "cd"
        // stays buffered.
        core::usize used = found.is_some() ? found.unwrap_unchecked() + 1 : available.len();
        out.extend_from_slice(available.sub_unchecked(0, used));
        pos_ += used;
        total += used;
        // `used` is 0 only when a refill brought nothing, which is end of stream.
        if (found.is_some() || used == 0) return core::Ok(total);
    }
}

namespace {

// Packs the arguments of `read_to_end` behind one pointer for the callback; it borrows them all,
// so it must not outlive the call.
struct ToEndContext {
    Buffer* buffer;
    void* reader;
    const ReadFns* fns;
};

Result<core::usize> read_to_end_erased(void* context, ::alloc::vec::Vec<core::u8>& out) {
    ToEndContext& c = *static_cast<ToEndContext*>(context);
    return c.buffer->read_to_end(c.reader, *c.fns, out);
}

}  // namespace

Result<core::usize> Buffer::read_to_string(void* reader, const ReadFns& fns, ::alloc::string::String& out) {
    if (out.is_empty()) {
        // Straight into the string's bytes, under the UTF-8 guard.
        ToEndContext context{this, reader, &fns};
        return append_to_string(out, &context, &read_to_end_erased);
    }
    // Validate the new bytes on their own, so that the string is untouched
    // unless all of them are accepted.
    ::alloc::vec::Vec<core::u8> bytes;
    // On failure the bytes gathered here are dropped, though already taken from the stream.
    ZEPH_TRY(read_to_end(reader, fns, bytes));
    if (core::str::from_utf8(bytes.as_slice()).is_err())
        return core::Err(Error::from_static_message(error::INVALID_UTF8));
    out.as_mut_vec().extend_from_slice(bytes.as_slice());
    return core::Ok(bytes.len());
}

}  // namespace zeph::io::buffered::internal
