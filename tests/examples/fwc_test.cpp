// The file tool of examples/: counts over named files and directory trees,
// checked against coreutils' wc on the same files.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "alloc/fmt.hpp"
#include "alloc/string.hpp"
#include "tests/harness/harness.hpp"
#include "tests/support/temp_dir.hpp"

using alloc::string::String;
using core::Str;
using zt_support::TempDir;

namespace {

// strlen sets the size, so the text's terminating NUL is not written and "" makes a file of zero
// bytes.
void put(const TempDir::Name& n, const char* data) {
    FILE* f = ::fopen(n.c_str(), "wb");
    ::fwrite(data, 1, ::strlen(data), f);
    ::fclose(f);
}

// Runs argv[0] with its output captured.
zt::ChildResult run(const char* const* argv) {
    // The lambda runs in the child, where execv returns only if it failed. The child then ends
    // with 127, which neither test accepts as a status.
    return zt::run_in_child([argv] {
        ::execv(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    });
}

}  // namespace

TEST_CASE(counts_files_and_trees_like_wc) {
    TempDir dir;
    ::mkdir(dir.join("tree").c_str(), 0700);
    ::mkdir(dir.join("tree/b").c_str(), 0700);
    put(dir.join("tree/a.txt"), "one two\nthree\n");
    put(dir.join("tree/b/c.txt"), "  spaced\t\twords \n\nand a last line without newline");
    put(dir.join("tree/b/empty"), "");
    ::symlink("/etc", dir.join("tree/b/link").c_str());

    const char* argv[] = {ZEPH_FWC, dir.join("tree").c_str(), nullptr};
    TempDir::Name tree = dir.join("tree");
    argv[1] = tree.c_str();
    zt::ChildResult ours = run(argv);
    // A child killed by a signal has no exit status to compare, so this is checked before the
    // status.
    CHECK(ours.exited);
    CHECK_EQ(ours.status, 0);

    // wc over the same files in the same order, reformatted as fwc prints.
    TempDir::Name a = dir.join("tree/a.txt"), c = dir.join("tree/b/c.txt"), e = dir.join("tree/b/empty");
    String command = alloc::fmt::format<"wc {} {} {}">(a.str(), c.str(), e.str());
    // popen takes a NUL-terminated string, so the terminator is pushed onto the formatted command
    // by hand.
    command.push('\0');
    FILE* p = ::popen(command.as_str().data(), "r");
    String expected;
    long lines, words, bytes;
    char name[1024];
    // Given several files, wc ends with a "total" row of the same four fields, so the loop takes
    // it like a file's row. End of input makes fscanf return something other than 4. The width
    // 1023 leaves room for the NUL in name.
    while (::fscanf(p, "%ld %ld %ld %1023s", &lines, &words, &bytes, name) == 4)
        expected.push_str(
            alloc::fmt::format<"{:>7} {:>7} {:>8} {}\n">(lines, words, bytes, Str::from_c_str(name)).as_str());
    ::pclose(p);
    // Equal text also shows that the link to /etc was not followed, since files below it would add
    // rows that wc was not asked for.
    CHECK_EQ(ours.out_str(), expected.as_str());
    // Worked out by hand: a.txt has 2 lines, 3 words and 14 bytes, c.txt has 2, 8 and 49, and the
    // empty file adds nothing.
    CHECK(zt::contains(ours.out_str(), "      4      11       63 total\n"));
}

TEST_CASE(reports_unreadable_paths_and_goes_on) {
    TempDir dir;
    put(dir.join("f"), "x\n");
    TempDir::Name f = dir.join("f"), missing = dir.join("missing");
    // The missing path comes first, so the row for f shows that the tool went on after the error.
    const char* argv[] = {ZEPH_FWC, missing.c_str(), f.c_str(), nullptr};
    zt::ChildResult r = run(argv);
    CHECK(r.exited);
    CHECK_EQ(r.status, 1);
    CHECK(zt::contains(
        r.err_str(), alloc::fmt::format<"fwc: {}: No such file or directory (os error 2)\n">(missing.str()).as_str()));
    CHECK(zt::contains(r.out_str(), alloc::fmt::format<"      1       1        2 {}\n">(f.str()).as_str()));
}
