/*
 * Computes how many whole CPUs the process may use, from the text of /proc/self/cgroup and the cpu
 * limit files. quota_in has parse_cgroup pick the version and the group's path, then quota_v2 or
 * quota_v1 walks a CgroupPath upwards from the group's directory to the mount and keeps the
 * smallest limit seen. The parsers return views into the text they are given, so the buffers
 * holding file contents must outlive those views. Failures travel as None and end as UNLIMITED.
 */
#include "zeph/sys/unix/cgroup.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "alloc/ffi/c_str.hpp"
#include "alloc/vec/vec.hpp"
#include "core/num/parse_int.hpp"
#include "core/slice/bytes.hpp"
#include "core/str/traits.hpp"
#include "core/str/utf8.hpp"
#include "zeph/sys/unix/cvt.hpp"
#include "zeph/sys/unix/fd.hpp"

namespace zeph::sys::unix_::thread::cgroups {

namespace {

namespace bytes = core::slice::bytes;
using alloc::vec::Vec;
using core::u8;

constexpr usize UNLIMITED = core::USIZE_MAX;
constexpr core::Str CGROUP_MOUNT = "/sys/fs/cgroup";

// Whether the comma-separated list holds exactly `item`.
bool list_contains(Bytes list, core::Str item) {
    // Entries are compared whole: "cpu,cpuacct" holds "cpu", but "cpuacct,cpuset" does not, which
    // a substring search would get wrong.
    for (Bytes entry : bytes::split(list, ','))
        if (entry == bytes::of(item)) return true;
    return false;
}

// The words for no limit need no case of their own: "max" and "-1" fail the unsigned parse and
// come out as None.
core::Option<usize> parse_usize(Bytes b) {
    core::Result<core::Str, core::str::Utf8Error> text = core::str::from_utf8(b);
    if (text.is_err()) return core::None;
    auto parsed = core::str::parse<usize>(text.unwrap_unchecked());
    if (parsed.is_err()) return core::None;
    return parsed.unwrap_unchecked();
}

core::Option<usize> quotient(Bytes limit, Bytes period) {
    const core::Option<usize> l = parse_usize(limit);
    const core::Option<usize> p = parse_usize(period);
    // The zero test has to come before the division. 150000 / 100000 gives 1 and 50000 / 100000
    // gives 0, so a group limited to less than one CPU yields 0, not None.
    if (l.is_none() || p.is_none() || p.unwrap_unchecked() == 0) return core::None;
    return l.unwrap_unchecked() / p.unwrap_unchecked();
}

// The rest of the relative `path` after the components of the relative
// `prefix`, or None when they do not lead it. Empty components (repeated
// slashes) are skipped on both sides.
core::Option<Bytes> strip_components(Bytes path, Bytes prefix) {
    // rest advances by one non-empty component for each one in prefix, so what it still holds at
    // the end is the answer. Path "a//b/c" with prefix "a/b" leaves "c"; "docker/x" with prefix
    // "dock" gives None, since components must match whole.
    bytes::Split rest(path, '/');
    for (Bytes want : bytes::split(prefix, '/')) {
        if (want.is_empty()) continue;
        core::Option<Bytes> component;
        do {
            component = rest.next();
        } while (component.is_some() && component.unwrap_unchecked().is_empty());
        if (component.is_none() || !(component.unwrap_unchecked() == want)) return core::None;
    }
    return rest.remainder();
}

// An absolute path of the hierarchy, kept without a trailing '/' (except
// for "/" itself); the files are opened under `root`.
class CgroupPath {
public:
    // The path is copied because push and pop edit it; root is kept as a view and must outlive the
    // object.
    CgroupPath(core::Str root, Bytes absolute) : root_(root), path_(Vec<u8>::from(absolute)) {}

    // Appends the non-empty components of a relative path.
    void push(Bytes relative) {
        for (Bytes component : bytes::split(relative, '/')) {
            if (component.is_empty()) continue;
            // At "/" the separator is already there; adding another would turn "/" plus "a" into
            // "//a".
            if (!(path_.len() == 1 && path_[0] == '/')) path_.push('/');
            path_.extend_from_slice(component);
        }
    }

    // Removes the last component; false at "/".
    bool pop() {
        if (path_.len() <= 1) return false;
        // "/sys/fs" has its last slash at 4 and becomes "/sys"; "/sys" has it at 0, and keeping at
        // least one byte leaves "/".
        const usize at = bytes::rfind(path_.as_slice(), '/').unwrap_or(0);
        path_.truncate(at > 1 ? at : 1);
        return true;
    }

    // Whether the path is `prefix` or lies below it, component by component.
    bool starts_with(Bytes prefix) const {
        const Bytes path = path_.as_slice();
        const core::Option<Bytes> rest = bytes::strip_prefix(path, prefix);
        if (rest.is_none()) return false;
        // A byte prefix is not enough: "/sys/fs/cgroup2" after "/sys/fs/cgroup" leaves "2" and is
        // rejected. The last test serves a prefix such as "/", which already ends in the slash
        // that the rest would otherwise have to begin with.
        return rest.unwrap_unchecked().is_empty() || bytes::starts_with(rest.unwrap_unchecked(), "/") ||
               bytes::ends_with(prefix, "/");
    }

    // root + path [+ "/" + file] as a C string; None if a NUL got in.
    core::Option<alloc::ffi::c_str::CString> c_path(core::Str file) const {
        Vec<u8> full = Vec<u8>::with_capacity(root_.len() + path_.len() + file.len() + 2);
        full.extend_from_slice(bytes::of(root_));
        full.extend_from_slice(path_.as_slice());
        if (!file.is_empty()) {
            full.push('/');
            full.extend_from_slice(bytes::of(file));
        }
        auto c = alloc::ffi::c_str::CString::new_(core::move(full));
        if (c.is_err()) return core::None;
        return core::move(c).unwrap_unchecked();
    }

private:
    core::Str root_;
    Vec<u8> path_;
};

// The whole file, or None on any failure. `capacity` is the first
// reservation: what the file usually holds.
core::Option<Vec<u8>> read_file(const alloc::ffi::c_str::CString& path, usize capacity) {
    io::Result<int> opened = cvt_r([&] { return ::open(path.as_ptr(), O_RDONLY | O_CLOEXEC); });
    if (opened.is_err()) return core::None;
    fd::FileDesc file = fd::FileDesc::from_raw_fd(opened.unwrap_unchecked());
    Vec<u8> data = Vec<u8>::with_capacity(capacity);
    if (file.read_to_end(data).is_err()) return core::None;
    return core::move(data);
}

core::Option<Vec<u8>> read_at(const CgroupPath& dir, core::Str file, usize capacity) {
    auto path = dir.c_path(file);
    if (path.is_none()) return core::None;
    return read_file(path.unwrap_unchecked(), capacity);
}

// root and name are joined without a separator, so name must begin with '/'.
core::Option<Vec<u8>> read_under(core::Str root, core::Str name, usize capacity) {
    Vec<u8> full = Vec<u8>::from(root);
    full.extend_from_slice(bytes::of(name));
    auto c_name = alloc::ffi::c_str::CString::new_(core::move(full));
    if (c_name.is_err()) return core::None;
    return read_file(c_name.unwrap_unchecked(), capacity);
}

bool exists_at(const CgroupPath& dir, core::Str file) {
    auto path = dir.c_path(file);
    if (path.is_none()) return false;
    struct stat st;
    return ::stat(path.unwrap_unchecked().as_ptr(), &st) == 0;
}

// --------------------------------------------------------------- version 2

usize quota_v2(core::Str root, Bytes group) {
    CgroupPath path(root, bytes::of(CGROUP_MOUNT));
    path.push(group);
    // Only a unified hierarchy has this file.
    if (!exists_at(path, "cgroup.controllers")) return UNLIMITED;

    // With group "a/b" the walk reads cpu.max in a/b, then in a, then at the mount; the next pop
    // gives "/sys/fs", which ends it. A child at 4 CPUs under a parent at 2 yields 2.
    usize quota = UNLIMITED;
    do {
        const core::Option<Vec<u8>> content = read_at(path, "cpu.max", 20);
        if (content.is_some()) {
            const core::Option<usize> q = parse_cpu_max(content.unwrap_unchecked().as_slice());
            if (q.is_some()) quota = core::min(quota, q.unwrap_unchecked());
        }
    } while (path.pop() && path.starts_with(bytes::of(CGROUP_MOUNT)));
    return quota;
}

// --------------------------------------------------------------- version 1

struct OwnedMount {
    // mount_point must be a copy: the view from parse_mountinfo_line points into the text that
    // find_mountpoint holds only until it returns.
    Vec<u8> mount_point;
    Vec<u8> rest;  // the cgroup path below the mount's root
};

core::Option<OwnedMount> find_mountpoint(core::Str root, Bytes group) {
    const core::Option<Vec<u8>> content = read_under(root, "/proc/self/mountinfo", 256);
    if (content.is_none()) return core::None;
    for (Bytes line : bytes::split(content.unwrap_unchecked().as_slice(), '\n')) {
        const core::Option<Mount> m = parse_mountinfo_line(line, group);
        if (m.is_some())
            return OwnedMount{Vec<u8>::from(m.unwrap_unchecked().mount_point),
                              Vec<u8>::from(m.unwrap_unchecked().rest)};
    }
    return core::None;
}

// found separates a missing group directory from one without a limit. Both return UNLIMITED, but
// quota_v1 goes on to the next mount only for the first.
usize quota_v1_at(core::Str root, Bytes mount, Bytes group, bool& found) {
    CgroupPath path(root, mount);
    path.push(group);
    found = exists_at(path, "");
    if (!found) return UNLIMITED;

    usize quota = UNLIMITED;
    do {
        const core::Option<Vec<u8>> q = read_at(path, "cpu.cfs_quota_us", 20);
        const core::Option<Vec<u8>> p = read_at(path, "cpu.cfs_period_us", 20);
        if (q.is_some() && p.is_some()) {
            const core::Option<usize> v = parse_cfs(q.unwrap_unchecked().as_slice(), p.unwrap_unchecked().as_slice());
            if (v.is_some()) quota = core::min(quota, v.unwrap_unchecked());
        }
    } while (path.pop() && path.starts_with(mount));
    return quota;
}

usize quota_v1(core::Str root, Bytes group) {
    bool found = false;
    usize quota = quota_v1_at(root, bytes::of("/sys/fs/cgroup/cpu"), group, found);
    if (found) return quota;
    quota = quota_v1_at(root, bytes::of("/sys/fs/cgroup/cpu,cpuacct"), group, found);
    if (found) return quota;
    // A mount may expose just a subtree, so the group's full path need not exist below it. For
    // group "docker/x/app" and mount root "/docker/x", the lookup yields rest "app".
    const core::Option<OwnedMount> mount = find_mountpoint(root, group);
    if (mount.is_none()) return UNLIMITED;
    const OwnedMount& m = mount.unwrap_unchecked();
    return quota_v1_at(root, m.mount_point.as_slice(), m.rest.as_slice(), found);
}

}  // namespace

// ----------------------------------------------------------------- parsers

core::Option<Group> parse_cgroup(Bytes content) {
    core::Option<Group> found;
    for (Bytes line : bytes::split(content, '\n')) {
        // At most three fields: the path may hold ':' itself.
        const core::Option<bytes::Halves> id = bytes::split_once(line, ':');
        // Skips lines without a colon, such as the empty piece after a final newline.
        // "4:cpu,cpuacct:/a:b" is split twice at the first colon, giving controllers "cpu,cpuacct"
        // and path "/a:b".
        if (id.is_none()) continue;
        const core::Option<bytes::Halves> fields = bytes::split_once(id.unwrap_unchecked().second, ':');
        if (fields.is_none()) continue;
        const Bytes controllers = fields.unwrap_unchecked().first;
        const Bytes path = fields.unwrap_unchecked().second;
        Version version;
        if (controllers.is_empty())
            version = Version::V2;
        else if (core::str::from_utf8(controllers).is_ok() && list_contains(controllers, "cpu"))
            version = Version::V1;
        else
            continue;
        // The kernel always writes a path beginning with '/'.
        if (path.is_empty()) continue;
        // A version 2 line only fills an empty slot, while a version 1 line overwrites what is
        // held, so their order in the file does not matter. Of several version 1 lines the last
        // one stays.
        if (version == Version::V2 && found.is_some()) continue;
        found = Group{version, path.sub_unchecked(1, path.len())};
    }
    return found;
}

core::Option<usize> parse_cpu_max(Bytes content) {
    const core::Option<bytes::Halves> lines = bytes::split_once(content, '\n');
    Bytes line = lines.is_some() ? lines.unwrap_unchecked().first : content;
    line = bytes::strip_suffix(line, "\r").unwrap_or(line);
    const core::Option<bytes::Halves> fields = bytes::split_once(line, ' ');
    if (fields.is_none()) return core::None;
    // "200000 100000" gives 2. Only the first space splits, so a third field would stay in the
    // period and make its parse fail.
    return quotient(fields.unwrap_unchecked().first, fields.unwrap_unchecked().second);
}

core::Option<usize> parse_cfs(Bytes quota_us, Bytes period_us) {
    return quotient(bytes::trim_ascii(quota_us), bytes::trim_ascii(period_us));
}

core::Option<Mount> parse_mountinfo_line(Bytes line, Bytes group) {
    constexpr usize MAX_ITEMS = 64;
    Bytes items[MAX_ITEMS];
    usize count = 0;
    usize separator = 0;  // the index of the "-" that ends the optional fields
    for (Bytes item : bytes::split(bytes::trim_ascii(line), ' ')) {
        if (count == MAX_ITEMS) return core::None;
        // Six fixed fields come first, so a "-" at index 0 to 5 is ordinary data, and a real
        // separator is at least 6, which frees 0 to mean not seen yet. With one optional field the
        // separator is 7 and count must end at 11.
        if (separator == 0 && count >= 6 && item == bytes::of("-")) separator = count;
        items[count++] = item;
    }
    // The type, the source and the super options follow the separator.
    if (separator == 0 || count != separator + 4) return core::None;
    const Bytes sub_path = items[3];
    const Bytes mount_point = items[4];
    const Bytes fs_type = items[separator + 1];
    const Bytes super_options = items[separator + 3];
    if (!(fs_type == bytes::of("cgroup")) || !list_contains(super_options, "cpu")) return core::None;
    // A mount root of "/" becomes empty, so strip_components takes nothing off the group path.
    const Bytes relative_root = bytes::strip_prefix(sub_path, "/").unwrap_or(sub_path);
    const core::Option<Bytes> below = strip_components(group, relative_root);
    if (below.is_none()) return core::None;
    return Mount{mount_point, below.unwrap_unchecked()};
}

// ------------------------------------------------------------------- quota

usize quota() { return quota_in(""); }

usize quota_in(core::Str root) {
    const core::Option<Vec<u8>> content = read_under(root, "/proc/self/cgroup", 128);
    if (content.is_none()) return UNLIMITED;
    const core::Option<Group> group = parse_cgroup(content.unwrap_unchecked().as_slice());
    if (group.is_none()) return UNLIMITED;
    switch (group.unwrap_unchecked().version) {
        case Version::V1: return quota_v1(root, group.unwrap_unchecked().path);
        case Version::V2: return quota_v2(root, group.unwrap_unchecked().path);
    }
    return UNLIMITED;
}

}  // namespace zeph::sys::unix_::thread::cgroups
