#include "zeph/sys/unix/args.hpp"

#include <string.h>

#include "alloc/vec/vec.hpp"

namespace zeph::sys::unix_::args {

namespace {

// Written once by start-up and read without synchronization afterwards;
// relaxed atomics keep the accesses free of data races for the tests and
// anyone who calls init late.
constinit core::isize ARGC = 0;
constinit const char* const* ARGV = nullptr;

}  // namespace

void init(core::isize argc, const char* const* argv) {
    __atomic_store_n(&ARGC, argc, __ATOMIC_RELAXED);
    __atomic_store_n(&ARGV, argv, __ATOMIC_RELAXED);
}

Args args() {
    const char* const* argv = __atomic_load_n(&ARGV, __ATOMIC_RELAXED);
    core::isize argc = argv == nullptr ? 0 : __atomic_load_n(&ARGC, __ATOMIC_RELAXED);
    core::usize count = argc > 0 ? static_cast<core::usize>(argc) : 0;
    alloc::vec::Vec<ffi::OsString> copies = alloc::vec::Vec<ffi::OsString>::with_capacity(count);
    for (core::usize i = 0; i < count; ++i) {
        const char* arg = argv[i];
        // Some argument parsers remove the arguments they handled by putting
        // null in their place; the list ends there.
        if (arg == nullptr) break;
        core::Slice<const core::u8> bytes(reinterpret_cast<const core::u8*>(arg), ::strlen(arg));
        copies.push(ffi::OsString::from_vec(alloc::vec::Vec<core::u8>::from(bytes)));
    }
    return Args(core::move(copies));
}

}  // namespace zeph::sys::unix_::args
