// Case conversion of whole strings into new Strings (Unicode 14.0.0).
//
//     ::alloc::string::String s = ::alloc::str::to_uppercase("straße");   // "STRASSE"
//     ::alloc::string::String t = ::alloc::str::to_lowercase("ΟΔΟΣ");     // "οδος", final ς
//
// Every character takes its full case mapping (core/char/case.hpp), so the
// result can be longer than the input. One conditional mapping applies: in
// to_lowercase a capital sigma (U+03A3) becomes the final form U+03C2 when
// it ends a word, that is when the nearest character before it that is not
// Case_Ignorable is Cased, and the nearest one after it that is not
// Case_Ignorable is not Cased (or there is none). Language-specific
// mappings (Turkish dotless i, Lithuanian dots) are not applied.
//
// The result starts with capacity for the input's length; text whose
// mapping grows reallocates on the way.
#pragma once

#include "alloc/string.hpp"
#include "core/base.hpp"
#include "core/str/str.hpp"

namespace alloc::str {

ZEPH_EXPORT ::alloc::string::String to_lowercase(core::Str s);
ZEPH_EXPORT ::alloc::string::String to_uppercase(core::Str s);

}  // namespace alloc::str
