#include "zeph/sys/unix/fs.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fmt/format_string.hpp"
#include "core/num/error.hpp"
#include "core/panicking.hpp"
#include "zeph/io/copy.hpp"
#include "zeph/io/file_desc.hpp"
#include "zeph/sys/unix/cvt.hpp"
#include "zeph/sys/unix/kernel_copy.hpp"

namespace zeph::sys::unix_::fs {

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

// openat with AT_FDCWD is open(2); the C library's open adds an F_SETFD
// call after every O_CLOEXEC open, for kernels that ignored the flag.
io::Result<File> File::open_c(const char* path, const OpenOptions& opts) {
    const i32 flags = O_CLOEXEC | ZEPH_TRY(opts.get_access_mode()) | ZEPH_TRY(opts.get_creation_mode()) |
                      (opts.custom_flags & ~O_ACCMODE_);
    const i32 fd = ZEPH_TRY(cvt_r([&] { return ::openat(AT_FDCWD, path, flags, opts.mode); }));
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

// ---------------------------------------------------------------- listing

class InnerReadDir {
public:
    InnerReadDir(::DIR* dirp, PathBuf&& root) : dirp_(dirp), root_(core::move(root)), refs_(1) {}
    void acquire() { __atomic_fetch_add(&refs_, 1, __ATOMIC_RELAXED); }
    // Closes the stream when the last handle goes; a failure other than
    // EINTR means the stream was corrupted or closed behind the library's
    // back.
    void release() {
        if (__atomic_fetch_sub(&refs_, 1, __ATOMIC_ACQ_REL) != 1) return;
        if (::closedir(dirp_) == -1 && os::errno_() != EINTR) {
            io::Error e = io::Error::last_os_error();
            core::panicking::panic_fmt(core::fmt::format_args<"unexpected error during closedir: {:?}">(e));
        }
        delete this;
    }
    ::DIR* dirp() const { return dirp_; }
    Path root() const { return root_.as_path(); }

private:
    ::DIR* dirp_;
    PathBuf root_;
    usize refs_;
};

core::u32 d_type_to_mode(core::u8 d_type) {
    switch (d_type) {
        case DT_FIFO: return S_IFIFO_;
        case DT_CHR: return S_IFCHR_;
        case DT_DIR: return S_IFDIR_;
        case DT_BLK: return S_IFBLK_;
        case DT_REG: return S_IFREG_;
        case DT_LNK: return S_IFLNK_;
        case DT_SOCK: return S_IFSOCK_;
        default: return 0;
    }
}

namespace {

bool is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

io::Result<ReadDir> readdir(Path path) {
    ::DIR* dirp = ZEPH_TRY(run_path_with_cstr(path, [](const char* p) -> io::Result<::DIR*> {
        ::DIR* d = ::opendir(p);
        if (d == nullptr) return core::Err(io::Error::last_os_error());
        return core::Ok(d);
    }));
    return core::Ok(ReadDir(new InnerReadDir(dirp, path.to_path_buf())));
}

void ReadDir::release() {
    if (inner_ != nullptr) inner_->release();
    inner_ = nullptr;
}

Path ReadDir::root() const { return inner_->root(); }

core::i32 ReadDir::read_raw(RawEntry& out) {
    for (;;) {
        os::set_errno(0);
        const struct ::dirent* e = ::readdir(inner_->dirp());
        if (e == nullptr) {
            const core::i32 code = os::errno_();
            return code == 0 ? -1 : code;
        }
        if (is_dot_or_dot_dot(e->d_name)) continue;
        out = RawEntry{e->d_ino, e->d_type, e->d_name, __builtin_strlen(e->d_name)};
        return 0;
    }
}

DirEntry::DirEntry(InnerReadDir* dir, core::u64 ino, core::u8 d_type, const char* name, usize len)
    : dir_(dir), ino_(ino), d_type_(d_type), len_(static_cast<core::u16>(len)) {
    dir_->acquire();
    // Exactly the name: a record in the stream's buffer is only as long as
    // its name needs, whatever the size of d_name says.
    copy_name(name_, name, len);
}

void DirEntry::release() {
    if (dir_ != nullptr) dir_->release();
    dir_ = nullptr;
}

PathBuf DirEntry::path() const { return dir_->root().join(Path(file_name_ref())); }

io::Result<FileAttr> DirEntry::metadata() const {
    const int fd = ::dirfd(dir_->dirp());
    if (fd == -1) return core::Err(io::Error::last_os_error());
    return stat_with([&](struct ::stat* st) { return ::fstatat(fd, name_, st, AT_SYMLINK_NOFOLLOW); });
}

io::Result<FileType> DirEntry::file_type() const {
    const core::u32 mode = d_type_to_mode(d_type_);
    if (mode != 0) return core::Ok(FileType(mode));
    return core::Ok(ZEPH_TRY(metadata()).file_type());
}

// ---------------------------------------------------------------- creating

io::Result<void> DirBuilder::mkdir(Path path) const {
    return run_path_with_cstr(path, [&](const char* p) -> io::Result<void> {
        ZEPH_TRY(cvt(::mkdir(p, mode)));
        return core::Ok();
    });
}

io::Result<void> DirBuilder::create_dir_all(Path path) const {
    if (path == Path()) return core::Ok();
    // Walk up until a mkdir succeeds or fails for another reason than a
    // missing parent, remembering the lengths of the ancestors to make;
    // then make them on the way down. No recursion: a path of many
    // components costs heap, not stack.
    ::alloc::vec::Vec<usize> pending;
    Path at = path;
    for (;;) {
        io::Result<void> r = mkdir(at);
        if (r.is_ok()) break;
        if (r.unwrap_err_unchecked().kind() != io::ErrorKind::NotFound) {
            if (!at.is_dir()) return r;
            break;
        }
        core::Option<Path> parent = at.parent();
        if (parent.is_none())
            return core::Err(ZEPH_CONST_IO_ERROR(io::ErrorKind::Uncategorized, "failed to create whole tree"));
        pending.push(at.len());
        // The empty path counts as made: `at` is tried once more below,
        // and its error is the answer.
        if (parent.unwrap_unchecked() == Path()) break;
        at = parent.unwrap_unchecked();
    }
    while (!pending.is_empty()) {
        Path next = Path::from_bytes(path.as_bytes().sub_unchecked(0, pending.pop().unwrap_unchecked()));
        io::Result<void> r = mkdir(next);
        // Another creator winning the race is success.
        if (r.is_err() && !next.is_dir()) return r;
    }
    return core::Ok();
}

// ---------------------------------------------------------------- other calls

namespace {

template <class F> io::Result<void> path_call(Path path, F&& call) {
    return run_path_with_cstr(path, [&](const char* p) -> io::Result<void> {
        ZEPH_TRY(cvt(call(p)));
        return core::Ok();
    });
}

template <class F> io::Result<void> two_path_call(Path a, Path b, F&& call) {
    return run_path_with_cstr(a, [&](const char* pa) -> io::Result<void> {
        return run_path_with_cstr(b, [&](const char* pb) -> io::Result<void> {
            ZEPH_TRY(cvt(call(pa, pb)));
            return core::Ok();
        });
    });
}

}  // namespace

io::Result<void> unlink(Path path) {
    return path_call(path, [](const char* p) { return ::unlink(p); });
}
io::Result<void> rmdir(Path path) {
    return path_call(path, [](const char* p) { return ::rmdir(p); });
}
io::Result<void> chroot(Path path) {
    return path_call(path, [](const char* p) { return ::chroot(p); });
}
io::Result<void> chown(Path path, core::u32 uid, core::u32 gid) {
    return path_call(path, [&](const char* p) { return ::chown(p, uid, gid); });
}
io::Result<void> lchown(Path path, core::u32 uid, core::u32 gid) {
    return path_call(path, [&](const char* p) { return ::lchown(p, uid, gid); });
}
io::Result<void> fchown(core::i32 fd, core::u32 uid, core::u32 gid) {
    ZEPH_TRY(cvt(::fchown(fd, uid, gid)));
    return core::Ok();
}
io::Result<void> rename(Path from, Path to) {
    return two_path_call(from, to, [](const char* a, const char* b) { return ::rename(a, b); });
}
io::Result<void> link(Path target, Path link) {
    // Flags 0: a symbolic link given as the target is linked itself.
    return two_path_call(target, link,
                         [](const char* a, const char* b) { return ::linkat(AT_FDCWD, a, AT_FDCWD, b, 0); });
}
io::Result<void> symlink(Path target, Path link) {
    return two_path_call(target, link, [](const char* a, const char* b) { return ::symlink(a, b); });
}

io::Result<PathBuf> readlink(Path path) {
    return run_path_with_cstr(path, [](const char* p) -> io::Result<PathBuf> {
        ::alloc::vec::Vec<core::u8> buf = ::alloc::vec::Vec<core::u8>::with_capacity(256);
        for (;;) {
            const core::isize n = ::readlink(p, reinterpret_cast<char*>(buf.as_mut_ptr()), buf.capacity());
            if (n == -1) return core::Err(io::Error::last_os_error());
            // A full buffer may have cut the target: grow and ask again.
            if (static_cast<usize>(n) == buf.capacity()) {
                buf.reserve(buf.capacity() + 1);
                continue;
            }
            buf.set_len(static_cast<usize>(n));
            buf.shrink_to_fit();
            return core::Ok(PathBuf::from(ffi::OsString::from_vec(core::move(buf))));
        }
    });
}

io::Result<PathBuf> canonicalize(Path path) {
    return run_path_with_cstr(path, [](const char* p) -> io::Result<PathBuf> {
        char* r = ::realpath(p, nullptr);
        if (r == nullptr) return core::Err(io::Error::last_os_error());
        PathBuf out = Path::from_bytes(core::Slice<const core::u8>(reinterpret_cast<const core::u8*>(r), ::strlen(r)))
                          .to_path_buf();
        ::free(r);
        return core::Ok(core::move(out));
    });
}

// ---------------------------------------------------------------- copy

io::Result<u64> copy(Path from, Path to) {
    OpenOptions ro;
    ro.read = true;
    File reader = ZEPH_TRY(File::open(from, ro));
    const FileAttr src = ZEPH_TRY(reader.file_attr());
    if (!src.file_type().is_file())
        return core::Err(ZEPH_CONST_IO_ERROR(
            io::ErrorKind::InvalidInput, "the source path is neither a regular file nor a symlink to a regular file"));
    const core::u32 perm = src.as_stat().st_mode;
    // Opened without O_TRUNC: the destination may be the source itself
    // (the same path, a hard link, a symbolic link to it), which must not
    // lose its data; it is emptied only once it is known to be another
    // file and carries the source's permissions.
    OpenOptions wo;
    wo.write = true;
    wo.create = true;
    wo.mode = perm;
    File writer = ZEPH_TRY(File::open(to, wo));
    const FileAttr dst = ZEPH_TRY(writer.file_attr());
    if (dst.as_stat().st_dev == src.as_stat().st_dev && dst.as_stat().st_ino == src.as_stat().st_ino)
        return core::Err(
            ZEPH_CONST_IO_ERROR(io::ErrorKind::InvalidInput, "the source and destination are the same file"));
    if (dst.file_type().is_file()) {
        ZEPH_TRY(writer.set_permissions(FilePermissions(perm)));
        ZEPH_TRY(writer.truncate(0));
    }
    const int in = reader.as_inner().as_raw_fd();
    const int out = writer.as_inner().as_raw_fd();
    kernel_copy::CopyResult r = kernel_copy::copy_regular_files(in, out, ~u64{0});
    switch (r.tag()) {
        case kernel_copy::CopyResult::Tag::Ended: return core::Ok(r.count());
        case kernel_copy::CopyResult::Tag::Error: return core::Err(core::move(r).into_error());
        case kernel_copy::CopyResult::Tag::Fallback: break;
    }
    io::FdRef r_ref(reader.as_inner());
    io::FdRef w_ref(writer.as_inner());
    const u64 rest = ZEPH_TRY(io::generic_copy(r_ref, w_ref));
    return core::Ok(r.count() + rest);
}

// ---------------------------------------------------------------- remove_dir_all

// The tree is walked with an explicit stack of levels on the heap, never
// by recursion, and every directory is opened relative to its parent's
// descriptor with O_NOFOLLOW: a symbolic link found in the tree (or put in
// place of a directory during the walk) is unlinked, never followed out of
// it. At most MAX_OPEN_LEVELS streams are open at once: going deeper closes
// the shallowest one after noting its device and inode, and coming back up
// to a closed level reopens it as ".." of its child and checks that it is
// still the same directory. A reopened level is listed from its start
// again, which is right because everything listed before has been removed.
// EMFILE while opening a child closes the shallowest stream and tries
// again; with nothing left to close it is the result, and every stream is
// closed on every path out.
namespace {

constexpr usize MAX_OPEN_LEVELS = 32;
constexpr int OPEN_DIR_FLAGS = O_CLOEXEC | O_RDONLY | O_NOFOLLOW | O_DIRECTORY;

struct Level {
    ::DIR* dir;
    core::u64 dev;
    core::u64 ino;
    ::alloc::vec::Vec<core::u8> name;  // nul-terminated; the whole path at the root

    const char* c_name() const { return reinterpret_cast<const char*>(name.as_slice().data()); }
};

class Walk {
public:
    ~Walk() {
        for (Level& l : levels_.as_mut_slice())
            if (l.dir != nullptr) ::closedir(l.dir);
    }

    ::alloc::vec::Vec<Level> levels_;
    usize first_open_ = 0;  // levels [first_open_, len) are open

    int fd_of(usize i) const { return ::dirfd(levels_.as_slice().get_unchecked(i).dir); }

    // Closes the shallowest open level, keeping its identity; false when
    // only the deepest is open.
    bool close_shallowest() {
        if (first_open_ + 1 >= levels_.len()) return false;
        Level& l = levels_.as_mut_slice().get_unchecked(first_open_);
        Stat st{};
        ::fstat(::dirfd(l.dir), as_c(&st));
        l.dev = st.st_dev;
        l.ino = st.st_ino;
        ::closedir(l.dir);
        l.dir = nullptr;
        ++first_open_;
        return true;
    }

    // Opens `name` under `parent` as a directory stream; Ok(nullptr) when
    // it is not a directory (or is a link).
    io::Result<::DIR*> open_child(int parent, const char* name) {
        for (;;) {
            io::Result<i32> fd = cvt_r([&] { return ::openat(parent, name, OPEN_DIR_FLAGS); });
            if (fd.is_ok()) return fdopen(fd.unwrap_unchecked());
            const core::Option<i32> code = fd.unwrap_err_unchecked().raw_os_error();
            if (code == ELOOP || code == ENOTDIR) return core::Ok(static_cast<::DIR*>(nullptr));
            if (code == EMFILE && close_shallowest()) continue;
            return core::Err(core::move(fd).unwrap_err_unchecked());
        }
    }

    static io::Result<::DIR*> fdopen(int fd) {
        ::DIR* d = ::fdopendir(fd);
        if (d == nullptr) {
            io::Error e = io::Error::last_os_error();
            ::close(fd);
            return core::Err(core::move(e));
        }
        return core::Ok(d);
    }

    // Reopens the closed level i as ".." of the open level i + 1.
    io::Result<void> reopen(usize i) {
        const int fd = ZEPH_TRY(cvt_r([&] { return ::openat(fd_of(i + 1), "..", OPEN_DIR_FLAGS); }));
        Stat st{};
        if (::fstat(fd, as_c(&st)) == -1) {
            io::Error e = io::Error::last_os_error();
            ::close(fd);
            return core::Err(core::move(e));
        }
        Level& l = levels_.as_mut_slice().get_unchecked(i);
        if (st.st_dev != l.dev || st.st_ino != l.ino) {
            ::close(fd);
            return core::Err(ZEPH_CONST_IO_ERROR(io::ErrorKind::Uncategorized,
                                                 "a directory was moved while its tree was being removed"));
        }
        l.dir = ZEPH_TRY(fdopen(fd));
        first_open_ = i;
        return core::Ok();
    }

    void push(::DIR* dir, const char* name, usize len) {
        ::alloc::vec::Vec<core::u8> n = ::alloc::vec::Vec<core::u8>::with_capacity(len + 1);
        n.extend_from_slice(core::Slice<const core::u8>(reinterpret_cast<const core::u8*>(name), len + 1));
        levels_.push(Level{dir, 0, 0, core::move(n)});
        if (levels_.len() - first_open_ > MAX_OPEN_LEVELS) close_shallowest();
    }

    io::Result<void> run(const char* root, usize root_len) {
        ::DIR* top = ZEPH_TRY(open_child(AT_FDCWD, root));
        // The root itself is not traversed when it is not a directory.
        if (top == nullptr) return core::Err(io::Error::from_raw_os_error(ENOTDIR));
        push(top, root, root_len);
        for (;;) {
            const usize depth = levels_.len() - 1;
            Level& here = levels_.as_mut_slice().get_unchecked(depth);
            os::set_errno(0);
            const struct ::dirent* e = ::readdir(here.dir);
            if (e != nullptr) {
                if (is_dot_or_dot_dot(e->d_name)) continue;
                const int fd = ::dirfd(here.dir);
                if (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN) {
                    // Copy the name first: opening may close streams.
                    char name[256];
                    const usize len = __builtin_strlen(e->d_name);
                    __builtin_memcpy(name, e->d_name, len + 1);
                    ::DIR* child = ZEPH_TRY(open_child(fd, name));
                    if (child != nullptr) {
                        push(child, name, len);
                        continue;
                    }
                    ZEPH_TRY(cvt(::unlinkat(fd, name, 0)));
                } else {
                    ZEPH_TRY(cvt(::unlinkat(fd, e->d_name, 0)));
                }
                continue;
            }
            if (os::errno_() != 0) return core::Err(io::Error::last_os_error());
            // This level is empty: close it and remove it from its parent.
            if (depth == 0) {
                ::closedir(here.dir);
                here.dir = nullptr;
                ZEPH_TRY(cvt(::unlinkat(AT_FDCWD, root, AT_REMOVEDIR)));
                return core::Ok();
            }
            if (levels_.as_slice().get_unchecked(depth - 1).dir == nullptr) ZEPH_TRY(reopen(depth - 1));
            Level done = levels_.pop().unwrap_unchecked();
            ::closedir(done.dir);
            ZEPH_TRY(cvt(::unlinkat(fd_of(depth - 1), done.c_name(), AT_REMOVEDIR)));
        }
    }
};

}  // namespace

io::Result<void> remove_dir_all(Path path) {
    // Refuse a final "." or ".." before touching anything: removing the
    // current or parent directory's contents through such a name is never
    // what was meant.
    core::Slice<const core::u8> b = path.as_bytes();
    usize end = b.len();
    while (end > 1 && b.get_unchecked(end - 1) == '/') --end;
    usize start = end;
    while (start > 0 && b.get_unchecked(start - 1) != '/') --start;
    const Path last = Path::from_bytes(b.sub_unchecked(start, end));
    if (last.as_bytes() == Path(".").as_bytes() || last.as_bytes() == Path("..").as_bytes())
        return core::Err(
            ZEPH_CONST_IO_ERROR(io::ErrorKind::InvalidInput, "cannot remove a directory whose path ends in . or .."));
    // Without its trailing slashes: "link/" would make lstat follow the
    // link, and the walk would empty the link's target.
    const Path stripped = Path::from_bytes(b.sub_unchecked(0, end));
    const FileAttr attr = ZEPH_TRY(lstat(stripped));
    if (attr.file_type().is_symlink()) return unlink(stripped);
    return run_path_with_cstr(stripped, [&](const char* p) {
        Walk walk;
        return walk.run(p, stripped.len());
    });
}

}  // namespace zeph::sys::unix_::fs

namespace core::fmt {

namespace {

Result debug_timespec(const ::zeph::sys::unix_::time::Timespec& t, Formatter& f) {
    const i64 s = t.tv_sec();
    const i64 ns = t.tv_nsec();
    return f.debug_struct_field2_finish("timespec", "tv_sec", s, "tv_nsec", ns);
}

}  // namespace

Result Debug<::zeph::sys::unix_::fs::FileTimes>::fmt(const ::zeph::sys::unix_::fs::FileTimes& t, Formatter& f) {
    const ::zeph::sys::unix_::time::Timespec a = t.accessed();
    const ::zeph::sys::unix_::time::Timespec m = t.modified();
    return f.debug_struct_field2_finish(
        "FileTimes", "accessed",
        DebugValue(&a,
                   [](const void* p, Formatter& g) {
                       return debug_timespec(*static_cast<const ::zeph::sys::unix_::time::Timespec*>(p), g);
                   }),
        "modified", DebugValue(&m, [](const void* p, Formatter& g) {
            return debug_timespec(*static_cast<const ::zeph::sys::unix_::time::Timespec*>(p), g);
        }));
}

Result Debug<::zeph::sys::unix_::fs::OpenOptions>::fmt(const ::zeph::sys::unix_::fs::OpenOptions& o, Formatter& f) {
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
