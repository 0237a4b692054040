#include "zeph/sys/unix/fs.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fmt/num.hpp"
#include "core/num/error.hpp"
#include "zeph/io/file_desc.hpp"
#include "zeph/sys/unix/cvt.hpp"

namespace zeph::sys::unix::fs {

static_assert(sizeof(struct ::stat) == sizeof(Stat));
static_assert(offsetof(struct ::stat, st_mode) == offsetof(Stat, st_mode));
static_assert(offsetof(struct ::stat, st_size) == offsetof(Stat, st_size));
static_assert(offsetof(struct ::stat, st_mtim) == offsetof(Stat, st_mtime_));
static_assert(offsetof(struct ::stat, st_ctim) == offsetof(Stat, st_ctime_));

using core::i32;
using core::i64;
using core::u64;
using core::usize;
using internal::run_path_with_cstr;

namespace {

struct ::stat* as_c(Stat* s) {
    return reinterpret_cast<struct ::stat*>(s);
}

template <class F> io::Result<FileAttr> stat_with(F&& call) {
    Stat st{};
    if (call(as_c(&st)) == -1) return core::Err(io::Error::last_os_error());
    return core::Ok(FileAttr(st));
}

constexpr i32 O_ACCMODE_ = 0x200003;

}  // namespace

// ---------------------------------------------------------------- opening

io::Result<i32> OpenOptions::get_access_mode() const {
    if (read && !write && !append) return core::Ok(i32{O_RDONLY});
    if (!read && write && !append) return core::Ok(i32{O_WRONLY});
    if (read && write && !append) return core::Ok(i32{O_RDWR});
    if (!read && append) return core::Ok(i32{O_WRONLY | O_APPEND});
    if (read && append) return core::Ok(i32{O_RDWR | O_APPEND});
    return core::Err(io::Error::from_raw_os_error(EINVAL));
}

io::Result<i32> OpenOptions::get_creation_mode() const {
    if (!write && !append) {
        if (truncate || create || create_new) return core::Err(io::Error::from_raw_os_error(EINVAL));
    } else if (append) {
        if (truncate && !create_new) return core::Err(io::Error::from_raw_os_error(EINVAL));
    }
    if (create_new) return core::Ok(i32{O_CREAT | O_EXCL});
    if (create && truncate) return core::Ok(i32{O_CREAT | O_TRUNC});
    if (create) return core::Ok(i32{O_CREAT});
    if (truncate) return core::Ok(i32{O_TRUNC});
    return core::Ok(i32{0});
}

io::Result<File> File::open_c(const char* path, const OpenOptions& opts) {
    const i32 flags = O_CLOEXEC | ZEPH_TRY(opts.get_access_mode()) | ZEPH_TRY(opts.get_creation_mode()) |
                      (opts.custom_flags & ~O_ACCMODE_);
    const i32 fd = ZEPH_TRY(cvt_r([&] { return ::open(path, flags, opts.mode); }));
    return core::Ok(File(FileDesc::from_raw_fd(fd)));
}

io::Result<File> File::open(Path path, const OpenOptions& opts) {
    // The option errors come before the path's.
    ZEPH_TRY(opts.get_access_mode());
    ZEPH_TRY(opts.get_creation_mode());
    return run_path_with_cstr(path, [&](const char* p) { return open_c(p, opts); });
}

// ---------------------------------------------------------------- operations

io::Result<FileAttr> File::file_attr() const {
    return stat_with([&](struct ::stat* st) { return ::fstat(fd_.as_raw_fd(), st); });
}

io::Result<void> File::fsync() const {
    ZEPH_TRY(cvt_r([&] { return ::fsync(fd_.as_raw_fd()); }));
    return core::Ok();
}

io::Result<void> File::datasync() const {
    ZEPH_TRY(cvt_r([&] { return ::fdatasync(fd_.as_raw_fd()); }));
    return core::Ok();
}

io::Result<void> File::truncate(u64 size) const {
    if (size > static_cast<u64>(0x7FFF'FFFF'FFFF'FFFF))
        return core::Err(io::Error::new_(io::ErrorKind::InvalidInput, core::num::error::TryFromIntError()));
    ZEPH_TRY(cvt_r([&] { return ::ftruncate(fd_.as_raw_fd(), static_cast<off_t>(size)); }));
    return core::Ok();
}

io::Result<u64> File::seek(io::SeekFrom pos) const {
    i64 offset = 0;
    int whence = SEEK_SET;
    switch (pos.tag()) {
        case io::SeekFrom::Tag::Start: offset = static_cast<i64>(pos.start_offset()); break;
        case io::SeekFrom::Tag::End:
            offset = pos.relative_offset();
            whence = SEEK_END;
            break;
        case io::SeekFrom::Tag::Current:
            offset = pos.relative_offset();
            whence = SEEK_CUR;
            break;
    }
    const i64 at = ZEPH_TRY(cvt(static_cast<i64>(::lseek(fd_.as_raw_fd(), offset, whence))));
    return core::Ok(static_cast<u64>(at));
}

io::Result<File> File::duplicate() const { return core::Ok(File(ZEPH_TRY(fd_.duplicate()))); }

io::Result<void> File::set_permissions(FilePermissions perm) const {
    ZEPH_TRY(cvt_r([&] { return ::fchmod(fd_.as_raw_fd(), perm.mode()); }));
    return core::Ok();
}

io::Result<void> File::set_times(FileTimes times) const {
    const ::timespec ts[2] = {times.accessed().to_timespec(), times.modified().to_timespec()};
    ZEPH_TRY(cvt(::futimens(fd_.as_raw_fd(), ts)));
    return core::Ok();
}

usize File::buffer_capacity_required() const {
    Stat st{};
    const u64 size = ::fstat(fd_.as_raw_fd(), as_c(&st)) == 0 ? static_cast<u64>(st.st_size) : 0;
    const i64 at = ::lseek(fd_.as_raw_fd(), 0, SEEK_CUR);
    const u64 pos = at < 0 ? 0 : static_cast<u64>(at);
    return size > pos ? static_cast<usize>(size - pos) : 0;
}

core::fmt::Result File::debug(core::fmt::Formatter& f) const {
    const i32 fd = fd_.as_raw_fd();
    core::fmt::builders::DebugStruct b = f.debug_struct("File");
    b.field("fd", fd);
    char link[32];
    char target[4096];
    const int n = ::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const core::isize len = n > 0 ? ::readlink(link, target, sizeof target) : -1;
    if (len >= 0) {
        Path p = Path::from_bytes(core::Slice<const core::u8>(reinterpret_cast<const core::u8*>(target), usize(len)));
        b.field("path", p);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) {
        bool r = false;
        bool w = false;
        bool known = true;
        switch (flags & O_ACCMODE_) {
            case O_RDONLY: r = true; break;
            case O_WRONLY: w = true; break;
            case O_RDWR: r = w = true; break;
            default: known = false;
        }
        if (known) {
            b.field("read", r);
            b.field("write", w);
        }
    }
    return b.finish();
}

// ---------------------------------------------------------------- path level

io::Result<void> internal::check_no_nul(core::Slice<const core::u8> bytes) {
    if (__builtin_memchr(bytes.data(), 0, bytes.len()) != nullptr)
        return core::Err(io::Error::from_static_message(io::error::INVALID_NUL_BYTE));
    return core::Ok();
}

io::Result<FileAttr> stat(Path path) {
    return run_path_with_cstr(
        path, [](const char* p) { return stat_with([&](struct ::stat* st) { return ::stat(p, st); }); });
}

io::Result<FileAttr> lstat(Path path) {
    return run_path_with_cstr(
        path, [](const char* p) { return stat_with([&](struct ::stat* st) { return ::lstat(p, st); }); });
}

io::Result<void> set_perm(Path path, FilePermissions perm) {
    return run_path_with_cstr(path, [&](const char* p) -> io::Result<void> {
        ZEPH_TRY(cvt_r([&] { return ::chmod(p, perm.mode()); }));
        return core::Ok();
    });
}

io::Result<bool> try_exists(Path path) {
    io::Result<FileAttr> st = stat(path);
    if (st.is_ok()) return core::Ok(true);
    if (st.unwrap_err_unchecked().kind() == io::ErrorKind::NotFound) return core::Ok(false);
    return core::Err(core::move(st).unwrap_err_unchecked());
}

io::Result<usize> read_to_end(const File& file, ::alloc::vec::Vec<core::u8>& buf) {
    const usize need = file.buffer_capacity_required();
    if (buf.try_reserve(need).is_err()) return core::Err(io::Error(io::ErrorKind::OutOfMemory));
    io::FdRef r(file.as_inner());
    return r.read_to_end(buf);
}

io::Result<usize> read_to_string(const File& file, ::alloc::string::String& buf) {
    const usize need = file.buffer_capacity_required();
    if (buf.try_reserve(need).is_err()) return core::Err(io::Error(io::ErrorKind::OutOfMemory));
    io::FdRef r(file.as_inner());
    return r.read_to_string(buf);
}

io::Result<::alloc::vec::Vec<core::u8>> read(Path path) {
    OpenOptions o;
    o.read = true;
    File file = ZEPH_TRY(File::open(path, o));
    ::alloc::vec::Vec<core::u8> buf;
    const usize need = file.buffer_capacity_required();
    if (buf.try_reserve_exact(need).is_err()) return core::Err(io::Error(io::ErrorKind::OutOfMemory));
    io::FdRef r(file.as_inner());
    ZEPH_TRY(r.read_to_end(buf));
    return core::Ok(core::move(buf));
}

io::Result<void> write(Path path, core::Slice<const core::u8> bytes) {
    OpenOptions o;
    o.write = true;
    o.create = true;
    o.truncate = true;
    File file = ZEPH_TRY(File::open(path, o));
    io::FdRef w(file.as_inner());
    return w.write_all(bytes);
}

}  // namespace zeph::sys::unix::fs

namespace core::fmt {

namespace {

Result debug_timespec(const ::zeph::sys::unix::time::Timespec& t, Formatter& f) {
    const i64 s = t.tv_sec();
    const i64 ns = t.tv_nsec();
    return f.debug_struct_field2_finish("timespec", "tv_sec", s, "tv_nsec", ns);
}

}  // namespace

Result Debug<::zeph::sys::unix::fs::FileTimes>::fmt(const ::zeph::sys::unix::fs::FileTimes& t, Formatter& f) {
    const ::zeph::sys::unix::time::Timespec a = t.accessed();
    const ::zeph::sys::unix::time::Timespec m = t.modified();
    return f.debug_struct_field2_finish(
        "FileTimes", "accessed",
        DebugValue(&a,
                   [](const void* p, Formatter& g) {
                       return debug_timespec(*static_cast<const ::zeph::sys::unix::time::Timespec*>(p), g);
                   }),
        "modified", DebugValue(&m, [](const void* p, Formatter& g) {
            return debug_timespec(*static_cast<const ::zeph::sys::unix::time::Timespec*>(p), g);
        }));
}

Result Debug<::zeph::sys::unix::fs::OpenOptions>::fmt(const ::zeph::sys::unix::fs::OpenOptions& o, Formatter& f) {
    builders::DebugStruct b = f.debug_struct("OpenOptions");
    b.field("read", o.read);
    b.field("write", o.write);
    b.field("append", o.append);
    b.field("truncate", o.truncate);
    b.field("create", o.create);
    b.field("create_new", o.create_new);
    b.field("custom_flags", o.custom_flags);
    b.field("mode", o.mode);
    return b.finish();
}

}  // namespace core::fmt
