// The CPU quota of the process's control group (cgroup), which bounds
// available_parallelism (zeph/sys/unix/thread.hpp).
//
//     usize cpus = cgroups::quota();          // USIZE_MAX: no limit, or none readable
//     usize test = cgroups::quota_in(root);   // the same under a fake "/" (tests)
//
// Version 2 (the unified hierarchy): "cpu.max" in the group's directory
// under /sys/fs/cgroup and in each ancestor, "{limit} {period}" or
// "max {period}". Version 1: "cpu.cfs_quota_us" and "cpu.cfs_period_us"
// under the cpu controller's mount, found at /sys/fs/cgroup/cpu,
// /sys/fs/cgroup/cpu,cpuacct or through /proc/self/mountinfo. The quota is
// limit / period in whole CPUs, rounded down, the smallest along the path.
// Any failure to read or parse leaves it unlimited; it is never an error.
//
// The parse_* functions are the parsers of each file's text, on their own
// so that tests can feed them fixtures.
#pragma once

#include "core/base.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "core/str/str.hpp"

namespace zeph::sys::unix_::thread::cgroups {

using core::usize;
using Bytes = core::Slice<const core::u8>;

// The CPU quota of the process's cgroup, whole CPUs (quota / period,
// rounded down, the smallest along the path to the hierarchy's root);
// USIZE_MAX when there is none or it cannot be read. Never an error.
ZEPH_EXPORT usize quota();
// The same, reading every file under the directory `root` instead of "/"
// ("{root}/proc/self/cgroup", "{root}/sys/fs/cgroup/...", ...): a test can
// lay out a hierarchy of its own.
ZEPH_EXPORT usize quota_in(core::Str root);

enum class Version : core::u8 { V1, V2 };

// The process's group, from /proc/self/cgroup: lines of
// "id:controllers:path". The unified hierarchy's line has no controllers
// (version 2); a line whose comma-separated controllers include exactly
// "cpu" is version 1 and wins over any other line. `path` is the line's
// path without its leading '/', a view into `content`.
struct Group {
    Version version;
    Bytes path;
};
ZEPH_EXPORT core::Option<Group> parse_cgroup(Bytes content);

// The first line of a cpu.max file ("{limit} {period}", "\n" or "\r\n"
// ended) as limit / period; None for "max", a zero period or anything
// malformed.
ZEPH_EXPORT core::Option<usize> parse_cpu_max(Bytes content);

// The texts of cpu.cfs_quota_us and cpu.cfs_period_us, each trimmed of
// ASCII whitespace, as quota / period; None for the quota -1 (no limit), a
// zero period or anything malformed.
ZEPH_EXPORT core::Option<usize> parse_cfs(Bytes quota_us, Bytes period_us);

// A line of /proc/self/mountinfo ("id parent major:minor root mount-point
// options [optional fields] - type source super-options") that mounts a
// version-1 hierarchy with the cpu controller whose root lies on the way to
// `group` (relative, as in Group::path): the mount point and the rest of the
// group's path below the mount's root, views into the arguments.
struct Mount {
    Bytes mount_point;
    Bytes rest;
};
ZEPH_EXPORT core::Option<Mount> parse_mountinfo_line(Bytes line, Bytes group);

}  // namespace zeph::sys::unix_::thread::cgroups
