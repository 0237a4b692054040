// The command-line arguments of the process, as the Linux layer keeps them.
//
//     zeph::sys::unix_::args::init(argc, argv);        // start-up, once
//     zeph::sys::unix_::args::Args it = zeph::sys::unix_::args::args();
//     while (core::Option<OsString> a = it.next()) ...
//
// init stores the count and the vector given to the program's entry in two
// process-wide words, 0 and null until then. They point at the process's own
// memory and are never freed or changed afterwards. args() copies every
// argument into an OsString: the iterator owns that snapshot, yields it from
// either end and knows its exact length.
//
// Traps: a library that the program did not enter through its start-up
// routine never had init called, and its argument list is empty. init is
// meant to run once, before any thread reads the arguments; the words are
// read without any lock.
#pragma once

#include "core/base.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "zeph/ffi/os_str.hpp"
#include "zeph/sys/unix/internal/snapshot.hpp"

namespace zeph::sys::unix_::args {

// Stores the arguments given to the program's entry.
ZEPH_EXPORT void init(core::isize argc, const char* const* argv);

// The arguments not yet taken, from the front (next) or the back
// (next_back). Debug: the remaining arguments as a list.
class Args : public internal::Snapshot<ffi::OsString> {
public:
    using Snapshot::Snapshot;
};

// A copy of the captured arguments: none when the vector is null or the
// count is not positive.
ZEPH_EXPORT Args args();

}  // namespace zeph::sys::unix_::args

template <> struct core::fmt::Debug<::zeph::sys::unix_::args::Args> {
    static Result fmt(const ::zeph::sys::unix_::args::Args& a, Formatter& f) {
        return f.debug_list().entries(a.as_slice()).finish();
    }
};
