// zeph::env: the process's environment variables, its arguments, the
// current, home and temporary directories, the running executable and
// PATH-style lists.
//
//     core::Option<OsString> path = zeph::env::var_os("PATH");
//     core::Result<String, zeph::env::VarError> home = zeph::env::var("HOME");
//     zeph::env::set_var("LANG", "C");                 // panics on failure
//     for (auto& [name, value] : zeph::env::vars_os()) ...
//     for (String& arg : zeph::env::args()) ...
//     for (OsString& dir : zeph::env::split_paths(path.unwrap())) ...
//     OsString joined = zeph::env::join_paths({"/bin", "/usr/bin"}).unwrap();
//
// Names, values and arguments are OsStrings: bytes without a nul. The
// String forms (var, vars, args) convert to UTF-8: var reports other bytes
// as VarError::NotUnicode, vars and args panic with the unwrap message when
// they reach such a pair or argument. Every value is a copy: the iterators
// own a snapshot taken when they were made, and later changes to the
// environment do not show in them.
//
// Lookups and listings take the environment lock for reading, set_var and
// remove_var for writing (zeph/sys/unix/env.hpp), so they are safe to call
// from any thread against each other; code that calls the C library's
// setenv or putenv directly bypasses the lock.
//
// current_dir, home_dir, temp_dir and current_exe hand out PathBufs;
// split_paths hands out the bytes of each piece.
//
// Traps:
// - set_var and remove_var panic when the name is empty, contains '=' or a
//   nul byte, or the value contains a nul byte; var_os of a name with a nul
//   byte is simply none.
// - args is empty in a program that did not start through the library's
//   start-up routine (nothing captured the arguments).
#pragma once

#include "alloc/string.hpp"
#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/lang/initializer_list.hpp"
#include "core/meta.hpp"
#include "core/option/option.hpp"
#include "core/result/result.hpp"
#include "core/str/str.hpp"
#include "zeph/ffi/os_str.hpp"
#include "zeph/io/error/error.hpp"
#include "zeph/path.hpp"
#include "zeph/sys/unix/args.hpp"
#include "zeph/sys/unix/env.hpp"
#include "zeph/sys/unix/internal/snapshot.hpp"

namespace zeph::env {

using ::alloc::string::String;
using ffi::OsStr;
using ffi::OsString;
// One variable: members `name` and `value`.
using sys::unix_::os::EnvPair;

// Why var gave no String. Display "environment variable not found", or
// "environment variable was not valid unicode: " and the value's Debug form.
class VarError {
public:
    enum class Tag : core::u8 { NotPresent, NotUnicode };

    static VarError NotPresent() { return VarError(Tag::NotPresent, OsString()); }
    static VarError NotUnicode(OsString&& value) { return VarError(Tag::NotUnicode, core::move(value)); }

    VarError(VarError&&) = default;
    VarError& operator=(VarError&&) = default;
    VarError clone() const { return VarError(tag_, value_.clone()); }

    Tag tag() const { return tag_; }
    bool is_not_present() const { return tag_ == Tag::NotPresent; }
    // The value that is not UTF-8 (empty for NotPresent).
    const OsString& value() const { return value_; }
    OsString into_value() { return core::move(value_); }

    core::Str description() const {
        return tag_ == Tag::NotPresent ? core::Str("environment variable not found")
                                       : core::Str("environment variable was not valid unicode");
    }

    friend bool operator==(const VarError& a, const VarError& b) { return a.tag_ == b.tag_ && a.value_ == b.value_; }

private:
    VarError(Tag tag, OsString&& value) : tag_(tag), value_(core::move(value)) {}

    Tag tag_;
    OsString value_;
};

// The environment's (name, value) pairs, in the C library's order.
// Debug: "VarsOs { .. }".
class VarsOs {
public:
    explicit VarsOs(sys::unix_::os::Env&& inner) : inner_(core::move(inner)) {}

    core::Option<EnvPair<OsString>> next() { return inner_.next(); }
    sys::unix_::internal::Cursor<VarsOs, EnvPair<OsString>> begin() {
        return sys::unix_::internal::Cursor<VarsOs, EnvPair<OsString>>(*this);
    }
    sys::unix_::internal::CursorEnd end() { return {}; }

private:
    sys::unix_::os::Env inner_;
};

// The same pairs as Strings; a name or value that is not UTF-8 panics when
// it is reached. Debug: "Vars { .. }".
class Vars {
public:
    explicit Vars(VarsOs&& inner) : inner_(core::move(inner)) {}

    ZEPH_EXPORT core::Option<EnvPair<String>> next();
    sys::unix_::internal::Cursor<Vars, EnvPair<String>> begin() {
        return sys::unix_::internal::Cursor<Vars, EnvPair<String>>(*this);
    }
    sys::unix_::internal::CursorEnd end() { return {}; }

private:
    VarsOs inner_;
};

// The arguments, from either end, with their exact count.
// Debug: "ArgsOs { inner: [...] }" with the arguments not yet taken.
class ArgsOs {
public:
    explicit ArgsOs(sys::unix_::args::Args&& inner) : inner_(core::move(inner)) {}

    core::Option<OsString> next() { return inner_.next(); }
    core::Option<OsString> next_back() { return inner_.next_back(); }
    core::usize len() const { return inner_.len(); }
    bool is_empty() const { return inner_.is_empty(); }
    const sys::unix_::args::Args& inner() const { return inner_; }
    sys::unix_::internal::Cursor<ArgsOs, OsString> begin() {
        return sys::unix_::internal::Cursor<ArgsOs, OsString>(*this);
    }
    sys::unix_::internal::CursorEnd end() { return {}; }

private:
    sys::unix_::args::Args inner_;
};

// The same as Strings; an argument that is not UTF-8 panics when it is
// reached, from either end. Debug: "Args { inner: [...] }".
class Args {
public:
    explicit Args(ArgsOs&& inner) : inner_(core::move(inner)) {}

    ZEPH_EXPORT core::Option<String> next();
    ZEPH_EXPORT core::Option<String> next_back();
    core::usize len() const { return inner_.len(); }
    bool is_empty() const { return inner_.is_empty(); }
    const ArgsOs& inner() const { return inner_; }
    sys::unix_::internal::Cursor<Args, String> begin() { return sys::unix_::internal::Cursor<Args, String>(*this); }
    sys::unix_::internal::CursorEnd end() { return {}; }

private:
    ArgsOs inner_;
};

// The pieces of a PATH-style list. Debug: "SplitPaths { .. }".
class SplitPaths {
public:
    explicit SplitPaths(sys::unix_::os::SplitPaths&& inner) : inner_(core::move(inner)) {}

    core::Option<OsString> next() { return inner_.next(); }
    sys::unix_::internal::Cursor<SplitPaths, OsString> begin() {
        return sys::unix_::internal::Cursor<SplitPaths, OsString>(*this);
    }
    sys::unix_::internal::CursorEnd end() { return {}; }

private:
    sys::unix_::os::SplitPaths inner_;
};

// join_paths was given a piece containing ':'. Display "path segment
// contains separator `:`"; Debug "JoinPathsError { inner: JoinPathsError }".
class JoinPathsError {
public:
    JoinPathsError() = default;
    explicit JoinPathsError(sys::unix_::os::JoinPathsError inner) : inner_(inner) {}

    const sys::unix_::os::JoinPathsError& inner() const { return inner_; }
    static constexpr core::Str description() { return sys::unix_::os::JoinPathsError::description(); }

    friend bool operator==(JoinPathsError, JoinPathsError) { return true; }

private:
    sys::unix_::os::JoinPathsError inner_;
};

// The workers: the public forms below only convert their arguments.
ZEPH_EXPORT core::Option<OsString> _var_os(OsStr key);
ZEPH_EXPORT core::Result<String, VarError> _var(OsStr key);
ZEPH_EXPORT void _set_var(OsStr key, OsStr value);
ZEPH_EXPORT void _remove_var(OsStr key);

// The value of `key`; none when it is unset or `key` holds a nul byte.
inline core::Option<OsString> var_os(OsStr key) { return _var_os(key); }
// The value of `key` as UTF-8, or NotPresent / NotUnicode with the bytes.
inline core::Result<String, VarError> var(OsStr key) { return _var(key); }

// Sets `key` to `value`. Panics with "failed to set environment variable
// `{key:?}` to `{value:?}`: {error}" when either holds a nul byte or the C
// library refuses (an empty name, or one containing '=').
inline void set_var(OsStr key, OsStr value) { _set_var(key, value); }
// Removes `key`. Panics with "failed to remove environment variable
// `{key:?}`: {error}" on the same conditions.
inline void remove_var(OsStr key) { _remove_var(key); }

// Snapshots of the environment.
ZEPH_EXPORT VarsOs vars_os();
ZEPH_EXPORT Vars vars();

// Snapshots of the captured arguments.
ZEPH_EXPORT ArgsOs args_os();
ZEPH_EXPORT Args args();

// The current directory.
ZEPH_EXPORT io::Result<path::PathBuf> current_dir();
// Changes the current directory of the whole process.
ZEPH_EXPORT io::Result<void> set_current_dir(path::Path path);
// "HOME" if set (even empty), else the password database's entry for the
// real user id.
ZEPH_EXPORT core::Option<path::PathBuf> home_dir();
// "TMPDIR" if set (even empty), else "/tmp".
ZEPH_EXPORT path::PathBuf temp_dir();
// The running executable, the target of "/proc/self/exe".
ZEPH_EXPORT io::Result<path::PathBuf> current_exe();

// Splits at every ':'; empty pieces are kept ("" gives one empty piece).
ZEPH_EXPORT SplitPaths split_paths(OsStr unparsed);

// The pieces of a range (elements converting to OsStr) joined with ':'.
template <class Range> core::Result<OsString, JoinPathsError> join_paths(const Range& paths) {
    core::Result<OsString, sys::unix_::os::JoinPathsError> joined = sys::unix_::os::join_paths(paths);
    if (joined.is_err()) return core::Err(JoinPathsError(joined.unwrap_err_unchecked()));
    return core::Ok(core::move(joined).unwrap_unchecked());
}
inline core::Result<OsString, JoinPathsError> join_paths(std::initializer_list<OsStr> paths) {
    return join_paths<std::initializer_list<OsStr>>(paths);
}

// Renderers of VarError (zeph/env.cpp).
ZEPH_EXPORT core::fmt::Result display_var_error(const VarError& e, core::fmt::Formatter& f);
ZEPH_EXPORT core::fmt::Result debug_var_error(const VarError& e, core::fmt::Formatter& f);

}  // namespace zeph::env

template <> struct core::fmt::Display<::zeph::env::VarError> {
    static Result fmt(const ::zeph::env::VarError& e, Formatter& f) { return ::zeph::env::display_var_error(e, f); }
};
template <> struct core::fmt::Debug<::zeph::env::VarError> {
    static Result fmt(const ::zeph::env::VarError& e, Formatter& f) { return ::zeph::env::debug_var_error(e, f); }
};
template <> struct core::fmt::Debug<::zeph::env::VarsOs> {
    static Result fmt(const ::zeph::env::VarsOs&, Formatter& f) {
        return f.debug_struct("VarsOs").finish_non_exhaustive();
    }
};
template <> struct core::fmt::Debug<::zeph::env::Vars> {
    static Result fmt(const ::zeph::env::Vars&, Formatter& f) { return f.debug_struct("Vars").finish_non_exhaustive(); }
};
template <> struct core::fmt::Debug<::zeph::env::ArgsOs> {
    static Result fmt(const ::zeph::env::ArgsOs& a, Formatter& f) {
        return f.debug_struct_field1_finish("ArgsOs", "inner", a.inner());
    }
};
template <> struct core::fmt::Debug<::zeph::env::Args> {
    static Result fmt(const ::zeph::env::Args& a, Formatter& f) {
        return f.debug_struct_field1_finish("Args", "inner", a.inner().inner());
    }
};
template <> struct core::fmt::Debug<::zeph::env::SplitPaths> {
    static Result fmt(const ::zeph::env::SplitPaths&, Formatter& f) {
        return f.debug_struct("SplitPaths").finish_non_exhaustive();
    }
};
template <> struct core::fmt::Display<::zeph::env::JoinPathsError> {
    static Result fmt(const ::zeph::env::JoinPathsError& e, Formatter& f) {
        return Display<::zeph::sys::unix_::os::JoinPathsError>::fmt(e.inner(), f);
    }
};
template <> struct core::fmt::Debug<::zeph::env::JoinPathsError> {
    static Result fmt(const ::zeph::env::JoinPathsError& e, Formatter& f) {
        return f.debug_struct_field1_finish("JoinPathsError", "inner", e.inner());
    }
};
