#include "unwind_glue/unwinder.hpp"

#include <elf.h>
#include <link.h>
#include <string.h>

#include "core/bytes/reader.hpp"
#include "core/str/str.hpp"
#include "zeph/personality/unwind.hpp"
#include "zeph/sys/unix/os.hpp"
#include "zeph/sys/unix/stdio.hpp"

namespace zeph::unwind_glue::unwinder {

using core::i64;
using core::u32;
using core::u64;
using core::u8;
using core::usize;

namespace {

// ------------------------------------------------------- reading the tables
//
// The tables are the compiler's and the linker's, in memory and trusted like
// the code itself, but every CIE and FDE states its length: their fields are
// read through core::bytes::Reader, bounded by the entry, and so are the
// expressions that the rules point to, each within its own length.

using core::bytes::DW_EH_PE_datarel;
using core::bytes::DW_EH_PE_omit;
using core::bytes::DW_EH_PE_sdata4;

template <class T> T load(const u8* p) {
    T value;
    ::memcpy(&value, p, sizeof value);
    return value;
}

// A reader over one entry of the tables. A failed read yields 0 and marks
// the cursor, so that a program is checked at its ends rather than after
// every field.
class TableCursor {
public:
    TableCursor(const u8* begin, const u8* end) : view_(begin, static_cast<usize>(end - begin)), reader_(view_) {}

    u8 read_u8() { return take(reader_.read_u8()); }
    core::u16 read_u16() { return take(reader_.read_u16()); }
    u32 read_u32() { return take(reader_.read_u32()); }
    u64 read_u64() { return take(reader_.read_u64()); }
    u64 uleb() { return take(reader_.read_uleb128()); }
    i64 sleb() { return take(reader_.read_sleb128()); }
    const char* c_str() {
        auto text = reader_.read_c_str();
        if (text.is_err()) failed_ = true;
        return failed_ ? "" : reinterpret_cast<const char*>(text.unwrap_unchecked().data());
    }
    // One pointer in an exception-header encoding; `data_base` (0: none)
    // serves the data-relative encoding of .eh_frame_hdr, and indirect
    // pointers are loaded from memory.
    usize pointer(u8 encoding, usize data_base) {
        core::bytes::PointerBases bases;
        if (data_base != 0) bases.data = core::Some(u64{data_base});
        bases.load = [](void*, u64 address) -> core::Result<u64, core::bytes::ReadError> {
            return core::Ok(load<u64>(reinterpret_cast<const u8*>(address)));
        };
        return take(reader_.read_encoded_pointer(encoding, bases));
    }
    void skip(u64 n) {
        if (reader_.skip(static_cast<usize>(n)).is_err()) failed_ = true;
    }
    // Moves by `offset` bytes, either way, within the entry (its end
    // included).
    void jump(i64 offset) {
        const i64 target = static_cast<i64>(reader_.position()) + offset;
        if (target < 0 || static_cast<usize>(target) > view_.len()) {
            failed_ = true;
            return;
        }
        reader_ = core::bytes::Reader(view_);
        (void)reader_.skip(static_cast<usize>(target));
    }

    // The next byte, where an expression or the instructions begin.
    const u8* here() const { return reinterpret_cast<const u8*>(reader_.address()); }
    bool at_end() const { return failed_ || reader_.remaining() == 0; }
    bool failed() const { return failed_; }

private:
    template <class T> T take(core::Result<T, core::bytes::ReadError>&& r) {
        if (ZEPH_LIKELY(r.is_ok())) return r.unwrap_unchecked();
        failed_ = true;
        return T{};
    }

    core::Slice<const u8> view_;
    core::bytes::Reader reader_;
    bool failed_ = false;
};

// ------------------------------------------------------------------ the CIE

struct Cie {
    u64 code_align;
    i64 data_align;
    u32 ra_reg;
    u8 fde_encoding;
    u8 lsda_encoding;
    bool has_augmentation_data;  // 'z'
    bool signal_frame;
    usize personality;
    const u8* instructions;
    const u8* end;
};

// The entry's length field: where its body starts and where it ends.
bool entry_bounds(const u8* entry, const u8*& body, const u8*& end) {
    u64 length = load<u32>(entry);
    body = entry + 4;
    if (length == 0xFFFFFFFF) {
        length = load<u64>(body);
        body += 8;
    }
    if (length == 0) return false;  // the terminator
    end = body + length;
    return true;
}

bool parse_cie(const u8* entry, Cie& cie) {
    const u8* body;
    if (!entry_bounds(entry, body, cie.end)) return false;
    TableCursor in(body, cie.end);
    if (in.read_u32() != 0) return false;  // not a CIE
    const u8 version = in.read_u8();
    if (version != 1 && version != 3 && version != 4) return false;
    const char* augmentation = in.c_str();
    if (version == 4) in.skip(2);  // address size and segment size
    cie.code_align = in.uleb();
    cie.data_align = in.sleb();
    cie.ra_reg = version == 1 ? in.read_u8() : static_cast<u32>(in.uleb());
    cie.fde_encoding = 0;  // absolute pointers
    cie.lsda_encoding = DW_EH_PE_omit;
    cie.has_augmentation_data = false;
    cie.signal_frame = false;
    cie.personality = 0;
    // With 'z', the augmentation data's length comes first and the
    // instructions follow the data, which is read through a cursor of its
    // own; without it, the fields come one after another.
    TableCursor data = in;
    bool known = true;
    for (const char* a = augmentation; known && *a != 0; ++a) {
        switch (*a) {
            case 'z': {
                cie.has_augmentation_data = true;
                const u64 length = in.uleb();
                in.skip(length);
                if (in.failed()) return false;
                data = TableCursor(in.here() - length, in.here());
                break;
            }
            case 'P': {
                const u8 encoding = data.read_u8();
                cie.personality = data.pointer(encoding, 0);
                break;
            }
            case 'L': cie.lsda_encoding = data.read_u8(); break;
            case 'R': cie.fde_encoding = data.read_u8(); break;
            case 'S': cie.signal_frame = true; break;
            default:
                // Unknown: only the length of the data lets the rest be skipped.
                if (!cie.has_augmentation_data) return false;
                known = false;
                break;
        }
    }
    if (!cie.has_augmentation_data) in = data;
    if (in.failed() || data.failed()) return false;
    cie.instructions = in.here();
    return true;
}

// ----------------------------------------------------- call-frame programs

constexpr u32 MAX_REMEMBERED = 8;

void set_rule(Row& row, u64 reg, Rule rule, i64 value) {
    if (reg >= REG_COUNT) return;  // vector registers: never needed to unwind
    row.regs[reg].rule = rule;
    row.regs[reg].value = value;
}

void set_expression_rule(Row& row, u64 reg, Rule rule, const u8* expr) {
    if (reg >= REG_COUNT) return;
    row.regs[reg].rule = rule;
    row.regs[reg].expr = expr;
}

// Runs the instructions in [p, end) while the location stays at or before
// `pc`. `initial` is the row after the CIE's instructions (for the restore
// operations), null while running those. False for a malformed program.
bool run_program(TableCursor in, const Cie& cie, usize loc, usize pc, Row& row, const Row* initial) {
    Row remembered[MAX_REMEMBERED];
    u32 depth = 0;
    const i64 da = cie.data_align;
    while (!in.at_end()) {
        const u8 op = in.read_u8();
        const u8 low = op & 0x3F;
        switch (op & 0xC0) {
            case 0x40:  // advance_loc
                loc += low * cie.code_align;
                if (loc > pc) return !in.failed();
                continue;
            case 0x80:  // offset
                set_rule(row, low, Rule::Offset, static_cast<i64>(in.uleb()) * da);
                continue;
            case 0xC0:  // restore
                if (initial == nullptr) return false;
                if (low < REG_COUNT) row.regs[low] = initial->regs[low];
                continue;
            default: break;
        }
        switch (op) {
            case 0x00: break;  // nop
            case 0x01: {       // set_loc
                loc = in.pointer(cie.fde_encoding, 0);
                if (loc > pc) return !in.failed();
                break;
            }
            case 0x02:  // advance_loc1
                loc += in.read_u8() * cie.code_align;
                if (loc > pc) return !in.failed();
                break;
            case 0x03:  // advance_loc2
                loc += in.read_u16() * cie.code_align;
                if (loc > pc) return !in.failed();
                break;
            case 0x04:  // advance_loc4
                loc += in.read_u32() * cie.code_align;
                if (loc > pc) return !in.failed();
                break;
            case 0x05: {  // offset_extended
                const u64 reg = in.uleb();
                set_rule(row, reg, Rule::Offset, static_cast<i64>(in.uleb()) * da);
                break;
            }
            case 0x06: {  // restore_extended
                const u64 reg = in.uleb();
                if (initial == nullptr) return false;
                if (reg < REG_COUNT) row.regs[reg] = initial->regs[reg];
                break;
            }
            case 0x07: set_rule(row, in.uleb(), Rule::Undefined, 0); break;
            case 0x08: set_rule(row, in.uleb(), Rule::Same, 0); break;
            case 0x09: {  // register
                const u64 reg = in.uleb();
                const u64 from = in.uleb();
                if (from >= REG_COUNT) return false;
                set_rule(row, reg, Rule::Register, static_cast<i64>(from));
                break;
            }
            case 0x0A:  // remember_state
                if (depth == MAX_REMEMBERED) return false;
                remembered[depth++] = row;
                break;
            case 0x0B:  // restore_state
                if (depth == 0) return false;
                row = remembered[--depth];
                break;
            case 0x0C:  // def_cfa
                row.cfa_reg = static_cast<u32>(in.uleb());
                row.cfa_offset = static_cast<i64>(in.uleb());
                row.cfa_expr = nullptr;
                break;
            case 0x0D:  // def_cfa_register
                row.cfa_reg = static_cast<u32>(in.uleb());
                row.cfa_expr = nullptr;
                break;
            case 0x0E: row.cfa_offset = static_cast<i64>(in.uleb()); break;  // def_cfa_offset
            case 0x0F:                                                       // def_cfa_expression
                row.cfa_expr = in.here();
                in.skip(in.uleb());
                break;
            case 0x10: {  // expression
                const u64 reg = in.uleb();
                set_expression_rule(row, reg, Rule::Expression, in.here());
                in.skip(in.uleb());
                break;
            }
            case 0x11: {  // offset_extended_sf
                const u64 reg = in.uleb();
                set_rule(row, reg, Rule::Offset, in.sleb() * da);
                break;
            }
            case 0x12:  // def_cfa_sf
                row.cfa_reg = static_cast<u32>(in.uleb());
                row.cfa_offset = in.sleb() * da;
                row.cfa_expr = nullptr;
                break;
            case 0x13: row.cfa_offset = in.sleb() * da; break;  // def_cfa_offset_sf
            case 0x14: {                                        // val_offset
                const u64 reg = in.uleb();
                set_rule(row, reg, Rule::ValOffset, static_cast<i64>(in.uleb()) * da);
                break;
            }
            case 0x15: {  // val_offset_sf
                const u64 reg = in.uleb();
                set_rule(row, reg, Rule::ValOffset, in.sleb() * da);
                break;
            }
            case 0x16: {  // val_expression
                const u64 reg = in.uleb();
                set_expression_rule(row, reg, Rule::ValExpression, in.here());
                in.skip(in.uleb());
                break;
            }
            case 0x2E: row.args_size = in.uleb(); break;  // GNU_args_size
            case 0x2F: {                                  // GNU_negative_offset_extended
                const u64 reg = in.uleb();
                set_rule(row, reg, Rule::Offset, -static_cast<i64>(in.uleb()) * da);
                break;
            }
            default: return false;
        }
    }
    return !in.failed();
}

// ------------------------------------------------------- finding the FDE

// A loaded object's executable range and its .eh_frame_hdr (null: none).
struct Object {
    usize start;
    usize end;
    const u8* eh_frame_hdr;
};

constexpr u32 CACHED_OBJECTS = 8;

// The objects this thread's walks found, valid for the loaded-object list
// with these counters. Per thread, so that walks need no lock.
struct ObjectCache {
    unsigned long long adds;
    unsigned long long subs;
    u32 count;
    u32 next;  // the slot to replace next
    Object objects[CACHED_OBJECTS];
};

thread_local ObjectCache object_cache;

struct Counters {
    unsigned long long adds;
    unsigned long long subs;
};

int read_counters(dl_phdr_info* info, size_t, void* data) {
    auto* counters = static_cast<Counters*>(data);
    counters->adds = info->dlpi_adds;
    counters->subs = info->dlpi_subs;
    return 1;
}

struct Search {
    usize pc;
    Object found;
};

int find_object(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<Search*>(data);
    const ElfW(Phdr)* segment = nullptr;
    const u8* hdr = nullptr;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& phdr = info->dlpi_phdr[i];
        if (phdr.p_type == PT_LOAD) {
            const usize start = info->dlpi_addr + phdr.p_vaddr;
            if (search->pc >= start && search->pc - start < phdr.p_memsz) segment = &phdr;
        } else if (phdr.p_type == PT_GNU_EH_FRAME) {
            hdr = reinterpret_cast<const u8*>(info->dlpi_addr + phdr.p_vaddr);
        }
    }
    if (segment == nullptr) return 0;
    search->found.start = info->dlpi_addr + segment->p_vaddr;
    search->found.end = search->found.start + segment->p_memsz;
    search->found.eh_frame_hdr = hdr;
    return 1;
}

// The loaded-object list's counters now.
Counters loaded_counters() {
    Counters now{0, 0};
    (void)::dl_iterate_phdr(&read_counters, &now);
    return now;
}

// The .eh_frame_hdr of the object holding `pc`; null if none.
const u8* find_eh_frame_hdr(usize pc, const Counters& now) {
    ObjectCache& cache = object_cache;
    if (now.adds != cache.adds || now.subs != cache.subs) {
        cache.count = 0;
        cache.next = 0;
        cache.adds = now.adds;
        cache.subs = now.subs;
    }
    for (u32 i = 0; i < cache.count; ++i) {
        const Object& object = cache.objects[i];
        if (pc >= object.start && pc < object.end) return object.eh_frame_hdr;
    }
    Search search{pc, {}};
    if (::dl_iterate_phdr(&find_object, &search) == 0) return nullptr;
    if (cache.count < CACHED_OBJECTS) {
        cache.objects[cache.count++] = search.found;
    } else {
        cache.objects[cache.next] = search.found;
        cache.next = (cache.next + 1) % CACHED_OBJECTS;
    }
    return search.found.eh_frame_hdr;
}

// The FDE whose range may hold `pc`, by the binary search table of
// .eh_frame_hdr; null if none. The caller checks the FDE's own range.
const u8* find_fde(usize pc, const Counters& now) {
    const u8* hdr = find_eh_frame_hdr(pc, now);
    if (hdr == nullptr || hdr[0] != 1) return nullptr;
    const usize base = reinterpret_cast<usize>(hdr);
    // The version and the three encodings, then two pointers of at most 10
    // bytes each (a LEB128 of 64 bits).
    TableCursor in(hdr + 4, hdr + 24);
    (void)in.pointer(hdr[1], base);  // .eh_frame itself: not needed
    const usize count = in.pointer(hdr[2], base);
    if (in.failed()) return nullptr;
    const u8* p = in.here();
    // GNU ld writes the table as pairs of 32-bit offsets from the header:
    // the start of a function and its FDE, sorted by start.
    if (hdr[3] != (DW_EH_PE_datarel | DW_EH_PE_sdata4) || count == 0) return nullptr;
    const i64 target = static_cast<i64>(pc - base);
    usize lo = 0, hi = count;
    while (hi - lo > 1) {
        const usize mid = lo + (hi - lo) / 2;
        if (load<core::i32>(p + mid * 8) <= target) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    if (load<core::i32>(p + lo * 8) > target) return nullptr;
    return hdr + load<core::i32>(p + lo * 8 + 4);
}

// ---------------------------------------------------------- the row cache

// 64 sets of two entries: two rows whose instructions hash alike both stay.
constexpr u32 CACHE_SET_BITS = 6;
constexpr u32 CACHE_WAYS = 2;

// The key and the row, copied word by word.
struct Cached {
    usize pc;
    unsigned long long adds;
    unsigned long long subs;
    FrameInfo info;
};
static_assert(sizeof(Cached) % 8 == 0 && __is_trivially_copyable(Cached));
static_assert(__builtin_offsetof(Cached, info) == 24 && sizeof(FrameInfo) % 8 == 0);
constexpr usize CACHED_WORDS = sizeof(Cached) / 8;
constexpr usize INFO_WORD = 3;

struct CacheEntry {
    u64 seq;  // odd while being written
    u64 words[CACHED_WORDS];
};

CacheEntry row_cache[(1u << CACHE_SET_BITS) * CACHE_WAYS];

CacheEntry* set_for(usize pc) {
    return &row_cache[((pc * 0x9E3779B97F4A7C15ull) >> (64 - CACHE_SET_BITS)) * CACHE_WAYS];
}

bool load_entry(CacheEntry& entry, usize pc, const Counters& now, FrameInfo& info) {
    const u64 seq = __atomic_load_n(&entry.seq, __ATOMIC_ACQUIRE);
    if ((seq & 1) != 0 || __atomic_load_n(&entry.words[0], __ATOMIC_RELAXED) != pc) return false;
    if (__atomic_load_n(&entry.words[1], __ATOMIC_RELAXED) != now.adds ||
        __atomic_load_n(&entry.words[2], __ATOMIC_RELAXED) != now.subs) {
        return false;
    }
    // Straight into the caller's record: on a miss it is written again anyway.
    auto* out = reinterpret_cast<unsigned char*>(&info);
    for (usize i = INFO_WORD; i < CACHED_WORDS; ++i) {
        const u64 word = __atomic_load_n(&entry.words[i], __ATOMIC_RELAXED);
        ::memcpy(out + (i - INFO_WORD) * 8, &word, 8);
    }
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    return __atomic_load_n(&entry.seq, __ATOMIC_RELAXED) == seq;
}

bool cache_load(usize pc, const Counters& now, FrameInfo& info) {
    CacheEntry* set = set_for(pc);
    for (u32 way = 0; way < CACHE_WAYS; ++way) {
        if (load_entry(set[way], pc, now, info)) return true;
    }
    return false;
}

// Whether an entry holds nothing of use: never written, or written for
// another loaded-object list.
bool is_free(const CacheEntry& entry, const Counters& now) {
    return __atomic_load_n(&entry.words[0], __ATOMIC_RELAXED) == 0 ||
           __atomic_load_n(&entry.words[1], __ATOMIC_RELAXED) != now.adds ||
           __atomic_load_n(&entry.words[2], __ATOMIC_RELAXED) != now.subs;
}

void cache_store(usize pc, const Counters& now, const FrameInfo& info) {
    CacheEntry* set = set_for(pc);
    // A free entry, else the last one: the first keeps the row it holds.
    u32 way = 0;
    while (way + 1 < CACHE_WAYS && !is_free(set[way], now)) ++way;
    CacheEntry& entry = set[way];
    u64 seq = __atomic_load_n(&entry.seq, __ATOMIC_RELAXED);
    // Another writer (another thread, or one this thread's signal handler
    // interrupted) has the entry: the row simply stays uncached.
    if ((seq & 1) != 0 ||
        !__atomic_compare_exchange_n(&entry.seq, &seq, seq + 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
        return;
    }
    __atomic_thread_fence(__ATOMIC_RELEASE);
    const Cached cached{pc, now.adds, now.subs, info};
    unsigned char bytes[sizeof(Cached)];
    ::memcpy(bytes, &cached, sizeof cached);
    for (usize i = 0; i < CACHED_WORDS; ++i) {
        u64 word;
        ::memcpy(&word, bytes + i * 8, 8);
        __atomic_store_n(&entry.words[i], word, __ATOMIC_RELAXED);
    }
    __atomic_store_n(&entry.seq, seq + 2, __ATOMIC_RELEASE);
}

}  // namespace

bool find_frame_info(usize pc, FrameInfo& info) {
    const Counters now = loaded_counters();
    if (cache_load(pc, now, info)) return true;
    const u8* fde = find_fde(pc, now);
    if (fde == nullptr || !parse_fde(fde, pc, info)) return false;
    cache_store(pc, now, info);
    return true;
}

// ------------------------------------------------------------- the row

bool parse_fde(const u8* fde, usize pc, FrameInfo& info) {
    const u8* body;
    const u8* end;
    if (!entry_bounds(fde, body, end)) return false;
    TableCursor in(body, end);
    const u32 cie_offset = in.read_u32();
    if (in.failed() || cie_offset == 0) return false;  // a CIE, not an FDE
    Cie cie;
    if (!parse_cie(body - cie_offset, cie)) return false;
    const usize start = in.pointer(cie.fde_encoding, 0);
    const usize range = in.pointer(cie.fde_encoding & 0x0F, 0);
    if (in.failed() || pc < start || pc - start >= range) return false;
    info.func_start = start;
    info.func_end = start + range;
    info.lsda = 0;
    info.personality = cie.personality;
    info.signal_frame = cie.signal_frame;
    if (cie.has_augmentation_data) {
        const u64 length = in.uleb();
        TableCursor data = in;
        in.skip(length);
        if (cie.lsda_encoding != DW_EH_PE_omit) {
            // An LSDA pointer of 0 is no LSDA, whatever its encoding.
            TableCursor peek = data;
            if (peek.pointer(cie.lsda_encoding & 0x0F, 0) != 0) info.lsda = data.pointer(cie.lsda_encoding, 0);
            if (peek.failed() || data.failed()) return false;
        }
        if (in.failed()) return false;
    }
    Row& row = info.row;
    row.cfa_reg = REG_SP;
    row.cfa_offset = 0;
    row.cfa_expr = nullptr;
    row.args_size = 0;
    for (u32 reg = 0; reg < REG_COUNT; ++reg) set_rule(row, reg, Rule::Same, 0);
    if (!run_program(TableCursor(cie.instructions, cie.end), cie, start, core::USIZE_MAX, row, nullptr)) return false;
    if (cie.ra_reg != REG_RA) return false;
    const Row initial = row;
    if (!run_program(in, cie, start, pc, row, &initial)) return false;
    row.saved = 0;
    for (u32 reg = 0; reg < REG_COUNT; ++reg) {
        if (row.regs[reg].rule != Rule::Same) row.saved |= 1u << reg;
    }
    return true;
}

bool evaluate_expression(const u8* expr, const Registers& regs, usize initial, bool push_initial, usize& result) {
    constexpr u32 MAX_STACK = 64;
    usize stack[MAX_STACK];
    u32 n = 0;
    if (push_initial) stack[n++] = initial;
    // The length was checked against the entry when the program was read.
    // Reading it looks at most one byte past its end, which lies in the same
    // section (an entry is followed by another or by the section's end mark).
    TableCursor lead(expr, expr + 10);
    const u64 length = lead.uleb();
    if (lead.failed()) return false;
    TableCursor in(lead.here(), lead.here() + length);
#define ZEPH_NEED(k) \
    if (n < (k)) return false
#define ZEPH_PUSH(v)                      \
    do {                                  \
        const usize pushed = (v);         \
        if (n == MAX_STACK) return false; \
        stack[n++] = pushed;              \
    } while (0)
    // A truncated operand reads as 0 and fails the cursor, which stops the
    // evaluation before the next operation can use the value.
    while (!in.at_end()) {
        const u8 op = in.read_u8();
        if (op >= 0x30 && op <= 0x4F) {  // lit0..lit31
            ZEPH_PUSH(op - 0x30u);
            continue;
        }
        if (op >= 0x50 && op <= 0x6F) {  // reg0..reg31
            if (op - 0x50u >= REG_COUNT) return false;
            ZEPH_PUSH(regs.r[op - 0x50]);
            continue;
        }
        if (op >= 0x70 && op <= 0x8F) {  // breg0..breg31
            if (op - 0x70u >= REG_COUNT) return false;
            const i64 offset = in.sleb();
            ZEPH_PUSH(regs.r[op - 0x70] + static_cast<usize>(offset));
            continue;
        }
        switch (op) {
            case 0x03: ZEPH_PUSH(in.read_u64()); break;  // addr
            case 0x06:                                   // deref
                ZEPH_NEED(1);
                stack[n - 1] = load<u64>(reinterpret_cast<const u8*>(stack[n - 1]));
                break;
            case 0x08: ZEPH_PUSH(in.read_u8()); break;  // const1u
            case 0x09: ZEPH_PUSH(static_cast<usize>(static_cast<i64>(static_cast<core::i8>(in.read_u8())))); break;
            case 0x0A: ZEPH_PUSH(in.read_u16()); break;  // const2u
            case 0x0B: ZEPH_PUSH(static_cast<usize>(static_cast<i64>(static_cast<core::i16>(in.read_u16())))); break;
            case 0x0C: ZEPH_PUSH(in.read_u32()); break;  // const4u
            case 0x0D: ZEPH_PUSH(static_cast<usize>(static_cast<i64>(static_cast<core::i32>(in.read_u32())))); break;
            case 0x0E:  // const8u, const8s
            case 0x0F: ZEPH_PUSH(in.read_u64()); break;
            case 0x10: ZEPH_PUSH(in.uleb()); break;                      // constu
            case 0x11: ZEPH_PUSH(static_cast<usize>(in.sleb())); break;  // consts
            case 0x12:
                ZEPH_NEED(1);
                ZEPH_PUSH(stack[n - 1]);
                break;  // dup
            case 0x13:
                ZEPH_NEED(1);
                --n;
                break;  // drop
            case 0x14:
                ZEPH_NEED(2);
                ZEPH_PUSH(stack[n - 2]);
                break;    // over
            case 0x15: {  // pick
                const u8 index = in.read_u8();
                ZEPH_NEED(index + 1u);
                ZEPH_PUSH(stack[n - 1 - index]);
                break;
            }
            case 0x16: {  // swap
                ZEPH_NEED(2);
                const usize t = stack[n - 1];
                stack[n - 1] = stack[n - 2];
                stack[n - 2] = t;
                break;
            }
            case 0x17: {  // rot
                ZEPH_NEED(3);
                const usize t = stack[n - 1];
                stack[n - 1] = stack[n - 2];
                stack[n - 2] = stack[n - 3];
                stack[n - 3] = t;
                break;
            }
            case 0x19: {  // abs
                ZEPH_NEED(1);
                const i64 v = static_cast<i64>(stack[n - 1]);
                if (v < 0) stack[n - 1] = 0 - stack[n - 1];
                break;
            }
            case 0x1F:
                ZEPH_NEED(1);
                stack[n - 1] = 0 - stack[n - 1];
                break;  // neg
            case 0x20:
                ZEPH_NEED(1);
                stack[n - 1] = ~stack[n - 1];
                break;  // not
            case 0x23:
                ZEPH_NEED(1);
                stack[n - 1] += in.uleb();
                break;  // plus_uconst
            case 0x1A:
            case 0x1B:
            case 0x1C:
            case 0x1D:
            case 0x1E:
            case 0x21:
            case 0x22:
            case 0x24:
            case 0x25:
            case 0x26:
            case 0x27:
            case 0x29:
            case 0x2A:
            case 0x2B:
            case 0x2C:
            case 0x2D:
            case 0x2E: {
                ZEPH_NEED(2);
                const usize b = stack[--n];
                const usize a = stack[n - 1];
                const i64 sa = static_cast<i64>(a), sb = static_cast<i64>(b);
                usize r;
                switch (op) {
                    case 0x1A: r = a & b; break;
                    case 0x1B:  // div (signed)
                        if (sb == 0 || (sb == -1 && sa == INT64_MIN)) return false;
                        r = static_cast<usize>(sa / sb);
                        break;
                    case 0x1C: r = a - b; break;
                    case 0x1D:  // mod
                        if (b == 0) return false;
                        r = a % b;
                        break;
                    case 0x1E: r = a * b; break;
                    case 0x21: r = a | b; break;
                    case 0x22: r = a + b; break;
                    case 0x24: r = b >= 64 ? 0 : a << b; break;
                    case 0x25: r = b >= 64 ? 0 : a >> b; break;
                    case 0x26: r = static_cast<usize>(b >= 64 ? (sa < 0 ? -1 : 0) : sa >> b); break;
                    case 0x27: r = a ^ b; break;
                    case 0x29: r = a == b; break;
                    case 0x2A: r = sa >= sb; break;
                    case 0x2B: r = sa > sb; break;
                    case 0x2C: r = sa <= sb; break;
                    case 0x2D: r = sa < sb; break;
                    default: r = a != b; break;
                }
                stack[n - 1] = r;
                break;
            }
            case 0x28: {  // bra
                ZEPH_NEED(1);
                const i64 offset = static_cast<core::i16>(in.read_u16());
                if (stack[--n] != 0) in.jump(offset);
                break;
            }
            case 0x2F: in.jump(static_cast<core::i16>(in.read_u16())); break;  // skip
            case 0x90: {                                                       // regx
                const u64 reg = in.uleb();
                if (reg >= REG_COUNT) return false;
                ZEPH_PUSH(regs.r[reg]);
                break;
            }
            case 0x92: {  // bregx
                const u64 reg = in.uleb();
                const i64 offset = in.sleb();
                if (reg >= REG_COUNT) return false;
                ZEPH_PUSH(regs.r[reg] + static_cast<usize>(offset));
                break;
            }
            case 0x94: {  // deref_size
                ZEPH_NEED(1);
                const u8 size = in.read_u8();
                const u8* at = reinterpret_cast<const u8*>(stack[n - 1]);
                switch (size) {
                    case 1: stack[n - 1] = *at; break;
                    case 2: stack[n - 1] = load<core::u16>(at); break;
                    case 4: stack[n - 1] = load<u32>(at); break;
                    case 8: stack[n - 1] = load<u64>(at); break;
                    default: return false;
                }
                break;
            }
            case 0x96: break;  // nop
            default: return false;
        }
    }
#undef ZEPH_NEED
#undef ZEPH_PUSH
    if (in.failed() || n == 0) return false;
    result = stack[n - 1];
    return true;
}

bool step_registers(const Row& row, const Registers& frame, Registers& caller, usize& cfa) {
    if (row.cfa_expr != nullptr) {
        if (!evaluate_expression(row.cfa_expr, frame, 0, false, cfa)) return false;
    } else {
        if (row.cfa_reg >= REG_COUNT) return false;
        cfa = frame.r[row.cfa_reg] + static_cast<usize>(row.cfa_offset);
    }
    caller = frame;
    for (u32 saved = row.saved; saved != 0; saved &= saved - 1) {
        const u32 i = static_cast<u32>(__builtin_ctz(saved));
        const RegisterRule& rule = row.regs[i];
        usize value = frame.r[i];
        switch (rule.rule) {
            case Rule::Same: break;
            case Rule::Undefined:
                if (i == REG_RA) return false;
                break;
            case Rule::Offset:
                value = load<u64>(reinterpret_cast<const u8*>(cfa + static_cast<usize>(rule.value)));
                break;
            case Rule::ValOffset: value = cfa + static_cast<usize>(rule.value); break;
            case Rule::Register: value = frame.r[rule.value]; break;
            case Rule::Expression: {
                usize at;
                if (!evaluate_expression(rule.expr, frame, cfa, true, at)) return false;
                value = load<u64>(reinterpret_cast<const u8*>(at));
                break;
            }
            case Rule::ValExpression:
                if (!evaluate_expression(rule.expr, frame, cfa, true, value)) return false;
                break;
        }
        caller.r[i] = value;
    }
    caller.r[REG_SP] = cfa;
    return caller.r[REG_RA] != 0;
}

}  // namespace zeph::unwind_glue::unwinder

// ------------------------------------------------------------ the context

using zeph::unwind_glue::unwinder::FrameInfo;
using zeph::unwind_glue::unwinder::Registers;

// One frame: its registers (the instruction pointer is the return address
// into it, or the exact instruction after a signal), and what its FDE says.
struct _Unwind_Context {
    Registers regs;
    FrameInfo info;
    core::usize cfa;
    bool ip_exact;  // the frame was interrupted, not calling
};

namespace {

namespace uw = zeph::unwind_glue::unwinder;
using core::usize;

// `zeph_unwind_capture` saves the registers as they are on return from the
// call into the Registers at %rdi: the stack pointer after the return, the
// return address as the instruction pointer. `zeph_unwind_jump` restores a
// saved set and continues at its instruction pointer. It puts the target's
// %rdi and instruction pointer in the two words below the target's stack
// pointer (the return address slot of the frame's callee, and one more word
// of that dead callee), so that nothing below the stack pointer is read once
// it is switched.
extern "C" void zeph_unwind_capture(Registers* regs);
extern "C" [[noreturn]] void zeph_unwind_jump(const Registers* regs);
asm(R"(
    .pushsection .text
    .p2align 4
    .globl zeph_unwind_capture
    .hidden zeph_unwind_capture
    .type zeph_unwind_capture, @function
zeph_unwind_capture:
    movq %rax, 0(%rdi)
    movq %rdx, 8(%rdi)
    movq %rcx, 16(%rdi)
    movq %rbx, 24(%rdi)
    movq %rsi, 32(%rdi)
    movq %rdi, 40(%rdi)
    movq %rbp, 48(%rdi)
    leaq 8(%rsp), %rax
    movq %rax, 56(%rdi)
    movq %r8, 64(%rdi)
    movq %r9, 72(%rdi)
    movq %r10, 80(%rdi)
    movq %r11, 88(%rdi)
    movq %r12, 96(%rdi)
    movq %r13, 104(%rdi)
    movq %r14, 112(%rdi)
    movq %r15, 120(%rdi)
    movq (%rsp), %rax
    movq %rax, 128(%rdi)
    movq 0(%rdi), %rax
    ret
    .size zeph_unwind_capture, .-zeph_unwind_capture

    .p2align 4
    .globl zeph_unwind_jump
    .hidden zeph_unwind_jump
    .type zeph_unwind_jump, @function
zeph_unwind_jump:
    movq 56(%rdi), %rax
    movq 128(%rdi), %rcx
    movq %rcx, -8(%rax)
    movq 40(%rdi), %rcx
    movq %rcx, -16(%rax)
    movq 0(%rdi), %rax
    movq 8(%rdi), %rdx
    movq 16(%rdi), %rcx
    movq 24(%rdi), %rbx
    movq 32(%rdi), %rsi
    movq 48(%rdi), %rbp
    movq 64(%rdi), %r8
    movq 72(%rdi), %r9
    movq 80(%rdi), %r10
    movq 88(%rdi), %r11
    movq 96(%rdi), %r12
    movq 104(%rdi), %r13
    movq 112(%rdi), %r14
    movq 120(%rdi), %r15
    movq 56(%rdi), %rsp
    leaq -16(%rsp), %rsp
    popq %rdi
    ret
    .size zeph_unwind_jump, .-zeph_unwind_jump
    .popsection
)");

[[noreturn]] ZEPH_COLD void fatal(core::Str message) {
    zeph::sys::unix_::stdio::RawStderr err;
    (void)err.write_str(message);
    zeph::sys::unix_::abort_internal();
}

// Reads the FDE of the frame's instruction and computes its row and CFA.
// False if no unwind information covers it.
bool locate(_Unwind_Context& frame) {
    const usize pc = frame.regs.r[uw::REG_RA] - (frame.ip_exact ? 0 : 1);
    if (!uw::find_frame_info(pc, frame.info)) return false;
    // The CFA alone; `step` computes it again with the caller's registers.
    const uw::Row& row = frame.info.row;
    if (row.cfa_expr != nullptr) {
        return uw::evaluate_expression(row.cfa_expr, frame.regs, 0, false, frame.cfa);
    }
    if (row.cfa_reg >= uw::REG_COUNT) return false;
    frame.cfa = frame.regs.r[row.cfa_reg] + static_cast<usize>(row.cfa_offset);
    return true;
}

// Moves a located frame to its caller and locates that. False at the end of
// the stack: the return address is undefined, or nothing covers the caller.
bool step(_Unwind_Context& frame) {
    Registers caller;
    usize cfa;
    if (!uw::step_registers(frame.info.row, frame.regs, caller, cfa)) return false;
    frame.regs = caller;
    frame.ip_exact = frame.info.signal_frame;
    return locate(frame);
}

// Starts a walk at the frame that captured `regs`, then steps to its caller:
// the walk leaves out the unwinder's own entry point.
bool begin(_Unwind_Context& frame, const Registers& regs) {
    frame.regs = regs;
    frame.ip_exact = false;
    return locate(frame) && step(frame);
}

using Personality = _Unwind_Personality_Fn;

Personality personality_of(const _Unwind_Context& frame) {
    return reinterpret_cast<Personality>(frame.info.personality);
}

// Private words of the exception: the stop function of a forced unwind (0
// for a raise) and its argument, and the CFA of the frame that phase 1 found
// catching.
constexpr usize STOP_FN = 0;
constexpr usize STOP_ARG = 1;
constexpr usize HANDLER_CFA = 2;

[[noreturn]] void install(_Unwind_Context& frame) {
    // Arguments pushed for the call are gone at the landing pad.
    frame.regs.r[uw::REG_SP] += frame.info.row.args_size;
    zeph_unwind_jump(&frame.regs);
}

_Unwind_Reason_Code search_phase(_Unwind_Exception* exception, const Registers& regs) {
    _Unwind_Context frame;
    if (!begin(frame, regs)) return _URC_END_OF_STACK;
    while (true) {
        if (Personality personality = personality_of(frame)) {
            const _Unwind_Reason_Code code =
                personality(1, _UA_SEARCH_PHASE, exception->exception_class, exception, &frame);
            if (code == _URC_HANDLER_FOUND) {
                exception->private_[HANDLER_CFA] = frame.cfa;
                return _URC_NO_REASON;
            }
            if (code != _URC_CONTINUE_UNWIND) return _URC_FATAL_PHASE1_ERROR;
        }
        if (!step(frame)) return _URC_END_OF_STACK;
    }
}

// Runs the cleanups from the frame that captured `regs` up to the handler;
// returns only on failure.
_Unwind_Reason_Code cleanup_phase(_Unwind_Exception* exception, const Registers& regs) {
    _Unwind_Context frame;
    if (!begin(frame, regs)) return _URC_FATAL_PHASE2_ERROR;
    while (true) {
        const bool handler = frame.cfa == exception->private_[HANDLER_CFA];
        if (Personality personality = personality_of(frame)) {
            const _Unwind_Action actions = _UA_CLEANUP_PHASE | (handler ? _UA_HANDLER_FRAME : 0);
            const _Unwind_Reason_Code code = personality(1, actions, exception->exception_class, exception, &frame);
            if (code == _URC_INSTALL_CONTEXT) install(frame);
            if (code != _URC_CONTINUE_UNWIND) return _URC_FATAL_PHASE2_ERROR;
        }
        // The handler must take the exception.
        if (handler) return _URC_FATAL_PHASE2_ERROR;
        if (!step(frame)) return _URC_FATAL_PHASE2_ERROR;
    }
}

// Phase 2 of a forced unwind: the stop function sees every frame first.
_Unwind_Reason_Code forced_phase(_Unwind_Exception* exception, const Registers& regs) {
    auto stop = reinterpret_cast<_Unwind_Stop_Fn>(exception->private_[STOP_FN]);
    void* argument = reinterpret_cast<void*>(exception->private_[STOP_ARG]);
    // Zeroed: the stop function may read a frame that could not be located.
    _Unwind_Context frame{};
    bool more = begin(frame, regs);
    while (true) {
        const _Unwind_Action actions = _UA_FORCE_UNWIND | _UA_CLEANUP_PHASE | (more ? 0 : _UA_END_OF_STACK);
        if (stop(1, actions, exception->exception_class, exception, &frame, argument) != _URC_NO_REASON) {
            return _URC_FATAL_PHASE2_ERROR;
        }
        if (!more) return _URC_END_OF_STACK;
        if (Personality personality = personality_of(frame)) {
            const _Unwind_Reason_Code code =
                personality(1, _UA_FORCE_UNWIND | _UA_CLEANUP_PHASE, exception->exception_class, exception, &frame);
            if (code == _URC_INSTALL_CONTEXT) install(frame);
            if (code != _URC_CONTINUE_UNWIND) return _URC_FATAL_PHASE2_ERROR;
        }
        more = step(frame);
    }
}

ZEPH_NOINLINE _Unwind_Reason_Code raise(_Unwind_Exception* exception, const Registers& regs) {
    exception->private_[STOP_FN] = 0;
    exception->private_[STOP_ARG] = 0;
    const _Unwind_Reason_Code found = search_phase(exception, regs);
    if (found != _URC_NO_REASON) return found;
    return cleanup_phase(exception, regs);
}

}  // namespace

// Each entry point captures its own registers: the walk starts at its caller.

_Unwind_Reason_Code _Unwind_RaiseException(_Unwind_Exception* exception) {
    Registers regs;
    zeph_unwind_capture(&regs);
    return raise(exception, regs);
}

void _Unwind_Resume(_Unwind_Exception* exception) {
    Registers regs;
    zeph_unwind_capture(&regs);
    if (exception->private_[STOP_FN] != 0) {
        (void)forced_phase(exception, regs);
    } else {
        (void)cleanup_phase(exception, regs);
    }
    fatal("fatal runtime error: unwinding could not resume after a cleanup\n");
}

_Unwind_Reason_Code _Unwind_Resume_or_Rethrow(_Unwind_Exception* exception) {
    Registers regs;
    zeph_unwind_capture(&regs);
    if (exception->private_[STOP_FN] == 0) return raise(exception, regs);
    return forced_phase(exception, regs);
}

_Unwind_Reason_Code _Unwind_ForcedUnwind(_Unwind_Exception* exception, _Unwind_Stop_Fn stop, void* argument) {
    Registers regs;
    zeph_unwind_capture(&regs);
    exception->private_[STOP_FN] = reinterpret_cast<usize>(stop);
    exception->private_[STOP_ARG] = reinterpret_cast<usize>(argument);
    return forced_phase(exception, regs);
}

void _Unwind_DeleteException(_Unwind_Exception* exception) {
    if (exception->exception_cleanup != nullptr) {
        exception->exception_cleanup(_URC_FOREIGN_EXCEPTION_CAUGHT, exception);
    }
}

_Unwind_Reason_Code _Unwind_Backtrace(_Unwind_Trace_Fn trace, void* argument) {
    Registers regs;
    zeph_unwind_capture(&regs);
    _Unwind_Context frame;
    if (!begin(frame, regs)) return _URC_END_OF_STACK;
    while (true) {
        if (trace(&frame, argument) != _URC_NO_REASON) return _URC_FATAL_PHASE1_ERROR;
        if (!step(frame)) return _URC_END_OF_STACK;
    }
}

usize _Unwind_GetGR(_Unwind_Context* context, int index) {
    if (index < 0 || index >= static_cast<int>(uw::REG_COUNT))
        fatal("fatal runtime error: no such register to unwind\n");
    return context->regs.r[index];
}

void _Unwind_SetGR(_Unwind_Context* context, int index, usize value) {
    if (index < 0 || index >= static_cast<int>(uw::REG_COUNT))
        fatal("fatal runtime error: no such register to unwind\n");
    context->regs.r[index] = value;
}

usize _Unwind_GetIP(_Unwind_Context* context) { return context->regs.r[uw::REG_RA]; }

usize _Unwind_GetIPInfo(_Unwind_Context* context, int* ip_before_instruction) {
    *ip_before_instruction = context->ip_exact ? 1 : 0;
    return context->regs.r[uw::REG_RA];
}

void _Unwind_SetIP(_Unwind_Context* context, usize value) { context->regs.r[uw::REG_RA] = value; }

usize _Unwind_GetLanguageSpecificData(_Unwind_Context* context) { return context->info.lsda; }

usize _Unwind_GetRegionStart(_Unwind_Context* context) { return context->info.func_start; }

// The frame's stack pointer at its call, which is the canonical frame
// address of the frame it called: a backtrace finds the caller of the
// operation that captured it by that operation's own CFA.
usize _Unwind_GetCFA(_Unwind_Context* context) { return context->regs.r[uw::REG_SP]; }

usize _Unwind_GetTextRelBase(_Unwind_Context*) {
    fatal("fatal runtime error: x86-64 has no text-relative base for unwinding tables\n");
}

usize _Unwind_GetDataRelBase(_Unwind_Context*) {
    fatal("fatal runtime error: x86-64 has no data-relative base for unwinding tables\n");
}

void* _Unwind_FindEnclosingFunction(void* pc) {
    FrameInfo info;
    if (!uw::find_frame_info(reinterpret_cast<usize>(pc), info)) return nullptr;
    return reinterpret_cast<void*>(info.func_start);
}
