// zeph::fs: files, their metadata, directories and tree operations.
//
//     zeph::fs::File f = ZEPH_TRY(zeph::fs::File::create("out.txt"));
//     ZEPH_TRY(zeph::io::writeln<"{} lines">(f, n));
//     ::alloc::vec::Vec<core::u8> bytes = ZEPH_TRY(zeph::fs::read("in.bin"));
//     zeph::fs::Metadata m = ZEPH_TRY(zeph::fs::metadata("in.bin"));
//     zeph::fs::File log = ZEPH_TRY(zeph::fs::OpenOptions::new_().append(true).create(true).open("log"));
//     for (auto entry : ZEPH_TRY(zeph::fs::read_dir("."))) ...   // Result<DirEntry> items
//
// A File is exactly one descriptor, opened close-on-exec and closed when the
// File is destroyed. It is a reader, writer and seeker of the I/O interfaces
// (zeph/io/stream.hpp), so BufReader<File>, io::copy and io::writeln take it
// as it is; several borrowers can share one open file through
// io::FdRef(file.file_desc()) or File::read_at/write_at, which need only a
// const File. Whole-file reads reserve the file's size once, fallibly: a huge
// or bogus size is OutOfMemory, not an abort. Option combinations that make
// no sense (nothing to read or write; create without write) fail with EINVAL
// before any system call; a path with a nul byte fails with InvalidInput
// "data provided contains a nul byte" before any system call.
//
// Traps: Metadata::created always fails (the birth time is never queried).
// remove_dir_all stops at the first error and leaves the rest.
#pragma once

#include "alloc/string.hpp"
#include "alloc/vec/vec.hpp"
#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/io/seek.hpp"
#include "zeph/io/stream.hpp"
#include "zeph/os/fd/raw.hpp"
#include "zeph/path.hpp"
#include "zeph/sys/unix/fs.hpp"
#include "zeph/time.hpp"

namespace zeph::fs {

using path::Path;
using path::PathBuf;
using time::SystemTime;

class File;

class FileType {
public:
    constexpr explicit FileType(sys::unix_::fs::FileType inner) : inner_(inner) {}
    constexpr bool is_dir() const { return inner_.is_dir(); }
    constexpr bool is_file() const { return inner_.is_file(); }
    constexpr bool is_symlink() const { return inner_.is_symlink(); }
    constexpr bool is_block_device() const { return inner_.is_block_device(); }
    constexpr bool is_char_device() const { return inner_.is_char_device(); }
    constexpr bool is_fifo() const { return inner_.is_fifo(); }
    constexpr bool is_socket() const { return inner_.is_socket(); }
    constexpr sys::unix_::fs::FileType as_inner() const { return inner_; }
    friend constexpr bool operator==(FileType a, FileType b) { return a.inner_ == b.inner_; }

private:
    sys::unix_::fs::FileType inner_;
};

class Permissions {
public:
    constexpr explicit Permissions(sys::unix_::fs::FilePermissions inner) : inner_(inner) {}
    static constexpr Permissions from_mode(core::u32 mode) {
        return Permissions(sys::unix_::fs::FilePermissions(mode));
    }
    constexpr bool readonly() const { return inner_.readonly(); }
    constexpr void set_readonly(bool readonly) { inner_.set_readonly(readonly); }
    constexpr core::u32 mode() const { return inner_.mode(); }
    constexpr void set_mode(core::u32 mode) { inner_ = sys::unix_::fs::FilePermissions(mode); }
    constexpr sys::unix_::fs::FilePermissions as_inner() const { return inner_; }
    friend constexpr bool operator==(Permissions a, Permissions b) { return a.inner_ == b.inner_; }

private:
    sys::unix_::fs::FilePermissions inner_;
};

class FileTimes {
public:
    constexpr FileTimes() = default;
    static constexpr FileTimes new_() { return FileTimes(); }
    FileTimes& set_accessed(SystemTime t) {
        inner_.set_accessed(t.into_inner());
        return *this;
    }
    FileTimes& set_modified(SystemTime t) {
        inner_.set_modified(t.into_inner());
        return *this;
    }
    constexpr const sys::unix_::fs::FileTimes& as_inner() const { return inner_; }

private:
    sys::unix_::fs::FileTimes inner_;
};

// What stat(2) said about a file.
class Metadata {
public:
    explicit Metadata(sys::unix_::fs::FileAttr inner) : inner_(inner) {}

    FileType file_type() const { return FileType(inner_.file_type()); }
    bool is_dir() const { return inner_.file_type().is_dir(); }
    bool is_file() const { return inner_.file_type().is_file(); }
    bool is_symlink() const { return inner_.file_type().is_symlink(); }
    core::u64 len() const { return inner_.size(); }
    Permissions permissions() const { return Permissions(inner_.perm()); }
    io::Result<SystemTime> modified() const { return core::Ok(SystemTime::from_inner(inner_.modified())); }
    io::Result<SystemTime> accessed() const { return core::Ok(SystemTime::from_inner(inner_.accessed())); }
    // Always the static Unsupported error "creation time is not available
    // on this platform currently": no extended stat query is made.
    ZEPH_EXPORT io::Result<SystemTime> created() const;

    // The raw fields (Linux extension), also under st_ names.
    core::u64 dev() const { return raw().st_dev; }
    core::u64 ino() const { return raw().st_ino; }
    core::u32 mode() const { return raw().st_mode; }
    core::u64 nlink() const { return raw().st_nlink; }
    core::u32 uid() const { return raw().st_uid; }
    core::u32 gid() const { return raw().st_gid; }
    core::u64 rdev() const { return raw().st_rdev; }
    core::u64 size() const { return static_cast<core::u64>(raw().st_size); }
    core::i64 atime() const { return raw().st_atime_; }
    core::i64 atime_nsec() const { return raw().st_atime_nsec; }
    core::i64 mtime() const { return raw().st_mtime_; }
    core::i64 mtime_nsec() const { return raw().st_mtime_nsec; }
    core::i64 ctime() const { return raw().st_ctime_; }
    core::i64 ctime_nsec() const { return raw().st_ctime_nsec; }
    core::u64 blksize() const { return static_cast<core::u64>(raw().st_blksize); }
    core::u64 blocks() const { return static_cast<core::u64>(raw().st_blocks); }
    core::u64 st_dev() const { return dev(); }
    core::u64 st_ino() const { return ino(); }
    core::u32 st_mode() const { return mode(); }
    core::u64 st_nlink() const { return nlink(); }
    core::u32 st_uid() const { return uid(); }
    core::u32 st_gid() const { return gid(); }
    core::u64 st_rdev() const { return rdev(); }
    core::u64 st_size() const { return size(); }
    core::i64 st_atime_() const { return atime(); }
    core::i64 st_atime_nsec() const { return atime_nsec(); }
    core::i64 st_mtime_() const { return mtime(); }
    core::i64 st_mtime_nsec() const { return mtime_nsec(); }
    core::i64 st_ctime_() const { return ctime(); }
    core::i64 st_ctime_nsec() const { return ctime_nsec(); }
    core::u64 st_blksize() const { return blksize(); }
    core::u64 st_blocks() const { return blocks(); }
    const sys::unix_::fs::Stat& as_raw_stat() const { return raw(); }
    const sys::unix_::fs::FileAttr& as_inner() const { return inner_; }

private:
    const sys::unix_::fs::Stat& raw() const { return inner_.as_stat(); }

    sys::unix_::fs::FileAttr inner_;
};

class OpenOptions {
public:
    OpenOptions() = default;
    static OpenOptions new_() { return OpenOptions(); }

    OpenOptions& read(bool v) { return set(inner_.read, v); }
    OpenOptions& write(bool v) { return set(inner_.write, v); }
    OpenOptions& append(bool v) { return set(inner_.append, v); }
    OpenOptions& truncate(bool v) { return set(inner_.truncate, v); }
    OpenOptions& create(bool v) { return set(inner_.create, v); }
    OpenOptions& create_new(bool v) { return set(inner_.create_new, v); }
    // The creation mode, before the umask (Linux extension; default 0666).
    OpenOptions& mode(core::u32 mode) {
        inner_.mode = mode;
        return *this;
    }
    // More open(2) flags; the access-mode bits are ignored.
    OpenOptions& custom_flags(core::i32 flags) {
        inner_.custom_flags = flags;
        return *this;
    }

    ZEPH_EXPORT io::Result<File> open(Path path) const;
    const sys::unix_::fs::OpenOptions& as_inner() const { return inner_; }

private:
    OpenOptions& set(bool& field, bool v) {
        field = v;
        return *this;
    }

    sys::unix_::fs::OpenOptions inner_;
};

// An open file.
class File : public io::FdStream<File>, public io::Seek<File> {
public:
    explicit File(sys::unix_::fs::File inner) : inner_(core::move(inner)) {}
    // Read only.
    ZEPH_EXPORT static io::Result<File> open(Path path);
    // Write only, created or truncated.
    ZEPH_EXPORT static io::Result<File> create(Path path);
    // Read and write, created; fails with AlreadyExists when it exists.
    ZEPH_EXPORT static io::Result<File> create_new(Path path);
    static OpenOptions options() { return OpenOptions(); }
    static File from_raw_fd(os::fd::RawFd fd) {
        return File(sys::unix_::fs::File(sys::unix_::fd::FileDesc::from_raw_fd(fd)));
    }

    const sys::unix_::fd::FileDesc& file_desc() const { return inner_.as_inner(); }
    const sys::unix_::fs::File& as_inner() const { return inner_; }
    os::fd::RawFd as_raw_fd() const { return file_desc().as_raw_fd(); }
    os::fd::BorrowedFd as_fd() const { return file_desc().as_fd(); }
    os::fd::RawFd into_raw_fd() && { return core::move(inner_).into_inner().into_raw_fd(); }

    io::Result<void> sync_all() const { return inner_.fsync(); }
    io::Result<void> sync_data() const { return inner_.datasync(); }
    // ftruncate; a size above 2^63 - 1 is InvalidInput before any call.
    io::Result<void> set_len(core::u64 size) const { return inner_.truncate(size); }
    io::Result<Metadata> metadata() const { return core::Ok(Metadata(ZEPH_TRY(inner_.file_attr()))); }
    // A second descriptor of the same open file (close-on-exec, >= 3).
    io::Result<File> try_clone() const { return core::Ok(File(ZEPH_TRY(inner_.duplicate()))); }
    io::Result<void> set_permissions(Permissions perm) const { return inner_.set_permissions(perm.as_inner()); }
    io::Result<void> set_times(FileTimes times) const { return inner_.set_times(times.as_inner()); }
    io::Result<void> set_modified(SystemTime t) const { return set_times(FileTimes().set_modified(t)); }

    io::Result<core::u64> seek(io::SeekFrom pos) { return inner_.seek(pos); }
    // Positioned reads and writes (pread, pwrite): the offset stays.
    io::Result<core::usize> read_at(core::Slice<core::u8> buf, core::u64 offset) const {
        return file_desc().read_at(buf, offset);
    }
    io::Result<core::usize> write_at(core::Slice<const core::u8> buf, core::u64 offset) const {
        return file_desc().write_at(buf, offset);
    }

    // The rest of the file, after one fallible reservation of its size.
    io::Result<core::usize> read_to_end(::alloc::vec::Vec<core::u8>& buf) {
        return sys::unix_::fs::read_to_end(inner_, buf);
    }
    io::Result<core::usize> read_to_string(::alloc::string::String& buf) {
        return sys::unix_::fs::read_to_string(inner_, buf);
    }

private:
    sys::unix_::fs::File inner_;
};

// The whole file as bytes, or as text (InvalidData "stream did not contain
// valid UTF-8" otherwise).
ZEPH_EXPORT io::Result<::alloc::vec::Vec<core::u8>> read(Path path);
ZEPH_EXPORT io::Result<::alloc::string::String> read_to_string(Path path);
// Creates or truncates the file and writes all of `bytes`.
ZEPH_EXPORT io::Result<void> write(Path path, core::Slice<const core::u8> bytes);
inline io::Result<void> write(Path path, core::Str text) { return write(path, text.as_bytes()); }

// stat (follows links), lstat (describes a link itself).
ZEPH_EXPORT io::Result<Metadata> metadata(Path path);
ZEPH_EXPORT io::Result<Metadata> symlink_metadata(Path path);
ZEPH_EXPORT io::Result<void> set_permissions(Path path, Permissions perm);
// true when stat succeeds, false for NotFound, any other error returned.
ZEPH_EXPORT io::Result<bool> try_exists(Path path);
// try_exists with every error taken as false.
inline bool exists(Path path) { return try_exists(path).unwrap_or(false); }

// ---------------------------------------------------------------- directories

class DirEntry : private sys::unix_::fs::DirEntry {
public:
    // Made by ReadDir.
    using sys::unix_::fs::DirEntry::DirEntry;
    // The listed directory's path joined with the name.
    using sys::unix_::fs::DirEntry::file_name;
    using sys::unix_::fs::DirEntry::path;
    // The name without a copy (Linux extension).
    using sys::unix_::fs::DirEntry::file_name_ref;
    using sys::unix_::fs::DirEntry::ino;
    // Without a system call when the kernel reported the type.
    io::Result<FileType> file_type() const { return core::Ok(FileType(ZEPH_TRY(as_inner().file_type()))); }
    // lstat of the entry: a symbolic link describes itself.
    io::Result<Metadata> metadata() const { return core::Ok(Metadata(ZEPH_TRY(as_inner().metadata()))); }
    const sys::unix_::fs::DirEntry& as_inner() const { return *this; }
    sys::unix_::fs::DirEntry& as_inner_mut() { return *this; }
};

// The entries of a directory, "." and ".." left out; each item is a
// DirEntry or the error of a failed read.
class ReadDir {
public:
    explicit ReadDir(sys::unix_::fs::ReadDir&& inner) : inner_(core::move(inner)) {}
    core::Option<io::Result<DirEntry>> next() { return inner_.next_as<DirEntry>(); }
    const sys::unix_::fs::ReadDir& as_inner() const { return inner_; }

    class Cursor {
    public:
        explicit Cursor(ReadDir& it) : it_(&it), current_(it.next()) {}
        io::Result<DirEntry>& operator*() { return current_.unwrap_unchecked(); }
        Cursor& operator++() {
            it_->inner_.advance(current_);
            return *this;
        }
        friend bool operator==(const Cursor& c, path::internal::End) { return c.current_.is_none(); }

    private:
        ReadDir* it_;
        core::Option<io::Result<DirEntry>> current_;
    };
    Cursor begin() { return Cursor(*this); }
    path::internal::End end() const { return {}; }

private:
    sys::unix_::fs::ReadDir inner_;
};

class DirBuilder {
public:
    DirBuilder() = default;
    static DirBuilder new_() { return DirBuilder(); }
    // Make missing ancestors too.
    DirBuilder& recursive(bool v) {
        recursive_ = v;
        return *this;
    }
    // The mode before the umask (Linux extension; default 0o777).
    DirBuilder& mode(core::u32 mode) {
        inner_.mode = mode;
        return *this;
    }
    io::Result<void> create(Path path) const { return recursive_ ? inner_.create_dir_all(path) : inner_.mkdir(path); }
    const sys::unix_::fs::DirBuilder& as_inner() const { return inner_; }
    bool is_recursive() const { return recursive_; }

private:
    sys::unix_::fs::DirBuilder inner_;
    bool recursive_ = false;
};

ZEPH_EXPORT io::Result<ReadDir> read_dir(Path path);
inline io::Result<void> create_dir(Path path) { return DirBuilder().create(path); }
// Every missing ancestor too; an existing directory (made by anyone, even
// concurrently) is success.
inline io::Result<void> create_dir_all(Path path) { return DirBuilder().recursive(true).create(path); }
inline io::Result<void> remove_file(Path path) { return sys::unix_::fs::unlink(path); }
inline io::Result<void> remove_dir(Path path) { return sys::unix_::fs::rmdir(path); }
// The directory and everything in it, links removed and never followed;
// a symbolic link (even named with a trailing slash) is removed itself.
// A final "." or ".." is InvalidInput before anything is touched.
inline io::Result<void> remove_dir_all(Path path) { return sys::unix_::fs::remove_dir_all(path); }
inline io::Result<void> rename(Path from, Path to) { return sys::unix_::fs::rename(from, to); }
// A new name for `target`; a symbolic link is linked itself.
inline io::Result<void> hard_link(Path target, Path link) { return sys::unix_::fs::link(target, link); }
inline io::Result<void> symlink(Path target, Path link) { return sys::unix_::fs::symlink(target, link); }
inline io::Result<void> soft_link(Path target, Path link) { return sys::unix_::fs::symlink(target, link); }
inline io::Result<PathBuf> read_link(Path path) { return sys::unix_::fs::readlink(path); }
inline io::Result<PathBuf> canonicalize(Path path) { return sys::unix_::fs::canonicalize(path); }
// The bytes and permissions of a regular file; the count. Fails without
// touching anything when `to` is `from` itself (by any name).
inline io::Result<core::u64> copy(Path from, Path to) { return sys::unix_::fs::copy(from, to); }
// An absent id is left unchanged (Linux extensions).
inline io::Result<void> chown(Path path, core::Option<core::u32> uid, core::Option<core::u32> gid) {
    return sys::unix_::fs::chown(path, uid.unwrap_or(0xFFFF'FFFF), gid.unwrap_or(0xFFFF'FFFF));
}
inline io::Result<void> lchown(Path path, core::Option<core::u32> uid, core::Option<core::u32> gid) {
    return sys::unix_::fs::lchown(path, uid.unwrap_or(0xFFFF'FFFF), gid.unwrap_or(0xFFFF'FFFF));
}
inline io::Result<void> fchown(os::fd::BorrowedFd fd, core::Option<core::u32> uid, core::Option<core::u32> gid) {
    return sys::unix_::fs::fchown(fd.as_raw_fd(), uid.unwrap_or(0xFFFF'FFFF), gid.unwrap_or(0xFFFF'FFFF));
}
inline io::Result<void> chroot(Path path) { return sys::unix_::fs::chroot(path); }

}  // namespace zeph::fs

namespace core::fmt {

template <> struct Debug<::zeph::fs::FileType> {
    static Result fmt(::zeph::fs::FileType t, Formatter& f) {
        const ::zeph::sys::unix_::fs::FileType inner = t.as_inner();
        return f.debug_tuple_field1_finish("FileType", inner);
    }
};
template <> struct Debug<::zeph::fs::Permissions> {
    static Result fmt(::zeph::fs::Permissions p, Formatter& f) {
        const ::zeph::sys::unix_::fs::FilePermissions inner = p.as_inner();
        return f.debug_tuple_field1_finish("Permissions", inner);
    }
};
template <> struct Debug<::zeph::fs::FileTimes> {
    static Result fmt(const ::zeph::fs::FileTimes& t, Formatter& f) {
        return f.debug_tuple_field1_finish("FileTimes", t.as_inner());
    }
};
template <> struct Debug<::zeph::fs::OpenOptions> {
    static Result fmt(const ::zeph::fs::OpenOptions& o, Formatter& f) {
        return f.debug_tuple_field1_finish("OpenOptions", o.as_inner());
    }
};
template <> struct Debug<::zeph::fs::Metadata> {
    ZEPH_EXPORT static Result fmt(const ::zeph::fs::Metadata& m, Formatter& f);
};
template <> struct Debug<::zeph::fs::ReadDir> {
    static Result fmt(const ::zeph::fs::ReadDir& r, Formatter& f) {
        return f.debug_tuple_field1_finish("ReadDir", r.as_inner());
    }
};
template <> struct Debug<::zeph::fs::DirEntry> {
    static Result fmt(const ::zeph::fs::DirEntry& e, Formatter& f) {
        return Debug<::zeph::sys::unix_::fs::DirEntry>::fmt(e.as_inner(), f);
    }
};
template <> struct Debug<::zeph::fs::DirBuilder> {
    static Result fmt(const ::zeph::fs::DirBuilder& b, Formatter& f) {
        const bool recursive = b.is_recursive();
        return f.debug_struct_field2_finish("DirBuilder", "inner", b.as_inner(), "recursive", recursive);
    }
};
template <> struct Debug<::zeph::fs::File> {
    static Result fmt(const ::zeph::fs::File& file, Formatter& f) { return file.as_inner().debug(f); }
};

}  // namespace core::fmt
