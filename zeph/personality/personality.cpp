#include "zeph/personality/personality.hpp"

#include "zeph/personality/dwarf_eh.hpp"

namespace zeph::personality {

using core::usize;

_Unwind_Reason_Code run_personality(Rules rules, int version, _Unwind_Action actions, _Unwind_Exception* exception,
                                    void* context, const ContextOps& ops) {
    if (version != 1) return _URC_FATAL_PHASE1_ERROR;

    int ip_before_instruction = 0;
    usize ip = ops.ip_info(context, &ip_before_instruction);
    // A return address points after its call, possibly at the next call
    // site's range; one byte back is inside the call instruction. Frames
    // interrupted by a signal already point at the faulting instruction.
    if (!ip_before_instruction) ip -= 1;
    FrameContext frame{
        .ip = ip,
        .func_start = ops.region_start(context),
        .lsda = table_in_memory(ops.lsda(context)),
        .text_base = ops.text_base,
        .data_base = ops.data_base,
        .env = context,
        .load = load_from_memory,
    };

    EHAction action = rules == Rules::Vesk ? find_eh_action(frame) : find_gxx_action(frame);
    if (action.kind == ActionKind::Error) return _URC_FATAL_PHASE1_ERROR;
    if (actions & _UA_SEARCH_PHASE) {
        return action.kind == ActionKind::Catch ? _URC_HANDLER_FOUND : _URC_CONTINUE_UNWIND;
    }
    if (action.kind == ActionKind::None) return _URC_CONTINUE_UNWIND;
    ops.set_gr(context, 0, reinterpret_cast<usize>(exception));
    ops.set_gr(context, 1, action.selector);
    ops.set_ip(context, action.landing_pad);
    return _URC_INSTALL_CONTEXT;
}

namespace {

_Unwind_Context* as_context(void* context) { return static_cast<_Unwind_Context*>(context); }

constexpr ContextOps unwinder_ops{
    .lsda = [](void* c) { return _Unwind_GetLanguageSpecificData(as_context(c)); },
    .ip_info = [](void* c, int* before) { return _Unwind_GetIPInfo(as_context(c), before); },
    .region_start = [](void* c) { return _Unwind_GetRegionStart(as_context(c)); },
    .text_base = [](void* c) { return _Unwind_GetTextRelBase(as_context(c)); },
    .data_base = [](void* c) { return _Unwind_GetDataRelBase(as_context(c)); },
    .set_gr = [](void* c, int index, usize value) { _Unwind_SetGR(as_context(c), index, value); },
    .set_ip = [](void* c, usize value) { _Unwind_SetIP(as_context(c), value); },
};

}  // namespace

}  // namespace zeph::personality

// The exception class is not consulted by either routine: cleanups run for
// foreign exceptions too, and a catching frame receives them and decides.
_Unwind_Reason_Code vesk_eh_personality(int version, _Unwind_Action actions, core::u64, _Unwind_Exception* exception,
                                        _Unwind_Context* context) {
    using namespace zeph::personality;
    return run_personality(Rules::Vesk, version, actions, exception, context, unwinder_ops);
}

_Unwind_Reason_Code __gxx_personality_v0(int version, _Unwind_Action actions, core::u64, _Unwind_Exception* exception,
                                         _Unwind_Context* context) {
    using namespace zeph::personality;
    return run_personality(Rules::Gxx, version, actions, exception, context, unwinder_ops);
}
