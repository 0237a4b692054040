/*
 * Holds the three process-wide streams and routes each formatted print either to the calling
 * thread's capture buffer or to a locked stream. A print first asks write_to_capture, and when
 * that returns false it locks the stream, borrows its cell and writes the message there.
 * STDOUT_ONCE decides whether the first user or cleanup builds standard output, and so which
 * buffer size it starts with. The capture path rests on a process-wide flag, which is checked
 * first, and a thread-local slot, which is emptied while a message is rendered.
 */
#include "zeph/io/stdio.hpp"

#include "alloc/boxed.hpp"
#include "core/lang/placement_new.hpp"
#include "core/panicking.hpp"
#include "zeph/io/impls.hpp"
#include "zeph/sync/once.hpp"
#include "zeph/sync/once_lock.hpp"
#include "zeph/thread/local.hpp"

namespace zeph::io::stdio {

namespace {

using core::u8;
using core::usize;

// ---------------------------------------------------------------- stdin

StdinInstance make_stdin() { return StdinInstance(BufReader<StdinRaw>(STDIN_BUF_SIZE, stdin_raw())); }

constinit sync::LazyLock<StdinInstance> STDIN_INSTANCE(&make_stdin);

// --------------------------------------------------------------- stdout

// Made once, by the first user or by cleanup (which makes it unbuffered);
// never destroyed.
constinit sync::Once STDOUT_ONCE;
// Raw bytes rather than a StdoutInstance, so no destructor is registered for exit and references
// from stdout_slot stay usable until the process ends.
alignas(StdoutInstance) u8 STDOUT_STORAGE[sizeof(StdoutInstance)];

// Valid only after STDOUT_ONCE has completed, since until then the bytes hold no object.
StdoutInstance& stdout_slot() { return *__builtin_launder(reinterpret_cast<StdoutInstance*>(STDOUT_STORAGE)); }

void make_stdout(usize capacity) {
    new (static_cast<void*>(STDOUT_STORAGE))
        StdoutInstance(internal::StreamCell<LineWriter<StdoutRaw>>(LineWriter<StdoutRaw>(capacity, stdout_raw())));
}

ZEPH_ALWAYS_INLINE const StdoutInstance& stdout_instance() {
    // The capacity counts only if this call comes first: after a cleanup that built the stream
    // with capacity 0, the lambda is skipped and later prints stay unbuffered.
    STDOUT_ONCE.call_once([] { make_stdout(buffered::LINE_WRITER_BUF_SIZE); });
    return stdout_slot();
}

// --------------------------------------------------------------- stderr

constinit StderrInstance STDERR_INSTANCE;

// ------------------------------------------------------- output capture

using CaptureSlot = core::Option<LocalStream>;
ZEPH_THREAD_LOCAL(OUTPUT_CAPTURE, CaptureSlot, core::None);

// Puts a capture taken out of its slot back, also when the writing unwinds.
class PutBack {
public:
    PutBack(CaptureSlot& slot, LocalStream&& stream) : slot_(slot), stream_(core::move(stream)) {}
    // Overwrites whatever was installed in the slot while the stream was out.
    ~PutBack() { slot_ = CaptureSlot(core::move(stream_)); }

    const LocalStream& stream() const { return stream_; }

private:
    CaptureSlot& slot_;
    LocalStream stream_;
};

struct RenderContext {
    const core::fmt::Arguments* args;
};

// An error from write_fmt is dropped, so a captured print never reaches print_failed.
void render_into(void* context, alloc::vec::Vec<u8>& buffer) {
    VecWriter writer(buffer);
    (void)writer.write_fmt(*static_cast<RenderContext*>(context)->args);
}

// --------------------------------------------------------------- printing

[[noreturn]] ZEPH_COLD void print_failed(core::Str label, const Error& error) {
    core::panicking::panic_fmt(core::fmt::format_args<"failed printing to {}: {}">(label, error));
}

template <class Stream>
ZEPH_ALWAYS_INLINE void print_to(const core::fmt::Arguments& args, Stream stream, core::Str label) {
    if (ZEPH_UNLIKELY(internal::output_capture_used())) {
        RenderContext context{&args};
        if (internal::write_to_capture(&render_into, &context)) return;
    }
    // The lock's write_fmt, inline: for a constant line, the write that
    // ends the message then returns straight into this frame.
    auto lock = stream.lock();
    // The loan ends with this statement, so print_failed panics with the cell free again, though
    // the lock is still held.
    Result<void> r = internal::write_fmt_to(*lock.borrow_mut(), args);
    if (ZEPH_UNLIKELY(r.is_err())) print_failed(label, r.unwrap_err_unchecked());
}

}  // namespace

namespace internal {

void already_borrowed() { core::panicking::panic("already borrowed"); }

bool OUTPUT_CAPTURE_USED = false;

bool write_to_capture(CaptureWriteFn write, void* context) {
    if (!output_capture_used()) return false;
    // Once the thread's local storage is gone, output goes to the stream.
    auto done = OUTPUT_CAPTURE.try_with([&](CaptureSlot& slot) -> bool {
        // With the slot empty, a nested print finds no capture and cannot lock the buffer's mutex
        // a second time.
        CaptureSlot taken = slot.take();
        if (taken.is_none()) return false;
        PutBack put_back(slot, core::move(taken).unwrap_unchecked());
        // Declared after put_back, so the mutex is unlocked before the handle moves back into the
        // slot.
        auto guard = ignore_poison(put_back.stream()->lock());
        write(context, *guard);
        return true;
    });
    return done.is_ok() && done.unwrap_unchecked();
}

}  // namespace internal

template ZEPH_EXPORT Result<void> StdoutLock::write_fmt(const core::fmt::Arguments& args);
template ZEPH_EXPORT Result<void> StderrLock::write_fmt(const core::fmt::Arguments& args);

Result<void> Stdout::write_fmt(const core::fmt::Arguments& args) { return lock().write_fmt(args); }
Result<void> Stderr::write_fmt(const core::fmt::Arguments& args) { return lock().write_fmt(args); }

Stdin stdin_() { return Stdin(STDIN_INSTANCE.force()); }
Stdout stdout_() { return Stdout(stdout_instance()); }
Stderr stderr_() { return Stderr(STDERR_INSTANCE); }

LocalStream LocalStream::new_() {
    Shared* shared = alloc::boxed::Box<Shared>::new_().into_raw();
    return LocalStream(shared);
}

// The temporary Box takes ownership back and frees the buffer at the end of the statement.
void LocalStream::destroy(Shared* shared) { (void)alloc::boxed::Box<Shared>::from_raw(shared); }

core::Option<LocalStream> set_output_capture(core::Option<LocalStream> sink) {
    if (sink.is_none() && !internal::output_capture_used()) return core::None;
    // The flag is set before the slot is filled, and relaxed order is enough because each thread
    // reads only its own slot after checking it.
    __atomic_store_n(&internal::OUTPUT_CAPTURE_USED, true, __ATOMIC_RELAXED);
    return OUTPUT_CAPTURE.with([&](CaptureSlot& slot) {
        CaptureSlot previous = slot.take();
        slot = core::move(sink);
        return previous;
    });
}

core::Option<LocalStream> output_capture_for_spawn() {
    if (!internal::output_capture_used()) return core::None;
    return OUTPUT_CAPTURE.with([](const CaptureSlot& slot) -> CaptureSlot {
        if (slot.is_none()) return core::None;
        // The parent keeps its handle: a count of 1 becomes 2.
        return slot.unwrap_unchecked().clone();
    });
}

void _print(const core::fmt::Arguments& args) { print_to(args, stdout_(), "stdout"); }

void _eprint(const core::fmt::Arguments& args) { print_to(args, stderr_(), "stderr"); }

void cleanup() {
    bool made_unbuffered = false;
    STDOUT_ONCE.call_once([&] {
        make_stdout(0);
        made_unbuffered = true;
    });
    // A writer just built with capacity 0 holds nothing to flush.
    if (made_unbuffered) return;
    // Never wait: a lock held elsewhere (a leaked guard, another thread in
    // the middle of a print) leaves the buffer as it is.
    auto guard = stdout_slot().try_lock();
    if (guard.is_none()) return;
    auto writer = guard.unwrap_unchecked()->borrow_mut();
    // The old writer flushes as it is replaced.
    *writer = LineWriter<StdoutRaw>(0, stdout_raw());
}

}  // namespace zeph::io::stdio
