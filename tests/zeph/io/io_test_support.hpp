// Scripted streams for the I/O tests: a reader and a writer whose every call
// is recorded and whose misbehaviour (short transfers, EINTR, errors,
// impossible counts) is set per test.
#pragma once

#include "alloc/string.hpp"
#include "alloc/vec/vec.hpp"
#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"
#include "tests/harness/harness.hpp"
#include "zeph/io/read.hpp"
#include "zeph/io/write.hpp"

namespace io_test {

using core::u8;
using core::usize;
using zeph::io::Error;
using zeph::io::ErrorKind;
using zeph::io::Result;

inline constexpr core::i32 EINTR_CODE = 4;

inline core::Slice<const u8> bytes(core::Str s) { return s.as_bytes(); }
inline core::Str str(core::Slice<const u8> b) { return core::Str(reinterpret_cast<const char*>(b.data()), b.len()); }
inline core::Str str(const alloc::vec::Vec<u8>& v) { return str(v.as_slice()); }

// Serves `data`; call i (0-based) is interrupted if bit i of `eintr_mask`
// is set; at most `max_per_read` bytes per call; once `fail_at` bytes were
// served a call fails with `fail_code` (once); `overreport` is added to every
// non-zero count (a broken reader).
class ScriptedReader : public zeph::io::Read<ScriptedReader> {
public:
    explicit ScriptedReader(core::Str text) : data_(text.as_bytes()) {}

    Result<usize> read(core::Slice<u8> buf) {
        usize call = calls_++;
        sizes_.push(buf.len());
        if (call < 64 && (eintr_mask >> call) & 1) return core::Err(Error::from_raw_os_error(EINTR_CODE));
        if (pos_ == fail_at && !failed_) {
            failed_ = true;
            return core::Err(Error::from_raw_os_error(fail_code));
        }
        usize n = data_.len() - pos_;
        if (n > buf.len()) n = buf.len();
        if (n > max_per_read) n = max_per_read;
        if (fail_at > pos_ && n > fail_at - pos_) n = fail_at - pos_;
        if (n != 0) __builtin_memcpy(buf.data(), data_.data() + pos_, n);
        pos_ += n;
        return core::Ok(n == 0 ? n : n + overreport);
    }

    usize calls() const { return calls_; }
    // The buffer length of each call, in order.
    const alloc::vec::Vec<usize>& sizes() const { return sizes_; }

    core::u64 eintr_mask = 0;
    usize max_per_read = core::USIZE_MAX;
    usize fail_at = core::USIZE_MAX;
    core::i32 fail_code = 5;  // EIO
    usize overreport = 0;

private:
    core::Slice<const u8> data_;
    usize pos_ = 0;
    usize calls_ = 0;
    bool failed_ = false;
    alloc::vec::Vec<usize> sizes_;
};

// Collects what it accepts: at most `max_per_write` bytes per call; call i
// is interrupted if bit i of `eintr_mask` is set; after `accept_total` bytes
// it fails with `fail_code` (or accepts 0 bytes if `zero_at_limit`);
// `overreport` is added to every count. `vectored` makes it take every slice
// of a vectored call. Each call's accepted bytes are recorded as one chunk.
class ScriptedWriter : public zeph::io::Write<ScriptedWriter> {
public:
    Result<usize> write(core::Slice<const u8> data) { return take(&data, 1); }
    Result<usize> write_vectored(core::Slice<const zeph::io::IoSlice> bufs) {
        if (!vectored) return zeph::io::Write<ScriptedWriter>::write_vectored(bufs);
        alloc::vec::Vec<core::Slice<const u8>> parts;
        for (const zeph::io::IoSlice& b : bufs) parts.push(b.as_slice());
        ++vectored_calls;
        return take(parts.as_slice().data(), parts.len());
    }
    bool is_write_vectored() const { return vectored; }
    Result<void> flush() {
        ++flushes;
        return core::Ok();
    }

    // Everything accepted, and each call's part.
    alloc::vec::Vec<u8> out;
    alloc::vec::Vec<alloc::string::String> chunks;
    usize calls = 0;
    usize vectored_calls = 0;
    usize flushes = 0;

    core::u64 eintr_mask = 0;
    usize max_per_write = core::USIZE_MAX;
    usize accept_total = core::USIZE_MAX;
    bool zero_at_limit = false;
    core::i32 fail_code = 28;  // ENOSPC
    usize overreport = 0;
    bool vectored = false;

private:
    Result<usize> take(const core::Slice<const u8>* parts, usize count) {
        usize call = calls++;
        if (call < 64 && (eintr_mask >> call) & 1) return core::Err(Error::from_raw_os_error(EINTR_CODE));
        usize room = accept_total - out.len();
        usize total = 0;
        for (usize i = 0; i < count; ++i) total += parts[i].len();
        if (room == 0 && total != 0) {
            if (zero_at_limit) return core::Ok(usize{0});
            return core::Err(Error::from_raw_os_error(fail_code));
        }
        usize budget = max_per_write < room ? max_per_write : room;
        usize accepted = 0;
        alloc::string::String chunk;
        for (usize i = 0; i < count && budget != 0; ++i) {
            usize n = parts[i].len() < budget ? parts[i].len() : budget;
            out.extend_from_slice(parts[i].slice_to(n));
            chunk.push_str(str(parts[i].slice_to(n)));
            budget -= n;
            accepted += n;
        }
        chunks.push(core::move(chunk));
        return core::Ok(accepted + overreport);
    }
};

}  // namespace io_test

template <> struct core::fmt::Debug<io_test::ScriptedWriter> {
    static Result fmt(const io_test::ScriptedWriter& w, Formatter& f) {
        return f.debug_struct_field1_finish("ScriptedWriter", "calls", w.calls);
    }
};

namespace io_test {

// A child whose body panicked: it ends with the status of a panicking main
// function, 101.
inline bool panicked(const zt::ChildResult& r) { return r.exited && r.status == 101; }

inline bool chunks_are(const ScriptedWriter& w, core::Slice<const core::Str> expected) {
    if (w.chunks.len() != expected.len()) return false;
    for (usize i = 0; i < expected.len(); ++i)
        if (!(w.chunks.as_slice().get_unchecked(i).as_str() == expected.get_unchecked(i))) return false;
    return true;
}

}  // namespace io_test
