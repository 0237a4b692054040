// The environment changes of a command: variables to set or remove, kept in
// the order of their names' bytes, and whether the child starts from an
// empty environment.
//
//     CommandEnv env;
//     env.set("LANG", "C");             // the child gets LANG=C
//     env.remove("HOME");               // ... and no HOME
//     for (auto [name, value] : env.iter()) ...   // HOME: none, LANG: "C"
//
// Removing a variable after clear() forgets any value recorded for it
// (nothing to remove from an empty start); otherwise it records a removal.
// saw_path tells the spawner whether "PATH" (exactly) was touched, since a
// PATH search in the child must then see the new value.
//
// Debug: CommandEnv { clear: false, vars: {"HOME": None, "LANG": Some("C")} };
// CommandEnvs (the iterator) renders as a list of its pairs.
#pragma once

#include <string.h>

#include "alloc/collections/btree/map.hpp"
#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/option/option.hpp"
#include "zeph/ffi/os_str.hpp"

namespace zeph::sys_common::process {

using ffi::OsStr;
using ffi::OsString;

// Orders operating-system strings by their bytes.
struct OsStrLess {
    static bool less(OsStr a, OsStr b) {
        core::usize n = a.len() < b.len() ? a.len() : b.len();
        int c = n == 0 ? 0 : ::memcmp(a.as_bytes().data(), b.as_bytes().data(), n);
        return c < 0 || (c == 0 && a.len() < b.len());
    }
    bool operator()(const OsString& a, const OsString& b) const { return less(a, b); }
    bool operator()(const OsString& a, OsStr b) const { return less(a, b); }
    bool operator()(OsStr a, const OsString& b) const { return less(a, b); }
};

using EnvVars = ::alloc::collections::btree::BTreeMap<OsString, core::Option<OsString>, OsStrLess>;

// One recorded change: the name and the value to set, or none to remove.
struct EnvChange {
    OsStr name;
    core::Option<OsStr> value;
};

// The recorded changes in name order; knows its exact length.
class CommandEnvs {
public:
    explicit CommandEnvs(const EnvVars& vars) : iter_(vars.iter()), len_(vars.len()) {}

    core::Option<EnvChange> next() {
        auto kv = iter_.next();
        if (kv.is_none()) return core::None;
        --len_;
        const auto& pair = kv.unwrap_unchecked();
        core::Option<OsStr> value;
        if (pair.value.is_some()) value = core::Option<OsStr>(pair.value.unwrap_unchecked().as_os_str());
        return EnvChange{pair.key.as_os_str(), value};
    }
    core::usize len() const { return len_; }
    bool is_empty() const { return len_ == 0; }
    // A copy of the iterator in its current position (for Debug).
    CommandEnvs clone() const { return *this; }

private:
    ::alloc::collections::btree::map::Iter<OsString, core::Option<OsString>> iter_;
    core::usize len_;
};

class CommandEnv {
public:
    CommandEnv() = default;
    CommandEnv(CommandEnv&&) = default;
    CommandEnv& operator=(CommandEnv&&) = default;

    void set(OsStr name, OsStr value) {
        maybe_saw_path(name);
        vars_.insert(name.to_os_string(), core::Option<OsString>(value.to_os_string()));
    }
    void remove(OsStr name) {
        maybe_saw_path(name);
        if (clear_)
            (void)vars_.remove(name);
        else
            vars_.insert(name.to_os_string(), core::Option<OsString>());
    }
    void clear() {
        clear_ = true;
        vars_.clear();
    }

    bool is_cleared() const { return clear_; }
    bool have_changed_path() const { return saw_path_ || clear_; }
    // Nothing to change: the child inherits the environment as it is.
    bool is_unchanged() const { return !clear_ && vars_.is_empty(); }
    const EnvVars& vars() const { return vars_; }
    CommandEnvs iter() const { return CommandEnvs(vars_); }

private:
    void maybe_saw_path(OsStr name) {
        if (!saw_path_ && name == OsStr("PATH")) saw_path_ = true;
    }

    bool clear_ = false;
    bool saw_path_ = false;
    EnvVars vars_;
};

}  // namespace zeph::sys_common::process

template <> struct core::fmt::Debug<zeph::sys_common::process::EnvChange> {
    static Result fmt(const zeph::sys_common::process::EnvChange& c, Formatter& f) {
        return f.debug_tuple_field2_finish("", c.name, c.value);
    }
};
template <> struct core::fmt::Debug<zeph::sys_common::process::CommandEnvs> {
    static Result fmt(const zeph::sys_common::process::CommandEnvs& envs, Formatter& f) {
        builders::DebugList list = f.debug_list();
        zeph::sys_common::process::CommandEnvs it = envs.clone();
        while (auto c = it.next()) list.entry(c.unwrap_unchecked());
        return list.finish();
    }
};
template <> struct core::fmt::Debug<zeph::sys_common::process::CommandEnv> {
    static Result fmt(const zeph::sys_common::process::CommandEnv& env, Formatter& f) {
        return f.debug_struct_field2_finish("CommandEnv", "clear", env.is_cleared(), "vars", env.vars());
    }
};
