#include "zeph/io/write.hpp"

namespace zeph::io::internal {

Result<void> default_write_all(void* self, const WriteFns& fns, core::Slice<const core::u8> bytes) {
    while (!bytes.is_empty()) {
        Result<core::usize> r = fns.write(self, bytes);
        if (r.is_ok()) {
            core::usize n = r.unwrap_unchecked();
            if (n == 0) return core::Err(Error::from_static_message(error::WRITE_ALL_EOF));
            bytes = bytes.slice_from(n);
        } else if (!is_interrupted(r.unwrap_err_unchecked())) {
            return core::Err(core::move(r).unwrap_err_unchecked());
        }
    }
    return core::Ok();
}

Result<void> default_write_all_vectored(void* self, const WriteFns& fns, core::Slice<IoSlice> bufs) {
    // Leading empty slices go first, so that an all-empty request writes
    // nothing.
    IoSlice::advance_slices(bufs, 0);
    while (!bufs.is_empty()) {
        Result<core::usize> r = fns.write_vectored(self, bufs);
        if (r.is_ok()) {
            core::usize n = r.unwrap_unchecked();
            if (n == 0) return core::Err(Error::from_static_message(error::WRITE_ALL_EOF));
            IoSlice::advance_slices(bufs, n);
        } else if (!is_interrupted(r.unwrap_err_unchecked())) {
            return core::Err(core::move(r).unwrap_err_unchecked());
        }
    }
    return core::Ok();
}

Result<void> FmtAdapterBase::finish(core::fmt::Result rendered) {
    // A writer error that the formatting engine did not stop at (a Display
    // that swallowed it) does not fail the write.
    if (rendered.is_ok()) return core::Ok();
    if (error_.is_err()) return core::move(error_);
    return core::Err(Error::from_static_message(error::FORMATTER_ERROR));
}

}  // namespace zeph::io::internal
