#include "zeph/io/buffered/buf_writer.hpp"

namespace zeph::io::buffered::internal {

namespace {

inline constexpr SimpleMessage WRITE_BUFFERED_ZERO =
    SimpleMessage::new_(ErrorKind::WriteZero, "failed to write the buffered data");

// Removes the written front of the buffer on every exit from flush_buf,
// unwinding included, so that no byte is written twice and none is lost.
class BufGuard {
public:
    explicit BufGuard(::alloc::vec::Vec<core::u8>& buf) : buf_(buf), written_(0) {}
    BufGuard(const BufGuard&) = delete;
    BufGuard& operator=(const BufGuard&) = delete;
    ~BufGuard() {
        if (written_ == 0) return;
        core::usize rest = buf_.len() - written_;
        if (rest != 0) __builtin_memmove(buf_.as_mut_ptr(), buf_.as_ptr() + written_, rest);
        buf_.set_len(rest);
    }

    core::Slice<const core::u8> remaining() const { return buf_.as_slice().sub_unchecked(written_, buf_.len()); }
    bool done() const { return written_ >= buf_.len(); }
    void consume(core::usize n) { written_ += n; }

private:
    ::alloc::vec::Vec<core::u8>& buf_;
    core::usize written_;
};

}  // namespace

Result<void> WriteBuffer::flush_buf(void* inner, const WriteFns& fns) {
    const core::usize len = buf_.len();
    if (len == 0) return core::Ok();
    panicked_ = true;
    Result<core::usize> r = fns.write(inner, buf_.as_slice());
    // The common case: one write takes the whole buffer.
    if (ZEPH_LIKELY(r.is_ok() && r.unwrap_unchecked() == len)) {
        panicked_ = false;
        buf_.set_len(0);
        return core::Ok();
    }
    BufGuard guard(buf_);
    for (;;) {
        // A count beyond what was offered would mark bytes written that
        // never were: the slice check panics instead, and it does so while
        // the writer still counts as panicked, so that nothing (the
        // destructor included) writes this buffer again.
        if (r.is_ok()) (void)guard.remaining().slice_from(r.unwrap_unchecked());
        panicked_ = false;
        if (r.is_ok()) {
            core::usize n = r.unwrap_unchecked();
            if (n == 0) return core::Err(Error::from_static_message(WRITE_BUFFERED_ZERO));
            guard.consume(n);
        } else if (!::zeph::io::internal::is_interrupted(r.unwrap_err_unchecked())) {
            return core::Err(core::move(r).unwrap_err_unchecked());
        }
        if (guard.done()) return core::Ok();
        panicked_ = true;
        r = fns.write(inner, guard.remaining());
    }
}

Result<core::usize> WriteBuffer::write_cold(void* inner, const WriteFns& fns, core::Slice<const core::u8> data) {
    if (data.len() > spare()) ZEPH_TRY(flush_buf(inner, fns));
    if (data.len() < capacity()) {
        push_unchecked(data);
        return core::Ok(data.len());
    }
    panicked_ = true;
    Result<core::usize> r = fns.write(inner, data);
    panicked_ = false;
    return r;
}

Result<void> WriteBuffer::write_all_cold(void* inner, const WriteFns& fns, core::Slice<const core::u8> data) {
    if (data.len() > spare()) ZEPH_TRY(flush_buf(inner, fns));
    if (data.len() < capacity()) {
        push_unchecked(data);
        return core::Ok();
    }
    panicked_ = true;
    Result<void> r = fns.write_all(inner, data);
    panicked_ = false;
    return r;
}

Result<core::usize> WriteBuffer::write_vectored(void* inner, const WriteFns& fns, core::Slice<const IoSlice> bufs) {
    if (fns.is_write_vectored(inner)) {
        core::usize total = total_len(bufs);
        if (total > spare()) ZEPH_TRY(flush_buf(inner, fns));
        if (total < capacity()) {
            for (const IoSlice& buf : bufs) push_unchecked(buf.as_slice());
            return core::Ok(total);
        }
        panicked_ = true;
        Result<core::usize> r = fns.write_vectored(inner, bufs);
        panicked_ = false;
        return r;
    }

    // Not vectored: the first non-empty slice like `write`, then whole
    // slices while they fit.
    const IoSlice* it = bufs.begin();
    const IoSlice* end = bufs.end();
    while (it != end && it->is_empty()) ++it;
    if (it == end) return core::Ok(core::usize{0});
    core::Slice<const core::u8> first = it->as_slice();
    if (first.len() > spare()) ZEPH_TRY(flush_buf(inner, fns));
    if (first.len() >= capacity()) {
        panicked_ = true;
        Result<core::usize> r = fns.write(inner, first);
        panicked_ = false;
        return r;
    }
    push_unchecked(first);
    core::usize total = first.len();
    for (++it; it != end; ++it) {
        if (it->len() > spare()) break;
        push_unchecked(it->as_slice());
        total += it->len();
    }
    return core::Ok(total);
}

}  // namespace zeph::io::buffered::internal
