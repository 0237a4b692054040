/*
 * Copies bytes into a cursor's tail, checking the fit first, so a panic leaves the buffer and its
 * counters untouched.
 */
#include "zeph/io/borrowed_buf.hpp"

#include "core/panicking.hpp"

namespace zeph::io::readbuf {

void BorrowedCursor::append(core::Slice<const core::u8> bytes, std::source_location caller) {
    if (ZEPH_UNLIKELY(capacity() < bytes.len()))
        core::panicking::panic("assertion failed: self.capacity() >= buf.len()", caller);
    if (!bytes.is_empty()) __builtin_memcpy(as_mut_ptr(), bytes.data(), bytes.len());
    buf_->filled_ += bytes.len();
    // init never shrinks: with init 64, filling up to 10 leaves it at 64.
    if (buf_->filled_ > buf_->init_) buf_->init_ = buf_->filled_;
}

}  // namespace zeph::io::readbuf
