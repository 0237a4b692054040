#!/usr/bin/env python3
"""Generates the Unicode 14.0.0 property and case-mapping tables.

    scripts/gen_unicode_tables.py            # rewrites both outputs
    scripts/gen_unicode_tables.py --check    # exits 1 if an output is stale

Outputs (relative to the repository root):
- core/unicode/unicode_data.cpp: the tables and lookup functions declared in
  core/unicode/unicode_data.hpp, in the layouts described there.
- tests/core/unicode/unicode_reference.hpp: the same data in its plainest
  form (an inversion list per property, the case mappings as a list), which
  the tests compare against every scalar value.

Sources, both at Unicode 14.0.0 and nothing downloaded:
- Perl's Unicode::UCD (perl 5.36): `prop_invlist` gives the exact inversion
  list of each binary property (Alphabetic, Case_Ignorable, Cased,
  Grapheme_Extend, Lowercase, Uppercase, White_Space) and of the general
  categories N and Cc; `lc`/`uc` give full case mappings.
- Python 3.11's unicodedata and str.lower()/str.upper(), which apply the full
  (SpecialCasing) mappings. The case tables are built from Python and
  checked against Perl; the categories are checked against unicodedata, and
  the derived properties against the general categories they contain.

The sizes of every table are asserted: they are part of the layout that the
library documents, and a change means the data or the encoder changed.
"""

import os
import subprocess
import sys
import unicodedata

UNICODE_VERSION = "14.0.0"
MAX_CODE_POINT = 0x10FFFF
ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
TABLES_PATH = "core/unicode/unicode_data.cpp"
REFERENCE_PATH = "tests/core/unicode/unicode_reference.hpp"

# module name -> Unicode property as Unicode::UCD names it.
PROPERTIES = {
    "alphabetic": "Alphabetic",
    "case_ignorable": "Case_Ignorable",
    "cased": "Cased",
    "cc": "gc=Cc",
    "grapheme_extend": "Grapheme_Extend",
    "lowercase": "Lowercase",
    "n": "gc=N",
    "uppercase": "Uppercase",
    "white_space": "White_Space",
}
SKIP_SEARCH = {
    # module: (runs, offsets)
    "alphabetic": (51, 1445),
    "case_ignorable": (35, 855),
    "cased": (21, 311),
    "grapheme_extend": (32, 707),
    "n": (38, 269),
}
BITSET = {
    # module: (chunk-map bytes, index chunks, canonical words, mapped words)
    "lowercase": (123, 19, 55, 20),
    "uppercase": (125, 17, 43, 25),
}
CASE_TABLE_SIZES = {"lower": 1433, "upper": 1525}
CHUNK_LEN = 16  # words per index chunk: 16 * 64 = 1024 code points


# ----------------------------------------------------------------- sources

def perl(script, *args):
    return subprocess.run(["perl", "-CSAD", "-e", script, *args], check=True, capture_output=True,
                          text=True).stdout


def check_versions():
    assert unicodedata.unidata_version == UNICODE_VERSION, unicodedata.unidata_version
    version = perl("use Unicode::UCD; print Unicode::UCD::UnicodeVersion();")
    assert version == UNICODE_VERSION, version


def load_ranges(prop):
    """Sorted, disjoint, non-adjacent [start, end) ranges of a property."""
    out = perl("use Unicode::UCD qw(prop_invlist); my @l = prop_invlist($ARGV[0]); "
               "die 'unknown property' unless @l; print join(',', @l);", prop)
    points = [int(x) for x in out.split(",")]
    if len(points) % 2:
        points.append(MAX_CODE_POINT + 1)
    assert points == sorted(set(points))
    return list(zip(points[0::2], points[1::2]))


def scalar_values():
    return (c for c in range(MAX_CODE_POINT + 1) if not 0xD800 <= c <= 0xDFFF)


def load_case_mappings():
    """{"lower": {c: [mapped]}, "upper": ...} for every c whose mapping differs."""
    tables = {}
    for kind in ("lower", "upper"):
        table = {}
        for c in scalar_values():
            s = chr(c)
            # One character alone never meets the final-sigma condition, so
            # this is the unconditional full mapping.
            mapped = s.lower() if kind == "lower" else s.upper()
            if mapped != s:
                table[c] = [ord(x) for x in mapped]
        tables[kind] = table
    # Perl's lc/uc apply the same full mappings; they must agree exactly.
    for kind, fn in (("lower", "lc"), ("upper", "uc")):
        out = perl("use feature 'unicode_strings'; no warnings; for my $c (0..0x10FFFF) { "
                   "next if $c >= 0xD800 && $c <= 0xDFFF; my $s = chr($c); my $m = %s($s); "
                   "print join(' ', $c, map { ord } split //, $m), \"\\n\" if $m ne $s; }" % fn)
        theirs = {}
        for line in out.splitlines():
            nums = [int(x) for x in line.split()]
            theirs[nums[0]] = nums[1:]
        assert theirs == tables[kind], kind
    return tables


def in_ranges(ranges):
    s = set()
    for a, b in ranges:
        s.update(range(a, b))
    return s


def check_properties(props):
    by_gc = {}
    for c in range(MAX_CODE_POINT + 1):
        by_gc.setdefault(unicodedata.category(chr(c)), set()).add(c)

    def gc(*names):
        return set().union(*(by_gc.get(n, set()) for n in names))

    sets = {name: in_ranges(r) for name, r in props.items()}
    assert sets["n"] == gc("Nd", "Nl", "No")
    assert sets["cc"] == gc("Cc") == set(range(0x20)) | set(range(0x7F, 0xA0))
    assert gc("Ll") <= sets["lowercase"] and gc("Lu") <= sets["uppercase"]
    assert sets["cased"] == sets["lowercase"] | sets["uppercase"] | gc("Lt")
    assert gc("Lu", "Ll", "Lt", "Lm", "Lo", "Nl") <= sets["alphabetic"]
    assert gc("Mn", "Me") <= sets["grapheme_extend"] <= gc("Mn", "Me", "Mc", "Cf", "Lm")
    assert gc("Mn", "Me", "Cf", "Lm", "Sk") <= sets["case_ignorable"]
    white = set(range(0x9, 0xE)) | {0x20, 0x85, 0xA0, 0x1680} | set(range(0x2000, 0x200B)) \
        | {0x2028, 0x2029, 0x202F, 0x205F, 0x3000}
    assert sets["white_space"] == white
    # The byte map holds exactly pages 0x00 and 0x20 (plus one code point
    # each in pages 0x16 and 0x30).
    assert {c >> 8 for c in white} == {0x00, 0x16, 0x20, 0x30}


# ------------------------------------------------------------- skip search

def encode_skip_search(ranges):
    """Run headers and offsets: see core/unicode/internal/search.hpp."""
    deltas = []
    previous = 0
    for start, end in ranges:
        deltas += [start - previous, end - start]
        previous = end
    # A final stretch too long for any byte ends the last run and carries its
    # prefix sum beyond U+10FFFF.
    deltas.append(MAX_CODE_POINT + 1)
    runs = []
    offsets = []
    run_start = 0
    prefix_sum = 0
    for delta in deltas:
        assert delta > 0
        prefix_sum += delta
        if delta < 256:
            offsets.append(delta)
        else:
            # The run's last offset is never read (its end is the header's
            # prefix sum), but it keeps the parity of the offsets that follow.
            offsets.append(0)
            assert prefix_sum < (1 << 21) and run_start < (1 << 11)
            runs.append((run_start << 21) | prefix_sum)
            run_start = len(offsets)
    assert run_start == len(offsets) and (runs[-1] & 0x1FFFFF) > MAX_CODE_POINT
    return runs, offsets


def skip_search(runs, offsets, c):
    """The library's lookup, step by step, to check the encoding."""
    r = 0
    while r < len(runs) and (runs[r] & 0x1FFFFF) <= c:
        r += 1
    idx = runs[r] >> 21
    end = runs[r + 1] >> 21 if r + 1 < len(runs) else len(offsets)
    total = c - (runs[r - 1] & 0x1FFFFF if r else 0)
    total_sum = 0
    while idx + 1 < end:
        total_sum += offsets[idx]
        if total_sum > total:
            break
        idx += 1
    return idx % 2 == 1


# -------------------------------------------------------------- bitset search

U64 = (1 << 64) - 1
OP_INVERT = 64
OP_SHIFT_RIGHT = 128


def apply_op(word, op):
    if op & OP_INVERT:
        word ^= U64
    amount = op & 63
    if op & OP_SHIFT_RIGHT:
        return word >> amount
    return ((word << amount) | (word >> (64 - amount))) & U64 if amount else word


def ops_between(source, target):
    """The operation bytes that turn `source` into `target`, cheapest first.

    Three kinds are used: rotate left, invert then rotate left, and shift
    right. The lookup also understands invert then shift right, but with it
    the greedy choice below ends up with more canonical words on this data
    (56 against 55 for Lowercase).
    """
    found = []
    for amount in range(64):
        for op in (amount, OP_INVERT | amount, OP_SHIFT_RIGHT | amount):
            if apply_op(source, op) == target:
                found.append(op)
    return found


def canonicalize(words):
    """Splits the distinct words into canonical words and mapped words.

    Greedy: the word from which the most still-unplaced words can be made
    becomes canonical, and those words become its mapped words; words that
    no other word produces stay canonical. (The zero word, which padding
    needs, is one of the words; it usually ends up mapped, as a shift.)
    Returns (canonical, mapping, index of each word).
    """
    remaining = set(words)
    produces = {w: {v for v in remaining if v != w and ops_between(w, v)} for w in remaining}
    canonical = []
    mapped = []
    while remaining:
        best = max(sorted(remaining), key=lambda w: len(produces[w] & remaining))
        remaining.discard(best)
        canonical.append(best)
        for v in sorted(produces[best] & remaining):
            remaining.discard(v)
            mapped.append((v, best))
    index = {w: i for i, w in enumerate(canonical)}
    mapping = []
    for v, source in mapped:
        index[v] = len(canonical) + len(mapping)
        mapping.append((index[source], ops_between(source, v)[0]))
    return canonical, mapping, index


def encode_bitset(ranges):
    """Chunk map, index chunks, canonical words, mapped words."""
    end = ranges[-1][1]
    words = [0] * (end // 64 + 1)
    for start, stop in ranges:
        for c in range(start, stop):
            words[c // 64] |= 1 << (c % 64)
    words += [0] * (-len(words) % CHUNK_LEN)
    canonical, mapping, index = canonicalize(set(words) | {0})
    chunk_ids = {}
    chunks = []
    chunk_map = []
    for i in range(0, len(words), CHUNK_LEN):
        chunk = tuple(index[w] for w in words[i:i + CHUNK_LEN])
        if chunk not in chunk_ids:
            chunk_ids[chunk] = len(chunks)
            chunks.append(chunk)
        chunk_map.append(chunk_ids[chunk])
    return chunk_map, chunks, canonical, mapping


def bitset_search(tables, c):
    chunk_map, chunks, canonical, mapping = tables
    bucket = c // 64
    if bucket // CHUNK_LEN >= len(chunk_map):
        return False
    idx = chunks[chunk_map[bucket // CHUNK_LEN]][bucket % CHUNK_LEN]
    if idx < len(canonical):
        word = canonical[idx]
    else:
        real, op = mapping[idx - len(canonical)]
        word = apply_op(canonical[real], op)
    return (word >> (c % 64)) & 1 == 1


# ----------------------------------------------------------------- emitters

HEADER_NOTE = "Generated by scripts/gen_unicode_tables.py from the Unicode {} character database; do not edit."


def wrap(items, indent="    ", width=112):
    lines = []
    line = ""
    for item in items:
        piece = item + ","
        if line and len(indent) + len(line) + 1 + len(piece) > width:
            lines.append(indent + line)
            line = piece
        else:
            line = (line + " " + piece) if line else piece
    if line:
        lines.append(indent + line)
    return "\n".join(lines)


def emit_array(ctype, name, values, fmt):
    return "constexpr {} {}[{}] = {{\n{}\n}};\n".format(ctype, name, len(values), wrap([fmt(v) for v in values]))


def emit_tables(props, encoded_skip, encoded_bitset, cases):
    out = []
    out.append("// " + HEADER_NOTE.format(UNICODE_VERSION) + "\n")
    out.append("//\n// The layouts and the lookups are described in core/unicode/unicode_data.hpp and\n"
               "// core/unicode/internal/search.hpp.\n")
    out.append("// clang-format off\n")
    out.append('#include "core/unicode/unicode_data.hpp"\n\n#include "core/unicode/internal/search.hpp"\n\n')
    out.append("namespace core::unicode::unicode_data {\n")
    for name in sorted(PROPERTIES):
        if name in encoded_skip:
            runs, offsets = encoded_skip[name]
            out.append("\nnamespace {} {{\nnamespace {{\n".format(name))
            out.append(emit_array("u32", "SHORT_OFFSET_RUNS", runs, lambda v: "0x%08x" % v))
            out.append(emit_array("u8", "OFFSETS", offsets, str))
            out.append("}  // namespace\n\n")
            out.append("bool lookup(char_ c) { return internal::skip_search(c, SHORT_OFFSET_RUNS, OFFSETS); }\n")
            out.append("}}  // namespace {}\n".format(name))
        elif name in encoded_bitset:
            chunk_map, chunks, canonical, mapping = encoded_bitset[name]
            out.append("\nnamespace {} {{\nnamespace {{\n".format(name))
            out.append(emit_array("u8", "BITSET_CHUNKS_MAP", chunk_map, str))
            out.append("constexpr u8 BITSET_INDEX_CHUNKS[{}][{}] = {{\n{}\n}};\n".format(
                len(chunks), CHUNK_LEN,
                "\n".join("    {" + ", ".join(str(x) for x in chunk) + "}," for chunk in chunks)))
            out.append(emit_array("u64", "BITSET_CANONICAL", canonical, lambda v: "0x%016x" % v))
            out.append("constexpr u8 BITSET_MAPPING[{}][2] = {{\n{}\n}};\n".format(
                len(mapping), wrap(["{%d, %d}" % m for m in mapping])))
            out.append("}  // namespace\n\n")
            out.append("bool lookup(char_ c) {\n    return internal::bitset_search(c, BITSET_CHUNKS_MAP, "
                       "BITSET_INDEX_CHUNKS, BITSET_CANONICAL, BITSET_MAPPING);\n}\n")
            out.append("}}  // namespace {}\n".format(name))
        elif name == "white_space":
            members = in_ranges(props[name])
            bytes_ = [0] * 256
            for c in members:
                if c >> 8 == 0x00:
                    bytes_[c & 0xFF] |= 1
                elif c >> 8 == 0x20:
                    bytes_[c & 0xFF] |= 2
            out.append("\nnamespace white_space {\n")
            out.append("const u8 WHITESPACE_MAP[256] = {\n%s\n};\n" % wrap([str(b) for b in bytes_]))
            out.append("}  // namespace white_space\n")
    out.append("\nnamespace conversions {\nnamespace {\n")
    for kind in ("lower", "upper"):
        table = cases[kind]
        entries = []
        for c in sorted(table):
            m = table[c] + [0] * (3 - len(table[c]))
            entries.append("{0x%x, {0x%x, 0x%x, 0x%x}}" % (c, m[0], m[1], m[2]))
        out.append("constexpr internal::CaseMappingEntry {}CASE_TABLE[{}] = {{\n{}\n}};\n".format(
            kind.upper(), len(entries), wrap(entries)))
    for kind in ("LOWER", "UPPER"):
        out.append("constexpr auto {0}CASE_BLOCKS = internal::case_block_index<internal::case_blocks({0}CASE_TABLE)>("
                   "{0}CASE_TABLE);\n".format(kind))
    out.append("}  // namespace\n\n")
    out.append("CaseMapping to_lower(char_ c) { return internal::to_lower(c, LOWERCASE_TABLE, LOWERCASE_BLOCKS); }\n")
    out.append("CaseMapping to_upper(char_ c) { return internal::to_upper(c, UPPERCASE_TABLE, UPPERCASE_BLOCKS); }\n")
    out.append("}  // namespace conversions\n\n}  // namespace core::unicode::unicode_data\n")
    return "".join(out)


def emit_reference(props, cases):
    out = []
    out.append("// " + HEADER_NOTE.format(UNICODE_VERSION) + "\n")
    out.append("//\n// The plain data behind core/unicode/unicode_data.cpp: each property as an\n"
               "// inversion list (the code points where membership changes, starting outside)\n"
               "// and the full case mappings, one line per character that changes.\n")
    out.append("// clang-format off\n")
    out.append("#pragma once\n\n#include \"core/base.hpp\"\n\nnamespace unicode_reference {\n\n")
    out.append("using core::u32;\n\n")
    for name in sorted(PROPERTIES):
        points = [p for r in props[name] for p in r]
        out.append("constexpr u32 {}[{}] = {{\n{}\n}};\n".format(
            name.upper(), len(points), wrap(["0x%x" % p for p in points])))
    out.append("\nstruct Mapping {\n    u32 from;\n    u32 to[3];\n};\n")
    for kind in ("lower", "upper"):
        table = cases[kind]
        entries = []
        for c in sorted(table):
            m = table[c] + [0] * (3 - len(table[c]))
            entries.append("{0x%x, {0x%x, 0x%x, 0x%x}}" % (c, m[0], m[1], m[2]))
        out.append("constexpr Mapping {}[{}] = {{\n{}\n}};\n".format(kind.upper(), len(entries), wrap(entries)))
    out.append("\n}  // namespace unicode_reference\n")
    return "".join(out)


# --------------------------------------------------------------------- main

def main():
    check = sys.argv[1:] == ["--check"]
    if sys.argv[1:] and not check:
        sys.exit(__doc__)
    check_versions()
    props = {name: load_ranges(prop) for name, prop in PROPERTIES.items()}
    check_properties(props)

    encoded_skip = {}
    for name, (want_runs, want_offsets) in SKIP_SEARCH.items():
        runs, offsets = encode_skip_search(props[name])
        assert (len(runs), len(offsets)) == (want_runs, want_offsets), (name, len(runs), len(offsets))
        members = in_ranges(props[name])
        assert all(skip_search(runs, offsets, c) == (c in members) for c in range(MAX_CODE_POINT + 1)), name
        encoded_skip[name] = (runs, offsets)

    encoded_bitset = {}
    for name, want in BITSET.items():
        tables = encode_bitset(props[name])
        chunk_map, chunks, canonical, mapping = tables
        got = (len(chunk_map), len(chunks), len(canonical), len(mapping))
        assert got == want, (name, got)
        members = in_ranges(props[name])
        assert all(bitset_search(tables, c) == (c in members) for c in range(MAX_CODE_POINT + 1)), name
        encoded_bitset[name] = tables

    cases = load_case_mappings()
    for kind, size in CASE_TABLE_SIZES.items():
        assert len(cases[kind]) == size, (kind, len(cases[kind]))
        assert all(1 <= len(m) <= 3 and 0 not in m for m in cases[kind].values())

    outputs = {
        TABLES_PATH: emit_tables(props, encoded_skip, encoded_bitset, cases),
        REFERENCE_PATH: emit_reference(props, cases),
    }
    stale = []
    for path, text in outputs.items():
        full = os.path.join(ROOT, path)
        if check:
            try:
                with open(full) as f:
                    if f.read() != text:
                        stale.append(path)
            except FileNotFoundError:
                stale.append(path)
        else:
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
    if stale:
        sys.exit("stale: " + ", ".join(stale))


if __name__ == "__main__":
    main()
