#include "zeph/personality/dwarf_eh.hpp"

#include <string.h>

#include "core/try.hpp"

namespace zeph::personality {

using core::i64;
using core::Result;
using core::u64;
using core::u8;
using core::usize;
using core::bytes::PointerBases;
using core::bytes::Reader;
using core::bytes::ReadError;

core::Slice<const u8> table_in_memory(usize address) {
    if (address == 0) return {};
    return core::Slice<const u8>(reinterpret_cast<const u8*>(address), core::USIZE_MAX - address);
}

Result<u64, ReadError> load_from_memory(void*, u64 address) {
    u64 word;
    ::memcpy(&word, reinterpret_cast<const void*>(address), sizeof word);
    return core::Ok(word);
}

Result<usize, ReadError> read_encoded_pointer(Reader& reader, u8 encoding, const FrameContext& frame) {
    // The call sites of g++'s tables: no base, nothing to prepare.
    if (encoding == DW_EH_PE_uleb128) return reader.read_uleb128();
    PointerBases bases;
    if (frame.func_start != 0) bases.func = frame.func_start;
    // Asked for only when used: the unwinder may not have them.
    if ((encoding & 0x70) == DW_EH_PE_textrel) bases.text = frame.text_base(frame.env);
    if ((encoding & 0x70) == DW_EH_PE_datarel) bases.data = frame.data_base(frame.env);
    bases.load = frame.load;
    bases.env = frame.env;
    return reader.read_encoded_pointer(encoding, bases);
}

namespace {

// The size of one type-table entry; 0 for encodings a type table cannot use.
usize encoded_size(u8 encoding) {
    if ((encoding & 0x70) > DW_EH_PE_funcrel) return 0;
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

enum class TypeTable : u8 { Omitted, Present, Malformed };

// The fixed part of a table, read up to the first call-site entry.
struct Header {
    usize landing_pad_base;
    u8 type_encoding;
    TypeTable types;
    u8 call_site_encoding;
    Reader call_sites;  // exactly the call-site table
    // From the end of the call-site table to the type table's base, which
    // ends the action table and the type entries; to the end of the view
    // when the type table is omitted.
    Reader actions;
};

Result<Header, ReadError> read_header(const FrameContext& frame) {
    Header header{};
    Reader r(frame.lsda);
    const u8 landing_pad_encoding = ZEPH_TRY(r.read_u8());
    if (landing_pad_encoding == DW_EH_PE_omit) {
        header.landing_pad_base = frame.func_start;
    } else {
        header.landing_pad_base = ZEPH_TRY(read_encoded_pointer(r, landing_pad_encoding, frame));
    }
    header.type_encoding = ZEPH_TRY(r.read_u8());
    header.types = TypeTable::Omitted;
    usize type_base = 0;  // counted from the end of the offset itself
    if (header.type_encoding != DW_EH_PE_omit) {
        const u64 offset = ZEPH_TRY(r.read_uleb128());
        // Only g++'s rules look at the types, so a base outside the view
        // makes only them fail.
        header.types = offset <= r.remaining() ? TypeTable::Present : TypeTable::Malformed;
        type_base = r.position() + (header.types == TypeTable::Present ? offset : 0);
    }
    header.call_site_encoding = ZEPH_TRY(r.read_u8());
    const u64 length = ZEPH_TRY(r.read_uleb128());
    header.call_sites = ZEPH_TRY(r.read_reader(length));
    if (header.types == TypeTable::Present && type_base < r.position()) header.types = TypeTable::Malformed;
    const usize actions_len = header.types == TypeTable::Present ? type_base - r.position() : r.remaining();
    header.actions = r.read_reader(actions_len).unwrap_unchecked();
    return core::Ok(header);
}

// The call-site entry that covers the frame's ip.
struct CallSite {
    enum Kind : u8 { Found, NotCovered, Error } kind;
    usize landing_pad;  // 0: none; otherwise the absolute address
    u64 action;
};

CallSite find_call_site(const FrameContext& frame, const Header& header) {
    constexpr CallSite error{CallSite::Error, 0, 0};
    Reader r = header.call_sites;
    const u8 encoding = header.call_site_encoding;
    while (r.remaining() != 0) {
        Result<usize, ReadError> start = read_encoded_pointer(r, encoding, frame);
        if (start.is_err()) return error;
        Result<usize, ReadError> length = read_encoded_pointer(r, encoding, frame);
        if (length.is_err()) return error;
        Result<usize, ReadError> pad = read_encoded_pointer(r, encoding, frame);
        if (pad.is_err()) return error;
        Result<u64, ReadError> action = r.read_uleb128();
        if (action.is_err()) return error;
        // The entries are sorted by start: once one begins after the ip, no
        // later one can cover it.
        const usize range_start = frame.func_start + start.unwrap_unchecked();
        if (frame.ip < range_start) break;
        if (frame.ip < range_start + length.unwrap_unchecked()) {
            const usize offset = pad.unwrap_unchecked();
            const usize landing_pad = offset == 0 ? 0 : header.landing_pad_base + offset;
            return {CallSite::Found, landing_pad, action.unwrap_unchecked()};
        }
    }
    return {CallSite::NotCovered, 0, 0};
}

// Whether type filter `filter` (> 0) of the header's type table is
// `catch (...)`, a null entry; None: the table cannot hold that entry.
core::Option<bool> is_catch_all(const Header& header, i64 filter) {
    // Entries are counted backwards from the type base, the end of `actions`.
    const usize size = encoded_size(header.type_encoding);
    const usize table_len = header.actions.remaining();
    if (header.types != TypeTable::Present || size == 0) return core::None;
    if (static_cast<u64>(filter) > table_len / size) return core::None;
    Reader entry = header.actions;
    (void)entry.skip(table_len - static_cast<usize>(filter) * size);
    // A stored 0 is null whatever the application; any other value names a
    // real type, which is never inspected, so it is neither applied nor
    // loaded.
    Result<u64, ReadError> stored = entry.read_encoded_pointer(header.type_encoding & 0x0F, PointerBases{});
    if (stored.is_err()) return core::None;
    return stored.unwrap_unchecked() == 0;
}

}  // namespace

EHAction find_eh_action(const FrameContext& frame) {
    if (frame.lsda.data() == nullptr) return EHAction::none();
    Result<Header, ReadError> read = read_header(frame);
    if (read.is_err()) return EHAction::error();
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
    if (frame.lsda.data() == nullptr) return EHAction::none();
    Result<Header, ReadError> read = read_header(frame);
    if (read.is_err()) return EHAction::error();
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
    // counted from the displacement itself (0 ends the chain). A record
    // takes at least two bytes, so a chain of more records than half the
    // action table's bytes goes round in a loop.
    bool cleanup = false;
    const Reader& actions = header.actions;
    u64 offset = site.action - 1;
    for (usize steps = actions.remaining() / 2 + 1; steps > 0; --steps) {
        Reader record = actions;
        if (record.skip(offset).is_err()) return EHAction::error();
        Result<i64, ReadError> filter = record.read_sleb128();
        if (filter.is_err()) return EHAction::error();
        const usize displacement_at = record.position();
        Result<i64, ReadError> displacement = record.read_sleb128();
        if (displacement.is_err()) return EHAction::error();
        const i64 type_filter = filter.unwrap_unchecked();
        if (type_filter == 0) {
            cleanup = true;
        } else if (type_filter > 0) {
            // Any real type cannot match, since nothing raises typed C++
            // exceptions; only `catch (...)` does.
            core::Option<bool> catch_all = is_catch_all(header, type_filter);
            if (catch_all.is_none()) return EHAction::error();
            if (catch_all.unwrap_unchecked())
                return {ActionKind::Catch, site.landing_pad, static_cast<usize>(type_filter)};
        } else {
            // Dynamic exception specifications are not supported.
            return EHAction::error();
        }
        if (displacement.unwrap_unchecked() == 0) {
            if (cleanup) return {ActionKind::Cleanup, site.landing_pad, 0};
            return EHAction::none();
        }
        // Wraps for a displacement before the table's start, which the
        // bound check above then rejects.
        offset = displacement_at + static_cast<u64>(displacement.unwrap_unchecked());
    }
    return EHAction::error();
}

}  // namespace zeph::personality
