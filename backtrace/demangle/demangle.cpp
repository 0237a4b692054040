// Choosing the scheme of a symbol name, the link-time suffixes, and the
// size-limited printing shared by the schemes.
#include "backtrace/demangle/demangle.hpp"

#include "backtrace/demangle/internal/out.hpp"
#include "backtrace/demangle/internal/schemes.hpp"
#include "core/fmt/formatter.hpp"
#include "core/panicking.hpp"

namespace zeph::stacktrace::demangle {
namespace {

using core::Str;
using core::usize;
using internal::Out;
using internal::Recognized;

// A sink that refuses text once `remaining` bytes have passed, and says so.
class SizeLimitedFmtAdapter final : public core::fmt::Write {
public:
    SizeLimitedFmtAdapter(core::fmt::Write& inner, usize limit) : inner_(inner), remaining_(limit) {}

    core::fmt::Result write_str(Str text) override {
        if (text.len() > remaining_) {
            exhausted_ = true;
            remaining_ = 0;
            return core::fmt::Error{};
        }
        remaining_ -= text.len();
        return inner_.write_str(text);
    }
    bool exhausted() const { return exhausted_; }

private:
    core::fmt::Write& inner_;
    usize remaining_;
    bool exhausted_ = false;
};

// Position of the first occurrence of `needle` in `hay`, or hay.len().
usize find(Str hay, Str needle) {
    if (needle.len() > hay.len()) return hay.len();
    for (usize i = 0; i + needle.len() <= hay.len(); ++i) {
        if (__builtin_memcmp(hay.data() + i, needle.data(), needle.len()) == 0) return i;
    }
    return hay.len();
}

// ".llvm.", then only 0-9, A-F and '@': a suffix of link-time optimization
// that names nothing a reader wants.
Str cut_llvm_suffix(Str text) {
    const usize at = find(text, ".llvm.");
    if (at == text.len()) return text;
    for (usize i = at + 6; i < text.len(); ++i) {
        const char c = text.data()[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '@')) return text;
    }
    return text.prefix_unchecked(at);
}

// A suffix is kept only when it looks like what link tools append: a
// period, then ASCII letters, digits and punctuation.
bool is_symbol_like(Str rest) {
    if (rest.data()[0] != '.') return false;
    for (char c : rest) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
                        (c >= '{' && c <= '~');
        if (!ok) return false;
    }
    return true;
}

// Whether no element escapes anything ('$', '.') and the last is no hash.
bool plain_elements(Str inner, usize elements) {
    for (char c : inner)
        if (c == '$' || c == '.') return false;
    return !internal::legacy::ends_with_hash(inner, elements);
}

}  // namespace

Demangle demangle(Str text) {
    Demangle d;
    d.text_ = cut_llvm_suffix(text);

    Style style = Style::Legacy;
    Recognized r = internal::legacy::recognize(d.text_);
    if (!r.ok) {
        style = Style::V0;
        r = internal::v0::recognize(d.text_);
    }
    // A length-prefixed name of plain elements without a hash is also a C++
    // name of a namespace member (a variable): it reads the same, except
    // that C++ spells the anonymous namespace, so the C++ reading wins.
    if (r.ok && style == Style::Legacy && r.rest.is_empty() && plain_elements(r.inner, r.elements) &&
        internal::cpp::recognize(d.text_).ok) {
        r.ok = false;
    }
    if (r.ok && (r.rest.is_empty() || is_symbol_like(r.rest))) {
        d.style_ = style;
        d.inner_ = r.inner;
        d.elements_ = r.elements;
        d.suffix_ = r.rest;
        return d;
    }
    // A C++ name carries its own clone suffixes.
    r = internal::cpp::recognize(d.text_);
    if (r.ok) {
        d.style_ = Style::Cpp;
        d.inner_ = r.inner;
    }
    return d;
}

core::Result<Demangle, TryDemangleError> try_demangle(Str text) {
    Demangle d = demangle(text);
    if (d.style() == Style::None) return core::Err(TryDemangleError{});
    return core::Ok(d);
}

core::fmt::Result Demangle::fmt(core::fmt::Formatter& f) const {
    if (style_ == Style::None) return f.write_str(text_);

    SizeLimitedFmtAdapter limited(f, MAX_SIZE);
    Out out(&limited);
    const bool alternate = f.alternate();
    switch (style_) {
        case Style::Legacy: internal::legacy::print(inner_, elements_, alternate, out); break;
        case Style::V0: internal::v0::print(inner_, alternate, out); break;
        case Style::Cpp: internal::cpp::print(text_, alternate, out); break;
        case Style::None: break;
    }
    if (out.failed()) {
        if (!limited.exhausted()) return core::fmt::Error{};
        if (f.write_str("{size limit reached}").is_err()) return core::fmt::Error{};
    } else if (limited.exhausted()) {
        core::panicking::panic("`fmt::Error` from `SizeLimitedFmtAdapter` was discarded");
    }
    return f.write_str(suffix_);
}

core::fmt::Result debug_try_demangle_error(core::fmt::Formatter& f) {
    return f.write_str("TryDemangleError { _priv: () }");
}
core::fmt::Result debug_size_limit_exhausted(core::fmt::Formatter& f) { return f.write_str("SizeLimitExhausted"); }

}  // namespace zeph::stacktrace::demangle
