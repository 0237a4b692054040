// core::bytes::Reader: a bounded cursor over a byte view, for decoding
// binary data (exception tables, ELF and DWARF sections).
//
//     core::bytes::Reader r(bytes);                    // bytes: Slice<const u8>
//     u8 version = ZEPH_TRY(r.read_u8());
//     u64 length = ZEPH_TRY(r.read_uleb128());
//     core::bytes::Reader table = ZEPH_TRY(r.read_reader(length));
//     while (table.remaining() != 0) { ... }
//
// Every read checks the bounds first and reports running past the end as
// ReadError (kind UnexpectedEnd): nothing reads outside the view, nothing
// panics, nothing allocates. A failed read leaves the cursor where it was,
// so the position after an error is the start of the field that failed.
//
// What it reads:
//   read_u8 .. read_u64, read_i8 .. read_i64   little-endian, unaligned
//   read_uleb128, read_sleb128                 DWARF LEB128 into 64 bits; an
//       encoding of more than 10 bytes, or whose bits do not fit the type
//       (a 10th byte above 1, or a signed one other than 0x00 and 0x7F),
//       is Overlong. Padded encodings within 10 bytes are fine.
//   read_encoded_pointer(encoding, bases)      an exception-table pointer
//       (DW_EH_PE_* below): format in the low four bits, application in
//       bits 4-6, indirection in bit 7. pc-relative values add the address of
//       their own first byte, the others the base in `bases`; an indirect
//       one is resolved by the caller's `bases.load`. Omit (0xFF), unknown
//       formats and applications are BadEncoding; a base or loader that
//       the caller did not give is MissingBase. DW_EH_PE_aligned (0x50)
//       rounds the cursor's address up to 8 and reads a u64 as it is.
//   read_c_str                                 the bytes before the next NUL
//       (not included), moving past the NUL; no NUL is UnexpectedEnd
//   read_bytes(n), read_reader(n)              the next n bytes as a view or
//       as a reader of their own
//   skip(n)                                    moves forward n bytes
// position() counts from the start of the view, remaining() to its end.
//
// Addresses: a reader knows the address its first byte has in the address
// space the data describes, for pc-relative and aligned pointers. By default
// that is where the bytes lie in memory; a reader over a file's section
// takes the section's virtual address instead. Sub-readers inherit it.
//
// The trap: a reader is a value. Copy it to look ahead, and pass it by
// reference to a function that should move it.
#pragma once

#include "core/base.hpp"
#include "core/fmt/builders.hpp"
#include "core/fmt/formatter.hpp"
#include "core/fmt/traits.hpp"
#include "core/option/option.hpp"
#include "core/result/result.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the fixed-width reads load the bytes as they are");

namespace core::bytes {

// DWARF exception-header pointer encodings.
inline constexpr u8 DW_EH_PE_absptr = 0x00;
inline constexpr u8 DW_EH_PE_uleb128 = 0x01;
inline constexpr u8 DW_EH_PE_udata2 = 0x02;
inline constexpr u8 DW_EH_PE_udata4 = 0x03;
inline constexpr u8 DW_EH_PE_udata8 = 0x04;
inline constexpr u8 DW_EH_PE_sleb128 = 0x09;
inline constexpr u8 DW_EH_PE_sdata2 = 0x0A;
inline constexpr u8 DW_EH_PE_sdata4 = 0x0B;
inline constexpr u8 DW_EH_PE_sdata8 = 0x0C;
inline constexpr u8 DW_EH_PE_pcrel = 0x10;
inline constexpr u8 DW_EH_PE_textrel = 0x20;
inline constexpr u8 DW_EH_PE_datarel = 0x30;
inline constexpr u8 DW_EH_PE_funcrel = 0x40;
inline constexpr u8 DW_EH_PE_aligned = 0x50;
inline constexpr u8 DW_EH_PE_indirect = 0x80;
inline constexpr u8 DW_EH_PE_omit = 0xFF;

enum class ReadErrorKind : u8 {
    UnexpectedEnd,  // the value reaches past the end of the view
    Overlong,       // a LEB128 longer than its type
    BadEncoding,    // an omitted or unknown pointer encoding
    MissingBase,    // a relative or indirect pointer the caller gave no base or loader for
};

namespace internal {

inline constexpr Str READ_ERROR_TEXTS[] = {
    "unexpected end of data",
    "LEB128 value too long for its type",
    "unsupported pointer encoding",
    "no base for a relative or indirect pointer",
};
inline constexpr Str READ_ERROR_KIND_NAMES[] = {"UnexpectedEnd", "Overlong", "BadEncoding", "MissingBase"};

}  // namespace internal

// Why a read failed: one byte. Display is the fixed text, Debug
// `ReadError { kind: UnexpectedEnd }`.
class ReadError {
public:
    explicit constexpr ReadError(ReadErrorKind kind) : kind_(kind) {}

    constexpr ReadErrorKind kind() const { return kind_; }
    constexpr Str description() const { return internal::READ_ERROR_TEXTS[static_cast<u8>(kind_)]; }

    friend constexpr bool operator==(ReadError a, ReadError b) { return a.kind_ == b.kind_; }

private:
    ReadErrorKind kind_;
};

// What the relative pointer encodings add, and how indirect ones are read.
// A None base makes its encoding MissingBase; so does a null `load` for an
// indirect pointer. `load` reads the machine word at an address of the
// described address space (for tables in memory, from memory itself).
struct PointerBases {
    Option<u64> text;  // DW_EH_PE_textrel
    Option<u64> data;  // DW_EH_PE_datarel
    Option<u64> func;  // DW_EH_PE_funcrel
    Result<u64, ReadError> (*load)(void* env, u64 address) = nullptr;
    void* env = nullptr;
};

class Reader {
public:
    // An empty reader: every read fails.
    constexpr Reader() = default;
    // Over `bytes`, whose first byte is at `address` in the address space
    // the data describes; without one, at its address in memory.
    constexpr Reader(Slice<const u8> bytes, u64 address) : data_(bytes.data()), len_(bytes.len()), address_(address) {}
    explicit Reader(Slice<const u8> bytes) : Reader(bytes, reinterpret_cast<u64>(bytes.data())) {}

    constexpr usize position() const { return pos_; }
    constexpr usize remaining() const { return len_ - pos_; }
    // The address of the next byte.
    constexpr u64 address() const { return address_ + pos_; }
    // The bytes not read yet.
    constexpr Slice<const u8> rest() const { return Slice<const u8>(data_ + pos_, len_ - pos_); }

    Result<u8, ReadError> read_u8() { return read_fixed<u8>(); }
    Result<u16, ReadError> read_u16() { return read_fixed<u16>(); }
    Result<u32, ReadError> read_u32() { return read_fixed<u32>(); }
    Result<u64, ReadError> read_u64() { return read_fixed<u64>(); }
    Result<i8, ReadError> read_i8() { return read_fixed<i8>(); }
    Result<i16, ReadError> read_i16() { return read_fixed<i16>(); }
    Result<i32, ReadError> read_i32() { return read_fixed<i32>(); }
    Result<i64, ReadError> read_i64() { return read_fixed<i64>(); }

    // Values of one and two bytes, most of those in real tables, are read
    // inline; longer ones and the last byte of a view out of line.
    Result<u64, ReadError> read_uleb128() {
        if (ZEPH_LIKELY(len_ - pos_ >= 2)) {
            const u8 b0 = data_[pos_], b1 = data_[pos_ + 1];
            if (b0 < 0x80) {
                pos_ += 1;
                return Ok(u64{b0});
            }
            if (b1 < 0x80) {
                pos_ += 2;
                return Ok(u64{b0 & 0x7Fu} | u64{b1} << 7);
            }
        }
        return read_uleb128_slow();
    }
    Result<i64, ReadError> read_sleb128() {
        if (ZEPH_LIKELY(len_ - pos_ >= 2)) {
            const u8 b0 = data_[pos_], b1 = data_[pos_ + 1];
            if (b0 < 0x80) {
                pos_ += 1;
                return Ok(static_cast<i64>(b0 ^ 0x40) - 0x40);
            }
            if (b1 < 0x80) {
                pos_ += 2;
                return Ok(static_cast<i64>(((b0 & 0x7Fu) | u64{b1} << 7) ^ 0x2000) - 0x2000);
            }
        }
        return read_sleb128_slow();
    }

    ZEPH_EXPORT Result<u64, ReadError> read_encoded_pointer(u8 encoding, const PointerBases& bases);
    ZEPH_EXPORT Result<Slice<const u8>, ReadError> read_c_str();

    Result<Slice<const u8>, ReadError> read_bytes(usize n) {
        if (ZEPH_UNLIKELY(n > len_ - pos_)) return Err(ReadError(ReadErrorKind::UnexpectedEnd));
        Slice<const u8> bytes(data_ + pos_, n);
        pos_ += n;
        return Ok(bytes);
    }
    Result<Reader, ReadError> read_reader(usize n) {
        const u64 at = address();
        if (ZEPH_UNLIKELY(n > len_ - pos_)) return Err(ReadError(ReadErrorKind::UnexpectedEnd));
        Reader sub(Slice<const u8>(data_ + pos_, n), at);
        pos_ += n;
        return Ok(sub);
    }
    Result<void, ReadError> skip(usize n) {
        if (ZEPH_UNLIKELY(n > len_ - pos_)) return Err(ReadError(ReadErrorKind::UnexpectedEnd));
        pos_ += n;
        return Ok();
    }

private:
    template <class T> Result<T, ReadError> read_fixed() {
        if (ZEPH_UNLIKELY(sizeof(T) > len_ - pos_)) return Err(ReadError(ReadErrorKind::UnexpectedEnd));
        T value;
        __builtin_memcpy(&value, data_ + pos_, sizeof value);
        pos_ += sizeof value;
        return Ok(value);
    }
    ZEPH_EXPORT Result<u64, ReadError> read_uleb128_slow();
    ZEPH_EXPORT Result<i64, ReadError> read_sleb128_slow();

    const u8* data_ = nullptr;
    usize len_ = 0;
    usize pos_ = 0;
    u64 address_ = 0;
};

}  // namespace core::bytes

namespace core::fmt {

template <> struct Debug<::core::bytes::ReadErrorKind> {
    static Result fmt(::core::bytes::ReadErrorKind kind, Formatter& f) {
        return f.write_str(::core::bytes::internal::READ_ERROR_KIND_NAMES[static_cast<u8>(kind)]);
    }
};
template <> struct Display<::core::bytes::ReadError> {
    static Result fmt(::core::bytes::ReadError e, Formatter& f) { return f.pad(e.description()); }
};
template <> struct Debug<::core::bytes::ReadError> {
    static Result fmt(::core::bytes::ReadError e, Formatter& f) {
        return f.debug_struct_field1_finish("ReadError", "kind", e.kind());
    }
};

}  // namespace core::fmt
