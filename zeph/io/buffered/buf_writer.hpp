// zeph::io::BufWriter<W>: collects small writes into one large write;
// IntoInnerError and WriterPanicked, what unwrapping one can fail with.
//
//     zeph::io::BufWriter<File> out(core::move(file));        // 8 KiB
//     ZEPH_TRY(out.write_fmt(core::fmt::format_args<"{} {}\n">(id, name)));
//     auto r = core::move(out).into_inner();  // flushes; an IntoInnerError keeps the writer
//
// The buffer's capacity is fixed at construction; it never grows.
// - write/write_all of fewer bytes than the spare room copy them (an
//   inline fast path: one copy, no call). Otherwise the buffer is flushed
//   first if the data does not fit, data smaller than the capacity is then
//   buffered, and anything larger goes straight to the inner writer with one
//   write (write_all: one write_all).
// - write_vectored buffers all slices when their total is below the
//   capacity, else passes them to the inner writer in one call; over a
//   writer that is not vectored it takes the first slice like write and then
//   buffers whole following slices while they fit.
// - flush_buf writes the buffered bytes with as many inner writes as it
//   takes, retrying Interrupted; a write of 0 bytes is WriteZero "failed to
//   write the buffered data". Whatever happens (success, error, unwinding)
//   the bytes already written are removed from the front of the buffer, so
//   no byte is ever written twice and none is lost.
// - flush is flush_buf then the inner flush; seek is flush_buf then the
//   inner seek.
// - The destructor flushes (errors ignored) unless an inner write unwound
//   (`panicked`), in which case it writes nothing. An inner write that
//   reports more bytes than it was given counts as one that unwound: the
//   flush panics with the slice-range message and the flag stays set.
// - into_inner flushes and returns the inner writer, or an IntoInnerError
//   holding this writer (with the bytes it could not write) and the error;
//   into_parts writes nothing and returns the inner writer with the
//   buffered bytes, or WriterPanicked holding them if an inner write unwound.
//
// The logic lives once in buf_writer.cpp (internal::WriteBuffer), reaching
// the inner writer through its WriteFns table; only the fast paths are
// instantiated per writer type.
#pragma once

#include "alloc/vec/vec.hpp"
#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/meta.hpp"
#include "core/slice/slice.hpp"
#include "core/try.hpp"
#include "zeph/io/buffered/buffer.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/io/internal/copy.hpp"
#include "zeph/io/seek.hpp"
#include "zeph/io/write.hpp"

namespace zeph::io::buffered {

namespace internal {

// The buffer of a BufWriter and the flag that is set while a call into the
// inner writer is in progress (and stays set if that call unwinds).
class WriteBuffer {
public:
    explicit WriteBuffer(core::usize capacity)
        : buf_(::alloc::vec::Vec<core::u8>::with_capacity(capacity)), panicked_(false) {}
    WriteBuffer(WriteBuffer&&) = default;
    WriteBuffer& operator=(WriteBuffer&&) = default;

    core::Slice<const core::u8> buffer() const { return buf_.as_slice(); }
    core::usize capacity() const { return buf_.capacity(); }
    core::usize spare() const { return buf_.capacity() - buf_.len(); }
    bool panicked() const { return panicked_; }
    ::alloc::vec::Vec<core::u8> take_buffer() { return core::move(buf_); }

    // Copies data that the caller checked to fit.
    ZEPH_ALWAYS_INLINE void push_unchecked(core::Slice<const core::u8> data) {
        ::zeph::io::internal::copy_bytes(buf_.as_mut_ptr() + buf_.len(), data.data(), data.len());
        buf_.set_len(buf_.len() + data.len());
    }
    // The unfilled capacity, for a reader to fill in place (io::copy), and
    // the count it filled.
    core::u8* spare_ptr() { return buf_.as_mut_ptr() + buf_.len(); }
    void commit(core::usize filled) { buf_.set_len(buf_.len() + filled); }
    // Copies as much of `data` as fits; returns the count.
    core::usize write_to_buf(core::Slice<const core::u8> data) {
        core::usize n = data.len() < spare() ? data.len() : spare();
        push_unchecked(data.sub_unchecked(0, n));
        return n;
    }

    ZEPH_EXPORT Result<void> flush_buf(void* inner, const WriteFns& fns);
    // The write operations past their fast paths.
    ZEPH_EXPORT Result<core::usize> write_cold(void* inner, const WriteFns& fns, core::Slice<const core::u8> data);
    ZEPH_EXPORT Result<void> write_all_cold(void* inner, const WriteFns& fns, core::Slice<const core::u8> data);
    ZEPH_EXPORT Result<core::usize> write_vectored(void* inner, const WriteFns& fns, core::Slice<const IoSlice> bufs);

    Result<core::usize> write(void* inner, const WriteFns& fns, core::Slice<const core::u8> data) {
        if (ZEPH_LIKELY(data.len() < spare())) {
            push_unchecked(data);
            return core::Ok(data.len());
        }
        return write_cold(inner, fns, data);
    }
    Result<void> write_all(void* inner, const WriteFns& fns, core::Slice<const core::u8> data) {
        if (ZEPH_LIKELY(data.len() < spare())) {
            push_unchecked(data);
            return core::Ok();
        }
        return write_all_cold(inner, fns, data);
    }

    // The destructor's flush: nothing after an unwinding inner write.
    void flush_on_drop(void* inner, const WriteFns& fns) {
        if (!panicked_ && !buf_.is_empty()) (void)flush_buf(inner, fns);
    }

private:
    ::alloc::vec::Vec<core::u8> buf_;
    bool panicked_;
};

// A BufWriter seen without its writer type: what the line-writing logic
// works on.
struct BufWriterRef {
    WriteBuffer* buf;
    void* inner;
    const WriteFns* fns;
};

}  // namespace internal

// The bytes of a writer whose inner writer unwound during a write.
class WriterPanicked {
public:
    explicit WriterPanicked(::alloc::vec::Vec<core::u8>&& buffer) : buffer_(core::move(buffer)) {}
    ::alloc::vec::Vec<core::u8> into_inner() && { return core::move(buffer_); }
    const ::alloc::vec::Vec<core::u8>& buffer() const { return buffer_; }
    static constexpr core::Str description() {
        return "BufWriter inner writer panicked, what data remains unwritten is not known";
    }

private:
    ::alloc::vec::Vec<core::u8> buffer_;
};

// A writer that could not be unwrapped, and the error that prevented it.
template <class W> class IntoInnerError {
public:
    IntoInnerError(W&& writer, Error&& error) : writer_(core::move(writer)), error_(core::move(error)) {}

    const Error& error() const { return error_; }
    W& writer() { return writer_; }
    const W& writer() const { return writer_; }
    W into_inner() && { return core::move(writer_); }
    Error into_error() && { return core::move(error_); }
    struct Parts {
        Error error;
        W writer;
    };
    Parts into_parts() && { return Parts{core::move(error_), core::move(writer_)}; }
    operator Error() && { return core::move(error_); }

private:
    W writer_;
    Error error_;
};

template <class W> class BufWriter : public Write<BufWriter<W>>, public Seek<BufWriter<W>> {
    using Inner = core::remove_reference_t<W>;
    static_assert(Writer<Inner>, "BufWriter needs a writer");

public:
    explicit BufWriter(W&& inner) : buf_(DEFAULT_BUF_SIZE), inner_(core::forward<W>(inner)) {}
    BufWriter(core::usize capacity, W&& inner) : buf_(capacity), inner_(core::forward<W>(inner)) {}
    static BufWriter new_(W&& inner) { return BufWriter(core::forward<W>(inner)); }
    static BufWriter with_capacity(core::usize capacity, W&& inner) {
        return BufWriter(capacity, core::forward<W>(inner));
    }

    BufWriter(BufWriter&&) = default;
    // The writer being replaced flushes first, as its destructor would.
    BufWriter& operator=(BufWriter&& other) requires(!__is_same(W, Inner&)) {
        if (this != &other) {
            buf_.flush_on_drop(&inner_, write_fns<Inner>);
            buf_ = core::move(other.buf_);
            inner_ = core::move(other.inner_);
        }
        return *this;
    }
    ~BufWriter() { buf_.flush_on_drop(&inner_, write_fns<Inner>); }

    Inner& get_mut() { return inner_; }
    const Inner& get_ref() const { return inner_; }
    core::Slice<const core::u8> buffer() const { return buf_.buffer(); }
    core::usize capacity() const { return buf_.capacity(); }

    // Flushes and returns the inner writer, without flushing again.
    core::Result<Inner, IntoInnerError<BufWriter>> into_inner() && requires(!__is_same(W, Inner&)) {
        Result<void> flushed = flush_buf();
        if (flushed.is_err())
            return core::Err(IntoInnerError<BufWriter>(core::move(*this), core::move(flushed).unwrap_err_unchecked()));
        return core::Ok(core::move(inner_));
    }
    struct Parts {
        Inner inner;
        core::Result<::alloc::vec::Vec<core::u8>, WriterPanicked> buffer;
    };
    // Writes nothing: the inner writer and the buffered bytes.
    Parts into_parts() && requires(!__is_same(W, Inner&)) {
        bool panicked = buf_.panicked();
        ::alloc::vec::Vec<core::u8> bytes = buf_.take_buffer();
        if (panicked) return Parts{core::move(inner_), core::Err(WriterPanicked(core::move(bytes)))};
        return Parts{core::move(inner_), core::Ok(core::move(bytes))};
    }

    Result<void> flush_buf() { return buf_.flush_buf(&inner_, write_fns<Inner>); }

    Result<core::usize> write(core::Slice<const core::u8> data) { return buf_.write(&inner_, write_fns<Inner>, data); }
    Result<void> write_all(core::Slice<const core::u8> data) { return buf_.write_all(&inner_, write_fns<Inner>, data); }
    Result<core::usize> write_vectored(core::Slice<const IoSlice> bufs) {
        return buf_.write_vectored(&inner_, write_fns<Inner>, bufs);
    }
    bool is_write_vectored() const { return inner_.is_write_vectored(); }
    Result<void> flush() {
        ZEPH_TRY(flush_buf());
        return inner_.flush();
    }

    Result<core::u64> seek(SeekFrom pos) requires Seeker<Inner> {
        ZEPH_TRY(flush_buf());
        return inner_.seek(pos);
    }

    // This writer without its type, for the line-writing logic.
    internal::BufWriterRef erased() { return internal::BufWriterRef{&buf_, &inner_, &write_fns<Inner>}; }

private:
    internal::WriteBuffer buf_;
    W inner_;
};

}  // namespace zeph::io::buffered

namespace zeph::io {
using buffered::BufWriter;
using buffered::IntoInnerError;
using buffered::WriterPanicked;
}  // namespace zeph::io

template <class W>
requires core::fmt::implements<core::fmt::Debug, core::remove_reference_t<W>>
struct core::fmt::Debug<zeph::io::BufWriter<W>> {
    static Result fmt(const zeph::io::BufWriter<W>& b, Formatter& f) {
        zeph::io::buffered::internal::BufferFill fill{b.buffer().len(), b.capacity()};
        return f.debug_struct_field2_finish("BufWriter", "writer", b.get_ref(), "buffer", fill);
    }
};

template <> struct core::fmt::Display<zeph::io::WriterPanicked> {
    static Result fmt(const zeph::io::WriterPanicked&, Formatter& f) {
        return f.pad(zeph::io::WriterPanicked::description());
    }
};
template <> struct core::fmt::Debug<zeph::io::WriterPanicked> {
    static Result fmt(const zeph::io::WriterPanicked& p, Formatter& f) {
        zeph::io::buffered::internal::BufferFill fill{p.buffer().len(), p.buffer().capacity()};
        return f.debug_struct_field1_finish("WriterPanicked", "buffer", fill);
    }
};

template <class W> struct core::fmt::Display<zeph::io::IntoInnerError<W>> {
    static Result fmt(const zeph::io::IntoInnerError<W>& e, Formatter& f) {
        return Display<zeph::io::Error>::fmt(e.error(), f);
    }
};
template <class W>
requires core::fmt::implements<core::fmt::Debug, W>
struct core::fmt::Debug<zeph::io::IntoInnerError<W>> {
    static Result fmt(const zeph::io::IntoInnerError<W>& e, Formatter& f) {
        return f.debug_tuple_field2_finish("IntoInnerError", e.writer(), e.error());
    }
};
