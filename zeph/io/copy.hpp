// zeph::io::copy: every byte of a reader into a writer; the count.
//
//     core::u64 n = ZEPH_TRY(zeph::io::copy(in_file, out_file));   // copy_file_range
//     ZEPH_TRY(zeph::io::copy(child_stdout, log_file));            // splice
//     ZEPH_TRY(zeph::io::copy(bytes_reader, string_writer));       // 8 KiB stack buffer
//
// When both ends are, or wrap, descriptors the kernel moves the data
// (zeph/sys/unix/kernel_copy.hpp): copy_file_range between regular files,
// then sendfile from files and block devices, then splice when either end
// may be a pipe, and finally the buffered loop for what is left. Before any
// of that, a BufReader's buffered bytes are written out and a BufWriter's
// (LineWriter's, standard output's) buffer is flushed; Take limits are
// respected and lowered after every stage. The buffered loop allocates
// nothing: it reads into an 8 KiB stack buffer, or straight into the spare
// capacity of a BufWriter of at least 8 KiB.
//
// Which types take part is a compile-time mapping: CopyRead<T> and
// CopyWrite<T>, specialized for files, the standard streams, child-process
// pipes, Take, BufReader, BufWriter and LineWriter here, and by their own
// headers for sockets. A specialization provides
//   CopyRead:  static CopyParams properties(const T&);
//              static u64 min_limit(const T&);
//              template <class W> static Result<u64> drain_to(T&, W&, u64 limit);
//              static void taken(T&, u64 n);      // n bytes moved by the kernel
//   CopyWrite: static CopyParams properties(const T&);
//              static Result<void> flush_buf(T&);
// Any other type goes through the buffered loop.
#pragma once

#include "core/base.hpp"
#include "core/meta.hpp"
#include "core/try.hpp"
#include "zeph/fs.hpp"
#include "zeph/io/buffered/buf_reader.hpp"
#include "zeph/io/buffered/buf_writer.hpp"
#include "zeph/io/buffered/line_writer.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/io/read.hpp"
#include "zeph/io/stdio.hpp"
#include "zeph/io/write.hpp"
#include "zeph/process.hpp"
#include "zeph/sys/unix/kernel_copy.hpp"

namespace zeph::io {

using sys::unix_::kernel_copy::CopyParams;
using sys::unix_::kernel_copy::FdMeta;

template <class T> struct CopyRead { static constexpr bool eligible = false; };
template <class T> struct CopyWrite { static constexpr bool eligible = false; };

namespace copy_internal {

// The rest of a reader through an uninitialised 8 KiB stack buffer:
// read_buf (Interrupted retried), write_all, until a read of 0.
ZEPH_EXPORT Result<core::u64> stack_buffer_copy(void* reader, const ReadFns& r, void* writer, const WriteFns& w);

// The rest of a reader straight into a BufWriter's spare capacity (at
// least 8 KiB of it at a time, flushing when less is free): the bytes stay
// in the writer for its usual flushing.
ZEPH_EXPORT Result<core::u64> buf_writer_copy(void* reader, const ReadFns& r, buffered::internal::BufWriterRef w);

template <class W> inline constexpr bool is_buf_writer = false;
template <class W> inline constexpr bool is_buf_writer<BufWriter<W>> = true;

// A reader with no buffer to hand over.
struct Unbuffered {
    template <class T> static core::u64 min_limit(const T&) { return ~core::u64{0}; }
    template <class T, class W> static Result<core::u64> drain_to(T&, W&, core::u64) { return core::Ok(core::u64{0}); }
    template <class T> static void taken(T&, core::u64) {}
};

// A writer with no buffer to flush.
struct NoWriteBuffer {
    template <class T> static Result<void> flush_buf(T&) { return core::Ok(); }
};

// Writes what `reader` holds buffered, at most `limit` bytes, and consumes it.
template <class B, class W> Result<core::u64> drain_buffer(B& reader, W& writer, core::u64 limit) {
    core::Slice<const core::u8> held = reader.buffer();
    const core::usize n = limit < held.len() ? static_cast<core::usize>(limit) : held.len();
    if (n == 0) return core::Ok(core::u64{0});
    ZEPH_TRY(writer.write_all(held.sub_unchecked(0, n)));
    reader.consume(n);
    return core::Ok(core::u64{n});
}

}  // namespace copy_internal

// ------------------------------------------------------------ the mapping

template <> struct CopyRead<fs::File> : copy_internal::Unbuffered {
    static constexpr bool eligible = true;
    static CopyParams properties(const fs::File& f) { return CopyParams{FdMeta::of_fd(f.as_raw_fd()), f.as_raw_fd()}; }
};
template <> struct CopyWrite<fs::File> : copy_internal::NoWriteBuffer {
    static constexpr bool eligible = true;
    static CopyParams properties(const fs::File& f) { return CopyParams{FdMeta::NoneObtained(), f.as_raw_fd()}; }
};

template <> struct CopyRead<StdinLock> {
    static constexpr bool eligible = true;
    static CopyParams properties(const StdinLock&) { return CopyParams{FdMeta::of_fd(0), 0}; }
    static core::u64 min_limit(const StdinLock&) { return ~core::u64{0}; }
    template <class W> static Result<core::u64> drain_to(StdinLock& s, W& w, core::u64 limit) {
        return copy_internal::drain_buffer(s.get_mut(), w, limit);
    }
    static void taken(StdinLock&, core::u64) {}
};
template <> struct CopyWrite<StdoutLock> {
    static constexpr bool eligible = true;
    static CopyParams properties(const StdoutLock&) { return CopyParams{FdMeta::NoneObtained(), 1}; }
    static Result<void> flush_buf(StdoutLock& s) { return s.flush(); }
};
template <> struct CopyWrite<StderrLock> : copy_internal::NoWriteBuffer {
    static constexpr bool eligible = true;
    static CopyParams properties(const StderrLock&) { return CopyParams{FdMeta::NoneObtained(), 2}; }
};

// The child-process pipes on their sides: their kind is known without
// asking the kernel. (Sockets map themselves in zeph/net/tcp.hpp and
// zeph/os/unix/net/stream.hpp.)
template <class T> struct PipeCopy : copy_internal::Unbuffered, copy_internal::NoWriteBuffer {
    static constexpr bool eligible = true;
    static CopyParams properties(const T& p) { return CopyParams{FdMeta::Pipe(), p.as_raw_fd()}; }
};
template <> struct CopyRead<process::ChildStdout> : PipeCopy<process::ChildStdout> {};
template <> struct CopyRead<process::ChildStderr> : PipeCopy<process::ChildStderr> {};
template <> struct CopyWrite<process::ChildStdin> : PipeCopy<process::ChildStdin> {};

template <class R> struct CopyRead<Take<R>> {
    using Inner = CopyRead<core::remove_cvref_t<R>>;
    static constexpr bool eligible = Inner::eligible;
    static CopyParams properties(const Take<R>& t) { return Inner::properties(t.get_ref()); }
    static core::u64 min_limit(const Take<R>& t) {
        const core::u64 inner = Inner::min_limit(t.get_ref());
        return t.limit() < inner ? t.limit() : inner;
    }
    template <class W> static Result<core::u64> drain_to(Take<R>& t, W& w, core::u64 limit) {
        const core::u64 n = ZEPH_TRY(Inner::drain_to(t.get_mut(), w, limit < t.limit() ? limit : t.limit()));
        t.set_limit(t.limit() - n);
        return core::Ok(n);
    }
    static void taken(Take<R>& t, core::u64 n) {
        t.set_limit(t.limit() - n);
        Inner::taken(t.get_mut(), n);
    }
};

template <class R> struct CopyRead<BufReader<R>> {
    using Inner = CopyRead<core::remove_cvref_t<R>>;
    static constexpr bool eligible = Inner::eligible;
    static CopyParams properties(const BufReader<R>& b) { return Inner::properties(b.get_ref()); }
    static core::u64 min_limit(const BufReader<R>& b) { return Inner::min_limit(b.get_ref()); }
    template <class W> static Result<core::u64> drain_to(BufReader<R>& b, W& w, core::u64 limit) {
        const core::u64 mine = ZEPH_TRY(copy_internal::drain_buffer(b, w, limit));
        const core::u64 inner = ZEPH_TRY(Inner::drain_to(b.get_mut(), w, limit - mine));
        return core::Ok(mine + inner);
    }
    static void taken(BufReader<R>& b, core::u64 n) { Inner::taken(b.get_mut(), n); }
};

template <class W> struct CopyWrite<BufWriter<W>> {
    using Inner = CopyWrite<core::remove_cvref_t<W>>;
    static constexpr bool eligible = Inner::eligible;
    static CopyParams properties(const BufWriter<W>& b) { return Inner::properties(b.get_ref()); }
    static Result<void> flush_buf(BufWriter<W>& b) {
        ZEPH_TRY(b.flush_buf());
        return Inner::flush_buf(b.get_mut());
    }
};

template <class W> struct CopyWrite<LineWriter<W>> {
    using Inner = CopyWrite<core::remove_cvref_t<W>>;
    static constexpr bool eligible = Inner::eligible;
    static CopyParams properties(const LineWriter<W>& l) { return Inner::properties(l.get_ref()); }
    static Result<void> flush_buf(LineWriter<W>& l) {
        ZEPH_TRY(l.buf_writer().flush_buf());
        return Inner::flush_buf(l.get_mut());
    }
};

// ------------------------------------------------------------ copying

// The buffered loop, for ends the kernel cannot serve.
template <class R, class W> Result<core::u64> generic_copy(R& reader, W& writer) {
    if constexpr (copy_internal::is_buf_writer<W>) {
        if (writer.capacity() >= DEFAULT_BUF_SIZE)
            return copy_internal::buf_writer_copy(&reader, read_fns<R>, writer.erased());
    }
    return copy_internal::stack_buffer_copy(&reader, read_fns<R>, &writer, write_fns<W>);
}

namespace copy_internal {

using sys::unix_::kernel_copy::CopyResult;

template <class R, class W> Result<core::u64> kernel_copy(R& reader, W& writer) {
    using CR = CopyRead<R>;
    using CW = CopyWrite<W>;
    const CopyParams rp = CR::properties(reader);
    const CopyParams wp = CW::properties(writer);
    core::u64 written = 0;
    if (rp.fd.is_some() && wp.fd.is_some()) {
        // Buffered input goes out first, and buffered output before the
        // kernel writes behind it.
        written += ZEPH_TRY(CR::drain_to(reader, writer, ~core::u64{0}));
        ZEPH_TRY(CW::flush_buf(writer));
        const core::i32 in = rp.fd.unwrap_unchecked();
        const core::i32 out = wp.fd.unwrap_unchecked();
        // Each stage reads the limit anew: the one before may have moved
        // bytes and lowered a Take.
        if (rp.meta.copy_file_range_candidate() && wp.meta.copy_file_range_candidate()) {
            CopyResult r = sys::unix_::kernel_copy::copy_regular_files(in, out, CR::min_limit(reader));
            CR::taken(reader, r.count());
            if (r.tag() == CopyResult::Tag::Ended) return core::Ok(written + r.count());
            if (r.tag() == CopyResult::Tag::Error) return core::Err(core::move(r).into_error());
            written += r.count();
        }
        if (rp.meta.potential_sendfile_source()) {
            CopyResult r = sys::unix_::kernel_copy::sendfile_splice(sys::unix_::kernel_copy::SpliceMode::Sendfile, in,
                                                                    out, CR::min_limit(reader));
            CR::taken(reader, r.count());
            if (r.tag() == CopyResult::Tag::Ended) return core::Ok(written + r.count());
            if (r.tag() == CopyResult::Tag::Error) return core::Err(core::move(r).into_error());
            written += r.count();
        }
        if (rp.meta.maybe_fifo() || wp.meta.maybe_fifo()) {
            CopyResult r = sys::unix_::kernel_copy::sendfile_splice(sys::unix_::kernel_copy::SpliceMode::Splice, in,
                                                                    out, CR::min_limit(reader));
            CR::taken(reader, r.count());
            if (r.tag() == CopyResult::Tag::Ended) return core::Ok(written + r.count());
            if (r.tag() == CopyResult::Tag::Error) return core::Err(core::move(r).into_error());
            // splice reports Fallback only before moving anything.
            if (ZEPH_UNLIKELY(r.count() != 0))
                core::panicking::panic(
                    "internal error: entered unreachable code: splice should not return > 0 bytes "
                    "on the fallback path");
        }
    }
    const core::u64 rest = ZEPH_TRY(generic_copy(reader, writer));
    return core::Ok(written + rest);
}

}  // namespace copy_internal

template <class R, class W> Result<core::u64> copy(R& reader, W& writer) {
    static_assert(Reader<R>, "io::copy reads from a reader");
    static_assert(Writer<W>, "io::copy writes to a writer");
    if constexpr (CopyRead<R>::eligible && CopyWrite<W>::eligible)
        return copy_internal::kernel_copy(reader, writer);
    else
        return generic_copy(reader, writer);
}

}  // namespace zeph::io
