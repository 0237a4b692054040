// DEFLATE (RFC 1951) inside a zlib stream (RFC 1950). Canonical Huffman
// codes are decoded through a 9-bit table with a bit-by-bit fallback for
// longer codes.
#include "backtrace/symbolize/inflate.hpp"

namespace zeph::stacktrace::symbolize::inflate {
namespace {

using core::u16;
using core::u32;
using core::u8;
using core::usize;

// Decompresses one zlib stream into a buffer whose size must equal the decompressed length.
// Inflater::run checks the header, then handles blocks until one is marked last: stored blocks are
// copied, while fixed and dynamic ones build two Huffman tables and share the codes loop. The
// block decoders share the input position, a small bit buffer and the output position, so each
// must leave the input just after the bits it used. The output doubles as the history for
// back-references, and its checksum is compared last.
constexpr int MAX_BITS = 15;
// Gives a table of 512 entries; codes of 10 to 15 bits take the slower path in decode.
constexpr int FAST_BITS = 9;

// One canonical code: count holds the number of codes of each length, and symbol lists the symbols
// by code length, then by value. These two suffice to decode any code; fast is a shortcut built
// from them.
struct Huffman {
    u16 count[MAX_BITS + 1];
    u16 symbol[320];
    // Indexed by the next FAST_BITS input bits (first bit lowest): the
    // symbol and its length, or length 0 when the code is longer.
    u16 fast[1 << FAST_BITS];
};

// Borrows both buffers and serves for a single run, since the positions are never reset.
class Inflater {
public:
    Inflater(const u8* in, usize in_len, u8* out, usize out_len)
        : in_(in), in_len_(in_len), out_(out), out_len_(out_len) {}

    bool run() {
        if (in_len_ < 2) return false;
        const u32 cmf = in_[0], flg = in_[1];
        // Requires method 8, a window code of at most 7, a two-byte header divisible by 31 and no
        // preset dictionary. For example 0x78 0x9C is 30876, or 31 * 996, and passes.
        if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0 || (flg & 0x20) != 0) return false;
        in_pos_ = 2;
        bool last = false;
        while (!last) {
            u32 v;
            if (!bits(1, &v)) return false;
            last = v != 0;
            u32 type;
            if (!bits(2, &type)) return false;
            bool ok;
            if (type == 0) {
                ok = stored();
            } else if (type == 1) {
                ok = fixed();
            } else if (type == 2) {
                ok = dynamic();
            } else {
                ok = false;
            }
            if (!ok) return false;
        }
        // The Adler-32 trailer starts at the next byte boundary.
        align_to_byte();
        // Exactly the four checksum bytes must remain and the output must be full, so trailing
        // input or a wrong output size fails.
        if (in_len_ - in_pos_ != 4 || out_pos_ != out_len_) return false;
        // The checksum is stored high byte first, unlike the low-byte-first lengths of a stored
        // block.
        const u32 expected = (u32(in_[in_pos_]) << 24) | (u32(in_[in_pos_ + 1]) << 16) | (u32(in_[in_pos_ + 2]) << 8) |
                             u32(in_[in_pos_ + 3]);
        return adler32() == expected;
    }

private:
    // Takes the next bits lowest first and fails if the input runs out. A need of 0 yields 0
    // without touching the input, which the length and distance codes without extra bits rely on.
    bool bits(int need, u32* value) {
        while (bit_count_ < need) {
            if (in_pos_ >= in_len_) return false;
            bit_buf_ |= u32(in_[in_pos_++]) << bit_count_;
            bit_count_ += 8;
        }
        *value = bit_buf_ & ((1u << need) - 1);
        bit_buf_ >>= need;
        bit_count_ -= need;
        return true;
    }

    // Drops the bits left of the current byte. Whole bytes the decoder
    // loaded ahead go back to the input.
    void align_to_byte() {
        // With 13 bits buffered, one whole byte goes back and the 5 bits left of the current byte
        // are dropped.
        in_pos_ -= static_cast<usize>(bit_count_ / 8);
        bit_buf_ = 0;
        bit_count_ = 0;
    }

    bool stored() {
        align_to_byte();
        if (in_len_ - in_pos_ < 4) return false;
        const u32 len = in_[in_pos_] | (u32(in_[in_pos_ + 1]) << 8);
        const u32 nlen = in_[in_pos_ + 2] | (u32(in_[in_pos_ + 3]) << 8);
        in_pos_ += 4;
        // The second field is the ones' complement of the first: length 5 must come with 0xFFFA.
        if (len != (~nlen & 0xFFFF)) return false;
        // Neither subtraction can wrap, because the positions never pass their buffer lengths.
        if (len > in_len_ - in_pos_ || len > out_len_ - out_pos_) return false;
        __builtin_memcpy(out_ + out_pos_, in_ + in_pos_, len);
        in_pos_ += len;
        out_pos_ += len;
        return true;
    }

    // Builds the decoding tables; false for an over-subscribed set of
    // lengths (an incomplete one is allowed, as for a single distance code).
    static bool build(Huffman& h, const u8* lengths, int n) {
        for (int i = 0; i <= MAX_BITS; ++i) h.count[i] = 0;
        for (int i = 0; i < n; ++i) h.count[lengths[i]]++;
        h.count[0] = 0;
        // Counts the codes still free at each length: it doubles per extra bit and drops by the
        // codes used. Three codes of length 1 give 2 - 3 = -1 and are refused; three of length 2
        // leave 1 free and are accepted.
        int left = 1;
        for (int len = 1; len <= MAX_BITS; ++len) {
            left <<= 1;
            left -= h.count[len];
            if (left < 0) return false;
        }
        // Counting sort: offs[len] is the next free slot for symbols of that length. Lengths {2,
        // 1, 0, 2} give the symbol order 1, 0, 3 with the codes 0, 10 and 11.
        u16 offs[MAX_BITS + 2];
        offs[1] = 0;
        for (int len = 1; len < MAX_BITS; ++len) offs[len + 1] = static_cast<u16>(offs[len] + h.count[len]);
        for (int i = 0; i < n; ++i)
            if (lengths[i] != 0) h.symbol[offs[lengths[i]]++] = static_cast<u16>(i);
        // The fast table: walk the codes in canonical order.
        for (u16& f : h.fast) f = 0;
        int code = 0, index = 0;
        for (int len = 1; len <= FAST_BITS; ++len) {
            for (int k = 0; k < h.count[len]; ++k, ++index, ++code) {
                // Reverse the code's bits: the stream sends them first bit
                // first, which is the code's most significant bit.
                int rev = 0;
                for (int b = 0; b < len; ++b) rev |= ((code >> b) & 1) << (len - 1 - b);
                // A short code owns each index whose low bits match it. Code 110 reverses to 3 and
                // fills 3, 11, 19 and so on in steps of 8. An entry packs the symbol above a 4-bit
                // length, so symbols up to 287 fit in 16 bits.
                for (int fill = rev; fill < (1 << FAST_BITS); fill += 1 << len)
                    h.fast[fill] = static_cast<u16>((h.symbol[index] << 4) | len);
            }
            // The first code of the next length is the code after the last one used, with a zero
            // bit appended.
            code <<= 1;
        }
        return true;
    }

    // Decodes one symbol; -1 on error.
    int decode(const Huffman& h) {
        // Fast path when enough bits are at hand or can be loaded.
        while (bit_count_ < FAST_BITS && in_pos_ < in_len_) {
            // This may read beyond the end of the block; align_to_byte later returns the unused
            // whole bytes.
            bit_buf_ |= u32(in_[in_pos_++]) << bit_count_;
            bit_count_ += 8;
        }
        if (bit_count_ >= 1) {
            const u16 entry = h.fast[bit_buf_ & ((1u << FAST_BITS) - 1)];
            const int len = entry & 15;
            // Near the end of the input fewer than 9 bits may be buffered and the index is padded
            // with zeros, so a match counts only if its length is really available.
            if (len != 0 && len <= bit_count_) {
                bit_buf_ >>= len;
                bit_count_ -= len;
                return entry >> 4;
            }
        }
        // No bits have been consumed yet, so this starts from the first one. first is the lowest
        // code of the current length and index its place in symbol. With the lengths {2, 1, 0, 2},
        // bits 1, 1 give code 3 against first 2 and index 1, hence symbol[2], which is 3.
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= MAX_BITS; ++len) {
            u32 b;
            if (!bits(1, &b)) return -1;
            code |= static_cast<int>(b);
            const int count = h.count[len];
            if (code - count < first) return h.symbol[index + (code - first)];
            index += count;
            first += count;
            first <<= 1;
            code <<= 1;
        }
        return -1;
    }

    bool codes(const Huffman& lit, const Huffman& dist) {
        static constexpr u16 LEN_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static constexpr u8 LEN_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static constexpr u16 DIST_BASE[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                              33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                              1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        static constexpr u8 DIST_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        while (true) {
            const int sym = decode(lit);
            if (sym < 0) return false;
            if (sym < 256) {
                if (out_pos_ >= out_len_) return false;
                out_[out_pos_++] = static_cast<u8>(sym);
                continue;
            }
            if (sym == 256) return true;
            // Symbols from 257 on are match lengths. 266 gives li 9, base 13 and one extra bit, so
            // a length of 13 or 14.
            const int li = sym - 257;
            // The fixed code also covers symbols 286 and 287, which have no entry in the length
            // tables.
            if (li >= 29) return false;
            u32 extra;
            if (!bits(LEN_EXTRA[li], &extra)) return false;
            const usize len = LEN_BASE[li] + extra;
            const int ds = decode(dist);
            if (ds < 0 || ds >= 30) return false;
            if (!bits(DIST_EXTRA[ds], &extra)) return false;
            const usize d = DIST_BASE[ds] + extra;
            // A distance may not reach back before the start of the output, nor a match run past
            // its end.
            if (d > out_pos_ || len > out_len_ - out_pos_) return false;
            u8* to = out_ + out_pos_;
            const u8* from = to - d;
            // Must copy forward byte by byte, because the ranges overlap when d < len: distance 1
            // and length 5 repeat the last byte five times, reading bytes this loop has just
            // written.
            for (usize i = 0; i < len; ++i) to[i] = from[i];
            out_pos_ += len;
        }
    }

    bool fixed() {
        static Huffman lit, dist;
        static bool built = false;
        if (!__atomic_load_n(&built, __ATOMIC_ACQUIRE)) {
            // Racing builders write the same tables; the flag is set last.
            static Huffman l, d;
            u8 lengths[288];
            for (int i = 0; i < 144; ++i) lengths[i] = 8;
            for (int i = 144; i < 256; ++i) lengths[i] = 9;
            for (int i = 256; i < 280; ++i) lengths[i] = 7;
            for (int i = 280; i < 288; ++i) lengths[i] = 8;
            (void)build(l, lengths, 288);
            // Only 30 of the 32 five-bit codes are assigned, an incomplete set that build accepts;
            // decode returns -1 for the other two.
            for (int i = 0; i < 30; ++i) lengths[i] = 5;
            (void)build(d, lengths, 30);
            lit = l;
            dist = d;
            __atomic_store_n(&built, true, __ATOMIC_RELEASE);
        }
        return codes(lit, dist);
    }

    bool dynamic() {
        u32 hlit, hdist, hclen;
        if (!bits(5, &hlit) || !bits(5, &hdist) || !bits(4, &hclen)) return false;
        hlit += 257;
        hdist += 1;
        hclen += 4;
        // These limits keep the combined list within 316 entries, so it fits in lengths, and keep
        // the symbols within the tables used by codes.
        if (hlit > 286 || hdist > 30) return false;
        static constexpr u8 ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        // Starts at zero because code lengths that are not sent count as unused.
        u8 lengths[320] = {};
        for (u32 i = 0; i < hclen; ++i) {
            u32 v;
            if (!bits(3, &v)) return false;
            lengths[ORDER[i]] = static_cast<u8>(v);
        }
        Huffman lencode;
        // The array is reused for the real lengths once this table is built. At least 258 entries
        // follow, so they overwrite all 19 of these.
        if (!build(lencode, lengths, 19)) return false;
        u32 index = 0;
        // The literal and distance lengths form one sequence, and a repeat may cross from the
        // first list into the second.
        while (index < hlit + hdist) {
            const int sym = decode(lencode);
            if (sym < 0) return false;
            if (sym < 16) {
                lengths[index++] = static_cast<u8>(sym);
                continue;
            }
            u8 repeat_len = 0;
            u32 repeat;
            // Symbol 16 repeats the previous length 3 to 6 times, so it cannot come first. 17
            // writes 3 to 10 zeros and 18 writes 11 to 138.
            if (sym == 16) {
                if (index == 0) return false;
                repeat_len = lengths[index - 1];
                if (!bits(2, &repeat)) return false;
                repeat += 3;
            } else if (sym == 17) {
                if (!bits(3, &repeat)) return false;
                repeat += 3;
            } else {
                if (!bits(7, &repeat)) return false;
                repeat += 11;
            }
            if (index + repeat > hlit + hdist) return false;
            while (repeat-- > 0) lengths[index++] = repeat_len;
        }
        // Symbol 256 ends a block, so without a code for it codes could never finish successfully.
        if (lengths[256] == 0) return false;
        Huffman lit, dist;
        if (!build(lit, lengths, static_cast<int>(hlit))) return false;
        if (!build(dist, lengths + hlit, static_cast<int>(hdist))) return false;
        return codes(lit, dist);
    }

    u32 adler32() const {
        u32 a = 1, b = 0;
        usize i = 0;
        while (i < out_len_) {
            // 5552 is the longest run for which b cannot overflow 32 bits before it is reduced. A
            // single byte 97 gives a = 98 and b = 98, so the result is 0x00620062.
            const usize chunk = out_len_ - i < 5552 ? out_len_ - i : 5552;
            for (usize k = 0; k < chunk; ++k) {
                a += out_[i + k];
                b += a;
            }
            a %= 65521;
            b %= 65521;
            i += chunk;
        }
        return (b << 16) | a;
    }

    const u8* in_;
    usize in_len_;
    // The next byte to load into bit_buf_, which can be ahead of the bits decoded so far.
    usize in_pos_ = 0;
    u8* out_;
    usize out_len_;
    usize out_pos_ = 0;
    // The lowest bit is the next one in the stream. Bits from bit_count_ up stay zero, so new
    // bytes can be ORed in.
    u32 bit_buf_ = 0;
    int bit_count_ = 0;
};

}  // namespace

// On false the output may already be partly written, so its contents must not be used.
bool zlib_decompress(core::Slice<const u8> input, core::Slice<u8> output) {
    Inflater inflater(input.data(), input.len(), output.data(), output.len());
    return inflater.run();
}

}  // namespace zeph::stacktrace::symbolize::inflate
