// The description of a child process (the platform half of
// zeph::process::Command) and how its standard streams are chosen.
//
//     Command cmd(OsStr("ls"));
//     cmd.arg("-l");
//     cmd.env_mut().set("LANG", "C");
//     cmd.stdout_(Stdio::Piped());
//     ChildSetup io = ZEPH_TRY(cmd.setup_io(Stdio::Tag::Inherit, true));
//     // io.child: what the child installs; io.parent: the parent's pipe ends
//
// Every text is kept as a C string ready for exec: the program, the
// arguments with an argv array of pointers into them (always args + 1
// entries, the last null), the working directory. A text with a nul byte is
// stored as "<string-with-nul>" and remembered in saw_nul; spawning then
// fails with InvalidInput "nul byte found in provided data". Building a
// command never fails.
//
// Stdio is what the caller asked for on one stream; ChildStream is what the
// child will install there, worked out just before it starts. Every
// descriptor made for a child ("/dev/null", pipe ends) is close-on-exec and
// numbered 3 or higher, and a given descriptor numbered 0-2 is duplicated
// above them, so installing one onto 0, 1 or 2 never overwrites another
// stream's source.
#pragma once

#include "alloc/boxed.hpp"
#include "alloc/ffi/c_str.hpp"
#include "alloc/vec/vec.hpp"
#include "core/base.hpp"
#include "core/ffi/c_str.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "zeph/ffi/os_str.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/os/fd/owned.hpp"
#include "zeph/sys/unix/fd.hpp"
#include "zeph/sys/unix/pipe.hpp"
#include "zeph/sys_common/process.hpp"

namespace zeph::sys::unix_::process::process_common {

using ::alloc::ffi::c_str::CString;
using ::alloc::vec::Vec;
using core::ffi::c_str::CStr;
using fd::FileDesc;
using fd::OwnedFd;
using fd::RawFd;
using ffi::OsStr;
using ffi::OsString;
using pipe::AnonPipe;
using sys_common::process::CommandEnv;
using sys_common::process::CommandEnvs;

// How exec will find the program.
enum class ProgramKind : core::u8 {
    PathLookup,  // empty or without '/': searched in PATH
    Relative,    // a '/' after the first byte
    Absolute,    // starts with '/'
};

ZEPH_EXPORT ProgramKind program_kind_of(core::Slice<const core::u8> program);

// One stream's choice.
class Stdio {
public:
    enum class Tag : core::u8 { Inherit, Null, Piped, Fd };

    static Stdio Inherit() { return Stdio(Tag::Inherit); }
    static Stdio Null() { return Stdio(Tag::Null); }
    static Stdio Piped() { return Stdio(Tag::Piped); }
    // The command owns `fd` from now on.
    static Stdio Fd(OwnedFd&& fd) { return Stdio(core::move(fd)); }

    Stdio(Stdio&&) = default;
    Stdio& operator=(Stdio&&) = default;

    Tag tag() const { return tag_; }
    bool makes_pipe() const { return tag_ == Tag::Piped; }
    // The descriptor of an Fd choice (-1 for the others).
    RawFd raw_fd() const { return fd_.as_raw_fd(); }

private:
    explicit Stdio(Tag tag) : tag_(tag), fd_(::zeph::os::fd::internal::NoFd{}) {}
    explicit Stdio(OwnedFd&& fd) : tag_(Tag::Fd), fd_(core::move(fd)) {}

    Tag tag_;
    OwnedFd fd_;
};

// What the child installs on one stream.
class ChildStream {
public:
    enum class Tag : core::u8 { Inherit, Explicit, Owned };

    static ChildStream Inherit() { return ChildStream(Tag::Inherit, -1, core::None); }
    // A descriptor the command owns.
    static ChildStream Explicit(RawFd fd) { return ChildStream(Tag::Explicit, fd, core::None); }
    // A descriptor made for this spawn, closed in the parent afterwards.
    static ChildStream Owned(FileDesc&& fd) {
        RawFd raw = fd.as_raw_fd();
        return ChildStream(Tag::Owned, raw, core::Option<FileDesc>(core::move(fd)));
    }

    ChildStream(ChildStream&&) = default;
    ChildStream& operator=(ChildStream&&) = default;

    Tag tag() const { return tag_; }
    // The descriptor to install, or -1 to leave the stream as it is.
    RawFd fd() const { return fd_; }

private:
    ChildStream(Tag tag, RawFd fd, core::Option<FileDesc>&& owned) : tag_(tag), fd_(fd), owned_(core::move(owned)) {}

    Tag tag_;
    RawFd fd_;
    core::Option<FileDesc> owned_;
};

// The child's three streams.
struct ChildPipes {
    ChildStream stdin_;
    ChildStream stdout_;
    ChildStream stderr_;
};

// The parent's ends of the pipes: a writer for stdin, readers for the others.
struct StdioPipes {
    core::Option<AnonPipe> stdin_;
    core::Option<AnonPipe> stdout_;
    core::Option<AnonPipe> stderr_;
};

struct ChildSetup {
    ChildPipes child;
    StdioPipes parent;
};

// C strings and a null-terminated array of pointers to them (argv, envp).
class CStringArray {
public:
    CStringArray() { ptrs_.push(nullptr); }
    CStringArray(CStringArray&&) = default;
    CStringArray& operator=(CStringArray&&) = default;

    void push(CString&& item) {
        // Pointers stay valid when `items_` grows: each C string owns its bytes.
        ptrs_.as_mut_slice()[ptrs_.len() - 1] = item.as_ptr();
        ptrs_.push(nullptr);
        items_.push(core::move(item));
    }
    // Replaces item `i`, which exists.
    void set(core::usize i, CString&& item) {
        ptrs_.as_mut_slice()[i] = item.as_ptr();
        items_.as_mut_slice()[i] = core::move(item);
    }
    core::usize len() const { return items_.len(); }
    core::Slice<const CString> items() const { return items_.as_slice(); }
    const char* const* as_ptr() const { return ptrs_.as_ptr(); }
    char* const* as_exec_ptr() const { return const_cast<char* const*>(ptrs_.as_ptr()); }

private:
    Vec<CString> items_;
    Vec<const char*> ptrs_;
};

// A closure run in the child before exec.
struct PreExecVtable : ::alloc::boxed::VtableHeader {
    io::Result<void> (*call)(void* self);

    template <class F> static constexpr PreExecVtable for_type() {
        return PreExecVtable{::alloc::boxed::VtableHeader::for_type<F>(),
                             [](void* self) -> io::Result<void> { return (*static_cast<F*>(self))(); }};
    }
};
using PreExec = ::alloc::boxed::DynBox<PreExecVtable>;

// The arguments after argument 0, as OsStr; knows its exact length.
class CommandArgs {
public:
    explicit CommandArgs(core::Slice<const CString> rest) : rest_(rest) {}
    core::Option<OsStr> next() {
        if (rest_.is_empty()) return core::None;
        OsStr s = OsStr::from_bytes(rest_[0].as_bytes());
        rest_ = rest_.slice_from(1);
        return s;
    }
    core::usize len() const { return rest_.len(); }
    bool is_empty() const { return rest_.is_empty(); }
    core::Slice<const CString> as_slice() const { return rest_; }

private:
    core::Slice<const CString> rest_;
};

class Command {
public:
    ZEPH_EXPORT explicit Command(OsStr program);
    Command(Command&&) = default;
    Command& operator=(Command&&) = default;

    ZEPH_EXPORT void arg(OsStr arg);
    ZEPH_EXPORT void set_arg_0(OsStr arg);
    ZEPH_EXPORT void cwd(OsStr dir);
    CommandEnv& env_mut() { return env_; }
    void env_clear() { env_.clear(); }
    void stdin_(Stdio&& s) { stdin_choice_ = core::Option<Stdio>(core::move(s)); }
    void stdout_(Stdio&& s) { stdout_choice_ = core::Option<Stdio>(core::move(s)); }
    void stderr_(Stdio&& s) { stderr_choice_ = core::Option<Stdio>(core::move(s)); }
    void uid(core::u32 id) { uid_ = core::Option<core::u32>(id); }
    void gid(core::u32 id) { gid_ = core::Option<core::u32>(id); }
    ZEPH_EXPORT void groups(core::Slice<const core::u32> groups);
    void pgroup(core::i32 pgroup) { pgroup_ = core::Option<core::i32>(pgroup); }
    void create_pidfd(bool yes) { create_pidfd_ = yes; }
    void pre_exec(PreExec&& f) { closures_.push(core::move(f)); }

    OsStr get_program() const { return OsStr::from_bytes(program_.as_bytes()); }
    CommandArgs get_args() const { return CommandArgs(args_.items().slice_from(1)); }
    CommandEnvs get_envs() const { return env_.iter(); }
    core::Option<OsStr> get_current_dir() const {
        if (cwd_.is_none()) return core::None;
        return OsStr::from_bytes(cwd_.unwrap_unchecked().as_bytes());
    }

    const CString& get_program_cstr() const { return program_; }
    ProgramKind get_program_kind() const { return program_kind_; }
    const CStringArray& get_argv() const { return args_; }
    const CommandEnv& env() const { return env_; }
    const core::Option<CString>& get_cwd() const { return cwd_; }
    core::Option<core::u32> get_uid() const { return uid_; }
    core::Option<core::u32> get_gid() const { return gid_; }
    const core::Option<Vec<core::u32>>& get_groups() const { return groups_; }
    core::Option<core::i32> get_pgroup() const { return pgroup_; }
    bool get_create_pidfd() const { return create_pidfd_; }
    bool saw_nul() const { return saw_nul_; }
    Vec<PreExec>& get_closures() { return closures_; }
    bool has_closures() const { return !closures_.is_empty(); }

    // The environment for the child: none when nothing changes (the child
    // inherits `environ` as it is at exec), else the parent's variables with
    // the changes applied, in name order. A name that is empty or has '=' after
    // its first byte is InvalidInput "invalid environment variable name"; a
    // nul byte in a name or value, the nul-byte error.
    ZEPH_EXPORT io::Result<core::Option<CStringArray>> capture_env() const;

    // The child's streams and the parent's pipe ends for the choices, with
    // `default_` for unset ones (stdin: `default_` only when `needs_stdin`,
    // else Null). Descriptors made before an error are closed.
    ZEPH_EXPORT io::Result<ChildSetup> setup_io(Stdio::Tag default_, bool needs_stdin) const;

private:
    CString program_;
    CStringArray args_;
    CommandEnv env_;
    core::Option<CString> cwd_;
    core::Option<core::u32> uid_;
    core::Option<core::u32> gid_;
    bool saw_nul_ = false;
    Vec<PreExec> closures_;
    core::Option<Vec<core::u32>> groups_;
    core::Option<Stdio> stdin_choice_;
    core::Option<Stdio> stdout_choice_;
    core::Option<Stdio> stderr_choice_;
    core::Option<core::i32> pgroup_;
    bool create_pidfd_ = false;
    ProgramKind program_kind_;
};

// The nul-byte error of spawning.
ZEPH_EXPORT io::Error nul_in_command();

}  // namespace zeph::sys::unix_::process::process_common

namespace zeph::sys::unix_::process {
using process_common::ChildPipes;
using process_common::ChildSetup;
using process_common::ChildStream;
using process_common::Command;
using process_common::CommandArgs;
using process_common::CStringArray;
using process_common::PreExec;
using process_common::ProgramKind;
using process_common::Stdio;
using process_common::StdioPipes;
}  // namespace zeph::sys::unix_::process

template <> struct core::fmt::Debug<zeph::sys::unix_::process::ProgramKind> {
    ZEPH_EXPORT static Result fmt(zeph::sys::unix_::process::ProgramKind kind, Formatter& f);
};
template <> struct core::fmt::Debug<zeph::sys::unix_::process::CommandArgs> {
    ZEPH_EXPORT static Result fmt(const zeph::sys::unix_::process::CommandArgs& args, Formatter& f);
};
template <> struct core::fmt::Debug<zeph::sys::unix_::process::Command> {
    ZEPH_EXPORT static Result fmt(const zeph::sys::unix_::process::Command& cmd, Formatter& f);
};
