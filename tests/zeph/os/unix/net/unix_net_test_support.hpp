// Shared helpers of the Unix-domain socket tests: a fresh temporary
// directory per test program and the count of open descriptors.
#pragma once

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/base.hpp"
#include "core/str/str.hpp"
#include "zeph/path.hpp"

namespace unix_net_test {

// A new directory under /tmp, made once per program; removed by nobody
// else, so each test names its own socket files inside it.
inline const char* temp_dir() {
    static char dir[64] = "";
    if (dir[0] == '\0') {
        ::strcpy(dir, "/tmp/zeph_unix_XXXXXX");
        if (::mkdtemp(dir) == nullptr) ::abort();
    }
    return dir;
}

// `name` inside temp_dir(), in a static buffer per call site's `buf`.
inline const char* temp_path(char (&buf)[256], const char* name) {
    ::snprintf(buf, sizeof buf, "%s/%s", temp_dir(), name);
    ::unlink(buf);
    return buf;
}

inline zeph::path::Path path_of(const char* p) { return zeph::path::Path(core::Str::from_c_str(p)); }

// The descriptors open in this process (entries of /proc/self/fd).
inline int open_fd_count() {
    DIR* d = ::opendir("/proc/self/fd");
    int n = 0;
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    return n - 1;  // the directory stream's own descriptor
}

}  // namespace unix_net_test
