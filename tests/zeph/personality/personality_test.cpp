#include "zeph/personality/personality.hpp"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/lang/initializer_list.hpp"
#include "tests/harness/harness.hpp"
#include "tests/unwind_glue/test_exception.hpp"
#include "unwind_glue/cxa_catch.hpp"
#include "zeph/personality/dwarf_eh.hpp"

using core::i64;
using core::u64;
using core::u8;
using core::usize;
using namespace zeph::personality;

namespace {

// ------------------------------------------------------------ table building

struct Bytes {
    alignas(8) u8 data[512];
    usize len = 0;

    void byte(u8 b) { data[len++] = b; }
    void append(const Bytes& other) {
        for (usize i = 0; i < other.len; ++i) byte(other.data[i]);
    }
    void uleb(u64 v) {
        do {
            u8 b = v & 0x7F;
            v >>= 7;
            if (v != 0) b |= 0x80;
            byte(b);
        } while (v != 0);
    }
    void sleb(i64 v) {
        for (;;) {
            u8 b = v & 0x7F;
            v >>= 7;
            if ((v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40))) {
                byte(b);
                return;
            }
            byte(b | 0x80);
        }
    }
    void fixed(u64 v, usize size) {
        for (usize i = 0; i < size; ++i) byte(static_cast<u8>(v >> (8 * i)));
    }
    // A value in one of the formats the tables use (no application).
    void encoded(u8 encoding, u64 v) {
        switch (encoding & 0x0F) {
            case 0x1: uleb(v); break;
            case 0x9: sleb(static_cast<i64>(v)); break;
            case 0x2:
            case 0xA: fixed(v, 2); break;
            case 0x3:
            case 0xB: fixed(v, 4); break;
            default: fixed(v, 8); break;
        }
    }
};

struct Site {
    u64 start, length, pad, action;
};

Bytes call_sites(u8 encoding, std::initializer_list<Site> sites) {
    Bytes cs;
    for (const Site& s : sites) {
        cs.encoded(encoding, s.start);
        cs.encoded(encoding, s.length);
        cs.encoded(encoding, s.pad);
        cs.uleb(s.action);
    }
    return cs;
}

// A table without types. A landing-pad base encoding other than 0xFF stores
// `pad_base` in that encoding.
void build_table(Bytes& out, u8 cs_encoding, std::initializer_list<Site> sites, u8 pad_base_encoding = 0xFF,
                 u64 pad_base = 0) {
    out.len = 0;
    out.byte(pad_base_encoding);
    if (pad_base_encoding != 0xFF) out.encoded(pad_base_encoding, pad_base);
    out.byte(0xFF);
    out.byte(cs_encoding);
    Bytes cs = call_sites(cs_encoding, sites);
    out.uleb(cs.len);
    out.append(cs);
}

// A table in g++'s form: ULEB128 call sites, the action table, and type
// entries stored backwards so that filter i is at type base - i * size.
// Returns the offset of the type base.
usize build_gxx_table(Bytes& out, std::initializer_list<Site> sites, const Bytes& actions, u8 type_encoding,
                      std::initializer_list<u64> types) {
    out.len = 0;
    out.byte(0xFF);
    out.byte(type_encoding);
    const usize offset_at = out.len;
    out.byte(0);  // patched below; the tests keep it under 128
    out.byte(0x01);
    Bytes cs = call_sites(0x01, sites);
    out.uleb(cs.len);
    out.append(cs);
    out.append(actions);
    const u64* values = types.begin();
    for (usize i = types.size(); i > 0; --i) out.encoded(type_encoding, values[i - 1]);
    out.data[offset_at] = static_cast<u8>(out.len - (offset_at + 1));
    return out.len;
}

constexpr usize FUNC = 0x1000;
constexpr usize TEXT_BASE = 0x100000;
constexpr usize DATA_BASE = 0x200000;

struct Bases {
    int text_calls = 0;
    int data_calls = 0;
};

FrameContext frame_at(const Bytes* table, usize ip, Bases* bases, usize func_start = FUNC) {
    return FrameContext{
        .ip = ip,
        .func_start = func_start,
        .lsda = table == nullptr ? core::Slice<const u8>() : core::Slice<const u8>(table->data, table->len),
        .text_base =
            [](void* env) {
                static_cast<Bases*>(env)->text_calls += 1;
                return TEXT_BASE;
            },
        .data_base =
            [](void* env) {
                static_cast<Bases*>(env)->data_calls += 1;
                return DATA_BASE;
            },
        .env = bases,
        .load = load_from_memory,
    };
}

// Reads one encoded pointer from the `len` bytes at `p`, which lie in memory
// (pc-relative values add their real address); `used` counts the bytes it
// took. None on an error.
core::Option<usize> read_pointer(const u8* p, usize len, u8 encoding, const FrameContext& frame,
                                 usize* used = nullptr) {
    core::bytes::Reader r(core::Slice<const u8>(p, len));
    core::Result<usize, core::bytes::ReadError> value = read_encoded_pointer(r, encoding, frame);
    if (used != nullptr) *used = r.position();
    if (value.is_err()) return core::None;
    return value.unwrap_unchecked();
}

struct Expect {
    usize ip;
    ActionKind kind;
    usize pad;
    usize selector;
};

void check_actions(const Bytes& table, bool gxx, std::initializer_list<Expect> cases) {
    for (const Expect& c : cases) {
        Bases bases;
        EHAction a =
            gxx ? find_gxx_action(frame_at(&table, c.ip, &bases)) : find_eh_action(frame_at(&table, c.ip, &bases));
        if (a.kind != c.kind || a.landing_pad != c.pad || a.selector != c.selector) {
            char what[128];
            ::snprintf(what, sizeof what, "%s ip %#lx: kind %d pad %#lx selector %lu", gxx ? "gxx" : "vesk", c.ip,
                       static_cast<int>(a.kind), a.landing_pad, a.selector);
            zt::fail(__FILE__, __LINE__, what);
        }
    }
}

constexpr ActionKind NONE = ActionKind::None;
constexpr ActionKind CLEANUP = ActionKind::Cleanup;
constexpr ActionKind CATCH = ActionKind::Catch;
constexpr ActionKind ERROR = ActionKind::Error;

}  // namespace

// ------------------------------------------------------------------- readers

TEST_CASE(encoded_pointer_formats_and_applications) {
    struct Case {
        u8 encoding;
        u8 bytes[8];
        usize len;
        usize value;   // before the application
        usize addend;  // 1: the value's own address; otherwise added as is
    };
    const Case cases[] = {
        {0x00, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}, 8, 0x1122334455667788, 0},
        {0x01, {0xE5, 0x8E, 0x26}, 3, 624485, 0},
        {0x02, {0xFE, 0xFF}, 2, 0xFFFE, 0},
        {0x03, {0xFC, 0xFF, 0xFF, 0xFF}, 4, 0xFFFFFFFC, 0},
        {0x04, {0x01, 0, 0, 0, 0, 0, 0, 0x80}, 8, 0x8000000000000001, 0},
        {0x09, {0x7F}, 1, static_cast<usize>(-1), 0},
        {0x0A, {0xFE, 0xFF}, 2, static_cast<usize>(-2), 0},
        {0x0B, {0xFC, 0xFF, 0xFF, 0xFF}, 4, static_cast<usize>(-4), 0},
        {0x0B, {0x10, 0x00, 0x00, 0x00}, 4, 0x10, 0},
        {0x0C, {0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 8, static_cast<usize>(-16), 0},
        {0x13, {0x10, 0, 0, 0}, 4, 0x10, 1},
        {0x1B, {0xFC, 0xFF, 0xFF, 0xFF}, 4, static_cast<usize>(-4), 1},
        {0x11, {0x20}, 1, 0x20, 1},
        {0x23, {0x10, 0, 0, 0}, 4, 0x10, TEXT_BASE},
        {0x33, {0x10, 0, 0, 0}, 4, 0x10, DATA_BASE},
        {0x43, {0x10, 0, 0, 0}, 4, 0x10, FUNC},
        {0x4B, {0xFF, 0xFF, 0xFF, 0xFF}, 4, static_cast<usize>(-1), FUNC},
    };
    for (const Case& c : cases) {
        // At an odd address: fixed-size values are read unaligned.
        Bytes buf;
        buf.byte(0xAA);
        for (usize i = 0; i < c.len; ++i) buf.byte(c.bytes[i]);
        Bases bases;
        usize used = 0;
        core::Option<usize> got = read_pointer(buf.data + 1, c.len, c.encoding, frame_at(nullptr, 0, &bases), &used);
        const usize addend = c.addend == 1 ? reinterpret_cast<usize>(buf.data + 1) : c.addend;
        CHECK(got.is_some());
        CHECK_EQ(got.unwrap_or(0), c.value + addend);
        CHECK_EQ(used, c.len);
        // The bases are asked for only by the encodings that use them.
        CHECK_EQ(bases.text_calls, (c.encoding & 0x70) == 0x20 ? 1 : 0);
        CHECK_EQ(bases.data_calls, (c.encoding & 0x70) == 0x30 ? 1 : 0);
    }
}

TEST_CASE(encoded_pointer_aligned_and_indirect) {
    Bases bases;
    // 0x50: the cursor moves to the next multiple of 8 and the word there is
    // taken as it is.
    Bytes buf;
    buf.fixed(0, 8);
    buf.fixed(0x1122334455667788, 8);
    usize used = 0;
    CHECK_EQ(read_pointer(buf.data + 1, 15, 0x50, frame_at(nullptr, 0, &bases), &used).unwrap_or(0),
             usize{0x1122334455667788});
    CHECK_EQ(used, usize{15});
    CHECK_EQ(read_pointer(buf.data + 8, 8, 0x50, frame_at(nullptr, 0, &bases), &used).unwrap_or(0),
             usize{0x1122334455667788});
    CHECK_EQ(used, usize{8});

    // Indirect: the result is the word stored at the computed address.
    static const usize target = 0xABCDEF;
    const usize target_at = reinterpret_cast<usize>(&target);
    Bytes absolute;
    absolute.fixed(target_at, 8);
    CHECK_EQ(read_pointer(absolute.data, 8, 0x80, frame_at(nullptr, 0, &bases)).unwrap_or(0), target);
    // pc-relative, 4 bytes: the word 8 bytes further on.
    Bytes relative;
    relative.fixed(8, 4);
    relative.fixed(0, 4);
    relative.fixed(0x123456, 8);
    CHECK_EQ(read_pointer(relative.data, 16, 0x9B, frame_at(nullptr, 0, &bases), &used).unwrap_or(0), usize{0x123456});
    CHECK_EQ(used, usize{4});
    Bytes from_function;
    from_function.fixed(target_at - FUNC, 8);
    CHECK_EQ(read_pointer(from_function.data, 8, 0xC0, frame_at(nullptr, 0, &bases)).unwrap_or(0), target);
    // Without a loader, an indirect pointer is an error.
    FrameContext no_load = frame_at(nullptr, 0, &bases);
    no_load.load = nullptr;
    CHECK(read_pointer(absolute.data, 8, 0x80, no_load).is_none());
}

TEST_CASE(encoded_pointer_errors) {
    const u8 bad[] = {0xFF, 0x05, 0x06, 0x07, 0x08, 0x0D, 0x0E, 0x0F, 0x53, 0x63, 0x73, 0x51, 0xD0, 0x15, 0x8F};
    for (u8 encoding : bad) {
        Bytes buf;
        buf.fixed(0x10, 8);
        Bases bases;
        if (read_pointer(buf.data, 8, encoding, frame_at(nullptr, 0, &bases)).is_some()) {
            char what[64];
            ::snprintf(what, sizeof what, "encoding %#x was accepted", encoding);
            zt::fail(__FILE__, __LINE__, what);
        }
    }
    // Function-relative needs a function start.
    Bytes buf;
    buf.fixed(0x10, 8);
    Bases bases;
    CHECK(read_pointer(buf.data, 8, 0x43, frame_at(nullptr, 0, &bases, 0)).is_none());
}

// ---------------------------------------------------------- call-site search

TEST_CASE(call_site_search_in_the_compilers_form) {
    // 0xFF / 0xFF / 0x01: the form g++ emits.
    Bytes table;
    build_table(table, 0x01, {{0x10, 0x10, 0, 0}, {0x20, 0x10, 0x80, 0}, {0x30, 0x10, 0x90, 1}, {0x40, 0x08, 0xA0, 7}});
    check_actions(table, false,
                  {
                      {0x0FFF, NONE, 0, 0},  // below the function
                      {0x1000, NONE, 0, 0},  // before the first range
                      {0x100F, NONE, 0, 0},
                      {0x1010, NONE, 0, 0},  // pad 0
                      {0x101F, NONE, 0, 0},
                      {0x1020, CLEANUP, 0x1080, 0},  // action 0
                      {0x102F, CLEANUP, 0x1080, 0},
                      {0x1030, CATCH, 0x1090, 0},  // action 1
                      {0x1047, CATCH, 0x10A0, 0},  // any non-zero action
                      {0x1048, NONE, 0, 0},        // after the last range
                      {~usize{0}, NONE, 0, 0},
                  });
    // Under g++'s rules an uncovered ip is an error; pad 0 and action 0 mean
    // the same.
    check_actions(table, true,
                  {
                      {0x0FFF, ERROR, 0, 0},
                      {0x100F, ERROR, 0, 0},
                      {0x1010, NONE, 0, 0},
                      {0x1020, CLEANUP, 0x1080, 0},
                      {0x1048, ERROR, 0, 0},
                  });

    // An empty table (a noexcept function's) covers nothing.
    Bytes empty;
    build_table(empty, 0x01, {});
    check_actions(empty, false, {{0x1000, NONE, 0, 0}});
    check_actions(empty, true, {{0x1000, ERROR, 0, 0}});

    // No table at all: nothing to do, under both rules.
    Bases bases;
    CHECK(find_eh_action(frame_at(nullptr, 0x1000, &bases)).kind == NONE);
    CHECK(find_gxx_action(frame_at(nullptr, 0x1000, &bases)).kind == NONE);
}

TEST_CASE(call_site_search_with_four_byte_encodings) {
    for (u8 encoding : {u8{0x03}, u8{0x0B}}) {
        Bytes table;
        build_table(table, encoding, {{0x100, 0x20, 0, 0}, {0x120, 0x40, 0x300, 0}, {0x160, 0x10, 0x310, 2}});
        check_actions(table, false,
                      {
                          {0x10FF, NONE, 0, 0},
                          {0x1100, NONE, 0, 0},
                          {0x1120, CLEANUP, 0x1300, 0},
                          {0x115F, CLEANUP, 0x1300, 0},
                          {0x1160, CATCH, 0x1310, 0},
                          {0x1170, NONE, 0, 0},
                      });
    }
    // A landing-pad base of its own; the signed pad offset is sign-extended.
    Bytes based;
    build_table(based, 0x0B, {{0x10, 0x10, static_cast<u64>(-0x100), 0}}, 0x00, 0x5000);
    check_actions(based, false, {{0x1010, CLEANUP, 0x4F00, 0}});
    // A type-table offset is skipped under the library's rules, whatever its
    // length.
    Bytes typed;
    typed.byte(0xFF);
    typed.byte(0x9B);
    typed.uleb(300);
    typed.byte(0x01);
    Bytes cs = call_sites(0x01, {{0x10, 0x10, 0x40, 3}});
    typed.uleb(cs.len);
    typed.append(cs);
    check_actions(typed, false, {{0x1010, CATCH, 0x1040, 0}});
}

TEST_CASE(call_site_search_with_unsupported_encodings) {
    for (u8 encoding : {u8{0x05}, u8{0x0F}, u8{0x53}}) {
        Bytes table;
        build_table(table, encoding, {{0x10, 0x10, 0x40, 0}});
        check_actions(table, false, {{0x1010, ERROR, 0, 0}, {0x1000, ERROR, 0, 0}});
        check_actions(table, true, {{0x1010, ERROR, 0, 0}});
    }
    Bytes bad_base;
    build_table(bad_base, 0x01, {{0x10, 0x10, 0x40, 0}}, 0x05, 0);
    check_actions(bad_base, false, {{0x1010, ERROR, 0, 0}});
}

// -------------------------------------------------------- g++ action tables

TEST_CASE(gxx_action_chains) {
    // Types: filter 1 is `catch (...)` (a null entry), filter 2 a real type.
    Bytes actions;
    actions.sleb(0), actions.sleb(0);    // 0: cleanup
    actions.sleb(1), actions.sleb(0);    // 2: catch (...)
    actions.sleb(2), actions.sleb(0);    // 4: a real type only
    actions.sleb(2), actions.sleb(-7);   // 6: a real type, then record 0
    actions.sleb(2), actions.sleb(-7);   // 8: a real type, then record 2
    actions.sleb(-1), actions.sleb(0);   // 10: an exception specification
    actions.sleb(0), actions.sleb(-11);  // 12: cleanup, then record 2
    Bytes table;
    build_gxx_table(table,
                    {
                        {0x00, 0x10, 0x100, 0},
                        {0x10, 0x10, 0x110, 1},
                        {0x20, 0x10, 0x120, 3},
                        {0x30, 0x10, 0x130, 5},
                        {0x40, 0x10, 0x140, 7},
                        {0x50, 0x10, 0x150, 9},
                        {0x60, 0x10, 0x160, 11},
                        {0x70, 0x10, 0x170, 13},
                        {0x80, 0x10, 0, 3},
                    },
                    actions, 0x00, {0, 0xDEAD0000});
    check_actions(table, true,
                  {
                      {0x1000, CLEANUP, 0x1100, 0},  // action 0
                      {0x1010, CLEANUP, 0x1110, 0},  // filter 0
                      {0x1020, CATCH, 0x1120, 1},    // catch (...): its filter is the selector
                      {0x1030, NONE, 0, 0},          // a real type never matches
                      {0x1040, CLEANUP, 0x1140, 0},
                      {0x1050, CATCH, 0x1150, 1},
                      {0x1060, ERROR, 0, 0},
                      {0x1070, CATCH, 0x1170, 1},  // a catch wins over a cleanup
                      {0x1080, NONE, 0, 0},        // no landing pad
                  });
    // The library's rules ignore the action table.
    check_actions(table, false, {{0x1030, CATCH, 0x1130, 0}, {0x1060, CATCH, 0x1160, 0}});
}

TEST_CASE(gxx_type_table_in_the_compilers_encoding) {
    // 0x9B (indirect, pc-relative, signed 4 bytes), entries counted back
    // from the type base: a stored 0 is null, not "this address".
    Bytes actions;
    actions.sleb(1), actions.sleb(0);  // 0: filter 1
    actions.sleb(2), actions.sleb(0);  // 2: filter 2
    Bytes table;
    const usize base = build_gxx_table(table, {{0x00, 0x10, 0x100, 1}, {0x10, 0x10, 0x110, 3}}, actions, 0x9B, {0, 0});
    // Near the table: a 4-byte displacement must reach it.
    const usize some_type = 1;
    const usize entry2 = reinterpret_cast<usize>(table.data + base - 8);
    const u64 displacement = reinterpret_cast<usize>(&some_type) - entry2;
    for (usize i = 0; i < 4; ++i) table.data[base - 8 + i] = static_cast<u8>(displacement >> (8 * i));
    check_actions(table, true, {{0x1000, CATCH, 0x1100, 1}, {0x1010, NONE, 0, 0}});

    // A positive filter without a type table is malformed.
    Bytes untyped;
    build_table(untyped, 0x01, {{0x00, 0x10, 0x100, 1}});
    untyped.sleb(1), untyped.sleb(0);
    check_actions(untyped, true, {{0x1000, ERROR, 0, 0}});
}

// ------------------------------------------------ truncated and malformed
//
// Each table is searched from a heap block of exactly its size, so that
// valgrind reports a read past its end.

namespace {

EHAction search_exact(const u8* bytes, usize len, usize ip, bool gxx) {
    u8* copy = static_cast<u8*>(::malloc(len == 0 ? 1 : len));
    ::memcpy(copy, bytes, len);
    Bases bases;
    FrameContext frame = frame_at(nullptr, ip, &bases);
    frame.lsda = core::Slice<const u8>(copy, len);
    EHAction action = gxx ? find_gxx_action(frame) : find_eh_action(frame);
    ::free(copy);
    return action;
}

void check_kind(EHAction action, ActionKind expected, const char* what, usize n) {
    if (action.kind != expected) {
        char text[128];
        ::snprintf(text, sizeof text, "%s, %lu bytes: kind %d, expected %d", what, n, static_cast<int>(action.kind),
                   static_cast<int>(expected));
        zt::fail(__FILE__, __LINE__, text);
    }
}

}  // namespace

TEST_CASE(truncated_tables_are_errors) {
    // The last entry's ip needs the whole call-site table under both rules,
    // and the type table too under g++'s.
    Bytes actions;
    actions.sleb(0), actions.sleb(0);  // 0: cleanup
    actions.sleb(1), actions.sleb(0);  // 2: catch (...)
    Bytes table;
    build_gxx_table(table, {{0x00, 0x10, 0x100, 1}, {0x10, 0x10, 0x110, 3}}, actions, 0x03, {0});
    const usize call_sites_end = table.len - actions.len - 4;
    for (usize n = 0; n < table.len; ++n) {
        check_kind(search_exact(table.data, n, 0x1015, true), ERROR, "g++ rules", n);
        check_kind(search_exact(table.data, n, 0x1015, false), n < call_sites_end ? ERROR : CATCH, "own rules", n);
    }
    check_kind(search_exact(table.data, table.len, 0x1015, true), CATCH, "g++ rules, whole", table.len);

    // Four-byte call sites and a landing-pad base of its own.
    Bytes based;
    build_table(based, 0x0B, {{0x10, 0x10, 0x40, 0}, {0x20, 0x10, 0x50, 0}}, 0x03, 0x5000);
    for (usize n = 0; n < based.len; ++n) check_kind(search_exact(based.data, n, 0x1025, false), ERROR, "based", n);
    check_kind(search_exact(based.data, based.len, 0x1025, false), CLEANUP, "based, whole", based.len);
}

TEST_CASE(malformed_lengths_and_chains_are_errors) {
    struct Case {
        const char* what;
        Bytes table;
        bool gxx;
    };
    Case cases[5] = {{"call-site length one past the end", {}, false},
                     {"eleven-byte call-site length", {}, false},
                     {"overlong action", {}, false},
                     {"type base past the end", {}, true},
                     {"action past the end", {}, true}};
    build_table(cases[0].table, 0x01, {{0x10, 0x10, 0x40, 0}});
    cases[0].table.data[3] += 1;

    Bytes& eleven = cases[1].table;
    eleven.byte(0xFF), eleven.byte(0xFF), eleven.byte(0x01);
    for (int i = 0; i < 10; ++i) eleven.byte(0x84);
    eleven.byte(0x00);
    Bytes site = call_sites(0x01, {{0x10, 0x10, 0x40, 0}});
    eleven.append(site);

    Bytes& overlong = cases[2].table;
    overlong.byte(0xFF), overlong.byte(0xFF), overlong.byte(0x01);
    overlong.byte(14);
    overlong.uleb(0x10), overlong.uleb(0x10), overlong.uleb(0x40);
    for (int i = 0; i < 10; ++i) overlong.byte(0x80);
    overlong.byte(0x01);

    Bytes actions;
    actions.sleb(1), actions.sleb(0);
    build_gxx_table(cases[3].table, {{0x10, 0x10, 0x40, 1}}, actions, 0x03, {0});
    cases[3].table.data[2] += 8;

    build_gxx_table(cases[4].table, {{0x10, 0x10, 0x40, 7}}, actions, 0x03, {0});

    for (Case& c : cases)
        check_kind(search_exact(c.table.data, c.table.len, 0x1015, c.gxx), ERROR, c.what, c.table.len);

    // A type base past the end matters only to g++'s rules, which look at
    // the types.
    check_kind(search_exact(cases[3].table.data, cases[3].table.len, 0x1015, false), CATCH, "own rules", 0);
}

TEST_CASE(looping_action_chains_end) {
    // Records whose displacements lead back to themselves or to each other:
    // the search gives up instead of going round.
    Bytes self;
    self.sleb(0), self.sleb(-1);  // 0: cleanup, then itself
    Bytes pair;
    pair.sleb(0), pair.sleb(1);   // 0: cleanup, then record 2
    pair.sleb(0), pair.sleb(-3);  // 2: cleanup, then record 0
    for (const Bytes* actions : {&self, &pair}) {
        Bytes table;
        build_gxx_table(table, {{0x10, 0x10, 0x40, 1}}, *actions, 0x03, {});
        check_kind(search_exact(table.data, table.len, 0x1015, true), ERROR, "typed", table.len);
        // Without a type table the action table reaches to the end of the
        // view.
        Bytes untyped;
        build_table(untyped, 0x01, {{0x10, 0x10, 0x40, 1}});
        untyped.append(*actions);
        check_kind(search_exact(untyped.data, untyped.len, 0x1015, true), ERROR, "untyped", untyped.len);
    }
}

// --------------------------------------------------- the routine, made up

namespace {

struct FakeFrame {
    const Bytes* table;
    usize ip;
    int before;
    int reads = 0;
    usize gr[2] = {0xBAD, 0xBAD};
    usize resume = 0xBAD;
    int writes = 0;
};

FakeFrame* fake(void* context) { return static_cast<FakeFrame*>(context); }

constexpr ContextOps fake_ops{
    .lsda =
        [](void* c) {
            fake(c)->reads += 1;
            return reinterpret_cast<usize>(fake(c)->table->data);
        },
    .ip_info =
        [](void* c, int* before) {
            fake(c)->reads += 1;
            *before = fake(c)->before;
            return fake(c)->ip;
        },
    .region_start =
        [](void* c) {
            fake(c)->reads += 1;
            return FUNC;
        },
    .text_base = [](void*) { return TEXT_BASE; },
    .data_base = [](void*) { return DATA_BASE; },
    .set_gr =
        [](void* c, int index, usize value) {
            fake(c)->writes += 1;
            if (index == 0 || index == 1) fake(c)->gr[index] = value;
        },
    .set_ip =
        [](void* c, usize value) {
            fake(c)->writes += 1;
            fake(c)->resume = value;
        },
};

_Unwind_Exception* const HEADER = reinterpret_cast<_Unwind_Exception*>(0x7000);

}  // namespace

TEST_CASE(routine_phases_and_registers) {
    Bytes table;
    build_table(table, 0x01, {{0x10, 0x10, 0, 0}, {0x20, 0x10, 0x80, 0}, {0x30, 0x10, 0x90, 1}});
    Bytes bad;
    build_table(bad, 0x05, {{0x10, 0x10, 0x80, 0}});

    struct Case {
        const Bytes* table;
        usize ip;
        int before;
        _Unwind_Action actions;
        _Unwind_Reason_Code expected;
        usize resume;  // 0: no context change expected
    };
    const Case cases[] = {
        // Search phase: only a catch stops it.
        {&table, 0x1025, 0, _UA_SEARCH_PHASE, _URC_CONTINUE_UNWIND, 0},
        {&table, 0x1035, 0, _UA_SEARCH_PHASE, _URC_HANDLER_FOUND, 0},
        {&table, 0x1015, 0, _UA_SEARCH_PHASE, _URC_CONTINUE_UNWIND, 0},
        {&table, 0x1005, 0, _UA_SEARCH_PHASE, _URC_CONTINUE_UNWIND, 0},
        // Cleanup phase: cleanups and catches both install the landing pad.
        {&table, 0x1025, 0, _UA_CLEANUP_PHASE, _URC_INSTALL_CONTEXT, 0x1080},
        {&table, 0x1035, 0, _UA_CLEANUP_PHASE | _UA_HANDLER_FRAME, _URC_INSTALL_CONTEXT, 0x1090},
        {&table, 0x1015, 0, _UA_CLEANUP_PHASE, _URC_CONTINUE_UNWIND, 0},
        // A return address at the end of a range belongs to the call before
        // it; a signal frame's ip is taken as it is.
        {&table, 0x1030, 0, _UA_CLEANUP_PHASE, _URC_INSTALL_CONTEXT, 0x1080},
        {&table, 0x1030, 1, _UA_CLEANUP_PHASE, _URC_INSTALL_CONTEXT, 0x1090},
        {&table, 0x1020, 1, _UA_CLEANUP_PHASE, _URC_INSTALL_CONTEXT, 0x1080},
        {&table, 0x1020, 0, _UA_CLEANUP_PHASE, _URC_CONTINUE_UNWIND, 0},
        // A malformed table fails either phase.
        {&bad, 0x1015, 0, _UA_SEARCH_PHASE, _URC_FATAL_PHASE1_ERROR, 0},
        {&bad, 0x1015, 0, _UA_CLEANUP_PHASE, _URC_FATAL_PHASE1_ERROR, 0},
    };
    for (const Case& c : cases) {
        FakeFrame frame{c.table, c.ip, c.before};
        CHECK_EQ(run_personality(Rules::Vesk, 1, c.actions, HEADER, &frame, fake_ops), c.expected);
        if (c.resume != 0) {
            CHECK_EQ(frame.gr[0], reinterpret_cast<usize>(HEADER));
            CHECK_EQ(frame.gr[1], usize{0});
            CHECK_EQ(frame.resume, c.resume);
            CHECK_EQ(frame.writes, 3);
        } else {
            CHECK_EQ(frame.writes, 0);
        }
    }

    // Any version but 1 fails before the context is looked at.
    FakeFrame frame{&table, 0x1025, 0};
    CHECK_EQ(run_personality(Rules::Vesk, 2, _UA_CLEANUP_PHASE, HEADER, &frame, fake_ops), _URC_FATAL_PHASE1_ERROR);
    CHECK_EQ(run_personality(Rules::Gxx, 0, _UA_SEARCH_PHASE, HEADER, &frame, fake_ops), _URC_FATAL_PHASE1_ERROR);
    CHECK_EQ(frame.reads + frame.writes, 0);
}

TEST_CASE(routine_under_gxx_rules) {
    Bytes actions;
    actions.sleb(0), actions.sleb(0);  // 0: cleanup
    actions.sleb(2), actions.sleb(0);  // 2: filter 2
    Bytes table;
    build_gxx_table(table, {{0x10, 0x10, 0x80, 1}, {0x20, 0x10, 0x90, 3}}, actions, 0x00, {0xDEAD0000, 0});

    FakeFrame cleanup{&table, 0x1015, 0};
    CHECK_EQ(run_personality(Rules::Gxx, 1, _UA_SEARCH_PHASE, HEADER, &cleanup, fake_ops), _URC_CONTINUE_UNWIND);
    CHECK_EQ(run_personality(Rules::Gxx, 1, _UA_CLEANUP_PHASE, HEADER, &cleanup, fake_ops), _URC_INSTALL_CONTEXT);
    CHECK_EQ(cleanup.gr[1], usize{0});
    CHECK_EQ(cleanup.resume, usize{0x1080});

    // The landing pad dispatches on the selector: the catch's filter.
    FakeFrame handler{&table, 0x1025, 0};
    CHECK_EQ(run_personality(Rules::Gxx, 1, _UA_SEARCH_PHASE, HEADER, &handler, fake_ops), _URC_HANDLER_FOUND);
    CHECK_EQ(run_personality(Rules::Gxx, 1, _UA_CLEANUP_PHASE | _UA_HANDLER_FRAME, HEADER, &handler, fake_ops),
             _URC_INSTALL_CONTEXT);
    CHECK_EQ(handler.gr[0], reinterpret_cast<usize>(HEADER));
    CHECK_EQ(handler.gr[1], usize{2});
    CHECK_EQ(handler.resume, usize{0x1090});

    FakeFrame uncovered{&table, 0x1035, 0};
    CHECK_EQ(run_personality(Rules::Gxx, 1, _UA_SEARCH_PHASE, HEADER, &uncovered, fake_ops), _URC_FATAL_PHASE1_ERROR);
}

// ------------------------------------------------------------- real frames
//
// Two functions whose unwind information names vesk_eh_personality, written
// in assembly since g++ always names its own routine. Each calls fn(arg)
// inside the only range of its call-site table (form 0xFF/0xFF/0x01). The
// catching one's range has action 1: its landing pad returns the header it
// received. The cleanup one's has action 0: its landing pad counts itself
// and resumes. Both store the register-1 value they received.

extern "C" {
__attribute__((visibility("hidden"))) usize zt_pad_selector = 0xBAD;
__attribute__((visibility("hidden"))) int zt_cleanup_pad_runs = 0;
_Unwind_Exception* zt_vesk_catching_frame(void (*fn)(void*), void* arg);
void zt_vesk_cleanup_frame(void (*fn)(void*), void* arg);
}

asm(R"(
    .text
    .p2align 4
    .type zt_vesk_catching_frame, @function
zt_vesk_catching_frame:
    .cfi_startproc
    .cfi_personality 0x9b, DW.ref.vesk_eh_personality
    .cfi_lsda 0x1b, .Lzt_catching_lsda
    subq $8, %rsp
    .cfi_def_cfa_offset 16
    movq %rdi, %rax
    movq %rsi, %rdi
.Lzt_catching_call:
    call *%rax
.Lzt_catching_call_end:
    xorl %eax, %eax
    addq $8, %rsp
    .cfi_remember_state
    .cfi_def_cfa_offset 8
    ret
.Lzt_catching_pad:
    .cfi_restore_state
    movq %rdx, zt_pad_selector(%rip)
    addq $8, %rsp
    .cfi_def_cfa_offset 8
    ret
    .cfi_endproc
    .size zt_vesk_catching_frame, .-zt_vesk_catching_frame

    .p2align 4
    .type zt_vesk_cleanup_frame, @function
zt_vesk_cleanup_frame:
    .cfi_startproc
    .cfi_personality 0x9b, DW.ref.vesk_eh_personality
    .cfi_lsda 0x1b, .Lzt_cleanup_lsda
    subq $8, %rsp
    .cfi_def_cfa_offset 16
    movq %rdi, %rax
    movq %rsi, %rdi
.Lzt_cleanup_call:
    call *%rax
.Lzt_cleanup_call_end:
    addq $8, %rsp
    .cfi_remember_state
    .cfi_def_cfa_offset 8
    ret
.Lzt_cleanup_pad:
    .cfi_restore_state
    movq %rdx, zt_pad_selector(%rip)
    addl $1, zt_cleanup_pad_runs(%rip)
    movq %rax, %rdi
    call _Unwind_Resume@PLT
    .cfi_endproc
    .size zt_vesk_cleanup_frame, .-zt_vesk_cleanup_frame

    .section .gcc_except_table,"a",@progbits
.Lzt_catching_lsda:
    .byte 0xff
    .byte 0xff
    .byte 0x01
    .uleb128 .Lzt_catching_cs_end - .Lzt_catching_cs
.Lzt_catching_cs:
    .uleb128 .Lzt_catching_call - zt_vesk_catching_frame
    .uleb128 .Lzt_catching_call_end - .Lzt_catching_call
    .uleb128 .Lzt_catching_pad - zt_vesk_catching_frame
    .uleb128 1
.Lzt_catching_cs_end:
.Lzt_cleanup_lsda:
    .byte 0xff
    .byte 0xff
    .byte 0x01
    .uleb128 .Lzt_cleanup_cs_end - .Lzt_cleanup_cs
.Lzt_cleanup_cs:
    .uleb128 .Lzt_cleanup_call - zt_vesk_cleanup_frame
    .uleb128 .Lzt_cleanup_call_end - .Lzt_cleanup_call
    .uleb128 .Lzt_cleanup_pad - zt_vesk_cleanup_frame
    .uleb128 0
.Lzt_cleanup_cs_end:

    .hidden DW.ref.vesk_eh_personality
    .weak DW.ref.vesk_eh_personality
    .section .data.rel.local.DW.ref.vesk_eh_personality,"awG",@progbits,DW.ref.vesk_eh_personality,comdat
    .p2align 3
    .type DW.ref.vesk_eh_personality, @object
    .size DW.ref.vesk_eh_personality, 8
DW.ref.vesk_eh_personality:
    .quad vesk_eh_personality
    .text
)");

namespace {

using zt_unwind::dtor_log;
using zt_unwind::TestException;
using zt_unwind::Tracker;

struct RaiseArgs {
    TestException* exception;
    _Unwind_Reason_Code code;
};

// A g++ frame with a cleanup between the raise and the frame that catches.
ZEPH_NOINLINE void raise_through_cleanup(void* arg) {
    auto* args = static_cast<RaiseArgs*>(arg);
    Tracker t(1);
    args->code = zt_unwind::raise(*args->exception);
}

}  // namespace

TEST_CASE(vesk_frames_catch_and_clean_up) {
    dtor_log.clear();
    zt_pad_selector = 0xBAD;
    TestException e;
    RaiseArgs args{&e, _URC_NO_REASON};
    _Unwind_Exception* caught = zt_vesk_catching_frame(raise_through_cleanup, &args);
    CHECK(caught == &e.header);
    CHECK_EQ(zt_pad_selector, usize{0});
    CHECK_EQ(dtor_log.len, 1);
    CHECK_EQ(e.deletions, 0);

    // A cleanup frame of the library's rules between a raise and a g++
    // catch (...): its landing pad runs with the header and 0, then the
    // unwinding resumes to the catch.
    dtor_log.clear();
    zt_pad_selector = 0xBAD;
    zt_cleanup_pad_runs = 0;
    TestException e2;
    RaiseArgs args2{&e2, _URC_NO_REASON};
    _Unwind_Exception* taken = nullptr;
    try {
        zt_vesk_cleanup_frame(raise_through_cleanup, &args2);
    } catch (...) {
        taken = zeph::unwind_glue::take_caught_exception();
    }
    CHECK(taken == &e2.header);
    CHECK_EQ(zt_cleanup_pad_runs, 1);
    CHECK_EQ(zt_pad_selector, usize{0});
    CHECK_EQ(dtor_log.len, 1);
    CHECK_EQ(e2.deletions, 0);
}

namespace {

struct NoexceptArgs {
    TestException* exception;
    _Unwind_Reason_Code code;
    int logged_at_return;
};

ZEPH_NOINLINE void raise_below_noexcept(NoexceptArgs& args) {
    Tracker t(1);
    args.code = zt_unwind::raise(*args.exception);
    args.logged_at_return = dtor_log.len;
}

ZEPH_NOINLINE void noexcept_frame(NoexceptArgs& args) noexcept {
    Tracker t(2);
    raise_below_noexcept(args);
}

}  // namespace

TEST_CASE(gxx_noexcept_frame_fails_the_raise) {
    dtor_log.clear();
    TestException e;
    NoexceptArgs args{&e, _URC_NO_REASON, -1};
    bool caught = false;
    try {
        Tracker t(3);
        noexcept_frame(args);
    } catch (...) {
        caught = true;
    }
    CHECK_EQ(args.code, _URC_FATAL_PHASE1_ERROR);
    // The search failed, so no cleanup ran anywhere before the raise returned.
    CHECK_EQ(args.logged_at_return, 0);
    CHECK(!caught);
    CHECK_EQ(e.deletions, 0);
    CHECK_EQ(dtor_log.len, 3);
}
