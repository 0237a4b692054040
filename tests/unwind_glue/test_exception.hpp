// Test fixtures for unwinding through real frames: an exception object of
// the tests' own class that records its deletion, a way to raise it, and
// objects whose destructors log the order in which they ran.
#pragma once

#include "core/base.hpp"
#include "zeph/personality/unwind.hpp"

namespace zt_unwind {

// "ZEPHTEST": not the library's class, so the library treats it as foreign.
inline constexpr core::u64 TEST_CLASS = 0x5A45504854455354;

struct TestException {
    _Unwind_Exception header;
    int deletions;
    _Unwind_Reason_Code deletion_reason;

    TestException() : header{}, deletions(0), deletion_reason(_URC_NO_REASON) {
        header.exception_class = TEST_CLASS;
        header.exception_cleanup = [](_Unwind_Reason_Code reason, _Unwind_Exception* exception) {
            auto* self = reinterpret_cast<TestException*>(exception);
            self->deletions += 1;
            self->deletion_reason = reason;
        };
    }
    TestException(const TestException&) = delete;
    TestException& operator=(const TestException&) = delete;
};

// Raises `e`; returns only if raising failed, with the unwinder's code.
ZEPH_NOINLINE inline _Unwind_Reason_Code raise(TestException& e) {
    _Unwind_Reason_Code code = _URC_NO_REASON;
    code = _Unwind_RaiseException(&e.header);
    // Keeps the call from being a tail call, so this frame is on the stack.
    asm volatile("" ::: "memory");
    return code;
}

// Destructors append their id here.
struct Log {
    int ids[16];
    int len;
    void clear() { len = 0; }
    void add(int id) {
        if (len < 16) ids[len++] = id;
    }
};
inline Log dtor_log{};

struct Tracker {
    int id;
    explicit Tracker(int i) : id(i) {}
    ~Tracker() { dtor_log.add(id); }
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;
};

}  // namespace zt_unwind
