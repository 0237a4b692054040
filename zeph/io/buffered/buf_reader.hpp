// zeph::io::BufReader<R>: reads a stream in large blocks and serves small
// reads from memory.
//
//     zeph::io::BufReader<File> in(core::move(file));      // 8 KiB block
//     for (auto& line : in.lines()) ...
//     zeph::io::BufReader<Pipe&> peek = zeph::io::BufReader<Pipe&>::with_capacity(64, pipe);
//
// A BufReader implements Read, BufRead and (when the inner stream does)
// Seek. Rules that callers can observe:
// - fill_buf reads only when the buffer is empty: one read_buf of the whole
//   block (zero-filled once at most, and never for readers that can read
//   into uninitialised memory); an error leaves the buffer empty.
// - read, read_vectored and read_buf bypass the buffer when it is empty and
//   the request is at least its capacity; otherwise they copy from it.
// - read_exact is served from the buffer when it holds enough, else it
//   loops through read. read_to_end appends the buffered bytes and then the
//   inner stream's read_to_end; read_to_string validates only what it adds
//   (an empty string takes the bytes directly under the UTF-8 guard).
// - seek discards the buffer after every seek, even one that lands inside
//   it; Current(n) is corrected for the unread bytes. seek_relative moves
//   within the buffer without a seek when it can (backwards too).
// - stream_position is the inner position minus the unread bytes; an inner
//   position below that count panics with "overflow when subtracting
//   remaining buffer size from inner stream position".
// into_inner drops the buffered bytes. Debug: BufReader { reader, buffer:
// "unread/capacity" }.
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/meta.hpp"
#include "core/slice/slice.hpp"
#include "core/try.hpp"
#include "zeph/io/buf_read.hpp"
#include "zeph/io/buffered/buffer.hpp"
#include "zeph/io/read.hpp"
#include "zeph/io/seek.hpp"

namespace zeph::io::buffered {

namespace internal {
// Panics with the stream_position overflow message.
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void position_underflow();
}  // namespace internal

template <class R>
class BufReader : public Read<BufReader<R>>, public BufRead<BufReader<R>>, public Seek<BufReader<R>> {
    using Inner = core::remove_reference_t<R>;
    static_assert(Reader<Inner>, "BufReader needs a reader");

public:
    explicit BufReader(R&& inner) : buf_(DEFAULT_BUF_SIZE), inner_(core::forward<R>(inner)) {}
    BufReader(core::usize capacity, R&& inner) : buf_(capacity), inner_(core::forward<R>(inner)) {}
    static BufReader new_(R&& inner) { return BufReader(core::forward<R>(inner)); }
    static BufReader with_capacity(core::usize capacity, R&& inner) {
        return BufReader(capacity, core::forward<R>(inner));
    }

    BufReader(BufReader&&) = default;
    BufReader& operator=(BufReader&&) = default;

    Inner& get_mut() { return inner_; }
    const Inner& get_ref() const { return inner_; }
    // The inner stream; the buffered bytes are dropped.
    Inner into_inner() && requires(!__is_same(R, Inner&)) { return core::move(inner_); }

    core::Slice<const core::u8> buffer() const { return buf_.buffer(); }
    core::usize capacity() const { return buf_.capacity(); }
    void discard_buffer() { buf_.discard_buffer(); }
    // The block's bookkeeping, for code that hands buffered data on.
    const internal::Buffer& raw_buffer() const { return buf_; }

    Result<core::usize> read(core::Slice<core::u8> out) {
        if (ZEPH_LIKELY(buf_.try_read_exact(out) && !out.is_empty())) return core::Ok(out.len());
        return buf_.read(&inner_, read_fns<Inner>, out);
    }
    Result<core::usize> read_vectored(core::Slice<IoSliceMut> bufs) {
        return buf_.read_vectored(&inner_, read_fns<Inner>, bufs);
    }
    bool is_read_vectored() const { return inner_.is_read_vectored(); }
    Result<void> read_buf(BorrowedCursor cursor) { return buf_.read_buf(&inner_, read_fns<Inner>, cursor); }
    Result<void> read_exact(core::Slice<core::u8> out) {
        if (ZEPH_LIKELY(buf_.try_read_exact(out))) return core::Ok();
        return ::zeph::io::internal::default_read_exact(this, read_fns<BufReader>, out);
    }
    Result<core::usize> read_to_end(::alloc::vec::Vec<core::u8>& out) {
        return buf_.read_to_end(&inner_, read_fns<Inner>, out);
    }
    Result<core::usize> read_to_string(::alloc::string::String& out) {
        return buf_.read_to_string(&inner_, read_fns<Inner>, out);
    }

    Result<core::Slice<const core::u8>> fill_buf() { return buf_.fill_buf(&inner_, read_fns<Inner>); }
    void consume(core::usize n) { buf_.consume(n); }
    Result<core::usize> read_until(core::u8 delimiter, ::alloc::vec::Vec<core::u8>& out) {
        return buf_.read_until(&inner_, read_fns<Inner>, delimiter, out);
    }

    Result<core::u64> seek(SeekFrom pos) requires Seeker<Inner> {
        core::u64 result;
        if (pos.tag() == SeekFrom::Tag::Current) {
            core::i64 remainder = static_cast<core::i64>(buf_.available());
            core::i64 n = pos.relative_offset();
            core::i64 offset;
            if (!__builtin_sub_overflow(n, remainder, &offset)) {
                result = ZEPH_TRY(inner_.seek(SeekFrom::Current(offset)));
            } else {
                ZEPH_TRY(inner_.seek(SeekFrom::Current(-remainder)));
                buf_.discard_buffer();
                result = ZEPH_TRY(inner_.seek(SeekFrom::Current(n)));
            }
        } else {
            result = ZEPH_TRY(inner_.seek(pos));
        }
        buf_.discard_buffer();
        return core::Ok(result);
    }
    Result<core::u64> stream_position() requires Seeker<Inner> {
        core::u64 remainder = buf_.available();
        core::u64 inner = ZEPH_TRY(inner_.stream_position());
        if (ZEPH_UNLIKELY(inner < remainder)) internal::position_underflow();
        return core::Ok(inner - remainder);
    }
    // Moves by `offset` within the buffer when the target stays inside it,
    // otherwise seeks.
    Result<void> seek_relative(core::i64 offset) requires Seeker<Inner> {
        core::u64 pos = buf_.pos();
        if (offset < 0) {
            core::u64 back = ~static_cast<core::u64>(offset) + 1;
            if (back <= pos) {
                buf_.unconsume(static_cast<core::usize>(back));
                return core::Ok();
            }
        } else if (static_cast<core::u64>(offset) <= buf_.filled() - pos) {
            buf_.consume(static_cast<core::usize>(offset));
            return core::Ok();
        }
        ZEPH_TRY(seek(SeekFrom::Current(offset)));
        return core::Ok();
    }

private:
    internal::Buffer buf_;
    R inner_;
};

}  // namespace zeph::io::buffered

namespace zeph::io {
using buffered::BufReader;
using buffered::DEFAULT_BUF_SIZE;
}  // namespace zeph::io

template <class R>
requires core::fmt::implements<core::fmt::Debug, core::remove_reference_t<R>>
struct core::fmt::Debug<zeph::io::BufReader<R>> {
    static Result fmt(const zeph::io::BufReader<R>& b, Formatter& f) {
        zeph::io::buffered::internal::BufferFill fill{b.buffer().len(), b.capacity()};
        return f.debug_struct_field2_finish("BufReader", "reader", b.get_ref(), "buffer", fill);
    }
};
