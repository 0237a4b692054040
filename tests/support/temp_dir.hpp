// A fresh directory under $TMPDIR (or /tmp) for one test, removed with
// everything in it when the fixture goes out of scope. Built on the C
// library alone (mkdtemp, nftw), so that tests of the file-system code do
// not clean up with the code under test.
//
//     zt_support::TempDir dir;
//     const char* p = dir.path();                 // "/tmp/zt.XXXXXX"
//     zt_support::TempDir::Name f = dir.join("a/b");  // "<dir>/a/b"
#pragma once

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/str/str.hpp"

namespace zt_support {

class TempDir {
public:
    struct Name {
        char text[1024];
        const char* c_str() const { return text; }
        core::Str str() const { return core::Str::from_c_str(text); }
    };

    TempDir() {
        const char* base = ::getenv("TMPDIR");
        ::snprintf(path_, sizeof path_, "%s/zt.XXXXXX", base != nullptr && *base != '\0' ? base : "/tmp");
        if (::mkdtemp(path_) == nullptr) ::abort();
    }
    ~TempDir() { remove_tree(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const char* path() const { return path_; }
    core::Str str() const { return core::Str::from_c_str(path_); }
    Name join(const char* relative) const {
        Name n;
        ::snprintf(n.text, sizeof n.text, "%s/%s", path_, relative);
        return n;
    }

    // Removes a tree with the C library's walk: depth first, links not
    // followed, write permission restored where a test took it away.
    static void remove_tree(const char* root) {
        ::nftw(
            root,
            [](const char* p, const struct stat* st, int type, struct FTW*) {
                if (type == FTW_DP || type == FTW_D || type == FTW_DNR) {
                    ::chmod(p, 0700);
                    return ::rmdir(p) == 0 ? 0 : 0;
                }
                (void)st;
                ::unlink(p);
                return 0;
            },
            64, FTW_DEPTH | FTW_PHYS);
    }

private:
    char path_[512];
};

}  // namespace zt_support
