#include "unwind_glue/cxa_catch.hpp"

#include "tests/harness/harness.hpp"
#include "tests/unwind_glue/test_exception.hpp"
#include "zeph/rt/cxxabi.hpp"

using zeph::unwind_glue::take_caught_exception;
using zt_unwind::dtor_log;
using zt_unwind::raise;
using zt_unwind::TestException;
using zt_unwind::Tracker;

namespace {

ZEPH_NOINLINE void inner(TestException& e) {
    Tracker t(1);
    (void)raise(e);
}

ZEPH_NOINLINE void middle(TestException& e) {
    Tracker a(3);
    Tracker b(2);
    inner(e);
}

}  // namespace

TEST_CASE(catch_all_takes_the_exception_after_the_cleanups) {
    dtor_log.clear();
    TestException e;
    _Unwind_Exception* taken = nullptr;
    try {
        Tracker outer(4);
        middle(e);
    } catch (...) {
        taken = take_caught_exception();
    }
    CHECK(taken == &e.header);
    // Innermost first, and the try block's own object before the handler.
    CHECK_EQ(dtor_log.len, 4);
    for (int i = 0; i < dtor_log.len; ++i) CHECK_EQ(dtor_log.ids[i], i + 1);
    CHECK_EQ(e.deletions, 0);
    // Outside any handler there is nothing to take.
    CHECK(take_caught_exception() == nullptr);
}

TEST_CASE(rethrow_reaches_the_outer_handler) {
    dtor_log.clear();
    TestException e;
    bool inner_handler = false;
    _Unwind_Exception* taken = nullptr;
    try {
        try {
            middle(e);
        } catch (...) {
            inner_handler = true;
            Tracker in_handler(5);
            throw;
        }
    } catch (...) {
        taken = take_caught_exception();
    }
    CHECK(inner_handler);
    CHECK(taken == &e.header);
    CHECK_EQ(e.deletions, 0);
    CHECK_EQ(dtor_log.len, 4);
    CHECK_EQ(dtor_log.ids[3], 5);
}

TEST_CASE(handler_that_neither_rethrows_nor_takes_deletes) {
    TestException e;
    bool handled = false;
    try {
        middle(e);
    } catch (...) {
        handled = true;
        CHECK_EQ(e.deletions, 0);
    }
    CHECK(handled);
    CHECK_EQ(e.deletions, 1);
    CHECK_EQ(e.deletion_reason, _URC_FOREIGN_EXCEPTION_CAUGHT);

    // Caught, rethrown, caught again and dropped: deleted once, by the last
    // handler.
    TestException again;
    try {
        try {
            middle(again);
        } catch (...) {
            throw;
        }
    } catch (...) {
        CHECK_EQ(again.deletions, 0);
    }
    CHECK_EQ(again.deletions, 1);
}

TEST_CASE(nested_handlers) {
    // A second exception handled inside the first one's handler.
    TestException first;
    TestException second;
    try {
        middle(first);
    } catch (...) {
        try {
            middle(second);
        } catch (...) {
        }
        CHECK_EQ(second.deletions, 1);
        CHECK_EQ(first.deletions, 0);
        CHECK(take_caught_exception() == &first.header);
    }
    CHECK_EQ(first.deletions, 0);

    // `throw;` inside a try block inside the handler: the same exception has
    // two active handlers, and only leaving the outer one deletes it.
    TestException same;
    int handlers = 0;
    try {
        middle(same);
    } catch (...) {
        try {
            throw;
        } catch (...) {
            handlers += 1;
        }
        handlers += 1;
        CHECK_EQ(same.deletions, 0);
    }
    CHECK_EQ(handlers, 2);
    CHECK_EQ(same.deletions, 1);

    // A new exception leaving a handler ends that handler: the caught one is
    // deleted on the way out, the new one reaches the outer handler.
    TestException left;
    TestException escaping;
    _Unwind_Exception* taken = nullptr;
    try {
        try {
            middle(left);
        } catch (...) {
            middle(escaping);
        }
    } catch (...) {
        CHECK_EQ(left.deletions, 1);
        taken = take_caught_exception();
    }
    CHECK(taken == &escaping.header);
    CHECK_EQ(escaping.deletions, 0);

    // After a handler took its exception (and freed it, say), a new one at
    // the same address caught inside that handler is a new exception.
    TestException reused;
    try {
        middle(reused);
    } catch (...) {
        CHECK(take_caught_exception() == &reused.header);
        try {
            middle(reused);
        } catch (...) {
        }
        CHECK_EQ(reused.deletions, 1);
    }
    CHECK_EQ(reused.deletions, 1);
}

namespace {

void nest(TestException* exceptions, int left) {
    try {
        middle(exceptions[left]);
    } catch (...) {
        if (left > 0) nest(exceptions, left - 1);
    }
}

}  // namespace

TEST_CASE(handler_depth_is_bounded) {
    zt::ChildResult r = zt::run_in_child([] {
        static TestException exceptions[65];
        nest(exceptions, 64);
    });
    CHECK(!r.exited);
    CHECK_EQ(r.signal, 6);
    CHECK_EQ(r.err_str(), "fatal runtime error: too many nested exception handlers\n");
    // 64 are fine.
    r = zt::run_in_child([] {
        static TestException exceptions[64];
        nest(exceptions, 63);
    });
    CHECK(r.exited);
    CHECK_EQ(r.status, 0);
}

TEST_CASE(terminate_paths) {
    zt::ChildResult r = zt::run_in_child([] { std::terminate(); });
    CHECK(!r.exited);
    CHECK_EQ(r.signal, 6);
    CHECK_EQ(r.err_str(), "fatal runtime error: terminate called\n");

    // `throw;` with nothing caught.
    r = zt::run_in_child([] { __cxa_rethrow(); });
    CHECK_EQ(r.signal, 6);
    CHECK_EQ(r.err_str(), "fatal runtime error: terminate called\n");

    // `throw;` that no frame above catches terminates instead of returning.
    r = zt::run_in_child_uncaught([] {
        static TestException e;
        try {
            middle(e);
        } catch (...) {
            throw;
        }
    });
    CHECK_EQ(r.signal, 6);
    CHECK_EQ(r.err_str(), "fatal runtime error: terminate called\n");

    r = zt::run_in_child([] {
        static TestException e;
        __cxa_call_terminate(&e.header);
    });
    CHECK_EQ(r.signal, 6);
    CHECK_EQ(r.err_str(), "fatal runtime error: terminate called\n");
}
