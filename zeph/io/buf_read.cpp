/*
 * Appends delimited records from a buffered reader to a byte vector, and lines to a String that
 * must stay UTF-8. A line goes from default_read_line into append_to_string, which calls back
 * through read_line_bytes to the reader's own read_until and then validates just the added bytes.
 * Readers are reached through function pointers, so these bodies need no template.
 */
#include "zeph/io/buf_read.hpp"

#include "core/slice/memchr.hpp"
#include "core/str/utf8.hpp"

namespace zeph::io {

namespace {

// Whether the bytes are valid UTF-8. Most appended text is a short ASCII
// line, which a word-at-a-time test settles without the validator's set-up.
bool valid_utf8(core::Slice<const core::u8> bytes) {
    if (bytes.len() <= 64) {
        const core::u8* p = bytes.data();
        core::usize n = bytes.len();
        core::u64 high = 0;
        for (; n >= 8; n -= 8, p += 8) {
            core::u64 word;
            __builtin_memcpy(&word, p, 8);
            high |= word;
        }
        for (; n != 0; --n, ++p) high |= *p;
        // A set top bit marks a non-ASCII byte; such text still needs the full validator.
        if ((high & 0x8080808080808080) == 0) return true;
    }
    return core::str::from_utf8(bytes).is_ok();
}

}  // namespace

Result<core::usize> append_to_string(::alloc::string::String& buf, void* context, AppendFn append) {
    Guard guard(buf.as_mut_vec(), buf.len());
    Result<core::usize> ret = append(context, guard.buf);
    core::Slice<const core::u8> added = guard.buf.as_slice().slice_from(guard.len);
    if (!valid_utf8(added)) {
        // The guard takes the bytes out again.
        if (ret.is_ok()) return core::Err(Error::from_static_message(error::INVALID_UTF8));
        return ret;
    }
    // Also reached when the append failed: valid text read before the error is kept, and the error
    // is still returned.
    guard.len = guard.buf.len();
    return ret;
}

namespace internal {

Result<core::usize> default_read_until(void* self, const BufReadFns& fns, core::u8 delimiter,
                                       ::alloc::vec::Vec<core::u8>& buf) {
    core::usize total = 0;
    for (;;) {
        Result<core::Slice<const core::u8>> r = fns.fill_buf(self);
        if (r.is_err()) {
            if (is_interrupted(r.unwrap_err_unchecked())) continue;
            // Bytes appended in earlier rounds stay in buf, but their count is lost.
            return core::Err(core::move(r).unwrap_err_unchecked());
        }
        core::Slice<const core::u8> available = r.unwrap_unchecked();
        core::Option<core::usize> found = core::slice::memchr::memchr(delimiter, available);
        // With "ab\ncd" buffered and '\n' sought, found is 2 and used is 3, leaving "cd" for the
        // next call.
        core::usize used = found.is_some() ? found.unwrap_unchecked() + 1 : available.len();
        // Copy before consume, since the slice views the reader's own buffer.
        buf.extend_from_slice(available.sub_unchecked(0, used));
        fns.consume(self, used);
        total += used;
        // used is 0 only when fill_buf returned no bytes, which ends the stream.
        if (found.is_some() || used == 0) return core::Ok(total);
    }
}

namespace {

struct ReadLineContext {
    void* self;
    const BufReadFns* fns;
};

Result<core::usize> read_line_bytes(void* context, ::alloc::vec::Vec<core::u8>& bytes) {
    ReadLineContext& c = *static_cast<ReadLineContext*>(context);
    return c.fns->read_until(c.self, '\n', bytes);
}

}  // namespace

Result<core::usize> default_read_line(void* self, const BufReadFns& fns, ::alloc::string::String& buf) {
    ReadLineContext context{self, &fns};
    return append_to_string(buf, &context, &read_line_bytes);
}

void strip_line_ending(::alloc::string::String& line) {
    ::alloc::vec::Vec<core::u8>& bytes = line.as_mut_vec();
    core::usize len = bytes.len();
    if (len == 0 || bytes.as_slice().get_unchecked(len - 1) != '\n') return;
    --len;
    // Removes at most one '\r': "a\r\r\n" becomes "a\r".
    if (len != 0 && bytes.as_slice().get_unchecked(len - 1) == '\r') --len;
    bytes.truncate(len);
}

}  // namespace internal

}  // namespace zeph::io
