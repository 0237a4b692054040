#include "unwind_glue/unwinder.hpp"

#include <dlfcn.h>
#include <pthread.h>
#include <setjmp.h>
#include <string.h>

#include "core/panicking.hpp"
#include "tests/harness/harness.hpp"
#include "tests/unwind_glue/test_exception.hpp"
#include "zeph/panic.hpp"
#include "zeph/personality/unwind.hpp"

using core::u8;
using core::usize;
namespace uw = zeph::unwind_glue::unwinder;

namespace {

// ------------------------------------------------------ hand-made tables

// A CIE (code alignment 1, data alignment -8, return address in 16,
// absolute 8-byte FDE pointers; CFA = rsp + 8, return address at CFA - 8)
// and one FDE for [0x1000, 0x1100) with `program` as its instructions.
struct Table {
    u8 bytes[256];
    usize fde_at;
};

void put32(u8* p, core::u32 v) { ::memcpy(p, &v, 4); }
void put64(u8* p, core::u64 v) { ::memcpy(p, &v, 8); }

Table make_table(const u8* program, usize program_len) {
    Table t{};
    u8* p = t.bytes;
    const u8 cie_body[] = {0, 0, 0, 0, 1, 'z', 'R', 0, 0x01, 0x78, 0x10, 0x01, 0x00, 0x0c, 0x07, 0x08, 0x90, 0x01};
    put32(p, sizeof cie_body);
    ::memcpy(p + 4, cie_body, sizeof cie_body);
    p += 4 + sizeof cie_body;
    t.fde_at = static_cast<usize>(p - t.bytes);
    const usize fde_len = 4 + 8 + 8 + 1 + program_len;
    put32(p, static_cast<core::u32>(fde_len));
    put32(p + 4, static_cast<core::u32>(p + 4 - t.bytes));  // back to the CIE
    put64(p + 8, 0x1000);
    put64(p + 16, 0x100);
    p[24] = 0;  // no augmentation data
    ::memcpy(p + 25, program, program_len);
    put32(p + 25 + program_len, 0);  // terminator
    return t;
}

// A frame that pushes rbp, moves the CFA to rbp, and in an epilogue path
// remembers the state, goes back to the entry's rules and restores.
const u8 PROGRAM[] = {
    0x41,              // advance 1      -> 0x1001
    0x0e, 0x10,        // CFA offset 16
    0x86, 0x02,        // rbp at CFA - 16
    0x43,              // advance 3      -> 0x1004
    0x0d, 0x06,        // CFA register rbp
    0x44,              // advance 4      -> 0x1008
    0x0a,              // remember
    0x0c, 0x07, 0x08,  // CFA rsp + 8
    0xc6,              // restore rbp (to the CIE's rule: unchanged)
    0x42,              // advance 2      -> 0x100a
    0x0b,              // restore state
    0x42,              // advance 2      -> 0x100c
    0x14, 0x03, 0x03,  // rbx is CFA - 24 (val_offset)
    0x09, 0x0c, 0x00,  // r12 is held in rax
};

TEST_CASE(rows_follow_the_call_frame_program) {
    const Table t = make_table(PROGRAM, sizeof PROGRAM);
    const u8* fde = t.bytes + t.fde_at;
    struct Case {
        usize pc;
        core::u32 cfa_reg;
        core::i64 cfa_offset;
        uw::Rule rbp;
    } cases[] = {
        {0x1000, 7, 8, uw::Rule::Same},    {0x1001, 7, 16, uw::Rule::Offset}, {0x1003, 7, 16, uw::Rule::Offset},
        {0x1004, 6, 16, uw::Rule::Offset}, {0x1008, 7, 8, uw::Rule::Same},    {0x1009, 7, 8, uw::Rule::Same},
        {0x100a, 6, 16, uw::Rule::Offset}, {0x10ff, 6, 16, uw::Rule::Offset},
    };
    for (const Case& c : cases) {
        uw::FrameInfo info;
        CHECK(uw::parse_fde(fde, c.pc, info));
        CHECK_EQ(info.func_start, usize{0x1000});
        CHECK_EQ(info.row.cfa_reg, c.cfa_reg);
        CHECK_EQ(info.row.cfa_offset, c.cfa_offset);
        CHECK(info.row.regs[6].rule == c.rbp);
        CHECK(info.row.regs[uw::REG_RA].rule == uw::Rule::Offset);
        CHECK_EQ(info.row.regs[uw::REG_RA].value, core::i64{-8});
    }
    uw::FrameInfo info;
    CHECK(!uw::parse_fde(fde, 0x0fff, info));
    CHECK(!uw::parse_fde(fde, 0x1100, info));
    // An unknown instruction is a malformed table, not a guess.
    const u8 bad[] = {0x41, 0x3f};
    const Table b = make_table(bad, sizeof bad);
    CHECK(!uw::parse_fde(b.bytes + b.fde_at, 0x1002, info));
}

TEST_CASE(stepping_reads_the_caller_from_the_row) {
    const Table t = make_table(PROGRAM, sizeof PROGRAM);
    uw::FrameInfo info;
    CHECK(uw::parse_fde(t.bytes + t.fde_at, 0x1010, info));
    // A frame with rbp pointing at its saved rbp, the return address above.
    usize stack[4] = {0, 0xAAAA /* saved rbp */, 0x4242 /* return address */, 0};
    uw::Registers frame{};
    frame.r[6] = reinterpret_cast<usize>(&stack[1]);
    frame.r[0] = 0x1212;
    uw::Registers caller{};
    usize cfa = 0;
    CHECK(uw::step_registers(info.row, frame, caller, cfa));
    CHECK_EQ(cfa, reinterpret_cast<usize>(&stack[3]));
    CHECK_EQ(caller.r[uw::REG_SP], cfa);
    CHECK_EQ(caller.r[uw::REG_RA], usize{0x4242});
    CHECK_EQ(caller.r[6], usize{0xAAAA});
    CHECK_EQ(caller.r[3], cfa - 24);        // val_offset
    CHECK_EQ(caller.r[12], usize{0x1212});  // register
    // An undefined return address is the end of the stack.
    uw::Row last = info.row;
    last.regs[uw::REG_RA] = uw::RegisterRule{uw::Rule::Undefined, {0}};
    CHECK(!uw::step_registers(last, frame, caller, cfa));
}

usize g_word = 0x5151;

TEST_CASE(expressions) {
    uw::Registers regs{};
    regs.r[7] = 1000;
    regs.r[6] = 2000;
    u8 addr[11] = {10, 0x03};  // DW_OP_addr &g_word; DW_OP_deref
    put64(addr + 2, reinterpret_cast<usize>(&g_word));
    addr[10] = 0x06;
    struct Case {
        const char* expr;
        bool push;
        bool ok;
        usize value;
    } cases[] = {
        {"\x02\x77\x08", false, true, 1008},                           // breg7 + 8
        {"\x03\x31\x32\x22", false, true, 3},                          // 1 + 2
        {"\x04\x35\x33\x1c\x12", false, true, 2},                      // 5 - 3, dup
        {"\x02\x23\x10", true, true, 116},                             // initial + 16
        {"\x09\x31\x28\x04\x00\x35\x2f\x01\x00\x37", false, true, 7},  // branch taken
        {"\x09\x30\x28\x04\x00\x35\x2f\x01\x00\x37", false, true, 5},  // not taken, skip
        {"\x03\x11\x7f\x19", false, true, 1},                          // abs(-1)
        {"\x01\x22", false, false, 0},                                 // underflow
        {"\x01\xe0", false, false, 0},                                 // unknown operation
        {"\x03\x31\x30\x1b", false, false, 0},                         // division by 0
        {"\x04\x31\x2f\xf0\xff", false, false, 0},                     // skip before the start
        {"\x04\x31\x2f\x05\x00", false, false, 0},                     // skip past the end
        {"\x02\x0c\x01", false, false, 0},                             // const4u cut short
        {reinterpret_cast<const char*>(addr), false, true, 0x5151},    // addr, deref
    };
    for (const Case& c : cases) {
        usize value = 0;
        const bool ok = uw::evaluate_expression(reinterpret_cast<const u8*>(c.expr), regs, 100, c.push, value);
        CHECK_EQ(ok, c.ok);
        if (ok) CHECK_EQ(value, c.value);
    }
}

// ------------------------------------------------------------ real frames

struct Trace {
    usize ips[64];
    usize cfas[64];
    int count;
};

_Unwind_Reason_Code record(_Unwind_Context* context, void* argument) {
    auto* t = static_cast<Trace*>(argument);
    if (t->count == 64) return _URC_NORMAL_STOP;
    t->ips[t->count] = _Unwind_GetIP(context);
    t->cfas[t->count] = _Unwind_GetCFA(context);
    t->count += 1;
    return _URC_NO_REASON;
}

ZEPH_NOINLINE void trace_at(int depth, Trace& t) {
    if (depth == 0) {
        (void)_Unwind_Backtrace(&record, &t);
    } else {
        trace_at(depth - 1, t);
    }
    asm volatile("" ::: "memory");
}

TEST_CASE(backtrace_walks_out_to_the_start) {
    Trace t{};
    CHECK_EQ(_Unwind_Backtrace(&record, &t), _URC_END_OF_STACK);
    const int outer = t.count;
    CHECK(outer >= 2);
    t = Trace{};
    trace_at(3, t);
    // Four frames of trace_at, then this test's frames; the caller first.
    CHECK_EQ(t.count, outer + 4);
    // Each frame of trace_at (or of a clone the optimizer made) lies in a
    // function that starts before its instruction.
    for (int i = 0; i < 4; ++i) {
        void* const function = _Unwind_FindEnclosingFunction(reinterpret_cast<void*>(t.ips[i] - 1));
        CHECK(function != nullptr && reinterpret_cast<usize>(function) < t.ips[i]);
    }
    void* const callback = reinterpret_cast<void*>(&record);
    CHECK(_Unwind_FindEnclosingFunction(static_cast<char*>(callback) + 1) == callback);
    for (int i = 1; i < t.count; ++i) CHECK(t.cfas[i] > t.cfas[i - 1]);
    CHECK(_Unwind_FindEnclosingFunction(nullptr) == nullptr);
}

// A frame that realigns its stack (its CFA is an expression), one that
// allocates on the stack, and callee-saved registers that must come back.
ZEPH_NOINLINE void raise_in_aligned(zt_unwind::TestException& e) {
    alignas(64) volatile char buffer[64];
    buffer[0] = 1;
    zt_unwind::Tracker t(3);
    (void)zt_unwind::raise(e);
    buffer[1] = buffer[0];
}

ZEPH_NOINLINE void raise_in_alloca(zt_unwind::TestException& e, usize size) {
    volatile char* block = static_cast<volatile char*>(__builtin_alloca(size));
    block[0] = 2;
    zt_unwind::Tracker t(2);
    raise_in_aligned(e);
    block[1] = block[0];
}

ZEPH_NOINLINE core::u64 mix(core::u64 x) {
    asm volatile("" : "+r"(x));
    return x * 0x9E3779B97F4A7C15;
}

TEST_CASE(cleanups_and_registers_through_realigned_and_alloca_frames) {
    zt_unwind::dtor_log.clear();
    zt_unwind::TestException e;
    // Live across the raise, so kept in callee-saved registers.
    core::u64 a = mix(1), b = mix(2), c = mix(3), d = mix(4), f = mix(5);
    bool caught = false;
    try {
        zt_unwind::Tracker t(1);
        raise_in_alloca(e, 100);
    } catch (...) {
        caught = true;
    }
    CHECK(caught);
    CHECK_EQ(zt_unwind::dtor_log.len, 3);
    CHECK_EQ(zt_unwind::dtor_log.ids[0], 3);
    CHECK_EQ(zt_unwind::dtor_log.ids[1], 2);
    CHECK_EQ(zt_unwind::dtor_log.ids[2], 1);
    CHECK_EQ(e.deletions, 1);
    CHECK_EQ(a, mix(1));
    CHECK_EQ(b, mix(2));
    CHECK_EQ(c, mix(3));
    CHECK_EQ(d, mix(4));
    CHECK_EQ(f, mix(5));
}

// A forced unwind runs every cleanup and lets the stop function end it.
jmp_buf g_forced_exit;
usize g_stop_at = 0;
int g_stops = 0;

_Unwind_Reason_Code stop_at_test(int, _Unwind_Action actions, core::u64, _Unwind_Exception*, _Unwind_Context* context,
                                 void*) {
    g_stops += 1;
    if ((actions & _UA_END_OF_STACK) || _Unwind_GetCFA(context) >= g_stop_at) ::longjmp(g_forced_exit, 1);
    return _URC_NO_REASON;
}

ZEPH_NOINLINE void force_at(int depth, zt_unwind::TestException& e) {
    zt_unwind::Tracker t(depth);
    if (depth == 1) {
        (void)_Unwind_ForcedUnwind(&e.header, &stop_at_test, nullptr);
    } else {
        force_at(depth - 1, e);
    }
    asm volatile("" ::: "memory");
}

ZEPH_NOINLINE void force_from_here(zt_unwind::TestException& e) {
    g_stop_at = reinterpret_cast<usize>(__builtin_frame_address(0));
    if (setjmp(g_forced_exit) == 0) force_at(3, e);
}

TEST_CASE(forced_unwind_runs_cleanups_up_to_where_stop_ends_it) {
    zt_unwind::dtor_log.clear();
    zt_unwind::TestException e;
    g_stops = 0;
    force_from_here(e);
    CHECK_EQ(zt_unwind::dtor_log.len, 3);
    CHECK_EQ(zt_unwind::dtor_log.ids[0], 1);
    CHECK_EQ(zt_unwind::dtor_log.ids[2], 3);
    CHECK(g_stops >= 4);
}

// ------------------------------------------------- loaded objects, threads

[[noreturn]] void panic_in_callback(int) { core::panicking::panic("from the callback"); }

using PluginCall = void (*)(void (*)(int), int);
using PluginCount = int (*)();

struct Plugin {
    void* handle;
    PluginCall call;
    PluginCount cleanups;
};

Plugin load(const char* path) {
    Plugin p{::dlopen(path, RTLD_NOW | RTLD_LOCAL), nullptr, nullptr};
    if (p.handle != nullptr) {
        p.call = reinterpret_cast<PluginCall>(::dlsym(p.handle, "plugin_call"));
        p.cleanups = reinterpret_cast<PluginCount>(::dlsym(p.handle, "plugin_cleanups"));
    }
    return p;
}

bool panic_through(const Plugin& p, int depth) {
    return zeph::panic::catch_unwind([&] { p.call(&panic_in_callback, depth); }).is_err();
}

TEST_CASE(panics_unwind_through_objects_loaded_later) {
    zeph::panic::set_hook([](const zeph::panic::PanicInfo&) {});
    // A panic first, so that the objects at start-up are known already.
    CHECK(zeph::panic::catch_unwind([] { core::panicking::panic("first"); }).is_err());
    const Plugin a = load(ZEPH_UNWIND_PLUGIN_A);
    CHECK(a.handle != nullptr && a.call != nullptr);
    CHECK(panic_through(a, 3));
    CHECK_EQ(a.cleanups(), 3);
    CHECK_EQ(::dlclose(a.handle), 0);
    const Plugin b = load(ZEPH_UNWIND_PLUGIN_B);
    CHECK(b.handle != nullptr && b.call != nullptr);
    CHECK(panic_through(b, 2));
    CHECK_EQ(b.cleanups(), 2);
    (void)zeph::panic::take_hook();
}

constexpr int THREADS = 4;
constexpr int ROUNDS = 48;  // whole turns of the depths 1 to 4

void* panic_repeatedly(void* argument) {
    const Plugin& p = *static_cast<const Plugin*>(argument);
    usize caught = 0;
    for (int i = 0; i < ROUNDS; ++i) caught += panic_through(p, 1 + i % 4) ? 1 : 0;
    return reinterpret_cast<void*>(caught);
}

TEST_CASE(panics_in_several_threads_at_once) {
    zeph::panic::set_hook([](const zeph::panic::PanicInfo&) {});
    const Plugin p = load(ZEPH_UNWIND_PLUGIN_A);
    CHECK(p.call != nullptr);
    const int before = p.cleanups();
    pthread_t threads[THREADS];
    for (pthread_t& t : threads) CHECK_EQ(::pthread_create(&t, nullptr, &panic_repeatedly, const_cast<Plugin*>(&p)), 0);
    // A library loaded while they unwind changes the list under them.
    const Plugin b = load(ZEPH_UNWIND_PLUGIN_B);
    CHECK(b.handle != nullptr);
    usize total = 0;
    for (pthread_t t : threads) {
        void* result = nullptr;
        CHECK_EQ(::pthread_join(t, &result), 0);
        total += reinterpret_cast<usize>(result);
    }
    CHECK_EQ(total, usize{THREADS * ROUNDS});
    // Depths 1 to 4 in turn: 2.5 cleanups a round on average.
    CHECK_EQ(p.cleanups() - before, THREADS * ROUNDS * 5 / 2);
    (void)zeph::panic::take_hook();
}

}  // namespace
