// The standard streams and printing.
//
//     zeph::io::println<"x = {}">(42);                 // one write(2) per line
//     zeph::io::eprint<"warning: {}\n">(what);         // unbuffered
//     {
//         auto out = zeph::io::stdout_().lock();       // excludes other threads
//         ZEPH_TRY(out.write_all(core::Str("a").as_bytes()));
//         zeph::io::println<"b">();                    // same thread: nested lock
//     }
//     alloc::string::String line;
//     core::usize n = ZEPH_TRY(zeph::io::stdin_().read_line(line));   // 0 at the end
//
// stdin_(), stdout_() and stderr_() (underscored: musl's stdin, stdout and
// stderr are macros) return cheap handles to three process-wide streams that
// are never destroyed:
// - standard input: a BufReader of 8 KiB under a mutex, made on first use;
//   a poisoned mutex is used anyway;
// - standard output: a LineWriter of 1 KiB under a reentrant mutex, made on
//   first use: each completed line goes to descriptor 1 at once, a partial
//   line waits for its newline, a flush, a full buffer or cleanup(). A
//   message whose only newline ends it is one write(2); every piece of a
//   message that holds a newline ends a write;
// - standard error: no buffer, under a reentrant mutex, usable from the
//   very start: every piece of a message is its own write.
// A handle's operations lock for the call; lock() holds the lock for the
// guard's life, and the thread holding an output stream's lock may lock it
// again. write_fmt locks once per message, so messages of several threads
// never interleave. A closed descriptor (EBADF) counts as success: reads see
// the end of the stream, writes vanish.
//
// Printing: print, println, eprint and eprintln take the format string as
// their template argument (checked at compile time, see
// core/fmt/format_string.hpp); println and eprintln append "\n" to it. They
// end in _print / _eprint, which never return an error: a failed write
// panics with "failed printing to stdout: {error}" (or stderr).
//
// Output capture: set_output_capture(Some(stream)) makes this thread's
// prints append to the stream's shared buffer instead (as do its panic
// reports, through internal::render_to_capture); it returns the previous
// capture. Spawned threads inherit the capture of the thread that spawns
// them (output_capture_for_spawn on the parent, set_output_capture on the
// child).
//
// Traps:
// - A Display form that prints to the stream its own message is being
//   printed to panics with "already borrowed": the lock lets the thread in,
//   the stream's cell does not.
// - Without the program entry's cleanup (zeph::rt), whatever is still
//   buffered at exit is lost: call cleanup() (or flush) before leaving.
#pragma once

#include "alloc/string.hpp"
#include "alloc/vec/vec.hpp"
#include "core/base.hpp"
#include "core/fmt/arguments.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/format_string.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "core/try.hpp"
#include "zeph/io/borrowed_buf.hpp"
#include "zeph/io/buf_read.hpp"
#include "zeph/io/buffered/buf_reader.hpp"
#include "zeph/io/buffered/line_writer.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/io/internal/copy.hpp"
#include "zeph/io/io_slice.hpp"
#include "zeph/io/read.hpp"
#include "zeph/io/stream.hpp"
#include "zeph/io/write.hpp"
#include "zeph/os/fd/raw.hpp"
#include "zeph/sync/mutex.hpp"
#include "zeph/sync/poison.hpp"
#include "zeph/sys/unix/stdio.hpp"
#include "zeph/sys_common/remutex.hpp"

namespace zeph::io::stdio {

using sys::unix_::stdio::STDIN_BUF_SIZE;

// ------------------------------------------------------------ raw streams

namespace internal {

// A result with EBADF replaced by `fallback`.
template <class T> ZEPH_ALWAYS_INLINE Result<T> handle_ebadf(Result<T>&& r, T fallback) {
    if (ZEPH_UNLIKELY(r.is_err()) && sys::unix_::stdio::is_ebadf(r.unwrap_err_unchecked())) return core::Ok(fallback);
    return core::move(r);
}
ZEPH_ALWAYS_INLINE Result<void> handle_ebadf(Result<void>&& r) {
    if (ZEPH_UNLIKELY(r.is_err()) && sys::unix_::stdio::is_ebadf(r.unwrap_err_unchecked())) return core::Ok();
    return core::move(r);
}

}  // namespace internal

// Descriptor 0, reading as empty when it is closed.
class StdinRaw : public Read<StdinRaw> {
public:
    constexpr StdinRaw() = default;
    static constexpr ::zeph::os::fd::RawFd as_raw_fd() { return sys::unix_::stdio::Stdin::as_raw_fd(); }

    Result<core::usize> read(core::Slice<core::u8> buf) {
        return internal::handle_ebadf(inner_.read(buf), core::usize{0});
    }
    Result<core::usize> read_vectored(core::Slice<IoSliceMut> bufs) {
        return internal::handle_ebadf(inner_.read_vectored(bufs), core::usize{0});
    }
    bool is_read_vectored() const { return inner_.is_read_vectored(); }
    Result<void> read_buf(BorrowedCursor cursor) { return internal::handle_ebadf(inner_.read_buf(cursor)); }
    // What was appended before a failure stays appended.
    Result<core::usize> read_to_end(::alloc::vec::Vec<core::u8>& buf) {
        return internal::handle_ebadf(inner_.read_to_end(buf), core::usize{0});
    }
    Result<core::usize> read_to_string(::alloc::string::String& buf) {
        return internal::handle_ebadf(inner_.read_to_string(buf), core::usize{0});
    }

private:
    sys::unix_::stdio::Stdin inner_;
};

// Descriptor 1 or 2, swallowing what is written when it is closed.
template <class Raw> class OutputRaw : public Write<OutputRaw<Raw>> {
public:
    constexpr OutputRaw() = default;
    static constexpr ::zeph::os::fd::RawFd as_raw_fd() { return Raw::as_raw_fd(); }

    Result<core::usize> write(core::Slice<const core::u8> bytes) {
        return internal::handle_ebadf(inner_.write(bytes), bytes.len());
    }
    // On EBADF, the total of all slices (even beyond what one writev takes).
    Result<core::usize> write_vectored(core::Slice<const IoSlice> bufs) {
        Result<core::usize> r = inner_.write_vectored(bufs);
        if (ZEPH_UNLIKELY(r.is_err()) && sys::unix_::stdio::is_ebadf(r.unwrap_err_unchecked()))
            return core::Ok(total_len(bufs));
        return r;
    }
    bool is_write_vectored() const { return inner_.is_write_vectored(); }
    Result<void> flush() { return internal::handle_ebadf(inner_.flush()); }
    // One call, which makes the system calls itself: a line printed
    // through an empty buffer returns through one frame less.
    ZEPH_ALWAYS_INLINE Result<void> write_all(core::Slice<const core::u8> bytes) {
        core::usize written;
        ZEPH_TRY(sys::unix_::stdio::write_all_or_discard(Raw::as_raw_fd(), bytes, written));
        if (ZEPH_UNLIKELY(written < bytes.len())) return core::Err(Error::from_static_message(error::WRITE_ALL_EOF));
        return core::Ok();
    }
    Result<void> write_all_vectored(core::Slice<IoSlice> bufs) {
        return internal::handle_ebadf(inner_.write_all_vectored(bufs));
    }
    Result<void> write_fmt(const core::fmt::Arguments& args) { return internal::handle_ebadf(inner_.write_fmt(args)); }

private:
    Raw inner_;
};

using StdoutRaw = OutputRaw<sys::unix_::stdio::Stdout>;
using StderrRaw = OutputRaw<sys::unix_::stdio::Stderr>;

constexpr StdinRaw stdin_raw() { return StdinRaw(); }
constexpr StdoutRaw stdout_raw() { return StdoutRaw(); }
constexpr StderrRaw stderr_raw() { return StderrRaw(); }

// ------------------------------------------------------ the stream cell

namespace internal {

// "already borrowed": a stream used again from inside its own write.
[[noreturn]] ZEPH_EXPORT ZEPH_COLD void already_borrowed();

// A value behind a reentrant lock, which hands out shared access only: the
// cell lends it for changes to one user at a time.
template <class T> class StreamCell {
public:
    class [[nodiscard]] Borrow {
    public:
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;
        ~Borrow() { cell_.borrowed_ = false; }

        T& operator*() const { return cell_.value_; }
        T* operator->() const { return &cell_.value_; }

    private:
        friend class StreamCell;
        explicit Borrow(const StreamCell& cell) : cell_(cell) { cell_.borrowed_ = true; }
        const StreamCell& cell_;
    };

    constexpr StreamCell() : value_(), borrowed_(false) {}
    constexpr explicit StreamCell(T value) : value_(core::move(value)), borrowed_(false) {}
    constexpr StreamCell(StreamCell&& other) : value_(core::move(other.value_)), borrowed_(false) {}

    // The value for changes; panics if it is lent already.
    ZEPH_ALWAYS_INLINE Borrow borrow_mut() const {
        if (ZEPH_UNLIKELY(borrowed_)) already_borrowed();
        return Borrow(*this);
    }

private:
    mutable T value_;
    mutable bool borrowed_;
};

// Whether `bytes` holds a newline. Texts up to 16 bytes, the usual pieces
// of a message, are tested a word at a time without a call.
ZEPH_ALWAYS_INLINE bool has_newline(core::Slice<const core::u8> bytes) {
    const core::u8* p = bytes.data();
    const core::usize n = bytes.len();
    auto load = [](const core::u8* at, core::usize size) {
        core::u64 word = 0;
        __builtin_memcpy(&word, at, size);
        return word;
    };
    // Some byte of `word` is '\n' exactly when some byte of word ^ 0x0a..0a
    // is zero.
    auto any_newline = [](core::u64 word) {
        constexpr core::u64 ONES = 0x0101010101010101, HIGHS = 0x8080808080808080, NEWLINES = 0x0a0a0a0a0a0a0a0a;
        core::u64 x = word ^ NEWLINES;
        return ((x - ONES) & ~x & HIGHS) != 0;
    };
    // Two overlapping loads cover every length in a range.
    if (n >= 8) {
        if (n > 16) return __builtin_memchr(p, '\n', n) != nullptr;
        return any_newline(load(p, 8)) || any_newline(load(p + n - 8, 8));
    }
    if (n >= 4) {
        core::u64 word = load(p, 4) | (load(p + n - 4, 4) << 32);
        return any_newline(word);
    }
    for (core::usize i = 0; i < n; ++i)
        if (p[i] == '\n') return true;
    return false;
}

// One piece of output through a line writer's rules (see
// zeph/io/buffered/line_writer_shim.hpp), with the common cases inline: a
// piece that ends a line goes straight to the stream when nothing is held,
// or is appended and the buffer written; a piece without a newline, while
// the buffer holds no completed line, is a buffered write.
template <class W>
ZEPH_ALWAYS_INLINE Result<void> write_line_piece(LineWriter<W>& writer, core::Slice<const core::u8> bytes) {
    BufWriter<W>& buffered = writer.buf_writer();
    core::Slice<const core::u8> held = buffered.buffer();
    if (!bytes.is_empty() && bytes.get_unchecked(bytes.len() - 1) == '\n') {
        if (held.is_empty()) return buffered.get_mut().write_all(bytes);
        ZEPH_TRY(buffered.write_all(bytes));
        return buffered.flush_buf();
    }
    const bool held_line = !held.is_empty() && held.get_unchecked(held.len() - 1) == '\n';
    if (ZEPH_LIKELY(!held_line && !has_newline(bytes))) return buffered.write_all(bytes);
    return writer.write_all(bytes);
}

// The sink that a message is rendered into on a line-buffered stream. The
// text collects on the stack and reaches the line writer as one piece when
// the message is complete (longer messages in pieces of the buffer's size),
// so the line-writing rules run once per message rather than once per
// formatted piece, and a printed line usually goes to the stream straight
// from here in one write. As with piece-by-piece writing, every completed
// line is out when the print returns and the text after the last newline
// stays buffered; a message of several lines may take fewer writes.
template <class W> class MessageBuffer final : public io::internal::FmtAdapterBase {
public:
    static constexpr core::usize CAPACITY = 256;

    explicit MessageBuffer(LineWriter<W>& writer) : writer_(writer), len_(0) {}
    MessageBuffer(const MessageBuffer&) = delete;
    MessageBuffer& operator=(const MessageBuffer&) = delete;
    // A rendering cut short by a panic still hands on what it produced.
    ~MessageBuffer() {
        if (ZEPH_UNLIKELY(len_ != 0)) (void)write_held_slow();
    }

    // Short texts, the usual pieces of a message, are copied without a call
    // (and so without saving a register).
    core::fmt::Result write_str(core::Str text) override {
        const core::usize n = text.len();
        if (ZEPH_LIKELY(n <= 16 && n <= CAPACITY - len_)) {
            io::internal::copy_bytes(buffer_ + len_, text.as_bytes().data(), n);
            len_ += n;
            return core::fmt::Ok;
        }
        return write_long(text.as_bytes());
    }

    // Writes what was rendered (all of it, even when the rendering failed),
    // then gives the rendering's outcome, or else the write's.
    ZEPH_ALWAYS_INLINE Result<void> finish_message(core::fmt::Result rendered) {
        Result<void> written = write_held();
        if (ZEPH_LIKELY(rendered.is_ok())) return written;
        Result<void> r = finish(rendered);
        if (r.is_err()) return r;
        return written;
    }

private:
    ZEPH_ALWAYS_INLINE Result<void> write_held() {
        const core::usize n = len_;
        len_ = 0;
        return write_line_piece(writer_, core::Slice<const core::u8>(buffer_, n));
    }

    ZEPH_NOINLINE Result<void> write_held_slow() { return write_held(); }

    // A text that fits is kept; otherwise what the buffer holds goes on,
    // then the text is kept or, if it is longer than the buffer, passed on as
    // it is.
    ZEPH_NOINLINE core::fmt::Result write_long(core::Slice<const core::u8> bytes) {
        if (bytes.len() <= CAPACITY - len_) {
            __builtin_memcpy(buffer_ + len_, bytes.data(), bytes.len());
            len_ += bytes.len();
            return core::fmt::Ok;
        }
        Result<void> r = write_held();
        if (ZEPH_LIKELY(r.is_ok())) {
            if (bytes.len() <= CAPACITY) {
                __builtin_memcpy(buffer_, bytes.data(), bytes.len());
                len_ = bytes.len();
                return core::fmt::Ok;
            }
            r = write_line_piece(writer_, bytes);
            if (ZEPH_LIKELY(r.is_ok())) return core::fmt::Ok;
        }
        return fail(core::move(r));
    }

    LineWriter<W>& writer_;
    core::usize len_;
    core::u8 buffer_[CAPACITY];
};

template <class W> ZEPH_ALWAYS_INLINE Result<void> write_fmt_to(W& writer, const core::fmt::Arguments& args) {
    return writer.write_fmt(args);
}
// A constant message skips the formatting engine.
template <class W>
ZEPH_ALWAYS_INLINE Result<void> write_fmt_to(LineWriter<W>& writer, const core::fmt::Arguments& args) {
    core::Option<core::Str> constant = args.as_str();
    if (constant.is_some()) return write_line_piece(writer, constant.unwrap_unchecked().as_bytes());
    MessageBuffer<W> message(writer);
    core::fmt::Result rendered = core::fmt::write_to(message, args);
    return message.finish_message(rendered);
}

template <class G> G ignore_poison(sync::LockResult<G>&& r) {
    if (ZEPH_LIKELY(r.is_ok())) return core::move(r).unwrap_unchecked();
    return core::move(r).unwrap_err_unchecked().into_inner();
}

}  // namespace internal

// ------------------------------------------------------------ instances

using StdinInstance = sync::Mutex<BufReader<StdinRaw>>;
using StdoutInstance = sys_common::remutex::ReentrantMutex<internal::StreamCell<LineWriter<StdoutRaw>>>;
using StderrInstance = sys_common::remutex::ReentrantMutex<internal::StreamCell<StderrRaw>>;

class Stdin;
class Stdout;
class Stderr;
// A handle to standard input, made on the first call.
ZEPH_EXPORT Stdin stdin_();
// A handle to standard output, made (with its 1 KiB buffer) on the first call.
ZEPH_EXPORT Stdout stdout_();
// A handle to standard error.
ZEPH_EXPORT Stderr stderr_();

// ---------------------------------------------------------------- stdin

// Every read goes to the buffered reader behind the held lock.
class StdinLock : public ForwardRead<StdinLock>, public BufRead<StdinLock> {
public:
    StdinLock(StdinLock&&) = default;

    const sync::MutexGuard<BufReader<StdinRaw>>& io_target() const { return inner_; }

    Result<core::Slice<const core::u8>> fill_buf() { return inner_->fill_buf(); }
    void consume(core::usize n) { inner_->consume(n); }
    Result<core::usize> read_until(core::u8 delimiter, ::alloc::vec::Vec<core::u8>& buf) {
        return inner_->read_until(delimiter, buf);
    }
    Result<core::usize> read_line(::alloc::string::String& buf) { return inner_->read_line(buf); }

    // The buffered reader itself (its descriptor and buffered bytes).
    BufReader<StdinRaw>& get_mut() const { return *inner_; }

private:
    friend class Stdin;
    explicit StdinLock(sync::MutexGuard<BufReader<StdinRaw>>&& guard) : inner_(core::move(guard)) {}

    sync::MutexGuard<BufReader<StdinRaw>> inner_;
};

// Every read locks for the call.
class Stdin : public ForwardRead<Stdin> {
public:
    // Waits for the lock; a poisoned lock is taken anyway.
    StdinLock lock() const { return StdinLock(internal::ignore_poison(inner_->lock())); }

    // One line, "\n" included, appended to `buf`; 0 at the end.
    Result<core::usize> read_line(::alloc::string::String& buf) const { return lock().read_line(buf); }
    // The lines to the end; the lock is held as long as the iterator lives.
    Lines<StdinLock> lines() const { return lock().lines(); }

    StdinLock io_target() const { return lock(); }
    bool is_read_vectored() const { return StdinRaw().is_read_vectored(); }

private:
    friend Stdin stdin_();
    explicit Stdin(const StdinInstance& instance) : inner_(&instance) {}

    const StdinInstance* inner_;
};

// ------------------------------------------------------- stdout, stderr

// The held lock of an output stream; every operation lends the stream from
// its cell for the call.
template <class W> class OutputLock : public ForwardWrite<OutputLock<W>> {
    using Guard = sys_common::remutex::ReentrantMutexGuard<internal::StreamCell<W>>;

public:
    OutputLock(OutputLock&&) = default;

    typename internal::StreamCell<W>::Borrow io_target() const { return inner_->borrow_mut(); }
    // The whole message under one loan: a print from inside one of its
    // Display forms is "already borrowed".
    Result<void> write_fmt(const core::fmt::Arguments& args) {
        return internal::write_fmt_to(*inner_->borrow_mut(), args);
    }

    // The stream itself (its descriptor and buffer), lent for the borrow's life.
    typename internal::StreamCell<W>::Borrow borrow_mut() const { return inner_->borrow_mut(); }

private:
    friend class Stdout;
    friend class Stderr;
    explicit OutputLock(Guard&& guard) : inner_(core::move(guard)) {}

    Guard inner_;
};

using StdoutLock = OutputLock<LineWriter<StdoutRaw>>;
using StderrLock = OutputLock<StderrRaw>;

// Every write locks for the call.
class Stdout : public ForwardWrite<Stdout> {
public:
    // Waits unless this thread holds the lock already.
    StdoutLock lock() const { return StdoutLock(inner_->lock()); }

    StdoutLock io_target() const { return lock(); }
    bool is_write_vectored() const { return StdoutRaw().is_write_vectored(); }
    // Locks for the message. Out of line, so that a formatting call site
    // holds only its request and this call.
    ZEPH_EXPORT Result<void> write_fmt(const core::fmt::Arguments& args);

private:
    friend Stdout stdout_();
    explicit Stdout(const StdoutInstance& instance) : inner_(&instance) {}

    const StdoutInstance* inner_;
};

// Every write locks for the call.
class Stderr : public ForwardWrite<Stderr> {
public:
    StderrLock lock() const { return StderrLock(inner_->lock()); }

    StderrLock io_target() const { return lock(); }
    bool is_write_vectored() const { return StderrRaw().is_write_vectored(); }
    // Locks for the message; out of line, as for Stdout.
    ZEPH_EXPORT Result<void> write_fmt(const core::fmt::Arguments& args);

private:
    friend Stderr stderr_();
    explicit Stderr(const StderrInstance& instance) : inner_(&instance) {}

    const StderrInstance* inner_;
};

// The library's own instantiations of the locked streams' message writing.
extern template ZEPH_EXPORT Result<void> StdoutLock::write_fmt(const core::fmt::Arguments& args);
extern template ZEPH_EXPORT Result<void> StderrLock::write_fmt(const core::fmt::Arguments& args);

// ------------------------------------------------------- output capture

// A shared, atomically reference-counted handle to a locked byte buffer:
// where a thread's captured output goes. Copies are made with clone(); the
// buffer is freed with the last handle.
class LocalStream {
public:
    using Buffer = sync::Mutex<::alloc::vec::Vec<core::u8>>;

    // A new, empty buffer.
    ZEPH_EXPORT static LocalStream new_();

    LocalStream(LocalStream&& other) : shared_(other.shared_) { other.shared_ = nullptr; }
    LocalStream& operator=(LocalStream&& other) {
        if (this != &other) {
            release();
            shared_ = other.shared_;
            other.shared_ = nullptr;
        }
        return *this;
    }
    LocalStream(const LocalStream&) = delete;
    LocalStream& operator=(const LocalStream&) = delete;
    ~LocalStream() { release(); }

    // Another handle to the same buffer.
    LocalStream clone() const {
        __atomic_fetch_add(&shared_->strong, 1, __ATOMIC_RELAXED);
        return LocalStream(shared_);
    }

    const Buffer& operator*() const { return shared_->buffer; }
    const Buffer* operator->() const { return &shared_->buffer; }

    // The number of handles to this buffer.
    core::usize strong_count() const { return __atomic_load_n(&shared_->strong, __ATOMIC_ACQUIRE); }
    friend bool ptr_eq(const LocalStream& a, const LocalStream& b) { return a.shared_ == b.shared_; }

private:
    struct Shared {
        Shared() : strong(1), buffer() {}
        core::usize strong;
        Buffer buffer;
    };
    explicit LocalStream(Shared* shared) : shared_(shared) {}
    void release() {
        if (shared_ != nullptr && __atomic_sub_fetch(&shared_->strong, 1, __ATOMIC_ACQ_REL) == 0) destroy(shared_);
    }
    ZEPH_EXPORT static void destroy(Shared* shared);

    Shared* shared_;
};

// Installs `sink` as the calling thread's capture and returns the previous
// one. Clearing a capture in a process that never installed one touches no
// thread-local storage.
ZEPH_EXPORT core::Option<LocalStream> set_output_capture(core::Option<LocalStream> sink);

// For thread spawning: another handle to the calling thread's capture (left
// in place), to install in the new thread with set_output_capture.
ZEPH_EXPORT core::Option<LocalStream> output_capture_for_spawn();

namespace internal {

ZEPH_EXPORT extern bool OUTPUT_CAPTURE_USED;

// Whether any thread ever installed a capture (relaxed).
ZEPH_ALWAYS_INLINE bool output_capture_used() { return __atomic_load_n(&OUTPUT_CAPTURE_USED, __ATOMIC_RELAXED); }

// Runs write(buffer) into the calling thread's capture if it has one,
// with the capture taken out of its slot meanwhile (so that what the
// writing prints goes to the real stream), and returns whether it did. The
// panic hook writes its report this way.
using CaptureWriteFn = void (*)(void* context, ::alloc::vec::Vec<core::u8>& buffer);
ZEPH_EXPORT bool write_to_capture(CaptureWriteFn write, void* context);

// A text sink appending to a byte buffer.
class CaptureSink final : public core::fmt::Write {
public:
    explicit CaptureSink(::alloc::vec::Vec<core::u8>& buffer) : buffer_(buffer) {}
    core::fmt::Result write_str(core::Str text) override {
        buffer_.extend_from_slice(text.as_bytes());
        return core::fmt::Ok;
    }

private:
    ::alloc::vec::Vec<core::u8>& buffer_;
};

// render(sink) with `sink` a core::fmt::Write appending to the calling
// thread's capture, if it has one; whether it had.
template <class F> bool render_to_capture(F&& render) {
    return write_to_capture(
        [](void* context, ::alloc::vec::Vec<core::u8>& buffer) {
            CaptureSink sink(buffer);
            (*static_cast<core::remove_reference_t<F>*>(context))(static_cast<core::fmt::Write&>(sink));
        },
        const_cast<void*>(static_cast<const void*>(__builtin_addressof(render))));
}

}  // namespace internal

// ------------------------------------------------------------- printing

// The end of print/println: `args` to the capture or standard output;
// panics with "failed printing to stdout: {}" when the write fails.
ZEPH_EXPORT void _print(const core::fmt::Arguments& args);
// The same for eprint/eprintln and standard error.
ZEPH_EXPORT void _eprint(const core::fmt::Arguments& args);

// The writer of panic reports: unbuffered standard error (always present
// here). It takes no lock, so a report can never wait for a stream lock.
inline core::Option<sys::unix_::stdio::Stderr> panic_output() { return sys::unix_::stdio::panic_output(); }

// The exit step for standard output: flushes it and leaves it unbuffered,
// without waiting for its lock (if another thread holds it, nothing
// happens). Run once by the program's entry at normal exit.
ZEPH_EXPORT void cleanup();

}  // namespace zeph::io::stdio

namespace zeph::io {

using stdio::cleanup;
using stdio::LocalStream;
using stdio::set_output_capture;
using stdio::Stderr;
using stdio::stderr_;
using stdio::StderrLock;
using stdio::Stdin;
using stdio::stdin_;
using stdio::StdinLock;
using stdio::Stdout;
using stdio::stdout_;
using stdio::StdoutLock;

// Prints to standard output.
template <core::fmt::FixedString S, class... Args> void print(const Args&... args) {
    stdio::_print(core::fmt::format_args<S>(args...));
}
// Prints to standard output, then "\n".
template <core::fmt::FixedString S = "", class... Args> void println(const Args&... args) {
    stdio::_print(core::fmt::format_args<core::fmt::WITH_NEWLINE<S>>(args...));
}
// Prints to standard error.
template <core::fmt::FixedString S, class... Args> void eprint(const Args&... args) {
    stdio::_eprint(core::fmt::format_args<S>(args...));
}
// Prints to standard error, then "\n".
template <core::fmt::FixedString S = "", class... Args> void eprintln(const Args&... args) {
    stdio::_eprint(core::fmt::format_args<core::fmt::WITH_NEWLINE<S>>(args...));
}

}  // namespace zeph::io

// Debug forms show no fields: "Stdout { .. }".
template <> struct core::fmt::Debug<zeph::io::stdio::Stdin> {
    static Result fmt(const zeph::io::stdio::Stdin&, Formatter& f) {
        return f.debug_struct("Stdin").finish_non_exhaustive();
    }
};
template <> struct core::fmt::Debug<zeph::io::stdio::StdinLock> {
    static Result fmt(const zeph::io::stdio::StdinLock&, Formatter& f) {
        return f.debug_struct("StdinLock").finish_non_exhaustive();
    }
};
template <> struct core::fmt::Debug<zeph::io::stdio::Stdout> {
    static Result fmt(const zeph::io::stdio::Stdout&, Formatter& f) {
        return f.debug_struct("Stdout").finish_non_exhaustive();
    }
};
template <> struct core::fmt::Debug<zeph::io::stdio::StdoutLock> {
    static Result fmt(const zeph::io::stdio::StdoutLock&, Formatter& f) {
        return f.debug_struct("StdoutLock").finish_non_exhaustive();
    }
};
template <> struct core::fmt::Debug<zeph::io::stdio::Stderr> {
    static Result fmt(const zeph::io::stdio::Stderr&, Formatter& f) {
        return f.debug_struct("Stderr").finish_non_exhaustive();
    }
};
template <> struct core::fmt::Debug<zeph::io::stdio::StderrLock> {
    static Result fmt(const zeph::io::stdio::StderrLock&, Formatter& f) {
        return f.debug_struct("StderrLock").finish_non_exhaustive();
    }
};
