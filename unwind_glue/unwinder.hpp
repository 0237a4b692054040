// The library's unwinder: the level-1 interface of the Itanium
// exception-handling ABI (`_Unwind_RaiseException`, `_Unwind_Resume` and the
// rest, declared in zeph/personality/unwind.hpp) for x86-64, driven by the
// DWARF call-frame information of .eh_frame.
//
// One frame is stepped to its caller like this:
//   1. The loaded object that holds the instruction is found with
//      dl_iterate_phdr (its PT_GNU_EH_FRAME segment). A per-thread cache of
//      the objects found keeps that to one short call, valid while the
//      loaded-object list's add and subtract counters stay the same.
//   2. The object's .eh_frame_hdr table is binary-searched for the FDE.
//   3. The CIE's initial instructions and the FDE's instructions are run up
//      to the instruction, which gives the row: how to compute the frame's
//      CFA and where each register of the caller was saved.
//   4. The caller's registers are read from that row; its stack pointer is
//      the CFA and its instruction the saved return address.
// Both phases of a raise, and `_Unwind_Resume` after each cleanup, walk the
// frames this way, mostly through the same instructions, and so does the
// next panic: the rows of steps 1-3 are kept in a process-wide cache of 128
// entries (64 sets of two) indexed by the instruction's address. Each entry is guarded by a
// sequence word (odd while it is written), so that readers copy it without a
// lock; a busy or torn entry is a miss. The loaded-object list's counters
// are part of the key, so loading or unloading a library makes every entry
// a miss. Nothing is allocated, and a walk never waits for another thread.
//
// A frame without unwind information (musl's own, or an object linked
// without --eh-frame-hdr) ends the walk: a raise that reaches one returns
// `_URC_END_OF_STACK`. The text- and data-relative bases have no meaning on
// x86-64; asking for one ends the process.
//
// The rest of this header is the part the tests drive with tables of their
// own: the row computed from a CIE and an FDE, and the DWARF expressions
// that rows may use.
#pragma once

#include "core/base.hpp"

namespace zeph::unwind_glue::unwinder {

// DWARF register numbers of x86-64: rax, rdx, rcx, rbx, rsi, rdi, rbp, rsp,
// r8-r15, and 16 for the return address.
inline constexpr core::u32 REG_SP = 7;
inline constexpr core::u32 REG_RA = 16;
inline constexpr core::u32 REG_COUNT = 17;

struct Registers {
    core::usize r[REG_COUNT];
};

// How the caller's value of a register is found, once the CFA is known.
enum class Rule : core::u8 {
    Same,           // unchanged (not saved by this frame)
    Undefined,      // lost; for the return address: the end of the stack
    Offset,         // saved at CFA + value
    ValOffset,      // is CFA + value
    Register,       // held in register `value`
    Expression,     // saved at the address the expression computes
    ValExpression,  // is the value the expression computes
};

struct RegisterRule {
    Rule rule;
    union {
        core::i64 value;       // offset or register number
        const core::u8* expr;  // the expression's length (ULEB128) and bytes
    };
};

struct Row {
    core::u32 cfa_reg;
    core::i64 cfa_offset;
    const core::u8* cfa_expr;  // non-null: the CFA is this expression's value
    core::usize args_size;     // bytes of arguments pushed at this point
    core::u32 saved;           // bit i: regs[i] is not Same (set by parse_fde)
    RegisterRule regs[REG_COUNT];
};

// What the FDE of one instruction says about its function.
struct FrameInfo {
    core::usize func_start;
    core::usize func_end;
    core::usize lsda;         // 0: none
    core::usize personality;  // 0: none
    bool signal_frame;        // the CIE's 'S': the frame of a signal trampoline
    Row row;                  // the row at the instruction
};

// Reads the FDE at `fde` (an .eh_frame entry in memory) and computes the row
// at `pc`. False if the entry is malformed or does not cover `pc`.
ZEPH_EXPORT bool parse_fde(const core::u8* fde, core::usize pc, FrameInfo& info);

// Evaluates a DWARF expression (its ULEB128 length, then its operations)
// against the registers, with `initial` pushed first when `push_initial`.
// False for an operation it does not know or a stack that underflows or
// overflows.
ZEPH_EXPORT bool evaluate_expression(const core::u8* expr, const Registers& regs, core::usize initial,
                                     bool push_initial, core::usize& result);

// What the unwind information of this process says about the instruction at
// `pc`: its FDE is looked up and read, or the result of an earlier lookup is
// taken from the cache. False if no unwind information covers `pc`.
ZEPH_EXPORT bool find_frame_info(core::usize pc, FrameInfo& info);

// Computes the caller's registers from a frame's registers and row. False if
// the frame's return address is undefined (the outermost frame).
ZEPH_EXPORT bool step_registers(const Row& row, const Registers& frame, Registers& caller, core::usize& cfa);

}  // namespace zeph::unwind_glue::unwinder
