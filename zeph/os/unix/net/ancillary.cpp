#include "zeph/os/unix/net/ancillary.hpp"

namespace zeph::os::unix_::net {

using core::u32;
using core::u64;
using core::u8;
using core::usize;

namespace {

struct Header {
    u64 len;
    core::i32 level;
    core::i32 type;
};
static_assert(sizeof(Header) == CMSG_HEADER_LEN);

constexpr usize align8(usize n) { return (n + 7) & ~usize{7}; }

// The header at `pos` of `used`, when a whole one lies there and its
// declared length is at least a header and stays within `used`.
bool header_at(core::Slice<const u8> used, usize pos, Header& h) {
    if (pos > used.len() || used.len() - pos < CMSG_HEADER_LEN) return false;
    __builtin_memcpy(&h, used.data() + pos, sizeof h);
    return h.len >= CMSG_HEADER_LEN && h.len <= used.len() - pos;
}

}  // namespace

core::Option<core::Result<AncillaryData, AncillaryError>> Messages::next() {
    Header h;
    if (!header_at(used_, pos_, h)) return core::None;
    const core::Slice<const u8> data(used_.data() + pos_ + CMSG_HEADER_LEN, h.len - CMSG_HEADER_LEN);
    // The next header starts at the padded end; align8 cannot overflow here
    // since h.len is bounded by the buffer's length.
    pos_ += align8(h.len);
    using R = core::Result<AncillaryData, AncillaryError>;
    if (h.level == SOL_SOCKET_ && h.type == SCM_RIGHTS_) return R(core::Ok(AncillaryData::rights(data)));
    if (h.level == SOL_SOCKET_ && h.type == SCM_CREDENTIALS_) return R(core::Ok(AncillaryData::credentials(data)));
    return R(core::Err(AncillaryError{h.level, h.type}));
}

bool SocketAncillary::add_to(int type, const void* data, usize count, usize size) {
    truncated_ = false;
    usize data_len;
    if (__builtin_mul_overflow(count, size, &data_len) || data_len > 0xffff'ffffu) return false;
    const usize space = align8(data_len) + CMSG_HEADER_LEN;
    // The new message starts where the walk over the messages in use ends:
    // the padded end of the last whole one, which is `length_` itself unless
    // the last received message came without its padding.
    usize pos = 0;
    Header h;
    const core::Slice<const u8> used(buffer_.data(), length_);
    while (header_at(used, pos, h)) pos += align8(h.len);
    usize new_length;
    if (__builtin_add_overflow(pos, space, &new_length) || new_length > buffer_.len()) return false;
    const usize zero_from = length_ < pos ? length_ : pos;
    __builtin_memset(buffer_.data() + zero_from, 0, new_length - zero_from);
    h.len = CMSG_HEADER_LEN + data_len;
    h.level = SOL_SOCKET_;
    h.type = type;
    __builtin_memcpy(buffer_.data() + pos, &h, sizeof h);
    if (data_len != 0) __builtin_memcpy(buffer_.data() + pos + CMSG_HEADER_LEN, data, data_len);
    length_ = new_length;
    return true;
}

bool SocketAncillary::add_fds(core::Slice<const os::fd::RawFd> fds) {
    return add_to(SCM_RIGHTS_, fds.data(), fds.len(), sizeof(os::fd::RawFd));
}

bool SocketAncillary::add_creds(core::Slice<const SocketCred> creds) {
    return add_to(SCM_CREDENTIALS_, creds.data(), creds.len(), sizeof(SocketCred));
}

}  // namespace zeph::os::unix_::net
