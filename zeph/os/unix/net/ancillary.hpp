// zeph::os::unix_::net::SocketAncillary: control messages carried beside the
// data of a Unix-domain socket: descriptors (SCM_RIGHTS) and credentials
// (SCM_CREDENTIALS).
//
//     alignas(8) u8 space[128];
//     SocketAncillary anc(space);
//     anc.add_fds(fds);                                      // false: did not fit
//     ZEPH_TRY(stream.send_vectored_with_ancillary(bufs, anc));
//
//     SocketAncillary in(space);
//     ZEPH_TRY(stream.recv_vectored_with_ancillary(bufs, in));
//     for (auto m = in.messages(); auto r = m.next();)
//         if (r.unwrap().is_ok() && r.unwrap().unwrap().is_rights()) ...   // own each descriptor
//
// The buffer is the caller's; messages sit in it back to back as the kernel
// lays them out (a 16-byte header {len, level, type}, the data, padding to
// 8). The walk over them is the library's own, over bytes: it never reads
// a header shorter than a header or whose length runs past the bytes in
// use, and stops there. Received descriptors arrive close-on-exec and
// belong to the caller; when the buffer was too small the kernel closes the
// ones that did not fit and truncated() is set, and those that did fit are
// all reported.
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/option/option.hpp"
#include "core/result/result.hpp"
#include "core/slice/slice.hpp"
#include "zeph/os/fd/raw.hpp"

namespace zeph::os::unix_::net {

inline constexpr int SOL_SOCKET_ = 1;
inline constexpr int SCM_RIGHTS_ = 1;
inline constexpr int SCM_CREDENTIALS_ = 2;
inline constexpr core::usize CMSG_HEADER_LEN = 16;

// The kernel's struct ucred: {pid, uid, gid}, 12 bytes.
class SocketCred {
public:
    constexpr SocketCred() : pid_(0), uid_(0), gid_(0) {}
    static constexpr SocketCred new_() { return SocketCred(); }
    constexpr void set_pid(core::i32 pid) { pid_ = pid; }
    constexpr core::i32 get_pid() const { return pid_; }
    constexpr void set_uid(core::u32 uid) { uid_ = uid; }
    constexpr core::u32 get_uid() const { return uid_; }
    constexpr void set_gid(core::u32 gid) { gid_ = gid; }
    constexpr core::u32 get_gid() const { return gid_; }

private:
    core::i32 pid_;
    core::u32 uid_;
    core::u32 gid_;
};
static_assert(sizeof(SocketCred) == 12);

// The elements of one message's data, 4 bytes (descriptors) or 12 bytes
// (credentials) each; a partial element at the end is not yielded.
template <class T> class AncillaryDataIter {
public:
    explicit AncillaryDataIter(core::Slice<const core::u8> data) : data_(data) {}
    core::Option<T> next() {
        if (data_.len() < sizeof(T)) return core::None;
        T value;
        __builtin_memcpy(&value, data_.data(), sizeof(T));
        data_ = core::Slice<const core::u8>(data_.data() + sizeof(T), data_.len() - sizeof(T));
        return value;
    }
    core::usize len() const { return data_.len() / sizeof(T); }

private:
    core::Slice<const core::u8> data_;
};

using ScmRights = AncillaryDataIter<os::fd::RawFd>;
using ScmCredentials = AncillaryDataIter<SocketCred>;

// One received message.
class AncillaryData {
public:
    static AncillaryData rights(core::Slice<const core::u8> data) { return AncillaryData(false, data); }
    static AncillaryData credentials(core::Slice<const core::u8> data) { return AncillaryData(true, data); }
    bool is_rights() const { return !creds_; }
    bool is_credentials() const { return creds_; }
    ScmRights as_rights() const { return ScmRights(creds_ ? core::Slice<const core::u8>() : data_); }
    ScmCredentials as_credentials() const { return ScmCredentials(creds_ ? data_ : core::Slice<const core::u8>()); }

private:
    AncillaryData(bool creds, core::Slice<const core::u8> data) : creds_(creds), data_(data) {}
    bool creds_;
    core::Slice<const core::u8> data_;
};

// A message of a level and type this library does not interpret.
struct AncillaryError {
    core::i32 cmsg_level;
    core::i32 cmsg_type;
};

// The messages of a buffer, front to back.
class Messages {
public:
    explicit Messages(core::Slice<const core::u8> used) : used_(used), pos_(0) {}
    ZEPH_EXPORT core::Option<core::Result<AncillaryData, AncillaryError>> next();

private:
    core::Slice<const core::u8> used_;
    core::usize pos_;
};

class SocketAncillary {
public:
    explicit SocketAncillary(core::Slice<core::u8> buffer) : buffer_(buffer), length_(0), truncated_(false) {}
    static SocketAncillary new_(core::Slice<core::u8> buffer) { return SocketAncillary(buffer); }

    core::usize capacity() const { return buffer_.len(); }
    core::usize len() const { return length_; }
    bool is_empty() const { return length_ == 0; }
    bool truncated() const { return truncated_; }
    void clear() {
        length_ = 0;
        truncated_ = false;
    }
    Messages messages() const { return Messages(core::Slice<const core::u8>(buffer_.data(), length_)); }

    // Appends one SCM_RIGHTS / SCM_CREDENTIALS message; false (and the
    // buffer unchanged) when it does not fit.
    ZEPH_EXPORT bool add_fds(core::Slice<const os::fd::RawFd> fds);
    ZEPH_EXPORT bool add_creds(core::Slice<const SocketCred> creds);

    // For the send and receive calls.
    core::Slice<core::u8> buffer() const { return buffer_; }
    // After a receive: the control length the kernel reported (clamped to
    // the buffer) and whether it cut messages short.
    void set_received(core::usize length, bool truncated) {
        length_ = length < buffer_.len() ? length : buffer_.len();
        truncated_ = truncated;
    }
    void reset_truncated() { truncated_ = false; }

private:
    bool add_to(int type, const void* data, core::usize count, core::usize size);

    core::Slice<core::u8> buffer_;
    core::usize length_;
    bool truncated_;
};

}  // namespace zeph::os::unix_::net

template <> struct core::fmt::Debug<zeph::os::unix_::net::SocketCred> {
    static Result fmt(const zeph::os::unix_::net::SocketCred& c, Formatter& f) {
        const core::i32 pid = c.get_pid();
        const core::u32 uid = c.get_uid(), gid = c.get_gid();
        return f.debug_struct_field3_finish("SocketCred", "pid", pid, "uid", uid, "gid", gid);
    }
};
template <> struct core::fmt::Debug<zeph::os::unix_::net::AncillaryError> {
    static Result fmt(const zeph::os::unix_::net::AncillaryError& e, Formatter& f) {
        return f.debug_struct_field2_finish("Unknown", "cmsg_level", e.cmsg_level, "cmsg_type", e.cmsg_type);
    }
};
template <> struct core::fmt::Debug<zeph::os::unix_::net::AncillaryData> {
    static Result fmt(const zeph::os::unix_::net::AncillaryData& d, Formatter& f) {
        const core::usize count = d.is_rights() ? d.as_rights().len() : d.as_credentials().len();
        return f.debug_tuple_field1_finish(d.is_rights() ? core::Str("ScmRights") : core::Str("ScmCredentials"), count);
    }
};
template <> struct core::fmt::Debug<zeph::os::unix_::net::SocketAncillary> {
    static Result fmt(const zeph::os::unix_::net::SocketAncillary& a, Formatter& f) {
        const core::Slice<const core::u8> buffer = a.buffer();
        const core::usize length = a.len();
        const bool truncated = a.truncated();
        return f.debug_struct_field3_finish("SocketAncillary", "buffer", buffer, "length", length, "truncated",
                                            truncated);
    }
};
