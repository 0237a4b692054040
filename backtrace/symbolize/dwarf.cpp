// The DWARF reader: unit headers, abbreviations, attributes in every form
// of DWARF 4 and 5, address ranges (low/high pc, .debug_ranges,
// .debug_rnglists), line programs, and the walk from an address to the
// chain of inlined functions around it.
#include "backtrace/symbolize/dwarf.hpp"

#include "backtrace/symbolize/internal/read.hpp"
#include "core/slice/sort.hpp"

namespace zeph::stacktrace::symbolize::dwarf {
namespace {

using ::alloc::vec::Vec;
using core::i64;
using core::u16;
using core::u32;
using core::u64;
using core::u8;
using core::usize;
using core::bytes::Reader;

// Tags.
constexpr u64 TAG_subprogram = 0x2e;
constexpr u64 TAG_inlined_subroutine = 0x1d;

// Attributes.
constexpr u64 AT_name = 0x03;
constexpr u64 AT_stmt_list = 0x10;
constexpr u64 AT_low_pc = 0x11;
constexpr u64 AT_high_pc = 0x12;
constexpr u64 AT_comp_dir = 0x1b;
constexpr u64 AT_abstract_origin = 0x31;
constexpr u64 AT_specification = 0x47;
constexpr u64 AT_ranges = 0x55;
constexpr u64 AT_call_column = 0x57;
constexpr u64 AT_call_file = 0x58;
constexpr u64 AT_call_line = 0x59;
constexpr u64 AT_linkage_name = 0x6e;
constexpr u64 AT_str_offsets_base = 0x72;
constexpr u64 AT_addr_base = 0x73;
constexpr u64 AT_rnglists_base = 0x74;
constexpr u64 AT_MIPS_linkage_name = 0x2007;

// What an attribute's value is, by its form's class.
enum class V : u8 {
    None,
    Uint,
    Sint,
    Addr,
    // An index into .debug_addr, counted in addresses from the unit's addr_base; address() looks
    // it up.
    AddrIndex,
    // An offset from the start of .debug_info. For forms relative to the unit, read_value has
    // already added the unit's offset.
    Ref,
    // Kept apart from Ref so that name_of, which follows only Ref, does not take the offset for
    // one in this .debug_info.
    RefAlt,
    Str,
    StrOffset,
    StrAlt,
    // An index into .debug_str_offsets, whose slot in turn holds an offset into .debug_str.
    StrIndex,
    LineStr,
    Sec,
    // An index into the offset table at rnglists_base, not the offset of a list; ranges() tells
    // the two apart by this kind.
    RngIndex,
    Block,
    Flag
};

// For the kinds without bytes the value is in u. A signed number is stored there by its two's
// complement bits, so adding it to a u64 wraps to the right result.
struct Value {
    V kind = V::None;
    u64 u = 0;
    Bytes bytes;  // V::Str and V::Block
};

// Only the fixed part of an abbreviation is kept. The name and form pairs are decoded again from
// specs for each entry that uses it, so one flat list is enough.
struct Abbrev {
    u64 code;
    u64 tag;
    bool children;
    usize specs;  // offset of the attribute specifications in .debug_abbrev
};

// One unit being looked at: its header, abbreviations and the bases its
// top entry gives.
struct UnitCtx {
    // Set by open() to the unit it was given, which must therefore stay where it is while this
    // context is in use.
    const Context::Unit* unit = nullptr;
    ::alloc::vec::Vec<Abbrev> abbrevs;
    // The three bases start with these values, and open() replaces each one that the top entry
    // gives.
    u64 str_offsets_base = 8;
    u64 addr_base = 8;
    u64 rnglists_base = 12;
    // The starting base for offset pairs in range lists; a list can switch to another base as it
    // goes.
    u64 base_address = 0;
    Bytes comp_dir;
    bool has_comp_dir = false;
    u64 stmt_list = 0;
    bool has_stmt_list = false;
};

// Any size other than 8 reads four bytes, so callers must pass 4 or 8.
bool read_offset(Reader& r, u8 size, u64* out) {
    if (size == 8) {
        auto v = r.read_u64();
        if (v.is_err()) return false;
        *out = v.unwrap_unchecked();
        return true;
    }
    auto v = r.read_u32();
    if (v.is_err()) return false;
    *out = v.unwrap_unchecked();
    return true;
}

// Puts the number together from its lowest byte up: the bytes 0x34, 0x12 with size 2 give 0x1234.
// This works for odd widths such as 3. The size must not exceed 8, or the shift would go past the
// width of u64.
bool read_sized(Reader& r, usize size, u64* out) {
    u64 v = 0;
    for (usize i = 0; i < size; ++i) {
        auto b = r.read_u8();
        if (b.is_err()) return false;
        v |= u64(b.unwrap_unchecked()) << (8 * i);
    }
    *out = v;
    return true;
}

bool read_uleb(Reader& r, u64* out) {
    auto v = r.read_uleb128();
    if (v.is_err()) return false;
    *out = v.unwrap_unchecked();
    return true;
}

// A block whose length was just read: that many bytes, as the value.
template <class Length> bool read_block(Reader& r, Length length, Value* v) {
    // The length was read while the call's arguments were evaluated, so r already stands on the
    // first byte of the block.
    if (length.is_err()) return false;
    auto bytes = r.read_bytes(length.unwrap_unchecked());
    if (bytes.is_err()) return false;
    v->kind = V::Block;
    v->bytes = bytes.unwrap_unchecked();
    return true;
}

// Reads one attribute value of `form`; false when the data is malformed.
bool read_value(Reader& r, u64 form, i64 implicit, const Context::Unit& u, Value* out, int depth = 0) {
    // The value is built here and copied out at the end, so *out is untouched when reading fails.
    Value v;
    u64 x = 0;
    switch (form) {
        case 0x01:
            v.kind = V::Addr;
            if (!read_sized(r, u.addr_size, &v.u)) return false;
            break;
        case 0x03:
            if (!read_block(r, r.read_u16(), &v)) return false;
            break;
        case 0x04:
            if (!read_block(r, r.read_u32(), &v)) return false;
            break;
        case 0x05:  // data2, data4, data8
        case 0x06:
        case 0x07:
            v.kind = V::Uint;
            // The width doubles with each form: 0x05 gives 1 << 1 = 2 bytes, 0x06 gives 4 and 0x07
            // gives 8.
            if (!read_sized(r, usize{1} << (form - 0x04), &v.u)) return false;
            break;
        case 0x08: {
            auto s = r.read_c_str();
            if (s.is_err()) return false;
            v.kind = V::Str;
            v.bytes = s.unwrap_unchecked();
            break;
        }
        case 0x09:
        case 0x18:
            if (!read_block(r, r.read_uleb128(), &v)) return false;
            break;
        case 0x0a:
            if (!read_block(r, r.read_u8(), &v)) return false;
            break;
        case 0x0b:
            v.kind = V::Uint;
            if (!read_sized(r, 1, &v.u)) return false;
            break;
        case 0x0c:
            v.kind = V::Flag;
            if (!read_sized(r, 1, &v.u)) return false;
            break;
        case 0x0d: {
            auto n = r.read_sleb128();
            if (n.is_err()) return false;
            v.kind = V::Sint;
            v.u = static_cast<u64>(n.unwrap_unchecked());
            break;
        }
        case 0x0e:
            v.kind = V::StrOffset;
            if (!read_offset(r, u.offset_size, &v.u)) return false;
            break;
        case 0x0f:
            v.kind = V::Uint;
            if (!read_uleb(r, &v.u)) return false;
            break;
        case 0x10:
            v.kind = V::Ref;
            // Units up to version 2 store this reference in the size of an address, later ones in
            // the size of a section offset. It already counts from the start of the section, so
            // the unit's offset is not added.
            if (!read_offset(r, u.version <= 2 ? u.addr_size : u.offset_size, &v.u)) return false;
            break;
        case 0x11:  // ref1, ref2, ref4, ref8: offsets of 1 << (form - ref1) bytes in the unit
        case 0x12:
        case 0x13:
        case 0x14:
            v.kind = V::Ref;
            if (!read_sized(r, usize{1} << (form - 0x11), &x)) return false;
            // Turns an offset within the unit into one within the section: 0x2b in a unit at 0x100
            // becomes 0x12b. name_of and unit_at expect this kind of offset.
            v.u = u.offset + x;
            break;
        case 0x15:
            v.kind = V::Ref;
            if (!read_uleb(r, &x)) return false;
            v.u = u.offset + x;
            break;
        case 0x16: {
            auto f = r.read_uleb128();
            // The real form stands in the data, in front of the value. The depth limit lets five
            // such steps follow each other and fails on the sixth, so that a long run of them
            // cannot exhaust the stack.
            if (f.is_err() || depth > 4) return false;
            return read_value(r, f.unwrap_unchecked(), implicit, u, out, depth + 1);
        }
        case 0x17:
            v.kind = V::Sec;
            if (!read_offset(r, u.offset_size, &v.u)) return false;
            break;
        case 0x19:
            v.kind = V::Flag;
            // This form takes no bytes from the data; its presence is the value.
            v.u = 1;
            break;
        case 0x1a:
        case 0x1f02:
            v.kind = V::StrIndex;
            if (!read_uleb(r, &v.u)) return false;
            break;
        case 0x1b:
        case 0x1f01:
            v.kind = V::AddrIndex;
            if (!read_uleb(r, &v.u)) return false;
            break;
        case 0x1c:
            v.kind = V::RefAlt;
            if (!read_sized(r, 4, &v.u)) return false;
            break;
        case 0x24:
            v.kind = V::RefAlt;
            if (!read_sized(r, 8, &v.u)) return false;
            break;
        case 0x1d:
        case 0x1f21:
            v.kind = V::StrAlt;
            if (!read_offset(r, u.offset_size, &v.u)) return false;
            break;
        case 0x1f20:
            v.kind = V::RefAlt;
            if (!read_offset(r, u.offset_size, &v.u)) return false;
            break;
        case 0x1e: {
            // Sixteen bytes do not fit in u, so they are kept as a block.
            auto b = r.read_bytes(16);
            if (b.is_err()) return false;
            v.kind = V::Block;
            v.bytes = b.unwrap_unchecked();
            break;
        }
        case 0x1f:
            v.kind = V::LineStr;
            if (!read_offset(r, u.offset_size, &v.u)) return false;
            break;
        case 0x20:
            v.kind = V::Uint;
            if (!read_sized(r, 8, &v.u)) return false;
            break;
        case 0x21:
            v.kind = V::Sint;
            // The value was stored in the abbreviation and comes in through `implicit`; r does not
            // move.
            v.u = static_cast<u64>(implicit);
            break;
        case 0x22:
            v.kind = V::Uint;
            if (!read_uleb(r, &v.u)) return false;
            break;
        case 0x23:
            v.kind = V::RngIndex;
            if (!read_uleb(r, &v.u)) return false;
            break;
        case 0x25:  // strx1, strx2, strx3, strx4: indexes of form - 0x24 bytes
        case 0x26:
        case 0x27:
        case 0x28:
            v.kind = V::StrIndex;
            // Form 0x25 reads one byte and 0x27 reads three, a width that only a byte-by-byte
            // reader such as read_sized can handle.
            if (!read_sized(r, form - 0x24, &v.u)) return false;
            break;
        case 0x29:  // addrx1, addrx2, addrx3, addrx4: indexes of form - 0x28 bytes
        case 0x2a:
        case 0x2b:
        case 0x2c:
            v.kind = V::AddrIndex;
            if (!read_sized(r, form - 0x28, &v.u)) return false;
            break;
        // The length of an unknown form is unknown too, so neither the rest of this entry nor the
        // entries after it could be found.
        default: return false;
    }
    *out = v;
    return true;
}

// The NUL-terminated string at `offset` of a string section.
core::Option<Bytes> str_at(Bytes section, u64 offset) {
    // Tested before the subtraction below, which would wrap for an offset past the end of the
    // section.
    if (offset >= section.len()) return core::None;
    Reader r(Bytes(section.data() + offset, section.len() - offset));
    auto s = r.read_c_str();
    if (s.is_err()) return core::None;
    return s.unwrap_unchecked();
}

// The unit header at `offset`; false at the end or when malformed.
bool parse_unit_header(Bytes info, u64 offset, Context::Unit* out) {
    if (offset >= info.len()) return false;
    Reader r(Bytes(info.data() + offset, info.len() - offset));
    ZEPH_READ(len32, r.read_u32());
    u64 length = len32;
    u8 offset_size = 4;
    // This value announces a 64-bit length in the next eight bytes, and section offsets in the
    // unit are then eight bytes wide as well.
    if (len32 == 0xffffffff) {
        ZEPH_READ(len64, r.read_u64());
        length = len64;
        offset_size = 8;
    } else if (len32 >= 0xfffffff0) {
        return false;
    }
    // The length counts from here, after the length field itself. A unit at 0 with the 4-byte
    // length 0x20 has body 4 and ends at 0x24.
    const u64 body = r.position();
    // Keeps u.end inside the section, which the readers made from it and the search for the next
    // unit rely on.
    if (length > r.remaining()) return false;
    ZEPH_READ(version, r.read_u16());
    if (version < 2 || version > 5) return false;
    Context::Unit u{};
    u.offset = offset;
    u.end = offset + body + length;
    u.version = static_cast<u8>(version);
    u.offset_size = offset_size;
    // Version 5 puts the unit type and address size before the abbreviation offset; older versions
    // have the offset first and the address size after it.
    if (version >= 5) {
        ZEPH_READ(unit_type, r.read_u8());
        ZEPH_READ(addr_size, r.read_u8());
        u.addr_size = addr_size;
        if (!read_offset(r, offset_size, &u.abbrev)) return false;
        // Skeleton and split units carry an id, type units a signature and
        // an offset.
        if (unit_type == 4 || unit_type == 5) ZEPH_SKIP(r.skip(8));
        if (unit_type == 2 || unit_type == 6) ZEPH_SKIP(r.skip(8 + offset_size));
    } else {
        if (!read_offset(r, offset_size, &u.abbrev)) return false;
        ZEPH_READ(addr_size, r.read_u8());
        u.addr_size = addr_size;
    }
    // The address size selects the reading width and the end-of-range marks later on, and only
    // these two are handled.
    if (u.addr_size != 4 && u.addr_size != 8) return false;
    // The header is fully read at this point, so this is the offset of the unit's top entry.
    u.dies = offset + r.position();
    *out = u;
    return true;
}

// Decodes entries, strings, addresses and ranges from sections it only refers to, so the sections
// and the unit list must outlive it. `sup` may be null. The units must be in rising order of
// offset, because unit_at searches them by halving.
class Reading {
public:
    Reading(const Sections& s, const Sections* sup, const ::alloc::vec::Vec<Context::Unit>& units)
        : s_(s), sup_(sup), units_(units) {}

    // Parses the abbreviations and the top entry of a unit.
    bool open(const Context::Unit& u, UnitCtx& c) const {
        c.unit = &u;
        // This has to come first: next_abbrev looks up the code of the top entry in this list.
        if (!parse_abbrevs(u.abbrev, c.abbrevs)) return false;
        Reader r = die_reader(u, u.dies);
        const Abbrev* a = nullptr;
        // A terminating entry in place of the top entry means the unit has nothing to read.
        if (!next_abbrev(r, c, &a) || a == nullptr) return false;
        if (u.version >= 5) c.rnglists_base = 0;
        Reader specs = spec_reader(a->specs);
        bool have_str_offsets = false;
        Value comp_dir;
        while (true) {
            u64 name, form;
            i64 implicit;
            if (!next_spec(specs, &name, &form, &implicit)) return false;
            if (name == 0) break;
            Value v;
            if (!read_value(r, form, implicit, u, &v)) return false;
            switch (name) {
                case AT_low_pc:
                    if (v.kind == V::Addr) c.base_address = v.u;
                    break;
                case AT_comp_dir:
                    c.has_comp_dir = true;
                    comp_dir = v;
                    break;
                case AT_stmt_list:
                    c.has_stmt_list = true;
                    c.stmt_list = v.u;
                    break;
                case AT_str_offsets_base:
                    c.str_offsets_base = v.u;
                    have_str_offsets = true;
                    break;
                case AT_addr_base: c.addr_base = v.u; break;
                case AT_rnglists_base: c.rnglists_base = v.u; break;
                default: break;
            }
        }
        (void)have_str_offsets;
        // Strings are resolved after the bases are known; a low pc given by
        // index too.
        if (c.has_comp_dir) {
            core::Option<Bytes> dir = string(comp_dir, c);
            // A directory that cannot be resolved counts as absent, so file_path does not join an
            // empty one.
            c.has_comp_dir = dir.is_some();
            if (dir.is_some()) c.comp_dir = dir.unwrap_unchecked();
        }
        return true;
    }

    // The reader ends with the unit, so a malformed entry cannot run on into the next one.
    // Positions count from 0 at `offset`; callers add the offset back to get the place in the
    // section.
    Reader die_reader(const Context::Unit& u, u64 offset) const {
        if (offset >= u.end || u.end > s_.info.len()) return Reader();
        return Reader(Bytes(s_.info.data() + offset, u.end - offset), 0);
    }
    // Runs to the end of the section, since the length of a specification list is not stored;
    // next_spec callers stop at name 0.
    Reader spec_reader(usize offset) const {
        if (offset > s_.abbrev.len()) return Reader();
        return Reader(Bytes(s_.abbrev.data() + offset, s_.abbrev.len() - offset), 0);
    }

    bool parse_abbrevs(u64 offset, ::alloc::vec::Vec<Abbrev>& out) const {
        if (offset >= s_.abbrev.len()) return false;
        Reader r(Bytes(s_.abbrev.data() + offset, s_.abbrev.len() - offset), 0);
        while (true) {
            ZEPH_READ(code, r.read_uleb128());
            if (code == 0) return true;
            ZEPH_READ(tag, r.read_uleb128());
            ZEPH_READ(children, r.read_u8());
            // r counts from the start of this table, so the table's offset is added to get a
            // position in the whole section.
            const usize specs = offset + r.position();
            while (true) {
                ZEPH_READ(name, r.read_uleb128());
                ZEPH_READ(form, r.read_uleb128());
                // This form carries its constant right here in the abbreviation. If it were not
                // stepped over, its bytes would be read as the next name and form.
                if (form == 0x21) ZEPH_SKIP(r.read_sleb128());
                if (name == 0 && form == 0) break;
            }
            // Room is reserved first so that running out of memory comes back as false.
            if (out.try_reserve(1).is_err()) return false;
            out.push(Abbrev{code, tag, children != 0, specs});
        }
    }

    static bool next_spec(Reader& specs, u64* name, u64* form, i64* implicit) {
        ZEPH_READ(n, specs.read_uleb128());
        ZEPH_READ(f, specs.read_uleb128());
        *implicit = 0;
        // Must match the skip in parse_abbrevs: the constant belongs to the pair just read, and
        // read_value gets it as `implicit`. For other forms it is 0.
        if (f == 0x21) {
            ZEPH_READ(value, specs.read_sleb128());
            *implicit = value;
        }
        *name = n;
        *form = f;
        return true;
    }

    // The abbreviation of the entry at r (null for a terminating entry).
    static bool next_abbrev(Reader& r, const UnitCtx& c, const Abbrev** out) {
        ZEPH_READ(code, r.read_uleb128());
        // Success with a null result marks the end of a list of children, which callers must tell
        // apart from the failure for an unknown code.
        if (code == 0) {
            *out = nullptr;
            return true;
        }
        const usize n = c.abbrevs.len();
        // Codes are usually numbered from 1 in order.
        if (code <= n && c.abbrevs[code - 1].code == code) {
            *out = &c.abbrevs[code - 1];
            return true;
        }
        // Covers tables with gaps or another order: with codes 1, 2, 5 the test above misses code
        // 5, and this search finds it.
        for (usize i = 0; i < n; ++i) {
            if (c.abbrevs[i].code == code) {
                *out = &c.abbrevs[i];
                return true;
            }
        }
        return false;
    }

    core::Option<Bytes> string(const Value& v, const UnitCtx& c) const {
        switch (v.kind) {
            case V::Str: return v.bytes;
            case V::StrOffset: return str_at(s_.str, v.u);
            case V::LineStr: return str_at(s_.line_str, v.u);
            case V::StrAlt:
                // These strings live in the supplementary sections, so without them the name is
                // simply not known.
                if (sup_ == nullptr) return core::None;
                return str_at(sup_->str, v.u);
            case V::StrIndex: {
                const u8 size = c.unit->offset_size;
                // Each slot is as wide as a section offset: with base 8, 4-byte offsets and index
                // 3 the slot is at 8 + 3 * 4 = 20. The number found there is the string's offset
                // in .debug_str.
                const u64 at = c.str_offsets_base + v.u * size;
                if (at >= s_.str_offsets.len()) return core::None;
                Reader r(Bytes(s_.str_offsets.data() + at, s_.str_offsets.len() - at), 0);
                u64 offset;
                if (!read_offset(r, size, &offset)) return core::None;
                return str_at(s_.str, offset);
            }
            default: return core::None;
        }
    }

    core::Option<u64> address(const Value& v, const UnitCtx& c) const {
        if (v.kind == V::Addr) return v.u;
        if (v.kind != V::AddrIndex) return core::None;
        // The slots are addresses wide: with base 8, 8-byte addresses and index 2 the address is
        // read at 24.
        const u64 at = c.addr_base + v.u * c.unit->addr_size;
        if (at >= s_.addr.len()) return core::None;
        Reader r(Bytes(s_.addr.data() + at, s_.addr.len() - at), 0);
        u64 a;
        if (!read_sized(r, c.unit->addr_size, &a)) return core::None;
        return a;
    }

    // Calls f(begin, end) for each range of an entry's pc attributes;
    // false when malformed.
    template <class F> bool ranges(const UnitCtx& c, core::Option<Value> low, core::Option<Value> high,
                                   core::Option<Value> rng, F&& f) const {
        // A low and high pair wins over a range list. A low pc alone falls through to the list.
        if (low.is_some() && high.is_some()) {
            core::Option<u64> lo = address(low.unwrap_unchecked(), c);
            if (lo.is_none()) return false;
            const Value h = high.unwrap_unchecked();
            u64 hi;
            if (h.kind == V::Addr || h.kind == V::AddrIndex) {
                core::Option<u64> a = address(h, c);
                if (a.is_none()) return false;
                hi = a.unwrap_unchecked();
            } else {
                // A high pc that is not an address is a length: low 0x1000 and high 0x40 give the
                // range from 0x1000 up to, but not including, 0x1040.
                hi = lo.unwrap_unchecked() + h.u;
            }
            // An empty or reversed range is passed over without counting as malformed.
            if (lo.unwrap_unchecked() < hi) f(lo.unwrap_unchecked(), hi);
            return true;
        }
        // An entry without pc attributes, such as a mere declaration, has no ranges, and that is
        // not an error.
        if (rng.is_none()) return true;
        const Value v = rng.unwrap_unchecked();
        const u8 asz = c.unit->addr_size;
        if (c.unit->version < 5) {
            if (v.u >= s_.ranges.len()) return false;
            Reader r(Bytes(s_.ranges.data() + v.u, s_.ranges.len() - v.u), 0);
            u64 base = c.base_address;
            // A begin with all bits of an address set switches the base. Four-byte values are read
            // without sign extension, so their mark is 0xffffffff and not the 64-bit one.
            const u64 max = asz == 8 ? ~u64(0) : 0xffffffffu;
            // Bounds the work on a damaged list that has no end mark within reach.
            for (int guard = 0; guard < 1 << 20; ++guard) {
                u64 b, e;
                if (!read_sized(r, asz, &b) || !read_sized(r, asz, &e)) return false;
                // A pair of zeros ends the list, so this must be tested before the pair is used as
                // a range.
                if (b == 0 && e == 0) return true;
                if (b == max) {
                    base = e;
                    continue;
                }
                // The pair is relative to the base: with base 0x1000, the pair 0x10, 0x20 gives
                // 0x1010 up to 0x1020.
                if (b < e) f(base + b, base + e);
            }
            return false;
        }
        u64 offset = v.u;
        if (v.kind == V::RngIndex) {
            const u8 size = c.unit->offset_size;
            // The slot holds an offset that counts from the same base. With base 12, 4-byte
            // offsets and index 1 the slot is at 16, and if it holds 0x30 the list starts at 12 +
            // 0x30 = 0x3c.
            const u64 at = c.rnglists_base + v.u * size;
            if (at >= s_.rnglists.len()) return false;
            Reader r(Bytes(s_.rnglists.data() + at, s_.rnglists.len() - at), 0);
            u64 rel;
            if (!read_offset(r, size, &rel)) return false;
            offset = c.rnglists_base + rel;
        }
        if (offset >= s_.rnglists.len()) return false;
        Reader r(Bytes(s_.rnglists.data() + offset, s_.rnglists.len() - offset), 0);
        u64 base = c.base_address;
        for (int guard = 0; guard < 1 << 20; ++guard) {
            ZEPH_READ(kind, r.read_u8());
            // Kinds 1 and 5 only change the base, and kind 4 is the only one that adds it. Kinds
            // 2, 3, 6 and 7 give complete addresses, either directly or through .debug_addr.
            switch (kind) {
                case 0: return true;
                case 1: {
                    ZEPH_READ(i, r.read_uleb128());
                    core::Option<u64> a = address(Value{V::AddrIndex, i, Bytes()}, c);
                    if (a.is_none()) return false;
                    base = a.unwrap_unchecked();
                    break;
                }
                case 2: {
                    ZEPH_READ(i, r.read_uleb128());
                    ZEPH_READ(j, r.read_uleb128());
                    core::Option<u64> a = address(Value{V::AddrIndex, i, Bytes()}, c);
                    core::Option<u64> b = address(Value{V::AddrIndex, j, Bytes()}, c);
                    if (a.is_none() || b.is_none()) return false;
                    if (a.unwrap_unchecked() < b.unwrap_unchecked()) f(a.unwrap_unchecked(), b.unwrap_unchecked());
                    break;
                }
                case 3: {
                    ZEPH_READ(i, r.read_uleb128());
                    ZEPH_READ(len, r.read_uleb128());
                    core::Option<u64> a = address(Value{V::AddrIndex, i, Bytes()}, c);
                    if (a.is_none()) return false;
                    if (len != 0) f(a.unwrap_unchecked(), a.unwrap_unchecked() + len);
                    break;
                }
                case 4: {
                    ZEPH_READ(b, r.read_uleb128());
                    ZEPH_READ(e, r.read_uleb128());
                    if (b < e) f(base + b, base + e);
                    break;
                }
                case 5:
                    if (!read_sized(r, asz, &base)) return false;
                    break;
                case 6: {
                    u64 b, e;
                    if (!read_sized(r, asz, &b) || !read_sized(r, asz, &e)) return false;
                    if (b < e) f(b, e);
                    break;
                }
                case 7: {
                    u64 b;
                    if (!read_sized(r, asz, &b)) return false;
                    ZEPH_READ(len, r.read_uleb128());
                    if (len != 0) f(b, b + len);
                    break;
                }
                // The operands of an unknown kind cannot be skipped, so the list ends as
                // malformed.
                default: return false;
            }
        }
        return false;
    }

    const Context::Unit* unit_at(u64 offset) const {
        // Finds the first unit that starts after `offset`; the one before it is the only
        // candidate. With units at 0, 0x100 and 0x250, offset 0x180 stops at lo = 2 and picks the
        // unit at 0x100.
        usize lo = 0, hi = units_.len();
        while (lo < hi) {
            const usize mid = lo + (hi - lo) / 2;
            if (units_[mid].offset <= offset) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        if (lo == 0) return nullptr;
        const Context::Unit& u = units_[lo - 1];
        // The offset may still lie past the end of that unit, in which case it belongs to none.
        return offset < u.end ? &u : nullptr;
    }

    // The name of the entry at `offset`: its linkage name, or one found
    // through its abstract origin or specification, else its plain name.
    core::Option<Bytes> name_of(const UnitCtx& c, u64 offset, int depth, bool* linkage) const {
        // Entries can refer to each other in a circle in damaged data; this ends the recursion.
        if (depth > 16) return core::None;
        const UnitCtx* uc = &c;
        UnitCtx other;
        // The reference leads into another unit. Its abbreviations, bases and sizes are its own,
        // so it is opened afresh, and everything below goes through uc instead of c.
        if (offset < c.unit->dies || offset >= c.unit->end) {
            const Context::Unit* u = unit_at(offset);
            if (u == nullptr || !open(*u, other)) return core::None;
            uc = &other;
        }
        Reader r = die_reader(*uc->unit, offset);
        const Abbrev* a = nullptr;
        if (!next_abbrev(r, *uc, &a) || a == nullptr) return core::None;
        Reader specs = spec_reader(a->specs);
        core::Option<Bytes> plain = core::None;
        core::Option<u64> origin = core::None;
        while (true) {
            u64 name, form;
            i64 implicit;
            if (!next_spec(specs, &name, &form, &implicit)) return core::None;
            if (name == 0) break;
            Value v;
            if (!read_value(r, form, implicit, *uc->unit, &v)) return core::None;
            if (name == AT_linkage_name || name == AT_MIPS_linkage_name) {
                core::Option<Bytes> s = string(v, *uc);
                // A linkage name settles the question at once; the remaining attributes need not
                // be read.
                if (s.is_some()) {
                    *linkage = true;
                    return s;
                }
            } else if (name == AT_name) {
                plain = string(v, *uc);
            } else if ((name == AT_abstract_origin || name == AT_specification) && v.kind == V::Ref) {
                // Only remembered here, because a linkage name later in this same entry would make
                // following it needless.
                origin = v.u;
            }
        }
        if (origin.is_some()) {
            bool there = false;
            core::Option<Bytes> n = name_of(*uc, origin.unwrap_unchecked(), depth + 1, &there);
            // A plain name here loses against a linkage name there only.
            if (n.is_some() && (there || plain.is_none())) {
                *linkage = there;
                return n;
            }
        }
        // *linkage stays as the caller set it when the result is this entry's plain name.
        return plain;
    }

private:
    const Sections& s_;
    const Sections* sup_;
    const ::alloc::vec::Vec<Context::Unit>& units_;
};

// ------------------------------------------------------------ line program

struct LineHeader {
    u8 version = 0;
    u8 offset_size = 4;
    u8 addr_size = 8;
    u8 min_inst = 1;
    u8 default_is_stmt = 1;
    // The smallest line step of a special opcode; it can be negative.
    i64 line_base = 0;
    u8 line_range = 1;
    // Opcodes below this are standard ones, and those from here up are special ones that advance
    // address and line together.
    u8 opcode_base = 1;
    // The number of operands of each standard opcode, with opcode 1 at index 0; run_program uses
    // it to skip opcodes it does not know.
    Bytes std_lengths;
    Reader dirs;   // v4: the include directories; v5: the directory entries
    Reader files;  // v4: the file entries; v5: the file entries
    Bytes dir_formats, file_formats;
    u64 dir_count = 0, file_count = 0;
    Reader program;
};

bool parse_line_header(Bytes line, u64 offset, u8 addr_size, LineHeader* out) {
    if (offset >= line.len()) return false;
    Reader r(Bytes(line.data() + offset, line.len() - offset), 0);
    LineHeader h;
    ZEPH_READ(len32, r.read_u32());
    u64 length = len32;
    if (len32 == 0xffffffff) {
        ZEPH_READ(len64, r.read_u64());
        length = len64;
        h.offset_size = 8;
    }
    if (length > r.remaining()) return false;
    // From here on reads go through `unit`, which ends with this line program and cannot reach
    // into the next.
    ZEPH_READ(unit, r.read_reader(length));
    ZEPH_READ(version, unit.read_u16());
    if (version < 2 || version > 5) return false;
    h.version = static_cast<u8>(version);
    h.addr_size = addr_size;
    if (version >= 5) {
        ZEPH_READ(asz, unit.read_u8());
        ZEPH_SKIP(unit.read_u8());
        h.addr_size = asz;
    }
    u64 header_length;
    if (!read_offset(unit, h.offset_size, &header_length)) return false;
    if (header_length > unit.remaining()) return false;
    // The header length counts from this point, so the copy is moved ahead to the first opcode
    // while `unit` goes on through the header. The program is thus found without reading the file
    // tables.
    Reader program = unit;
    ZEPH_SKIP(program.skip(header_length));
    ZEPH_READ(min_inst, unit.read_u8());
    h.min_inst = min_inst;
    if (version >= 4) ZEPH_SKIP(unit.read_u8());
    ZEPH_READ(dis, unit.read_u8());
    h.default_is_stmt = dis;
    ZEPH_READ(lb, unit.read_i8());
    h.line_base = lb;
    ZEPH_READ(lr, unit.read_u8());
    // run_program divides by this value.
    if (lr == 0) return false;
    h.line_range = lr;
    ZEPH_READ(ob, unit.read_u8());
    // At least 1 is needed for the `ob - 1` below, which gives the number of standard opcodes.
    if (ob == 0) return false;
    h.opcode_base = ob;
    ZEPH_READ(lengths, unit.read_bytes(ob - 1));
    h.std_lengths = lengths;
    if (version >= 5) {
        ZEPH_READ(dfc, unit.read_u8());
        const usize dstart = unit.position();
        for (u8 i = 0; i < dfc; ++i) {
            ZEPH_SKIP(unit.read_uleb128());
            ZEPH_SKIP(unit.read_uleb128());
        }
        // The format pairs have no stored byte length, so their start is found by going back from
        // the current position by the distance just read. read_entry decodes these bytes again for
        // each directory.
        h.dir_formats = Bytes(unit.rest().data() - (unit.position() - dstart), unit.position() - dstart);
        ZEPH_READ(dc, unit.read_uleb128());
        h.dir_count = dc;
        h.dirs = unit;
        // Skipping the directories needs their forms: file_path does it.
        *out = h;
        out->program = program;
        return true;
    }
    h.dirs = unit;
    // Skip the directories to reach the files.
    while (true) {
        ZEPH_READ(s, unit.read_c_str());
        // The empty string ends the directory list, and the file entries follow directly after it.
        if (s.len() == 0) break;
    }
    h.files = unit;
    h.program = program;
    *out = h;
    return true;
}

// The path of file `index` of a line program, joined with its directory
// and the compilation directory, into `buf`.
class PathBuf {
public:
    void clear() { len_ = 0; }
    void push(Bytes b) {
        // What does not fit is cut off: with 4090 bytes in use, only 6 bytes of a 10-byte piece
        // are copied. len_ therefore never passes CAP and the subtraction cannot wrap.
        const usize n = b.len() < CAP - len_ ? b.len() : CAP - len_;
        __builtin_memcpy(buf_ + len_, b.data(), n);
        len_ += n;
    }
    void push_component(Bytes b) {
        // Adds a slash only between two parts, so an empty buffer does not become an absolute path
        // and a directory ending in "/" does not get a second one.
        if (len_ > 0 && buf_[len_ - 1] != '/') push(Bytes(reinterpret_cast<const u8*>("/"), 1));
        push(b);
    }
    Bytes bytes() const { return Bytes(buf_, len_); }

private:
    static constexpr usize CAP = 4096;
    u8 buf_[CAP];
    usize len_ = 0;
};

bool absolute(Bytes p) { return p.len() > 0 && p.data()[0] == '/'; }

// v5 entries: reads one entry of `formats`, giving its path and directory
// index.
bool read_entry(Reader& r, Bytes formats, const Reading& reading, const UnitCtx& c, u8 offset_size,
                core::Option<Bytes>* path, u64* dir) {
    Reader f(formats, 0);
    // read_value takes its sizes from a unit, but the line program has an offset size of its own.
    // The copy carries that size without touching the real unit.
    Context::Unit u = *c.unit;
    u.offset_size = offset_size;
    while (f.remaining() != 0) {
        ZEPH_READ(type, f.read_uleb128());
        ZEPH_READ(form, f.read_uleb128());
        Value v;
        // Fields of other types are read as well and then dropped, since that is the way to reach
        // the next field and the next entry.
        if (!read_value(r, form, 0, u, &v)) return false;
        if (type == 1) *path = reading.string(v, c);
        if (type == 2) *dir = v.u;
    }
    return true;
}

bool file_path(const LineHeader& h, u64 index, const Reading& reading, const UnitCtx& c, PathBuf& out) {
    out.clear();
    core::Option<Bytes> name = core::None;
    core::Option<Bytes> dir = core::None;
    u64 dir_index = 0;
    if (h.version >= 5) {
        // Directories first (they precede the files), then the files.
        Reader r = h.dirs;
        core::Option<Bytes> wanted_dir = core::None;
        Bytes dirs_formats = h.dir_formats;
        // The directories are read through once to find where the files
        // start, and again for the one the file names.
        if (h.dir_count > 1u << 20) return false;
        // Entries vary in length and cannot be indexed. Copying the reader keeps the start of the
        // list for the second pass.
        const Reader dirs_start = r;
        for (u64 i = 0; i < h.dir_count; ++i) {
            core::Option<Bytes> p = core::None;
            u64 unused_dir = 0;
            if (!read_entry(r, dirs_formats, reading, c, h.offset_size, &p, &unused_dir)) return false;
        }
        ZEPH_READ(ffc, r.read_u8());
        const usize fstart = r.position();
        for (u8 i = 0; i < ffc; ++i) {
            ZEPH_SKIP(r.read_uleb128());
            ZEPH_SKIP(r.read_uleb128());
        }
        // The same step back as for the directory formats: the bytes of the pairs just passed, as
        // a view.
        const Bytes file_formats(r.rest().data() - (r.position() - fstart), r.position() - fstart);
        ZEPH_READ(fc, r.read_uleb128());
        // Version 5 counts files and directories from 0, so index 0 is valid here but not in the
        // older branch.
        if (index >= fc) return false;
        for (u64 i = 0; i <= index; ++i) {
            core::Option<Bytes> p = core::None;
            u64 d = 0;
            if (!read_entry(r, file_formats, reading, c, h.offset_size, &p, &d)) return false;
            if (i == index) {
                name = p;
                dir_index = d;
            }
        }
        if (dir_index >= h.dir_count) return false;
        Reader d = dirs_start;
        for (u64 i = 0; i <= dir_index; ++i) {
            core::Option<Bytes> p = core::None;
            u64 unused_dir = 0;
            if (!read_entry(d, dirs_formats, reading, c, h.offset_size, &p, &unused_dir)) return false;
            if (i == dir_index) wanted_dir = p;
        }
        dir = wanted_dir;
    } else {
        // Before version 5 the files are numbered from 1, and 0 names none.
        if (index == 0) return false;
        Reader r = h.files;
        for (u64 i = 1; i <= index; ++i) {
            ZEPH_READ(s, r.read_c_str());
            // The empty name ends the table, so the index is larger than the number of files.
            if (s.len() == 0) return false;
            ZEPH_READ(d, r.read_uleb128());
            ZEPH_SKIP(r.read_uleb128());
            ZEPH_SKIP(r.read_uleb128());
            if (i == index) {
                name = s;
                dir_index = d;
            }
        }
        // Directory 0 is the compilation directory and is not listed; the listed ones start at 1.
        if (dir_index == 0) {
            if (c.has_comp_dir) dir = c.comp_dir;
        } else {
            Reader d = h.dirs;
            for (u64 i = 1; i <= dir_index; ++i) {
                ZEPH_READ(s, d.read_c_str());
                if (s.len() == 0) return false;
                if (i == dir_index) dir = s;
            }
        }
    }
    if (name.is_none()) return false;
    const Bytes n = name.unwrap_unchecked();
    // Each part is joined only as far as needed: "/work", "src" and "a.cpp" give
    // "/work/src/a.cpp". An absolute directory drops the compilation directory, and an absolute
    // name drops both.
    if (!absolute(n)) {
        if (dir.is_some()) {
            const Bytes d = dir.unwrap_unchecked();
            if (!absolute(d) && c.has_comp_dir) out.push(c.comp_dir);
            out.push_component(d);
        } else if (c.has_comp_dir) {
            out.push(c.comp_dir);
        }
        out.push_component(n);
    } else {
        out.push(n);
    }
    return true;
}

// The state of the line program. Each emitted row is a copy that holds from its address up to the
// next row of the sequence.
struct Row {
    u64 address;
    u64 file;
    u64 line;
    u64 column;
};

// Runs the line program, calling row(r) for each row and end(address) at
// the end of each sequence.
template <class RowFn, class EndFn> bool run_program(const LineHeader& h, RowFn&& emit_row, EndFn&& end_sequence) {
    Reader r = h.program;
    Row row{0, 1, 1, 0};
    while (r.remaining() != 0) {
        ZEPH_READ(op, r.read_u8());
        if (op >= h.opcode_base) {
            // One number holds both steps. With opcode base 13, line base -5, line range 14 and
            // one-byte instructions, opcode 75 gives 62: the address moves by 62 / 14 = 4 and the
            // line by -5 + 62 % 14 = 1.
            const u64 adjusted = op - h.opcode_base;
            row.address += (adjusted / h.line_range) * h.min_inst;
            // A negative step becomes a large u64, and the addition wraps round to the smaller
            // line.
            row.line += static_cast<u64>(h.line_base + static_cast<i64>(adjusted % h.line_range));
            if (!emit_row(row)) return false;
            continue;
        }
        switch (op) {
            case 0: {
                ZEPH_READ(len, r.read_uleb128());
                // Taking the operands as a reader of their own moves r past all of them, so an
                // extended opcode not handled below is skipped whole.
                ZEPH_READ(ext, r.read_reader(len));
                if (len == 0) break;
                ZEPH_READ(sub, ext.read_u8());
                if (sub == 1) {
                    // The address here is the first one past the sequence, so it is passed on as
                    // the end and not emitted as a row.
                    if (!end_sequence(row.address)) return false;
                    row = Row{0, 1, 1, 0};
                } else if (sub == 2) {
                    u64 a;
                    // The operand's own length decides the width, with at most eight bytes because
                    // read_sized can hold no more.
                    if (!read_sized(ext, ext.remaining() >= 8 ? 8 : ext.remaining(), &a)) return false;
                    row.address = a;
                }
                break;
            }
            case 1:
                if (!emit_row(row)) return false;
                break;
            case 2: {
                ZEPH_READ(v, r.read_uleb128());
                row.address += v * h.min_inst;
                break;
            }
            case 3: {
                ZEPH_READ(v, r.read_sleb128());
                row.line += static_cast<u64>(v);
                break;
            }
            case 4: {
                ZEPH_READ(v, r.read_uleb128());
                row.file = v;
                break;
            }
            case 5: {
                ZEPH_READ(v, r.read_uleb128());
                row.column = v;
                break;
            }
            case 6:
            case 7:
            case 10:
            case 11: break;
            // Moves the address as special opcode 255 would, without a row or a line step: with
            // opcode base 13 and line range 14 that is 242 / 14 = 17 instructions.
            case 8: row.address += ((255 - h.opcode_base) / h.line_range) * h.min_inst; break;
            case 9: {
                ZEPH_READ(v, r.read_u16());
                // This operand is a plain byte distance and is not multiplied by min_inst.
                row.address += v;
                break;
            }
            default: {
                // An opcode this reader does not know: skip its operands.
                const u8 n = h.std_lengths.data()[op - 1];
                for (u8 i = 0; i < n; ++i) ZEPH_SKIP(r.read_uleb128());
                break;
            }
        }
    }
    return true;
}

// A sequence of rows: [begin, end) and where its rows are.
struct Seq {
    u64 begin;
    u64 end;
    usize first;
    usize count;
};

// A function's code range and its entry.
struct Func {
    u64 begin;
    u64 end;
    u64 offset;
};

// What a unit keeps after its first lookup: its bases and abbreviations,
// its line rows by sequence, and its functions' ranges, sorted.
struct UnitCache {
    // Stays false when filling failed. The cache is kept even so, and later lookups in the unit
    // give up at once instead of trying again.
    bool ok = false;
    UnitCtx ctx;
    bool have_header = false;
    LineHeader header;
    Vec<Row> rows;
    Vec<Seq> seqs;
    Vec<Func> funcs;
};

// One entry of the chain of functions around the address.
struct Scope {
    u64 offset;
    // Nesting below the function's entry, which itself has depth 0.
    usize depth;
    // Where this scope was inlined into the one around it. The three stay 0 when the entry does
    // not give them.
    u64 call_file, call_line, call_column;
    u64 low;
};

constexpr usize MAX_CHAIN = 64;

}  // namespace

bool Context::build(const Sections& own, const Sections* sup) {
    s_ = own;
    has_sup_ = sup != nullptr;
    if (sup != nullptr) sup_ = *sup;
    const Sections* sp = has_sup_ ? &sup_ : nullptr;
    u64 offset = 0;
    for (int guard = 0; guard < 1 << 20; ++guard) {
        Unit u;
        // A bad header also hides where the next unit starts, so the list ends here and the units
        // found so far are kept.
        if (!parse_unit_header(s_.info, offset, &u)) break;
        if (units_.try_reserve(1).is_err()) return false;
        units_.push(u);
        offset = u.end;
    }
    // The list is complete before anything points into it; growing it later would leave the unit
    // pointers in the contexts dangling.
    Reading reading(s_, sp, units_);
    for (usize i = 0; i < units_.len(); ++i) {
        UnitCtx c;
        // A unit that cannot be read is left out, so addresses in the other units can still be
        // looked up.
        if (!reading.open(units_[i], c)) continue;
        // The top entry's own ranges.
        Reader r = reading.die_reader(units_[i], units_[i].dies);
        const Abbrev* a = nullptr;
        if (!Reading::next_abbrev(r, c, &a) || a == nullptr) continue;
        Reader specs = reading.spec_reader(a->specs);
        core::Option<Value> low = core::None, high = core::None, rng = core::None;
        bool ok = true;
        while (ok) {
            u64 name, form;
            i64 implicit;
            if (!Reading::next_spec(specs, &name, &form, &implicit)) ok = false;
            if (!ok || name == 0) break;
            Value v;
            if (!read_value(r, form, implicit, units_[i], &v)) ok = false;
            if (name == AT_low_pc) low = v;
            if (name == AT_high_pc) high = v;
            if (name == AT_ranges) rng = v;
        }
        if (!ok) continue;
        // The callback has no way to stop ranges(), so a failed reservation is noted here and
        // checked afterwards.
        bool alloc_ok = true;
        (void)reading.ranges(c, low, high, rng, [&](u64 b, u64 e) {
            if (ranges_.try_reserve(1).is_err()) {
                alloc_ok = false;
                return;
            }
            ranges_.push(Range{b, e, static_cast<u32>(i)});
        });
        if (!alloc_ok) return false;
    }
    // containing() searches by halving and needs the ranges in order of their begin.
    core::slice::sort_unstable_by(ranges_.as_mut_slice(),
                                  [](const Range& x, const Range& y) { return x.begin < y.begin; });
    return true;
}

Context::~Context() {
    // The slots are untyped pointers, so the cast is needed for the cache's own lists to be freed.
    // A unit never looked up has a null slot, which delete ignores.
    for (usize i = 0; i < caches_.len(); ++i) delete static_cast<UnitCache*>(caches_[i]);
}

namespace {

// Fills a unit's cache: one pass over its line program and its entries.
bool fill_cache(const Reading& reading, const Context::Unit& unit, const Bytes line, UnitCache& k) {
    if (!reading.open(unit, k.ctx)) return false;
    const UnitCtx& c = k.ctx;
    // A missing or unreadable line table is not a failure: function names can still be found, only
    // without the location from the table.
    k.have_header = c.has_stmt_list && parse_line_header(line, c.stmt_list, unit.addr_size, &k.header);
    if (k.have_header) {
        // The index of the first row of the sequence still being read.
        usize first = 0;
        bool alloc_ok = true;
        const bool ran = run_program(
            k.header,
            [&](const Row& r) {
                if (k.rows.try_reserve(1).is_err()) return alloc_ok = false;
                k.rows.push(r);
                return true;
            },
            [&](u64 end) {
                // A sequence without rows is not recorded. Its begin is taken from its first row,
                // for which there must be one.
                if (k.rows.len() > first) {
                    if (k.seqs.try_reserve(1).is_err()) return alloc_ok = false;
                    k.seqs.push(Seq{k.rows[first].address, end, first, k.rows.len() - first});
                }
                first = k.rows.len();
                return true;
            });
        // Only lack of memory counts as failure. If the program turns out malformed part way, the
        // sequences already closed are kept.
        if (!alloc_ok) return false;
        (void)ran;
        // Only the sequences are sorted. The rows stay where they are, because each sequence
        // refers to its rows by index.
        core::slice::sort_unstable_by(k.seqs.as_mut_slice(),
                                      [](const Seq& a, const Seq& b) { return a.begin < b.begin; });
    }
    // Every function with code, at any depth (a lambda's function sits in
    // the scope of the function that defines it).
    Reader r = reading.die_reader(unit, unit.dies);
    // An entry takes at least one byte, so there cannot be more entries than bytes.
    const usize total = unit.end - unit.dies;
    bool alloc_ok = true;
    for (usize steps = 0; r.remaining() != 0 && steps < total && alloc_ok; ++steps) {
        const u64 offset = unit.dies + r.position();
        const Abbrev* a = nullptr;
        if (!Reading::next_abbrev(r, c, &a)) break;
        // This pass reads the entries one after another without tracking their depth, so the ends
        // of child lists mean nothing here.
        if (a == nullptr) continue;
        Reader specs = reading.spec_reader(a->specs);
        core::Option<Value> low = core::None, high = core::None, rng = core::None;
        const bool function = a->tag == TAG_subprogram;
        bool ok = true;
        while (true) {
            u64 name, form;
            i64 implicit;
            if (!Reading::next_spec(specs, &name, &form, &implicit)) {
                ok = false;
                break;
            }
            if (name == 0) break;
            Value v;
            // The values of entries that are not functions are read as well, because r can reach
            // the next entry only by going through them.
            if (!read_value(r, form, implicit, unit, &v)) {
                ok = false;
                break;
            }
            if (!function) continue;
            if (name == AT_low_pc) low = v;
            if (name == AT_high_pc) high = v;
            if (name == AT_ranges) rng = v;
        }
        // After a failed read the position of the next entry is unknown. The functions collected
        // so far remain usable.
        if (!ok) break;
        if (!function) continue;
        (void)reading.ranges(c, low, high, rng, [&](u64 b, u64 e) {
            if (k.funcs.try_reserve(1).is_err()) {
                alloc_ok = false;
                return;
            }
            // A function in several pieces gets one element per range, all with the same entry
            // offset, so an address in any piece leads to it.
            k.funcs.push(Func{b, e, offset});
        });
    }
    if (!alloc_ok) return false;
    core::slice::sort_unstable_by(k.funcs.as_mut_slice(),
                                  [](const Func& a, const Func& b) { return a.begin < b.begin; });
    return true;
}

// The last element of a sorted list whose begin is at or below addr and
// whose range holds it (looking back a little for overlaps).
template <class T> const T* containing(const Vec<T>& v, u64 addr) {
    usize lo = 0, hi = v.len();
    while (lo < hi) {
        const usize mid = lo + (hi - lo) / 2;
        if (v[mid].begin <= addr) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // Goes from the nearest begin backwards, so of overlapping ranges the one starting last wins.
    // With 0x10 to 0x100 and 0x20 to 0x30, address 0x50 is past the end of the second and is found
    // in the first. At most 64 elements are tried.
    for (usize k = lo; k > 0 && lo - k < 64; --k)
        if (v[k - 1].begin <= addr && addr < v[k - 1].end) return &v[k - 1];
    return nullptr;
}

}  // namespace

// Calls back once per frame, innermost first, and returns the number of calls, 0 when nothing is
// known. Although const, it fills caches_ on the way, so calls on one Context must not run at the
// same time.
usize Context::find_frames(u64 addr, FrameFn callback, void* context) const {
    // The unit whose ranges hold addr.
    const Range* range = containing(ranges_, addr);
    if (range == nullptr) return 0;
    const Unit* unit = &units_[range->unit];

    const Sections* sp = has_sup_ ? &sup_ : nullptr;
    Reading reading(s_, sp, units_);
    // The first lookup makes one empty slot per unit, so that a unit's index also finds its cache.
    if (caches_.len() != units_.len()) {
        if (caches_.try_reserve_exact(units_.len()).is_err()) return 0;
        while (caches_.len() < units_.len()) caches_.push(nullptr);
    }
    UnitCache* k = static_cast<UnitCache*>(caches_[range->unit]);
    if (k == nullptr) {
        k = new UnitCache();
        // Stored before it is filled, so that the destructor frees it even if filling fails.
        caches_[range->unit] = k;
        k->ok = fill_cache(reading, *unit, s_.line, *k);
    }
    if (!k->ok) return 0;
    const UnitCtx& c = k->ctx;

    // The line-table location: the last row at or below addr in the
    // sequence holding it.
    Row row{};
    bool have_row = false;
    if (const Seq* seq = containing(k->seqs, addr)) {
        // Only this sequence's rows are searched, since addresses rise within a sequence but not
        // from one to the next. With rows at 0x10, 0x18 and 0x20, address 0x1c gives the row at
        // 0x18.
        usize lo = seq->first, hi = seq->first + seq->count;
        while (lo < hi) {
            const usize mid = lo + (hi - lo) / 2;
            if (k->rows[mid].address <= addr) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        if (lo > seq->first) {
            row = k->rows[lo - 1];
            have_row = true;
        }
    }

    // The chain of the function and the inlined calls around addr, walked
    // within the function's entry only.
    Scope chain[MAX_CHAIN];
    usize chain_len = 0;
    if (const Func* func = containing(k->funcs, addr)) {
        Reader r = reading.die_reader(*unit, unit->dies);
        (void)r.skip(func->offset - unit->dies);
        // The first entry read is the function itself, at depth 0; its children are at depth 1.
        usize depth = 0;
        const usize total = unit->end - unit->dies;
        for (usize steps = 0; r.remaining() != 0 && steps < total; ++steps) {
            const u64 offset = unit->dies + r.position();
            const Abbrev* a = nullptr;
            if (!Reading::next_abbrev(r, c, &a)) break;
            if (a == nullptr) {
                // A terminator at depth 0 would close a list outside the function, so the walk
                // ends.
                if (depth == 0) break;
                --depth;
                // The scope of the innermost function holding addr has
                // ended: nothing after it can be inside it.
                if (chain_len > 0 && depth <= chain[chain_len - 1].depth) break;
                continue;
            }
            // An entry at the same or a lesser depth is a sibling or lies further out. This
            // catches a holding scope without children, which has no terminator of its own.
            if (chain_len > 0 && depth <= chain[chain_len - 1].depth) break;
            Reader specs = reading.spec_reader(a->specs);
            core::Option<Value> low = core::None, high = core::None, rng = core::None;
            u64 call_file = 0, call_line = 0, call_column = 0;
            bool ok = true;
            // Other entries, such as lexical blocks, are not added to the chain, but their
            // children are still visited, because inlined calls can be nested inside them.
            const bool interesting = a->tag == TAG_subprogram || a->tag == TAG_inlined_subroutine;
            while (true) {
                u64 name, form;
                i64 implicit;
                if (!Reading::next_spec(specs, &name, &form, &implicit)) {
                    ok = false;
                    break;
                }
                if (name == 0) break;
                Value v;
                if (!read_value(r, form, implicit, *unit, &v)) {
                    ok = false;
                    break;
                }
                if (!interesting) continue;
                switch (name) {
                    case AT_low_pc: low = v; break;
                    case AT_high_pc: high = v; break;
                    case AT_ranges: rng = v; break;
                    case AT_call_file: call_file = v.u; break;
                    case AT_call_line: call_line = v.u; break;
                    case AT_call_column: call_column = v.u; break;
                    default: break;
                }
            }
            // The position in the data is lost after a failed read, so the chain found up to here
            // is used.
            if (!ok) break;
            bool contains = false;
            u64 lowest = ~u64(0);
            if (interesting) {
                (void)reading.ranges(c, low, high, rng, [&](u64 b, u64 e) {
                    if (b <= addr && addr < e) contains = true;
                    // The first range is the entry part (a split-off cold
                    // part may lie lower).
                    if (lowest == ~u64(0)) lowest = b;
                });
            }
            if (contains) {
                // Calls nested deeper than the chain can hold are left out.
                if (chain_len == MAX_CHAIN) break;
                chain[chain_len++] = Scope{offset, depth, call_file, call_line, call_column, lowest};
            } else if (chain_len == 0) {
                // The first entry is the function that was looked up; if its ranges do not hold
                // addr, its children are not tried.
                break;
            }
            // Goes down even into scopes that do not hold addr, so that depth stays right until
            // their terminators come by.
            if (a->children) ++depth;
        }
    }

    usize count = 0;
    // One buffer serves all frames. The path of a Location is a view of it that the next
    // location_of call overwrites, so the callback must be done with it before it returns.
    PathBuf path;
    auto location_of = [&](u64 file, u64 line, u64 column) -> core::Option<Location> {
        if (!k->have_header || line == 0) return core::None;
        if (!file_path(k->header, file, reading, c, path)) return core::None;
        return Location{path.bytes(), static_cast<u32>(line), static_cast<u32>(column)};
    };
    // Without a function the row alone still gives one frame, which has a location but no name.
    if (chain_len == 0) {
        if (!have_row) return 0;
        Frame f{core::None, location_of(row.file, row.line, row.column)};
        callback(context, f);
        return 1;
    }
    // Goes from the innermost scope out. If g is inlined into f and f into main, the frames are g
    // at the line table's row, f at the place of the call to g, and main at the place of the call
    // to f.
    for (usize i = chain_len; i > 0; --i) {
        const Scope& s = chain[i - 1];
        Frame f;
        f.name = reading.name_of(c, s.offset, 0, &f.linkage);
        f.low = s.low;
        f.outermost = i == 1;
        if (i == chain_len) {
            f.location = have_row ? location_of(row.file, row.line, row.column) : core::None;
        } else {
            // The call site is stored with the scope that was inlined, one step further in, and
            // describes a place in the present one.
            const Scope& inner = chain[i];
            f.location = location_of(inner.call_file, inner.call_line, inner.call_column);
        }
        callback(context, f);
        ++count;
    }
    return count;
}

}  // namespace zeph::stacktrace::symbolize::dwarf
