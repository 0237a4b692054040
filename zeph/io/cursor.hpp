// zeph::io::Cursor<T>: an in-memory buffer with a position, as a reader,
// buffered reader, seekable stream and (for writable buffers) writer.
//
//     ::alloc::vec::Vec<core::u8> out;
//     zeph::io::Cursor<::alloc::vec::Vec<core::u8>&> c(out);
//     ZEPH_TRY(c.seek(zeph::io::SeekFrom::Start(10)));
//     ZEPH_TRY(c.write_all(bytes));    // out: 10 zero bytes, then the bytes
//
// T is a read-only view (Slice<const u8>), a writable view (Slice<u8>), a
// growable buffer (Vec<u8>), or a reference to one of these. The position
// is a u64 that starts at 0 whatever the buffer holds, and may lie beyond
// the end:
// - reads copy from the position (clamped to the length) and advance it;
//   read_exact of more than remains is UnexpectedEof and moves nothing;
// - seek(Start(n)) sets n; End(n) and Current(n) add n to the length or
//   the position, and a negative or overflowing result is InvalidInput
//   "invalid seek to a negative or overflowing position" (position kept);
// - writing into a view copies what fits at the position (clamped) and
//   advances; writing into a Vec first zero-fills any gap between its end
//   and the position, then overwrites and extends.
#pragma once

#include "alloc/string.hpp"
#include "alloc/vec/vec.hpp"
#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/num.hpp"
#include "core/meta.hpp"
#include "core/slice/slice.hpp"
#include "zeph/io/buf_read.hpp"
#include "zeph/io/impls.hpp"
#include "zeph/io/read.hpp"
#include "zeph/io/seek.hpp"
#include "zeph/io/write.hpp"

namespace zeph::io {

namespace internal {

inline constexpr SimpleMessage INVALID_SEEK =
    SimpleMessage::new_(ErrorKind::InvalidInput, "invalid seek to a negative or overflowing position");

// The new position of a seek, or the InvalidInput error.
ZEPH_EXPORT Result<core::u64> cursor_seek(core::u64 position, core::u64 len, SeekFrom style);
// Writes `data` at `*position` into a Vec, zero-filling a gap; advances.
ZEPH_EXPORT Result<core::usize> cursor_vec_write(::alloc::vec::Vec<core::u8>& vec, core::u64& position,
                                                 core::Slice<const core::u8> data);
// Writes what fits at `*position` (clamped) into a view; advances.
ZEPH_EXPORT core::usize cursor_slice_write(core::Slice<core::u8> bytes, core::u64& position,
                                           core::Slice<const core::u8> data);

template <class T> struct CursorBuffer;
template <> struct CursorBuffer<core::Slice<const core::u8>> {
    static core::Slice<const core::u8> view(const core::Slice<const core::u8>& b) { return b; }
};
template <> struct CursorBuffer<core::Slice<core::u8>> {
    static core::Slice<const core::u8> view(const core::Slice<core::u8>& b) { return b; }
    static constexpr bool growable = false;
    static core::Slice<core::u8> view_mut(core::Slice<core::u8>& b) { return b; }
};
template <> struct CursorBuffer<::alloc::vec::Vec<core::u8>> {
    static core::Slice<const core::u8> view(const ::alloc::vec::Vec<core::u8>& b) { return b.as_slice(); }
    static constexpr bool growable = true;
};
template <> struct CursorBuffer<const ::alloc::vec::Vec<core::u8>> {
    static core::Slice<const core::u8> view(const ::alloc::vec::Vec<core::u8>& b) { return b.as_slice(); }
};

template <class T>
concept WritableCursorBuffer = requires {
    CursorBuffer<T>::growable;
};

}  // namespace internal

template <class T> class Cursor : public ReadWrite<Cursor<T>>, public BufRead<Cursor<T>>, public Seek<Cursor<T>> {
    using Buffer = core::remove_reference_t<T>;
    using Traits = internal::CursorBuffer<Buffer>;

public:
    explicit Cursor(T&& inner) : inner_(core::forward<T>(inner)), pos_(0) {}
    explicit Cursor(const Buffer& inner) requires(__is_same(T, Buffer)) : inner_(inner), pos_(0) {}

    Buffer& get_mut() { return inner_; }
    const Buffer& get_ref() const { return inner_; }
    Buffer into_inner() && requires(__is_same(T, Buffer)) { return core::move(inner_); }
    core::u64 position() const { return pos_; }
    void set_position(core::u64 pos) { pos_ = pos; }

    // The bytes from the position on (empty when it lies beyond the end).
    core::Slice<const core::u8> remaining_slice() const {
        core::Slice<const core::u8> all = Traits::view(inner_);
        core::usize start = pos_ < all.len() ? static_cast<core::usize>(pos_) : all.len();
        return all.sub_unchecked(start, all.len());
    }
    bool is_empty() const { return pos_ >= Traits::view(inner_).len(); }

    Result<core::usize> read(core::Slice<core::u8> buf) {
        SliceReader rest(remaining_slice());
        core::usize n = rest.read(buf).unwrap_unchecked();
        pos_ += n;
        return core::Ok(n);
    }
    Result<core::usize> read_vectored(core::Slice<IoSliceMut> bufs) {
        SliceReader rest(remaining_slice());
        core::usize n = rest.read_vectored(bufs).unwrap_unchecked();
        pos_ += n;
        return core::Ok(n);
    }
    bool is_read_vectored() const { return true; }
    Result<void> read_exact(core::Slice<core::u8> buf) {
        SliceReader rest(remaining_slice());
        ZEPH_TRY(rest.read_exact(buf));
        pos_ += buf.len();
        return core::Ok();
    }
    Result<void> read_buf(BorrowedCursor cursor) {
        core::usize before = cursor.written();
        SliceReader rest(remaining_slice());
        ZEPH_TRY(rest.read_buf(cursor.reborrow()));
        pos_ += cursor.written() - before;
        return core::Ok();
    }
    Result<core::usize> read_to_end(::alloc::vec::Vec<core::u8>& buf) {
        core::Slice<const core::u8> rest = remaining_slice();
        buf.extend_from_slice(rest);
        pos_ += rest.len();
        return core::Ok(rest.len());
    }

    Result<core::Slice<const core::u8>> fill_buf() { return core::Ok(remaining_slice()); }
    void consume(core::usize n) { pos_ += n; }

    Result<core::u64> seek(SeekFrom style) {
        core::u64 pos = ZEPH_TRY(internal::cursor_seek(pos_, Traits::view(inner_).len(), style));
        pos_ = pos;
        return core::Ok(pos);
    }
    Result<core::u64> stream_len() { return core::Ok(static_cast<core::u64>(Traits::view(inner_).len())); }
    Result<core::u64> stream_position() { return core::Ok(pos_); }

    Result<core::usize> write(core::Slice<const core::u8> data) requires internal::WritableCursorBuffer<Buffer> {
        if constexpr (Traits::growable)
            return internal::cursor_vec_write(inner_, pos_, data);
        else
            return core::Ok(internal::cursor_slice_write(Traits::view_mut(inner_), pos_, data));
    }
    Result<core::usize> write_vectored(
        core::Slice<const IoSlice> bufs) requires internal::WritableCursorBuffer<Buffer> {
        core::usize total = 0;
        for (const IoSlice& buf : bufs) {
            core::usize n = ZEPH_TRY(write(buf.as_slice()));
            total += n;
            if (n < buf.len()) break;
        }
        return core::Ok(total);
    }
    bool is_write_vectored() const requires internal::WritableCursorBuffer<Buffer> { return true; }
    Result<void> flush() requires internal::WritableCursorBuffer<Buffer> { return core::Ok(); }

private:
    T inner_;
    core::u64 pos_;
};

}  // namespace zeph::io

template <class T>
requires core::fmt::implements<core::fmt::Debug, core::remove_reference_t<T>>
struct core::fmt::Debug<zeph::io::Cursor<T>> {
    static Result fmt(const zeph::io::Cursor<T>& c, Formatter& f) {
        return f.debug_struct_field2_finish("Cursor", "inner", c.get_ref(), "pos", c.position());
    }
};
