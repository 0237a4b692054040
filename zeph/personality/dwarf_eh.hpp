// Reading the language-specific data area (LSDA) that the compiler emits for
// every function with cleanups or handlers: the DWARF variable-length
// integers, the encoded pointers of the exception-header format, and the
// search of the call-site table for the entry that covers an instruction.
//
// Two sets of rules are offered. `find_eh_action` is the library's own: an
// instruction that no entry covers needs nothing, and any non-zero action is
// a catch. `find_gxx_action` follows g++'s conventions: an instruction that no
// entry covers is an error (g++ leaves the calls of `noexcept` functions out
// of their tables), and the action indexes g++'s action table, of which only
// `catch (...)` ever matches.
//
// Nothing here touches the unwinder: a frame is described by a plain
// `FrameContext`, so the search can be driven by hand-built tables. The
// tables themselves are trusted to lie in readable memory.
#pragma once

#include "core/base.hpp"
#include "core/option/option.hpp"

namespace zeph::personality {

// DWARF exception-header pointer encodings (one byte: format in the low
// four bits, application in bits 4-6, indirection in bit 7).
inline constexpr core::u8 DW_EH_PE_absptr = 0x00;
inline constexpr core::u8 DW_EH_PE_uleb128 = 0x01;
inline constexpr core::u8 DW_EH_PE_udata2 = 0x02;
inline constexpr core::u8 DW_EH_PE_udata4 = 0x03;
inline constexpr core::u8 DW_EH_PE_udata8 = 0x04;
inline constexpr core::u8 DW_EH_PE_sleb128 = 0x09;
inline constexpr core::u8 DW_EH_PE_sdata2 = 0x0A;
inline constexpr core::u8 DW_EH_PE_sdata4 = 0x0B;
inline constexpr core::u8 DW_EH_PE_sdata8 = 0x0C;
inline constexpr core::u8 DW_EH_PE_pcrel = 0x10;
inline constexpr core::u8 DW_EH_PE_textrel = 0x20;
inline constexpr core::u8 DW_EH_PE_datarel = 0x30;
inline constexpr core::u8 DW_EH_PE_funcrel = 0x40;
inline constexpr core::u8 DW_EH_PE_aligned = 0x50;
inline constexpr core::u8 DW_EH_PE_indirect = 0x80;
inline constexpr core::u8 DW_EH_PE_omit = 0xFF;

// What the search knows about one frame. The text and data bases are asked
// for only when a table uses the text- or data-relative encoding, since the
// unwinder cannot always supply them.
struct FrameContext {
    core::usize ip;          // already moved into the call instruction
    core::usize func_start;  // start of the function (of its part, when split)
    const core::u8* lsda;    // null: the frame has no table
    core::usize (*text_base)(void* env);
    core::usize (*data_base)(void* env);
    void* env;  // handed to the two callbacks
};

enum class ActionKind : core::u8 { None, Cleanup, Catch, Error };

// The outcome of the search for one frame. For Cleanup and Catch,
// `landing_pad` is the address to resume at and `selector` the value the
// landing pad expects in the second exception register: 0 under the
// library's rules; under g++'s, the type index of the matching `catch (...)`,
// or 0 for a cleanup.
struct EHAction {
    ActionKind kind;
    core::usize landing_pad;
    core::usize selector;

    static constexpr EHAction none() { return {ActionKind::None, 0, 0}; }
    static constexpr EHAction error() { return {ActionKind::Error, 0, 0}; }
};

// DWARF ULEB128 and SLEB128; the cursor moves past the value. Bits beyond
// the 64th are dropped.
ZEPH_EXPORT core::u64 read_uleb128(const core::u8*& cursor);
ZEPH_EXPORT core::i64 read_sleb128(const core::u8*& cursor);

// Reads one pointer in the given encoding and moves the cursor past it.
// None: the encoding is omitted or unsupported, or function-relative with a
// function start of 0.
ZEPH_EXPORT core::Option<core::usize> read_encoded_pointer(const core::u8*& cursor, core::u8 encoding,
                                                           const FrameContext& frame);

// The action for the frame under the library's rules and under g++'s.
ZEPH_EXPORT EHAction find_eh_action(const FrameContext& frame);
ZEPH_EXPORT EHAction find_gxx_action(const FrameContext& frame);

}  // namespace zeph::personality
