// Turning a code address of the running process into symbols: function
// names (several when functions were inlined, innermost first), source
// files, lines and columns from debug information, or the name from the
// object's symbol table.
//
//     resolve_unsynchronized(ip, [&](const Symbol& s) { print(s.name(), s.filename(), s.lineno()); });
//
// The views a Symbol hands out point into the mapping cache and are valid
// only during the callback. Nothing here is synchronized: callers hold the
// backtrace lock (zeph/sys_common/backtrace.hpp). Nothing here panics or
// reports errors: what cannot be read yields fewer symbols or none.
#pragma once

#include "core/base.hpp"
#include "core/fmt/traits.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "zeph/sys_common/backtrace_frame.hpp"

namespace zeph::stacktrace {

class SymbolName;

namespace symbolize {

using Bytes = core::Slice<const core::u8>;

class Symbol {
public:
    // A frame of the debug information.
    static Symbol frame(core::usize addr, core::Option<Bytes> name, core::Option<Bytes> file,
                        core::Option<core::u32> line, core::Option<core::u32> column) {
        return Symbol(true, addr, name, file, line, column);
    }
    // A hit in the symbol table.
    static Symbol symtab(core::usize addr, Bytes name) {
        return Symbol(false, addr, name, core::None, core::None, core::None);
    }

    bool is_debug_info() const { return debug_info_; }
    core::usize addr() const { return addr_; }
    // The raw, still-mangled name bytes.
    core::Option<Bytes> name_bytes() const { return name_; }
    core::Option<Bytes> filename() const { return file_; }
    core::Option<core::u32> lineno() const { return line_; }
    core::Option<core::u32> colno() const { return column_; }
    // The name, demangled when it is UTF-8 and recognized.
    ZEPH_EXPORT core::Option<SymbolName> name() const;

private:
    Symbol(bool debug_info, core::usize addr, core::Option<Bytes> name, core::Option<Bytes> file,
           core::Option<core::u32> line, core::Option<core::u32> column)
        : debug_info_(debug_info), addr_(addr), name_(name), file_(file), line_(line), column_(column) {}

    bool debug_info_;
    core::usize addr_;
    core::Option<Bytes> name_;
    core::Option<Bytes> file_;
    core::Option<core::u32> line_;
    core::Option<core::u32> column_;
};

using ResolveFn = void (*)(void* context, const Symbol& symbol);
ZEPH_EXPORT void resolve_unsynchronized_raw(core::usize addr, ResolveFn callback, void* context);

// The symbols of an address as the instruction pointer of a frame.
template <class F> void resolve_unsynchronized(core::usize addr, F&& callback) {
    resolve_unsynchronized_raw(
        addr, [](void* context, const Symbol& s) { (*static_cast<decltype(&callback)>(context))(s); }, &callback);
}
template <class F> void resolve_frame_unsynchronized(const backtrace::Frame& frame, F&& callback) {
    resolve_unsynchronized(frame.ip(), callback);
}

ZEPH_EXPORT core::fmt::Result debug_symbol(const Symbol& s, core::fmt::Formatter& f);

namespace internal {
// Reads `file` as an object in memory (its sections, compressed ones
// inflated, its symbol list and debug information) and resolves each of
// `addrs` (file addresses) in it, as for a loaded object; returns the
// number of frames and symbols found. For fuzzing the readers together.
ZEPH_EXPORT core::usize resolve_in_object(Bytes file, const core::u64* addrs, core::usize count);
}  // namespace internal

}  // namespace symbolize
}  // namespace zeph::stacktrace

template <> struct core::fmt::Debug<zeph::stacktrace::symbolize::Symbol> {
    static core::fmt::Result fmt(const zeph::stacktrace::symbolize::Symbol& s, core::fmt::Formatter& f) {
        return zeph::stacktrace::symbolize::debug_symbol(s, f);
    }
};
