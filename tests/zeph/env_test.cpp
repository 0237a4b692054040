/*
 * Tests environment variables, path lists, well-known directories, the program's own path and its
 * arguments, mostly against what the C library or the kernel reports. Steps that panic, replace
 * environ, change directory or set arguments run in a child process, so their effects end with it;
 * the parent then judges the exit status and the captured output. Children report through say,
 * which formats a line to standard output, and text turns OS strings into comparable views. Tests
 * that change variables in the parent use names starting with ZT_ENV_ and remove them at the end,
 * because the environment is shared by the whole process. Two tests add threads to exercise the
 * lock around the environment.
 */
#include "zeph/env.hpp"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "alloc/fmt.hpp"
#include "alloc/vec/vec.hpp"
#include "core/fmt/format_string.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/threads.hpp"
#include "zeph/sys/unix/args.hpp"

using alloc::string::String;
using alloc::vec::Vec;
using core::Slice;
using core::Str;
using core::u8;
using core::usize;
using zeph::env::EnvPair;
using zeph::env::VarError;
using zeph::ffi::OsStr;
using zeph::ffi::OsString;
namespace env = zeph::env;
namespace io = zeph::io;

namespace {

// The length is passed explicitly so that a nul byte inside the text is kept; a conversion from a
// C string would stop there. The result borrows the bytes, which here come from string literals.
OsStr os(const char* s, usize n) { return OsStr::from_bytes(Slice<const u8>(reinterpret_cast<const u8*>(s), n)); }

// The bytes of an OS string as a view, for comparing and showing.
Str text(OsStr s) { return Str(reinterpret_cast<const char*>(s.as_bytes().data()), s.len()); }
// The view points into the OsString, so it must not be used after that string is changed, moved
// from or destroyed.
Str text(const OsString& s) { return text(s.as_os_str()); }
Str text(const zeph::path::PathBuf& p) { return text(p.as_os_str()); }

// Formats a single value to a String; comparing that with CHECK_EQ relies on the show overload for
// String further down.
template <core::fmt::FixedString S, class T> String render(const T& value) { return alloc::fmt::format<S>(value); }

// Writes formatted text to standard output (of a child, for its parent to
// check).
template <core::fmt::FixedString S, class... A> void say(const A&... args) {
    // The length goes to fwrite because a String carries no terminating nul. Output stays in the
    // stdio buffer, so a child that is about to panic has to call fflush first or the line may be
    // lost.
    String line = alloc::fmt::format<S>(args...);
    ::fwrite(line.as_str().data(), 1, line.len(), stdout);
}

// The value of `name` as the C library sees it, or null.
const char* c_value(const char* name) { return ::getenv(name); }

}  // namespace

namespace zt {
// Lets a failed CHECK_EQ print a String, by handing its text to the overload for string views.
inline Shown show(const String& s) { return show(s.as_str()); }
}  // namespace zt

TEST_CASE(var_os_and_var_read_what_set_var_wrote) {
    env::set_var("ZT_ENV_PLAIN", "value one");
    // Reading through getenv shows that set_var changed the C library's environment and not a
    // private copy.
    CHECK_EQ(Str::from_c_str(c_value("ZT_ENV_PLAIN")), "value one");
    core::Option<OsString> v = env::var_os("ZT_ENV_PLAIN");
    CHECK(v.is_some());
    // A failed CHECK does not end the test, so the unchecked unwrap needs its own guard. The same
    // pattern recurs through the file.
    if (v.is_some()) CHECK_EQ(text(v.unwrap_unchecked()), "value one");
    core::Result<String, VarError> s = env::var("ZT_ENV_PLAIN");
    CHECK(s.is_ok());
    if (s.is_ok()) CHECK_EQ(s.unwrap_unchecked().as_str(), "value one");

    // An empty value is a value.
    env::set_var("ZT_ENV_PLAIN", "");
    v = env::var_os("ZT_ENV_PLAIN");
    CHECK(v.is_some() && v.unwrap_unchecked().is_empty());

    env::remove_var("ZT_ENV_PLAIN");
    // A null pointer, unlike an empty string, means that the variable is really gone.
    CHECK(c_value("ZT_ENV_PLAIN") == nullptr);
    CHECK(env::var_os("ZT_ENV_PLAIN").is_none());
    // Removing what is not there is no error.
    env::remove_var("ZT_ENV_PLAIN");
}

TEST_CASE(a_name_with_a_nul_byte_is_never_truncated) {
    // "ZT_ENV_NUL" is set, so a lookup cut at the nul would find it.
    env::set_var("ZT_ENV_NUL", "found");
    // 15 bytes are the 10 of the name, the nul and the 4 of "tail". Without the explicit length
    // the literal would end at the nul and the lookup would succeed.
    CHECK(env::var_os(os("ZT_ENV_NUL\0tail", 15)).is_none());
    core::Result<String, VarError> s = env::var(os("ZT_ENV_NUL\0tail", 15));
    // A name that cannot exist is reported as a missing variable; there is no separate error for
    // the nul byte.
    CHECK(s.is_err() && s.unwrap_err_unchecked().is_not_present());
    env::remove_var("ZT_ENV_NUL");
}

TEST_CASE(var_errors_and_their_texts) {
    core::Result<String, VarError> missing = env::var("ZT_ENV_NEVER_SET");
    CHECK(missing.is_err());
    if (missing.is_err()) {
        const VarError& e = missing.unwrap_err_unchecked();
        CHECK(e.tag() == VarError::Tag::NotPresent);
        CHECK_EQ(render<"{}">(e), "environment variable not found");
        // The message has 30 characters, so right alignment to a width of 32 puts two spaces in
        // front. This shows that the Display form honours width and alignment.
        CHECK_EQ(render<"[{:>32}]">(e), "[  environment variable not found]");
        CHECK_EQ(render<"{:?}">(e), "NotPresent");
        CHECK_EQ(e.description(), "environment variable not found");
    }

    // The bytes FF and FE occur nowhere in valid UTF-8, so the conversion to String must fail
    // while the variable itself is set.
    env::set_var("ZT_ENV_BAD", os("\xFF\xFE", 2));
    core::Result<String, VarError> bad = env::var("ZT_ENV_BAD");
    CHECK(bad.is_err());
    if (bad.is_err()) {
        const VarError& e = bad.unwrap_err_unchecked();
        CHECK(e.tag() == VarError::Tag::NotUnicode);
        // The error carries the original bytes, so a caller can still use a value that was not
        // Unicode.
        CHECK_EQ(text(e.value()), "\xFF\xFE");
        CHECK_EQ(render<"{}">(e), "environment variable was not valid unicode: \"\\xFF\\xFE\"");
        CHECK_EQ(render<"{:?}">(e), "NotUnicode(\"\\xFF\\xFE\")");
        CHECK_EQ(e.description(), "environment variable was not valid unicode");
    }
    // The bytes themselves are still there for var_os.
    core::Option<OsString> raw = env::var_os("ZT_ENV_BAD");
    CHECK(raw.is_some() && text(raw.unwrap_unchecked()) == "\xFF\xFE");
    env::remove_var("ZT_ENV_BAD");

    // A VarError is an error type of io::Error.
    io::Error wrapped = io::Error::new_(io::ErrorKind::Other, VarError::NotPresent());
    // Display passes straight through to the wrapped error, with no kind or prefix added.
    CHECK_EQ(render<"{}">(wrapped), "environment variable not found");
}

TEST_CASE(failing_set_and_remove_panic_with_their_messages) {
    struct Row {
        bool set;  // set_var, else remove_var
        OsStr name;
        OsStr value;
        const char* message;
    };
    // The rows cover two sources of failure. An empty name or one with '=' is rejected by the
    // system with error 22, while a nul byte in the name or value is refused with the library's
    // own message. Names and values appear in Debug form, so a tab shows as \t and the byte FF as
    // \xFF.
    const Row rows[] = {
        {true, "A=B", "v", "failed to set environment variable `\"A=B\"` to `\"v\"`: Invalid argument (os error 22)"},
        {true, "", "v", "failed to set environment variable `\"\"` to `\"v\"`: Invalid argument (os error 22)"},
        {true, os("A\0B", 3), "v",
         "failed to set environment variable `\"A\\0B\"` to `\"v\"`: data provided contains a nul byte"},
        {true, "A", os("v\0w", 3),
         "failed to set environment variable `\"A\"` to `\"v\\0w\"`: data provided contains a nul byte"},
        {true, os("\xFF=", 2), "\t",
         "failed to set environment variable `\"\\xFF=\"` to `\"\\t\"`: Invalid argument (os error 22)"},
        {false, "A=B", "", "failed to remove environment variable `\"A=B\"`: Invalid argument (os error 22)"},
        {false, "", "", "failed to remove environment variable `\"\"`: Invalid argument (os error 22)"},
        {false, os("A\0B", 3), "",
         "failed to remove environment variable `\"A\\0B\"`: data provided contains a nul byte"},
    };
    for (const Row& row : rows) {
        // Each row needs its own child, since the panic ends the process.
        zt::ChildResult r = zt::run_in_child([&] {
            // A report that deadlocked on the environment lock ends here.
            ::alarm(10);
            if (row.set)
                env::set_var(row.name, row.value);
            else
                env::remove_var(row.name);
            ::printf("returned\n");
        });
        // Death by a signal counts as failure too. That would include the alarm, but a child that
        // hung before reporting still fails the message check below.
        CHECK(!r.exited || r.status != 0);
        CHECK(!zt::contains(r.out_str(), "returned"));
        // The exact comparison runs only after the message was not found; it then fails and prints
        // the whole report beside the expected text.
        if (!zt::contains(r.err_str(), Str::from_c_str(row.message))) CHECK_EQ(r.err_str(), row.message);
    }
    // "A" with a nul in its value was refused before anything was set.
    CHECK(c_value("A") == nullptr);
}

namespace {

// The lock-release fixture: the main thread's panic report blocks in its
// write to a full pipe on descriptor 2, while an observer thread looks a
// variable up. Were the environment lock still held for writing, the lookup
// would wait for ever and the alarm would end the child. (The report itself
// is lost with the pipe; the messages are checked elsewhere.)
struct PanicObserver {
    int pipe_read;
    // Holds the process id, which on Linux is also the kernel's thread id of the main thread.
    pid_t main_tid;
};

// Works in three steps whose order matters: wait until the main thread is stuck in its write, do
// the lookup, then drain the pipe. Draining earlier would let the report finish, and the lookup
// would no longer prove that the lock was free during it.
void* observe_panic(void* arg) {
    const PanicObserver& o = *static_cast<const PanicObserver*>(arg);
    // Wait until the panic report is under way (at most about 5 s).
    for (int i = 0; i < 5000 && !zt_support::in_syscall(o.main_tid, SYS_write, 2); ++i) ::usleep(1000);
    // The loop may also have ended by its count, so the state is asked once more. The message goes
    // straight to descriptor 1 without stdio buffering, so it survives an abrupt end of the
    // process, and the parent checks that it is absent.
    if (!zt_support::in_syscall(o.main_tid, SYS_write, 2)) ::dprintf(1, "panic report not seen\n");
    core::Option<OsString> v = env::var_os("ZT_ENV_OBSERVED");
    ::dprintf(1, "lookup finished: %s\n", v.is_some() ? "some" : "none");
    // Let the report through, until the process ends.
    char chunk[4096];
    // This process keeps the write end open as well, so the read blocks on an empty pipe instead
    // of reporting its end.
    while (::read(o.pipe_read, chunk, sizeof chunk) > 0) {
    }
    return nullptr;
}

}  // namespace

TEST_CASE(a_failing_set_var_releases_the_lock_before_it_panics) {
    for (bool set : {true, false}) {
        zt::ChildResult r = zt::run_in_child([set] {
            // Must be set before the failing call, as the observer expects to find it while the
            // main thread is blocked.
            env::set_var("ZT_ENV_OBSERVED", "1");
            int p[2];
            if (::pipe(p) != 0) ::_exit(90);
            // Fill the pipe, so that the first write of the report blocks.
            ::fcntl(p[1], F_SETFL, O_NONBLOCK);
            char filler[4096];
            ::memset(filler, '~', sizeof filler);
            // In non-blocking mode a block of 4096 bytes goes in whole or not at all on Linux, so
            // this stops with up to 4095 bytes still free. The single-byte loop below fills the
            // rest; otherwise a short report could fit and would not block.
            while (::write(p[1], filler, sizeof filler) > 0) {
            }
            while (::write(p[1], filler, 1) > 0) {
            }
            ::fcntl(p[1], F_SETFL, 0);
            // Static storage keeps the pointer given to the thread valid even if the main thread
            // leaves this function while it panics.
            static PanicObserver observer;
            observer = PanicObserver{p[0], ::getpid()};
            ::dup2(p[1], 2);
            pthread_t thread;
            // The thread has to exist before the failing call, because the main thread then blocks
            // in its report and only this thread can drain the pipe.
            if (::pthread_create(&thread, nullptr, observe_panic, &observer) != 0) ::_exit(91);
            ::alarm(10);
            // The '=' makes the system call for the change fail, whereas a nul byte would be
            // refused by a different check.
            if (set)
                env::set_var("ZT=ENV", "v");
            else
                env::remove_var("ZT=ENV");
        });
        // A non-zero exit or an abort is the expected end of a panic. SIGALRM means that something
        // waited for the full 10 seconds.
        CHECK(r.exited ? r.status != 0 : r.signal != SIGALRM);
        CHECK(zt::contains(r.out_str(), "lookup finished: some"));
        CHECK(!zt::contains(r.out_str(), "panic report not seen"));
    }
}

TEST_CASE(vars_list_copies_in_environ_order) {
    env::set_var("ZT_ENV_LIST_A", "alpha");
    env::set_var("ZT_ENV_LIST_B", "x=y");
    // Taken before the third variable is set, so the loop below can show that the listing is a
    // copy and not a live view.
    env::VarsOs before_change = env::vars_os();
    env::set_var("ZT_ENV_LIST_C", "late");

    usize found = 0;
    for (EnvPair<OsString>& pair : before_change) {
        if (text(pair.name) == "ZT_ENV_LIST_A") {
            CHECK_EQ(text(pair.value), "alpha");
            ++found;
        }
        // Only the first '=' separates.
        if (text(pair.name) == "ZT_ENV_LIST_B") {
            CHECK_EQ(text(pair.value), "x=y");
            ++found;
        }
        // Checked for each pair, as the late variable must be missing from the whole earlier
        // listing.
        CHECK(text(pair.name) != "ZT_ENV_LIST_C");
    }
    CHECK_EQ(found, usize{2});

    // The String form yields the same pairs, and the entry count matches
    // environ.
    usize count = 0;
    bool saw_c = false;
    for (EnvPair<String>& pair : env::vars()) {
        ++count;
        // This listing is made after the change, so the late variable must be here, with its
        // value.
        if (pair.name.as_str() == "ZT_ENV_LIST_C") saw_c = pair.value.as_str() == "late";
    }
    CHECK(saw_c);
    usize in_environ = 0;
    // The two counts agree only if each entry of environ forms a pair; entries without a usable
    // '=' are skipped, as the next test shows.
    for (char** e = environ; *e != nullptr; ++e) ++in_environ;
    CHECK_EQ(count, in_environ);

    env::remove_var("ZT_ENV_LIST_A");
    env::remove_var("ZT_ENV_LIST_B");
    env::remove_var("ZT_ENV_LIST_C");
    for (EnvPair<OsString>& pair : env::vars_os()) CHECK(!zt::contains(text(pair.name), "ZT_ENV_LIST_"));

    // The Debug forms give away neither names nor values of the environment.
    CHECK_EQ(render<"{:?}">(env::vars_os()), "VarsOs { .. }");
    CHECK_EQ(render<"{:?}">(env::vars()), "Vars { .. }");
}

TEST_CASE(vars_parses_unusual_entries) {
    zt::ChildResult r = zt::run_in_child([] {
        // The search for '=' begins after the first byte, so "=C:=x" gives the name "=C:" and the
        // value "x", and "B==2" gives "B" and "=2". "NOEQUALS", the empty entry and a lone "="
        // yield no pair. The arrays are static because environ points at them until the child
        // ends.
        static char e0[] = "=C:=x", e1[] = "NOEQUALS", e2[] = "", e3[] = "B==2", e4[] = "EMPTY=", e5[] = "=";
        static char* entries[] = {e0, e1, e2, e3, e4, e5, nullptr};
        environ = entries;
        for (EnvPair<OsString>& pair : env::vars_os()) say<"[{}]=[{}]\n">(pair.name, pair.value);
        // A null environ must read as an empty list and not be followed.
        environ = nullptr;
        say<"null environ: {:?}\n">(env::vars_os().next());
    });
    CHECK(r.exited && r.status == 0);
    CHECK_EQ(r.out_str(), "[=C:]=[x]\n[B]=[=2]\n[EMPTY]=[]\nnull environ: None\n");
}

TEST_CASE(vars_panics_on_a_pair_that_is_not_unicode_when_it_is_reached) {
    zt::ChildResult r = zt::run_in_child([] {
        static char good[] = "GOOD=1", bad[] = "BAD=\xFF";
        static char* entries[] = {good, bad, nullptr};
        environ = entries;
        // Creating the iterator does not check the values, so the valid first pair comes out
        // before the bad one panics.
        env::Vars vars = env::vars();
        core::Option<EnvPair<String>> first = vars.next();
        say<"first: {:?}\n">(first);
        ::fflush(stdout);
        (void)vars.next();
        ::printf("returned\n");
    });
    CHECK(zt::contains(r.out_str(), "first: Some((\"GOOD\", \"1\"))"));
    CHECK(!zt::contains(r.out_str(), "returned"));
    // The panic shows the offending value as an OS string, with the byte FF escaped.
    CHECK(zt::contains(r.err_str(), "called `Result::unwrap()` on an `Err` value: \"\\xFF\""));
}

namespace {

// Readers that must always see one of the two values the writer stores.
struct Race {
    // Set by the writer and polled by the readers, both through atomic operations.
    int stop;
    // Counts the values seen that were neither of the two; several readers may add to it at once.
    int torn;
};

void* read_repeatedly(void* arg) {
    Race& race = *static_cast<Race*>(arg);
    while (!__atomic_load_n(&race.stop, __ATOMIC_ACQUIRE)) {
        core::Option<OsString> v = env::var_os("ZT_ENV_RACE");
        // An absent variable becomes the empty string and is therefore counted as torn, since an
        // update must not leave a moment without a value.
        Str t = v.is_some() ? text(v.unwrap_unchecked()) : Str("");
        if (t != "short" && t != "a much longer value, reallocated each time")
            __atomic_add_fetch(&race.torn, 1, __ATOMIC_RELAXED);
        // Listings copy under the same lock.
        for (EnvPair<OsString>& pair : env::vars_os())
            if (text(pair.name) == "ZT_ENV_RACE" && text(pair.value) != "short" &&
                text(pair.value) != "a much longer value, reallocated each time")
                __atomic_add_fetch(&race.torn, 1, __ATOMIC_RELAXED);
    }
    return nullptr;
}

}  // namespace

TEST_CASE(lookups_and_updates_on_several_threads_see_whole_values) {
    static Race race{0, 0};
    // Must come before the readers start, or their first lookups would find nothing and count as
    // torn.
    env::set_var("ZT_ENV_RACE", "short");
    pthread_t readers[4];
    for (pthread_t& t : readers) CHECK(::pthread_create(&t, nullptr, read_repeatedly, &race) == 0);
    // Even rounds store the long value and odd rounds the short one, so the text changes its
    // length with each update and a reader without the lock could meet a half-changed or released
    // string.
    for (int i = 0; i < 20000; ++i)
        env::set_var("ZT_ENV_RACE", i % 2 ? OsStr("short") : OsStr("a much longer value, reallocated each time"));
    __atomic_store_n(&race.stop, 1, __ATOMIC_RELEASE);
    for (pthread_t t : readers) ::pthread_join(t, nullptr);
    // A plain read is enough here, because the joins have ended the readers.
    CHECK_EQ(race.torn, 0);
    env::remove_var("ZT_ENV_RACE");
}

TEST_CASE(split_paths_keeps_empty_pieces_and_join_paths_reverses_it) {
    struct Row {
        OsStr list;
        usize count;
        const char* pieces;  // the pieces, each followed by '|'
    };
    // A list with n separators has n + 1 pieces: "a::b:" has three and gives "a", "", "b" and "".
    // The empty list therefore gives one empty piece, not none. The row with FF and FE shows that
    // the pieces need not be UTF-8.
    const Row rows[] = {
        {"", 1, "|"},           {"/bin", 1, "/bin|"}, {"/bin:/usr/bin", 2, "/bin|/usr/bin|"}, {":", 2, "||"},
        {"a::b:", 4, "a||b||"}, {":a", 2, "|a|"},     {os("\xFF:\xFE", 3), 2, "\xFF|\xFE|"},
    };
    for (const Row& row : rows) {
        String seen;
        Vec<OsString> pieces;
        // The text is copied into seen before the piece is moved into the vector, as a moved-from
        // string need not keep its bytes.
        for (OsString& piece : env::split_paths(row.list)) {
            seen.push_str(text(piece));
            seen.push('|');
            pieces.push(core::move(piece));
        }
        CHECK_EQ(pieces.len(), row.count);
        CHECK_EQ(seen.as_str(), row.pieces);
        core::Result<OsString, env::JoinPathsError> joined = env::join_paths(pieces);
        CHECK(joined.is_ok());
        // Joining restores the list byte for byte, including empty pieces at either end.
        if (joined.is_ok()) CHECK_EQ(text(joined.unwrap_unchecked()), text(row.list));
    }
    CHECK_EQ(render<"{:?}">(env::split_paths("a:b")), "SplitPaths { .. }");
    // The iterator owns its pieces: the text may go away.
    env::SplitPaths later = [] {
        String temporary = String::from("x:y");
        return env::split_paths(temporary.as_str());
    }();
    CHECK(later.next().is_some_and([](const OsString& s) { return text(s) == "x"; }));
}

TEST_CASE(join_paths_refuses_a_piece_with_the_separator) {
    core::Result<OsString, env::JoinPathsError> ok = env::join_paths({"/bin", "", "/usr/bin"});
    CHECK(ok.is_ok() && text(ok.unwrap_unchecked()) == "/bin::/usr/bin");
    // No pieces give the empty string, which split_paths would read back as one empty piece, so
    // the round trip does not hold in this direction.
    core::Result<OsString, env::JoinPathsError> none = env::join_paths(std::initializer_list<OsStr>{});
    CHECK(none.is_ok() && none.unwrap_unchecked().is_empty());
    // Any range of things that convert to OsStr: C strings, Strings.
    const char* c_strings[] = {"/opt/bin", "/sbin"};
    core::Result<OsString, env::JoinPathsError> from_c = env::join_paths(c_strings);
    CHECK(from_c.is_ok() && text(from_c.unwrap_unchecked()) == "/opt/bin:/sbin");
    alloc::vec::Vec<OsString> owned;
    owned.push(OsString::from("/a"));
    owned.push(OsString::from("b"));
    core::Result<OsString, env::JoinPathsError> from_owned = env::join_paths(owned);
    CHECK(from_owned.is_ok() && text(from_owned.unwrap_unchecked()) == "/a:b");
    const char* with_separator[] = {"a:b"};
    CHECK(env::join_paths(with_separator).is_err());

    // The separator appears in a sole piece, as a whole last piece and at the end of a last piece,
    // so a check of just the first piece or the first byte would fail here.
    for (std::initializer_list<OsStr> bad :
         {std::initializer_list<OsStr>{"a:b"}, std::initializer_list<OsStr>{"/bin", ":"},
          std::initializer_list<OsStr>{"x", "y", "z:"}}) {
        core::Result<OsString, env::JoinPathsError> r = env::join_paths(bad);
        CHECK(r.is_err());
        if (r.is_ok()) continue;
        const env::JoinPathsError& e = r.unwrap_err_unchecked();
        // Display names the separator, while description gives a more general text.
        CHECK_EQ(render<"{}">(e), "path segment contains separator `:`");
        CHECK_EQ(render<"{:?}">(e), "JoinPathsError { inner: JoinPathsError }");
        CHECK_EQ(e.description(), "failed to join paths");
    }
}

TEST_CASE(temp_dir_is_tmpdir_or_tmp) {
    zt::ChildResult r = zt::run_in_child([] {
        env::set_var("TMPDIR", "/var/scratch");
        say<"[{}]">(env::temp_dir().display());
        // An empty TMPDIR is still taken as it stands and gives an empty path; /tmp is the answer
        // only once the variable is removed.
        env::set_var("TMPDIR", "");
        say<"[{}]">(env::temp_dir().display());
        env::remove_var("TMPDIR");
        say<"[{}]">(env::temp_dir().display());
    });
    CHECK(r.exited && r.status == 0);
    CHECK_EQ(r.out_str(), "[/var/scratch][][/tmp]");
}

TEST_CASE(home_dir_is_home_else_the_password_database) {
    zt::ChildResult r = zt::run_in_child([] {
        env::set_var("HOME", "/home/somebody");
        say<"set: {:?}\n">(env::home_dir());
        // Empty is a value: the database is not consulted.
        env::set_var("HOME", "");
        say<"empty: {:?}\n">(env::home_dir());
        env::remove_var("HOME");
        core::Option<zeph::path::PathBuf> h = env::home_dir();
        // Looks up the expected directory independently, by the real user id. A user without an
        // entry, as is common in containers, must give None, which is why the parent accepts
        // either line.
        struct passwd* entry = ::getpwuid(::getuid());
        if (entry == nullptr)
            say<"unset: {}\n">(h.is_none() ? "none as expected" : "unexpected value");
        else
            say<"unset: {}\n">(h.is_some() && text(h.unwrap_unchecked()) == Str::from_c_str(entry->pw_dir)
                                   ? "database entry"
                                   : "mismatch");
    });
    CHECK(r.exited && r.status == 0);
    CHECK(zt::contains(r.out_str(), "set: Some(\"/home/somebody\")\n"));
    CHECK(zt::contains(r.out_str(), "empty: Some(\"\")\n"));
    CHECK(zt::contains(r.out_str(), "unset: database entry\n") ||
          zt::contains(r.out_str(), "unset: none as expected\n"));
}

TEST_CASE(current_dir_follows_set_current_dir_even_past_512_bytes) {
    zt::ChildResult r = zt::run_in_child([] {
        char base[] = "/tmp/zt_env_XXXXXX";
        if (::mkdtemp(base) == nullptr) ::_exit(90);
        zeph::io::Result<void> moved = env::set_current_dir(Str::from_c_str(base));
        io::Result<zeph::path::PathBuf> here = env::current_dir();
        // The kernel reports the directory with symbolic links resolved, so this comparison needs
        // a /tmp that is not itself a link.
        say<"base: {}\n">(
            moved.is_ok() && here.is_ok() && text(here.unwrap_unchecked()) == Str::from_c_str(base) ? "ok" : "wrong");

        // Nine levels of 100-byte names: the path outgrows 512 and 1024 bytes.
        String expected = String::from(Str::from_c_str(base));
        char name[101];
        ::memset(name, 'd', 100);
        name[100] = 0;
        for (int level = 0; level < 9; ++level) {
            // The first character is the level's digit, so the nine names differ while each keeps
            // its 100 bytes. The base has 18 bytes and each level adds 101 with its slash, so the
            // path passes 512 at the fifth level, with 523.
            name[0] = static_cast<char>('0' + level);
            if (::mkdir(name, 0700) != 0) ::_exit(91);
            if (env::set_current_dir(Str::from_c_str(name)).is_err()) ::_exit(92);
            expected.push('/');
            expected.push_str(Str::from_c_str(name));
        }
        here = env::current_dir();
        say<"deep: {} {}\n">(here.is_ok() && text(here.unwrap_unchecked()) == expected.as_str() ? "ok" : "wrong",
                             expected.len());
        // The buffer had to grow to hold the path; the returned one must have its spare room
        // trimmed.
        if (here.is_ok())
            say<"capacity: {}\n">(here.unwrap_unchecked().capacity() == expected.len() ? "exact" : "spare");

        // Errors: a nul byte is refused before the call, a missing directory
        // comes from the kernel.
        io::Result<void> nul = env::set_current_dir(os("a\0b", 3));
        if (nul.is_err()) say<"nul: {}\n">(nul.unwrap_err_unchecked());
        io::Result<void> missing = env::set_current_dir("does/not/exist");
        if (missing.is_err()) say<"missing: {:?}\n">(missing.unwrap_err_unchecked().kind());
        (void)::chdir("/");
        // The child has left the tree by now, so its working directory is not removed under it.
        // The name made by mkdtemp has no characters special to the shell and needs no quoting.
        String remove = alloc::fmt::format<"rm -rf {}">(Str::from_c_str(base));
        remove.push('\0');
        (void)::system(remove.as_str().data());
    });
    CHECK(r.exited && r.status == 0);
    CHECK(zt::contains(r.out_str(), "base: ok\n"));
    CHECK(zt::contains(r.out_str(), "deep: ok "));
    CHECK(zt::contains(r.out_str(), "capacity: exact\n"));
    CHECK(zt::contains(r.out_str(), "nul: data provided contains a nul byte\n"));
    CHECK(zt::contains(r.out_str(), "missing: NotFound\n"));
}

TEST_CASE(current_exe_names_this_program) {
    io::Result<zeph::path::PathBuf> exe = env::current_exe();
    CHECK(exe.is_ok());
    if (exe.is_err()) return;
    Str path = text(exe.unwrap_unchecked());
    CHECK(path.len() > 0 && path.data()[0] == '/');
    CHECK(zt::contains(path, "zeph_env_test"));
    // An existing program file (valgrind, for one, runs the test from
    // another binary but reports this path).
    struct stat st;
    String c_path = String::from(path);
    c_path.push('\0');
    // Any one of the three execute bits is enough, whether for owner, group or others.
    CHECK(::stat(c_path.as_str().data(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0);
}

TEST_CASE(args_copy_the_captured_arguments) {
    zt::ChildResult r = zt::run_in_child([] {
        // The third argument is valid UTF-8 with two-byte letters and the fourth is not UTF-8 at
        // all. The escape \xA9 ends before the t, which is not a hexadecimal digit.
        static const char* argv[] = {"prog", "--flag", "\xC3\xA9t\xC3\xA9", "\xFF", nullptr};
        zeph::sys::unix_::args::init(4, argv);
        env::ArgsOs all = env::args_os();
        say<"{} {:?}\n">(all.len(), all);
        (void)all.next();
        (void)all.next_back();
        // One argument was taken from each end, so the length falls from 4 to 2 and the Debug form
        // shows just what remains.
        say<"{} {:?}\n">(all.len(), all);

        // A new call starts again with all four arguments, since the iterator above consumed its
        // own copy. Showing it does not panic, as the conversion to String happens when an
        // argument is taken.
        env::Args strings = env::args();
        say<"{:?}\n">(strings);
        core::Option<String> first = strings.next();
        core::Option<String> second = strings.next();
        core::Option<String> third = strings.next();
        say<"{:?} {:?} {:?} left {}\n">(first, second, third, strings.len());
        ::fflush(stdout);
        // The argument that is not UTF-8 panics when it is reached.
        (void)strings.next();
        say<"returned\n">();
    });
    CHECK(zt::contains(r.out_str(), "4 ArgsOs { inner: [\"prog\", \"--flag\", \"été\", \"\\xFF\"] }\n"));
    CHECK(zt::contains(r.out_str(), "2 ArgsOs { inner: [\"--flag\", \"été\"] }\n"));
    CHECK(zt::contains(r.out_str(), "Args { inner: [\"prog\", \"--flag\", \"été\", \"\\xFF\"] }\n"));
    // The bad argument still counts towards the length until it is reached.
    CHECK(zt::contains(r.out_str(), "Some(\"prog\") Some(\"--flag\") Some(\"été\") left 1\n"));
    CHECK(!zt::contains(r.out_str(), "returned"));
    CHECK(zt::contains(r.err_str(), "called `Result::unwrap()` on an `Err` value: \"\\xFF\""));

    // From the back, the bad argument is the first one reached.
    r = zt::run_in_child([] {
        static const char* argv[] = {"prog", "\xFF", nullptr};
        zeph::sys::unix_::args::init(2, argv);
        // Taking from the back converts the argument in the same way, so the panic comes first
        // although "prog" is valid.
        env::Args strings = env::args();
        (void)strings.next_back();
        say<"returned\n">();
    });
    CHECK(!zt::contains(r.out_str(), "returned"));
    CHECK(zt::contains(r.err_str(), "called `Result::unwrap()` on an `Err` value: \"\\xFF\""));
}

TEST_CASE(args_without_start_up_are_empty) {
    // The values start-up has not stored yet, as in a program that did not
    // start through the library.
    zt::ChildResult r = zt::run_in_child([] {
        zeph::sys::unix_::args::init(0, nullptr);
        env::Args strings = env::args();
        // The length and next() are arguments of one call, and their order does not matter here,
        // because an empty list gives 0 and None either way.
        say<"{} {:?} {:?}\n">(strings.len(), strings.next(), env::args_os());
    });
    CHECK(r.exited && r.status == 0);
    CHECK_EQ(r.out_str(), "0 None ArgsOs { inner: [] }\n");
}
