// Copying between descriptors inside the kernel: copy_file_range between
// regular files, sendfile from files and block devices, splice through
// pipes. zeph::io::copy (zeph/io/copy.hpp) chooses among them and falls
// back to a buffered loop; zeph::fs::copy calls copy_regular_files itself.
//
// Each method reports a CopyResult: Ended(n) (done), Error(e, n) (failed
// after n bytes), or Fallback(n) (this method cannot go on after n bytes;
// continue another way). Whether a method exists is probed once per
// process and remembered in flags that are only ever cleared. A call that
// a signal interrupted moved nothing and is made again.
#pragma once

#include "core/base.hpp"
#include "core/option/option.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/sys/unix/fs.hpp"

namespace zeph::sys::unix_::kernel_copy {

inline constexpr core::u8 NOT_PROBED = 0;
inline constexpr core::u8 UNAVAILABLE = 1;
inline constexpr core::u8 AVAILABLE = 2;

inline constexpr core::usize COPY_FILE_RANGE_CHUNK = 0x4000'0000;
inline constexpr core::usize SENDFILE_CHUNK = 0x7FFF'F000;
inline constexpr core::i32 INVALID_FD = -1;

class CopyResult {
public:
    enum class Tag : core::u8 { Ended, Error, Fallback };

    static CopyResult Ended(core::u64 n) { return CopyResult(Tag::Ended, n, io::Error::from_raw_os_error(0)); }
    static CopyResult Error(io::Error&& e, core::u64 n) { return CopyResult(Tag::Error, n, core::move(e)); }
    static CopyResult Fallback(core::u64 n) { return CopyResult(Tag::Fallback, n, io::Error::from_raw_os_error(0)); }

    Tag tag() const { return tag_; }
    core::u64 count() const { return count_; }
    io::Error into_error() && { return core::move(error_); }

private:
    CopyResult(Tag tag, core::u64 count, io::Error&& e) : tag_(tag), count_(count), error_(core::move(e)) {}

    Tag tag_;
    core::u64 count_;
    io::Error error_;
};

// What is known about one end of a copy.
class FdMeta {
public:
    enum class Tag : core::u8 { Metadata, Socket, Pipe, NoneObtained };

    static FdMeta Metadata(fs::FileAttr attr) { return FdMeta(Tag::Metadata, attr); }
    static FdMeta Socket() { return FdMeta(Tag::Socket, fs::FileAttr(fs::Stat{})); }
    static FdMeta Pipe() { return FdMeta(Tag::Pipe, fs::FileAttr(fs::Stat{})); }
    static FdMeta NoneObtained() { return FdMeta(Tag::NoneObtained, fs::FileAttr(fs::Stat{})); }
    // fstat of `fd`, or NoneObtained when it fails.
    ZEPH_EXPORT static FdMeta of_fd(core::i32 fd);

    Tag tag() const { return tag_; }
    // A non-empty regular file, or nothing known.
    bool copy_file_range_candidate() const {
        if (tag_ == Tag::NoneObtained) return true;
        return tag_ == Tag::Metadata && attr_.file_type().is_file() && attr_.size() > 0;
    }
    bool potential_sendfile_source() const {
        return tag_ == Tag::Metadata &&
               ((attr_.file_type().is_file() && attr_.size() > 0) || attr_.file_type().is_block_device());
    }
    bool maybe_fifo() const {
        if (tag_ == Tag::Metadata) return attr_.file_type().is_fifo();
        return tag_ == Tag::Pipe || tag_ == Tag::NoneObtained;
    }

private:
    FdMeta(Tag tag, fs::FileAttr attr) : tag_(tag), attr_(attr) {}

    Tag tag_;
    fs::FileAttr attr_;
};

// How one end takes part in a kernel copy: what is known and its
// descriptor, if it has one.
struct CopyParams {
    FdMeta meta;
    core::Option<core::i32> fd;
};

enum class SpliceMode : core::u8 { Sendfile, Splice };

// copy_file_range from `reader` to `writer`, at most `max_len` bytes, both
// offsets advanced by the kernel.
ZEPH_EXPORT CopyResult copy_regular_files(core::i32 reader, core::i32 writer, core::u64 max_len);
// sendfile or splice, at most `len` bytes.
ZEPH_EXPORT CopyResult sendfile_splice(SpliceMode mode, core::i32 reader, core::i32 writer, core::u64 len);

// The availability flags, for tests and benchmarks to look at.
ZEPH_EXPORT core::u8 has_copy_file_range();
ZEPH_EXPORT bool has_sendfile();
ZEPH_EXPORT bool has_splice();

}  // namespace zeph::sys::unix_::kernel_copy
