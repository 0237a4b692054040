/*
 * Exercises the process-spawning API from the builder to the collected result: a Command is
 * described, spawned as a Child or run to its end, and its ExitStatus, Output or error compared
 * with fixed text. Many cases run twice, once as configured and once with a no-op pre-exec closure
 * that forces the fork path, since both ways of starting a child must give the same result. A
 * table of scenarios is also compared with Python's subprocess module. Cases that close standard
 * descriptors, panic or replace the process image do so in a separate child, whose exit status and
 * captured streams carry the verdict back.
 */
#include "zeph/process.hpp"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "alloc/fmt.hpp"
#include "alloc/vec/vec.hpp"
#include "core/fmt/format_string.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/temp_dir.hpp"
#include "zeph/fs.hpp"
#include "zeph/thread/builder.hpp"

using alloc::string::String;
using alloc::vec::Vec;
using core::Slice;
using core::Str;
using core::u8;
using core::usize;
using zeph::ffi::OsStr;
using zeph::process::Child;
using zeph::process::Command;
using zeph::process::ExitStatus;
using zeph::process::ExitStatusError;
using zeph::process::Output;
using zeph::process::Stdio;
namespace io = zeph::io;
namespace sysp = zeph::sys::unix_::process;

namespace {

// The result points into the given bytes and must not outlive them; that is why stdout_of copies
// it into a String before its Output goes away.
Str text(Slice<const u8> b) { return Str(reinterpret_cast<const char*>(b.data()), b.len()); }
Str text(OsStr s) { return text(s.as_bytes()); }
Str text(const Vec<u8>& v) { return text(v.as_slice()); }

// What the command wrote to its standard output (run through output()).
String stdout_of(Command& cmd) {
    // A failed spawn stops here at unwrap, but the exit status is not looked at: a command that
    // starts and then fails shows up through its text alone.
    Output out = cmd.output().unwrap();
    return String::from(text(out.stdout_));
}

template <core::fmt::FixedString S, class T> String render(const T& value) { return alloc::fmt::format<S>(value); }

// A no-op pre-exec closure: its presence sends a spawn down the fork path.
Command& forked(Command& c) {
    // The closure has to run in the child between fork and exec, a point at which posix_spawn
    // offers no hook, so even one that does nothing rules that path out. The same Command comes
    // back so that calls can be chained.
    return c.pre_exec([]() -> io::Result<void> { return core::Ok(); });
}

// True when no child of this process is left unreaped.
bool no_children_left() {
    int st;
    // waitpid gives 0 for a child that is still running and a pid for one that has ended, so
    // either makes this false; ECHILD means there is no child at all. Finding an ended child also
    // reaps it, so a second call can answer differently.
    return ::waitpid(-1, &st, WNOHANG) == -1 && errno == ECHILD;
}

}  // namespace

namespace zt {
inline Shown show(const String& s) { return show(s.as_str()); }
}  // namespace zt

// ---------------------------------------------------------- description

TEST_CASE(program_kinds_argv_and_accessors) {
    struct Case {
        const char* program;
        sysp::ProgramKind kind;
    };
    // The slash decides: none, as in "ls" or the empty name, means a PATH lookup, a leading one
    // means absolute, and one further in means relative to the working directory.
    const Case cases[] = {{"ls", sysp::ProgramKind::PathLookup},
                          {"", sysp::ProgramKind::PathLookup},
                          {"bin/ls", sysp::ProgramKind::Relative},
                          {"./ls", sysp::ProgramKind::Relative},
                          {"/bin/ls", sysp::ProgramKind::Absolute}};
    for (const Case& c : cases) CHECK(Command(Str::from_c_str(c.program)).as_inner().get_program_kind() == c.kind);

    Command cmd("prog");
    cmd.arg("one").arg("two");
    const char* const* argv = cmd.as_inner().get_argv().as_ptr();
    CHECK_EQ(Str::from_c_str(argv[0]), "prog");
    CHECK_EQ(Str::from_c_str(argv[2]), "two");
    // Program plus two arguments fill slots 0 to 2, and exec needs a null pointer right after the
    // last one.
    CHECK(argv[3] == nullptr);
    // The program name is argv[0] but not an argument, so the count is 2 although argv holds three
    // strings.
    CHECK_EQ(cmd.get_args().len(), usize{2});
    CHECK_EQ(render<"{:?}">(cmd.get_args()), "[\"one\", \"two\"]");
    CHECK_EQ(text(cmd.get_program()), "prog");
    CHECK(cmd.get_current_dir().is_none());
    cmd.current_dir("/tmp");
    CHECK_EQ(text(cmd.get_current_dir().unwrap().as_os_str()), "/tmp");

    CHECK_EQ(render<"{:?}">(cmd), "\"prog\" \"one\" \"two\"");
    cmd.arg0("shown\tname");
    // arg0 replaces just what the child sees as argv[0]. The program to be run is unchanged, and
    // the debug form puts it in brackets in front once the two differ.
    CHECK_EQ(render<"{:?}">(cmd), "[\"prog\"] \"shown\\tname\" \"one\" \"two\"");
    CHECK_EQ(render<"{:?}">(Stdio::piped()), "Stdio { .. }");
    CHECK(Stdio::piped().makes_pipe() && !Stdio::null().makes_pipe() && !Stdio::inherit().makes_pipe());
}

TEST_CASE(environment_changes_are_kept_in_name_order) {
    Command cmd("env");
    // The second ALPHA overwrites the first, leaving three entries. HOME stays as an entry without
    // a value, because the inherited environment would otherwise supply it to the child.
    cmd.env("ZED", "z").env("ALPHA", "a").env_remove("HOME").env("ALPHA", "b");
    CHECK_EQ(cmd.get_envs().len(), usize{3});
    CHECK_EQ(render<"{:?}">(cmd.get_envs()), "[(\"ALPHA\", Some(\"b\")), (\"HOME\", None), (\"ZED\", Some(\"z\"))]");
    CHECK_EQ(render<"{:?}">(cmd.as_inner().env()),
             "CommandEnv { clear: false, vars: {\"ALPHA\": Some(\"b\"), \"HOME\": None, \"ZED\": Some(\"z\")} }");
    // The changes so far touch other names, so PATH counts as unchanged. The flag matters for
    // spawning: a changed PATH leads to the fork path.
    CHECK(!cmd.as_inner().env().have_changed_path());

    // After a clear there is nothing to remove from: the entry goes away.
    cmd.env_clear().env("PATH", "/bin").env("X", "1").env_remove("X");
    CHECK_EQ(render<"{:?}">(cmd.get_envs()), "[(\"PATH\", Some(\"/bin\"))]");
    CHECK(cmd.as_inner().env().have_changed_path());
}

TEST_CASE(exit_status_forms) {
    struct Case {
        core::i32 raw;
        const char* display;
    };
    // These follow the Linux wait status layout. The low seven bits hold the ending signal, 0x80
    // marks a core dump, and bits 8 to 15 hold the exit code. A low byte of 0x7F means stopped,
    // with the signal in the next byte: 0x137F gives 0x13, which is 19. 0xFFFF stands for
    // continued, and 0xFF fits none of these forms.
    const Case cases[] = {
        {0x0, "exit status: 0"},
        {0x100, "exit status: 1"},
        {0x89, "signal: 9 (SIGKILL) (core dumped)"},
        {0x0F, "signal: 15 (SIGTERM)"},
        {0x137F, "stopped (not terminated) by signal: 19 (SIGSTOP)"},
        {0xFFFF, "continued (WIFCONTINUED)"},
        {0xFF, "unrecognised wait status: 255 0xff"},
    };
    for (const Case& c : cases) CHECK_EQ(render<"{}">(ExitStatus::from_raw(c.raw)), Str::from_c_str(c.display));

    // 0x8B is 0x80 plus 11: ended by signal 11 with a core dump, and therefore without an exit
    // code.
    ExitStatus s = ExitStatus::from_raw(0x8B);
    CHECK(s.code().is_none() && s.signal().unwrap() == 11 && s.core_dumped());
    CHECK(ExitStatus::from_raw(0x137F).stopped_signal().unwrap() == 19);
    // A stopped process has not ended, so its signal is reported by stopped_signal and must not
    // appear as an ending signal.
    CHECK(ExitStatus::from_raw(0x137F).signal().is_none());
    CHECK_EQ(render<"{:?}">(ExitStatus::from_raw(256)), "ExitStatus(unix_wait_status(256))");
    CHECK(ExitStatus::from_raw(0).exit_ok().is_ok());
    // 0x300 is 768 and carries 3 in the exit code byte. The error keeps the raw value, so
    // into_status gives back an equal status.
    ExitStatusError e = ExitStatus::from_raw(0x300).exit_ok().unwrap_err();
    CHECK_EQ(render<"{}">(e), "process exited unsuccessfully: exit status: 3");
    CHECK_EQ(render<"{:?}">(e), "ExitStatusError(unix_wait_status(768))");
    CHECK(e.code_nonzero().unwrap().get() == 3);
    CHECK(e.into_status() == ExitStatus::from_raw(0x300));

    // An ExitStatusError must hold a nonzero status, so building one from 0 panics. It runs in a
    // child so that the panic can be seen as exit status 101 and a message on standard error.
    zt::ChildResult r = zt::run_in_child([] { (void)ExitStatusError::from_raw(0); });
    CHECK_EQ(r.status, 101);
    CHECK(zt::contains(r.err_str(), "<ExitStatusError as ExitStatusExt>::from_raw(0) but zero is not an error"));
}

TEST_CASE(output_debug_shows_text_or_bytes) {
    // 0xFF can't occur in UTF-8, so the whole stream is shown as numbers, including the 'a' as 97,
    // while the valid stdout is shown as a quoted string.
    Vec<u8> bytes;
    bytes.push(0xFF);
    bytes.push('a');
    Output out{ExitStatus::from_raw(0), Vec<u8>::from(Str("hi\n").as_bytes()), core::move(bytes)};
    CHECK_EQ(render<"{:?}">(out),
             "Output { status: ExitStatus(unix_wait_status(0)), stdout: \"hi\\n\", stderr: [255, 97] }");
}

// ------------------------------------------------ against Python's subprocess

namespace {

// The real interpreter (not a wrapper script that changes the environment),
// or an empty string when there is none.
String python() {
    // The static's initializer runs on the first call and its result is kept, so the interpreter
    // is started once and later calls just clone the path.
    static String found = [] {
        Command c("python3");
        c.args({"-c", "import sys; sys.stdout.write(sys.executable)"});
        io::Result<Output> r = c.output();
        // The order matters: is_err is tested first, so the unchecked access is reached only with
        // an Output present. A python3 that can't be started and one that fails both give the
        // empty string.
        if (r.is_err() || !r.unwrap_unchecked().status.success()) return String();
        return String::from(text(r.unwrap_unchecked().stdout_));
    }();
    return found.clone();
}

// Runs argv as Python's subprocess.run would with the given changes, and
// renders returncode, the length of stdout, stdout and stderr.
constexpr const char* ORACLE =
    "import os, subprocess, sys\n"
    "a = sys.argv[1:]; i = a.index('--')\n"
    "env = {} if a[1] == 'clear' else dict(os.environ)\n"
    "for op in a[2:i]:\n"
    "    if op[0] == '+':\n"
    "        k, v = op[1:].split('=', 1); env[k] = v\n"
    "    else:\n"
    "        env.pop(op[1:], None)\n"
    "r = subprocess.run(a[i + 1:], env=env, cwd=a[0] or None, capture_output=True)\n"
    "sys.stdout.buffer.write(b'%d\\n%d\\n' % (r.returncode, len(r.stdout)) + r.stdout + r.stderr)\n";

// Both arrays rely on null entries as end marks, which aggregate initialization supplies for slots
// left out. ops may use its three slots fully because its readers also stop at the array's end;
// argv is read until a null, so it holds at most seven words.
struct Scenario {
    const char* cwd;  // "" for none
    bool clear;
    const char* ops[3];  // "+NAME=VALUE" sets, "-NAME" removes
    const char* argv[8];
};

// Builds the same text as the Python script, namely return code, stdout length, stdout and stderr,
// so that the two results can be compared as plain strings.
String run_ours(const Scenario& s, bool fork_path) {
    Command cmd(Str::from_c_str(s.argv[0]));
    for (usize i = 1; s.argv[i] != nullptr; ++i) cmd.arg(Str::from_c_str(s.argv[i]));
    if (*s.cwd) cmd.current_dir(Str::from_c_str(s.cwd));
    // Clearing comes before the changes are applied, as in the script; done afterwards it would
    // throw away the variables just set.
    if (s.clear) cmd.env_clear();
    for (const char* op : s.ops) {
        if (op == nullptr) break;
        Str o = Str::from_c_str(op);
        if (op[0] == '+') {
            // The search starts after the '+' and takes the first '=', so a value may contain more
            // of them. For "+AAA=a=b" eq becomes 4, the name is "AAA" and the value "a=b". A '+'
            // entry must contain an '=' for the loop to end.
            usize eq = 1;
            while (op[eq] != '=') ++eq;
            cmd.env(o.slice(1, eq), o.slice_from(eq + 1));
        } else {
            cmd.env_remove(o.slice_from(1));
        }
    }
    if (fork_path) forked(cmd);
    Output out = cmd.output().unwrap();
    // Python's returncode: the exit code, or minus the signal.
    core::i32 rc = out.status.code().is_some() ? out.status.code().unwrap() : -out.status.signal().unwrap();
    // The length marks where stdout ends. Without it, text that moved from one stream to the other
    // could still give an equal result.
    String r = alloc::fmt::format<"{}\n{}\n">(rc, out.stdout_.len());
    r.push_str(text(out.stdout_));
    r.push_str(text(out.stderr_));
    return r;
}

String run_python(const String& py, const Scenario& s) {
    Command cmd(py.as_str());
    // The script expects this order: working directory, "clear" or "keep", the changes, "--", then
    // the command. An empty directory becomes None there, meaning no change.
    cmd.args({OsStr("-c"), Str::from_c_str(ORACLE), Str::from_c_str(s.cwd), s.clear ? OsStr("clear") : OsStr("keep")});
    for (const char* op : s.ops)
        if (op != nullptr) cmd.arg(Str::from_c_str(op));
    // The script cuts at the first "--", so neither the directory nor a change may be that string;
    // the command's own words come later and may contain it.
    cmd.arg("--");
    for (usize i = 0; s.argv[i] != nullptr; ++i) cmd.arg(Str::from_c_str(s.argv[i]));
    Output out = cmd.output().unwrap();
    // This covers the script itself. The exit code of the command it ran is part of the printed
    // text, so a scenario ending with 255 or a signal still passes here.
    CHECK(out.status.success());
    return String::from(text(out.stdout_));
}

}  // namespace

TEST_CASE(children_behave_as_under_python_subprocess) {
    String py = python();
    if (py.is_empty()) {
        ::fprintf(stderr, "python3 not found: comparison skipped\n");
        return;
    }
    // The environment listing with several variables goes through sort because the two sides may
    // pass them in different orders. The empty word and the '*' in the first scenario show that
    // arguments arrive unchanged, without being dropped or expanded by a shell.
    const Scenario scenarios[] = {
        {"",
         false,
         {},
         {"/bin/sh", "-c", "printf '%s|' \"$0\" \"$@\"; exit 7", "zero", "a b", "", "\xc3\xbc*", nullptr}},
        {"", true, {"+ONLY=1"}, {"/usr/bin/env", nullptr}},
        {"", false, {"-HOME", "+ZED=z", "+AAA=a=b"}, {"/bin/sh", "-c", "env | sort", nullptr}},
        {"/", false, {}, {"/bin/pwd", nullptr}},
        {"/usr", false, {"+PATH=/bin"}, {"sh", "-c", "pwd; echo $PATH", nullptr}},
        {"", false, {}, {"/bin/sh", "-c", "echo out; echo err >&2; exit 255", nullptr}},
        {"", false, {}, {"/bin/sh", "-c", "kill -TERM $$", nullptr}},
        {"", false, {}, {"/bin/sh", "-c", "kill -KILL $$", nullptr}},
        // 4 MiB on each stream, standard error first: a reader that drains
        // one pipe before the other would deadlock here.
        {"",
         false,
         {},
         {"/bin/sh", "-c", "head -c 4194304 /dev/zero | tr '\\0' e >&2; head -c 4194304 /dev/zero | tr '\\0' o",
          nullptr}},
    };
    for (const Scenario& s : scenarios) {
        // One Python result serves as the reference for both of our runs, so the two spawn paths
        // are compared with each other as well.
        String expected = run_python(py, s);
        for (bool fork_path : {false, true}) {
            String got = run_ours(s, fork_path);
            // The report names the script in argv[2] if there is one, otherwise the program, and
            // cuts both texts at 200 characters because one scenario yields 8 MiB.
            if (!(got == expected)) {
                ::fprintf(stderr, "scenario %s (fork path %d): got %.200s\nexpected %.200s\n",
                          s.argv[2] ? s.argv[2] : s.argv[0], fork_path, got.as_str().data(), expected.as_str().data());
            }
            CHECK(got == expected);
        }
    }
}

TEST_CASE(killed_children_display_their_signal) {
    for (bool fork_path : {false, true}) {
        Command cmd("/bin/sh");
        // In the shell $$ is its own pid, so the shell kills itself and the parent sees a signal
        // rather than an exit code.
        cmd.args({"-c", "kill -KILL $$"});
        if (fork_path) forked(cmd);
        ExitStatus s = cmd.status().unwrap();
        CHECK_EQ(render<"{}">(s), "signal: 9 (SIGKILL)");
        CHECK_EQ(render<"{}">(s.exit_ok().unwrap_err()), "process exited unsuccessfully: signal: 9 (SIGKILL)");
    }
}

// ------------------------------------------------------------- spawning

TEST_CASE(exec_failures_come_back_as_the_childs_errno) {
    // A changed PATH takes the fork path; the message names ENOENT.
    Command missing("zt-no-such-program");
    missing.env("PATH", "/nonexistent");
    io::Result<Child> r = missing.spawn();
    CHECK(r.is_err());
    CHECK(r.unwrap_err_unchecked().kind() == io::ErrorKind::NotFound);
    CHECK_EQ(render<"{}">(r.unwrap_err_unchecked()), "No such file or directory (os error 2)");
    // The forked child did exist until its exec failed. As spawn returned no Child to wait on,
    // spawn itself has to reap it.
    CHECK(no_children_left());

    // posix_spawnp reports the same through its result.
    io::Result<Child> p = Command("/nonexistent/prog").spawn();
    CHECK(p.unwrap_err().raw_os_error().unwrap() == ENOENT);
    // Executing a directory fails with EACCES, which maps to PermissionDenied and so differs from
    // the missing-file case above.
    io::Result<Child> d = Command("/").spawn();
    CHECK(d.unwrap_err().kind() == io::ErrorKind::PermissionDenied);

    // A failing pre-exec closure's error reaches the parent.
    Command closure("/bin/true");
    // EDOM is not an error exec reports, so finding it in the parent shows that it came from the
    // closure.
    closure.pre_exec([]() -> io::Result<void> { return core::Err(io::Error::from_raw_os_error(EDOM)); });
    CHECK(closure.spawn().unwrap_err().raw_os_error().unwrap() == EDOM);
    CHECK(no_children_left());
}

TEST_CASE(nul_bytes_and_bad_environment_names_fail_the_spawn) {
    const char with_nul[] = {'a', '\0', 'b'};
    // The length is given explicitly, since a C string conversion would end at the NUL and hide
    // the byte being tested.
    OsStr nul = OsStr::from_bytes(Slice<const u8>(reinterpret_cast<const u8*>(with_nul), 3));
    Command arg("/bin/true");
    arg.arg(nul);
    // arg() returns the builder and can't report an error, so the bad string is replaced by a
    // placeholder and the failure surfaces at spawn.
    CHECK_EQ(text(arg.get_args().next().unwrap()), "<string-with-nul>");
    io::Result<Child> r = arg.spawn();
    CHECK(r.unwrap_err_unchecked().kind() == io::ErrorKind::InvalidInput);
    CHECK_EQ(render<"{}">(r.unwrap_err_unchecked()), "nul byte found in provided data");

    struct Case {
        OsStr name;
        OsStr value;
    };
    // Rejected are an empty name, a '=' after the first character of the name, and a NUL in name
    // or value. Accepting "A=B" with value "v" would give "A=B=v", which a child reads as A with
    // the value "B=v".
    const Case cases[] = {{"", "v"}, {"A=B", "v"}, {"AB=", "v"}, {nul, "v"}, {"OK", nul}};
    for (const Case& c : cases) {
        // Both modes are tried because a bad entry must be refused whether it is added to the
        // inherited environment or to an empty one.
        for (bool clear : {false, true}) {
            Command cmd("/bin/true");
            if (clear) cmd.env_clear();
            cmd.env(c.name, c.value);
            io::Result<ExitStatus> s = cmd.status();
            CHECK(s.is_err() && s.unwrap_err_unchecked().kind() == io::ErrorKind::InvalidInput);
        }
    }
    // A leading '=' belongs to the name.
    Command lead("/usr/bin/env");
    lead.env_clear().env("=A", "1");
    CHECK_EQ(stdout_of(lead), "=A=1\n");
}

TEST_CASE(wait_try_wait_and_kill) {
    Command cmd("cat");
    Child child = cmd.stdin_(Stdio::piped()).stdout_(Stdio::null()).spawn().unwrap();
    // cat can't have ended yet: the parent still holds the writing end of its stdin, so it waits
    // for input.
    CHECK(child.try_wait().unwrap().is_none());
    CHECK_EQ(render<"{:?}">(child), "Child { stdin: Some(ChildStdin { .. }), stdout: None, stderr: None, .. }");
    child.kill().unwrap();
    ExitStatus s = child.wait().unwrap();
    CHECK(s.signal().unwrap() == SIGKILL);
    // The first wait has reaped the process, so this status has to come from what the Child
    // remembered; asking the system again would find no such child.
    CHECK(child.try_wait().unwrap().unwrap() == s);
    // Once reaped, the pid may belong to some other process, so kill must refuse instead of
    // sending a signal.
    io::Result<void> again = child.kill();
    CHECK_EQ(render<"{}">(again.unwrap_err()), "invalid argument: can't kill an exited process");

    // status() closes a piped stdin before waiting: cat sees its end.
    Command piped("cat");
    CHECK(piped.stdin_(Stdio::piped()).stdout_(Stdio::null()).status().unwrap().success());
}

TEST_CASE(piped_streams_read_and_write) {
    for (bool fork_path : {false, true}) {
        Command cmd("tr");
        cmd.args({"a-z", "A-Z"}).stdin_(Stdio::piped()).stdout_(Stdio::piped());
        if (fork_path) forked(cmd);
        Child child = cmd.spawn().unwrap();
        // These few bytes fit in the pipe's buffer, so the write finishes even if tr has not begun
        // to read.
        child.stdin_.as_mut().unwrap().write_all(Str("hello pipe").as_bytes()).unwrap();
        // The Child is moved in and used up. tr ends only when its input does, so the stdin handle
        // still held in the Child has to be closed before waiting.
        Output out = core::move(child).wait_with_output().unwrap();
        CHECK(out.status.success());
        CHECK_EQ(text(out.stdout_), "HELLO PIPE");
        // stderr was not piped, so there is nothing to collect and its buffer stays empty.
        CHECK(out.stderr_.is_empty());
    }
}

TEST_CASE(a_pipe_end_of_one_child_feeds_another) {
    Command producer("/bin/sh");
    Child first = producer.args({"-c", "echo one; echo two"}).stdout_(Stdio::piped()).spawn().unwrap();
    Command consumer("wc");
    // take() moves the reading end out of the first Child, and the consumer's Command then owns
    // it. wc finishes only if no writing end remains open in the parent, since it counts until end
    // of input.
    consumer.arg("-l").stdin_(Stdio::from(first.stdout_.take().unwrap()));
    Output out = consumer.output().unwrap();
    CHECK(first.wait().unwrap().success());
    CHECK_EQ(text(out.stdout_), "2\n");
}

TEST_CASE(files_as_streams) {
    zt_support::TempDir dir;
    zt_support::TempDir::Name in = dir.join("in"), out = dir.join("out");
    {
        zeph::fs::File f = zeph::fs::File::create(in.str()).unwrap();
        f.write_all(Str("from a file\n").as_bytes()).unwrap();
    }
    for (bool fork_path : {false, true}) {
        // The Command and its two file handles are made anew in each round, because Stdio::from
        // takes ownership of the File it is given.
        Command cmd("tr");
        cmd.args({"a-z", "A-Z"})
            .stdin_(Stdio::from(zeph::fs::File::open(in.str()).unwrap()))
            .stdout_(Stdio::from(zeph::fs::File::create(out.str()).unwrap()));
        if (fork_path) forked(cmd);
        CHECK(cmd.status().unwrap().success());
        String written;
        zeph::fs::File::open(out.str()).unwrap().read_to_string(written).unwrap();
        CHECK_EQ(written, "FROM A FILE\n");
    }
}

TEST_CASE(working_directory_on_both_paths) {
    for (bool fork_path : {false, true}) {
        Command cmd("pwd");
        cmd.current_dir("/usr");
        if (fork_path) forked(cmd);
        CHECK_EQ(stdout_of(cmd), "/usr\n");
        Command bad("pwd");
        bad.current_dir("/nonexistent-dir");
        if (fork_path) forked(bad);
        // The directory is entered on the child's side of the start, yet a failure there must come
        // back as the spawn's own error, not as a child that exits badly.
        CHECK(bad.output().unwrap_err().kind() == io::ErrorKind::NotFound);
    }
}

TEST_CASE(children_start_with_default_sigpipe_and_an_empty_mask) {
    // The test program ignores SIGPIPE (start-up); block a signal as well.
    sigset_t block, old;
    ::sigemptyset(&block);
    ::sigaddset(&block, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &block, &old);
    for (bool fork_path : {false, true}) {
        Command cmd("grep");
        cmd.args({"-E", "^Sig(Blk|Ign)", "/proc/self/status"});
        if (fork_path) forked(cmd);
        Output out = cmd.output().unwrap();
        // SIGPIPE is bit 12 of the ignored set: whatever else a shell may
        // ignore, it is not.
        Str s = text(out.stdout_);
        // The mask is inherited through exec, so without a reset SIGUSR1, blocked above, would
        // show as a nonzero digit here.
        CHECK(zt::contains(s, "SigBlk:\t0000000000000000\n"));
        const void* found = ::memmem(s.data(), s.len(), "SigIgn:\t", 8);
        CHECK(found != nullptr);
        // Keeps the pointer arithmetic below away from a null pointer when the line was not found.
        if (found == nullptr) continue;
        const char* ign = static_cast<const char*>(found) + 8;
        // The mask has 16 hex digits of four bits, the highest first. Bits 0 to 11 fill the last
        // three, so index 12 holds bits 12 to 15, with bit 12 as its lowest. A mask with SIGPIPE
        // alone reads 0000000000001000, whose digit at index 12 is '1'.
        u8 digit = static_cast<u8>(ign[16 - 4]);  // bits 12-15
        int nibble = digit <= '9' ? digit - '0' : digit - 'a' + 10;
        CHECK((nibble & 1) == 0);
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

TEST_CASE(process_groups_on_both_paths) {
    for (bool fork_path : {false, true}) {
        Command cmd("cat");
        // Group 0 asks for a new group led by the child, so its group id equals its pid. The piped
        // stdin keeps cat alive until getpgid has looked.
        cmd.stdin_(Stdio::piped()).process_group(0);
        if (fork_path) forked(cmd);
        Child child = cmd.spawn().unwrap();
        CHECK_EQ(static_cast<core::u32>(::getpgid(static_cast<pid_t>(child.id()))), child.id());
        // stdin_ is still in the Child here, so wait has to close it first; otherwise cat would go
        // on reading and this would never return.
        CHECK(child.wait().unwrap().success());
    }
}

TEST_CASE(credentials_when_running_as_root) {
    // Changing user and group ids needs privileges, so the case passes without checking when run
    // as another user.
    if (::getuid() != 0) return;
    for (bool with_groups : {false, true}) {
        Command cmd("/bin/sh");
        const core::u32 groups[] = {65533};
        cmd.args({"-c", "id -u; id -g; id -G"}).uid(65534).gid(65534);
        // id -G lists the group id along with the supplementary groups, so 65533 shows up after
        // 65534 only when the list was passed.
        if (with_groups) cmd.groups(Slice<const core::u32>(groups, 1));
        // Without a list, root's supplementary groups are dropped.
        CHECK_EQ(stdout_of(cmd),
                 Str::from_c_str(with_groups ? "65534\n65534\n65534 65533\n" : "65534\n65534\n65534\n"));
    }
}

// --------------------------------------------------- mended fault cases

TEST_CASE(closed_standard_descriptors_in_the_parent) {
    // With 0-2 closed, new pipes would take those numbers; a child given
    // one of them through dup2 onto itself would lose it at exec.
    for (bool fork_path : {false, true}) {
        // The closing of 0 to 2 must stay out of the test process. With standard error gone no
        // message could be printed, so the exit status names the step that failed: 2 spawning, 3
        // writing, 4 collecting, 5 wrong results.
        zt::ChildResult r = zt::run_in_child_uncaught([fork_path] {
            ::close(0);
            ::close(1);
            ::close(2);
            Command cmd("/bin/sh");
            cmd.args({"-c", "cat; echo err >&2"})
                .stdin_(Stdio::piped())
                .stdout_(Stdio::piped())
                .stderr_(Stdio::piped());
            if (fork_path) forked(cmd);
            io::Result<Child> spawned = cmd.spawn();
            if (spawned.is_err()) ::_exit(2);
            Child child = core::move(spawned).unwrap_unchecked();
            if (child.stdin_.as_mut().unwrap().write_all(Str("in").as_bytes()).is_err()) ::_exit(3);
            io::Result<Output> out = core::move(child).wait_with_output();
            if (out.is_err()) ::_exit(4);
            const Output& o = out.unwrap_unchecked();
            ::_exit(o.status.success() && text(o.stdout_) == "in" && text(o.stderr_) == "err\n" ? 0 : 5);
        });
        CHECK(r.exited);
        CHECK_EQ(r.status, 0);
    }
}

TEST_CASE(the_exec_failure_pipe_stays_off_the_standard_descriptors) {
    // With 0 and 1 closed, an error pipe made there would be overwritten by
    // the child's stdout, and a failed exec would pass for a success.
    zt::ChildResult r = zt::run_in_child_uncaught([] {
        // The copy of standard error is made before 0 and 1 are closed and gets a number of at
        // least 10, leaving the low numbers free for whatever spawn opens next. It then becomes
        // the child's stdout.
        int out = ::fcntl(2, F_DUPFD_CLOEXEC, 10);
        ::close(0);
        ::close(1);
        Command cmd("zt-no-such-program");
        // The changed PATH selects the fork path, where an exec failure has to travel back to the
        // parent through a pipe.
        cmd.env("PATH", "/nonexistent").stdout_(Stdio::from(zeph::os::fd::OwnedFd::from_raw_fd(out)));
        io::Result<Child> spawned = cmd.spawn();
        ::_exit(spawned.is_err() && spawned.unwrap_err_unchecked().kind() == io::ErrorKind::NotFound ? 0 : 1);
    });
    CHECK_EQ(r.status, 0);
    CHECK_EQ(r.err_str(), "");
}

TEST_CASE(standard_descriptors_given_as_streams_are_swapped_correctly) {
    // The parent's 2 as stdout and its 1 as stderr: installed from copies
    // numbered 3 or higher, neither overwrites the other's source.
    for (bool fork_path : {false, true}) {
        zt::ChildResult r = zt::run_in_child([fork_path] {
            Command cmd("/bin/sh");
            // The OwnedFds take over descriptors 1 and 2, which is why this runs in a process of
            // its own. The shell's stdout is the parent's 2, so "to-out" must turn up in the
            // captured standard error and "to-err" in the captured output.
            cmd.args({"-c", "echo to-out; echo to-err >&2"})
                .stdout_(Stdio::from(zeph::os::fd::OwnedFd::from_raw_fd(2)))
                .stderr_(Stdio::from(zeph::os::fd::OwnedFd::from_raw_fd(1)));
            if (fork_path) forked(cmd);
            if (!cmd.status().is_ok_and([](ExitStatus s) { return s.success(); })) ::_exit(3);
        });
        CHECK_EQ(r.status, 0);
        CHECK_EQ(r.out_str(), "to-err\n");
        CHECK_EQ(r.err_str(), "to-out\n");
    }
}

TEST_CASE(a_child_that_aborts_does_not_take_the_parent_down) {
    struct Case {
        bool pidfd;
        bool panic;
    };
    const Case cases[] = {{false, false}, {true, false}, {true, true}};
    for (const Case& c : cases) {
        zt::ChildResult r = zt::run_in_child([c] {
            Command cmd("/bin/true");
            cmd.create_pidfd(c.pidfd);
            if (c.panic)
                cmd.pre_exec([]() -> io::Result<void> { core::panicking::panic("in the child"); });
            else
                cmd.pre_exec([]() -> io::Result<void> { ::abort(); });
            // The closure never returns, so the child dies before exec without reporting an error.
            // spawn must still hand back a Child, and the death shows only in its status.
            Child child = cmd.spawn().unwrap();
            if (c.pidfd) CHECK(child.pidfd().is_ok());
            ExitStatus s = child.wait().unwrap();
            // Both variants must end in SIGABRT. A panic that unwound out of the closure would
            // instead let the child carry on with the parent's code.
            CHECK(s.signal().unwrap() == SIGABRT);
            ::fputs("parent alive\n", stdout);
        });
        CHECK(r.exited);
        CHECK_EQ(r.status, 0);
        // The exact match also shows the line was printed once; a child that had returned into
        // this code would have added a second one.
        CHECK_EQ(r.out_str(), "parent alive\n");
    }
}

TEST_CASE(wait_with_output_returns_read_errors_and_reaps) {
    Command cmd("/bin/sh");
    Child child = cmd.args({"-c", "echo x"}).stdout_(Stdio::piped()).stderr_(Stdio::piped()).spawn().unwrap();
    // The pid is saved now because wait_with_output uses up the Child, and the final check still
    // needs it.
    core::u32 pid = child.id();
    // Reading a pipe's writing end fails with EBADF.
    zeph::sys::unix_::pipe::Pipes p = zeph::sys::unix_::pipe::open_pipe().unwrap();
    (void)child.stdout_.take();
    // The real reading end was dropped by take(), and a writing end of an unrelated pipe takes its
    // place, so the first read on stdout fails.
    child.stdout_ = core::Option<zeph::process::ChildStdout>(zeph::process::ChildStdout(core::move(p.writer)));
    io::Result<Output> out = core::move(child).wait_with_output();
    CHECK(out.unwrap_err().raw_os_error().unwrap() == EBADF);
    int st;
    // ECHILD for this very pid shows that the error return did not leave the child unreaped.
    CHECK(::waitpid(static_cast<pid_t>(pid), &st, WNOHANG) == -1 && errno == ECHILD);
}

TEST_CASE(spawning_from_a_thread_with_a_tiny_stack) {
    // posix_spawnp's child needs about 5 KiB of the caller's stack: from a
    // 4 KiB thread it would overflow it, so such a spawn takes the fork path.
    zt::ChildResult r = zt::run_in_child([] {
        auto h =
            zeph::thread::Builder()
                .stack_size(4096)
                .spawn([] { return Command("/bin/true").status().is_ok_and([](ExitStatus s) { return s.success(); }); })
                .unwrap();
        // join() yields the thread's own bool, so the check fails if the command could not be
        // started or did not succeed.
        CHECK(h.join().unwrap());
    });
    CHECK(r.exited);
    CHECK_EQ(r.status, 0);
    // Asked from the test's own thread, whose stack is large enough, the same question is answered
    // with yes.
    CHECK(sysp::process_inner::stack_allows_posix_spawn());
}

TEST_CASE(pidfds) {
    // valgrind does not know pidfd_open: the child then simply has none.
    if (::syscall(434, static_cast<long>(::getpid()), 0L) == -1 && errno == ENOSYS) return;
    Command cmd("cat");
    Child child = cmd.stdin_(Stdio::piped()).create_pidfd(true).spawn().unwrap();
    const zeph::process::PidFd* fd = child.pidfd().unwrap();
    // The descriptor must stay clear of 0 to 2, which belong to the standard streams.
    CHECK(fd->as_raw_fd() > 2);
    CHECK(fd->try_wait().unwrap().is_none());
    // From here on the child is handled through the descriptor alone: the signal is sent and the
    // status collected without using the Child's kill or wait.
    fd->kill().unwrap();
    CHECK(fd->wait().unwrap().signal().unwrap() == SIGKILL);

    Child plain = Command("/bin/true").spawn().unwrap();
    // A pidfd has to be requested before the spawn. Without that, asking for it is an error, while
    // the Child can still be waited on by the usual means.
    io::Result<const zeph::process::PidFd*> none = plain.pidfd();
    CHECK(none.is_err());
    CHECK_EQ(render<"{}">(none.unwrap_err_unchecked()), "No pidfd was created.");
    CHECK(plain.wait().unwrap().success());
}

TEST_CASE(exec_replaces_the_process_or_returns_its_error) {
    // A successful exec replaces the calling program, so it must happen in a separate process.
    zt::ChildResult r = zt::run_in_child([] {
        Command missing("/nonexistent/prog");
        // exec returns only if it failed, which is why its result is an Error and not a Result.
        // The process is still intact afterwards and can try again with another command.
        io::Error e = missing.exec();
        CHECK(e.kind() == io::ErrorKind::NotFound);
        Command cmd("/bin/sh");
        io::Error never = cmd.args({"-c", "echo replaced; exit 4"}).exec();
        (void)never;
        ::_exit(99);
    });
    // Status 4 comes from the shell's exit; had the second exec returned, it would be 99.
    CHECK_EQ(r.status, 4);
    CHECK_EQ(r.out_str(), "replaced\n");
}
