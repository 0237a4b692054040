/*
 * Ends the current process, and starts child processes and collects their results, on top of the
 * unix layer. Spawning returns a process handle and the parent's pipe ends, and a `Child` takes
 * over both. `output` and `status` are built from that same `Child`: one drains its pipes and
 * waits, the other only waits. Both ways of waiting first close the child's input. The Debug forms
 * come last.
 */
#include "zeph/process.hpp"

#include <stdlib.h>
#include <unistd.h>

#include "core/str/utf8.hpp"
#include "core/try.hpp"
#include "zeph/rt/rt.hpp"
#include "zeph/sys/unix/os.hpp"
#include "zeph/sys/unix/stdio.hpp"

namespace zeph::process {

// Calls this namespace's `exit`, so the runtime cleanup runs here too.
void ExitCode::exit_process() const { exit(static_cast<core::i32>(code_)); }

// The `::` matters: a plain `exit` would name this function and recurse.
void exit(core::i32 code) {
    rt::cleanup();
    ::exit(code);
}

void abort() { sys::unix_::abort_internal(); }

core::u32 id() { return static_cast<core::u32>(::getpid()); }

namespace internal {

void report_error(const core::fmt::Arguments& args) {
    sys::unix_::stdio::RawStderr err;
    (void)core::fmt::write<"Error: {}\n">(err, args);
}

}  // namespace internal
}  // namespace zeph::process

namespace zeph::process {

// Each `is_some` test guards the unchecked unwrap beside it; a stream without a pipe becomes an
// empty option.
Child::Child(sys::unix_::process::Process&& handle, sys::unix_::process::StdioPipes&& pipes)
    : stdin_(pipes.stdin_.is_some() ? core::Option<ChildStdin>(ChildStdin(pipes.stdin_.take().unwrap_unchecked()))
                                    : core::Option<ChildStdin>()),
      stdout_(pipes.stdout_.is_some() ? core::Option<ChildStdout>(ChildStdout(pipes.stdout_.take().unwrap_unchecked()))
                                      : core::Option<ChildStdout>()),
      stderr_(pipes.stderr_.is_some() ? core::Option<ChildStderr>(ChildStderr(pipes.stderr_.take().unwrap_unchecked()))
                                      : core::Option<ChildStderr>()),
      handle_(core::move(handle)) {}

// The inner block destroys the taken pipe end before the wait. A child that reads to the end of
// its input would otherwise never finish. Piped output is not read here, so the caller must drain
// it if it may fill the pipe.
io::Result<ExitStatus> Child::wait() {
    { core::Option<ChildStdin> closed = stdin_.take(); }
    return handle_.wait();
}

io::Result<Output> Child::wait_with_output() && {
    { core::Option<ChildStdin> closed = stdin_.take(); }
    ::alloc::vec::Vec<core::u8> out;
    ::alloc::vec::Vec<core::u8> err;
    // Holds a read error until the child has been waited for.
    io::Result<void> read = core::Ok();
    if (stdout_.is_some() && stderr_.is_some()) {
        // Both pipes are read together: draining one first could hang once the child blocks on a
        // full second pipe.
        read = sys::unix_::pipe::read_pair(stdout_.take().unwrap_unchecked().into_inner(), out,
                                           stderr_.take().unwrap_unchecked().into_inner(), err);
    } else if (stdout_.is_some()) {
        ChildStdout s = stdout_.take().unwrap_unchecked();
        io::Result<core::usize> r = s.read_to_end(out);
        if (r.is_err()) read = core::Err(core::move(r).unwrap_err_unchecked());
    } else if (stderr_.is_some()) {
        ChildStderr s = stderr_.take().unwrap_unchecked();
        io::Result<core::usize> r = s.read_to_end(err);
        if (r.is_err()) read = core::Err(core::move(r).unwrap_err_unchecked());
    }
    // The child is reaped even when reading failed.
    io::Result<ExitStatus> status = handle_.wait();
    // When reading and waiting both fail, the read error is the one returned.
    ZEPH_TRY(core::move(read));
    ExitStatus s = ZEPH_TRY(core::move(status));
    return core::Ok(Output{s, core::move(out), core::move(err)});
}

io::Result<Child> Command::spawn() {
    sys::unix_::process::Spawned s =
        ZEPH_TRY(sys::unix_::process::process_inner::spawn(inner_, sys::unix_::process::Stdio::Tag::Inherit, true));
    return core::Ok(Child(core::move(s.process), core::move(s.pipes)));
}

io::Result<Output> Command::output() {
    sys::unix_::process::Spawned s =
        ZEPH_TRY(sys::unix_::process::process_inner::spawn(inner_, sys::unix_::process::Stdio::Tag::Piped, false));
    return Child(core::move(s.process), core::move(s.pipes)).wait_with_output();
}

io::Result<ExitStatus> Command::status() {
    // A failed spawn returns here, so there is no child to wait for.
    Child child = ZEPH_TRY(spawn());
    return child.wait();
}

io::Error Command::exec() {
    return sys::unix_::process::process_inner::exec(inner_, sys::unix_::process::Stdio::Tag::Inherit);
}

}  // namespace zeph::process

namespace {

// A captured stream: quoted text when it is UTF-8, a list of bytes otherwise.
struct ShownBytes {
    core::Slice<const core::u8> bytes;
};

}  // namespace

template <> struct core::fmt::Debug<ShownBytes> {
    static Result fmt(const ShownBytes& b, Formatter& f) {
        // One invalid byte turns the whole stream into a list: 'a' followed by 255 shows as [97,
        // 255].
        core::Result<core::Str, core::str::Utf8Error> text = core::str::from_utf8(b.bytes);
        if (text.is_ok()) return Debug<core::Str>::fmt(text.unwrap_unchecked(), f);
        return Debug<core::Slice<const core::u8>>::fmt(b.bytes, f);
    }
};

core::fmt::Result core::fmt::Debug<zeph::process::Child>::fmt(const zeph::process::Child& child, Formatter& f) {
    return f.debug_struct("Child")
        .field("stdin", child.stdin_)
        .field("stdout", child.stdout_)
        .field("stderr", child.stderr_)
        .finish_non_exhaustive();
}

// The `ShownBytes` temporaries only borrow the vectors and last until the full expression ends.
core::fmt::Result core::fmt::Debug<zeph::process::Output>::fmt(const zeph::process::Output& out, Formatter& f) {
    return f.debug_struct_field3_finish("Output", "status", out.status, "stdout", ShownBytes{out.stdout_.as_slice()},
                                        "stderr", ShownBytes{out.stderr_.as_slice()});
}
