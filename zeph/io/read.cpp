#include "zeph/io/read.hpp"

#include "core/panicking.hpp"

namespace zeph::io::internal {

Result<core::usize> default_read_to_end(void* self, const ReadFns& fns, ::alloc::vec::Vec<core::u8>& buf) {
    const core::usize start_len = buf.len();
    const core::usize start_cap = buf.capacity();
    // Spare bytes that an earlier pass initialised but did not fill: a
    // reader that needs initialised memory gets them without a second
    // zero-fill.
    core::usize initialized = 0;
    for (;;) {
        if (buf.len() == buf.capacity()) buf.reserve(PROBE_SIZE);

        BorrowedBuf read_buf = BorrowedBuf::from_uninit(buf.as_mut_ptr() + buf.len(), buf.capacity() - buf.len());
        read_buf.set_init(initialized);
        BorrowedCursor cursor = read_buf.unfilled();
        Result<void> r = fns.read_buf(self, cursor.reborrow());
        if (r.is_err()) {
            if (is_interrupted(r.unwrap_err_unchecked())) continue;
            return core::Err(core::move(r).unwrap_err_unchecked());
        }
        if (cursor.written() == 0) return core::Ok(buf.len() - start_len);

        // The cursor's own advance checks kept `filled` within the spare
        // capacity, so the new length cannot pass the capacity.
        initialized = cursor.init_len();
        buf.set_len(buf.len() + read_buf.len());

        if (buf.len() == buf.capacity() && buf.capacity() == start_cap) {
            // The caller may have sized the buffer to the stream exactly: a
            // small read tells whether growing is needed at all.
            core::u8 probe[PROBE_SIZE] = {};
            for (;;) {
                Result<core::usize> p = fns.read(self, core::Slice<core::u8>(probe, PROBE_SIZE));
                if (p.is_ok()) {
                    core::usize n = p.unwrap_unchecked();
                    if (n == 0) return core::Ok(buf.len() - start_len);
                    buf.extend_from_slice(core::Slice<const core::u8>(probe, PROBE_SIZE).slice_to(n));
                    break;
                }
                if (!is_interrupted(p.unwrap_err_unchecked())) return core::Err(core::move(p).unwrap_err_unchecked());
            }
        }
    }
}

Result<core::usize> default_read_to_string(void* self, const ReadFns& fns, ::alloc::string::String& buf) {
    return append_to_string(buf, self, fns.read_to_end);
}

Result<void> default_read_exact(void* self, const ReadFns& fns, core::Slice<core::u8> buf) {
    while (!buf.is_empty()) {
        Result<core::usize> r = fns.read(self, buf);
        if (r.is_ok()) {
            core::usize n = r.unwrap_unchecked();
            if (n == 0) break;
            buf = buf.slice_from(n);
        } else if (!is_interrupted(r.unwrap_err_unchecked())) {
            return core::Err(core::move(r).unwrap_err_unchecked());
        }
    }
    if (!buf.is_empty()) return core::Err(Error::from_static_message(error::READ_EXACT_EOF));
    return core::Ok();
}

Result<void> default_read_buf_exact(void* self, const ReadFns& fns, BorrowedCursor cursor) {
    while (cursor.capacity() > 0) {
        core::usize before = cursor.written();
        Result<void> r = fns.read_buf(self, cursor.reborrow());
        if (r.is_err()) {
            if (is_interrupted(r.unwrap_err_unchecked())) continue;
            return r;
        }
        if (cursor.written() == before) return core::Err(Error::from_static_message(error::READ_EXACT_EOF));
    }
    return core::Ok();
}

void take_limit_exceeded(core::panic::LocationRef caller) {
    core::panicking::panic("number of read bytes exceeds limit", caller);
}

}  // namespace zeph::io::internal
