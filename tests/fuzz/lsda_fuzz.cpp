// The exception-table (LSDA) search under both rules, on arbitrary tables.
//
// Input: [ip offset, 2 bytes LE][flags][table]. The frame's function starts
// at 0x1000 (at 0 when flag bit 4 is set) and its ip lies the offset beyond.
// Indirect pointers load only from inside the table's view, so that any
// other read comes from the search itself and faults on the guard page.
//
// Properties, beyond finding no crash, trap or hang:
// - a landing pad is never 0, and the selector is 0 except for g++'s
//   catches, whose selector is their positive type filter;
// - the search over a prefix of the table (the last `flags & 15` bytes cut
//   off, at the same address) that succeeds gives the same answer over the
//   whole table: a search reads nothing beyond what it needs;
// - a cleanup or catch under g++'s rules is a cleanup or catch at the same
//   landing pad under the library's own.
#include <string.h>

#include "tests/fuzz/fuzz.hpp"
#include "zeph/personality/dwarf_eh.hpp"

using core::u64;
using core::u8;
using core::usize;
using namespace zeph::personality;

namespace {

struct View {
    const u8* data;
    usize len;
};

core::Result<u64, core::bytes::ReadError> load_inside(void* env, u64 address) {
    const View* view = static_cast<const View*>(env);
    const u64 start = reinterpret_cast<u64>(view->data);
    if (address < start || view->len < 8 || address - start > view->len - 8)
        return core::Err(core::bytes::ReadError(core::bytes::ReadErrorKind::UnexpectedEnd));
    u64 word;
    ::memcpy(&word, view->data + (address - start), 8);
    return core::Ok(word);
}

EHAction search(const u8* table, usize len, usize ip, usize func_start, bool gxx) {
    View view{table, len};
    FrameContext frame{
        .ip = ip,
        .func_start = func_start,
        .lsda = core::Slice<const u8>(table, len),
        .text_base = [](void*) -> usize { return 0x100000; },
        .data_base = [](void*) -> usize { return 0x200000; },
        .env = &view,
        .load = load_inside,
    };
    return gxx ? find_gxx_action(frame) : find_eh_action(frame);
}

bool same(EHAction a, EHAction b) {
    return a.kind == b.kind && a.landing_pad == b.landing_pad && a.selector == b.selector;
}

void check_shape(EHAction a, bool gxx, const char* rules) {
    if (a.kind == ActionKind::Cleanup || a.kind == ActionKind::Catch) {
        FUZZ_CHECKF(a.landing_pad != 0, "%s: %d at landing pad 0", rules, static_cast<int>(a.kind));
    }
    const bool selector_expected = gxx && a.kind == ActionKind::Catch;
    FUZZ_CHECKF(selector_expected ? a.selector != 0 : a.selector == 0, "%s: kind %d with selector %zu", rules,
                static_cast<int>(a.kind), a.selector);
}

void run(zfuzz::Bytes input) {
    if (input.len() < 3) return;
    const u8* in = input.data();
    const u8 flags = in[2];
    const usize func_start = flags & 0x10 ? 0 : 0x1000;
    const usize ip = func_start + (in[0] | usize{in[1]} << 8);
    const u8* table = in + 3;
    const usize len = input.len() - 3;
    const usize cut = flags & 15;
    const usize prefix = cut < len ? len - cut : 0;

    for (bool gxx : {false, true}) {
        const char* rules = gxx ? "g++ rules" : "own rules";
        const EHAction whole = search(table, len, ip, func_start, gxx);
        check_shape(whole, gxx, rules);
        const EHAction part = search(table, prefix, ip, func_start, gxx);
        check_shape(part, gxx, rules);
        if (part.kind != ActionKind::Error) {
            FUZZ_CHECKF(same(part, whole), "%s: %d at %#zx over %zu bytes, %d at %#zx over all %zu", rules,
                        static_cast<int>(part.kind), part.landing_pad, prefix, static_cast<int>(whole.kind),
                        whole.landing_pad, len);
        }
    }
    const EHAction gxx = search(table, len, ip, func_start, true);
    if (gxx.kind == ActionKind::Cleanup || gxx.kind == ActionKind::Catch) {
        const EHAction own = search(table, len, ip, func_start, false);
        FUZZ_CHECKF(
            (own.kind == ActionKind::Cleanup || own.kind == ActionKind::Catch) && own.landing_pad == gxx.landing_pad,
            "g++ rules: %d at %#zx, own rules: %d at %#zx", static_cast<int>(gxx.kind), gxx.landing_pad,
            static_cast<int>(own.kind), own.landing_pad);
    }
}

}  // namespace

const zfuzz::Target zfuzz::TARGET{"lsda", run, nullptr, 1024};
