// Reading the language-specific data area (LSDA) that the compiler emits for
// every function with cleanups or handlers: its header, the search of the
// call-site table for the entry that covers an instruction, and g++'s action
// and type tables.
//
// Two sets of rules are offered. `find_eh_action` is the library's own: an
// instruction that no entry covers needs nothing, and any non-zero action is
// a catch. `find_gxx_action` follows g++'s conventions: an instruction that no
// entry covers is an error (g++ leaves the calls of `noexcept` functions out
// of their tables), and the action indexes g++'s action table, of which only
// `catch (...)` ever matches.
//
// Nothing here touches the unwinder: a frame is described by a plain
// `FrameContext`, so the search can be driven by hand-built tables. Every
// read goes through a bounded core::bytes::Reader over the table's view, and
// the lengths a table declares bound its parts: the call-site table ends
// where its length says, and g++'s action records and type entries lie
// before the type table's base. A table that does not fit its view or its
// declared lengths is an error, never a read past them. The personality
// routine trusts compiler-written tables in memory, whose end nobody
// records, with a view that is open at the end (`table_in_memory`).
#pragma once

#include "core/base.hpp"
#include "core/bytes/reader.hpp"
#include "core/result/result.hpp"
#include "core/slice/slice.hpp"

namespace zeph::personality {

using core::bytes::DW_EH_PE_absptr;
using core::bytes::DW_EH_PE_aligned;
using core::bytes::DW_EH_PE_datarel;
using core::bytes::DW_EH_PE_funcrel;
using core::bytes::DW_EH_PE_indirect;
using core::bytes::DW_EH_PE_omit;
using core::bytes::DW_EH_PE_pcrel;
using core::bytes::DW_EH_PE_sdata2;
using core::bytes::DW_EH_PE_sdata4;
using core::bytes::DW_EH_PE_sdata8;
using core::bytes::DW_EH_PE_sleb128;
using core::bytes::DW_EH_PE_textrel;
using core::bytes::DW_EH_PE_udata2;
using core::bytes::DW_EH_PE_udata4;
using core::bytes::DW_EH_PE_udata8;
using core::bytes::DW_EH_PE_uleb128;

// Loads the machine word at an address of this process: how indirect
// pointers of tables in memory are resolved.
using LoadFn = core::Result<core::u64, core::bytes::ReadError> (*)(void* env, core::u64 address);

// What the search knows about one frame. The text and data bases are asked
// for only when a table uses the text- or data-relative encoding, since the
// unwinder cannot always supply them.
struct FrameContext {
    core::usize ip;                    // already moved into the call instruction
    core::usize func_start;            // start of the function (of its part, when split)
    core::Slice<const core::u8> lsda;  // a null view: the frame has no table
    core::usize (*text_base)(void* env);
    core::usize (*data_base)(void* env);
    void* env;  // handed to the two callbacks
    // Resolves indirect pointers; null makes them errors.
    LoadFn load = nullptr;
};

// A compiler-written table at `address` in memory: the view reaches to the
// end of the address space, since only the table's own lengths tell where it
// ends. Null for address 0.
ZEPH_EXPORT core::Slice<const core::u8> table_in_memory(core::usize address);

// Reads the word at `address` of this process, trusting it to be readable.
ZEPH_EXPORT core::Result<core::u64, core::bytes::ReadError> load_from_memory(void* env, core::u64 address);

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

// Reads one pointer in the given encoding with the frame's bases and moves
// the reader past it. Errors: the encoding is omitted or unsupported,
// function-relative with a function start of 0, indirect without `load`, or
// the value does not fit the reader.
ZEPH_EXPORT core::Result<core::usize, core::bytes::ReadError> read_encoded_pointer(core::bytes::Reader& reader,
                                                                                   core::u8 encoding,
                                                                                   const FrameContext& frame);

// The action for the frame under the library's rules and under g++'s.
ZEPH_EXPORT EHAction find_eh_action(const FrameContext& frame);
ZEPH_EXPORT EHAction find_gxx_action(const FrameContext& frame);

}  // namespace zeph::personality
