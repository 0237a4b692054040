// core::bytes::Reader against a reference reader written here in another
// way: LEB128 decoded into 128 bits and then range-checked, fixed-width
// values assembled byte by byte, pointers built from those.
//
// Input: [address byte][program length P][P program bytes][data]. The
// reader runs over the data, its first byte at address 0x10000 + the
// address byte; each program byte is one read (its low nibble the kind, the
// next program byte its argument where it takes one). After every read both
// readers must agree on the result, the error kind and the position, and a
// failed read must leave the position where it was. read_reader makes the
// new view the current one, so later reads check its bounds and address.
#include "core/bytes/reader.hpp"
#include "tests/fuzz/fuzz.hpp"

using core::i64;
using core::Result;
using core::u64;
using core::u8;
using core::usize;
using core::bytes::PointerBases;
using core::bytes::Reader;
using core::bytes::ReadError;
using core::bytes::ReadErrorKind;

namespace {

// Ten LEB128 bytes carry 70 bits of payload, more than u64 holds. With 128 bits the whole value
// can be built first and its range checked afterwards.
__extension__ using u128 = unsigned __int128;
__extension__ using i128 = __int128;

// A reference read: a value or an error kind.
struct Ref {
    // Decides which other field counts: value when true, kind when false. The kind that ok() fills
    // in is a filler that run does not compare.
    bool ok;
    ReadErrorKind kind;
    u64 value;
};
Ref ok(u64 v) { return {true, ReadErrorKind::UnexpectedEnd, v}; }
Ref err(ReadErrorKind k) { return {false, k, 0}; }

struct RefReader {
    const u8* data;
    usize len;
    usize pos;
    u64 address;  // of data[0]

    // Little-endian, low byte first. A signed value is extended to 64 bits by setting the bits
    // above it: the bytes FE FF give 0xFFFE, whose bit 15 is set, so the result is
    // 0xFFFFFFFFFFFFFFFE, or -2. The n < 8 test keeps the last shift below 64, as a shift by the
    // full width is undefined. pos moves only on success.
    Ref fixed(usize n, bool is_signed) {
        if (pos + n > len) return err(ReadErrorKind::UnexpectedEnd);
        u64 v = 0;
        for (usize i = 0; i < n; ++i) v |= u64{data[pos + i]} << (8 * i);
        if (is_signed && n < 8 && (v >> (8 * n - 1)) != 0) v |= ~u64{0} << (8 * n);
        pos += n;
        return ok(v);
    }

    // The first loop only measures the encoding, and pos stays put until the value has passed its
    // range check, so every error leaves the position alone.
    Ref leb(bool is_signed) {
        usize n = 0;
        while (true) {
            // Tested before the end of the data, so ten bytes that all have the continuation bit
            // are Overlong even when the data stops right after them.
            if (n == 10) return err(ReadErrorKind::Overlong);
            if (pos + n == len) return err(ReadErrorKind::UnexpectedEnd);
            if (!(data[pos + n++] & 0x80)) break;
        }
        u128 v = 0;
        for (usize i = 0; i < n; ++i) v |= static_cast<u128>(data[pos + i] & 0x7F) << (7 * i);
        if (is_signed) {
            const unsigned used = static_cast<unsigned>(7 * n);
            i128 s = static_cast<i128>(v);
            // The top payload bit is the sign. The single byte 0x7F has used = 7 and bit 6 set, so
            // filling the bits from 7 up gives -1.
            if ((v >> (used - 1)) & 1) s = static_cast<i128>(v | (~u128{0} << used));
            if (s < INT64_MIN || s > INT64_MAX) return err(ReadErrorKind::Overlong);
            v = static_cast<u128>(s);
        } else if (v > ~u64{0}) {
            return err(ReadErrorKind::Overlong);
        }
        pos += n;
        return ok(static_cast<u64>(v));
    }

    // pointer_inner may consume the value and only then find a bad encoding, a missing base or a
    // failed load. Putting pos back here covers all of those exits at once.
    Ref pointer(u8 encoding, const PointerBases& bases) {
        const usize saved = pos;
        Ref r = pointer_inner(encoding, bases);
        if (!r.ok) pos = saved;
        return r;
    }

    Ref pointer_inner(u8 encoding, const PointerBases& bases) {
        if (encoding == 0xFF) return err(ReadErrorKind::BadEncoding);
        if (encoding == 0x50) {
            const u64 at = address + pos;
            // The padding aligns the address, not the offset within the data. At address 0x10003
            // the next multiple of 8 is 0x10008, so pad is 5, whatever pos is.
            const usize pad = static_cast<usize>((at + 7) / 8 * 8 - at);
            if (pos + pad > len) return err(ReadErrorKind::UnexpectedEnd);
            pos += pad;
            return fixed(8, false);
        }
        // Taken before the value is read, because the 0x10 case below adds the address where the
        // value starts, not where it ends.
        const u64 start = address + pos;
        Ref v;
        switch (encoding & 0x0F) {
            case 0x0:
            case 0x4: v = fixed(8, false); break;
            case 0x1: v = leb(false); break;
            case 0x2: v = fixed(2, false); break;
            case 0x3: v = fixed(4, false); break;
            case 0x9: v = leb(true); break;
            case 0xA: v = fixed(2, true); break;
            case 0xB: v = fixed(4, true); break;
            case 0xC: v = fixed(8, true); break;
            default: return err(ReadErrorKind::BadEncoding);
        }
        // A value cut short is reported before the base bits are looked at, so UnexpectedEnd wins
        // over BadEncoding or MissingBase when both would apply.
        if (!v.ok) return v;
        const core::Option<u64>* base = nullptr;
        switch (encoding & 0x70) {
            case 0x00: break;
            case 0x10: v.value += start; break;
            case 0x20: base = &bases.text; break;
            case 0x30: base = &bases.data; break;
            case 0x40: base = &bases.func; break;
            default: return err(ReadErrorKind::BadEncoding);
        }
        if (base != nullptr) {
            if (base->is_none()) return err(ReadErrorKind::MissingBase);
            // The sum wraps modulo 2^64, which makes negative offsets work: a value of -4, held as
            // 0xFFFFFFFFFFFFFFFC, gives the base minus 4.
            v.value += base->unwrap_unchecked();
        }
        // The high bit makes the sum an address to load the result from. This step comes last, so
        // the base has already been added, and a failed load passes on its own error kind.
        if (encoding & 0x80) {
            if (bases.load == nullptr) return err(ReadErrorKind::MissingBase);
            Result<u64, ReadError> loaded = bases.load(bases.env, v.value);
            if (loaded.is_err()) return err(loaded.unwrap_err_unchecked().kind());
            v.value = loaded.unwrap_unchecked();
        }
        return v;
    }

    // The value is the length without the terminator, while pos ends up one past the terminator.
    // Without a zero byte before the end, pos does not move.
    Ref c_str() {
        for (usize i = pos; i < len; ++i) {
            if (data[i] == 0) {
                const usize n = i - pos;
                pos = i + 1;
                return ok(n);
            }
        }
        return err(ReadErrorKind::UnexpectedEnd);
    }

    Ref span(usize n) {
        // Compares with what is left instead of computing pos + n, which would wrap for the
        // lengths near the top of usize that run passes in. pos never exceeds len, so the
        // subtraction cannot wrap.
        if (n > len - pos) return err(ReadErrorKind::UnexpectedEnd);
        pos += n;
        return ok(n);
    }
};

// Indirect pointers load a value made from the address, or fail for
// addresses that end in 0xF.
Result<u64, ReadError> fake_load(void*, u64 address) {
    if ((address & 0xF) == 0xF) return core::Err(ReadError(ReadErrorKind::UnexpectedEnd));
    // The multiplier is odd, so different addresses give different results modulo 2^64, and a load
    // from the wrong address shows up in the value comparison.
    return core::Ok(address * 0x9E3779B97F4A7C15ull + 1);
}

// The cast sign-extends the signed types to 64 bits, the same form that RefReader gives its signed
// values, so one u64 comparison serves every read.
template <class T> Ref as_ref(const Result<T, ReadError>& r) {
    if (r.is_err()) return err(r.unwrap_err_unchecked().kind());
    return ok(static_cast<u64>(r.unwrap_unchecked()));
}

void run(zfuzz::Bytes input) {
    if (input.len() < 2) return;
    const u8* in = input.data();
    // The length byte is cut to what the input holds. With 20 bytes and P = 5 the program is 5
    // bytes and the data 13; with 50 bytes and P = 200 the program takes all 48 and the data is
    // empty.
    const usize program_len = in[1] < input.len() - 2 ? in[1] : input.len() - 2;
    const u8* program = in + 2;
    const u8* data = program + program_len;
    const usize data_len = input.len() - 2 - program_len;
    const u64 address = 0x10000 + in[0];

    Reader reader(core::Slice<const u8>(data, data_len), address);
    RefReader ref{data, data_len, 0, address};
    const PointerBases bases{0x100000, 0x200000, 0x3000, fake_load, nullptr};
    const PointerBases no_bases{};

    for (usize pc = 0; pc < program_len; ++pc) {
        const u8 op = program[pc];
        // An op at the very end of the program gets the argument 0. The cases that use arg also
        // advance pc, so that the byte is not run as an op too.
        const u8 arg = pc + 1 < program_len ? program[pc + 1] : 0;
        const usize before = reader.position();
        Ref got, want;
        switch (op & 0x0F) {
            case 0: got = as_ref(reader.read_u8()), want = ref.fixed(1, false); break;
            case 1: got = as_ref(reader.read_u16()), want = ref.fixed(2, false); break;
            case 2: got = as_ref(reader.read_u32()), want = ref.fixed(4, false); break;
            case 3: got = as_ref(reader.read_u64()), want = ref.fixed(8, false); break;
            case 4: got = as_ref(reader.read_i8()), want = ref.fixed(1, true); break;
            case 5: got = as_ref(reader.read_i16()), want = ref.fixed(2, true); break;
            case 6: got = as_ref(reader.read_i32()), want = ref.fixed(4, true); break;
            case 7: got = as_ref(reader.read_i64()), want = ref.fixed(8, true); break;
            case 8: got = as_ref(reader.read_uleb128()), want = ref.leb(false); break;
            case 9: got = as_ref(reader.read_sleb128()), want = ref.leb(true); break;
            case 10:
            case 11: {
                // The high bit of the op takes the bases away.
                const PointerBases& b = op & 0x80 ? no_bases : bases;
                got = as_ref(reader.read_encoded_pointer(arg, b)), want = ref.pointer(arg, b);
                ++pc;
                break;
            }
            case 12: {
                Result<core::Slice<const u8>, ReadError> s = reader.read_c_str();
                want = ref.c_str();
                got = s.is_ok() ? ok(s.unwrap_unchecked().len()) : err(s.unwrap_err_unchecked().kind());
                // ref.pos is already past the terminator, so the string began at ref.pos - 1 -
                // length: a 3-byte string at offset 4 leaves ref.pos at 8, and 8 - 1 - 3 is 4.
                if (s.is_ok())
                    FUZZ_CHECK(s.unwrap_unchecked().data() == ref.data + ref.pos - 1 - want.value, "string elsewhere");
                break;
            }
            case 13: {
                // A length of 0-127, or near the top of usize.
                const usize n = arg & 0x80 ? ~usize{0} - (arg & 0x7F) : arg;
                Result<core::Slice<const u8>, ReadError> s = reader.read_bytes(n);
                // Saved before span moves ref.pos, because the returned slice must begin at the
                // old position.
                const usize at = ref.pos;
                want = ref.span(n);
                got = s.is_ok() ? ok(s.unwrap_unchecked().len()) : err(s.unwrap_err_unchecked().kind());
                if (s.is_ok()) FUZZ_CHECK(s.unwrap_unchecked().data() == ref.data + at, "bytes elsewhere");
                ++pc;
                break;
            }
            case 14: {
                const usize n = arg & 0x80 ? ~usize{0} - (arg & 0x7F) : arg;
                Result<void, ReadError> skipped = reader.skip(n);
                // skip returns no value, so the requested length stands in for one, which is also
                // what span returns.
                got = skipped.is_ok() ? ok(n) : err(skipped.unwrap_err_unchecked().kind());
                want = ref.span(n);
                ++pc;
                break;
            }
            default: {
                // The next arg bytes become the current reader.
                Result<Reader, ReadError> sub = reader.read_reader(arg);
                // The start and its address are taken before span advances the reference, as the
                // sub-view begins there.
                const usize at = ref.pos;
                const u64 sub_address = ref.address + at;
                want = ref.span(arg);
                got = sub.is_ok() ? ok(arg) : err(sub.unwrap_err_unchecked().kind());
                ++pc;
                if (sub.is_ok() && want.ok) {
                    reader = sub.unwrap_unchecked();
                    // The reference gets a new origin as well: its data starts at the sub-view,
                    // its position is 0 and its length is arg. Later reads that run past the
                    // sub-view must therefore fail in both readers.
                    ref = RefReader{ref.data + at, arg, 0, sub_address};
                    FUZZ_CHECK(reader.address() == sub_address, "a sub-reader's address");
                    continue;
                }
                // Reached when at least one side failed. If only one did, the first check below
                // reports the disagreement.
                break;
            }
        }
        // Must come first, since the outcome decides whether value or kind is meaningful in both
        // results.
        FUZZ_CHECKF(got.ok == want.ok, "op %#x at program byte %zu: %s, the reference %s", op, pc,
                    got.ok ? "ok" : "an error", want.ok ? "ok" : "an error");
        if (got.ok) {
            FUZZ_CHECKF(got.value == want.value, "op %#x: %#lx, the reference %#lx", op, got.value, want.value);
        } else {
            FUZZ_CHECKF(got.kind == want.kind, "op %#x: error %d, the reference %d", op, static_cast<int>(got.kind),
                        static_cast<int>(want.kind));
            FUZZ_CHECK(reader.position() == before, "a failed read moved the cursor");
        }
        FUZZ_CHECKF(reader.position() == ref.pos && reader.remaining() == ref.len - ref.pos,
                    "op %#x: position %zu, the reference %zu", op, reader.position(), ref.pos);
        FUZZ_CHECK(reader.address() == ref.address + ref.pos, "address");
    }
}

}  // namespace

// The driver uses the name in its reports and corpus path, has no dictionary tokens to insert
// here, and keeps mutated inputs to 1024 bytes.
const zfuzz::Target zfuzz::TARGET{"byte_reader", run, nullptr, 1024};
