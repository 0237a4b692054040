#include "alloc/str/case.hpp"

#include "alloc/string.hpp"
#include "core/char/case.hpp"
#include "core/str/iter.hpp"
#include "tests/harness/harness.hpp"

using ::alloc::str::to_lowercase;
using ::alloc::str::to_uppercase;
using ::alloc::string::String;
using core::Str;

namespace {

// The plain character-by-character conversion, without the ASCII fast path
// or the final-sigma rule.
template <bool Lower> String char_loop(Str s) {
    String out = String::new_();
    for (core::char_ c : core::str::iter::Chars(s)) {
        if (Lower) {
            for (core::char_ m : core::character::to_lowercase(c)) out.push(m);
        } else {
            for (core::char_ m : core::character::to_uppercase(c)) out.push(m);
        }
    }
    return out;
}

void check_lower(Str in, Str want) { CHECK_EQ(to_lowercase(in), want); }
void check_upper(Str in, Str want) { CHECK_EQ(to_uppercase(in), want); }
void check_like_char_loop(Str in) {
    String lower = char_loop<true>(in), upper = char_loop<false>(in);
    check_lower(in, lower.as_str());
    check_upper(in, upper.as_str());
}

}  // namespace

TEST_CASE(final_sigma) {
    struct Case {
        const char* in;
        const char* want;
    };
    const Case cases[] = {
        {"ΟΔΟΣ", "οδος"},
        {"Σ", "σ"},
        {"ΑΣ.", "ας."},    // the full stop is not cased
        {"ΑΣΑ", "ασα"},    // inside a word
        {"ΑΣ'Α", "ασ'α"},  // the apostrophe is case-ignorable: still inside
        {"Α'Σ", "α'ς"},    // skipped backwards too
        {"ΑΣ Β", "ας β"},
        {".Σ", ".σ"},  // nothing cased before
        {"ΣΑ", "σα"},
        {"ὈΔΥΣΣΕΎΣ", "ὀδυσσεύς"},
        // The look behind reaches back into the ASCII prefix converted in
        // blocks of 16 bytes: 16 letters, then the sigma.
        {"ABCDEFGHIJKLMNOPΣ", "abcdefghijklmnopς"},
        {"0123456789012345Σ", "0123456789012345σ"},
    };
    for (const Case& k : cases) check_lower(Str::from_c_str(k.in), Str::from_c_str(k.want));
}

TEST_CASE(full_mappings_grow_the_string) {
    check_upper("straße", "STRASSE");
    check_lower("İ", "i̇");
    check_upper("ᾀ", "ἈΙ");
    check_upper("", "");
    check_upper("ǅ", "Ǆ");
    check_lower("ǅ", "ǆ");
}

TEST_CASE(ascii_blocks_and_the_character_loop_agree) {
    // 20 ASCII bytes then é: 16 go through the block loop, the rest one by one.
    Str mixed = "Hello, World! abcXYZé";
    check_upper(mixed, "HELLO, WORLD! ABCXYZÉ");
    check_like_char_loop(mixed);
    // Every ASCII byte, including the neighbours of the letter ranges (@ [ ` {)
    // and DEL, in blocks and in the tail.
    char all[200];
    for (int i = 0; i < 128; ++i) all[i] = static_cast<char>(i);
    for (int i = 128; i < 200; ++i) all[i] = static_cast<char>(i % 128);
    for (core::usize len : {16ul, 31ul, 128ul, 200ul}) check_like_char_loop(Str(all, len));
    // A non-ASCII character inside the first block stops the block loop.
    Str early = "abcdefgÄhijklmnopqrstuvwxyz";
    check_upper(early, "ABCDEFGÄHIJKLMNOPQRSTUVWXYZ");
    check_lower(early, "abcdefgähijklmnopqrstuvwxyz");
}

TEST_CASE(capacity_starts_at_the_input_length) {
    String s = to_lowercase("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    CHECK_EQ(s.len(), 26u);
    CHECK_EQ(s.capacity(), 26u);
}
