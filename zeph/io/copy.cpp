#include "zeph/io/copy.hpp"

#include "zeph/io/borrowed_buf.hpp"

namespace zeph::io::copy_internal {

Result<core::u64> stack_buffer_copy(void* reader, const ReadFns& r, void* writer, const WriteFns& w) {
    // Never initialised: read_buf of a descriptor writes straight into it,
    // and the BorrowedBuf remembers how much a reader had to zero-fill.
    core::u8 storage[8192];
    BorrowedBuf buf = BorrowedBuf::from_uninit(storage, sizeof storage);
    core::u64 total = 0;
    for (;;) {
        Result<void> got = r.read_buf(reader, buf.unfilled());
        if (got.is_err()) {
            if (got.unwrap_err_unchecked().is_interrupted()) continue;
            return core::Err(core::move(got).unwrap_err_unchecked());
        }
        const core::Slice<const core::u8> filled = buf.filled();
        if (filled.is_empty()) return core::Ok(total);
        total += filled.len();
        ZEPH_TRY(w.write_all(writer, filled));
        buf.clear();
    }
}

Result<core::u64> buf_writer_copy(void* reader, const ReadFns& r, buffered::internal::BufWriterRef w) {
    core::u64 total = 0;
    // How much of the spare capacity a reader has initialised already, so
    // that one which zero-fills does so once.
    core::usize init = 0;
    for (;;) {
        buffered::internal::WriteBuffer& b = *w.buf;
        if (b.spare() < DEFAULT_BUF_SIZE) {
            ZEPH_TRY(b.flush_buf(w.inner, *w.fns));
            init = 0;
            continue;
        }
        BorrowedBuf buf = BorrowedBuf::from_uninit(b.spare_ptr(), b.spare());
        buf.set_init(init);
        Result<void> got = r.read_buf(reader, buf.unfilled());
        if (got.is_err()) {
            if (got.unwrap_err_unchecked().is_interrupted()) continue;
            return core::Err(core::move(got).unwrap_err_unchecked());
        }
        const core::usize n = buf.len();
        if (n == 0) return core::Ok(total);
        init = buf.init_len() - n;
        b.commit(n);
        total += n;
    }
}

}  // namespace zeph::io::copy_internal
