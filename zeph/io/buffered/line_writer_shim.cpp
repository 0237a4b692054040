/*
 * Splits the input at its last newline: the completed lines are pushed to the inner writer, and
 * what follows is left in the buffer. The three entry points share the buffer in w.buf and reach
 * the inner writer through w.inner and the function table w.fns. Bytes already held must leave
 * before newer ones, so a direct inner write happens only after a flush or when the buffer is
 * empty. A failing step returns through ZEPH_TRY before any later bytes are taken.
 */
#include "zeph/io/buffered/line_writer_shim.hpp"

#include "core/slice/memchr.hpp"

namespace zeph::io::buffered::internal {

namespace {

using core::slice::memchr::memchr;
using core::slice::memchr::memrchr;

// Flushes a buffer that ends with a completed line, so that a following
// write without a newline does not keep that line waiting.
Result<void> flush_if_completed_line(BufWriterRef w) {
    core::Slice<const core::u8> held = w.buf->buffer();
    if (!held.is_empty() && held.get_unchecked(held.len() - 1) == '\n') return w.buf->flush_buf(w.inner, *w.fns);
    return core::Ok();
}

}  // namespace

Result<core::usize> shim_write(BufWriterRef w, core::Slice<const core::u8> data) {
    core::Option<core::usize> newline = memrchr('\n', data);
    if (newline.is_none()) {
        ZEPH_TRY(flush_if_completed_line(w));
        return w.buf->write(w.inner, *w.fns, data);
    }
    // k counts the newline itself: for "ab\ncd" the newline is at 2, so k is 3, the lines are
    // "ab\n" and the tail is "cd".
    const core::usize k = newline.unwrap_unchecked() + 1;
    ZEPH_TRY(w.buf->flush_buf(w.inner, *w.fns));

    // The lines go out with one write, not through the buffer.
    core::Slice<const core::u8> lines = data.sub_unchecked(0, k);
    core::usize flushed = ZEPH_TRY(w.fns->write(w.inner, lines));
    if (flushed == 0) return core::Ok(core::usize{0});
    // A count past the lines handed over would skip bytes never written.
    (void)lines.slice_from(flushed);

    core::Slice<const core::u8> tail;
    if (flushed >= k) {
        tail = data.sub_unchecked(k, data.len());
    } else if (k - flushed <= w.buf->capacity()) {
        tail = data.sub_unchecked(flushed, k);
    } else {
        // The range stays inside data because more than capacity bytes remain before k. With
        // capacity 4, data "ab\ncdefg\n" and 2 bytes written, scan is "\ncde", so only "\n" is
        // buffered and the result is 3.
        core::Slice<const core::u8> scan = data.sub_unchecked(flushed, flushed + w.buf->capacity());
        core::Option<core::usize> last = memrchr('\n', scan);
        tail = last.is_some() ? scan.sub_unchecked(0, last.unwrap_unchecked() + 1) : scan;
    }
    return core::Ok(flushed + w.buf->write_to_buf(tail));
}

Result<core::usize> shim_write_vectored(BufWriterRef w, core::Slice<const IoSlice> bufs) {
    if (!w.fns->is_write_vectored(w.inner)) {
        for (const IoSlice& buf : bufs)
            if (!buf.is_empty()) return shim_write(w, buf.as_slice());
        return core::Ok(core::usize{0});
    }

    // The last slice that holds a newline.
    core::usize i = bufs.len();
    while (i > 0 && memchr('\n', bufs.get_unchecked(i - 1).as_slice()).is_none()) --i;
    if (i == 0) {
        ZEPH_TRY(flush_if_completed_line(w));
        return w.buf->write_vectored(w.inner, *w.fns, bufs);
    }

    ZEPH_TRY(w.buf->flush_buf(w.inner, *w.fns));
    core::Slice<const IoSlice> lines = bufs.sub_unchecked(0, i);
    core::usize lines_len = total_len(lines);
    core::usize flushed = ZEPH_TRY(w.fns->write_vectored(w.inner, lines));
    if (flushed == 0) return core::Ok(core::usize{0});
    if (ZEPH_UNLIKELY(flushed > lines_len)) core::slice::index::slice_end_index_len_fail(flushed, lines_len);
    // After a short write nothing more is buffered: later slices would follow a gap, and the count
    // must describe an unbroken prefix of the input.
    if (flushed < lines_len) return core::Ok(flushed);

    core::usize buffered = 0;
    for (const IoSlice& buf : bufs.sub_unchecked(i, bufs.len())) {
        if (buf.is_empty()) continue;
        core::usize n = w.buf->write_to_buf(buf.as_slice());
        // Empty slices were skipped above, so zero means the buffer took nothing from a slice with
        // data. Going on to a later slice would reorder the stream.
        if (n == 0) break;
        buffered += n;
    }
    return core::Ok(flushed + buffered);
}

Result<void> shim_write_all(BufWriterRef w, core::Slice<const core::u8> data) {
    core::Option<core::usize> newline = memrchr('\n', data);
    if (newline.is_none()) {
        ZEPH_TRY(flush_if_completed_line(w));
        return w.buf->write_all(w.inner, *w.fns, data);
    }
    const core::usize k = newline.unwrap_unchecked() + 1;
    core::Slice<const core::u8> lines = data.sub_unchecked(0, k);
    if (w.buf->buffer().is_empty()) {
        ZEPH_TRY(w.fns->write_all(w.inner, lines));
    } else {
        // Appending first saves a write call when the lines fit.
        ZEPH_TRY(w.buf->write_all(w.inner, *w.fns, lines));
        ZEPH_TRY(w.buf->flush_buf(w.inner, *w.fns));
    }
    return w.buf->write_all(w.inner, *w.fns, data.sub_unchecked(k, data.len()));
}

}  // namespace zeph::io::buffered::internal
