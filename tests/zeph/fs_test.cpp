#include "zeph/fs.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "alloc/fmt.hpp"
#include "alloc/vec/vec.hpp"
#include "core/fmt/format_string.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/temp_dir.hpp"
#include "zeph/io/buffered/buf_reader.hpp"
#include "zeph/io/write.hpp"

using alloc::string::String;
using alloc::vec::Vec;
using core::Slice;
using core::Str;
using core::u64;
using core::u8;
using core::usize;
using zeph::fs::File;
using zeph::fs::OpenOptions;
using zeph::path::Path;
using zeph::path::PathBuf;
using zt_support::TempDir;
namespace fs = zeph::fs;
namespace io = zeph::io;

namespace {

template <class T> String render_debug(const T& v) { return alloc::fmt::format<"{:?}">(v); }
template <class T> String render(const T& v) { return alloc::fmt::format<"{}">(v); }

Path p(const TempDir::Name& n) { return Path(n.str()); }
Str text_of(zeph::ffi::OsStr s) { return zt_support::str_of(s.as_bytes()); }

// The error of a result, rendered.
template <class T> String error_text(const io::Result<T>& r) {
    return r.is_err() ? render(r.unwrap_err_unchecked()) : String::from("ok");
}
template <class T> core::i32 os_code(const io::Result<T>& r) {
    return r.is_err() ? r.unwrap_err_unchecked().raw_os_error().unwrap_or(-1) : 0;
}

void write_c(const char* path, const char* data, usize n) {
    FILE* f = ::fopen(path, "wb");
    ::fwrite(data, 1, n, f);
    ::fclose(f);
}

}  // namespace

TEST_CASE(open_options_are_checked_before_any_call) {
    TempDir dir;
    TempDir::Name f = dir.join("f");
    write_c(f.c_str(), "x", 1);
    struct Row {
        OpenOptions opts;
        core::i32 code;  // 0: opens
        int access;      // the access mode and O_APPEND when it opens
    };
    const Row rows[] = {
        {OpenOptions(), EINVAL, 0},
        {OpenOptions().read(true).create(true), EINVAL, 0},
        {OpenOptions().read(true).truncate(true), EINVAL, 0},
        {OpenOptions().append(true).truncate(true), EINVAL, 0},
        {OpenOptions().read(true), 0, O_RDONLY},
        {OpenOptions().write(true), 0, O_WRONLY},
        {OpenOptions().read(true).write(true), 0, O_RDWR},
        {OpenOptions().append(true), 0, O_WRONLY | O_APPEND},
        {OpenOptions().read(true).append(true), 0, O_RDWR | O_APPEND},
        {OpenOptions().write(true).custom_flags(O_RDWR | O_APPEND), 0, O_WRONLY | O_APPEND},
    };
    for (const Row& row : rows) {
        io::Result<File> r = row.opts.open(p(f));
        CHECK_EQ(os_code(r), row.code);
        if (r.is_ok()) {
            const int flags = ::fcntl(r.unwrap_unchecked().as_raw_fd(), F_GETFL);
            CHECK_EQ(flags & (O_ACCMODE | O_APPEND), row.access);
            CHECK_EQ(::fcntl(r.unwrap_unchecked().as_raw_fd(), F_GETFD), FD_CLOEXEC);
        }
    }
    // The validation error wins over a bad path.
    CHECK_EQ(os_code(OpenOptions().open(Path("/nonexistent/x"))), EINVAL);

    TempDir::Name g = dir.join("g");
    io::Result<File> fresh = OpenOptions().append(true).truncate(true).create_new(true).open(p(g));
    CHECK(fresh.is_ok());
    CHECK_EQ(::fcntl(fresh.unwrap().as_raw_fd(), F_GETFL) & (O_ACCMODE | O_APPEND), O_WRONLY | O_APPEND);
    io::Result<File> again = File::create_new(p(g));
    CHECK(again.is_err() && again.unwrap_err().kind() == io::ErrorKind::AlreadyExists);

    CHECK_EQ(render_debug(OpenOptions().read(true)),
             "OpenOptions(OpenOptions { read: true, write: false, append: false, truncate: false, create: false, "
             "create_new: false, custom_flags: 0, mode: 438 })");
}

TEST_CASE(paths_with_a_nul_byte_fail_before_the_kernel_sees_them) {
    const u8 bytes[] = {'/', 't', 'm', 'p', 0, 'x'};
    Path bad = Path::from_bytes(Slice<const u8>(bytes, sizeof bytes));
    CHECK_EQ(error_text(File::open(bad)), "data provided contains a nul byte");
    CHECK_EQ(error_text(fs::metadata(bad)), "data provided contains a nul byte");
    // Long paths take the heap copy: the same error.
    Vec<u8> long_path = Vec<u8>::from(Str("/tmp/").as_bytes());
    for (usize i = 0; i < 500; ++i) long_path.push('a');
    long_path.push(0);
    CHECK_EQ(error_text(fs::symlink_metadata(Path::from_bytes(long_path.as_slice()))),
             "data provided contains a nul byte");
}

TEST_CASE(whole_file_reads_reserve_the_size_once) {
    TempDir dir;
    TempDir::Name f = dir.join("data");
    Vec<u8> data;
    for (usize i = 0; i < 10000; ++i) data.push(static_cast<u8>(i * 7));
    CHECK(fs::write(p(f), data.as_slice()).is_ok());
    Vec<u8> back = fs::read(p(f)).unwrap();
    CHECK(back == data);
    CHECK_EQ(back.capacity(), usize{10000});

    // read_to_end after a seek reserves what is left.
    File file = File::open(p(f)).unwrap();
    CHECK(file.seek(io::SeekFrom::Start(9000)).is_ok());
    Vec<u8> tail;
    CHECK_EQ(file.read_to_end(tail).unwrap(), usize{1000});
    CHECK_EQ(tail.capacity(), usize{1000});

    CHECK(fs::write(p(f), "caf\xc3\xa9\n").is_ok());
    CHECK_EQ(fs::read_to_string(p(f)).unwrap(), "caf\xc3\xa9\n");
    CHECK(fs::write(p(f), "bad \xff").is_ok());
    CHECK_EQ(error_text(fs::read_to_string(p(f))), "stream did not contain valid UTF-8");
    CHECK(fs::read(Path("/nonexistent/x")).unwrap_err().kind() == io::ErrorKind::NotFound);
}

// A sparse file whose size no allocation can hold: an error, not an abort.
TEST_CASE(a_size_too_large_to_reserve_is_an_error) {
    TempDir dir;
    TempDir::Name f = dir.join("sparse");
    File file = File::create(p(f)).unwrap();
    // The largest size the file system takes, of a few beyond any memory.
    bool sized = false;
    for (unsigned shift : {52u, 46u, 43u}) sized = sized || file.set_len(u64{1} << shift).is_ok();
    CHECK(sized);
    CHECK(fs::read(p(f)).unwrap_err().kind() == io::ErrorKind::OutOfMemory);
    File again = File::open(p(f)).unwrap();
    Vec<u8> buf;
    CHECK(again.read_to_end(buf).unwrap_err().kind() == io::ErrorKind::OutOfMemory);
}

TEST_CASE(file_operations) {
    TempDir dir;
    TempDir::Name f = dir.join("ops");
    File file = OpenOptions().read(true).write(true).create(true).open(p(f)).unwrap();
    CHECK(io::writeln<"{} and {}">(file, 1, "two").is_ok());
    CHECK_EQ(file.stream_position().unwrap(), u64{10});
    CHECK(file.sync_all().is_ok());
    CHECK(file.sync_data().is_ok());
    CHECK(file.set_len(4).is_ok());
    CHECK_EQ(file.metadata().unwrap().len(), u64{4});
    CHECK_EQ(file.seek(io::SeekFrom::End(-1)).unwrap(), u64{3});
    u8 at[2] = {0, 0};
    CHECK_EQ(file.read_at(Slice<u8>(at, 2), 2).unwrap(), usize{2});
    CHECK(at[0] == 'a' && at[1] == 'n');
    CHECK_EQ(file.stream_position().unwrap(), u64{3});

    io::Result<void> huge = file.set_len(u64{1} << 63);
    CHECK(huge.is_err() && huge.unwrap_err().kind() == io::ErrorKind::InvalidInput);
    CHECK_EQ(render(huge.unwrap_err()), "out of range integral type conversion attempted");
    io::Result<u64> far = file.seek(io::SeekFrom::Start(~u64{0}));
    CHECK(far.is_err() && far.unwrap_err().kind() == io::ErrorKind::InvalidInput);

    File copy = file.try_clone().unwrap();
    CHECK(copy.as_raw_fd() >= 3 && copy.as_raw_fd() != file.as_raw_fd());
    CHECK_EQ(::fcntl(copy.as_raw_fd(), F_GETFD), FD_CLOEXEC);

    // Buffered reading over a File.
    CHECK(fs::write(p(f), "one\ntwo\n").is_ok());
    io::BufReader<File> in(File::open(p(f)).unwrap());
    String line;
    CHECK_EQ(in.read_line(line).unwrap(), usize{4});
    CHECK_EQ(line, "one\n");
}

TEST_CASE(metadata_permissions_and_times) {
    TempDir dir;
    TempDir::Name f = dir.join("m");
    write_c(f.c_str(), "12345", 5);
    ::chmod(f.c_str(), 0444);
    fs::Metadata m = fs::metadata(p(f)).unwrap();
    CHECK(m.is_file() && !m.is_dir() && !m.is_symlink());
    CHECK_EQ(m.len(), u64{5});
    CHECK(m.permissions().readonly());
    fs::Permissions perm = m.permissions();
    perm.set_readonly(false);
    CHECK_EQ(perm.mode() & 0777, 0666u);
    CHECK(fs::set_permissions(p(f), perm).is_ok());
    CHECK(!fs::metadata(p(f)).unwrap().permissions().readonly());

    io::Result<zeph::time::SystemTime> created = m.created();
    CHECK(created.is_err() && created.unwrap_err().kind() == io::ErrorKind::Unsupported);
    CHECK_EQ(error_text(created), "creation time is not available on this platform currently");
    CHECK(zt::contains(render_debug(m).as_str(), "created: Err(Error { kind: Unsupported"));
    CHECK(zt::contains(render_debug(m).as_str(), "Metadata { file_type: FileType(FileType { mode: "));

    File file = OpenOptions().write(true).open(p(f)).unwrap();
    struct stat before;
    ::stat(f.c_str(), &before);
    CHECK(file.set_times(fs::FileTimes()).is_ok());
    struct stat after;
    ::stat(f.c_str(), &after);
    CHECK(after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec);
    CHECK(after.st_atim.tv_sec == before.st_atim.tv_sec && after.st_atim.tv_nsec == before.st_atim.tv_nsec);

    zeph::time::SystemTime t = zeph::time::SystemTime::from_inner(zeph::sys::unix_::time::Timespec::new_(1000000, 5));
    CHECK(file.set_modified(t).is_ok());
    fs::Metadata m2 = file.metadata().unwrap();
    CHECK(m2.modified().unwrap() == t);
    CHECK_EQ(m2.mtime(), core::i64{1000000});
    CHECK_EQ(m2.atime(), core::i64{before.st_atim.tv_sec});
    CHECK(
        render_debug(fs::FileTimes()) ==
        "FileTimes(FileTimes { accessed: timespec { tv_sec: 0, tv_nsec: 1073741822 }, modified: timespec { tv_sec: 0, "
        "tv_nsec: 1073741822 } })");

    TempDir::Name link = dir.join("link");
    CHECK(::symlink(f.c_str(), link.c_str()) == 0);
    CHECK(fs::symlink_metadata(p(link)).unwrap().is_symlink());
    CHECK(fs::metadata(p(link)).unwrap().is_file());
    CHECK(p(link).is_symlink() && p(link).is_file() && !p(link).is_dir());
    CHECK(Path(dir.str()).is_dir());
}

TEST_CASE(existence_queries) {
    TempDir dir;
    TempDir::Name f = dir.join("e");
    write_c(f.c_str(), "", 0);
    CHECK(fs::try_exists(p(f)).unwrap());
    CHECK(!fs::try_exists(p(dir.join("missing"))).unwrap());
    io::Result<bool> under = fs::try_exists(p(dir.join("e/x")));
    CHECK(under.is_err() && under.unwrap_err().kind() == io::ErrorKind::NotADirectory);
    CHECK(!fs::exists(p(dir.join("e/x"))));
    CHECK(p(f).exists());
}

TEST_CASE(debug_names_the_file_and_its_access) {
    TempDir dir;
    TempDir::Name f = dir.join("x");
    write_c(f.c_str(), "", 0);
    File r = File::open(p(f)).unwrap();
    CHECK_EQ(render_debug(r),
             alloc::fmt::format<"File {{ fd: {}, path: \"{}\", read: true, write: false }}">(r.as_raw_fd(), f.str()));
    File w = File::create(p(f)).unwrap();
    CHECK(zt::contains(render_debug(w).as_str(), "read: false, write: true }"));
}

// ---------------------------------------------------------------- directories

#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/resource.h>

namespace {

// While set, every entry the library reads comes back with DT_UNKNOWN, as
// some file systems report: the library then has to ask with fstatat. The
// library's readdir calls reach this definition before the C library's.
bool hide_d_type = false;

// valgrind preloads its own objects into the program (musl's headers do
// not reach valgrind.h).
bool under_valgrind() {
    const char* preload = ::getenv("LD_PRELOAD");
    return preload != nullptr && ::strstr(preload, "vgpreload") != nullptr;
}

void make_file(const TempDir::Name& n, const char* data = "") { write_c(n.c_str(), data, ::strlen(data)); }

// A chain of `depth` directories named "d" under `base`, a file at the
// bottom; built with descriptors, so it may be deeper than PATH_MAX.
void make_deep(const char* base, usize depth) {
    int fd = ::open(base, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (usize i = 0; i < depth; ++i) {
        ::mkdirat(fd, "d", 0700);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    ::close(::openat(fd, "f", O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    ::close(fd);
}

// The lowest free descriptor number.
int lowest_free_fd() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return fd;
}

Vec<String> sorted_names(Path dir) {
    Vec<String> names;
    for (auto& entry : fs::read_dir(dir).unwrap()) {
        String n;
        n.push_str(text_of(entry.unwrap().file_name_ref()));
        names.push(core::move(n));
    }
    // Insertion sort: a handful of names.
    for (usize i = 1; i < names.len(); ++i)
        for (usize j = i; j > 0 && Path(names[j].as_str()) < Path(names[j - 1].as_str()); --j) {
            String t = core::move(names[j]);
            names[j] = core::move(names[j - 1]);
            names[j - 1] = core::move(t);
        }
    return names;
}

}  // namespace

extern "C" struct dirent* readdir(DIR* d) {
    using Fn = struct dirent* (*)(DIR*);
    static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "readdir"));
    struct dirent* e = real(d);
    if (e != nullptr && hide_d_type) e->d_type = DT_UNKNOWN;
    return e;
}

TEST_CASE(read_dir_lists_entries_with_their_types) {
    TempDir dir;
    make_file(dir.join("file"), "abc");
    ::mkdir(dir.join("sub").c_str(), 0700);
    ::symlink("sub", dir.join("link").c_str());
    for (bool hidden : {false, true}) {
        hide_d_type = hidden;
        Vec<String> names = sorted_names(Path(dir.str()));
        CHECK_EQ(names.len(), usize{3});
        if (names.len() == 3) {
            CHECK_EQ(names[0], "file");
            CHECK_EQ(names[1], "link");
            CHECK_EQ(names[2], "sub");
        }
        for (auto& r : fs::read_dir(Path(dir.str())).unwrap()) {
            fs::DirEntry& e = r.unwrap();
            const Str name = text_of(e.file_name_ref());
            fs::FileType t = e.file_type().unwrap();
            CHECK_EQ(t.is_file(), name == "file");
            CHECK_EQ(t.is_dir(), name == "sub");
            CHECK_EQ(t.is_symlink(), name == "link");
            // The entry's metadata describes a link itself; the path's
            // metadata follows it.
            CHECK_EQ(e.metadata().unwrap().is_symlink(), name == "link");
            CHECK_EQ(fs::metadata(e.path()).unwrap().is_dir(), name != "file");
            CHECK(e.path() == Path(dir.str()).join(Path(name)));
            CHECK_EQ(e.ino(), e.metadata().unwrap().ino());
        }
    }
    hide_d_type = false;

    // Entries moved out of the iteration keep their own names: the
    // iterator reuses only an entry that is still in its slot.
    Vec<fs::DirEntry> moved;
    for (auto& r : fs::read_dir(Path(dir.str())).unwrap()) moved.push(core::move(r.unwrap()));
    CHECK_EQ(moved.len(), usize{3});
    if (moved.len() == 3) {
        CHECK(!(text_of(moved[0].file_name_ref()) == text_of(moved[1].file_name_ref())));
        CHECK(!(text_of(moved[1].file_name_ref()) == text_of(moved[2].file_name_ref())));
        for (const fs::DirEntry& e : moved) CHECK(e.metadata().is_ok());
    }

    // Entries keep the stream open after the ReadDir is gone.
    core::Option<fs::DirEntry> kept;
    {
        fs::ReadDir rd = fs::read_dir(Path(dir.str())).unwrap();
        CHECK_EQ(render_debug(rd), alloc::fmt::format<"ReadDir(ReadDir(\"{}\"))">(dir.str()));
        kept = rd.next().unwrap().unwrap();
    }
    CHECK(kept.unwrap().metadata().is_ok());
    CHECK_EQ(render_debug(kept.unwrap()), alloc::fmt::format<"DirEntry(\"{}\")">(kept.unwrap().path().display()));
    CHECK(fs::read_dir(p(dir.join("file"))).unwrap_err().kind() == io::ErrorKind::NotADirectory);

    // Devices: the kernel's type, and the same as lstat says.
    bool seen_null = false;
    for (auto& r : fs::read_dir(Path("/dev")).unwrap()) {
        fs::DirEntry& e = r.unwrap();
        if (!(text_of(e.file_name_ref()) == "null")) continue;
        seen_null = true;
        CHECK(e.file_type().unwrap().is_char_device());
        CHECK(e.file_type().unwrap() == e.metadata().unwrap().file_type());
    }
    CHECK(seen_null);
}

TEST_CASE(create_dir_all_makes_what_is_missing_and_accepts_what_exists) {
    TempDir dir;
    CHECK(fs::create_dir_all(Path("")).is_ok());
    ::mkdir(dir.join("a").c_str(), 0700);
    CHECK(fs::create_dir_all(p(dir.join("a/b/c"))).is_ok());
    CHECK(p(dir.join("a/b/c")).is_dir());
    CHECK(fs::create_dir_all(p(dir.join("a/b/c"))).is_ok());
    CHECK(fs::create_dir_all(p(dir.join("a/./x//y/"))).is_ok());
    CHECK(p(dir.join("a/x/y")).is_dir());
    make_file(dir.join("f"));
    CHECK(fs::create_dir_all(p(dir.join("f"))).unwrap_err().kind() == io::ErrorKind::AlreadyExists);
    CHECK(fs::create_dir_all(p(dir.join("f/g"))).unwrap_err().kind() == io::ErrorKind::NotADirectory);
    CHECK(fs::create_dir(p(dir.join("a"))).unwrap_err().kind() == io::ErrorKind::AlreadyExists);
    CHECK(fs::DirBuilder().mode(0700).create(p(dir.join("m"))).is_ok());
    CHECK_EQ(fs::metadata(p(dir.join("m"))).unwrap().mode() & 0777, 0700u);
    CHECK_EQ(render_debug(fs::DirBuilder().recursive(true)),
             "DirBuilder { inner: DirBuilder { mode: 511 }, recursive: true }");

    // Creators racing on the same tree all succeed.
    struct Race {
        TempDir::Name target;
        bool ok[8];
    } race{dir.join("r/s/t/u/v/w"), {}};
    pthread_t threads[8];
    for (usize i = 0; i < 8; ++i)
        ::pthread_create(
            &threads[i], nullptr,
            [](void* arg) -> void* {
                Race* r = static_cast<Race*>(arg);
                static usize next = 0;
                const usize me = __atomic_fetch_add(&next, 1, __ATOMIC_RELAXED);
                r->ok[me] = fs::create_dir_all(Path(r->target.str())).is_ok();
                return nullptr;
            },
            &race);
    for (pthread_t t : threads) ::pthread_join(t, nullptr);
    for (bool ok : race.ok) CHECK(ok);
    CHECK(Path(race.target.str()).is_dir());
}

TEST_CASE(remove_dir_all_never_follows_a_link) {
    TempDir dir;
    ::mkdir(dir.join("outside").c_str(), 0700);
    make_file(dir.join("outside/keep"));
    ::mkdir(dir.join("tree").c_str(), 0700);
    ::mkdir(dir.join("tree/sub").c_str(), 0700);
    make_file(dir.join("tree/sub/f"));
    make_file(dir.join("tree/g"));
    ::symlink("../outside", dir.join("tree/sub/out").c_str());
    ::symlink("outside", dir.join("link").c_str());

    // A link, with or without a trailing slash, is removed itself.
    CHECK(fs::remove_dir_all(p(dir.join("link/"))).is_ok());
    CHECK(!p(dir.join("link")).is_symlink());
    CHECK(p(dir.join("outside/keep")).is_file());
    ::symlink("outside", dir.join("link").c_str());
    CHECK(fs::remove_dir_all(p(dir.join("link"))).is_ok());
    CHECK(p(dir.join("outside/keep")).is_file());

    // A final "." or ".." is refused before anything is touched.
    for (const char* name : {"tree/.", "tree/..", "tree/sub/../", "."}) {
        io::Result<void> r = fs::remove_dir_all(p(dir.join(name)));
        CHECK(r.is_err() && r.unwrap_err().kind() == io::ErrorKind::InvalidInput);
    }
    CHECK(p(dir.join("tree/sub/f")).is_file());

    CHECK(fs::remove_dir_all(p(dir.join("tree"))).is_ok());
    CHECK(!p(dir.join("tree")).exists());
    CHECK(p(dir.join("outside/keep")).is_file());

    make_file(dir.join("plain"));
    CHECK(fs::remove_dir_all(p(dir.join("plain"))).unwrap_err().kind() == io::ErrorKind::NotADirectory);
    CHECK(p(dir.join("plain")).is_file());
    CHECK(fs::remove_dir_all(p(dir.join("missing"))).unwrap_err().kind() == io::ErrorKind::NotFound);

    // Entries of unknown type are opened to find out.
    ::mkdir(dir.join("u").c_str(), 0700);
    ::mkdir(dir.join("u/v").c_str(), 0700);
    make_file(dir.join("u/v/w"));
    ::symlink("/", dir.join("u/root").c_str());
    hide_d_type = true;
    CHECK(fs::remove_dir_all(p(dir.join("u"))).is_ok());
    hide_d_type = false;
    CHECK(!p(dir.join("u")).exists());
}

// Deeper than PATH_MAX and far beyond any descriptor limit: the walk keeps
// its levels on the heap and a bounded number of streams open.
TEST_CASE(remove_dir_all_removes_a_very_deep_tree) {
    TempDir dir;
    ::mkdir(dir.join("deep").c_str(), 0700);
    // Under valgrind every call costs far more: a shallower tree, still
    // many times the PATH_MAX limit and the descriptor window.
    const usize depth = under_valgrind() ? 10000 : 100000;
    make_deep(dir.join("deep").c_str(), depth);
    const int free_before = lowest_free_fd();
    CHECK(fs::remove_dir_all(p(dir.join("deep"))).is_ok());
    CHECK(!p(dir.join("deep")).exists());
    CHECK_EQ(lowest_free_fd(), free_before);
}

TEST_CASE(remove_dir_all_under_a_low_descriptor_limit) {
    TempDir dir;
    ::mkdir(dir.join("a").c_str(), 0700);
    make_deep(dir.join("a").c_str(), 300);
    ::mkdir(dir.join("b").c_str(), 0700);
    make_deep(dir.join("b").c_str(), 3);
    zt::ChildResult r = zt::run_in_child([&] {
        // A few descriptors to spare: the walk still finishes.
        const int base = lowest_free_fd();
        struct rlimit lim = {static_cast<rlim_t>(base + 4), static_cast<rlim_t>(base + 4)};
        ::setrlimit(RLIMIT_NOFILE, &lim);
        if (fs::remove_dir_all(p(dir.join("a"))).is_err()) ::_exit(3);
        if (lowest_free_fd() != base) ::_exit(4);
        // One descriptor to spare: EMFILE, and nothing leaked. (valgrind
        // keeps descriptors of its own under the limit.)
        if (under_valgrind()) return;
        lim = {static_cast<rlim_t>(base + 1), static_cast<rlim_t>(base + 1)};
        ::setrlimit(RLIMIT_NOFILE, &lim);
        io::Result<void> e = fs::remove_dir_all(p(dir.join("b")));
        if (e.is_ok() || e.unwrap_err().raw_os_error() != EMFILE) ::_exit(5);
        if (lowest_free_fd() != base) ::_exit(6);
    });
    CHECK(r.exited);
    CHECK_EQ(r.status, 0);
    CHECK(!p(dir.join("a")).exists());
}

TEST_CASE(links_renames_and_removal) {
    TempDir dir;
    make_file(dir.join("f"), "data");
    Vec<u8> target;
    for (usize i = 0; i < 300; ++i) target.push(static_cast<u8>('a' + i % 26));
    Path long_target = Path::from_bytes(target.as_slice());
    CHECK(fs::symlink(long_target, p(dir.join("long"))).is_ok());
    PathBuf back = fs::read_link(p(dir.join("long"))).unwrap();
    CHECK_EQ(back.len(), usize{300});
    CHECK(back.as_path().as_bytes() == target.as_slice());
    CHECK(fs::read_link(p(dir.join("f"))).unwrap_err().kind() == io::ErrorKind::InvalidInput);

    // A hard link to a symbolic link is another name of the link.
    CHECK(fs::soft_link(Path("f"), p(dir.join("s"))).is_ok());
    CHECK(fs::hard_link(p(dir.join("s")), p(dir.join("h"))).is_ok());
    CHECK(fs::symlink_metadata(p(dir.join("h"))).unwrap().is_symlink());
    PathBuf h = fs::read_link(p(dir.join("h"))).unwrap();
    CHECK_EQ(text_of(h.as_os_str()), "f");

    PathBuf canon = fs::canonicalize(p(dir.join("s"))).unwrap();
    CHECK(canon == fs::canonicalize(p(dir.join("f"))).unwrap());
    CHECK(canon.is_absolute());
    CHECK(fs::canonicalize(p(dir.join("missing"))).unwrap_err().kind() == io::ErrorKind::NotFound);

    CHECK(fs::rename(p(dir.join("f")), p(dir.join("g"))).is_ok());
    CHECK(p(dir.join("g")).is_file() && !p(dir.join("f")).exists());
    CHECK(fs::remove_file(p(dir.join("g"))).is_ok());
    CHECK(fs::remove_file(p(dir.join("g"))).unwrap_err().kind() == io::ErrorKind::NotFound);
    ::mkdir(dir.join("d").c_str(), 0700);
    make_file(dir.join("d/x"));
    CHECK(fs::remove_dir(p(dir.join("d"))).unwrap_err().kind() == io::ErrorKind::DirectoryNotEmpty);
    CHECK(fs::remove_file(p(dir.join("d/x"))).is_ok());
    CHECK(fs::remove_dir(p(dir.join("d"))).is_ok());
}

TEST_CASE(copy_moves_bytes_and_permissions_and_never_onto_itself) {
    TempDir dir;
    Vec<u8> data;
    for (usize i = 0; i < 100000; ++i) data.push(static_cast<u8>(i * 13));
    CHECK(fs::write(p(dir.join("src")), data.as_slice()).is_ok());
    ::chmod(dir.join("src").c_str(), 0640);
    CHECK_EQ(fs::copy(p(dir.join("src")), p(dir.join("dst"))).unwrap(), u64{100000});
    CHECK(fs::read(p(dir.join("dst"))).unwrap() == data);
    CHECK_EQ(fs::metadata(p(dir.join("dst"))).unwrap().mode() & 0777, 0640u);

    // An existing, longer destination is truncated and takes the mode.
    make_file(dir.join("old"), "a much longer text than three bytes");
    ::chmod(dir.join("old").c_str(), 0600);
    make_file(dir.join("short"), "abc");
    ::chmod(dir.join("short").c_str(), 0604);
    CHECK_EQ(fs::copy(p(dir.join("short")), p(dir.join("old"))).unwrap(), u64{3});
    CHECK_EQ(fs::read_to_string(p(dir.join("old"))).unwrap(), "abc");
    CHECK_EQ(fs::metadata(p(dir.join("old"))).unwrap().mode() & 0777, 0604u);

    // Onto itself, by any name: an error, the data intact.
    ::link(dir.join("src").c_str(), dir.join("hard").c_str());
    ::symlink("src", dir.join("soft").c_str());
    for (const char* name : {"src", "hard", "soft"}) {
        io::Result<u64> r = fs::copy(p(dir.join("src")), p(dir.join(name)));
        CHECK(r.is_err() && r.unwrap_err().kind() == io::ErrorKind::InvalidInput);
        CHECK(fs::read(p(dir.join("src"))).unwrap() == data);
    }

    CHECK_EQ(error_text(fs::copy(Path(dir.str()), p(dir.join("x")))),
             "the source path is neither a regular file nor a symlink to a regular file");
    make_file(dir.join("empty"));
    CHECK_EQ(fs::copy(p(dir.join("empty")), p(dir.join("empty2"))).unwrap(), u64{0});
    CHECK(fs::copy(p(dir.join("missing")), p(dir.join("y"))).unwrap_err().kind() == io::ErrorKind::NotFound);
    if (::geteuid() != 0) {
        make_file(dir.join("ro"));
        ::chmod(dir.join("ro").c_str(), 0444);
        CHECK(fs::copy(p(dir.join("src")), p(dir.join("ro"))).unwrap_err().kind() == io::ErrorKind::PermissionDenied);
    }
}
