/*
 * Checks who closes a file descriptor and when, using real descriptors on /dev/null and fcntl to
 * see whether a number is still open. Ownership is followed through moves, release to a raw
 * number, assignment, duplication and storage in an Option. The value -1 ties the cases together:
 * it marks a moved-from owner and an empty Option, so constructors must refuse it. Cases that end
 * in a panic or disturb the standard streams run in a child process.
 */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "alloc/fmt.hpp"
#include "tests/harness/harness.hpp"
#include "tests/zeph/io/error_test_support.hpp"
#include "zeph/os/fd/owned.hpp"

using zeph::os::fd::BorrowedFd;
using zeph::os::fd::OwnedFd;
using zeph::os::fd::RawFd;

namespace {

// F_GETFD only reads the descriptor's flags, so asking changes nothing. On a closed number it
// fails and leaves EBADF in errno.
bool is_open(RawFd fd) { return ::fcntl(fd, F_GETFD) != -1; }

RawFd open_null() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

}  // namespace

static_assert(zeph::os::fd::AsRawFd<OwnedFd> && zeph::os::fd::AsRawFd<BorrowedFd>);
static_assert(zeph::os::fd::IntoRawFd<OwnedFd> && zeph::os::fd::FromRawFd<OwnedFd>);
static_assert(zeph::os::fd::AsFd<OwnedFd> && zeph::os::fd::AsFd<BorrowedFd>);
// A borrowed descriptor has no ownership to give up.
static_assert(!zeph::os::fd::IntoRawFd<BorrowedFd>);
// Four bytes leave no room for a separate "owned" or "present" flag; that state has to be encoded
// in the number itself.
static_assert(sizeof(OwnedFd) == 4 && sizeof(BorrowedFd) == 4);

TEST_CASE(owned_fd_closes_once_on_drop) {
    RawFd raw = open_null();
    CHECK(raw >= 3);
    {
        OwnedFd fd = OwnedFd::from_raw_fd(raw);
        CHECK_EQ(fd.as_raw_fd(), raw);
        CHECK_EQ(fd.as_fd().as_raw_fd(), raw);
        CHECK_EQ(zeph::os::fd::as_raw_fd(fd), raw);
        OwnedFd moved = core::move(fd);
        // The source is set to -1 by the move, so its destructor has nothing to close and the
        // number is closed once, by `moved`.
        CHECK_EQ(fd.as_raw_fd(), -1);
        CHECK(is_open(raw));
    }
    CHECK(!is_open(raw));
    // Reads the errno left by the fcntl in the line above, so no other system call may come
    // between them.
    CHECK_EQ(errno, EBADF);
}

TEST_CASE(into_raw_fd_gives_up_ownership) {
    RawFd raw = open_null();
    {
        OwnedFd fd = OwnedFd::from_raw_fd(raw);
        CHECK_EQ(core::move(fd).into_raw_fd(), raw);
    }
    CHECK(is_open(raw));
    // Assigning over an owner closes what it held.
    OwnedFd a = OwnedFd::from_raw_fd(raw);
    // Opened while `raw` is still open, which guarantees a different number. After a close, open
    // could return the same one and the two checks below would contradict each other.
    RawFd other = open_null();
    a = OwnedFd::from_raw_fd(other);
    CHECK(!is_open(raw));
    CHECK(is_open(other));
}

TEST_CASE(clones_are_close_on_exec_and_above_the_standard_streams) {
    // In a child, so that the numbers below 3 can be freed: a duplicate
    // never takes them even when they are the lowest free ones.
    zt::ChildResult r = zt::run_in_child([] {
        RawFd raw = open_null();
        // The descriptor is opened before 0 is closed, or it would take 0 itself. From then on a
        // plain dup would return 0. Each exit code from 10 to 13 names the check that failed.
        OwnedFd fd = OwnedFd::from_raw_fd(raw);
        ::close(0);
        auto c = fd.try_clone();
        if (c.is_err()) ::_exit(10);
        RawFd dup = c.unwrap().as_raw_fd();
        if (dup < 3) ::_exit(11);
        // Close-on-exec belongs to the single descriptor and isn't inherited by a plain dup, so
        // the duplication has to ask for it.
        if ((::fcntl(dup, F_GETFD) & FD_CLOEXEC) == 0) ::_exit(12);
        auto b = fd.as_fd().try_clone_to_owned();
        if (b.unwrap().as_raw_fd() == dup || b.unwrap().as_raw_fd() < 3) ::_exit(13);
        ::_exit(0);
    });
    CHECK(r.exited);
    CHECK_EQ(r.status, 0);

    // A failing duplication reports the call's errno.
    RawFd unused = 4095;
    while (is_open(unused)) --unused;
    // Owning a closed number is accepted, since only -1 is refused. It is released again at the
    // end so that the destructor doesn't try to close it.
    OwnedFd closed = OwnedFd::from_raw_fd(unused);
    auto failed = closed.try_clone();
    CHECK(failed.unwrap_err().raw_os_error() == core::Some(EBADF));
    (void)core::move(closed).into_raw_fd();
}

TEST_CASE(minus_one_is_refused) {
    zt::ChildResult owned = zt::run_in_child([] { (void)OwnedFd::from_raw_fd(-1); });
    CHECK(!(owned.exited && owned.status == 0));
    CHECK(zt::contains(owned.err_str(), "assertion failed: `(left != right)`\n  left: `-1`,\n right: `-1`"));
    CHECK(zt::contains(owned.err_str(), "fd_test.cpp"));
    zt::ChildResult borrowed = zt::run_in_child([] { (void)BorrowedFd::borrow_raw(-1); });
    CHECK(!(borrowed.exited && borrowed.status == 0));
    // u32::MAX converted to a 32-bit signed integer is -1, so this is the same condition as above,
    // worded as an expression instead of two compared values.
    CHECK(zt::contains(borrowed.err_str(), "assertion failed: fd != u32::MAX as RawFd"));
}

TEST_CASE(optional_descriptors_are_one_int) {
    core::Option<OwnedFd> none;
    RawFd word;
    // Copies the raw bytes of the Option to show that None is stored as -1 and, further down, that
    // Some is stored as the plain number.
    __builtin_memcpy(&word, &none, sizeof word);
    CHECK_EQ(word, -1);
    CHECK(none.is_none());
    CHECK_EQ(render<"{:?}">(none), "None");

    RawFd raw = open_null();
    core::Option<OwnedFd> some = core::Some(OwnedFd::from_raw_fd(raw));
    CHECK(some.is_some());
    __builtin_memcpy(&word, &some, sizeof word);
    CHECK_EQ(word, raw);
    CHECK_EQ(render<"{:?}">(some), render<"Some(OwnedFd {{ fd: {} }})">(raw));
    // Taking moves the owner out and writes None back; the descriptor stays open because nothing
    // was destroyed.
    core::Option<OwnedFd> taken = some.take();
    CHECK(some.is_none() && taken.is_some());
    CHECK(is_open(raw));
    OwnedFd back = core::move(taken).unwrap();
    CHECK(taken.is_none());
    CHECK_EQ(back.as_raw_fd(), raw);
    core::Option<OwnedFd> slot;
    CHECK(slot.replace(core::move(back)).is_none());
    CHECK_EQ(slot.as_ref().unwrap().as_raw_fd(), raw);
    // Assigning None destroys the stored owner, which closes the descriptor.
    slot = core::None;
    CHECK(!is_open(raw));

    core::Option<BorrowedFd> view;
    CHECK(view.is_none());
    // Zero is a valid descriptor and must not be mistaken for None.
    view = BorrowedFd::borrow_raw(0);
    CHECK_EQ(view.unwrap().as_raw_fd(), 0);

    zt::ChildResult r = zt::run_in_child([] { (void)core::Option<OwnedFd>().unwrap(); });
    CHECK(zt::contains(r.err_str(), "called `Option::unwrap()` on a `None` value"));
}

TEST_CASE(debug_forms) {
    BorrowedFd b = BorrowedFd::borrow_raw(7);
    CHECK_EQ(render<"{:?}">(b), "BorrowedFd { fd: 7 }");
    RawFd raw = open_null();
    OwnedFd fd = OwnedFd::from_raw_fd(raw);
    CHECK_EQ(render<"{:?}">(fd), render<"OwnedFd {{ fd: {} }}">(raw));
    CHECK_EQ(render<"{:#?}">(b), "BorrowedFd {\n    fd: 7,\n}");
}
