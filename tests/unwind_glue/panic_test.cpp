#include "unwind_glue/panic.hpp"

#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include "tests/harness/harness.hpp"
#include "tests/unwind_glue/test_exception.hpp"
#include "unwind_glue/cxa_catch.hpp"
#include "zeph/panicking.hpp"

using core::u32;
using core::usize;
using core::panic::PayloadRef;
using core::panic::RawPayload;
using zeph::panicking::Payload;
using zeph::unwind_glue::Exception;
using zeph::unwind_glue::VESK_EXCEPTION_CLASS;

namespace {

// A payload whose destruction is counted and, in children that may abort
// right after it, shown on standard output.
int g_drops = 0;
bool g_print_drops = false;

struct Marked {
    int id;
    explicit Marked(int i) : id(i) {}
    Marked(Marked&& other) : id(other.id) { other.id = 0; }
    Marked(const Marked&) = delete;
    ~Marked() {
        if (id == 0) return;
        ++g_drops;
        if (g_print_drops) ::dprintf(1, "dropped %d\n", id);
    }
};

// A carrier that counts how often its payload is taken.
class TestCarrier final : public core::panic::BoxMeUp {
public:
    int takes = 0;
    RawPayload take_box() override {
        ++takes;
        return Payload::new_(Marked(7)).into_raw();
    }
    PayloadRef get() override { return PayloadRef(); }
};

// Destructors run by the time a failed raise returned.
int g_destructors_at_return = -1;

ZEPH_NOINLINE u32 start(TestCarrier& carrier) {
    zt_unwind::Tracker t(1);
    const u32 code = __vesk_start_panic(carrier);
    g_destructors_at_return = zt_unwind::dtor_log.len;
    return code;
}

ZEPH_NOINLINE u32 start_through_noexcept(TestCarrier& carrier) noexcept { return start(carrier); }

}  // namespace

TEST_CASE(exception_object_layout) {
    CHECK_EQ(VESK_EXCEPTION_CLASS, core::u64{0x515856005645534B});
    // "QXV\0VESK", big-endian.
    const char name[8] = {'Q', 'X', 'V', '\0', 'V', 'E', 'S', 'K'};
    core::u64 big_endian = 0;
    for (char c : name) big_endian = big_endian << 8 | static_cast<core::u8>(c);
    CHECK_EQ(big_endian, VESK_EXCEPTION_CLASS);
    CHECK_EQ(sizeof(Exception), usize{80});
    CHECK_EQ(alignof(Exception), usize{16});
    CHECK_EQ(__builtin_offsetof(Exception, cause), usize{64});
}

// Raised, unwound through a frame with a destructor, caught by a catch-all
// that takes it: the object is the library's, aligned to 16, and cleaning
// it up hands back the payload and nothing else.
TEST_CASE(raise_catch_and_clean_up) {
    zt_unwind::dtor_log.clear();
    TestCarrier carrier;
    _Unwind_Exception* header = nullptr;
    try {
        (void)start(carrier);
    } catch (...) {
        header = zeph::unwind_glue::take_caught_exception();
    }
    CHECK_EQ(carrier.takes, 1);
    CHECK_EQ(zt_unwind::dtor_log.len, 1);
    CHECK(header != nullptr);
    CHECK_EQ(reinterpret_cast<usize>(header) % 16, usize{0});
    CHECK_EQ(header->exception_class, VESK_EXCEPTION_CLASS);
    CHECK(header->exception_cleanup != nullptr);

    g_drops = 0;
    {
        Payload payload = Payload::from_raw(__vesk_panic_cleanup(header));
        const Marked* marked = payload.downcast_ref<Marked>();
        CHECK(marked != nullptr);
        CHECK_EQ(marked != nullptr ? marked->id : 0, 7);
        CHECK_EQ(g_drops, 0);
    }
    CHECK_EQ(g_drops, 1);
}

// The codes of a raise that cannot start; the carrier was still emptied.
TEST_CASE(failed_raises_return_the_unwinders_code) {
    // No frame catches.
    zt::ChildResult r = zt::run_in_child_uncaught([] {
        TestCarrier carrier;
        const u32 code = start(carrier);
        ::dprintf(1, "code %u takes %d\n", code, carrier.takes);
    });
    CHECK(r.exited);
    CHECK_EQ(r.status, 0);
    CHECK_EQ(r.out_str(), "code 5 takes 1\n");

    // A frame that must not unwind fails the search phase: nothing ran.
    r = zt::run_in_child([] {
        zt_unwind::dtor_log.clear();
        TestCarrier carrier;
        u32 code = 0;
        try {
            code = start_through_noexcept(carrier);
        } catch (...) {
            ::dprintf(1, "caught\n");
        }
        ::dprintf(1, "code %u destructors %d\n", code, g_destructors_at_return);
    });
    CHECK(r.exited);
    CHECK_EQ(r.out_str(), "code 3 destructors 0\n");
}

// A catch-all that neither rethrows nor hands the exception over: leaving
// it deletes the object, whose cleanup drops the payload and aborts.
TEST_CASE(a_swallowed_panic_aborts) {
    zt::ChildResult r = zt::run_in_child([] {
        g_print_drops = true;
        TestCarrier carrier;
        try {
            (void)start(carrier);
        } catch (...) {
            ::dprintf(1, "in handler\n");
        }
        ::dprintf(1, "survived\n");
    });
    CHECK(!r.exited);
    CHECK_EQ(r.signal, SIGABRT);
    CHECK_EQ(r.out_str(), "in handler\ndropped 7\n");
    CHECK_EQ(r.err_str(), "fatal runtime error: Vesk panics must be rethrown\n");
}

namespace {

struct ForeignException {
    _Unwind_Exception header;
    ForeignException() : header{} {
        header.exception_class = zt_unwind::TEST_CLASS;
        header.exception_cleanup = [](_Unwind_Reason_Code reason, _Unwind_Exception*) {
            ::dprintf(1, "foreign deleted, reason %d\n", static_cast<int>(reason));
        };
    }
};

}  // namespace

// A foreign exception reaching the library's catching frame is deleted
// through its own cleanup, then the process ends.
TEST_CASE(a_foreign_exception_in_a_catching_frame_aborts) {
    zt::ChildResult r = zt::run_in_child_uncaught([] {
        static ForeignException e;
        auto result = zeph::panicking::try_([] { (void)_Unwind_RaiseException(&e.header); });
        ::dprintf(1, "returned %d\n", result.is_err());
    });
    CHECK(!r.exited);
    CHECK_EQ(r.signal, SIGABRT);
    CHECK_EQ(r.out_str(), "foreign deleted, reason 1\n");
    CHECK_EQ(r.err_str(), "fatal runtime error: Vesk cannot catch foreign exceptions\n");
}

TEST_CASE(fatal_entry_points) {
    zt::ChildResult r = zt::run_in_child([] { __vesk_drop_panic(); });
    CHECK_EQ(r.signal, SIGABRT);
    CHECK_EQ(r.err_str(), "fatal runtime error: Vesk panics must be rethrown\n");
    r = zt::run_in_child([] { __vesk_foreign_exception(); });
    CHECK_EQ(r.signal, SIGABRT);
    CHECK_EQ(r.err_str(), "fatal runtime error: Vesk cannot catch foreign exceptions\n");
}
