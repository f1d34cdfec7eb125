// The machine's DOS: volume labels.
#include "machine/kernel/kernel_internal.h"

#include "machine/console/cp437.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <thread>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <unordered_set>

namespace fs = std::filesystem;

using namespace dosi;

// ---------------------------------------------------------------------------
// Volume labels: an extended attribute of the drive's directory, or the shared state
// where the file system keeps none.
namespace {

// Turns the caller's drive number, where 0 is the current drive and 1 is A, into the zero-based
// index used below: 3 becomes 2, drive C.
int labeldrive(int d1) { return d1 == 0 ? curdrive() : d1 - 1; }

// Needs 12 bytes at out: up to 11 characters and the terminator. On false, out may be partly
// written and has no terminator, so it must not be read.
bool cleanlabel(const char* in, char* out) {
    int o = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(in); *p; ++p) {
        unsigned char c = *p;
        c = dosupper(c);
        if (!(validchar(c) || c == ' '))
            return false;
        if (o == 11)
            break;
        out[o++] = static_cast<char>(c);
    }
    // Only trailing spaces go, so "my disk  " gives "MY DISK"; a text of nothing but spaces ends
    // up empty.
    while (o > 0 && out[o - 1] == ' ')
        --o;
    out[o] = 0;
    return true;
}

}  // namespace

// An unlabelled drive is no error: the result is 0 with an empty string, which is why
// dos_findfirst tests label[0] as well.
int dos_getlabel(int d1, char* label) {
    int d = labeldrive(d1);
    return critloop([&](Fault& f) {
        label[0] = 0;
        int e = driveready(d, false, f);
        if (e)
            return e;
        if (const char* s = statelabel(d)) {
            std::snprintf(label, 12, "%s", s);
            return 0;
        }
        const Drive& dr = drive(d);
        if (dr.noxattr)
            return 0;
        char buf[16];
        // Asking for 11 bytes leaves room in buf for the terminator; a longer stored value makes
        // the call fail, and the label stays empty.
        ssize_t n = ::getxattr(dr.root.c_str(), kLabelName, buf, 11);
        if (n > 0) {
            buf[n] = 0;
            cleanlabel(buf, label);
        }
        return 0;
    });
}

// A null, empty or all-space text removes the label.
int dos_setlabel(int d1, const char* text) {
    int d = labeldrive(d1);
    char label[12];
    if (!cleanlabel(text ? text : "", label))
        return DOSERR_ACCESS;
    return critloop([&](Fault& f) {
        int e = driveready(d, true, f);
        if (e)
            return e;
        const Drive& dr = drive(d);
        if (!dr.noxattr && xattrsupported(dr.root, d)) {
            int r = label[0] ? ::setxattr(dr.root.c_str(), kLabelName, label, std::strlen(label), 0)
                             : ::removexattr(dr.root.c_str(), kLabelName);
            // Removing a label that was never there counts as success.
            if (r == 0 || (!label[0] && errno == ENODATA)) {
                // dos_getlabel looks at the shared state first, so an old label left there would
                // hide the attribute just written.
                if (statelabel(d))
                    setstatelabel(d, label);
                return 0;
            }
            if (errno != ENOTSUP)
                return errnodos(errno, d, true, f, DOSERR_ACCESS);
        }
        setstatelabel(d, label);
        return 0;
    });
}
