#include "zeph/io/cursor.hpp"

namespace zeph::io::internal {

namespace {

inline constexpr SimpleMessage POSITION_TOO_LARGE =
    SimpleMessage::new_(ErrorKind::InvalidInput, "cursor position exceeds maximum possible vector length");

}  // namespace

Result<core::u64> cursor_seek(core::u64 position, core::u64 len, SeekFrom style) {
    core::u64 base = 0;
    switch (style.tag()) {
        case SeekFrom::Tag::Start: return core::Ok(style.start_offset());
        case SeekFrom::Tag::End: base = len; break;
        case SeekFrom::Tag::Current: base = position; break;
    }
    core::i64 offset = style.relative_offset();
    core::u64 result;
    bool overflow;
    if (offset >= 0) {
        overflow = __builtin_add_overflow(base, static_cast<core::u64>(offset), &result);
    } else {
        core::u64 magnitude = ~static_cast<core::u64>(offset) + 1;
        overflow = __builtin_sub_overflow(base, magnitude, &result);
    }
    if (overflow) return core::Err(Error::from_static_message(INVALID_SEEK));
    return core::Ok(result);
}

Result<core::usize> cursor_vec_write(::alloc::vec::Vec<core::u8>& vec, core::u64& position,
                                     core::Slice<const core::u8> data) {
    // A position past the machine word cannot index a buffer (never the case
    // on a 64-bit target, where the two have the same width).
    if constexpr (sizeof(core::usize) < sizeof(core::u64)) {
        if (position > core::USIZE_MAX) return core::Err(Error::from_static_message(POSITION_TOO_LARGE));
    }
    core::usize pos = static_cast<core::usize>(position);
    core::usize end;
    if (__builtin_add_overflow(pos, data.len(), &end)) end = core::USIZE_MAX;
    // One reservation for the gap and the data; reserve's own overflow
    // check panics with "capacity overflow" for an impossible end.
    if (end > vec.len()) vec.reserve(end - vec.len());
    if (pos > vec.len()) {
        __builtin_memset(vec.as_mut_ptr() + vec.len(), 0, pos - vec.len());
        vec.set_len(pos);
    }
    if (!data.is_empty()) __builtin_memcpy(vec.as_mut_ptr() + pos, data.data(), data.len());
    if (end > vec.len()) vec.set_len(end);
    position += data.len();
    return core::Ok(data.len());
}

core::usize cursor_slice_write(core::Slice<core::u8> bytes, core::u64& position, core::Slice<const core::u8> data) {
    core::usize pos = position < bytes.len() ? static_cast<core::usize>(position) : bytes.len();
    core::usize room = bytes.len() - pos;
    core::usize n = data.len() < room ? data.len() : room;
    if (n != 0) __builtin_memcpy(bytes.data() + pos, data.data(), n);
    position += n;
    return n;
}

}  // namespace zeph::io::internal
