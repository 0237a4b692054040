#include "zeph/personality/dwarf_eh.hpp"

#include <string.h>

namespace zeph::personality {

using core::i64;
using core::Option;
using core::u64;
using core::u8;
using core::usize;

u64 read_uleb128(const u8*& cursor) {
    u64 result = 0;
    unsigned shift = 0;
    u8 byte;
    do {
        byte = *cursor++;
        if (shift < 64) result |= static_cast<u64>(byte & 0x7F) << shift;
        shift += 7;
    } while (byte & 0x80);
    return result;
}

i64 read_sleb128(const u8*& cursor) {
    u64 result = 0;
    unsigned shift = 0;
    u8 byte;
    do {
        byte = *cursor++;
        if (shift < 64) result |= static_cast<u64>(byte & 0x7F) << shift;
        shift += 7;
    } while (byte & 0x80);
    if (shift < 64 && (byte & 0x40)) result |= ~u64{0} << shift;
    return static_cast<i64>(result);
}

namespace {

// Fixed-size values in the tables are little-endian and need not be aligned.
template <class T> T load(const u8*& cursor) {
    T value;
    ::memcpy(&value, cursor, sizeof value);
    cursor += sizeof value;
    return value;
}

// The value as stored, before its application is added.
Option<usize> read_value(const u8*& cursor, u8 format) {
    switch (format) {
        case DW_EH_PE_absptr:
        case DW_EH_PE_udata8: return load<u64>(cursor);
        case DW_EH_PE_uleb128: return read_uleb128(cursor);
        case DW_EH_PE_udata2: return usize{load<core::u16>(cursor)};
        case DW_EH_PE_udata4: return usize{load<core::u32>(cursor)};
        case DW_EH_PE_sleb128: return static_cast<usize>(read_sleb128(cursor));
        case DW_EH_PE_sdata2: return static_cast<usize>(i64{load<core::i16>(cursor)});
        case DW_EH_PE_sdata4: return static_cast<usize>(i64{load<core::i32>(cursor)});
        case DW_EH_PE_sdata8: return static_cast<usize>(load<i64>(cursor));
        default: return core::None;
    }
}

// Reads an encoded pointer. A stored 0 stays null when `zero_is_null` is set:
// that is how type tables mark `catch (...)`, whatever their encoding.
Option<usize> read_encoded(const u8*& cursor, u8 encoding, const FrameContext& frame, bool zero_is_null) {
    if (encoding == DW_EH_PE_omit) return core::None;
    if (encoding == DW_EH_PE_aligned) {
        usize address = (reinterpret_cast<usize>(cursor) + 7) & ~usize{7};
        cursor = reinterpret_cast<const u8*>(address);
        return load<u64>(cursor);
    }
    const usize start = reinterpret_cast<usize>(cursor);
    Option<usize> value = read_value(cursor, encoding & 0x0F);
    if (!value) return core::None;
    usize result = value.unwrap_unchecked();
    if (zero_is_null && result == 0) return usize{0};
    switch (encoding & 0x70) {
        case DW_EH_PE_absptr: break;
        case DW_EH_PE_pcrel: result += start; break;
        case DW_EH_PE_textrel: result += frame.text_base(frame.env); break;
        case DW_EH_PE_datarel: result += frame.data_base(frame.env); break;
        case DW_EH_PE_funcrel:
            if (frame.func_start == 0) return core::None;
            result += frame.func_start;
            break;
        default: return core::None;
    }
    if (encoding & DW_EH_PE_indirect) {
        const u8* address = reinterpret_cast<const u8*>(result);
        result = load<usize>(address);
    }
    return result;
}

// The size of one type-table entry; 0 for encodings a type table cannot use.
usize encoded_size(u8 encoding) {
    switch (encoding & 0x0F) {
        case DW_EH_PE_absptr:
        case DW_EH_PE_udata8:
        case DW_EH_PE_sdata8: return 8;
        case DW_EH_PE_udata2:
        case DW_EH_PE_sdata2: return 2;
        case DW_EH_PE_udata4:
        case DW_EH_PE_sdata4: return 4;
        default: return 0;
    }
}

// The fixed part of a table, read up to the first call-site entry.
struct Header {
    usize landing_pad_base;
    u8 type_encoding;
    const u8* type_base;  // null when the type table is omitted
    u8 call_site_encoding;
    const u8* call_sites;  // the first entry
    const u8* actions;     // the action table, right after the last entry
};

Option<Header> read_header(const FrameContext& frame) {
    Header header{};
    const u8* cursor = frame.lsda;
    u8 landing_pad_encoding = *cursor++;
    if (landing_pad_encoding == DW_EH_PE_omit) {
        header.landing_pad_base = frame.func_start;
    } else {
        Option<usize> base = read_encoded(cursor, landing_pad_encoding, frame, false);
        if (!base) return core::None;
        header.landing_pad_base = base.unwrap_unchecked();
    }
    header.type_encoding = *cursor++;
    header.type_base = nullptr;
    if (header.type_encoding != DW_EH_PE_omit) {
        // The offset counts from the end of the offset itself.
        u64 offset = read_uleb128(cursor);
        header.type_base = cursor + offset;
    }
    header.call_site_encoding = *cursor++;
    u64 length = read_uleb128(cursor);
    header.call_sites = cursor;
    header.actions = cursor + length;
    return header;
}

// The call-site entry that covers the frame's ip.
struct CallSite {
    enum Kind : u8 { Found, NotCovered, Error } kind;
    usize landing_pad;  // 0: none; otherwise the absolute address
    u64 action;
};

CallSite find_call_site(const FrameContext& frame, const Header& header) {
    const u8* cursor = header.call_sites;
    const u8 encoding = header.call_site_encoding;
    while (cursor < header.actions) {
        Option<usize> start = read_encoded(cursor, encoding, frame, false);
        if (!start) return {CallSite::Error, 0, 0};
        Option<usize> length = read_encoded(cursor, encoding, frame, false);
        if (!length) return {CallSite::Error, 0, 0};
        Option<usize> pad = read_encoded(cursor, encoding, frame, false);
        if (!pad) return {CallSite::Error, 0, 0};
        const u64 action = read_uleb128(cursor);
        // The entries are sorted by start: once one begins after the ip, no
        // later one can cover it.
        const usize range_start = frame.func_start + start.unwrap_unchecked();
        if (frame.ip < range_start) break;
        if (frame.ip < range_start + length.unwrap_unchecked()) {
            const usize offset = pad.unwrap_unchecked();
            const usize landing_pad = offset == 0 ? 0 : header.landing_pad_base + offset;
            return {CallSite::Found, landing_pad, action};
        }
    }
    return {CallSite::NotCovered, 0, 0};
}

}  // namespace

Option<usize> read_encoded_pointer(const u8*& cursor, u8 encoding, const FrameContext& frame) {
    return read_encoded(cursor, encoding, frame, false);
}

EHAction find_eh_action(const FrameContext& frame) {
    if (frame.lsda == nullptr) return EHAction::none();
    Option<Header> read = read_header(frame);
    if (!read) return EHAction::error();
    const Header& header = read.unwrap_unchecked();
    CallSite site = find_call_site(frame, header);
    switch (site.kind) {
        case CallSite::Error: return EHAction::error();
        case CallSite::NotCovered: return EHAction::none();
        case CallSite::Found: break;
    }
    if (site.landing_pad == 0) return EHAction::none();
    if (site.action == 0) return {ActionKind::Cleanup, site.landing_pad, 0};
    return {ActionKind::Catch, site.landing_pad, 0};
}

EHAction find_gxx_action(const FrameContext& frame) {
    if (frame.lsda == nullptr) return EHAction::none();
    Option<Header> read = read_header(frame);
    if (!read) return EHAction::error();
    const Header& header = read.unwrap_unchecked();
    CallSite site = find_call_site(frame, header);
    // g++ gives every call that may unwind an entry, except in regions that
    // must not unwind (the bodies of `noexcept` functions): an ip that no
    // entry covers must not be unwound through.
    switch (site.kind) {
        case CallSite::Error:
        case CallSite::NotCovered: return EHAction::error();
        case CallSite::Found: break;
    }
    if (site.landing_pad == 0) return EHAction::none();
    if (site.action == 0) return {ActionKind::Cleanup, site.landing_pad, 0};

    // The action is 1 + the offset of the first record of a chain. Each
    // record is a type filter and the displacement of the next record,
    // counted from the displacement itself (0 ends the chain).
    bool cleanup = false;
    const u8* record = header.actions + (site.action - 1);
    for (;;) {
        const i64 filter = read_sleb128(record);
        const u8* displacement_at = record;
        const i64 displacement = read_sleb128(record);
        if (filter == 0) {
            cleanup = true;
        } else if (filter > 0) {
            // Type-table entries are counted backwards from the type base. A
            // null entry is `catch (...)`; any real type cannot match, since
            // nothing raises typed C++ exceptions.
            const usize size = encoded_size(header.type_encoding);
            if (header.type_base == nullptr || size == 0) return EHAction::error();
            const u8* entry = header.type_base - static_cast<usize>(filter) * size;
            Option<usize> type = read_encoded(entry, header.type_encoding, frame, true);
            if (!type) return EHAction::error();
            if (type.unwrap_unchecked() == 0) return {ActionKind::Catch, site.landing_pad, static_cast<usize>(filter)};
        } else {
            // Dynamic exception specifications are not supported.
            return EHAction::error();
        }
        if (displacement == 0) break;
        record = displacement_at + displacement;
    }
    if (cleanup) return {ActionKind::Cleanup, site.landing_pad, 0};
    return EHAction::none();
}

}  // namespace zeph::personality
