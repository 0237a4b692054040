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

namespace zt {
inline Shown show(const String& s) { return show(s.as_str()); }
}  // namespace zt

namespace {

template <class T> String render_debug(const T& v) { return alloc::fmt::format<"{:?}">(v); }
template <class T> String render(const T& v) { return alloc::fmt::format<"{}">(v); }

Path p(const TempDir::Name& n) { return Path(n.str()); }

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

    zeph::time::SystemTime t = zeph::time::SystemTime::from_inner(zeph::sys::unix::time::Timespec::new_(1000000, 5));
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
