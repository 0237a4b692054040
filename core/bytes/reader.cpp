/*
 * Decodes LEB128 integers, DWARF exception-handling pointers and NUL-terminated strings from a
 * byte range, starting at the reader's current position. Each decoder works on a local position or
 * a copy of the reader and stores the new position only once the whole item has been accepted. A
 * caller that gets a ReadError therefore still stands at the start of the item. Pointer decoding
 * builds on the fixed-width and LEB128 reads, then adds a base and may follow one indirection.
 */
#include "core/bytes/reader.hpp"

#include "core/slice/memchr.hpp"
#include "core/try.hpp"

namespace core::bytes {

namespace {

constexpr result::ErrValue<ReadError> fail(ReadErrorKind kind) { return Err(ReadError(kind)); }

}  // namespace

// Both LEB128 readers stop at the tenth byte: it holds bit 63 alone, so its
// other bits must be zero (unsigned) or copies of bit 63 (signed), and it
// must not continue.
Result<u64, ReadError> Reader::read_uleb128_slow() {
    usize pos = pos_;
    u64 result = 0;
    for (unsigned shift = 0;; shift += 7) {
        if (pos == len_) return fail(ReadErrorKind::UnexpectedEnd);
        const u8 byte = data_[pos++];
        if (shift == 63) {
            if (byte > 1) return fail(ReadErrorKind::Overlong);
            result |= u64{byte} << 63;
            break;
        }
        // Groups of seven bits arrive lowest first: 0x80 0x01 gives 0, then 1 << 7, so 128.
        result |= u64{byte & 0x7Fu} << shift;
        if (!(byte & 0x80)) break;
    }
    pos_ = pos;
    return Ok(result);
}

Result<i64, ReadError> Reader::read_sleb128_slow() {
    usize pos = pos_;
    u64 result = 0;
    unsigned shift = 0;
    for (;;) {
        if (pos == len_) return fail(ReadErrorKind::UnexpectedEnd);
        const u8 byte = data_[pos++];
        if (shift == 63) {
            if (byte != 0x00 && byte != 0x7F) return fail(ReadErrorKind::Overlong);
            result |= u64{byte & 1u} << 63;
            break;
        }
        result |= u64{byte & 0x7Fu} << shift;
        shift += 7;
        if (!(byte & 0x80)) {
            // Bit 6 of the last byte is the sign, copied into all higher bits: the single byte
            // 0x7F gives 0x7F | (~0 << 7), which is -1. The shift is at most 63 here, because the
            // tenth byte leaves the loop above.
            if (byte & 0x40) result |= ~u64{0} << shift;
            break;
        }
    }
    pos_ = pos;
    return Ok(static_cast<i64>(result));
}

Result<u64, ReadError> Reader::read_encoded_pointer(u8 encoding, const PointerBases& bases) {
    // Read through a copy, so that a failure leaves this reader unmoved.
    Reader r = *this;
    if (encoding == DW_EH_PE_omit) return fail(ReadErrorKind::BadEncoding);
    if (encoding == DW_EH_PE_aligned) {
        // Skips to the next multiple of 8: an address ending in 3 skips 5 bytes, an aligned one
        // none.
        ZEPH_TRY(r.skip(-r.address() & 7));
        const u64 value = ZEPH_TRY(r.read_u64());
        *this = r;
        return Ok(value);
    }

    // Taken before the value is read, since pc-relative values count from the first byte of the
    // encoded field.
    const u64 start = r.address();
    u64 value;
    switch (encoding & 0x0F) {
        case DW_EH_PE_absptr:
        case DW_EH_PE_udata8: value = ZEPH_TRY(r.read_u64()); break;
        case DW_EH_PE_uleb128: value = ZEPH_TRY(r.read_uleb128()); break;
        case DW_EH_PE_udata2: value = ZEPH_TRY(r.read_u16()); break;
        case DW_EH_PE_udata4: value = ZEPH_TRY(r.read_u32()); break;
        case DW_EH_PE_sleb128: value = static_cast<u64>(ZEPH_TRY(r.read_sleb128())); break;
        // Signed forms are widened with their sign, so that adding a base can move backwards:
        // 0xFFFE becomes -2.
        case DW_EH_PE_sdata2: value = static_cast<u64>(i64{ZEPH_TRY(r.read_i16())}); break;
        case DW_EH_PE_sdata4: value = static_cast<u64>(i64{ZEPH_TRY(r.read_i32())}); break;
        case DW_EH_PE_sdata8: value = static_cast<u64>(ZEPH_TRY(r.read_i64())); break;
        default: return fail(ReadErrorKind::BadEncoding);
    }

    // Unsigned arithmetic: the sums wrap as addresses do.
    const Option<u64>* base = nullptr;
    switch (encoding & 0x70) {
        case DW_EH_PE_absptr: break;
        case DW_EH_PE_pcrel: value += start; break;
        case DW_EH_PE_textrel: base = &bases.text; break;
        case DW_EH_PE_datarel: base = &bases.data; break;
        case DW_EH_PE_funcrel: base = &bases.func; break;
        default: return fail(ReadErrorKind::BadEncoding);
    }
    if (base != nullptr) {
        if (base->is_none()) return fail(ReadErrorKind::MissingBase);
        value += base->unwrap_unchecked();
    }
    // The base is added first; the sum is then the address from which the final pointer is loaded.
    if (encoding & DW_EH_PE_indirect) {
        if (bases.load == nullptr) return fail(ReadErrorKind::MissingBase);
        value = ZEPH_TRY(bases.load(bases.env, value));
    }
    *this = r;
    return Ok(value);
}

Result<Slice<const u8>, ReadError> Reader::read_c_str() {
    Option<usize> nul = slice::memchr::memchr(0, rest());
    if (nul.is_none()) return fail(ReadErrorKind::UnexpectedEnd);
    const usize n = nul.unwrap_unchecked();
    Slice<const u8> text(data_ + pos_, n);
    // The view excludes the NUL but the position passes it: "ab" yields length 2 and advances by
    // 3.
    pos_ += n + 1;
    return Ok(text);
}

}  // namespace core::bytes
