// zeph::io::LineWriter<W>: a BufWriter that also hands every completed line
// to the inner writer at once (the rules are LineWriterShim's).
//
//     zeph::io::LineWriter<StdoutRaw> out(StdoutRaw());    // 1 KiB buffer
//     ZEPH_TRY(out.write_all(core::Str("partial ").as_bytes()));   // buffered
//     ZEPH_TRY(out.write_all(core::Str("line\nnext").as_bytes())); // "partial line\n" written
//
// It is exactly a BufWriter (capacity 1,024 bytes by default); every write
// goes through a LineWriterShim over it; flush and the destructor behave as
// the BufWriter's. Debug: LineWriter { writer, buffer: "held/capacity" }.
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/meta.hpp"
#include "zeph/io/buffered/buf_writer.hpp"
#include "zeph/io/buffered/line_writer_shim.hpp"
#include "zeph/io/write.hpp"

namespace zeph::io::buffered {

inline constexpr core::usize LINE_WRITER_BUF_SIZE = 1024;

template <class W> class LineWriter : public Write<LineWriter<W>> {
    using Inner = core::remove_reference_t<W>;

public:
    explicit LineWriter(W&& inner) : inner_(LINE_WRITER_BUF_SIZE, core::forward<W>(inner)) {}
    LineWriter(core::usize capacity, W&& inner) : inner_(capacity, core::forward<W>(inner)) {}
    static LineWriter new_(W&& inner) { return LineWriter(core::forward<W>(inner)); }
    static LineWriter with_capacity(core::usize capacity, W&& inner) {
        return LineWriter(capacity, core::forward<W>(inner));
    }

    LineWriter(LineWriter&&) = default;
    LineWriter& operator=(LineWriter&&) = default;

    Inner& get_mut() { return inner_.get_mut(); }
    const Inner& get_ref() const { return inner_.get_ref(); }
    core::Slice<const core::u8> buffer() const { return inner_.buffer(); }
    core::usize capacity() const { return inner_.capacity(); }
    BufWriter<W>& buf_writer() { return inner_; }

    // Flushes and returns the inner writer, or an IntoInnerError holding
    // this LineWriter.
    core::Result<Inner, IntoInnerError<LineWriter>> into_inner() && requires(!__is_same(W, Inner&)) {
        Result<void> flushed = inner_.flush_buf();
        if (flushed.is_err())
            return core::Err(IntoInnerError<LineWriter>(core::move(*this), core::move(flushed).unwrap_err_unchecked()));
        return core::Ok(core::move(inner_.get_mut()));
    }

    Result<core::usize> write(core::Slice<const core::u8> data) { return LineWriterShim<W>(inner_).write(data); }
    Result<core::usize> write_vectored(core::Slice<const IoSlice> bufs) {
        return LineWriterShim<W>(inner_).write_vectored(bufs);
    }
    bool is_write_vectored() const { return inner_.is_write_vectored(); }
    Result<void> write_all(core::Slice<const core::u8> data) { return LineWriterShim<W>(inner_).write_all(data); }
    Result<void> flush() { return inner_.flush(); }

private:
    BufWriter<W> inner_;
};

}  // namespace zeph::io::buffered

namespace zeph::io {
using buffered::LineWriter;
}  // namespace zeph::io

template <class W>
requires core::fmt::implements<core::fmt::Debug, core::remove_reference_t<W>>
struct core::fmt::Debug<zeph::io::LineWriter<W>> {
    static Result fmt(const zeph::io::LineWriter<W>& w, Formatter& f) {
        zeph::io::buffered::internal::BufferFill fill{w.buffer().len(), w.capacity()};
        return f.debug_struct_field2_finish("LineWriter", "writer", w.get_ref(), "buffer", fill);
    }
};
