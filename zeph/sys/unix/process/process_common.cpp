/*
 * Gathers what a child process is to be started with: its C strings, its environment and its three
 * standard streams. The setters of Command convert strings as they arrive and only flag a nul
 * byte, while capture_env and setup_io report their failures as an io::Result. setup_io turns each
 * stream choice into a child side and, for a pipe, a parent side. Descriptors opened here are
 * numbered 3 or higher, so that installing them on 0 to 2 cannot overwrite one another.
 */
#include "zeph/sys/unix/process/process_common.hpp"

#include <fcntl.h>

#include "core/fmt/format_string.hpp"
#include "core/try.hpp"
#include "zeph/ffi/os_str.hpp"
#include "zeph/sys/unix/cvt.hpp"
#include "zeph/sys/unix/env.hpp"

namespace zeph::sys::unix_::process::process_common {

namespace {

// The C string of `s`, or "<string-with-nul>" (and `saw_nul` set) when it
// holds a nul byte.
CString os2c(OsStr s, bool& saw_nul) {
    core::Result<CString, ::alloc::ffi::c_str::NulError> c = CString::new_(s.as_bytes());
    if (ZEPH_LIKELY(c.is_ok())) return core::move(c).unwrap_unchecked();
    // The flag is set here and never cleared, so one bad string marks the whole command even when
    // later ones are fine.
    saw_nul = true;
    return CString::new_(core::Str("<string-with-nul>")).unwrap_unchecked();
}

io::Result<FileDesc> open_dev_null(bool readable) {
    int flags = (readable ? O_RDONLY : O_WRONLY) | O_CLOEXEC;
    // The mode has no effect without O_CREAT.
    int fd = ZEPH_TRY(cvt_r([&] { return ::open("/dev/null", flags, 0666); }));
    // With a standard descriptor closed, open may return 0 to 2. Using dup2 onto the same number
    // leaves close-on-exec set, and the child would lose the stream at exec.
    return pipe::move_above_stdio(FileDesc::from_raw_fd(fd));
}

// `parent` is filled for a piped stream alone; with the other choices the parent has nothing to
// read or write.
struct StreamSetup {
    ChildStream child;
    core::Option<AnonPipe> parent;
};

// One choice made concrete; `readable` is true for stdin.
io::Result<StreamSetup> to_child_stream(Stdio::Tag tag, RawFd fd, bool readable) {
    switch (tag) {
        case Stdio::Tag::Inherit: return core::Ok(StreamSetup{ChildStream::Inherit(), core::None});
        case Stdio::Tag::Null: {
            FileDesc null = ZEPH_TRY(open_dev_null(readable));
            return core::Ok(StreamSetup{ChildStream::Owned(core::move(null)), core::None});
        }
        case Stdio::Tag::Piped: {
            pipe::Pipes p = ZEPH_TRY(pipe::open_pipe());
            // The child reads its stdin, so it gets the reader and the parent keeps the writer;
            // for stdout and stderr it is the other way round.
            AnonPipe& theirs = readable ? p.reader : p.writer;
            AnonPipe& ours = readable ? p.writer : p.reader;
            return core::Ok(StreamSetup{ChildStream::Owned(core::move(theirs).into_file_desc()),
                                        core::Option<AnonPipe>(core::move(ours))});
        }
        case Stdio::Tag::Fd:
            if (fd <= 2) {
                // Installing 1 onto 2 after 2 onto 1 would lose a stream: a
                // standard descriptor goes in as a copy numbered 3 or higher.
                OwnedFd copy = ZEPH_TRY(fd::BorrowedFd::borrow_raw(fd).try_clone_to_owned());
                return core::Ok(StreamSetup{ChildStream::Owned(FileDesc(core::move(copy))), core::None});
            }
            // A number above 2 is not a target of the installation, so it is passed on without a
            // copy.
            return core::Ok(StreamSetup{ChildStream::Explicit(fd), core::None});
    }
    // Each case above returns. A new tag needs its own case, since falling through to here is
    // undefined behaviour.
    __builtin_unreachable();
}

// '=' separates name and value in an entry, so "A=B" is refused as a name. The loop starts at 1,
// which lets a leading '=' through: "=A" is accepted.
bool valid_env_name(OsStr name) {
    core::Slice<const core::u8> b = name.as_bytes();
    if (b.is_empty()) return false;
    for (core::usize i = 1; i < b.len(); ++i)
        if (b[i] == '=') return false;
    return true;
}

}  // namespace

io::Error nul_in_command() {
    return ZEPH_CONST_IO_ERROR(io::ErrorKind::InvalidInput, "nul byte found in provided data");
}

// "/bin/ls" is Absolute, "./ls" and "bin/ls" are Relative, and "ls" is PathLookup, as is an empty
// name.
ProgramKind program_kind_of(core::Slice<const core::u8> program) {
    if (!program.is_empty() && program[0] == '/') return ProgramKind::Absolute;
    for (core::u8 b : program)
        if (b == '/') return ProgramKind::Relative;
    return ProgramKind::PathLookup;
}

// saw_nul_ must be declared before program_: members are initialised in declaration order, and a
// later initialiser would wipe the flag os2c sets here. The kind is taken from the caller's bytes,
// not from the replacement text.
Command::Command(OsStr program)
    : program_(os2c(program, saw_nul_)), program_kind_(program_kind_of(program.as_bytes())) {
    // The program doubles as argument 0 until set_arg_0 replaces it, so the list is never empty
    // after construction.
    args_.push(program_.clone());
}

void Command::arg(OsStr arg) { args_.push(os2c(arg, saw_nul_)); }

// Changes only what the child sees as its own name; program_ keeps the file to run.
void Command::set_arg_0(OsStr arg) { args_.set(0, os2c(arg, saw_nul_)); }

void Command::cwd(OsStr dir) { cwd_ = core::Option<CString>(os2c(dir, saw_nul_)); }

// An empty slice still stores a list, which differs from never calling this.
void Command::groups(core::Slice<const core::u32> groups) {
    groups_ = core::Option<Vec<core::u32>>(Vec<core::u32>::from(groups));
}

// None means no changes were made, as opposed to an environment that was built and may be empty.
// Otherwise the changes are laid over the current variables, or over nothing after a clear.
io::Result<core::Option<CStringArray>> Command::capture_env() const {
    if (env_.is_unchanged()) return core::Ok(core::Option<CStringArray>());
    // Only names set or removed on the command are checked, before any copying; inherited ones are
    // taken as they are.
    for (auto kv : env_.vars()) {
        OsStr name = kv.key;
        if (ZEPH_UNLIKELY(!valid_env_name(name)))
            return core::Err(ZEPH_CONST_IO_ERROR(io::ErrorKind::InvalidInput, "invalid environment variable name"));
    }
    sys_common::process::EnvVars result;
    if (!env_.is_cleared()) {
        for (auto& pair : os::env())
            result.insert(core::move(pair.name), core::Option<OsString>(core::move(pair.value)));
    }
    // Applied after the inherited variables so that the command's values win; a change without a
    // value removes the variable.
    for (auto kv : env_.vars()) {
        if (kv.value.is_some())
            result.insert(kv.key.clone(), core::Option<OsString>(kv.value.unwrap_unchecked().clone()));
        else
            (void)result.remove(kv.key.as_os_str());
    }
    CStringArray envp;
    for (auto kv : result) {
        OsStr value = kv.value.unwrap_unchecked();
        // Room for name, '=', value and the closing nul: "A" with "bc" needs 1 + 1 + 2 + 1 = 5
        // bytes.
        Vec<core::u8> entry = Vec<core::u8>::with_capacity(kv.key.len() + 1 + value.len() + 1);
        entry.extend_from_slice(kv.key.as_os_str().as_bytes());
        entry.push('=');
        entry.extend_from_slice(value.as_bytes());
        core::Result<CString, ::alloc::ffi::c_str::NulError> c = CString::new_(core::move(entry));
        if (ZEPH_UNLIKELY(c.is_err())) return core::Err(nul_in_command());
        envp.push(core::move(c).unwrap_unchecked());
    }
    return core::Ok(core::Option<CStringArray>(core::move(envp)));
}

// An explicit choice wins over the default. When an early return reports an error, the streams
// already set up are closed by their owners.
io::Result<ChildSetup> Command::setup_io(Stdio::Tag default_, bool needs_stdin) const {
    auto choice = [&](const core::Option<Stdio>& s, Stdio::Tag fallback, RawFd& fd) {
        if (s.is_none()) return fallback;
        fd = s.unwrap_unchecked().raw_fd();
        return s.unwrap_unchecked().tag();
    };
    RawFd in_fd = -1, out_fd = -1, err_fd = -1;
    // Without needs_stdin an unset stdin becomes /dev/null, whatever the default for the other
    // two.
    Stdio::Tag in = choice(stdin_choice_, needs_stdin ? default_ : Stdio::Tag::Null, in_fd);
    Stdio::Tag out = choice(stdout_choice_, default_, out_fd);
    Stdio::Tag err = choice(stderr_choice_, default_, err_fd);
    StreamSetup i = ZEPH_TRY(to_child_stream(in, in_fd, true));
    StreamSetup o = ZEPH_TRY(to_child_stream(out, out_fd, false));
    StreamSetup e = ZEPH_TRY(to_child_stream(err, err_fd, false));
    return core::Ok(ChildSetup{
        ChildPipes{core::move(i.child), core::move(o.child), core::move(e.child)},
        StdioPipes{core::move(i.parent), core::move(o.parent), core::move(e.parent)},
    });
}

}  // namespace zeph::sys::unix_::process::process_common

using zeph::sys::unix_::process::Command;
using zeph::sys::unix_::process::CommandArgs;
using zeph::sys::unix_::process::ProgramKind;

core::fmt::Result core::fmt::Debug<ProgramKind>::fmt(ProgramKind kind, Formatter& f) {
    switch (kind) {
        case ProgramKind::PathLookup: return f.write_str("PathLookup");
        case ProgramKind::Relative: return f.write_str("Relative");
        case ProgramKind::Absolute: return f.write_str("Absolute");
    }
    __builtin_unreachable();
}

core::fmt::Result core::fmt::Debug<CommandArgs>::fmt(const CommandArgs& args, Formatter& f) {
    builders::DebugList list = f.debug_list();
    // Shown through OsStr because arguments need not be UTF-8; ill-formed bytes come out as \xHH.
    for (const auto& arg : args.as_slice()) list.entry(zeph::ffi::OsStr::from_bytes(arg.as_bytes()));
    return list.finish();
}

// Prints the arguments separated by spaces, preceded by the program in brackets only if argument 0
// was changed to something else. Reading args[0] relies on the constructor having pushed it.
core::fmt::Result core::fmt::Debug<Command>::fmt(const Command& cmd, Formatter& f) {
    core::Slice<const ::alloc::ffi::c_str::CString> args = cmd.get_argv().items();
    if (!(cmd.get_program_cstr() == args[0])) ZEPH_TRY(f.write_fmt(format_args<"[{:?}] ">(cmd.get_program_cstr())));
    ZEPH_TRY(f.write_fmt(format_args<"{:?}">(args[0])));
    for (core::usize i = 1; i < args.len(); ++i) ZEPH_TRY(f.write_fmt(format_args<" {:?}">(args[i])));
    return core::fmt::Ok;
}
