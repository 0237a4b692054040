/*
 * Forwards file and path operations to the Unix layer, named sysfs here, and wraps successful
 * results in the public types. ZEPH_TRY returns an error to the caller before any wrapper is
 * built. The File shorthands differ only in the flags they set, and they all end in
 * OpenOptions::open. The Path predicates turn errors into a plain false, so callers who need the
 * reason must use metadata or try_exists.
 */
#include "zeph/fs.hpp"

#include "core/fmt/builders.hpp"
#include "zeph/io/error/error.hpp"

namespace zeph::fs {

namespace sysfs = sys::unix_::fs;

io::Result<File> OpenOptions::open(Path path) const {
    return core::Ok(File(ZEPH_TRY(sysfs::File::open(path, inner_))));
}

io::Result<File> File::open(Path path) { return OpenOptions().read(true).open(path); }
// Truncation is part of the open itself, so old contents are gone even if the caller never writes
// a byte.
io::Result<File> File::create(Path path) { return OpenOptions().write(true).create(true).truncate(true).open(path); }
io::Result<File> File::create_new(Path path) {
    return OpenOptions().read(true).write(true).create_new(true).open(path);
}

io::Result<::alloc::vec::Vec<core::u8>> read(Path path) { return sysfs::read(path); }

io::Result<::alloc::string::String> read_to_string(Path path) {
    File file = ZEPH_TRY(File::open(path));
    ::alloc::string::String text;
    // Reading into a local means a failure part way, or invalid UTF-8, drops the partial text; the
    // file closes on either return.
    ZEPH_TRY(file.read_to_string(text));
    return core::Ok(core::move(text));
}

io::Result<void> write(Path path, core::Slice<const core::u8> bytes) { return sysfs::write(path, bytes); }

io::Result<Metadata> metadata(Path path) { return core::Ok(Metadata(ZEPH_TRY(sysfs::stat(path)))); }
io::Result<Metadata> symlink_metadata(Path path) { return core::Ok(Metadata(ZEPH_TRY(sysfs::lstat(path)))); }
io::Result<void> set_permissions(Path path, Permissions perm) { return sysfs::set_perm(path, perm.as_inner()); }
io::Result<bool> try_exists(Path path) { return sysfs::try_exists(path); }

io::Result<ReadDir> read_dir(Path path) { return core::Ok(ReadDir(ZEPH_TRY(sysfs::readdir(path)))); }

io::Result<SystemTime> Metadata::created() const {
    return core::Err(
        ZEPH_CONST_IO_ERROR(io::ErrorKind::Unsupported, "creation time is not available on this platform currently"));
}

}  // namespace zeph::fs

namespace zeph::path {

namespace {

// The type of what the path names (following links unless `lstat`), or
// none on any error.
core::Option<fs::FileType> type_of(Path p, bool lstat) {
    io::Result<sys::unix_::fs::FileAttr> a = lstat ? sys::unix_::fs::lstat(p) : sys::unix_::fs::stat(p);
    // This check is what makes the unchecked unwrap below valid.
    if (a.is_err()) return core::None;
    return fs::FileType(a.unwrap_unchecked().file_type());
}

}  // namespace

// For a dangling link stat fails, so is_file, is_dir and exists are false while is_symlink is
// true.
bool Path::is_file() const {
    return type_of(*this, false).is_some_and([](fs::FileType t) { return t.is_file(); });
}
bool Path::is_dir() const {
    return type_of(*this, false).is_some_and([](fs::FileType t) { return t.is_dir(); });
}
bool Path::is_symlink() const {
    // Needs lstat: stat would report the type of the link's target, never a link.
    return type_of(*this, true).is_some_and([](fs::FileType t) { return t.is_symlink(); });
}
bool Path::exists() const { return fs::exists(*this); }

}  // namespace zeph::path

namespace core::fmt {

Result Debug<::zeph::fs::Metadata>::fmt(const ::zeph::fs::Metadata& m, Formatter& f) {
    const ::zeph::fs::FileType type = m.file_type();
    const bool dir = m.is_dir();
    const bool file = m.is_file();
    const ::zeph::fs::Permissions perm = m.permissions();
    const ::zeph::io::Result<::zeph::time::SystemTime> modified = m.modified();
    const ::zeph::io::Result<::zeph::time::SystemTime> accessed = m.accessed();
    // Always an error, so the "created" field prints that error rather than a time.
    const ::zeph::io::Result<::zeph::time::SystemTime> created = m.created();
    builders::DebugStruct b = f.debug_struct("Metadata");
    b.field("file_type", type);
    b.field("is_dir", dir);
    b.field("is_file", file);
    b.field("permissions", perm);
    b.field("modified", modified);
    b.field("accessed", accessed);
    b.field("created", created);
    return b.finish();
}

}  // namespace core::fmt
