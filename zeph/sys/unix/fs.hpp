// The Linux layer of zeph::fs: open files, their metadata and the path-level
// system calls. zeph/fs.hpp wraps these types.
//
//     OpenOptions o;  o.set_read(true);
//     File f = ZEPH_TRY(File::open(path, o));     // open(2) with O_CLOEXEC, EINTR retried
//     FileAttr a = ZEPH_TRY(f.file_attr());        // fstat(2)
//     FileAttr b = ZEPH_TRY(stat(path));           // stat(2)
//
// Every path goes to the kernel as a C string: copied to a stack buffer when
// it is short, to the heap otherwise; a nul byte in it is the static
// InvalidInput error "data provided contains a nul byte" before any call.
//
// Which calls retry on EINTR: open, fsync, fdatasync, ftruncate, fchmod,
// chmod and the openat of remove_dir_all; no other.
#pragma once

#include "alloc/ffi/c_str.hpp"
#include "alloc/vec/vec.hpp"
#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "zeph/ffi/os_str.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/io/internal/copy.hpp"
#include "zeph/io/seek.hpp"
#include "zeph/path.hpp"
#include "zeph/sys/unix/fd.hpp"
#include "zeph/sys/unix/time.hpp"

namespace zeph::sys::unix_::fs {

using fd::FileDesc;
using ::zeph::path::Path;
using ::zeph::path::PathBuf;

// The C library's x86-64 struct stat, field by field (fs.cpp checks the
// layout against <sys/stat.h>). The time fields carry a trailing underscore:
// the C headers define st_atime and its siblings as macros.
struct Stat {
    core::u64 st_dev;
    core::u64 st_ino;
    core::u64 st_nlink;
    core::u32 st_mode;
    core::u32 st_uid;
    core::u32 st_gid;
    core::u32 pad0;
    core::u64 st_rdev;
    core::i64 st_size;
    core::i64 st_blksize;
    core::i64 st_blocks;
    core::i64 st_atime_;
    core::i64 st_atime_nsec;
    core::i64 st_mtime_;
    core::i64 st_mtime_nsec;
    core::i64 st_ctime_;
    core::i64 st_ctime_nsec;
    core::i64 reserved[3];
};
static_assert(sizeof(Stat) == 144);

inline constexpr core::u32 S_IFMT_ = 0170000;
inline constexpr core::u32 S_IFDIR_ = 0040000;
inline constexpr core::u32 S_IFREG_ = 0100000;
inline constexpr core::u32 S_IFLNK_ = 0120000;
inline constexpr core::u32 S_IFBLK_ = 0060000;
inline constexpr core::u32 S_IFCHR_ = 0020000;
inline constexpr core::u32 S_IFIFO_ = 0010000;
inline constexpr core::u32 S_IFSOCK_ = 0140000;

// The Linux value that leaves a time unchanged in futimens.
inline constexpr core::i64 UTIME_OMIT_ = 0x3FFF'FFFE;

class FileType {
public:
    constexpr explicit FileType(core::u32 mode) : mode_(mode) {}
    constexpr bool is(core::u32 kind) const { return (mode_ & S_IFMT_) == kind; }
    constexpr bool is_dir() const { return is(S_IFDIR_); }
    constexpr bool is_file() const { return is(S_IFREG_); }
    constexpr bool is_symlink() const { return is(S_IFLNK_); }
    constexpr bool is_block_device() const { return is(S_IFBLK_); }
    constexpr bool is_char_device() const { return is(S_IFCHR_); }
    constexpr bool is_fifo() const { return is(S_IFIFO_); }
    constexpr bool is_socket() const { return is(S_IFSOCK_); }
    constexpr core::u32 mode() const { return mode_; }
    friend constexpr bool operator==(FileType a, FileType b) { return (a.mode_ & S_IFMT_) == (b.mode_ & S_IFMT_); }

private:
    core::u32 mode_;
};

class FilePermissions {
public:
    constexpr explicit FilePermissions(core::u32 mode) : mode_(mode) {}
    // None of the write bits 0222 is set.
    constexpr bool readonly() const { return (mode_ & 0222) == 0; }
    // Clears, or sets, all three write bits.
    constexpr void set_readonly(bool readonly) {
        if (readonly)
            mode_ &= ~core::u32{0222};
        else
            mode_ |= 0222;
    }
    constexpr core::u32 mode() const { return mode_; }
    friend constexpr bool operator==(FilePermissions a, FilePermissions b) { return a.mode_ == b.mode_; }

private:
    core::u32 mode_;
};

// The two times futimens sets; each left unchanged unless set.
class FileTimes {
public:
    constexpr FileTimes() : accessed_(time::Timespec::new_(0, UTIME_OMIT_)), modified_(accessed_) {}
    void set_accessed(time::Timespec t) { accessed_ = t; }
    void set_modified(time::Timespec t) { modified_ = t; }
    constexpr time::Timespec accessed() const { return accessed_; }
    constexpr time::Timespec modified() const { return modified_; }

private:
    time::Timespec accessed_;
    time::Timespec modified_;
};

class FileAttr {
public:
    constexpr explicit FileAttr(const Stat& stat) : stat_(stat) {}
    core::u64 size() const { return static_cast<core::u64>(stat_.st_size); }
    FilePermissions perm() const { return FilePermissions(stat_.st_mode); }
    FileType file_type() const { return FileType(stat_.st_mode); }
    time::Timespec modified() const { return time::Timespec::new_(stat_.st_mtime_, stat_.st_mtime_nsec); }
    time::Timespec accessed() const { return time::Timespec::new_(stat_.st_atime_, stat_.st_atime_nsec); }
    const Stat& as_stat() const { return stat_; }

private:
    Stat stat_;
};

class OpenOptions {
public:
    core::i32 custom_flags = 0;
    core::u32 mode = 0666;
    bool read = false;
    bool write = false;
    bool append = false;
    bool truncate = false;
    bool create = false;
    bool create_new = false;

    // O_RDONLY, O_WRONLY or O_RDWR (with O_APPEND); EINVAL when nothing
    // is to be read or written.
    ZEPH_EXPORT io::Result<core::i32> get_access_mode() const;
    // O_CREAT, O_EXCL, O_TRUNC as asked; EINVAL for a combination that the
    // access mode contradicts.
    ZEPH_EXPORT io::Result<core::i32> get_creation_mode() const;
};

// An open file: exactly one descriptor.
class File {
public:
    explicit File(FileDesc fd) : fd_(core::move(fd)) {}
    ZEPH_EXPORT static io::Result<File> open(Path path, const OpenOptions& opts);
    ZEPH_EXPORT static io::Result<File> open_c(const char* path, const OpenOptions& opts);

    const FileDesc& as_inner() const { return fd_; }
    FileDesc into_inner() && { return core::move(fd_); }

    ZEPH_EXPORT io::Result<FileAttr> file_attr() const;
    ZEPH_EXPORT io::Result<void> fsync() const;
    ZEPH_EXPORT io::Result<void> datasync() const;
    ZEPH_EXPORT io::Result<void> truncate(core::u64 size) const;
    ZEPH_EXPORT io::Result<core::u64> seek(io::SeekFrom pos) const;
    ZEPH_EXPORT io::Result<File> duplicate() const;
    ZEPH_EXPORT io::Result<void> set_permissions(FilePermissions perm) const;
    ZEPH_EXPORT io::Result<void> set_times(FileTimes times) const;
    // What is left to read: size - position, 0 when either query fails.
    ZEPH_EXPORT core::usize buffer_capacity_required() const;
    // Debug: File { fd, path, read, write }.
    ZEPH_EXPORT core::fmt::Result debug(core::fmt::Formatter& f) const;

private:
    FileDesc fd_;
};

// Path-level calls.
ZEPH_EXPORT io::Result<FileAttr> stat(Path path);
ZEPH_EXPORT io::Result<FileAttr> lstat(Path path);
ZEPH_EXPORT io::Result<void> set_perm(Path path, FilePermissions perm);
ZEPH_EXPORT io::Result<bool> try_exists(Path path);
// The whole file (one reservation of its size, made fallibly).
ZEPH_EXPORT io::Result<::alloc::vec::Vec<core::u8>> read(Path path);
// Appends what is left of `file` to `buf`, first reserving its size
// fallibly: a bogus size is OutOfMemory, never an abort.
ZEPH_EXPORT io::Result<core::usize> read_to_end(const File& file, ::alloc::vec::Vec<core::u8>& buf);
ZEPH_EXPORT io::Result<core::usize> read_to_string(const File& file, ::alloc::string::String& buf);
ZEPH_EXPORT io::Result<void> write(Path path, core::Slice<const core::u8> bytes);

// ---------------------------------------------------------------- directories

// The open stream of read_dir and the path it was opened with, shared
// (reference-counted, atomically) by the ReadDir and every DirEntry.
class InnerReadDir;

// A listing: each item is a DirEntry or the error of a failed readdir.
// "." and ".." are never yielded. There is no end flag: next() after the
// end asks the stream again.
class ReadDir {
public:
    explicit ReadDir(InnerReadDir* inner) : inner_(inner) {}
    ReadDir(ReadDir&& other) : inner_(other.inner_) { other.inner_ = nullptr; }
    ReadDir& operator=(ReadDir&& other) {
        if (this != &other) {
            release();
            inner_ = other.inner_;
            other.inner_ = nullptr;
        }
        return *this;
    }
    ~ReadDir() { release(); }

    // The next entry, built as `Entry` (DirEntry, or a type constructed
    // the same way with as_inner_mut() giving its DirEntry) right where the
    // caller receives it.
    template <class Entry> core::Option<io::Result<Entry>> next_as() {
        RawEntry raw;
        return make<Entry>(read_raw(raw), raw);
    }
    // The same into `slot`, for an iterator: an entry of this listing that
    // is still there (not moved away) is overwritten in place, which moves
    // nothing and leaves the listing's reference count alone.
    template <class Entry> void advance(core::Option<io::Result<Entry>>& slot) {
        RawEntry raw;
        const core::i32 code = read_raw(raw);
        if (code == 0 && slot.is_some() && slot.unwrap_unchecked().is_ok() &&
            slot.unwrap_unchecked().unwrap_unchecked().as_inner_mut().reuse(inner_, raw))
            return;
        slot = make<Entry>(code, raw);
    }
    inline core::Option<io::Result<class DirEntry>> next();
    ZEPH_EXPORT Path root() const;

    struct RawEntry {
        core::u64 ino;
        core::u8 d_type;
        const char* name;
        core::usize len;
    };

private:
    template <class Entry> core::Option<io::Result<Entry>> make(core::i32 code, const RawEntry& raw) {
        if (code > 0) return io::Result<Entry>(core::Err(io::Error::from_raw_os_error(code)));
        if (code < 0) return core::None;
        return io::Result<Entry>(core::Ok(Entry(inner_, raw.ino, raw.d_type, raw.name, raw.len)));
    }
    // readdir past "." and "..": 0 with `out` filled, -1 at the end, or
    // the error number.
    ZEPH_EXPORT core::i32 read_raw(RawEntry& out);
    ZEPH_EXPORT void release();
    InnerReadDir* inner_;
};

// One entry: its name (stored inline, so listing allocates nothing per
// entry), inode and the type the kernel reported, if any.
class DirEntry {
public:
    ZEPH_EXPORT DirEntry(InnerReadDir* dir, core::u64 ino, core::u8 d_type, const char* name, core::usize len);
    DirEntry(DirEntry&& other) : dir_(other.dir_), ino_(other.ino_), d_type_(other.d_type_), len_(other.len_) {
        other.dir_ = nullptr;
        move_name(name_, other.name_, len_);
    }
    DirEntry& operator=(DirEntry&& other) {
        if (this != &other) {
            release();
            dir_ = other.dir_;
            other.dir_ = nullptr;
            ino_ = other.ino_;
            d_type_ = other.d_type_;
            len_ = other.len_;
            move_name(name_, other.name_, len_);
        }
        return *this;
    }
    ~DirEntry() { release(); }

    // The listing's root joined with the name.
    ZEPH_EXPORT PathBuf path() const;
    ffi::OsString file_name() const { return ffi::OsString::from(file_name_ref()); }
    ffi::OsStr file_name_ref() const {
        return ffi::OsStr::from_bytes(core::Slice<const core::u8>(reinterpret_cast<const core::u8*>(name_), len_));
    }
    const char* name_c_str() const { return name_; }
    core::u64 ino() const { return ino_; }
    core::u8 d_type() const { return d_type_; }
    // From d_type when the kernel reported it, else fstatat without
    // following links.
    ZEPH_EXPORT io::Result<FileType> file_type() const;
    // Always fstatat without following links: a link describes itself.
    ZEPH_EXPORT io::Result<FileAttr> metadata() const;

    DirEntry& as_inner_mut() { return *this; }
    // Becomes the entry `raw` of `dir` when it already belongs to `dir`;
    // false (unchanged) otherwise.
    bool reuse(InnerReadDir* dir, const ReadDir::RawEntry& raw) {
        if (dir_ != dir) return false;
        ino_ = raw.ino;
        d_type_ = raw.d_type;
        len_ = static_cast<core::u16>(raw.len);
        copy_name(name_, raw.name, raw.len);
        return true;
    }

    static constexpr core::usize NAME_CAP = 256;
    // Copies a name of `len` bytes and its nul out of the stream's buffer,
    // exactly (a record there is only as long as its name needs): short
    // names with overlapping fixed-size moves the compiler inlines, since
    // the C library's memcpy is slow to start.
    static void copy_name(char* dst, const char* src, core::usize len) {
        const core::usize n = len + 1;
        if (n <= 16) {
            ::zeph::io::internal::copy_bytes(reinterpret_cast<core::u8*>(dst), reinterpret_cast<const core::u8*>(src),
                                             n);
        } else if (n <= 32) {
            __builtin_memcpy(dst, src, 16);
            __builtin_memcpy(dst + n - 16, src + n - 16, 16);
        } else {
            __builtin_memcpy(dst, src, n);
        }
    }
    // Between two entries' buffers: whole 16-byte blocks (within NAME_CAP),
    // which the next move reads back exactly as they were stored.
    static void move_name(char* dst, const char* src, core::usize len) {
        for (core::usize i = 0; i <= len; i += 16) __builtin_memcpy(dst + i, src + i, 16);
    }

private:
    ZEPH_EXPORT void release();

    InnerReadDir* dir_;
    core::u64 ino_;
    core::u8 d_type_;
    core::u16 len_;
    char name_[NAME_CAP];
};

inline core::Option<io::Result<DirEntry>> ReadDir::next() { return next_as<DirEntry>(); }

// The file-type bits of a d_type, or 0 when it is unknown.
ZEPH_EXPORT core::u32 d_type_to_mode(core::u8 d_type);

ZEPH_EXPORT io::Result<ReadDir> readdir(Path path);

class DirBuilder {
public:
    core::u32 mode = 0777;
    ZEPH_EXPORT io::Result<void> mkdir(Path path) const;
    // mkdir of every missing ancestor, without recursion; a directory that
    // another creator made first counts as made.
    ZEPH_EXPORT io::Result<void> create_dir_all(Path path) const;
};

ZEPH_EXPORT io::Result<void> unlink(Path path);
ZEPH_EXPORT io::Result<void> rmdir(Path path);
ZEPH_EXPORT io::Result<void> rename(Path from, Path to);
ZEPH_EXPORT io::Result<void> link(Path target, Path link);
ZEPH_EXPORT io::Result<void> symlink(Path target, Path link);
ZEPH_EXPORT io::Result<PathBuf> readlink(Path path);
ZEPH_EXPORT io::Result<PathBuf> canonicalize(Path path);
ZEPH_EXPORT io::Result<void> chown(Path path, core::u32 uid, core::u32 gid);
ZEPH_EXPORT io::Result<void> lchown(Path path, core::u32 uid, core::u32 gid);
ZEPH_EXPORT io::Result<void> fchown(core::i32 fd, core::u32 uid, core::u32 gid);
ZEPH_EXPORT io::Result<void> chroot(Path path);
// Copies a regular file's bytes and permissions; the count.
ZEPH_EXPORT io::Result<core::u64> copy(Path from, Path to);
// Removes a tree without following links (see fs.cpp for how).
ZEPH_EXPORT io::Result<void> remove_dir_all(Path path);

namespace internal {

// Runs f(const char*) on the path as a C string: a stack copy below this
// length, a heap copy above; a nul byte is the static nul-byte error.
inline constexpr core::usize MAX_STACK_PATH = 384;

template <class F> auto run_path_with_cstr(Path path, F&& f) -> decltype(f(static_cast<const char*>(nullptr))) {
    const core::Slice<const core::u8> bytes = path.as_bytes();
    if (bytes.len() < MAX_STACK_PATH) {
        char buf[MAX_STACK_PATH];
        if (!bytes.is_empty()) __builtin_memcpy(buf, bytes.data(), bytes.len());
        buf[bytes.len()] = '\0';
        if (ZEPH_UNLIKELY(__builtin_strlen(buf) != bytes.len()))
            return core::Err(io::Error::from_static_message(io::error::INVALID_NUL_BYTE));
        return f(static_cast<const char*>(buf));
    }
    core::Result<::alloc::ffi::c_str::CString, ::alloc::ffi::c_str::NulError> c =
        ::alloc::ffi::c_str::CString::new_(bytes);
    if (ZEPH_UNLIKELY(c.is_err())) return core::Err(io::Error::from(core::move(c).unwrap_err_unchecked()));
    return f(c.unwrap_unchecked().as_ptr());
}

}  // namespace internal

}  // namespace zeph::sys::unix_::fs

namespace core::fmt {

template <> struct Debug<::zeph::sys::unix_::fs::FileType> {
    static Result fmt(::zeph::sys::unix_::fs::FileType t, Formatter& f) {
        const core::u32 mode = t.mode();
        return f.debug_struct_field1_finish("FileType", "mode", mode);
    }
};
template <> struct Debug<::zeph::sys::unix_::fs::FilePermissions> {
    static Result fmt(::zeph::sys::unix_::fs::FilePermissions p, Formatter& f) {
        const core::u32 mode = p.mode();
        return f.debug_struct_field1_finish("FilePermissions", "mode", mode);
    }
};
template <> struct Debug<::zeph::sys::unix_::fs::FileTimes> {
    ZEPH_EXPORT static Result fmt(const ::zeph::sys::unix_::fs::FileTimes& t, Formatter& f);
};
template <> struct Debug<::zeph::sys::unix_::fs::OpenOptions> {
    ZEPH_EXPORT static Result fmt(const ::zeph::sys::unix_::fs::OpenOptions& o, Formatter& f);
};
template <> struct Debug<::zeph::sys::unix_::fs::DirBuilder> {
    static Result fmt(const ::zeph::sys::unix_::fs::DirBuilder& b, Formatter& f) {
        return f.debug_struct_field1_finish("DirBuilder", "mode", b.mode);
    }
};
template <> struct Debug<::zeph::sys::unix_::fs::ReadDir> {
    static Result fmt(const ::zeph::sys::unix_::fs::ReadDir& r, Formatter& f) {
        return f.debug_tuple_field1_finish("ReadDir", r.root());
    }
};
template <> struct Debug<::zeph::sys::unix_::fs::DirEntry> {
    static Result fmt(const ::zeph::sys::unix_::fs::DirEntry& e, Formatter& f) {
        ::zeph::path::PathBuf p = e.path();
        return f.debug_tuple_field1_finish("DirEntry", p);
    }
};
template <> struct Debug<::zeph::sys::unix_::fs::File> {
    static Result fmt(const ::zeph::sys::unix_::fs::File& file, Formatter& f) { return file.debug(f); }
};

}  // namespace core::fmt
