#include "zeph/sys/unix/thread.hpp"

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "tests/harness/harness.hpp"
#include "tests/support/time.hpp"

namespace {

namespace imp = zeph::sys::unix::thread;
using core::usize;
using core::time::Duration;

using zt_support::now_ns;

// ------------------------------------------------------------- a fake tree

// A directory standing in for "/": files are written below it by their
// absolute names, and everything is removed again at the end.
class Root {
public:
    Root() {
        ::snprintf(dir_, sizeof dir_, "/tmp/zeph_cgroup_XXXXXX");
        if (::mkdtemp(dir_) == nullptr) dir_[0] = '\0';
    }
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
        char parent[512];
        ::snprintf(parent, sizeof parent, "%s", path);
        *::strrchr(parent, '/') = '\0';
        dir(parent);
        char full[512];
        ::snprintf(full, sizeof full, "%s%s", dir_, path);
        FILE* f = ::fopen(full, "w");
        if (f == nullptr) return;
        ::fputs(content, f);
        ::fclose(f);
    }
    core::Str path() const { return core::Str::from_c_str(dir_); }

private:
    char dir_[64];
};

constexpr usize UNLIMITED = core::USIZE_MAX;

// ---------------------------------------------------------------- signals

int interruptions = 0;
void count_interruption(int) { __atomic_fetch_add(&interruptions, 1, __ATOMIC_RELAXED); }

}  // namespace

TEST_CASE(a_thread_runs_its_entry_and_is_joined) {
    int ran = 0;
    auto t = imp::Thread::new_(64 * 1024, imp::Entry::new_([&ran] { ran = 1; }));
    CHECK(t.is_ok());
    imp::Thread thread = core::move(t).unwrap();
    CHECK(thread.id() != pthread_t{});
    thread.join();
    CHECK_EQ(ran, 1);
    CHECK(thread.id() == pthread_t{});
}

TEST_CASE(a_size_the_c_library_refuses_is_an_assertion_failure) {
    // musl takes any size from 2048 up, except ones too large to be real;
    // those are refused even rounded to pages.
    zt::ChildResult r = zt::run_in_child(
        [] { (void)imp::Thread::new_(core::USIZE_MAX - 100, imp::Entry::new_([] { ::printf("ran\n"); })); });
    CHECK_EQ(r.status, 101);
    CHECK(zt::contains(r.err_str(), "assertion failed"));
    CHECK(!zt::contains(r.out_str(), "ran"));
}

TEST_CASE(sleep_lasts_the_full_duration_through_signals) {
    struct sigaction action;
    ::memset(&action, 0, sizeof action);
    action.sa_handler = count_interruption;  // no SA_RESTART: nanosleep returns EINTR
    ::sigaction(SIGUSR1, &action, nullptr);
    interruptions = 0;

    struct Pest {
        pthread_t target;
        int stop;
    } pest{::pthread_self(), 0};
    pthread_t t;
    ::pthread_create(
        &t, nullptr,
        [](void* arg) -> void* {
            auto* p = static_cast<Pest*>(arg);
            while (__atomic_load_n(&p->stop, __ATOMIC_ACQUIRE) == 0) {
                ::pthread_kill(p->target, SIGUSR1);
                ::usleep(3000);
            }
            return nullptr;
        },
        &pest);
    const core::u64 start = now_ns();
    imp::Thread::sleep(Duration::from_millis(40));
    const core::u64 elapsed = now_ns() - start;
    __atomic_store_n(&pest.stop, 1, __ATOMIC_RELEASE);
    ::pthread_join(t, nullptr);
    ::signal(SIGUSR1, SIG_DFL);

    CHECK(elapsed >= 40'000'000);
    CHECK(__atomic_load_n(&interruptions, __ATOMIC_RELAXED) >= 2);
}

TEST_CASE(cgroup_v2_quota) {
    struct Case {
        const char* name;
        const char* own;     // cpu.max of the process's group, or null
        const char* parent;  // cpu.max of its parent, or null
        bool controllers;    // whether cgroup.controllers exists
        usize quota;
    };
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
        root.file("/proc/self/cgroup", "0::/user.slice/app\n");
        root.dir("/sys/fs/cgroup/user.slice/app");
        if (c.controllers) root.file("/sys/fs/cgroup/user.slice/app/cgroup.controllers", "cpu memory\n");
        if (c.own != nullptr) root.file("/sys/fs/cgroup/user.slice/app/cpu.max", c.own);
        if (c.parent != nullptr) root.file("/sys/fs/cgroup/user.slice/cpu.max", c.parent);
        const usize got = imp::cgroups::quota_in(root.path());
        if (got != c.quota) ::printf("case: %s\n", c.name);
        CHECK_EQ(got, c.quota);
    }
}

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
        if (c.mountinfo != nullptr) root.file("/proc/self/mountinfo", c.mountinfo);
        char path[256];
        ::snprintf(path, sizeof path, "%s/cpu.cfs_quota_us", c.dir);
        root.file(path, c.quota_us);
        ::snprintf(path, sizeof path, "%s/cpu.cfs_period_us", c.dir);
        root.file(path, c.period_us);
        const usize got = imp::cgroups::quota_in(root.path());
        if (got != c.quota) ::printf("case: %s\n", c.name);
        CHECK_EQ(got, c.quota);
    }
}

TEST_CASE(cgroup_v1_ancestors_and_missing_files) {
    // The smallest quota on the way up to the mount wins; above the mount
    // nothing counts.
    Root root;
    root.file("/proc/self/cgroup", "4:cpu:/a/b\n");
    root.file("/sys/fs/cgroup/cpu/a/b/cpu.cfs_quota_us", "800000\n");
    root.file("/sys/fs/cgroup/cpu/a/b/cpu.cfs_period_us", "100000\n");
    root.file("/sys/fs/cgroup/cpu/a/cpu.cfs_quota_us", "200000\n");
    root.file("/sys/fs/cgroup/cpu/a/cpu.cfs_period_us", "100000\n");
    root.file("/sys/fs/cgroup/cpu.cfs_quota_us", "100000\n");
    root.file("/sys/fs/cgroup/cpu.cfs_period_us", "100000\n");
    CHECK_EQ(imp::cgroups::quota_in(root.path()), usize{2});

    // Nothing to read at all: no limit, no error.
    Root empty;
    CHECK_EQ(imp::cgroups::quota_in(empty.path()), UNLIMITED);
    // A group whose directory does not exist under any mount.
    Root missing;
    missing.file("/proc/self/cgroup", "4:cpu:/gone\n");
    CHECK_EQ(imp::cgroups::quota_in(missing.path()), UNLIMITED);
}

TEST_CASE(the_real_quota_does_not_exceed_the_parallelism_answer) {
    const usize quota = imp::cgroups::quota();
    auto n = imp::available_parallelism();
    CHECK(n.is_ok());
    CHECK(n.unwrap().get() <= core::max(quota, usize{1}));
}
