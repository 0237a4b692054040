// The ELF object reader.
#include "backtrace/symbolize/elf.hpp"

#include "backtrace/symbolize/internal/read.hpp"
#include "core/slice/sort.hpp"

namespace zeph::stacktrace::symbolize::elf {
namespace {

using core::u16;
using core::u32;
using core::u64;
using core::u8;
using core::usize;
using core::bytes::Reader;

// Turns an in-memory ELF image into section lookups, a build id and address-to-name answers,
// without copying the image: returned byte and name views point into the buffer given to parse,
// which must outlive them. parse checks the whole section header table once, and the other methods
// rely on that when they fetch headers by index. Names go through the section that shstrndx_
// selects. Symbol lookup has an order: load_symbols fills and sorts syms_ and sets strtab_, and
// search_symtab then does a binary search over them.
constexpr usize SHDR_SIZE = 64;

// [offset, offset + size) within a file of `len` bytes.
bool in_file(u64 offset, u64 size, usize len) { return offset <= len && size <= len - offset; }

}  // namespace

core::Option<ElfFile> ElfFile::parse(Bytes data) {
    Reader r(data);
    ZEPH_READ(magic, r.read_u32());
    if (magic != 0x464C457F) return core::None;  // "\x7fELF"
    ZEPH_READ(klass, r.read_u8());
    ZEPH_READ(order, r.read_u8());
    ZEPH_READ(version, r.read_u8());
    if (klass != 2 || order != 1 || version != 1) return core::None;
    // Seven bytes are consumed so far, and these 33 lead to offset 40, where e_shoff sits in the
    // 64-bit header.
    ZEPH_SKIP(r.skip(9 + 2 + 2 + 4 + 8 + 8));  // to e_shoff
    ZEPH_READ(shoff, r.read_u64());
    ZEPH_SKIP(r.skip(4 + 2 + 2 + 2));  // flags, ehsize, phentsize, phnum
    ZEPH_READ(shentsize, r.read_u16());
    ZEPH_READ(shnum, r.read_u16());
    ZEPH_READ(shstrndx, r.read_u16());
    ElfFile f;
    f.data_ = data;
    // The whole table is checked here so that section() need only compare its index. With no
    // sections the offset goes unchecked, which does no harm because section() then refuses every
    // index. The widening to u64 comes before the multiplication.
    if (shnum != 0) {
        if (shentsize != SHDR_SIZE || !in_file(shoff, u64(shnum) * SHDR_SIZE, data.len())) return core::None;
    }
    f.shoff_ = shoff;
    f.shnum_ = shnum;
    f.shstrndx_ = shstrndx;
    (void)static_cast<u16>(0);
    return f;
}

core::Option<Section> ElfFile::section(usize index) const {
    if (index >= shnum_) return core::None;
    // The index test above is enough for this pointer arithmetic, since parse accepted the table
    // only when all shnum_ headers of 64 bytes lie in the file.
    Reader r(Bytes(data_.data() + shoff_ + index * SHDR_SIZE, SHDR_SIZE));
    Section s;
    ZEPH_READ(name, r.read_u32());
    ZEPH_READ(type, r.read_u32());
    ZEPH_READ(flags, r.read_u64());
    ZEPH_READ(addr, r.read_u64());
    ZEPH_READ(offset, r.read_u64());
    ZEPH_READ(size, r.read_u64());
    ZEPH_READ(link, r.read_u32());
    // Skips sh_info, so that the next read lands on the alignment.
    ZEPH_SKIP(r.skip(4));
    ZEPH_READ(align, r.read_u64());
    s = Section{name, type, flags, addr, offset, size, link, align};
    return s;
}

core::Option<Bytes> ElfFile::section_data(const Section& s) const {
    // A TYPE_NOBITS section has a size but occupies no file bytes, so its offset and size must not
    // be used as a file range.
    if (s.type == TYPE_NOBITS || !in_file(s.offset, s.size, data_.len())) return core::None;
    return Bytes(data_.data() + s.offset, s.size);
}

core::Str ElfFile::section_name(const Section& s) const {
    // The name table is itself a section, looked up afresh on each call. A bad index, a bad range
    // or an unterminated name gives an empty string.
    core::Option<Section> names = section(shstrndx_);
    if (names.is_none()) return core::Str();
    core::Option<Bytes> table = section_data(names.unwrap_unchecked());
    if (table.is_none() || s.name >= table.unwrap_unchecked().len()) return core::Str();
    Reader r(Bytes(table.unwrap_unchecked().data() + s.name, table.unwrap_unchecked().len() - s.name));
    core::Result<Bytes, core::bytes::ReadError> text = r.read_c_str();
    if (text.is_err()) return core::Str();
    return core::Str(reinterpret_cast<const char*>(text.unwrap_unchecked().data()), text.unwrap_unchecked().len());
}

core::Option<Section> ElfFile::section_by_name(core::Str name) const {
    for (usize i = 0; i < shnum_; ++i) {
        core::Option<Section> s = section(i);
        if (s.is_some() && section_name(s.unwrap_unchecked()) == name) return s;
    }
    return core::None;
}

core::Option<Bytes> ElfFile::build_id() const {
    for (usize i = 0; i < shnum_; ++i) {
        core::Option<Section> sec = section(i);
        if (sec.is_none() || sec.unwrap_unchecked().type != TYPE_NOTE) continue;
        const Section s = sec.unwrap_unchecked();
        u64 align;
        // Alignments 0 to 4 are read as 4-byte notes; a section with any value other than those or
        // 8 is passed over.
        if (s.align < 5) {
            align = 4;
        } else if (s.align == 8) {
            align = 8;
        } else {
            continue;
        }
        core::Option<Bytes> data = section_data(s);
        if (data.is_none()) continue;
        Reader r(data.unwrap_unchecked());
        // A note header is three 4-byte words, so with 12 bytes left the three unwraps below
        // cannot fail.
        while (r.remaining() >= 12) {
            const u32 namesz = r.read_u32().unwrap_unchecked();
            const u32 descsz = r.read_u32().unwrap_unchecked();
            const u32 type = r.read_u32().unwrap_unchecked();
            core::Result<Bytes, core::bytes::ReadError> name = r.read_bytes(namesz);
            // A note that overruns its section ends the walk of that section only; the outer loop
            // goes on to the next one.
            if (name.is_err()) break;
            const u64 name_pad = (align - namesz % align) % align;
            if (r.skip(name_pad).is_err()) break;
            core::Result<Bytes, core::bytes::ReadError> desc = r.read_bytes(descsz);
            if (desc.is_err()) break;
            const u64 desc_pad = (align - descsz % align) % align;
            (void)r.skip(desc_pad <= r.remaining() ? desc_pad : r.remaining());
            Bytes n = name.unwrap_unchecked();
            // The stored name normally counts its terminator: "GNU" plus a zero byte has namesz 4
            // and is compared here as 3 bytes.
            if (n.len() > 0 && n.data()[n.len() - 1] == 0) n = Bytes(n.data(), n.len() - 1);
            if (type == 3 && n.len() == 3 && __builtin_memcmp(n.data(), "GNU", 3) == 0) return desc.unwrap_unchecked();
        }
    }
    return core::None;
}

// Call this once, before search_symtab, because a second call would append the symbols again. A
// file without a usable table still returns true and leaves the list empty, so that lookups find
// nothing.
bool ElfFile::load_symbols() {
    core::Option<Section> table = core::None;
    for (usize i = 0; i < shnum_ && table.is_none(); ++i) {
        core::Option<Section> s = section(i);
        if (s.is_some() && s.unwrap_unchecked().type == TYPE_SYMTAB) table = s;
    }
    // Runs only when the first loop found no TYPE_SYMTAB section.
    for (usize i = 0; i < shnum_ && table.is_none(); ++i) {
        core::Option<Section> s = section(i);
        if (s.is_some() && s.unwrap_unchecked().type == TYPE_DYNSYM) table = s;
    }
    if (table.is_none()) return true;
    const Section t = table.unwrap_unchecked();
    core::Option<Bytes> entries = section_data(t);
    // The link field of a symbol table holds the index of its string table.
    core::Option<Section> strings = section(t.link);
    if (entries.is_none() || strings.is_none()) return true;
    core::Option<Bytes> strtab = section_data(strings.unwrap_unchecked());
    if (strtab.is_none()) return true;
    strtab_ = strtab.unwrap_unchecked();

    // Each entry is 24 bytes, the sum of the six reads below, so the unwraps in the loop cannot
    // fail. A partial entry at the end is dropped: 50 bytes give 2 entries.
    const usize count = entries.unwrap_unchecked().len() / 24;
    if (syms_.try_reserve_exact(count).is_err()) return false;
    Reader r(entries.unwrap_unchecked());
    for (usize i = 0; i < count; ++i) {
        const u32 name = r.read_u32().unwrap_unchecked();
        const u8 info = r.read_u8().unwrap_unchecked();
        (void)r.read_u8();
        const u16 shndx = r.read_u16().unwrap_unchecked();
        const u64 value = r.read_u64().unwrap_unchecked();
        const u64 size = r.read_u64().unwrap_unchecked();
        // The low four bits hold the type, the high four the binding: info 0x12 is type 2, a
        // function. Type 1 is a data object, and section index 0 marks an undefined symbol.
        const u8 type = info & 0xF;
        if ((type == 1 || type == 2) && shndx != 0) syms_.push(Sym{value, size, name});
    }
    core::slice::sort_unstable_by(syms_.as_mut_slice(),
                                  [](const Sym& a, const Sym& b) { return a.address < b.address; });
    return true;
}

core::Option<Bytes> ElfFile::search_symtab(u64 addr, u64* start) const {
    // The last symbol at or below addr.
    usize lo = 0, hi = syms_.len();
    // Symbols before lo start at or below addr, and those from hi on start above it. With starts
    // 0x10, 0x20, 0x30 and addr 0x25, lo ends at 2, so the candidate is entry 1, at 0x20.
    while (lo < hi) {
        const usize mid = lo + (hi - lo) / 2;
        if (syms_[mid].address <= addr) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo == 0) return core::None;
    const Sym& s = syms_[lo - 1];
    // The inclusive end lets a symbol of size 0 match its own address. It also lets 0x20 with size
    // 0x10 match 0x30, unless another symbol starts there and is chosen instead.
    if (addr > s.address + s.size) return core::None;
    if (s.name >= strtab_.len()) return core::None;
    // Written before the name is read, so the value counts only when a name is returned.
    if (start != nullptr) *start = s.address;
    Reader r(Bytes(strtab_.data() + s.name, strtab_.len() - s.name));
    core::Result<Bytes, core::bytes::ReadError> text = r.read_c_str();
    if (text.is_err()) return core::None;
    return text.unwrap_unchecked();
}

}  // namespace zeph::stacktrace::symbolize::elf
