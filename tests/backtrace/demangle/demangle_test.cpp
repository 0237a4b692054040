// Both schemes of the demangler: recognition, the plain and alternate
// forms, link-time suffixes and the limits.
#include "backtrace/demangle/demangle.hpp"

#include "alloc/fmt.hpp"
#include "alloc/string.hpp"
#include "tests/harness/harness.hpp"

namespace {

using ::alloc::string::String;
using core::Str;
using zeph::stacktrace::demangle::demangle;
using zeph::stacktrace::demangle::Style;

String plain(Str s) { return alloc::fmt::format<"{}">(demangle(s)); }
String alt(Str s) { return alloc::fmt::format<"{:#}">(demangle(s)); }

struct Case {
    Str mangled;
    Str shown;
    Str alternate;
};

void check_cases(const Case* cases, core::usize n) {
    for (core::usize i = 0; i < n; ++i) {
        const String shown = plain(cases[i].mangled);
        const String alternate = alt(cases[i].mangled);
        CHECK_EQ(shown.as_str(), cases[i].shown);
        CHECK_EQ(alternate.as_str(), cases[i].alternate);
    }
}

// The base-62 form of a back reference's position.
void push_backref(String& s, core::usize pos) {
    s.push('B');
    if (pos != 0) {
        char digits[16];
        core::usize n = 0;
        core::usize v = pos - 1;
        do {
            digits[n++] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"[v % 62];
            v /= 62;
        } while (v != 0);
        while (n > 0) s.push(static_cast<core::char_>(digits[--n]));
    }
    s.push('_');
}

}  // namespace

TEST_CASE(legacy_elements_escapes_and_hash) {
    static constexpr Case CASES[] = {
        {"_ZN4test3foo17h0123456789abcdefE", "test::foo::h0123456789abcdef", "test::foo"},
        {"_ZN9$LT$a$GT$7b$u20$c4d..eE", "<a>::b c::d::e", "<a>::b c::d::e"},
        {"_ZN13_$RF$$BP$x$C$4$SP$2..E", "&*x,::@::::", "&*x,::@::::"},
        // An unknown escape or an open '$' leaves the rest as it is.
        {"_ZN7a$ZZ$b.3c$dE", "a$ZZ$b.::c$d", "a$ZZ$b.::c$d"},
        // $u7f$ is a control character: not decoded.
        {"_ZN5$u7f$E", "$u7f$", "$u7f$"},
        {"ZN3fooE", "foo", "foo"},
        {"__ZN3fooE", "foo", "foo"},
        // Not a hash: the last element is kept in the alternate form too.
        {"_ZN3foo5hxyz0E", "foo::hxyz0", "foo::hxyz0"},
    };
    check_cases(CASES, sizeof CASES / sizeof CASES[0]);
    CHECK(demangle("_ZN4test3foo17h0123456789abcdefE").style() == Style::Legacy);
}

TEST_CASE(link_time_suffixes) {
    static constexpr Case CASES[] = {
        {"_ZN3foo3barE.llvm.1234ABCD", "foo::bar", "foo::bar"},
        {"_ZN3foo3barE.llvm.12@34", "foo::bar", "foo::bar"},
        // lowercase hexadecimal is not a link-time suffix: kept as a word.
        {"_ZN3foo3barE.llvm.abc", "foo::bar.llvm.abc", "foo::bar.llvm.abc"},
        {"_ZN3foo3barE.cold", "foo::bar.cold", "foo::bar.cold"},
        {"_ZN3foo3barE.a b", "_ZN3foo3barE.a b", "_ZN3foo3barE.a b"},
        {"_ZN3foo3barE!x", "_ZN3foo3barE!x", "_ZN3foo3barE!x"},
    };
    check_cases(CASES, sizeof CASES / sizeof CASES[0]);
    CHECK(demangle("_ZN3foo3barE.a b").style() == Style::None);
    CHECK_EQ(demangle("_ZN3foo3barE.llvm.1234").as_str(), Str("_ZN3foo3barE"));
}

TEST_CASE(unrecognized_text_prints_as_it_is) {
    static constexpr Str TEXTS[] = {"main",
                                    "",
                                    "_ZN3foo",
                                    "_ZN99fooE",
                                    "_ZN3fo\xc3\xa9"
                                    "E",
                                    "_R",
                                    "_Rx",
                                    "_RNvC3foo"};
    for (Str t : TEXTS) {
        CHECK(demangle(t).style() == Style::None);
        const String shown = plain(t);
        CHECK_EQ(shown.as_str(), t);
        CHECK(zeph::stacktrace::demangle::try_demangle(t).is_err());
    }
    const String error = alloc::fmt::format<"{:?}">(zeph::stacktrace::demangle::TryDemangleError{});
    CHECK_EQ(error.as_str(), Str("TryDemangleError { _priv: () }"));
    const String limit = alloc::fmt::format<"{:?}">(zeph::stacktrace::demangle::SizeLimitExhausted{});
    CHECK_EQ(limit.as_str(), Str("SizeLimitExhausted"));
}

TEST_CASE(tagged_paths) {
    static constexpr Case CASES[] = {
        // s123_ is 3971 + 1 in base 62, plus one for being present: f85.
        {"_RNvCs123_7mycrate3foo", "mycrate[f85]::foo", "mycrate::foo"},
        {"_RNvC7mycrate3foo", "mycrate[0]::foo", "mycrate::foo"},
        {"_RNCNvC4mycr4main0", "mycr[0]::main::{closure#0}", "mycr::main::{closure#0}"},
        {"_RNCNvC4mycr4mains_4name", "mycr[0]::main::{closure:name#1}", "mycr::main::{closure:name#1}"},
        {"_RNSNvC1a1b6vtable", "a[0]::b::{shim:vtable#0}", "a::b::{shim:vtable#0}"},
        {"_RINvC1a3fooxmE", "a[0]::foo::<i64, u32>", "a::foo::<i64, u32>"},
        {"_RNvMNtC1a1bNtB2_1S3new", "<a[0]::b::S>::new", "<a::b::S>::new"},
        {"_RNvXC1aNtC1a1SNtC1a1T1f", "<a[0]::S as a[0]::T>::f", "<a::S as a::T>::f"},
        {"_RNvYNtC1a1SNtC1a1T1f", "<a[0]::S as a[0]::T>::f", "<a::S as a::T>::f"},
        // Punycode: "gdel" + 'ö' is "gdel-5qa"; an undecodable part stays encoded.
        {"_RNvC1au8gdel_5qa", "a[0]::gödel", "a::gödel"},
        {"_RNvC1au5a_b_c", "a[0]::punycode{a_b-c}", "a::punycode{a_b-c}"},
        // The instantiating unit is parsed, not shown; a word suffix is kept.
        {"_RNvC1a1fC1b", "a[0]::f", "a::f"},
        {"_RNvC1a1f.cold", "a[0]::f.cold", "a::f.cold"},
    };
    check_cases(CASES, sizeof CASES / sizeof CASES[0]);
}

TEST_CASE(tagged_types_and_consts) {
    static constexpr Case CASES[] = {
        {"_RINvC1a1fTaEE", "a[0]::f::<(i8,)>", "a::f::<(i8,)>"},
        {"_RINvC1a1fTEE", "a[0]::f::<()>", "a::f::<()>"},
        {"_RINvC1a1fRL_eQOPbASmj3_E", "a[0]::f::<&str, &mut *mut *const bool, [[u32]; 3usize]>",
         "a::f::<&str, &mut *mut *const bool, [[u32]; 3]>"},
        {"_RINvC1a1fFG_KCRL0_hEuE", "a[0]::f::<for<'a> extern \"C\" fn(&'a u8)>",
         "a::f::<for<'a> extern \"C\" fn(&'a u8)>"},
        {"_RINvC1a1fFUK6systemEzE", "a[0]::f::<unsafe extern \"system\" fn() -> !>",
         "a::f::<unsafe extern \"system\" fn() -> !>"},
        {"_RINvC1a1fDNtC1a1TEL_E", "a[0]::f::<dyn a[0]::T>", "a::f::<dyn a::T>"},
        {"_RINvC1a1fDINtC1a1ImEp4ItemhEL_E", "a[0]::f::<dyn a[0]::I<u32, Item = u8>>",
         "a::f::<dyn a::I<u32, Item = u8>>"},
        {"_RINvC1a1fDNtC1a1Tp1Xhp1YtEL_E", "a[0]::f::<dyn a[0]::T<X = u8, Y = u16>>",
         "a::f::<dyn a::T<X = u8, Y = u16>>"},
        {"_RINvC1a1fKj7b_Kan11_Kb0_Kb1_Kc61_Kc27_KpE", "a[0]::f::<123usize, -17i8, false, true, 'a', '\\'', _>",
         "a::f::<123, -17, false, true, 'a', '\\'', _>"},
        {"_RINvC1a1fKo1ffffffffffffffffff_E", "a[0]::f::<0x1ffffffffffffffffffu128>", "a::f::<0x1ffffffffffffffffff>"},
        {"_RINvC1a1fKRe68692227_E", "a[0]::f::<\"hi\\\"'\">", "a::f::<\"hi\\\"'\">"},
        {"_RINvC1a1fKe6869_E", "a[0]::f::<{*\"hi\"}>", "a::f::<{*\"hi\"}>"},
        {"_RINvC1a1fKTh1_b0_EE", "a[0]::f::<{(1u8, false)}>", "a::f::<{(1, false)}>"},
        {"_RINvC1a1fKAh1_h2_EE", "a[0]::f::<{[1u8, 2u8]}>", "a::f::<{[1, 2]}>"},
        {"_RINvC1a1fKVNtC1a1PS1xh1_1yb1_EE", "a[0]::f::<{a[0]::P { x: 1u8, y: true }}>",
         "a::f::<{a::P { x: 1, y: true }}>"},
        {"_RINvC1a1fKVNtC1a1ETh1_EE", "a[0]::f::<{a[0]::E(1u8)}>", "a::f::<{a::E(1)}>"},
        {"_RINvC1a1fKVNtC1a1UUE", "a[0]::f::<{a[0]::U}>", "a::f::<{a::U}>"},
        // A const of an invalid value: the marker, then "?" for the rest.
        {"_RINvC1a1fKb2_xE", "a[0]::f::<{invalid syntax}>", "a::f::<{invalid syntax}>"},
        // A back reference to a type.
        {"_RINvC1a1fRxB7_E", "a[0]::f::<&i64, &i64>", "a::f::<&i64, &i64>"},
    };
    check_cases(CASES, sizeof CASES / sizeof CASES[0]);
}

TEST_CASE(tagged_lifetimes_bound_and_free) {
    static constexpr Case CASES[] = {
        {"_RINvC1a1fFG0_RL0_hRL_tEuE", "a[0]::f::<for<'a, 'b> fn(&'b u8, &u16)>",
         "a::f::<for<'a, 'b> fn(&'b u8, &u16)>"},
        // A lifetime that no binder bound.
        {"_RINvC1a1fRL1_hE", "a[0]::f::<&{invalid syntax} ?>", "a::f::<&{invalid syntax} ?>"},
    };
    check_cases(CASES, sizeof CASES / sizeof CASES[0]);
}

TEST_CASE(tagged_back_references_are_checked_and_bounded) {
    // A reference must point backwards.
    CHECK(demangle("_RINvC1a1fB7_E").style() == Style::None);
    CHECK(demangle("_RINvC1a1fBz_E").style() == Style::None);

    // Each type refers to the previous one twice: the printed form doubles
    // with every level, the symbol grows linearly. Recognition stays
    // linear; printing stops at the size limit.
    String s;
    s.push_str("_RINvC1a1fTx");
    core::usize previous = 9;  // position of "x" after "_R"
    for (int level = 0; level < 40; ++level) {
        const core::usize here = s.len() - 2;
        s.push('T');
        push_backref(s, previous);
        push_backref(s, previous);
        s.push('E');
        previous = here;
    }
    s.push_str("EE");
    CHECK(demangle(s.as_str()).style() == Style::V0);
    const String shown = plain(s.as_str());
    CHECK(shown.len() < 1100000);
    CHECK(zt::contains(shown.as_str(), "{size limit reached}"));
}

TEST_CASE(tagged_recursion_limit) {
    // A chain of references to references: each level adds depth only when
    // followed, so recognition passes and printing reaches the limit.
    String s;
    s.push_str("_RINvC1a1fTx");
    core::usize previous = 9;
    for (int level = 0; level < 300; ++level) {
        const core::usize here = s.len() - 2;
        s.push('R');
        push_backref(s, previous);
        previous = here;
    }
    s.push_str("EE");
    CHECK(demangle(s.as_str()).style() == Style::V0);
    const String shown = plain(s.as_str());
    CHECK(zt::contains(shown.as_str(), "{recursion limit reached}"));

    // Nesting written out in full is refused by recognition.
    String deep;
    deep.push_str("_RINvC1a1f");
    for (int i = 0; i < 600; ++i) deep.push('R');
    deep.push_str("xE");
    CHECK(demangle(deep.as_str()).style() == Style::None);
}
