/*
 * Carries out the environment, argument and directory calls by handing each to the Linux layer in
 * sys::unix_ and shaping what comes back. Lookups and directory calls pass failure on as an Option
 * or Result, while the two calls that change the environment turn an error into a panic. The
 * String iterators wrap the OsString ones and convert an item only when it is taken, so bad bytes
 * go unnoticed until they are reached.
 */
#include "zeph/env.hpp"

#include "core/fmt/format_string.hpp"
#include "core/panicking.hpp"

namespace zeph::env {

namespace {

// The panics of set_var and remove_var. They run after the environment
// lock has been released (the Linux layer's setenv and unsetenv return
// only then), so a panic hook or a catcher that reads the environment does
// not deadlock.
[[noreturn]] ZEPH_COLD void set_var_failed(OsStr key, OsStr value, const io::Error& error) {
    core::panicking::panic_fmt(
        core::fmt::format_args<"failed to set environment variable `{:?}` to `{:?}`: {}">(key, value, error));
}

[[noreturn]] ZEPH_COLD void remove_var_failed(OsStr key, const io::Error& error) {
    core::panicking::panic_fmt(core::fmt::format_args<"failed to remove environment variable `{:?}`: {}">(key, error));
}

}  // namespace

core::Option<OsString> _var_os(OsStr key) { return sys::unix_::os::getenv(key); }

// Absence is settled first, so the conversion only ever sees a real value. Valid UTF-8 keeps its
// buffer; otherwise into_string hands the same bytes back and they travel to the caller inside
// NotUnicode.
core::Result<String, VarError> _var(OsStr key) {
    core::Option<OsString> value = _var_os(key);
    if (value.is_none()) return core::Err(VarError::NotPresent());
    core::Result<String, OsString> text = value.unwrap_unchecked().into_string();
    if (text.is_err()) return core::Err(VarError::NotUnicode(core::move(text).unwrap_err_unchecked()));
    return core::Ok(core::move(text).unwrap_unchecked());
}

void _set_var(OsStr key, OsStr value) {
    io::Result<void> r = sys::unix_::os::setenv(key, value);
    // key and value are views of the caller's bytes, so they can still be printed after the failed
    // call.
    if (ZEPH_UNLIKELY(r.is_err())) set_var_failed(key, value, r.unwrap_err_unchecked());
}

void _remove_var(OsStr key) {
    io::Result<void> r = sys::unix_::os::unsetenv(key);
    if (ZEPH_UNLIKELY(r.is_err())) remove_var_failed(key, r.unwrap_err_unchecked());
}

VarsOs vars_os() { return VarsOs(sys::unix_::os::env()); }
Vars vars() { return Vars(vars_os()); }

core::Option<EnvPair<String>> Vars::next() {
    core::Option<EnvPair<OsString>> pair = inner_.next();
    if (pair.is_none()) return core::None;
    // The pair has already left inner_ here, so a caller that catches the panic goes on with the
    // following pair. Each into_string empties only its own member, which leaves value intact for
    // the next line.
    String name = pair.unwrap_unchecked().name.into_string().unwrap();
    String value = pair.unwrap_unchecked().value.into_string().unwrap();
    return EnvPair<String>{core::move(name), core::move(value)};
}

ArgsOs args_os() { return ArgsOs(sys::unix_::args::args()); }
Args args() { return Args(args_os()); }

core::Option<String> Args::next() {
    core::Option<OsString> arg = inner_.next();
    if (arg.is_none()) return core::None;
    return arg.unwrap_unchecked().into_string().unwrap();
}

core::Option<String> Args::next_back() {
    // Draws on the same inner_ as next: with a, b, c left, next gives a, next_back gives c, and b
    // remains for either.
    core::Option<OsString> arg = inner_.next_back();
    if (arg.is_none()) return core::None;
    return arg.unwrap_unchecked().into_string().unwrap();
}

// A getcwd error leaves through ZEPH_TRY before a PathBuf is built.
io::Result<path::PathBuf> current_dir() { return core::Ok(path::PathBuf::from(ZEPH_TRY(sys::unix_::os::getcwd()))); }
io::Result<void> set_current_dir(path::Path path) { return sys::unix_::os::chdir(path.as_os_str()); }
core::Option<path::PathBuf> home_dir() {
    core::Option<OsString> home = sys::unix_::os::home_dir();
    if (home.is_none()) return core::None;
    return path::PathBuf::from(core::move(home).unwrap_unchecked());
}
path::PathBuf temp_dir() { return path::PathBuf::from(sys::unix_::os::temp_dir()); }
io::Result<path::PathBuf> current_exe() { return sys::unix_::os::current_exe(); }
SplitPaths split_paths(OsStr unparsed) { return SplitPaths(sys::unix_::os::split_paths(unparsed)); }

core::fmt::Result display_var_error(const VarError& e, core::fmt::Formatter& f) {
    if (e.is_not_present()) return f.pad("environment variable not found");
    // Writes straight to the buffer, so a width given by the caller pads only the fixed text
    // above. The bytes 66 6F FF end the message as "fo\xFF", quotes included.
    return core::fmt::write<"environment variable was not valid unicode: {:?}">(f.buf(), e.value());
}

core::fmt::Result debug_var_error(const VarError& e, core::fmt::Formatter& f) {
    if (e.is_not_present()) return f.write_str("NotPresent");
    return f.debug_tuple_field1_finish("NotUnicode", e.value());
}

}  // namespace zeph::env
