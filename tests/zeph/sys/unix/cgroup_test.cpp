/*
 * Checks how a CPU quota is derived from cgroup files, first end to end and then parser by parser.
 * The end-to-end tests build a throwaway directory tree, pass its path to quota_in as the root and
 * compare the number of whole CPUs that comes back. The parser tests feed text straight to the
 * functions for one file or one line, which helps to narrow a failure down to one step. One test
 * reads the real system, where the quota is not known beforehand, so it checks a relation instead
 * of a value.
 */
#include "zeph/sys/unix/cgroup.hpp"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/harness/harness.hpp"
#include "tests/support/bytes.hpp"
#include "zeph/sys/unix/thread.hpp"

namespace {

namespace cgroups = zeph::sys::unix_::thread::cgroups;
using core::Option;
using core::Str;
using core::usize;
using zt_support::bytes_of;
using zt_support::str_of;

// No limit is expressed as the largest usize, so a real quota wins whenever the smaller of two is
// taken.
constexpr usize UNLIMITED = core::USIZE_MAX;

// ------------------------------------------------------------- a fake tree

// A directory standing in for "/": files are written below it by their
// absolute names, and everything is removed again at the end.
class Root {
public:
    Root() {
        ::snprintf(dir_, sizeof dir_, "/tmp/zeph_cgroup_XXXXXX");
        // mkdtemp replaces the six X's in place, so dir_ must be a writable array and holds the
        // real name only after this call.
        if (::mkdtemp(dir_) == nullptr) dir_[0] = '\0';
    }
    // A copy would name the same directory, and the first of the two to be destroyed would remove
    // the tree under the other.
    Root(const Root&) = delete;
    Root& operator=(const Root&) = delete;
    ~Root() {
        char command[160];
        ::snprintf(command, sizeof command, "rm -rf '%s'", dir_);
        (void)::system(command);
    }

    // Creates the directory `path` (absolute, below the root) and its parents.
    void dir(const char* path) {
        char full[512];
        ::snprintf(full, sizeof full, "%s%s", dir_, path);
        // Cuts the path at each slash in turn so that mkdir sees one prefix after another: "/a/b"
        // makes "/a" here and "/a/b" after the loop. The walk skips the root and one more
        // character, so `path` must begin with a slash. Results are ignored because a parent often
        // exists already.
        for (char* p = full + ::strlen(dir_) + 1; *p != '\0'; ++p)
            if (*p == '/') {
                *p = '\0';
                (void)::mkdir(full, 0755);
                *p = '/';
            }
        (void)::mkdir(full, 0755);
    }
    // Writes `content` to the file `path`, making its directory first.
    void file(const char* path, const char* content) {
        // The directory part is cut off in a copy, as `path` is const. `path` needs at least one
        // slash, or strrchr returns null.
        char parent[512];
        ::snprintf(parent, sizeof parent, "%s", path);
        *::strrchr(parent, '/') = '\0';
        dir(parent);
        char full[512];
        ::snprintf(full, sizeof full, "%s%s", dir_, path);
        FILE* f = ::fopen(full, "w");
        // A file that cannot be opened is skipped quietly; the code under test then finds it
        // missing.
        if (f == nullptr) return;
        ::fputs(content, f);
        ::fclose(f);
    }
    core::Str path() const { return core::Str::from_c_str(dir_); }

private:
    char dir_[64];
};

}  // namespace

TEST_CASE(cgroup_v2_quota) {
    struct Case {
        const char* name;
        const char* own;     // cpu.max of the process's group, or null
        const char* parent;  // cpu.max of its parent, or null
        bool controllers;    // whether cgroup.controllers exists
        usize quota;
    };
    // The expected value is quota divided by period, rounded down: 250000 / 100000 is 2.5 and
    // gives 2. With several groups the smallest result counts, so 4 CPUs for the group and 1 for
    // its parent give 1. A zero period or a missing second word makes the file count as no limit.
    const Case cases[] = {
        {"two cpus", "200000 100000\n", nullptr, true, 2},
        {"rounded down", "250000 100000\n", nullptr, true, 2},
        {"crlf line", "300000 100000\r\n", nullptr, true, 3},
        {"max is no limit", "max 100000\n", nullptr, true, UNLIMITED},
        {"ancestor is smaller", "400000 100000\n", "100000 100000\n", true, 1},
        {"ancestor alone", nullptr, "300000 100000\n", true, 3},
        {"own is smaller", "100000 100000\n", "800000 100000\n", true, 1},
        {"period zero", "100000 0\n", nullptr, true, UNLIMITED},
        {"one word", "100000\n", nullptr, true, UNLIMITED},
        {"not a unified hierarchy", "200000 100000\n", nullptr, false, UNLIMITED},
    };
    for (const Case& c : cases) {
        Root root;
        // An empty controller list between the two colons marks the line of the unified hierarchy,
        // version 2.
        root.file("/proc/self/cgroup", "0::/user.slice/app\n");
        root.dir("/sys/fs/cgroup/user.slice/app");
        // Without this file the directory is not taken for a version 2 group: the last case has a
        // valid cpu.max worth 2 CPUs and still expects UNLIMITED.
        if (c.controllers) root.file("/sys/fs/cgroup/user.slice/app/cgroup.controllers", "cpu memory\n");
        if (c.own != nullptr) root.file("/sys/fs/cgroup/user.slice/app/cpu.max", c.own);
        if (c.parent != nullptr) root.file("/sys/fs/cgroup/user.slice/cpu.max", c.parent);
        const usize got = cgroups::quota_in(root.path());
        // The check sees only two numbers, so the row's name is printed first.
        if (got != c.quota) ::printf("case: %s\n", c.name);
        CHECK_EQ(got, c.quota);
    }
}

// Version 1 keeps quota and period in separate files, and their directory must be found first,
// either under a customary mount name or through mountinfo.
TEST_CASE(cgroup_v1_quota) {
    struct Case {
        const char* name;
        const char* cgroup;     // /proc/self/cgroup
        const char* mountinfo;  // /proc/self/mountinfo, or null
        const char* dir;        // where the quota files go
        const char* quota_us;
        const char* period_us;
        usize quota;
    };
    // The rows that expect UNLIMITED because of a wrong controller still get files worth 1 CPU in
    // the tempting place, so a 1 would show that they were read by mistake. In the row with mount
    // root /grp, the mount shows only that part of the hierarchy: group /grp/sub is therefore
    // found at /mnt/cg/sub, and 500000 / 100000 gives 5.
    const Case cases[] = {
        {"cpu mount", "4:cpu,cpuacct:/grp\n", nullptr, "/sys/fs/cgroup/cpu/grp", "150000\n", "50000\n", 3},
        {"combined mount", "4:cpuacct,cpu:/grp\n", nullptr, "/sys/fs/cgroup/cpu,cpuacct/grp", " 200000 \n", "100000",
         2},
        {"no quota", "4:cpu:/grp\n", nullptr, "/sys/fs/cgroup/cpu/grp", "-1\n", "100000\n", UNLIMITED},
        {"period zero", "4:cpu:/grp\n", nullptr, "/sys/fs/cgroup/cpu/grp", "100000\n", "0\n", UNLIMITED},
        {"version 1 wins over the unified line", "0::/\n4:cpu:/grp\n", nullptr, "/sys/fs/cgroup/cpu/grp", "100000\n",
         "100000\n", 1},
        {"a later unified line changes nothing", "4:cpu:/grp\n0::/\n", nullptr, "/sys/fs/cgroup/cpu/grp", "200000\n",
         "100000\n", 2},
        {"found through mountinfo", "4:cpu:/grp/sub\n",
         "30 20 0:25 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n"
         "33 30 0:30 / /mnt/cg rw,relatime - cgroup cgroup rw,cpu\n",
         "/mnt/cg/grp/sub", "300000\n", "100000\n", 3},
        {"mount root below the hierarchy's root", "4:cpu:/grp/sub\n",
         "33 30 0:30 /grp /mnt/cg rw,relatime - cgroup cgroup rw,cpu,cpuacct\n", "/mnt/cg/sub", "500000\n", "100000\n",
         5},
        {"mount of another controller", "4:cpu:/grp\n", "33 30 0:30 / /mnt/cg rw,relatime - cgroup cgroup rw,memory\n",
         "/mnt/cg/grp", "100000\n", "100000\n", UNLIMITED},
        {"no cpu controller at all", "4:memory:/grp\n", nullptr, "/sys/fs/cgroup/cpu/grp", "100000\n", "100000\n",
         UNLIMITED},
        {"controller named like cpu", "4:cpuset:/grp\n", nullptr, "/sys/fs/cgroup/cpu/grp", "100000\n", "100000\n",
         UNLIMITED},
    };
    for (const Case& c : cases) {
        Root root;
        root.file("/proc/self/cgroup", c.cgroup);
        // Without mountinfo, only the fixed locations can lead to the quota files.
        if (c.mountinfo != nullptr) root.file("/proc/self/mountinfo", c.mountinfo);
        char path[256];
        ::snprintf(path, sizeof path, "%s/cpu.cfs_quota_us", c.dir);
        root.file(path, c.quota_us);
        ::snprintf(path, sizeof path, "%s/cpu.cfs_period_us", c.dir);
        root.file(path, c.period_us);
        const usize got = cgroups::quota_in(root.path());
        if (got != c.quota) ::printf("case: %s\n", c.name);
        CHECK_EQ(got, c.quota);
    }
}

TEST_CASE(cgroup_v1_ancestors_and_missing_files) {
    // The smallest quota on the way up to the mount wins; above the mount
    // nothing counts.
    Root root;
    root.file("/proc/self/cgroup", "4:cpu:/a/b\n");
    // The group itself allows 8 CPUs and its parent /a allows 2, so the walk has to go on past the
    // first quota it finds.
    root.file("/sys/fs/cgroup/cpu/a/b/cpu.cfs_quota_us", "800000\n");
    root.file("/sys/fs/cgroup/cpu/a/b/cpu.cfs_period_us", "100000\n");
    root.file("/sys/fs/cgroup/cpu/a/cpu.cfs_quota_us", "200000\n");
    root.file("/sys/fs/cgroup/cpu/a/cpu.cfs_period_us", "100000\n");
    // These two lie one level above the mount directory /sys/fs/cgroup/cpu. A walk that went too
    // far would answer 1 instead of 2.
    root.file("/sys/fs/cgroup/cpu.cfs_quota_us", "100000\n");
    root.file("/sys/fs/cgroup/cpu.cfs_period_us", "100000\n");
    CHECK_EQ(cgroups::quota_in(root.path()), usize{2});

    // Nothing to read at all: no limit, no error.
    Root empty;
    CHECK_EQ(cgroups::quota_in(empty.path()), UNLIMITED);
    // A group whose directory does not exist under any mount.
    Root missing;
    missing.file("/proc/self/cgroup", "4:cpu:/gone\n");
    CHECK_EQ(cgroups::quota_in(missing.path()), UNLIMITED);
}

TEST_CASE(the_real_quota_does_not_exceed_the_parallelism_answer) {
    const usize quota = cgroups::quota();
    auto n = zeph::sys::unix_::thread::available_parallelism();
    CHECK(n.is_ok());
    // A quota below one CPU rounds down to 0 while the parallelism answer may still be 1, hence
    // the lower bound. With no quota the right side is the largest usize and the check holds for
    // any answer.
    CHECK(n.unwrap().get() <= core::max(quota, usize{1}));
}

TEST_CASE(parse_proc_self_cgroup) {
    using V = cgroups::Version;
    struct Case {
        const char* content;
        bool found;
        // Rows that expect no group fill this in only for form; the loop does not look at it.
        V version;
        const char* path;
    };
    // The path comes back without its leading slash, so "/" becomes the empty string. Controllers
    // are compared as whole names from the comma-separated list, which is why cpuset does not
    // match. Lines with fewer than three fields are passed over.
    const Case cases[] = {
        {"0::/user.slice/app\n", true, V::V2, "user.slice/app"},
        {"0::/x", true, V::V2, "x"},  // no final newline
        {"12:cpu,cpuacct:/grp\n0::/\n", true, V::V1, "grp"},
        {"0::/\n4:cpuacct,cpu:/grp\n", true, V::V1, "grp"},  // version 1 replaces version 2
        {"0::/a\n0::/b\n", true, V::V2, "a"},                // a second unified line does not
        {"4:cpu:/a\n5:cpu:/b\n", true, V::V1, "b"},          // a later version-1 line does
        {"4:cpu:/a:b\n", true, V::V1, "a:b"},                // three fields at most
        {"4:cpu:/\n", true, V::V1, ""},
        {"4:cpuset:/grp\n", false, V::V1, nullptr},
        {"4:memory:/grp\n1:name=systemd:/x\n", false, V::V1, nullptr},
        {"4:cpu:\n", false, V::V1, nullptr},         // no path
        {"4:\xff,cpu:/g\n", false, V::V1, nullptr},  // controllers not UTF-8
        {"garbage\n4\n4:cpu\n", false, V::V1, nullptr},
        {"", false, V::V1, nullptr},
    };
    for (const Case& c : cases) {
        const Option<cgroups::Group> g = cgroups::parse_cgroup(bytes_of(c.content));
        CHECK_EQ(g.is_some(), c.found);
        // Guards the unchecked unwraps below, and also keeps a null expected path out of the
        // comparison if a group turns up unexpectedly.
        if (g.is_none() || !c.found) continue;
        CHECK(g.unwrap_unchecked().version == c.version);
        CHECK_EQ(str_of(g.unwrap_unchecked().path), c.path);
    }
}

TEST_CASE(parse_cpu_max_and_cfs_files) {
    struct Case {
        const char* content;
        Option<usize> quota;
    };
    // Only the first line counts, and it must consist of exactly two words with no space in front.
    // The largest 64-bit number is still accepted and, divided by 1, equals USIZE_MAX; one more no
    // longer fits and gives None.
    const Case cpu_max[] = {
        {"200000 100000\n", usize{2}},
        {"150000 100000\r\n", usize{1}},
        {"50000 100000\n", usize{0}},  // less than one CPU; the caller makes it at least 1
        {"200000 100000\nmore\n", usize{2}},
        {"18446744073709551615 1\n", core::USIZE_MAX},
        {"max 100000\n", core::None},
        {"100000 0\n", core::None},
        {"100000\n", core::None},
        {" 100000 100000\n", core::None},
        {"100000 100000 1\n", core::None},
        {"-1 100000\n", core::None},
        {"18446744073709551616 1\n", core::None},  // overflows a word
        {"", core::None},
    };
    for (const Case& c : cpu_max) {
        const Option<usize> got = cgroups::parse_cpu_max(bytes_of(c.content));
        // Compares the input with a text it never equals, so the check fails with the offending
        // row as one of its operands.
        if (!(got == c.quota)) CHECK_EQ(Str::from_c_str(c.content), "(parsed wrongly)");
    }

    // Unlike cpu.max, the two cfs files may have blanks around their number.
    CHECK(cgroups::parse_cfs(bytes_of(" 200000 \n"), bytes_of("100000")) == Option<usize>(2));
    CHECK(cgroups::parse_cfs(bytes_of("\t300000\r\n"), bytes_of("100000\n")) == Option<usize>(3));
    CHECK(cgroups::parse_cfs(bytes_of("-1\n"), bytes_of("100000\n")).is_none());
    CHECK(cgroups::parse_cfs(bytes_of("100000\n"), bytes_of("0\n")).is_none());
    // Only plain digits count as a number; an exponent is refused, not read as 100000.
    CHECK(cgroups::parse_cfs(bytes_of("1e5"), bytes_of("1")).is_none());
    CHECK(cgroups::parse_cfs(bytes_of(""), bytes_of("")).is_none());
}

TEST_CASE(parse_mountinfo_lines) {
    struct Case {
        const char* line;
        const char* group;
        const char* mount_point;  // null: the line does not qualify
        const char* rest;
    };
    // The fourth field is the mount's root within the hierarchy, the fifth the mount point. The
    // root is stripped from the group to give `rest`: root /grp turns grp/sub into sub and grp
    // into the empty string. It must match whole components, so grpx/sub does not qualify. The
    // type is looked for after the lone dash, since the number of optional fields before it
    // varies.
    const Case cases[] = {
        {"33 30 0:30 / /mnt/cg rw,relatime - cgroup cgroup rw,cpu\n", "grp/sub", "/mnt/cg", "grp/sub"},
        // Optional fields before the separator.
        {"33 30 0:30 / /sys/fs/cgroup/cpu rw,nosuid shared:9 master:2 - cgroup cgroup rw,cpu,cpuacct", "g",
         "/sys/fs/cgroup/cpu", "g"},
        // The type follows the separator; the source may be anything.
        {"33 30 0:30 / /cg rw - cgroup none rw,cpu", "g", "/cg", "g"},
        // A mount whose root lies below the hierarchy's root.
        {"33 30 0:30 /grp /mnt/cg rw - cgroup cgroup rw,cpu", "grp/sub", "/mnt/cg", "sub"},
        {"33 30 0:30 /grp /mnt/cg rw - cgroup cgroup rw,cpu", "grp", "/mnt/cg", ""},
        {"33 30 0:30 /grp /mnt/cg rw - cgroup cgroup rw,cpu", "grpx/sub", nullptr, nullptr},  // not a component
        {"33 30 0:30 /grp /mnt/cg rw - cgroup cgroup rw,cpu", "other", nullptr, nullptr},
        {"33 30 0:30 / /mnt/cg rw - cgroup cgroup rw,cpuset", "g", nullptr, nullptr},
        {"33 30 0:30 / /mnt/cg rw - cgroup2 cgroup2 rw", "g", nullptr, nullptr},
        {"30 20 0:25 / /sys/fs/cgroup rw - tmpfs tmpfs rw", "g", nullptr, nullptr},
        // Malformed: cut short, no separator, too little after it.
        {"33 30 0:30 / /mnt/cg", "g", nullptr, nullptr},
        {"33 30 0:30 / /mnt/cg rw cgroup cgroup rw,cpu", "g", nullptr, nullptr},
        {"33 30 0:30 / /mnt/cg rw - cgroup", "g", nullptr, nullptr},
        {"1 - cgroup cgroup rw,cpu", "g", nullptr, nullptr},
        {"", "g", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const Option<cgroups::Mount> m = cgroups::parse_mountinfo_line(bytes_of(c.line), bytes_of(c.group));
        if (m.is_some() != (c.mount_point != nullptr)) CHECK_EQ(Str::from_c_str(c.line), "(qualified wrongly)");
        // The mismatch was reported above; going on would unwrap an empty Option or compare with
        // null.
        if (m.is_none() || c.mount_point == nullptr) continue;
        CHECK_EQ(str_of(m.unwrap_unchecked().mount_point), c.mount_point);
        CHECK_EQ(str_of(m.unwrap_unchecked().rest), c.rest);
    }
}
