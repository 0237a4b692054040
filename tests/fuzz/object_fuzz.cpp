// The object readers together on arbitrary files: ELF headers, sections,
// notes and symbol tables, compressed sections (both forms) through the
// DEFLATE decoder, and DWARF units, ranges, line programs and entries,
// resolving a spread of addresses. Truncated and bit-flipped copies of real
// objects give "no symbol", never a crash or a read outside the input.
#include "backtrace/symbolize/symbolize.hpp"
#include "tests/fuzz/fuzz.hpp"

namespace {

void run(zfuzz::Bytes input) {
    static const core::u64 ADDRS[] = {0, 1, 0x10, 0x20, 0x40, 0x100, 0x1000, 0x1100, 0x1110, 0x1120, 0x1130, 0x4000};
    const core::usize found =
        zeph::stacktrace::symbolize::internal::resolve_in_object(input, ADDRS, sizeof ADDRS / sizeof ADDRS[0]);
    // At most 64 inlined frames an address, or one symbol.
    FUZZ_CHECK(found <= 64 * (sizeof ADDRS / sizeof ADDRS[0]), "more frames than an address can have");
}

const char* const TOKENS[] = {
    "\x7f"
    "ELF",
    ".debug_info",
    ".debug_line",
    ".debug_abbrev",
    ".zdebug_info",
    "ZLIB",
    ".symtab",
    ".strtab",
    "GNU",
    nullptr};

}  // namespace

const zfuzz::Target zfuzz::TARGET{"object", run, TOKENS, 32768};
