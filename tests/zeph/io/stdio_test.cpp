// The standard streams and printing, each case in a child process: the
// exact bytes printed, one write per line (descriptor 1 replaced by a
// SOCK_SEQPACKET socket, which keeps every write a separate record), line
// buffering and its flushes, unbuffered standard error, closed descriptors,
// the panic of a failed print, output capture, reading lines from standard
// input, the reentrant lock and the exit cleanup.
#include "zeph/io/stdio.hpp"

#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "alloc/fmt.hpp"
#include "alloc/string.hpp"
#include "core/fmt/format_string.hpp"
#include "core/panicking.hpp"
#include "tests/harness/harness.hpp"
#include "zeph/panic.hpp"

using core::u8;
using core::usize;
using zeph::io::LocalStream;

namespace {

core::Slice<const u8> bytes(core::Str s) { return s.as_bytes(); }
core::Str str(const alloc::vec::Vec<u8>& v) { return core::Str(reinterpret_cast<const char*>(v.as_ptr()), v.len()); }

// Descriptor `fd` of the child replaced by a packet socket whose records
// (one per write) can be read back without waiting; the harness's pipe is
// kept aside for the report.
class Records {
public:
    explicit Records(int fd) {
        report_fd_ = ::dup(1);
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) ::_exit(3);
        ::dup2(sv[1], fd);
        ::close(sv[1]);
        reader_ = sv[0];
    }

    // The records written since the last call, as "[one][two]".
    alloc::string::String take() {
        alloc::string::String out;
        char record[4096];
        for (;;) {
            ssize_t n = ::recv(reader_, record, sizeof record, MSG_DONTWAIT);
            if (n < 0) break;
            out.push_str("[");
            out.push_str(core::Str(record, static_cast<usize>(n)));
            out.push_str("]");
        }
        return out;
    }

    // Sends `text` and a newline to the parent, on the harness's pipe.
    void report(core::Str text) const {
        (void)!::write(report_fd_, text.data(), text.len());
        (void)!::write(report_fd_, "\n", 1);
    }
    void report_take() { report(take().as_str()); }

private:
    int reader_;
    int report_fd_;
};

// Prints to standard output from inside its own Display form.
struct PrintsWhileShown {};

// Shows "partial", then panics.
struct PanicsWhileShown {};

}  // namespace

template <> struct core::fmt::Display<PanicsWhileShown> {
    static Result fmt(const PanicsWhileShown&, Formatter& f) {
        (void)f.write_str("partial");
        core::panicking::panic("shown");
    }
};

template <> struct core::fmt::Display<PrintsWhileShown> {
    static Result fmt(const PrintsWhileShown&, Formatter& f) {
        zeph::io::println<"inner">();
        return f.write_str("outer");
    }
};

TEST_CASE(println_writes_the_exact_bytes) {
    auto r = zt::run_in_child([] {
        zeph::io::println<"x = {}">(42);
        zeph::io::print<"{}-{:>4}|">("a", 7);
        zeph::io::println();
        zeph::io::println<"{{{:?}}}">(core::Str("q\""));
        zeph::io::eprintln<"e{}">(1);
        zeph::io::eprint<"no newline">();
        zeph::io::cleanup();
    });
    CHECK(r.exited && r.status == 0);
    CHECK_EQ(r.out_str(), "x = 42\na-   7|\n{\"q\\\"\"}\n");
    CHECK_EQ(r.err_str(), "e1\nno newline");
}

TEST_CASE(each_line_is_one_write) {
    auto r = zt::run_in_child([] {
        Records out(1);
        for (int i = 0; i < 3; ++i) zeph::io::println<"line {} of {}: {:?}">(i, 3, core::Str("x"));
        // The message's completed lines go out in one write; the rest waits
        // for the next newline.
        zeph::io::print<"a\nb\n{}\nc">(5);
        out.report_take();
        zeph::io::println();
        out.report_take();
    });
    CHECK(r.exited && r.status == 0);
    CHECK_EQ(r.out_str(),
             "[line 0 of 3: \"x\"\n][line 1 of 3: \"x\"\n][line 2 of 3: \"x\"\n][a\nb\n5\n]\n"
             "[c\n]\n");
}

TEST_CASE(a_partial_line_waits_for_newline_flush_or_cleanup) {
    auto r = zt::run_in_child([] {
        Records out(1);
        zeph::io::print<"abc">();
        out.report_take();  // nothing yet
        zeph::io::println<"def">();
        out.report_take();
        zeph::io::print<"ghi">();
        CHECK(zeph::io::stdout_().flush().is_ok());
        out.report_take();
        // A line longer than the buffer does not wait either.
        alloc::string::String big;
        for (int i = 0; i < 1100; ++i) big.push_str("z");
        zeph::io::print<"{}">(big);
        out.report(alloc::fmt::format<"{}">(out.take().as_str().len()).as_str());
        zeph::io::print<"tail">();
        zeph::io::cleanup();
        out.report_take();
        // After cleanup, standard output is unbuffered.
        zeph::io::print<"now">();
        out.report_take();
    });
    CHECK(r.exited && r.status == 0);
    CHECK_EQ(r.out_str(), "\n[abcdef\n]\n[ghi]\n1102\n[tail]\n[now]\n");
}

TEST_CASE(cleanup_before_any_print_makes_stdout_unbuffered) {
    auto r = zt::run_in_child([] {
        Records out(1);
        zeph::io::cleanup();
        zeph::io::print<"a">();
        zeph::io::print<"b">();
        out.report_take();
    });
    CHECK_EQ(r.out_str(), "[a][b]\n");
}

TEST_CASE(stderr_is_unbuffered) {
    auto r = zt::run_in_child([] {
        Records err(2);
        zeph::io::eprint<"abc">();
        err.report_take();
        CHECK(zeph::io::stderr_().write_all(bytes("de")).is_ok());
        err.report_take();
    });
    CHECK(r.exited && r.status == 0);
    CHECK_EQ(r.out_str(), "[abc]\n[de]\n");
}

TEST_CASE(closed_descriptors_read_empty_and_swallow_writes) {
    auto r = zt::run_in_child([] {
        int report = ::dup(2);
        ::close(0);
        ::close(1);
        zeph::io::println<"into nothing {}">(1);
        CHECK(zeph::io::stdout_().flush().is_ok());
        alloc::string::String line;
        CHECK_EQ(zeph::io::stdin_().read_line(line).unwrap(), usize{0});

        zeph::io::stdio::StdoutRaw raw;
        CHECK_EQ(raw.write(bytes("abc")).unwrap(), usize{3});
        // More slices than one writev takes: all of them count.
        static zeph::io::IoSlice slices[1500];
        for (auto& s : slices) s = zeph::io::IoSlice(bytes("xy"));
        CHECK_EQ(raw.write_vectored(core::Slice<const zeph::io::IoSlice>(slices, 1500)).unwrap(), usize{3000});
        CHECK(raw.write_all(bytes("abc")).is_ok());
        CHECK(raw.write_fmt(core::fmt::format_args<"{}">(5)).is_ok());
        zeph::io::stdio::StdinRaw in;
        u8 buf[4];
        CHECK_EQ(in.read(core::Slice<u8>(buf, 4)).unwrap(), usize{0});
        alloc::vec::Vec<u8> all;
        CHECK_EQ(in.read_to_end(all).unwrap(), usize{0});
        // The raw descriptor streams themselves report EBADF.
        auto e = zeph::sys::unix_::stdio::Stdout().write(bytes("a"));
        CHECK(e.is_err() && zeph::sys::unix_::stdio::is_ebadf(e.unwrap_err_unchecked()));
        (void)!::write(report, "done", 4);
    });
    CHECK(r.exited && r.status == 0);
    CHECK_EQ(r.err_str(), "done");
}

TEST_CASE(a_failed_print_panics_naming_the_stream) {
    // A constant line and a formatted one take different paths to the
    // descriptor.
    struct Case {
        int fd;
        bool formatted;
        const char* message;
    };
    const Case cases[] = {
        {1, false, "failed printing to stdout: Broken pipe (os error 32)"},
        {1, true, "failed printing to stdout: Broken pipe (os error 32)"},
        {2, false, "failed printing to stderr: Broken pipe (os error 32)"},
    };
    for (const Case& c : cases) {
        int fd = c.fd;
        bool formatted = c.formatted;
        auto r = zt::run_in_child([fd, formatted] {
            // The payload's text goes out on the descriptor that still works.
            int report = ::dup(fd == 1 ? 2 : 1);
            zeph::panic::set_hook([](const zeph::panic::PanicInfo&) {});
            ::signal(SIGPIPE, SIG_IGN);
            int p[2];
            if (::pipe(p) != 0) ::_exit(3);
            ::close(p[0]);
            ::dup2(p[1], fd);
            auto caught = zeph::panic::catch_unwind([fd, formatted] {
                if (fd == 1 && formatted)
                    zeph::io::println<"lost {}">(1);
                else if (fd == 1)
                    zeph::io::println<"lost">();
                else
                    zeph::io::eprintln<"lost">();
            });
            if (caught.is_err()) {
                const auto* text = caught.unwrap_err_unchecked().downcast_ref<alloc::string::String>();
                if (text != nullptr) (void)!::write(report, text->as_str().data(), text->as_str().len());
            }
        });
        CHECK(r.exited && r.status == 0);
        CHECK_EQ(c.fd == 1 ? r.err_str() : r.out_str(), c.message);
    }
    // Uncaught, the report names it too.
    auto r = zt::run_in_child([] {
        ::signal(SIGPIPE, SIG_IGN);
        int p[2];
        if (::pipe(p) != 0) ::_exit(3);
        ::close(p[0]);
        ::dup2(p[1], 1);
        zeph::io::println<"lost">();
    });
    CHECK(r.exited && r.status == 101);
    CHECK(zt::contains(r.err_str(), "panicked at 'failed printing to stdout: Broken pipe (os error 32)'"));
}

// Long messages pass through in pieces and still leave in one write per
// line; a rendering cut short by a panic keeps what it produced.
TEST_CASE(long_and_interrupted_messages_keep_their_bytes) {
    auto r = zt::run_in_child([] {
        Records out(1);
        alloc::string::String word;
        for (int i = 0; i < 100; ++i) word.push_str("0123456789");
        zeph::io::println<"<{}|{}|{}>">(word.as_str(), 7, word.as_str());
        alloc::string::String expected;
        expected.push_str("[<");
        expected.push_str(word.as_str());
        expected.push_str("|7|");
        expected.push_str(word.as_str());
        expected.push_str(">\n]");
        CHECK_EQ(out.take(), expected);

        zeph::panic::set_hook([](const zeph::panic::PanicInfo&) {});
        CHECK(zeph::panic::catch_unwind([] { zeph::io::println<"a{}b">(PanicsWhileShown{}); }).is_err());
        CHECK_EQ(out.take().as_str(), "");
        zeph::io::println<"c">();
        out.report_take();
    });
    CHECK(r.exited && r.status == 0);
    CHECK_EQ(r.out_str(), "[apartialc\n]\n");
}

TEST_CASE(printing_from_inside_a_print_of_the_same_stream_panics) {
    auto r = zt::run_in_child([] {
        // Outside a print the nested print is fine.
        alloc::string::String s = alloc::fmt::format<"{}">(PrintsWhileShown{});
        CHECK_EQ(s.as_str(), "outer");
        zeph::io::println<"{}">(PrintsWhileShown{});
    });
    CHECK(r.exited && r.status == 101);
    CHECK(zt::contains(r.err_str(), "'already borrowed'"));
    CHECK_EQ(r.out_str(), "inner\n");
}

namespace {

void* print_from_other_thread(void*) {
    zeph::io::println<"other thread">();
    return nullptr;
}

}  // namespace

TEST_CASE(output_capture_collects_a_threads_prints) {
    auto r = zt::run_in_child([] {
        // Nothing was ever captured: no thread-local storage is touched.
        CHECK(zeph::io::set_output_capture(core::None).is_none());
        CHECK(!zeph::io::stdio::internal::output_capture_used());

        LocalStream sink = LocalStream::new_();
        CHECK(zeph::io::set_output_capture(core::Option<LocalStream>(sink.clone())).is_none());
        zeph::io::println<"a{}">(1);
        zeph::io::eprint<"b">();
        // The capture is this thread's only.
        pthread_t t;
        if (::pthread_create(&t, nullptr, &print_from_other_thread, nullptr) != 0) ::_exit(3);
        ::pthread_join(t, nullptr);
        // What a captured message prints while being rendered goes to the
        // real stream, not into the capture.
        zeph::io::println<"{}">(PrintsWhileShown{});

        // The capture a new thread would inherit; this thread keeps it.
        core::Option<LocalStream> inherited = zeph::io::stdio::output_capture_for_spawn();
        CHECK(inherited.is_some() && ptr_eq(inherited.unwrap_unchecked(), sink));
        CHECK_EQ(sink.strong_count(), usize{3});
        inherited = core::None;
        zeph::io::print<"c">();
        // The panic report's way into the capture.
        auto panic_text = [](core::fmt::Write& w) { (void)w.write_str("p"); };
        CHECK(zeph::io::stdio::internal::render_to_capture(panic_text));

        core::Option<LocalStream> previous = zeph::io::set_output_capture(core::None);
        CHECK(previous.is_some() && ptr_eq(previous.unwrap_unchecked(), sink));
        zeph::io::println<"d">();
        CHECK(!zeph::io::stdio::internal::render_to_capture(panic_text));
        {
            auto guard = sink->lock().unwrap();
            CHECK_EQ(str(*guard), "a1\nbouter\ncp");
        }
        zeph::io::cleanup();
    });
    CHECK(r.exited && r.status == 0);
    CHECK_EQ(r.out_str(), "other thread\ninner\nd\n");
    CHECK_EQ(r.err_str(), "");
}

TEST_CASE(stdin_reads_lines) {
    auto r = zt::run_in_child([] {
        int p[2];
        if (::pipe(p) != 0) ::_exit(3);
        const char text[] = "one\ntwo\r\n\nthree";
        (void)!::write(p[1], text, sizeof text - 1);
        ::close(p[1]);
        ::dup2(p[0], 0);
        ::close(p[0]);

        zeph::io::Stdin in = zeph::io::stdin_();
        alloc::string::String line;
        CHECK_EQ(in.read_line(line).unwrap(), usize{4});
        CHECK_EQ(line.as_str(), "one\n");
        // The rest was read in the same block and waits in the buffer.
        CHECK_EQ(in.lock().get_mut().buffer().len(), sizeof text - 1 - 4);
        const char* expected[] = {"two", "", "three"};
        usize i = 0;
        for (auto& l : in.lines()) {
            CHECK(i < 3);
            if (i < 3) CHECK_EQ(l.unwrap().as_str(), expected[i]);
            ++i;
        }
        CHECK_EQ(i, usize{3});
        CHECK_EQ(in.read_line(line).unwrap(), usize{0});
    });
    CHECK(r.exited && r.status == 0);
    CHECK_EQ(r.err_str(), "");
}

TEST_CASE(stdin_reads_blocks_and_bypasses_the_buffer_for_large_reads) {
    auto r = zt::run_in_child([] {
        int p[2];
        if (::pipe(p) != 0) ::_exit(3);
        static char text[20000];
        for (usize i = 0; i < sizeof text; ++i) text[i] = static_cast<char>('a' + i % 26);
        if (::fork() == 0) {
            (void)!::write(p[1], text, sizeof text);
            ::_exit(0);
        }
        ::close(p[1]);
        ::dup2(p[0], 0);
        ::close(p[0]);
        zeph::io::StdinLock in = zeph::io::stdin_().lock();
        u8 first[3];
        CHECK(in.read_exact(core::Slice<u8>(first, 3)).is_ok());
        CHECK(::memcmp(first, "abc", 3) == 0);
        CHECK(in.get_mut().capacity() == zeph::io::stdio::STDIN_BUF_SIZE);
        alloc::vec::Vec<u8> rest;
        CHECK_EQ(in.read_to_end(rest).unwrap(), sizeof text - 3);
        CHECK(::memcmp(rest.as_ptr(), text + 3, sizeof text - 3) == 0);
    });
    CHECK(r.exited && r.status == 0);
    CHECK_EQ(r.err_str(), "");
}

TEST_CASE(the_lock_holder_can_print) {
    auto r = zt::run_in_child([] {
        Records out(1);
        {
            zeph::io::StdoutLock lock = zeph::io::stdout_().lock();
            CHECK(lock.write_all(bytes("a")).is_ok());
            zeph::io::println<"b">();  // nested lock on the same thread
            zeph::io::StdoutLock again = zeph::io::stdout_().lock();
            CHECK(again.write_fmt(core::fmt::format_args<"c{}\n">(1)).is_ok());
        }
        zeph::io::eprintln<"{}">(1);  // the other stream is a separate lock
        out.report_take();
    });
    CHECK(r.exited && r.status == 0);
    CHECK_EQ(r.out_str(), "[ab\n][c1\n]\n");
    CHECK_EQ(r.err_str(), "1\n");
}

namespace {

struct Handshake {
    int locked[2];   // the holder says it has the lock
    int release[2];  // the main thread lets it go
};

void* hold_stdout(void* arg) {
    auto* h = static_cast<Handshake*>(arg);
    zeph::io::StdoutLock lock = zeph::io::stdout_().lock();
    (void)lock.write_all(bytes("held"));
    (void)!::write(h->locked[1], "x", 1);
    char c;
    (void)!::read(h->release[0], &c, 1);
    return nullptr;
}

}  // namespace

TEST_CASE(cleanup_does_not_wait_for_a_lock_held_elsewhere) {
    auto r = zt::run_in_child([] {
        Records out(1);
        Handshake h;
        if (::pipe(h.locked) != 0 || ::pipe(h.release) != 0) ::_exit(3);
        pthread_t t;
        if (::pthread_create(&t, nullptr, &hold_stdout, &h) != 0) ::_exit(3);
        char c;
        (void)!::read(h.locked[0], &c, 1);
        zeph::io::cleanup();  // returns at once, buffer untouched
        out.report_take();
        (void)!::write(h.release[1], "x", 1);
        ::pthread_join(t, nullptr);
        // Still buffered: the cleanup did not replace the writer.
        zeph::io::print<"!">();
        out.report_take();
        CHECK(zeph::io::stdout_().flush().is_ok());
        out.report_take();
    });
    CHECK(r.exited && r.status == 0);
    CHECK_EQ(r.out_str(), "\n\n[held!]\n");
}

TEST_CASE(debug_forms_show_no_fields) {
    auto r = zt::run_in_child([] {
        struct Case {
            alloc::string::String got;
            const char* expected;
        };
        zeph::io::StdinLock in = zeph::io::stdin_().lock();
        Case cases[] = {
            {alloc::fmt::format<"{:?}">(zeph::io::stdin_()), "Stdin { .. }"},
            {alloc::fmt::format<"{:?}">(in), "StdinLock { .. }"},
            {alloc::fmt::format<"{:?}">(zeph::io::stdout_()), "Stdout { .. }"},
            {alloc::fmt::format<"{:?}">(zeph::io::stdout_().lock()), "StdoutLock { .. }"},
            {alloc::fmt::format<"{:?}">(zeph::io::stderr_()), "Stderr { .. }"},
            {alloc::fmt::format<"{:?}">(zeph::io::stderr_().lock()), "StderrLock { .. }"},
        };
        for (const Case& c : cases) CHECK_EQ(c.got.as_str(), c.expected);
    });
    CHECK(r.exited && r.status == 0);
    CHECK_EQ(r.err_str(), "");
}
