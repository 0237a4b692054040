/*
 * Exercises CString and BoxCStr while the included recorder stands in for the allocation shims, so
 * the checks cover the resulting bytes and also what the conversions cost. Tests that count calls
 * build their input first, reset the shared record right before the call of interest and read it
 * right after, since other allocations would add to the same counters. Elsewhere a data pointer is
 * saved beforehand and compared afterwards, which tells a moved buffer from a copied one. Rejected
 * input is followed through the error value until the buffer comes out again.
 */
#include "alloc/ffi/c_str.hpp"

#include "alloc/fmt.hpp"
#include "core/fmt/format_string.hpp"
#include "tests/alloc/shim_recorder.hpp"
#include "tests/core/fmt/fmt_test_support.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/bytes.hpp"

using alloc::borrow::Cow;
using alloc::ffi::BoxCStr;
using alloc::ffi::CString;
using alloc::ffi::FromVecWithNulError;
using alloc::ffi::IntoStringError;
using alloc::ffi::NulError;
using alloc::ffi::c_str::FromBytesWithNulErrorKind;
using alloc::string::String;
using alloc::vec::Vec;
using core::Slice;
using core::Str;
using core::u8;
using core::usize;
using core::ffi::CStr;
using shim_recorder::record;

namespace {

using zt_support::bytes_of;
using zt_support::str_of;
// Takes the length explicitly, so nuls inside the literal, or at its end, are copied like other
// bytes.
Vec<u8> vec_of(const char* s, usize n) { return Vec<u8>::from(bytes_of(s, n)); }
constexpr char LONG[] = "0123456789abcdefghijklmnopqrstuvwxyzABCD";  // 40 bytes

}  // namespace

TEST_CASE(new_appends_the_nul_in_one_allocation) {
    struct Case {
        const char* bytes;
        usize len;
    };
    // The lengths run from empty to 40, and the same allocation counts must hold for each.
    const Case cases[] = {{"", 0}, {"a", 1}, {"abc", 3}, {LONG, 40}};
    for (const Case& c : cases) {
        shim_recorder::reset();
        core::Result<CString, NulError> r = CString::new_(bytes_of(c.bytes, c.len));
        // One allocation of len + 1 bytes and no reallocation means the room for the nul was
        // reserved up front: 41 bytes for LONG. Copying first and growing afterwards would show up
        // in `reallocs`.
        CHECK_EQ(record.allocs, 1u);
        CHECK_EQ(record.last_alloc.size, c.len + 1);
        CHECK_EQ(record.reallocs, 0u);
        CHECK(r.is_ok());
        // unwrap_unchecked needs a success, so a case that has already failed its check is skipped
        // here.
        if (r.is_err()) continue;
        CString& s = r.unwrap_unchecked();
        CHECK_EQ(str_of(s.as_bytes()), Str(c.bytes, c.len));
        CHECK_EQ(s.as_bytes_with_nul().len(), c.len + 1);
        CHECK_EQ(s.as_ptr()[c.len], '\0');
        Vec<u8> all = s.into_bytes_with_nul();
        CHECK_EQ(all.capacity(), c.len + 1);  // no spare capacity
    }
    // A string view and a mutable view go the same way.
    CHECK(CString::new_(Str("xy")).unwrap() == CStr::from_ptr("xy"));
    u8 mutable_bytes[] = {'m', 'n'};
    CHECK(CString::new_(Slice<u8>(mutable_bytes)).unwrap() == CStr::from_ptr("mn"));
}

TEST_CASE(new_reports_the_first_interior_nul) {
    char long_bytes[40];
    __builtin_memcpy(long_bytes, LONG, 40);
    // Two nuls, at 17 and 30, tell a search that stops at the first from one that reports a later
    // one.
    long_bytes[17] = '\0';
    long_bytes[30] = '\0';
    struct Case {
        const char* bytes;
        usize len;
        usize position;
        const char* display;
        const char* debug;
    };
    // Even a nul in last place counts as interior for `new_`, which adds its own: \"ab\\0\" fails
    // at position 2. A null `debug` skips the long byte listing of the 40-byte case.
    const Case cases[] = {
        {"a\0b", 3, 1, "nul byte found in provided data at position: 1", "NulError(1, [97, 0, 98])"},
        {"\0", 1, 0, "nul byte found in provided data at position: 0", "NulError(0, [0])"},
        {"ab\0", 3, 2, "nul byte found in provided data at position: 2", "NulError(2, [97, 98, 0])"},
        {long_bytes, 40, 17, "nul byte found in provided data at position: 17", nullptr},
    };
    for (const Case& c : cases) {
        core::Result<CString, NulError> r = CString::new_(bytes_of(c.bytes, c.len));
        CHECK(r.is_err());
        if (r.is_ok()) continue;
        NulError& e = r.unwrap_err_unchecked();
        CHECK_EQ(e.nul_position(), c.position);
        CHECK_EQ(zt::render<"{}">(e), c.display);
        if (c.debug != nullptr) CHECK_EQ(zt::render<"{:?}">(e), c.debug);
        Vec<u8> back = e.into_vec();
        CHECK(back == bytes_of(c.bytes, c.len));  // the copy, no nul appended
    }
    CHECK_EQ(NulError::description(), "nul byte found in data");
    NulError e = CString::new_(bytes_of("a\0b", 3)).unwrap_err();
    // The message has 46 characters, so a width of 50 puts 4 spaces in front. Padding must apply
    // to the message as a whole, not to the number within it.
    CHECK_EQ(zt::render<"[{:>50}]">(e), "[    nul byte found in provided data at position: 1]");
}

TEST_CASE(new_from_a_vector_uses_its_buffer) {
    // Three bytes in a capacity of four leave just the room the nul needs, so the conversion has
    // no reason to touch the allocator.
    Vec<u8> v = Vec<u8>::with_capacity(4);
    v.extend_from_slice(bytes_of("abc", 3));
    const u8* storage = v.as_ptr();
    // Building the vector allocated too; the reset keeps that out of the count.
    shim_recorder::reset();
    CString s = CString::new_(core::move(v)).unwrap();
    CHECK_EQ(record.calls(), 0u);
    CHECK(reinterpret_cast<const u8*>(s.as_ptr()) == storage);
    CHECK(s == CStr::from_ptr("abc"));

    // A full vector grows by exactly the nul's byte.
    Vec<u8> full = vec_of("xyz", 3);
    shim_recorder::reset();
    CString t = CString::new_(core::move(full)).unwrap();
    CHECK_EQ(record.reallocs, 1u);
    // 3 bytes plus the nul. Amortized growth would ask for more and leave spare capacity behind.
    CHECK_EQ(record.last_realloc.new_size, 4u);
    CHECK(t == CStr::from_ptr("xyz"));

    Vec<u8> bad = vec_of("x\0y", 3);
    const u8* bad_storage = bad.as_ptr();
    NulError e = CString::new_(core::move(bad)).unwrap_err();
    // The same pointer shows that the error carries the caller's own buffer, not a copy of its
    // bytes.
    CHECK(e.into_vec().as_ptr() == bad_storage);
}

TEST_CASE(from_vec_with_nul_cases) {
    struct Case {
        const char* bytes;
        usize len;
        int interior;  // -2: accepted, -1: not nul terminated, else the position
        const char* display;
    };
    // A single nul is accepted only as the last byte. \"\\0\\0\" fails at 0, because its first nul
    // comes before the end, and an empty vector counts as not terminated.
    const Case cases[] = {
        {"ab\0", 3, -2, ""},
        {"\0", 1, -2, ""},
        {"a\0b\0", 4, 1, "data provided contains an interior nul byte at pos 1"},
        {"\0\0", 2, 0, "data provided contains an interior nul byte at pos 0"},
        {"ab", 2, -1, "data provided is not nul terminated"},
        {"", 0, -1, "data provided is not nul terminated"},
    };
    for (const Case& c : cases) {
        // The 8 spare bytes make both outcomes visible: success must shrink the capacity to c.len,
        // while failure must hand back c.len + 8.
        Vec<u8> v = Vec<u8>::with_capacity(c.len + 8);
        v.extend_from_slice(bytes_of(c.bytes, c.len));
        const u8* storage = v.as_ptr();
        core::Result<CString, FromVecWithNulError> r = CString::from_vec_with_nul(core::move(v));
        if (c.interior == -2) {
            CHECK(r.is_ok());
            if (r.is_err()) continue;
            CHECK(r.unwrap_unchecked().as_bytes_with_nul() == bytes_of(c.bytes, c.len));
            CHECK_EQ(r.unwrap_unchecked().into_bytes_with_nul().capacity(), c.len);  // shrunk to fit
            continue;
        }
        CHECK(r.is_err());
        if (r.is_ok()) continue;
        FromVecWithNulError& e = r.unwrap_err_unchecked();
        // The cast is reached only for positions of 0 and up; -1 selects the other kind, and -2
        // has left the loop body above.
        FromBytesWithNulErrorKind want = c.interior >= 0
                                             ? FromBytesWithNulErrorKind::InteriorNul(static_cast<usize>(c.interior))
                                             : FromBytesWithNulErrorKind::NotNulTerminated();
        CHECK(e.error_kind() == want);
        CHECK_EQ(zt::render<"{}">(e), c.display);
        CHECK(e.as_bytes() == bytes_of(c.bytes, c.len));
        Vec<u8> back = e.into_bytes();
        CHECK(back.as_ptr() == storage || c.len == 0);
        CHECK_EQ(back.capacity(), c.len + 8);  // given back untouched
    }
    FromVecWithNulError e = CString::from_vec_with_nul(vec_of("a\0b\0", 4)).unwrap_err();
    CHECK_EQ(zt::render<"{:?}">(e), "FromVecWithNulError { error_kind: InteriorNul(1), bytes: [97, 0, 98, 0] }");
    FromVecWithNulError u = CString::from_vec_with_nul(vec_of("ab", 2)).unwrap_err();
    CHECK_EQ(zt::render<"{:?}">(u), "FromVecWithNulError { error_kind: NotNulTerminated, bytes: [97, 98] }");
}

TEST_CASE(unchecked_constructors_trust_their_input) {
    // The constructors differ in who supplies the nul: the first two append it, so \"ab\" becomes
    // 3 bytes and an empty vector 1, while from_vec_with_nul_unchecked expects it in the input
    // already.
    CString a = CString::from_vec_unchecked(vec_of("ab", 2));
    CHECK(a.as_bytes_with_nul() == bytes_of("ab\0", 3));
    CString b = CString::_from_vec_unchecked(Vec<u8>());
    CHECK(b.as_bytes_with_nul() == bytes_of("\0", 1));
    CString c = CString::from_vec_with_nul_unchecked(vec_of("cd\0", 3));
    CHECK(c == CStr::from_ptr("cd"));
}

TEST_CASE(default_is_one_nul_byte) {
    CString s;
    // Even an empty string has a byte to point at, so as_ptr can be read as a C string without a
    // special case.
    CHECK(s.as_bytes_with_nul() == bytes_of("\0", 1));
    CHECK(s.as_c_str().is_empty());
    BoxCStr b;
    CHECK(b.as_c_str().to_bytes_with_nul() == bytes_of("\0", 1));
}

TEST_CASE(into_string_moves_or_gives_the_c_string_back) {
    CString good = CString::new_("h\xC3\xA9").unwrap();
    // Saved before into_string takes the buffer, for the comparison below.
    const char* storage = good.as_ptr();
    core::Result<String, IntoStringError> ok = good.into_string();
    CHECK(ok.is_ok());
    CHECK(ok.unwrap_unchecked() == Str("h\xC3\xA9"));
    CHECK(ok.unwrap_unchecked().as_str().data() == storage);  // no copy

    CString bad = CString::new_(bytes_of("\xFF", 1)).unwrap();
    const char* bad_storage = bad.as_ptr();
    shim_recorder::reset();
    core::Result<String, IntoStringError> err = bad.into_string();
    // `calls` sums all four counters, so zero also rules out a free or a resize on the failing
    // path.
    CHECK_EQ(record.calls(), 0u);
    CHECK(err.is_err());
    if (err.is_ok()) return;
    IntoStringError& e = err.unwrap_err_unchecked();
    // 0xFF can't start a UTF-8 sequence: no byte before it is valid, and the error is one byte
    // long.
    CHECK_EQ(e.utf8_error().valid_up_to(), 0u);
    CHECK(e.utf8_error().error_len() == core::Option<u8>(u8{1}));
    CHECK(e.source() == e.utf8_error());
    CHECK_EQ(zt::render<"{}">(e), "C string contained non-utf8 bytes");
    // 33 characters of text in a width of 35 give 2 leading spaces.
    CHECK_EQ(zt::render<"{:>35}">(e), "  C string contained non-utf8 bytes");
    CHECK_EQ(IntoStringError::description(), "C string contained non-utf8 bytes");
    CHECK_EQ(zt::render<"{:?}">(e),
             "IntoStringError { inner: \"\\xff\", error: Utf8Error { valid_up_to: 0, error_len: Some(1) } }");
    CString back = e.into_cstring();
    CHECK(back.as_ptr() == bad_storage);
    // The C string handed back ends in its nul again, although a String would have to go without
    // one.
    CHECK(back.as_bytes_with_nul() == bytes_of("\xFF\0", 2));
}

TEST_CASE(into_bytes_with_and_without_the_nul) {
    CString s = CString::new_("ab").unwrap();
    Vec<u8> without = s.into_bytes();
    CHECK(without == bytes_of("ab", 2));
    CString t = CString::new_("ab").unwrap();
    Vec<u8> with = t.into_bytes_with_nul();
    CHECK(with == bytes_of("ab\0", 3));
}

TEST_CASE(raw_round_trip_measures_again) {
    // into_raw gives up ownership, so the pointer has to return through from_raw for the block to
    // be released.
    char* raw = CString::new_("hello").unwrap().into_raw();
    CHECK_EQ(Str::from_c_str(raw), "hello");
    CString back = CString::from_raw(raw);
    CHECK(back == CStr::from_ptr("hello"));
    CHECK(back.as_ptr() == raw);

    // C code may shorten the text.
    char* raw2 = back.into_raw();
    // The raw pointer carries no length, so from_raw has to look for the first nul. With one
    // written at index 2, \"hello\" comes back as \"he\".
    raw2[2] = '\0';
    CString shorter = CString::from_raw(raw2);
    CHECK(shorter.as_bytes_with_nul() == bytes_of("he\0", 3));
}

TEST_CASE(copies_and_boxes) {
    CStr view = CStr::from_ptr("view");
    CString owned = alloc::ffi::c_str::to_owned(view);
    CHECK(owned == view);
    CHECK(owned.as_ptr() != view.as_ptr());
    CHECK(CString::from(view) == view);
    CString copy = owned.clone();
    // Equal contents at different addresses: the clone owns a buffer of its own.
    CHECK(copy == owned && copy.as_ptr() != owned.as_ptr());

    struct Case {
        const char* target;
        const char* source;
    };
    // Pairs where the target is longer, shorter, of equal length, and where the source is empty.
    const Case cases[] = {{"a much longer target", "src"}, {"t", "longer source"}, {"same", "size"}, {"x", ""}};
    for (const Case& c : cases) {
        CString target = CString::new_(Str::from_c_str(c.target)).unwrap();
        alloc::ffi::c_str::clone_into(CStr::from_ptr(c.source), target);
        CHECK(target == CStr::from_ptr(c.source));
        // Whatever room the old target had, the final vector holds exactly the source and its nul:
        // 4 bytes for \"src\".
        CHECK_EQ(target.into_bytes_with_nul().capacity(), Str::from_c_str(c.source).len() + 1);
    }

    BoxCStr boxed = CString::new_("box").unwrap().into_boxed_c_str();
    CHECK(boxed == CStr::from_ptr("box"));
    CString unboxed = boxed.into_c_string();
    CHECK(unboxed == CStr::from_ptr("box"));
    BoxCStr copied = BoxCStr::from(view);
    CHECK(copied.as_c_str() == view && copied.as_c_str().as_ptr() != view.as_ptr());
    CHECK(CString::from(copied.clone()) == view);
    CHECK_EQ(zt::render<"{:?}">(copied), "\"view\"");
}

TEST_CASE(to_string_lossy_borrows_valid_text) {
    CStr valid = CStr::from_ptr("fine");
    Cow<Str> a = alloc::ffi::c_str::to_string_lossy(valid);
    CHECK(a.is_borrowed());
    CHECK(a.as_str().data() == valid.as_ptr());
    // The literal is split because `b` is a hex digit and would otherwise join the \\xFF escape.
    // 0xFF yields one replacement character, and the cut-off pair E2 82 yields one for both bytes.
    Cow<Str> b =
        alloc::ffi::c_str::to_string_lossy(CStr::from_ptr("a\xFF"
                                                          "b\xE2\x82"));
    CHECK(b.is_owned());
    CHECK(b == Str("a\xEF\xBF\xBD"
                   "b\xEF\xBF\xBD"));
}

TEST_CASE(debug_and_ordering_of_owned_strings) {
    CString s = CString::new_(bytes_of("a\n\xFF", 3)).unwrap();
    // The newline becomes a two-character escape and 0xFF, which is not text, a hex escape, so the
    // output stays printable.
    CHECK_EQ(zt::render<"{:?}">(s), "\"a\\n\\xff\"");
    CString a = CString::new_("ab").unwrap(), b = CString::new_("abc").unwrap();
    // A string sorts after its own prefix, and each operator has to agree with that.
    CHECK(a < b && a <= b && b > a && b >= a && !(a == b));
    CHECK(a == CStr::from_ptr("ab"));
    CHECK(alloc::fmt::format<"{:?}">(CString()) == Str("\"\""));
}
