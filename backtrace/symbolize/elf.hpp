// The ELF object reader: a 64-bit little-endian ELF file in memory, its
// section headers, symbol tables and notes. Every field is read through
// the bounded byte reader and every range checked against the file, so a
// truncated or corrupt file yields "nothing" rather than a wild read.
#pragma once

#include "alloc/vec/vec.hpp"
#include "core/base.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"

namespace zeph::stacktrace::symbolize::elf {

using Bytes = core::Slice<const core::u8>;

inline constexpr core::u32 TYPE_SYMTAB = 2;
inline constexpr core::u32 TYPE_NOTE = 7;
inline constexpr core::u32 TYPE_NOBITS = 8;
inline constexpr core::u32 TYPE_DYNSYM = 11;
inline constexpr core::u64 FLAG_COMPRESSED = 0x800;

struct Section {
    core::u32 name;  // offset in the section-name table
    core::u32 type;
    core::u64 flags;
    core::u64 addr;
    core::u64 offset;
    core::u64 size;
    core::u32 link;
    core::u64 align;
};

// One entry of the sorted symbol list.
struct Sym {
    core::u64 address;
    core::u64 size;
    core::u32 name;  // offset in the linked string table
};

class ElfFile {
public:
    // None for any other class or byte order, or a malformed header.
    ZEPH_EXPORT static core::Option<ElfFile> parse(Bytes data);

    Bytes data() const { return data_; }
    core::usize section_count() const { return shnum_; }
    ZEPH_EXPORT core::Option<Section> section(core::usize index) const;
    ZEPH_EXPORT core::Str section_name(const Section& s) const;
    ZEPH_EXPORT core::Option<Section> section_by_name(core::Str name) const;
    // The file bytes of a section (none for TYPE_NOBITS or a bad range).
    ZEPH_EXPORT core::Option<Bytes> section_data(const Section& s) const;

    // The build id from the notes ("GNU", type 3).
    ZEPH_EXPORT core::Option<Bytes> build_id() const;

    // Functions and objects of .symtab (or .dynsym without one), defined,
    // sorted by address; false when the list could not be allocated.
    ZEPH_EXPORT bool load_symbols();
    // The name of the symbol covering `addr` (end inclusive).
    ZEPH_EXPORT core::Option<Bytes> search_symtab(core::u64 addr, core::u64* start = nullptr) const;

private:
    Bytes data_;
    core::u64 shoff_ = 0;
    core::usize shnum_ = 0;
    core::usize shstrndx_ = 0;
    ::alloc::vec::Vec<Sym> syms_;
    Bytes strtab_;
};

}  // namespace zeph::stacktrace::symbolize::elf
