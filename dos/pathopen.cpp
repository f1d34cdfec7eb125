// Opening a file found in the current directory or along PATH.
#include "dos/pathopen.h"

#include <cstring>

#include "dos/dos.h"
#include "machine/kernel/dosenv.h"

namespace {

enum { PATHMAX = 128 };

// Candidate i (0 the current directory, then the PATH entries) joined with name into
// buf; 0 when there is no candidate i, -1 when it is too long to use.
int candidate(int i, const char* name, char* buf) {
    if (i == 0) {
        if (strlen(name) >= PATHMAX)
            return -1;
        strcpy(buf, name);
        return 1;
    }
    const char* p = dos_getenv("PATH");
    if (!p)
        return 0;
    // Skip to entry i - 1; empty entries (runs of ';') do not count.
    int n = 0;
    for (;;) {
        while (*p == ';')
            p++;
        if (!*p)
            return 0;
        const char* end = strchr(p, ';');
        size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
        if (++n == i) {
            int slash = p[len - 1] != '\\';
            if (len + slash + strlen(name) >= PATHMAX)
                return -1;
            memcpy(buf, p, len);
            if (slash)
                buf[len++] = '\\';
            strcpy(buf + len, name);
            return 1;
        }
        p += len;
    }
}

}  // namespace

FILE* pathopen(const char* name, const char* mode) {
    critflag = 0;
    if (strchr(name, ':') || strchr(name, '\\'))
        return dosfopen(name, mode);
    char path[PATHMAX];
    for (int i = 0;; i++) {
        int c = candidate(i, name, path);
        if (c == 0)
            break;
        if (c < 0)
            continue;
        if (dos::access(path, 0) == 0)
            return dosfopen(path, mode);
        if (critflag)
            return nullptr;
    }
    for (int i = 0;; i++) {
        int c = candidate(i, name, path);
        if (c == 0)
            break;
        if (c < 0)
            continue;
        FILE* f = dosfopen(path, mode);
        if (f)
            return f;
        if (critflag)
            return nullptr;
    }
    return nullptr;
}
