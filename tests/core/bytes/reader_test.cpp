/*
 * Tests a bounded cursor over bytes: LEB128 and fixed-width integers, C strings, sub-views, skips
 * and encoded pointers. Inputs sit in an Exact block, a Reader is taken over it, and the tests
 * check both the value and the position afterwards. The rule running through them is that a failed
 * read reports its kind of error and leaves the cursor where it was. For encoded pointers,
 * PointerBases also carries load_word and a Memory object, which stand for the memory that
 * indirect values are loaded from.
 */
#include "core/bytes/reader.hpp"

#include <stdlib.h>
#include <string.h>

#include "core/lang/initializer_list.hpp"
#include "tests/harness/harness.hpp"

using core::i64;
using core::Result;
using core::Slice;
using core::u64;
using core::u8;
using core::usize;
using core::bytes::PointerBases;
using core::bytes::Reader;
using core::bytes::ReadError;
using core::bytes::ReadErrorKind;

namespace {

// The bytes in a heap block of exactly their size, so that valgrind reports
// any read past the end.
struct Exact {
    u8* data;
    usize len;

    // An empty input still asks for one byte, since malloc(0) may return null and memcpy needs a
    // valid pointer. The length stays 0, so the reader sees nothing of that byte.
    Exact(const u8* bytes, usize n) : data(static_cast<u8*>(::malloc(n == 0 ? 1 : n))), len(n) {
        ::memcpy(data, bytes, n);
    }
    Exact(std::initializer_list<u8> bytes) : Exact(bytes.begin(), bytes.size()) {}
    // The destructor frees the block, so a copy would free it twice.
    Exact(const Exact&) = delete;
    ~Exact() { ::free(data); }

    // The reader views the block without owning it, so the Exact must outlive its readers.
    Reader reader() const { return Reader(Slice<const u8>(data, len)); }
    Reader reader_at(u64 address) const { return Reader(Slice<const u8>(data, len), address); }
};

// The state is tested first, because unwrap_unchecked is only valid on a result that is Ok.
template <class T> bool is_ok_with(const Result<T, ReadError>& r, T value) {
    return r.is_ok() && r.unwrap_unchecked() == value;
}
template <class T> bool is_err_of(const Result<T, ReadError>& r, ReadErrorKind kind) {
    return r.is_err() && r.unwrap_err_unchecked().kind() == kind;
}

constexpr ReadErrorKind END = ReadErrorKind::UnexpectedEnd;
constexpr ReadErrorKind OVERLONG = ReadErrorKind::Overlong;
constexpr ReadErrorKind BAD = ReadErrorKind::BadEncoding;
constexpr ReadErrorKind MISSING = ReadErrorKind::MissingBase;

}  // namespace

TEST_CASE(leb128_values_and_limits) {
    // One encoding with its outcome for both decoders. Where an ok flag is false, the value beside
    // it is a filler that is not compared.
    struct Case {
        u8 bytes[12];
        usize len;
        bool uleb_ok;
        u64 uleb;
        bool sleb_ok;
        i64 sleb;
    };
    const u64 top = u64{1} << 63;
    // Each byte gives seven bits, lowest group first: E5 8E 26 is 0x65 + (0x0E << 7) + (0x26 <<
    // 14) = 101 + 1792 + 622592 = 624485. In the signed form, bit 6 of the last byte is the sign,
    // so 0x40 is 64 unsigned and 64 - 128 = -64 signed. The tenth byte starts at bit 63: unsigned
    // accepts 0 or 1 there, signed only 0x00 or 0x7F, whose bits all agree with the sign.
    const Case cases[] = {
        {{0x00}, 1, true, 0, true, 0},
        {{0x3F}, 1, true, 63, true, 63},
        {{0x40}, 1, true, 64, true, -64},
        {{0x7F}, 1, true, 127, true, -1},
        {{0x80, 0x01}, 2, true, 128, true, 128},
        {{0x80, 0x7F}, 2, true, 0x3F80, true, -128},
        {{0xE5, 0x8E, 0x26}, 3, true, 624485, true, 624485},
        {{0xC0, 0xBB, 0x78}, 3, true, 0x1E1DC0, true, -123456},
        // Padded with continuation bytes, up to the full ten.
        {{0x82, 0x80, 0x00}, 3, true, 2, true, 2},
        {{0x82, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 10, true, 2, true, 2},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 10, false, 0, true, -1},
        // The tenth byte holds bit 63 only.
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, 10, true, ~u64{0}, false, 0},
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7F}, 10, false, 0, true, static_cast<i64>(top)},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00},
         10,
         true,
         top - 1,
         true,
         static_cast<i64>(top - 1)},
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02}, 10, false, 0, false, 0},
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7E}, 10, false, 0, false, 0},
        // More than ten bytes, even of padding.
        {{0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 11, false, 0, false, 0},
    };
    for (const Case& c : cases) {
        Exact bytes(c.bytes, c.len);
        Reader u = bytes.reader();
        auto ur = u.read_uleb128();
        CHECK(c.uleb_ok ? is_ok_with(ur, c.uleb) : is_err_of(ur, OVERLONG));
        // An overlong value is found only after several bytes were looked at, yet none of them may
        // count as consumed.
        CHECK_EQ(u.position(), c.uleb_ok ? c.len : 0);
        Reader s = bytes.reader();
        auto sr = s.read_sleb128();
        CHECK(c.sleb_ok ? is_ok_with(sr, c.sleb) : is_err_of(sr, OVERLONG));
        CHECK_EQ(s.position(), c.sleb_ok ? c.len : 0);

        // Every proper prefix of a valid encoding runs out of data.
        for (usize n = 0; n < c.len && (c.uleb_ok || c.sleb_ok); ++n) {
            // Every byte before the last has its continuation bit set, so a cut encoding asks for
            // a byte that is not there; n = 0 covers empty input. Rows valid in just one form
            // qualify for both decoders, as their overflow shows only in the tenth byte, which the
            // cut removes.
            Exact cut(c.bytes, n);
            Reader a = cut.reader();
            Reader b = cut.reader();
            CHECK(is_err_of(a.read_uleb128(), END));
            CHECK(is_err_of(b.read_sleb128(), END));
            CHECK_EQ(a.position() + b.position(), usize{0});
        }
    }
}

TEST_CASE(fixed_width_reads_are_little_endian_and_bounded) {
    Exact bytes{0xAA, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0xFF};
    Reader r = bytes.reader();
    CHECK(is_ok_with(r.read_u8(), u8{0xAA}));
    // From an odd position: the reads are unaligned.
    CHECK(is_ok_with(r.read_u16(), core::u16{0x0201}));
    // The bytes 03 04 05 06 with the lowest first, giving 0x06050403.
    CHECK(is_ok_with(r.read_u32(), core::u32{0x06050403}));
    CHECK(is_ok_with(r.read_u64(), u64{0x0E0D0C0B0A090807}));
    // The reads took 1 + 2 + 4 + 8 = 15 of the 16 bytes.
    CHECK_EQ(r.remaining(), usize{1});
    CHECK(is_err_of(r.read_u16(), END));
    CHECK(is_err_of(r.read_i64(), END));
    CHECK_EQ(r.position(), usize{15});
    // Succeeds only because the two failed wider reads left the last byte, 0xFF, in place.
    CHECK(is_ok_with(r.read_i8(), core::i8{-1}));
    CHECK(is_err_of(r.read_u8(), END));

    Exact negative{0xFE, 0xFF, 0xFC, 0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Reader n = negative.reader();
    CHECK(is_ok_with(n.read_i16(), core::i16{-2}));
    CHECK(is_ok_with(n.read_i32(), core::i32{-4}));
    CHECK(is_ok_with(n.read_i64(), i64{-16}));

    // An empty reader fails every read.
    Reader empty;
    CHECK(is_err_of(empty.read_u8(), END));
    CHECK(is_err_of(empty.read_uleb128(), END));
    CHECK(is_err_of(empty.read_c_str(), END));
    // Skipping nothing needs no bytes, so it works even at the end.
    CHECK(empty.skip(0).is_ok());
}

TEST_CASE(views_strings_and_skips) {
    Exact bytes{'a', 'b', 0, 0, 'c', 1, 2, 3, 4, 5};
    Reader r = bytes.reader_at(0x1000);
    auto ab = r.read_c_str();
    CHECK(ab.is_ok() && ab.unwrap_unchecked().len() == 2 && ab.unwrap_unchecked()[1] == 'b');
    // The second NUL directly follows the first, so this string is empty, which is a result and
    // not an error.
    CHECK(r.read_c_str().is_ok_and([](Slice<const u8> s) { return s.is_empty(); }));
    // "ab" with its NUL took three bytes and the empty string one, so the address is 0x1000 + 4.
    CHECK_EQ(r.address(), u64{0x1004});

    // Takes 'c', 1 and 2 out of the outer reader, which moves on to position 7. The inner reader
    // keeps counting addresses from where the outer one stood.
    auto sub = r.read_reader(3);
    CHECK(sub.is_ok());
    Reader inner = sub.unwrap_unchecked();
    CHECK_EQ(inner.address(), u64{0x1004});
    CHECK_EQ(inner.remaining(), usize{3});
    // A string without its NUL inside the sub-view is cut off, even though
    // the outer view has more bytes.
    CHECK(is_err_of(inner.read_c_str(), END));
    // All three bytes can still be skipped, since the failed string read consumed none.
    CHECK(inner.skip(3).is_ok());
    CHECK(is_err_of(inner.read_u8(), END));

    CHECK(is_err_of(r.read_bytes(4), END));
    CHECK(is_err_of(r.read_reader(4), END));
    CHECK(is_err_of(r.skip(4), END));
    // Adding this count to position 7 would wrap round to 6, so a bound check made on the sum
    // would let it through.
    CHECK(r.skip(~usize{0}).is_err());
    CHECK_EQ(r.position(), usize{7});
    auto last = r.read_bytes(3);
    CHECK(last.is_ok() && last.unwrap_unchecked()[0] == 3 && last.unwrap_unchecked().len() == 3);
    CHECK(is_err_of(r.read_c_str(), END));
    CHECK_EQ(r.remaining(), usize{0});
}

namespace {

// A memory of a single word. The loader reaches it through the env pointer and counts its calls in
// loads.
struct Memory {
    u64 address;
    u64 word;
    int loads = 0;
};

Result<u64, ReadError> load_word(void* env, u64 address) {
    auto* m = static_cast<Memory*>(env);
    // Counted before the address is checked, so that failed loads show up too.
    m->loads += 1;
    if (address != m->address) return core::Err(ReadError(ReadErrorKind::UnexpectedEnd));
    return core::Ok(m->word);
}

}  // namespace

TEST_CASE(encoded_pointers) {
    constexpr u64 AT = 0x7001;  // the address of the value's first byte
    constexpr u64 TEXT = 0x100000, DATA = 0x200000, FUNC = 0x1000;
    struct Case {
        u8 encoding;
        u8 bytes[8];
        usize len;
        u64 expected;
    };
    // The low four bits of the encoding choose the format, the next three what is added, and 0x80
    // asks for a load. For 0x1B, FC FF FF FF is a signed -4 added to the value's own address,
    // giving AT - 4. For 0x9B, 0x0FFF + 0x7001 = 0x8000, and the result is the word stored there.
    const Case cases[] = {
        {0x00, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}, 8, 0x1122334455667788},
        {0x01, {0xE5, 0x8E, 0x26}, 3, 624485},
        {0x02, {0xFE, 0xFF}, 2, 0xFFFE},
        {0x03, {0xFC, 0xFF, 0xFF, 0xFF}, 4, 0xFFFFFFFC},
        {0x04, {0x01, 0, 0, 0, 0, 0, 0, 0x80}, 8, 0x8000000000000001},
        {0x09, {0x7F}, 1, ~u64{0}},
        {0x0A, {0xFE, 0xFF}, 2, static_cast<u64>(-2)},
        {0x0B, {0xFC, 0xFF, 0xFF, 0xFF}, 4, static_cast<u64>(-4)},
        {0x0C, {0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 8, static_cast<u64>(-16)},
        {0x1B, {0xFC, 0xFF, 0xFF, 0xFF}, 4, AT - 4},
        {0x11, {0x20}, 1, AT + 0x20},
        {0x23, {0x10, 0, 0, 0}, 4, TEXT + 0x10},
        {0x33, {0x10, 0, 0, 0}, 4, DATA + 0x10},
        {0x4B, {0xFF, 0xFF, 0xFF, 0xFF}, 4, FUNC - 1},
        // Indirect: the word stored at the computed address.
        {0x9B, {0xFF, 0x0F, 0, 0}, 4, 0xABCDEF},
        {0x80, {0x00, 0x80, 0, 0, 0, 0, 0, 0}, 8, 0xABCDEF},
    };
    // AT + 0xFFF is 0x8000, the address both indirect rows arrive at.
    Memory memory{AT + 0xFFF, 0xABCDEF};
    // Holds a pointer to memory, so the later changes to its address and counter reach the loader
    // through these same bases.
    const PointerBases bases{TEXT, DATA, FUNC, load_word, &memory};
    for (const Case& c : cases) {
        // A byte after the value, which no read may take.
        u8 buf[9];
        ::memcpy(buf, c.bytes, c.len);
        buf[c.len] = 0x99;
        Exact bytes(buf, c.len + 1);
        Reader r = bytes.reader_at(AT);
        CHECK(is_ok_with(r.read_encoded_pointer(c.encoding, bases), c.expected));
        CHECK_EQ(r.position(), c.len);
        // Cut short by one byte: an error, and the cursor stays.
        Exact cut(c.bytes, c.len - 1);
        Reader short_reader = cut.reader_at(AT);
        CHECK(is_err_of(short_reader.read_encoded_pointer(c.encoding, bases), END));
        CHECK_EQ(short_reader.position(), usize{0});
    }
    // 0xC3 is an indirect, function-relative, unsigned four-byte value: FUNC + 0x10 = 0x1010, so
    // the word is moved there.
    memory.address = 0x1000 + 0x10;
    Exact word{0x10, 0, 0, 0};
    Reader through_func = word.reader();
    CHECK(is_ok_with(through_func.read_encoded_pointer(0xC3, bases), u64{0xABCDEF}));

    // Aligned: up to the next multiple of 8 of the address, then 8 bytes as
    // they are.
    Exact aligned{0, 0, 0, 0, 0, 0, 0, 0, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    // After 1, 4 or 7 bytes the address rounds up to 0x7008; after 8 it is already there and no
    // padding is taken. All four reads end on the second word.
    for (usize skipped : {1, 4, 7, 8}) {
        Reader r = aligned.reader_at(0x7000);
        CHECK(r.skip(skipped).is_ok());
        CHECK(is_ok_with(r.read_encoded_pointer(0x50, bases), u64{0x1122334455667788}));
        CHECK_EQ(r.remaining(), usize{0});
    }
    // Here skipping 8 gives 0x7009, which rounds up to 0x7010. That leaves one byte of the
    // sixteen, so the read fails, and the padding must not be consumed either.
    Reader misaligned_end = aligned.reader_at(0x7001);
    CHECK(misaligned_end.skip(8).is_ok());
    CHECK(is_err_of(misaligned_end.read_encoded_pointer(0x50, bases), END));
    CHECK_EQ(misaligned_end.position(), usize{8});

    // Omitted and unknown formats and applications, and the aligned form
    // combined with anything.
    Exact eight{0x10, 0, 0, 0, 0, 0, 0, 0};
    // Eight bytes are enough for the fixed-width formats, so a rejected encoding is not mistaken
    // for a lack of data.
    for (u8 encoding : {0xFF, 0x05, 0x06, 0x07, 0x08, 0x0D, 0x0E, 0x0F, 0x53, 0x63, 0x73, 0x51, 0xD0, 0x15, 0x8F}) {
        Reader r = eight.reader();
        CHECK(is_err_of(r.read_encoded_pointer(encoding, bases), BAD));
        CHECK_EQ(r.position(), usize{0});
    }
    // Bases and the loader the caller did not give.
    const PointerBases none{};
    // The first three each need one of the absent bases; 0x80 and 0x93 ask for a load, and there
    // is no loader.
    for (u8 encoding : {0x23, 0x33, 0x43, 0x80, 0x93}) {
        Reader r = eight.reader();
        CHECK(is_err_of(r.read_encoded_pointer(encoding, none), MISSING));
        CHECK_EQ(r.position(), usize{0});
    }
    // A failing load is the read's error.
    memory.loads = 0;
    Reader r = eight.reader();
    // The value is address 0x10, while memory now answers only at 0x1010. All eight bytes are
    // present, so the one counted load shows that the error came from load_word.
    CHECK(is_err_of(r.read_encoded_pointer(0x80, bases), END));
    CHECK_EQ(memory.loads, 1);
}
