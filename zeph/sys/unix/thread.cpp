#include "zeph/sys/unix/thread.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "alloc/ffi/c_str.hpp"
#include "alloc/vec/vec.hpp"
#include "core/assert.hpp"
#include "core/option/option.hpp"
#include "core/slice/slice.hpp"
#include "core/str/traits.hpp"
#include "core/str/utf8.hpp"
#include "zeph/sys/unix/cvt.hpp"
#include "zeph/sys/unix/os.hpp"
#include "zeph/sys/unix/stack_overflow.hpp"

namespace zeph::sys::unix::thread {

namespace {

using core::u8;
using Bytes = core::Slice<const u8>;

// The start routine of every thread: the entry runs between the making and
// the release of this thread's alternate signal stack.
void* thread_start(void* arg) {
    stack_overflow::Handler handler = stack_overflow::make_handler();
    {
        alloc::boxed::Box<Entry> entry = alloc::boxed::Box<Entry>::from_raw(static_cast<Entry*>(arg));
        entry->vtable().call(entry->data());
    }
    return nullptr;
}

usize round_up_to_page(usize size) {
    const usize page = static_cast<usize>(::sysconf(_SC_PAGESIZE));
    usize rounded = 0;
    // Sizes this close to the top cannot be rounded up; the C library
    // refuses them anyway.
    if (__builtin_add_overflow(size, page - 1, &rounded)) return size & ~(page - 1);
    return rounded & ~(page - 1);
}

}  // namespace

io::Result<Thread> Thread::new_(usize stack, Entry&& entry) {
    // One pointer crosses into the new thread. The box stays owned here
    // until the thread exists, so that a failure (or a panic below)
    // destroys the entry without running it.
    alloc::boxed::Box<Entry> boxed = alloc::boxed::Box<Entry>::new_(core::move(entry));

    pthread_attr_t attr;
    ZEPH_ASSERT_EQ(::pthread_attr_init(&attr), 0);
    const usize stack_size = core::max(stack, MIN_STACK_SIZE);
    const int set = ::pthread_attr_setstacksize(&attr, stack_size);
    if (set == EINVAL) {
        // Some C libraries want the size in whole pages.
        ZEPH_ASSERT_EQ(::pthread_attr_setstacksize(&attr, round_up_to_page(stack_size)), 0);
    } else {
        ZEPH_ASSERT_EQ(set, 0);
    }

    pthread_t native{};
    const int created = ::pthread_create(&native, &attr, thread_start, boxed.get());
    ZEPH_ASSERT_EQ(::pthread_attr_destroy(&attr), 0);
    if (created != 0) return core::Err(io::Error::from_raw_os_error(created));
    // The new thread owns the entry now.
    (void)boxed.into_raw();
    return core::Ok(Thread(native));
}

void Thread::set_name(core::ffi::CStr name) {
    if (name.count_bytes() + 1 > TASK_COMM_LEN) {
        // The kernel refuses longer names instead of truncating them.
        char truncated[TASK_COMM_LEN];
        ::memcpy(truncated, name.as_ptr(), TASK_COMM_LEN - 1);
        truncated[TASK_COMM_LEN - 1] = '\0';
        (void)::pthread_setname_np(::pthread_self(), truncated);
        return;
    }
    (void)::pthread_setname_np(::pthread_self(), name.as_ptr());
}

void Thread::yield_now() { (void)::sched_yield(); }

void Thread::sleep(core::time::Duration dur) {
    constexpr core::u64 MAX_SECS = static_cast<core::u64>(core::ISIZE_MAX);
    core::u64 secs = dur.as_secs();
    long nsecs = static_cast<long>(dur.subsec_nanos());
    // The request buffer also receives the remaining time.
    while (secs > 0 || nsecs > 0) {
        ::timespec ts;
        ts.tv_sec = static_cast<time_t>(core::min(secs, MAX_SECS));
        ts.tv_nsec = nsecs;
        secs -= static_cast<core::u64>(ts.tv_sec);
        if (::nanosleep(&ts, &ts) == -1) {
            ZEPH_ASSERT_EQ(os::errno_(), EINTR);
            secs += static_cast<core::u64>(ts.tv_sec);
            nsecs = ts.tv_nsec;
        } else {
            nsecs = 0;
        }
    }
}

void Thread::join() {
    const int ret = ::pthread_join(id_, nullptr);
    // Joined or not, this object has nothing left to detach.
    id_ = pthread_t{};
    if (ZEPH_UNLIKELY(ret != 0)) ZEPH_PANIC("failed to join thread: {}", io::Error::from_raw_os_error(ret));
}

void Thread::detach() {
    if (id_ != pthread_t{}) (void)::pthread_detach(core::exchange(id_, pthread_t{}));
}

// ------------------------------------------------------------ parallelism

io::Result<core::num::NonZeroUsize> available_parallelism() {
    const usize quota = core::max(cgroups::quota(), usize{1});

    // 1024 CPUs, 128 bytes: the C library's cpu_set_t.
    cpu_set_t set;
    static_assert(sizeof set == 128);
    ::memset(&set, 0, sizeof set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        core::u64 words[sizeof set / sizeof(core::u64)];
        ::memcpy(words, &set, sizeof set);
        usize count = 0;
        for (core::u64 word : words) count += static_cast<usize>(__builtin_popcountl(word));
        // The kernel never reports an empty mask; if it did, the online
        // count below is the better answer than none.
        if (ZEPH_LIKELY(count != 0)) return core::Ok(core::num::NonZeroUsize::new_unchecked(core::min(count, quota)));
    }

    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (online == -1) return core::Err(io::Error::last_os_error());
    if (online == 0)
        return core::Err(ZEPH_CONST_IO_ERROR(io::ErrorKind::NotFound,
                                             "The number of hardware threads is not known for the target platform"));
    return core::Ok(core::num::NonZeroUsize::new_unchecked(static_cast<usize>(online)));
}

// ---------------------------------------------------------------- cgroups

namespace cgroups {

namespace {

constexpr usize UNLIMITED = core::USIZE_MAX;
constexpr core::Str CGROUP_MOUNT = "/sys/fs/cgroup";

Bytes bytes_of(core::Str text) { return Bytes(text.bytes(), text.len()); }

bool bytes_equal(Bytes a, Bytes b) {
    return a.len() == b.len() && (a.len() == 0 || ::memcmp(a.data(), b.data(), a.len()) == 0);
}

// The position of the first `c` in `b`, or b.len().
usize find(Bytes b, u8 c) {
    for (usize i = 0; i < b.len(); ++i)
        if (b.get_unchecked(i) == c) return i;
    return b.len();
}

bool is_space(u8 c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

Bytes trim(Bytes b) {
    usize start = 0;
    usize end = b.len();
    while (start < end && is_space(b.get_unchecked(start))) ++start;
    while (end > start && is_space(b.get_unchecked(end - 1))) --end;
    return b.sub_unchecked(start, end);
}

// Cuts `rest` at the first `sep`: the piece before it is returned, `rest`
// keeps what follows (nothing when there was no separator).
Bytes split_off(Bytes& rest, u8 sep, bool& found) {
    const usize at = find(rest, sep);
    const Bytes piece = rest.sub_unchecked(0, at);
    found = at < rest.len();
    rest = found ? rest.sub_unchecked(at + 1, rest.len()) : Bytes(rest.data() + rest.len(), 0);
    return piece;
}

// Whether the comma-separated list holds exactly `item`.
bool list_contains(Bytes list, core::Str item) {
    for (;;) {
        bool more = false;
        if (bytes_equal(split_off(list, ',', more), bytes_of(item))) return true;
        if (!more) return false;
    }
}

core::Option<usize> parse_usize(Bytes b) {
    core::Result<core::Str, core::str::Utf8Error> text = core::str::from_utf8(b);
    if (text.is_err()) return core::None;
    auto parsed = core::str::parse<usize>(text.unwrap_unchecked());
    if (parsed.is_err()) return core::None;
    return core::Some(parsed.unwrap_unchecked());
}

// An absolute path of the hierarchy, kept without a trailing '/' (except
// for "/" itself); the files are opened under `root`.
class CgroupPath {
public:
    CgroupPath(core::Str root, Bytes absolute) : root_(root), path_(alloc::vec::Vec<u8>::from(absolute)) {}

    // Appends the non-empty components of a relative path.
    void push(Bytes relative) {
        for (;;) {
            bool more = false;
            const Bytes component = split_off(relative, '/', more);
            if (component.len() != 0) {
                if (!(path_.len() == 1 && path_[0] == '/')) path_.push('/');
                path_.extend_from_slice(component);
            }
            if (!more) return;
        }
    }

    // Removes the last component; false at "/".
    bool pop() {
        if (path_.len() <= 1) return false;
        usize at = path_.len();
        while (at > 0 && path_[at - 1] != '/') --at;
        path_.truncate(at > 1 ? at - 1 : 1);
        return true;
    }

    // Whether the path is `prefix` or lies below it, component by component.
    bool starts_with(Bytes prefix) const {
        const Bytes path = path_.as_slice();
        if (path.len() < prefix.len() || !bytes_equal(path.sub_unchecked(0, prefix.len()), prefix)) return false;
        return path.len() == prefix.len() || path.get_unchecked(prefix.len()) == '/' ||
               (prefix.len() != 0 && prefix.get_unchecked(prefix.len() - 1) == '/');
    }

    // root + path [+ "/" + file] as a C string; none if a nul got in.
    core::Option<alloc::ffi::c_str::CString> c_path(core::Str file) const {
        alloc::vec::Vec<u8> full = alloc::vec::Vec<u8>::with_capacity(root_.len() + path_.len() + file.len() + 2);
        full.extend_from_slice(bytes_of(root_));
        full.extend_from_slice(path_.as_slice());
        if (!file.is_empty()) {
            full.push('/');
            full.extend_from_slice(bytes_of(file));
        }
        auto c = alloc::ffi::c_str::CString::new_(core::move(full));
        if (c.is_err()) return core::None;
        return core::Some(core::move(c).unwrap_unchecked());
    }

private:
    core::Str root_;
    alloc::vec::Vec<u8> path_;
};

// The whole file, or none on any failure.
core::Option<alloc::vec::Vec<u8>> read_file(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return core::None;
    alloc::vec::Vec<u8> data = alloc::vec::Vec<u8>::with_capacity(128);
    for (;;) {
        if (data.len() == data.capacity()) data.reserve(data.capacity());
        const long got = ::read(fd, data.as_mut_ptr() + data.len(), data.capacity() - data.len());
        if (got < 0) {
            if (os::errno_() == EINTR) continue;
            (void)::close(fd);
            return core::None;
        }
        if (got == 0) break;
        data.set_len(data.len() + static_cast<usize>(got));
    }
    (void)::close(fd);
    return core::Some(core::move(data));
}

core::Option<alloc::vec::Vec<u8>> read_at(const CgroupPath& dir, core::Str file) {
    auto path = dir.c_path(file);
    if (path.is_none()) return core::None;
    return read_file(path.unwrap_unchecked().as_ptr());
}

bool exists_at(const CgroupPath& dir, core::Str file) {
    auto path = dir.c_path(file);
    if (path.is_none()) return false;
    struct stat st;
    return ::stat(path.unwrap_unchecked().as_ptr(), &st) == 0;
}

// --------------------------------------------------------------- version 2

usize quota_v2(core::Str root, Bytes group) {
    CgroupPath path(root, bytes_of(CGROUP_MOUNT));
    path.push(group);
    // Only a unified hierarchy has this file.
    if (!exists_at(path, "cgroup.controllers")) return UNLIMITED;

    usize quota = UNLIMITED;
    do {
        // "{limit} {period}" on the first line; the limit "max" means none.
        core::Option<alloc::vec::Vec<u8>> content = read_at(path, "cpu.max");
        if (content.is_some()) {
            Bytes rest = content.unwrap_unchecked().as_slice();
            bool more = false;
            Bytes line = split_off(rest, '\n', more);
            if (line.len() != 0 && line.get_unchecked(line.len() - 1) == '\r')
                line = line.sub_unchecked(0, line.len() - 1);
            bool has_period = false;
            const Bytes limit = split_off(line, ' ', has_period);
            if (has_period) {
                const core::Option<usize> l = parse_usize(limit);
                const core::Option<usize> p = parse_usize(line);
                if (l.is_some() && p.is_some() && p.unwrap_unchecked() != 0)
                    quota = core::min(quota, l.unwrap_unchecked() / p.unwrap_unchecked());
            }
        }
    } while (path.pop() && path.starts_with(bytes_of(CGROUP_MOUNT)));
    return quota;
}

// --------------------------------------------------------------- version 1

core::Option<usize> read_trimmed_usize(const CgroupPath& dir, core::Str file) {
    core::Option<alloc::vec::Vec<u8>> content = read_at(dir, file);
    if (content.is_none()) return core::None;
    return parse_usize(trim(content.unwrap_unchecked().as_slice()));
}

struct Mount {
    alloc::vec::Vec<u8> mount_point;
    alloc::vec::Vec<u8> rest;  // the cgroup path below the mount's root
};

// The rest of `path` after the components of `prefix`, or none when
// `prefix` is not a leading part of it. Both are relative.
core::Option<Bytes> strip_prefix(Bytes path, Bytes prefix) {
    for (;;) {
        bool prefix_more = false;
        const Bytes want = split_off(prefix, '/', prefix_more);
        if (want.len() == 0 && !prefix_more) return core::Some(path);
        if (want.len() == 0) continue;
        // The next non-empty component of the path must match.
        Bytes component;
        bool path_more = false;
        do {
            component = split_off(path, '/', path_more);
        } while (component.len() == 0 && path_more);
        if (!bytes_equal(component, want)) return core::None;
        if (!prefix_more) return core::Some(path);
    }
}

// A cgroup (version 1) mount with the cpu controller whose root lies on
// the way to `group`.
core::Option<Mount> find_mountpoint(core::Str root, Bytes group) {
    alloc::vec::Vec<u8> name = alloc::vec::Vec<u8>::from(root);
    name.extend_from_slice(bytes_of("/proc/self/mountinfo"));
    auto c_name = alloc::ffi::c_str::CString::new_(core::move(name));
    if (c_name.is_err()) return core::None;
    core::Option<alloc::vec::Vec<u8>> content = read_file(c_name.unwrap_unchecked().as_ptr());
    if (content.is_none()) return core::None;

    Bytes rest = content.unwrap_unchecked().as_slice();
    bool more = true;
    while (more) {
        Bytes line = trim(split_off(rest, '\n', more));
        // "id parent major:minor root mount-point options ... - type source super-options"
        Bytes items[64];
        usize count = 0;
        for (bool item_more = true; item_more && count < 64;) items[count++] = split_off(line, ' ', item_more);
        if (count < 5) continue;
        const Bytes sub_path = items[3];
        const Bytes mount_point = items[4];
        const Bytes super_options = items[count - 1];
        // The column before the super options: the mount source, which for
        // these mounts is conventionally the type name again.
        const Bytes fs_type = items[count - 2];
        if (!bytes_equal(fs_type, bytes_of("cgroup")) || !list_contains(super_options, "cpu")) continue;
        Bytes relative_root = sub_path;
        if (relative_root.len() != 0 && relative_root.get_unchecked(0) == '/')
            relative_root = relative_root.sub_unchecked(1, relative_root.len());
        core::Option<Bytes> below = strip_prefix(group, relative_root);
        if (below.is_none()) continue;
        return core::Some(
            Mount{alloc::vec::Vec<u8>::from(mount_point), alloc::vec::Vec<u8>::from(below.unwrap_unchecked())});
    }
    return core::None;
}

usize quota_v1_at(core::Str root, Bytes mount, Bytes group, bool& found) {
    CgroupPath path(root, mount);
    path.push(group);
    found = exists_at(path, "");
    if (!found) return UNLIMITED;

    usize quota = UNLIMITED;
    do {
        const core::Option<usize> q = read_trimmed_usize(path, "cpu.cfs_quota_us");
        const core::Option<usize> p = read_trimmed_usize(path, "cpu.cfs_period_us");
        if (q.is_some() && p.is_some() && p.unwrap_unchecked() != 0)
            quota = core::min(quota, q.unwrap_unchecked() / p.unwrap_unchecked());
    } while (path.pop() && path.starts_with(mount));
    return quota;
}

usize quota_v1(core::Str root, Bytes group) {
    bool found = false;
    usize quota = quota_v1_at(root, bytes_of("/sys/fs/cgroup/cpu"), group, found);
    if (found) return quota;
    quota = quota_v1_at(root, bytes_of("/sys/fs/cgroup/cpu,cpuacct"), group, found);
    if (found) return quota;
    core::Option<Mount> mount = find_mountpoint(root, group);
    if (mount.is_none()) return UNLIMITED;
    const Mount& m = mount.unwrap_unchecked();
    return quota_v1_at(root, m.mount_point.as_slice(), m.rest.as_slice(), found);
}

}  // namespace

usize quota() { return quota_in(""); }

usize quota_in(core::Str root) {
    alloc::vec::Vec<u8> name = alloc::vec::Vec<u8>::from(root);
    name.extend_from_slice(bytes_of("/proc/self/cgroup"));
    auto c_name = alloc::ffi::c_str::CString::new_(core::move(name));
    if (c_name.is_err()) return UNLIMITED;
    core::Option<alloc::vec::Vec<u8>> content = read_file(c_name.unwrap_unchecked().as_ptr());
    if (content.is_none()) return UNLIMITED;

    // "id:controllers:path" per line. The unified hierarchy's line has no
    // controllers; a version-1 line with the cpu controller wins over it.
    enum class Version : u8 { None, V1, V2 };
    Version version = Version::None;
    Bytes group;
    Bytes rest = content.unwrap_unchecked().as_slice();
    bool more = true;
    while (more) {
        Bytes line = split_off(rest, '\n', more);
        bool has_second = false;
        bool has_third = false;
        (void)split_off(line, ':', has_second);
        const Bytes controllers = has_second ? split_off(line, ':', has_third) : Bytes();
        if (!has_third) continue;
        const Bytes path = line;
        Version line_version = Version::None;
        if (controllers.len() == 0)
            line_version = Version::V2;
        else if (core::str::from_utf8(controllers).is_ok() && list_contains(controllers, "cpu"))
            line_version = Version::V1;
        else
            continue;
        // The kernel always writes a path beginning with '/'.
        if (path.len() == 0) continue;
        if (line_version == Version::V2 && version != Version::None) continue;
        version = line_version;
        group = path.sub_unchecked(1, path.len());
    }

    switch (version) {
        case Version::V1: return quota_v1(root, group);
        case Version::V2: return quota_v2(root, group);
        case Version::None: break;
    }
    return UNLIMITED;
}

}  // namespace cgroups

}  // namespace zeph::sys::unix::thread
